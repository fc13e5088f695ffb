// List of deferred stores: each entry writes a value of a given width to a
// target address when the list is applied.
#pragma once

#include "containers/VectorCore.h"

struct LoadEntry {
    void* target;
    int32_t kind; // 0 and 3: one byte, 1: two bytes, 2: four bytes, 4: eight bytes
    unsigned char value[8];
};
static_assert(sizeof(LoadEntry) == 24);

class LoadVector {
public:
    LoadEntry* elem = nullptr; // capacity + 1 entries, entry 0 spare
    int32_t len = 0;
    int32_t capw = 0;
    const char* name = nullptr;
    int16_t owner = -1;

    LoadVector() = default;
    LoadVector(const LoadVector&) = delete;
    LoadVector& operator=(const LoadVector&) = delete;
    ~LoadVector();

    int length() const { return len; }
    int capacity() const { return capw >> 4; }
    const LoadEntry& entry(int i) const {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, "LoadVector[]");
        return elem[i];
    }

    void Resize(int n, int cap);
    // Appends an entry with that target and kind and a zero value; returns the new length.
    int push(void* target, int kind);
    int push_char(void* target, char c);
    int push_int(void* target, int32_t v);
    int push_double(void* target, double x);
    // Performs every store, in order.
    void apply() const;
    // Frees the storage; a non-zero entry 0 is refused with "LoadVector zero store!".
    void release();

private:
    void free_entries(bool guard);
};
