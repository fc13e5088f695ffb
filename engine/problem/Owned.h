// Owning pointer to a record whose type the holder need not complete: the
// creator of the record supplies the deleter, so destroying the holder never
// needs the record's definition.  Null (with no deleter) until created.
#pragma once

#include <memory>

template <class T> using Owned = std::unique_ptr<T, void (*)(T*)>;

template <class T> inline void owned_no_delete(T*) {}

// An empty slot.
template <class T> inline Owned<T> owned_null() {
    return Owned<T>(nullptr, &owned_no_delete<T>);
}

// Deleter for a complete type, for the creator's side.
template <class T> inline void owned_delete(T* p) {
    delete p;
}
template <class T> inline Owned<T> make_owned(T* p) {
    return Owned<T>(p, &owned_delete<T>);
}
