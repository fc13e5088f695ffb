// Bit sets: bit position i lies in 32-bit word i >> 5 under the mask
// 0x80000000 >> (i & 31), the most significant bit holding the lowest position.
#pragma once

#include <cstdint>

#include "containers/MultiVector.h"
#include "containers/StorageAccount.h"

// Raw word routines on plain word arrays (no bounds, no growth).
inline bool bits_test(const uint32_t* words, int i) {
    return (words[i >> 5] & (0x80000000u >> (i & 31))) != 0;
}
inline void bits_set(uint32_t* words, int i) {
    words[i >> 5] |= 0x80000000u >> (i & 31);
}
// First set position after i and not above count; 0 when there is none.
int bits_next(const uint32_t* words, int i, int count);

class BitVector {
public:
    uint32_t* words = nullptr;
    int32_t len = 0;  // highest bit position in use
    int32_t capw = 0; // (32 * words - 1) << 4 | reference flag
    const char* name = nullptr;
    int16_t owner = -1;

    BitVector() = default;
    BitVector(const BitVector&) = delete;
    BitVector& operator=(const BitVector&) = delete;
    ~BitVector() {
        try {
            release();
        } catch (...) {
        }
    }

    int length() const { return len; }
    int capacity() const { return capw >> 4; }
    int word_count() const { return words ? (capacity() >> 5) + 1 : 0; }

    void create(int n, int cap);
    void resize(int n, int cap);
    void release();

    void set(int i) {
        if (i > len || !words) resize(i > len ? i : len, i > 1 ? i : 1);
        bits_set(words, i);
    }
    void unset(int i) {
        if (i > len || !words) resize(i > len ? i : len, i > 1 ? i : 1);
        words[i >> 5] &= ~(0x80000000u >> (i & 31));
    }
    bool test(int i) const { return i <= len && words && bits_test(words, i); }
    // Sets the n positions given as further int arguments.
    void set_list(int n, ...);
    // Sets bits a..b, both clipped to the length.
    void set_range(int a, int b);
    void zero() { fill(0); }
    void fill(uint32_t pattern);
    BitVector& copy(const BitVector& other);
    BitVector& merge(const BitVector& other);
    int count() const;
    // First set position after i and not above the length, else dflt.
    int next(int i, int dflt) const;

    // Moves the header into this empty record without the debug name.
    void relocate_from(BitVector& o) noexcept {
        words = o.words;
        len = o.len;
        capw = o.capw;
        owner = o.owner;
        o.words = nullptr;
        o.len = 0;
        o.capw &= 15;
    }
};

MORVANE_MULTI_LABELS(BitVector2);

class BitVector2 : public MultiVector<BitVector, BitVector2Labels> {};
