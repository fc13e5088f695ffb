/*
 * Stores a sparse row as separately allocated key and value arrays that grow, shift and are freed
 * together. The ordered operations go through search, which turns a position hint into the place
 * of the last key not above k; a miss then inserts one place further, so the keys stay ascending.
 * enter works on unordered rows instead and reuses slots whose key is 0. Each entry is accounted
 * at 12 bytes, the spare element 0 included.
 */
#include "containers/LDVector.h"

#include <cstring>

using namespace vector_detail;

LDVector::~LDVector() {
    // A refused release zeroes element 0, so the second one frees the arrays.
    destroy_guarded([this](bool) { release(); });
}

void LDVector::create(int n, int cap) {
    int c = n > cap ? n : cap;
    check_size(n, c, "LDVector::create");
    if (c <= 0) {
        key = nullptr;
        val = nullptr;
        c = 0;
    } else {
        ThreadContext* ctx = lookup(-1, "LDVector::create");
        int32_t* k = (int32_t*)alloc_zeroed((size_t)(c + 1) * sizeof(int32_t));
        double* v;
        // If the second allocation throws, the key array is freed here; the members are set only
        // once both arrays exist.
        try {
            v = (double*)alloc_zeroed((size_t)(c + 1) * sizeof(double));
        } catch (...) {
            free_storage(k);
            throw;
        }
        key = k;
        val = v;
        owner = context_thread(ctx);
        charge(ctx, (int64_t)(c + 1) * 12);
    }
    // The capacity sits above four flag bits, which survive each change: capacity 5 with flags 0
    // is stored as 80.
    capw = (c << 4) | (capw & 15);
    len = n;
}

void LDVector::xresize(int n, int cap) {
    int c = n > cap ? n : cap;
    int old = capacity();
    if (old == 0) {
        create(n, c);
        return;
    }
    check_size(n, c, "LDVector::xresize");
    if (c > old) {
        ThreadContext* ctx = lookup(owner, "LDVector::xresize");
        // A failure leaves the vector as it was (a grown key array is harmless).
        key = (int32_t*)grow_storage(key, (size_t)(c + 1) * sizeof(int32_t));
        val = (double*)grow_storage(val, (size_t)(c + 1) * sizeof(double));
        // The arrays already hold old + 1 entries, so the new part starts at old + 1: growing from
        // 4 to 8 clears entries 5 to 8.
        std::memset(key + old + 1, 0, (size_t)(c - old) * sizeof(int32_t));
        std::memset(val + old + 1, 0, (size_t)(c - old) * sizeof(double));
        charge(ctx, (int64_t)(c - old) * 12);
        capw = (c << 4) | (capw & 15);
    }
    len = n;
}

void LDVector::release() {
    int cap = capacity();
    if (cap > 0) {
        if (key[0] != 0 || val[0] != 0.0) {
            key[0] = 0;
            val[0] = 0.0;
            uncle("LDVector[0] corrupt!");
        }
        ThreadContext* ctx = lookup(owner, "LDVector::release");
        free_storage(key);
        free_storage(val);
        charge(ctx, -(int64_t)(cap + 1) * 12);
    }
    key = nullptr;
    val = nullptr;
    len = 0;
    capw &= 15;
}

LDVector& LDVector::copy(const LDVector& o) {
    if (&o == this) return *this;
    if (capacity() < o.len && (o.len != len || capacity() < o.capacity()))
        xresize(o.len, o.capacity());
    // Element 0 is left out of the copy, so the spare that release checks stays as it is.
    if (o.len > 0) {
        std::memcpy(key + 1, o.key + 1, (size_t)o.len * sizeof(int32_t));
        std::memcpy(val + 1, o.val + 1, (size_t)o.len * sizeof(double));
    }
    len = o.len;
    return *this;
}

