// An int32 and a byte per entry, in two parallel 1-based arrays.  Plain
// capacity: no debug name, owner or reference flag.
#pragma once

#include "containers/VectorCore.h"

class LBVector {
public:
    int32_t len = 0;
    int32_t cap = 0;
    int32_t* ival = nullptr; // cap + 1 entries, element 0 spare
    uint8_t* bval = nullptr; // cap + 1 entries, element 0 spare

    LBVector() = default;
    LBVector(const LBVector&) = delete;
    LBVector& operator=(const LBVector&) = delete;
    ~LBVector();

    int length() const { return len; }
    int capacity() const { return cap; }

    void create(int n, int capacity);
    void resize(int n, int capacity);
    // Frees both arrays; a non-zero element 0 is refused with "LBVector zero store!".
    void release();
    int push(int32_t k, uint8_t b);

private:
    void free_arrays(bool guard);
};
