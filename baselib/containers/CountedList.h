// Counted array {count, capacity, elements 0..capacity}; element 0 is spare and
// elements 1..count are in use.  Storage never shrinks while the list lives.
#pragma once

#include <cstdint>
#include <cstring>

// The storage protocol on the fields of any counted array.
namespace counted_detail {

template <class T> void release(int32_t& count, int32_t& capacity, T*& elements) noexcept {
    if (capacity > 0) delete[] elements;
    elements = nullptr;
    count = capacity = 0;
}

template <class T>
void resize(int32_t& count, int32_t& capacity, T*& elements, int32_t n, int32_t cap) {
    if (cap < n) cap = n;
    if (capacity < cap) {
        T* fresh = new T[cap + 1]();
        if (capacity > 0) {
            for (int32_t i = 0; i <= capacity; i++)
                fresh[i] = elements[i];
            delete[] elements;
        }
        elements = fresh;
        capacity = cap;
    }
    count = n;
}

} // namespace counted_detail

template <class T> struct CountedList {
    int32_t count = 0;
    int32_t capacity = 0;
    T* elements = nullptr;

    CountedList() = default;
    CountedList(int32_t n, int32_t cap) { resize(n, cap); }
    CountedList(const CountedList&) = delete;
    CountedList& operator=(const CountedList&) = delete;
    CountedList(CountedList&& o) noexcept
        : count(o.count), capacity(o.capacity), elements(o.elements) {
        o.count = o.capacity = 0;
        o.elements = nullptr;
    }
    CountedList& operator=(CountedList&& o) noexcept {
        if (this != &o) {
            release();
            count = o.count;
            capacity = o.capacity;
            elements = o.elements;
            o.count = o.capacity = 0;
            o.elements = nullptr;
        }
        return *this;
    }
    ~CountedList() { release(); }

    T& operator[](int32_t i) { return elements[i]; }
    const T& operator[](int32_t i) const { return elements[i]; }

    void release() noexcept { counted_detail::release(count, capacity, elements); }

    // Count n; grows (keeping elements 0..old capacity, new ones value-initialised)
    // when the capacity is below max(n, cap).
    void resize(int32_t n, int32_t cap) {
        counted_detail::resize(count, capacity, elements, n, cap);
    }
};