LDVector& LDVector::move(LDVector& o) {
    if (&o == this) return *this;
    release();
    key = o.key;
    val = o.val;
    len = o.len;
    // The capacity comes from o while each vector keeps its own flag bits.
    capw = (o.capw & ~15) | (capw & 15);
    o.key = nullptr;
    o.val = nullptr;
    o.len = 0;
    o.capw &= 15;
    return *this;
}

int LDVector::find(int32_t k) const {
    for (int i = 1; i <= len; i++)
        if (key[i] == k) return i;
    return 0;
}

// A key already present keeps its old value. Since 0 marks a free slot, entering k = 0 returns the
// first such slot, if there is one, without storing x.
int LDVector::enter(int32_t k, double x) {
    int i = find(k);
    if (i) return i;
    for (i = 1; i <= len; i++)
        if (key[i] == 0) {
            key[i] = k;
            val[i] = x;
            return i;
        }
    return push(k, x);
}

int LDVector::insert(int i, int32_t k, double x) {
    if (i < 1) index_error(i, len, "LDVector::insert");
    if (i > len) return push(k, x);
    // Appending a copy of the last pair makes room, growing if needed. With len = 3 and i = 2,
    // pair 3 goes to place 4, moved is 1, pair 2 goes to place 3, and place 2 takes the new pair.
    push(key[len], val[len]);
    int moved = len - 1 - i;
    std::memmove(key + i + 1, key + i, (size_t)moved * sizeof(int32_t));
    std::memmove(val + i + 1, val + i, (size_t)moved * sizeof(double));
    key[i] = k;
    val[i] = x;
    return i;
}

int LDVector::insert_sorted(int32_t k, double x) {
    int pos = 0;
    if (search(k, pos)) {
        // search lands on the last of equal keys; the first one takes the value.
        while (pos > 1 && key[pos - 1] == k)
            pos--;
        val[pos] = x;
        return pos;
    }
    return insert(pos + 1, k, x);
}

namespace {

// Position of the last key <= k, given key[lo] <= k < key[hi].
int bisect(const int32_t* key, int lo, int hi, int32_t k) {
    // The condition key[lo] <= k < key[hi] holds after every round, so lo is the answer once the
    // two are neighbours.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (k < key[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

} // namespace

bool LDVector::search(int32_t k, int& pos) const {
    int n = len;
    if (n <= 0 || k < key[1]) {
        pos = 0;
        return false;
    }
    if (k > key[n]) {
        pos = n;
        return false;
    }
    // From here key[1] <= k <= key[n].
    int h = pos;
    if (h < 0) h = 0;
    if (h > n) h = n;
    // For keys 2, 5, 9 with k = 7 and hint 3, key 9 is too large, and bisecting between 1 and 3
    // gives position 2 and false.
    if (h > 1 && key[h] > k) {
        // The hint lies past the key: bisect below it (key[1] <= k < key[h]).
        pos = bisect(key, 1, h, k);
        return key[pos] == k;
    }
    // With at most ten entries above the hint, a forward walk replaces the bisection.
    if (n - h <= 10) {
        if (h == 0) h = 1; // key[1] <= k
        while (h < n && !(k < key[h + 1]))
            h++;
        pos = h;
        return key[h] == k;
    }
    int lo = h ? h : 1;
    if (k <= key[lo]) {
        pos = lo;
        return key[lo] == k;
    }
    // bisect needs k below the key at its upper end, so a match with the last key is answered
    // first.
    if (k >= key[n]) {
        pos = n;
        return true; // k == key[n]
    }
    pos = bisect(key, lo, n, k);
    return key[pos] == k;
}

// pos is passed by value, so the caller's hint is not updated and the new position is only
// returned.
int LDVector::add_element(int32_t k, double x, int pos) {
    if (search(k, pos)) {
        val[pos] += x;
        return pos;
    }
    return insert(pos + 1, k, x);
}

int LDVector::set_element(int32_t k, double x, int pos) {
    if (search(k, pos)) {
        val[pos] = x;
        return pos;
    }
    return insert(pos + 1, k, x);
}
