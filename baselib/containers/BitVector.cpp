/*
 * Manages growable sets of bit positions held in zeroed 32-bit words, with storage changes
 * reported to an account. create, resize and release keep words, len and capw in step, and the
 * other members rely on that. capw holds the highest position the words can store, shifted above
 * four low bits that are preserved throughout. Searches share first_set, which walks word by word.
 */
#include "containers/BitVector.h"

#include <cstdarg>
#include <cstring>

#include "runtime/TraceStack.h"

namespace {

// First set position in (i, count] of the words, or -1.
inline int first_set(const uint32_t* words, int i, int count) {
    int p = i + 1;
    if (p > count || !words) return -1;
    if (p < 0) p = 0;
    int w = p >> 5, last = count >> 5;
    // The mask drops positions below p: for i = 33, p is 34, w is 1 and the two top bits are
    // cleared.
    uint32_t x = words[w] & (0xffffffffu >> (p & 31));
    for (;;) {
        if (x) {
            // The top bit is the lowest position, so the leading zero count is the offset in the
            // word. The last word may hold bits above count.
            int pos = (w << 5) + __builtin_clz(x);
            return pos <= count ? pos : -1;
        }
        if (++w > last) return -1;
        x = words[w];
    }
}

} // namespace

int bits_next(const uint32_t* words, int i, int count) {
    int p = first_set(words, i, count);
    return p < 0 ? 0 : p;
}

void BitVector::create(int n, int cap) {
    TRACE_FN("BitVector::create");
    if (words) release(); // a second create must not leak the first words
    if (cap < n) cap = n;
    if (cap <= 0) {
        words = nullptr;
        capw &= 15;
    } else {
        int nw = (cap >> 5) + 1;
        words = static_cast<uint32_t*>(storage::alloc_zeroed(size_t(nw), 4));
        storage::charge(-1, "BitVector::create", 4LL * nw);
        // For cap = 40, nw is 2 and the capacity becomes 63.
        capw = ((32 * nw - 1) << 4) | (capw & 15);
    }
    len = n;
}

void BitVector::resize(int n, int cap) {
    TRACE_FN("BitVector::resize");
    if (cap < n) cap = n;
    if (!words) {
        create(n, cap);
        return;
    }
    if (capacity() < cap) {
        int old = word_count(), nw = (cap >> 5) + 1;
        uint32_t* p = static_cast<uint32_t*>(storage::alloc_zeroed(size_t(nw), 4));
        storage::charge(-1, "BitVector::resize", 4LL * nw);
        // Words past the old ones stay zero, so positions in them start unset.
        std::memcpy(p, words, size_t(old) * 4);
        std::free(words);
        storage::credit(-1, "BitVector::resize", 4LL * old);
        words = p;
        capw = ((32 * nw - 1) << 4) | (capw & 15);
    }
    len = n;
}

void BitVector::release() {
    TRACE_FN("BitVector::release");
    if (words) {
        // word_count reads words and capw, so the credit comes before both are cleared.
        storage::credit(-1, "BitVector::release", 4LL * word_count());
        std::free(words);
    }
    words = nullptr;
    len = 0;
    capw &= 15;
}

void BitVector::set_list(int n, ...) {
    va_list ap;
    va_start(ap, n);
    try {
        for (int k = 0; k < n; ++k)
            set(va_arg(ap, int));
    } catch (...) {
        // set can grow the storage, and va_end must run even if that throws.
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void BitVector::set_range(int a, int b) {
    if (!words) return;
    if (a > len) a = len;
    if (b > len) b = len;
    int w1 = a >> 5, w2 = b >> 5;
    // head keeps positions from a on, tail those up to b: a = 3, b = 5 gives 0x1fffffff &
    // 0xfc000000 = 0x1c000000. t = 32 is split off because shifting a 32-bit value by 32 is
    // undefined.
    uint32_t head = 0xffffffffu >> (a & 31);
    int t = (b & 31) + 1;
    uint32_t tail = ~(t == 32 ? 0u : 0xffffffffu >> t);
    if (w1 == w2) {
        words[w1] |= head & tail;
    } else {
        words[w1] |= head;
        for (int w = w1 + 1; w < w2; ++w)
            words[w] = 0xffffffffu;
        words[w2] |= tail;
    }
}

void BitVector::fill(uint32_t pattern) {
    int nw = word_count();
    for (int w = 0; w < nw; ++w)
        words[w] = pattern;
}

BitVector& BitVector::copy(const BitVector& o) {
    if (&o == this) return *this;
    if (len != o.len) resize(o.len, o.capacity());
    int nw = word_count();
    int copied = o.words ? (o.len >> 5) + 1 : 0;
    if (copied > nw) copied = nw;
    if (copied > 0) std::memcpy(words, o.words, size_t(copied) * 4);
    // Words beyond the source are cleared, so no old bits survive in spare capacity.
    for (int w = copied; w < nw; ++w)
        words[w] = 0;
    return *this;
}

BitVector& BitVector::merge(const BitVector& o) {
    if (o.len <= 0 || !words) return *this;
    // Only the words both sets hold: a shorter other set contributes what it has.
    int nw = (len >> 5) + 1, ow = o.word_count();
    if (nw > ow) nw = ow;
    for (int w = 0; w < nw; ++w)
        words[w] |= o.words[w];
    return *this;
}

int BitVector::count() const {
    if (len <= 0 || !words) return 0;
    int n = 0, last = len >> 5;
    for (int w = 0; w <= last; ++w)
        n += __builtin_popcount(words[w]);
    return n;
}

int BitVector::next(int i, int dflt) const {
    int p = first_set(words, i, len);
    return p < 0 ? dflt : p;
}
