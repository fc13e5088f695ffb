/*
 * Implements search, set-like, ordering and printing operations on integer arrays indexed from 1,
 * for the element types instantiated at the end. An index of 0 means absent, and add_unique, merge
 * and intersect leave out the value 0. merge, intersect and same_members estimate their
 * comparisons first and take plain scans for small inputs, hash sets for larger ones.
 * insert_sorted and merge_sorted rely on the receiver being in ascending order, which sort
 * establishes.
 */
#include "containers/IntVector.h"

#include "runtime/RTException.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_set>

namespace {

// Above this many comparisons a membership scan switches to a hash set.
constexpr long long scan_limit = 2048;

// Widening comes before the absolute value, so the most negative 32-bit number gives 2147483648
// and does not overflow.
template <typename T> long long magnitude(T v) {
    return std::llabs((long long)v);
}

} // namespace

template <typename T, typename L> IntVector<T, L>& IntVector<T, L>::fill(T v) {
    for (int i = 1; i <= len; i++)
        elem[i] = v;
    return *this;
}

template <typename T, typename L> int IntVector<T, L>::find_abs(T v) const {
    long long m = magnitude(v);
    for (int i = 1; i <= len; i++)
        if (magnitude(elem[i]) == m) return i;
    return 0;
}

template <typename T, typename L> void IntVector<T, L>::remove(int i) {
    if (i < 1 || i > len) return;
    std::memmove(elem + i, elem + i + 1, (size_t)(len - i) * sizeof(T));
    len--;
}

// Returns the index of v, whether it was found or inserted. For {2, 4, 6} and v = 5 the binary
// search gives i = 3; 6 is set aside, 5 takes slot 3 and 6 is pushed behind it.
template <typename T, typename L> int IntVector<T, L>::insert_sorted(T v) {
    T* first = elem ? elem + 1 : nullptr;
    int i = first ? (int)(std::lower_bound(first, first + len, v) - elem) : 1;
    if (i <= len && elem[i] == v) return i;
    if (i > len) return push(v);
    T last = elem[len];
    std::memmove(elem + i + 1, elem + i, (size_t)(len - i) * sizeof(T));
    elem[i] = v;
    push(last);
    return i;
}

template <typename T, typename L> int IntVector<T, L>::add_unique(T v) {
    if (v == 0) return 0;
    int i = find(v);
    return i ? i : push(v);
}

template <typename T, typename L> void IntVector<T, L>::merge(const IntVector& o) {
    int n = o.len;
    // Each of the n additions may scan up to len + n elements. With len = 100 and n = 20 that is
    // 2400, above the limit, so the hash set is used; new values are appended in the order of o
    // either way.
    if ((long long)(len + n) * n <= scan_limit) {
        for (int j = 1; j <= n; j++)
            add_unique(o.elem[j]);
        return;
    }
    std::unordered_set<T> present(elem ? elem + 1 : nullptr, elem ? elem + 1 + len : nullptr);
    for (int j = 1; j <= n; j++) {
        T v = o.elem[j];
        if (v != 0 && present.insert(v).second) push(v);
    }
}

template <typename T, typename L>
int IntVector<T, L>::intersect(IntVector& r, const IntVector& a, const IntVector& b) {
    // r must be a different vector from a and b, since clearing it would empty that operand. The
    // result follows the order of a, with each value once.
    r.len = 0;
    if ((long long)a.len * (b.len + a.len) <= scan_limit) {
        for (int i = 1; i <= a.len; i++)
            if (b.find(a.elem[i])) r.add_unique(a.elem[i]);
        return r.len;
    }
    std::unordered_set<T> inb(b.elem ? b.elem + 1 : nullptr, b.elem ? b.elem + 1 + b.len : nullptr);
    std::unordered_set<T> taken;
    for (int i = 1; i <= a.len; i++) {
        T x = a.elem[i];
        if (x != 0 && inb.count(x) && taken.insert(x).second) r.push(x);
    }
    return r.len;
}

// Order matters here, unlike in same_members. Empty vectors return before memcmp, so their storage
// is not touched.
template <typename T, typename L> bool IntVector<T, L>::equals(const IntVector& o) const {
    if (len != o.len) return false;
    return len == 0 || std::memcmp(elem + 1, o.elem + 1, (size_t)len * sizeof(T)) == 0;
}

template <typename T, typename L> int IntVector<T, L>::remove_value(T v) {
    int i = find(v);
    if (i) remove(i);
    return i;
}

// Fills the gap with the last element, which avoids shifting but gives up the order: removing 6
// from {5, 6, 7, 8} leaves {5, 8, 7}.
template <typename T, typename L> int IntVector<T, L>::swap_remove(T v) {
    int i = find(v);
    if (i) elem[i] = elem[len--];
    return i;
}

template <typename T, typename L> void IntVector<T, L>::remove_zeros() {
    int k = 0;
    // k never passes i, so no element is overwritten before it has been read.
    for (int i = 1; i <= len; i++)
        if (elem[i] != 0) elem[++k] = elem[i];
    len = k;
}

template <typename T, typename L> int IntVector<T, L>::insert(int i, T v) {
    if (i < 1) vector_detail::index_error(i, len, L::index);
    if (i > len) return push(v);
    // Pushing a copy of the last element makes room and raises len, hence len - 1 - i below. For
    // {1, 2, 3}, i = 2 and v = 9, the steps give {1, 2, 3, 3}, {1, 2, 2, 3} and {1, 9, 2, 3}.
    push(elem[len]);
    std::memmove(elem + i + 1, elem + i, (size_t)(len - 1 - i) * sizeof(T));
    elem[i] = v;
    return i;
}

template <typename T, typename L> T IntVector<T, L>::pop() {
    if (len < 1) return 0;
    return elem[len--];
}

template <typename T, typename L> int IntVector<T, L>::append(const IntVector& o) {
    // The count is taken before len changes and o.elem is read after the resize, so a vector can
    // be appended to itself.
    int n = o.len;
    if (n <= 0) return len;
    if (Base::capacity() < len + n) {
        int c = Base::capacity();
        while (c < len + n)
            c = vector_detail::growth(c, 4);
        Base::resize(len, c);
    }
    std::memmove(elem + len + 1, o.elem + 1, (size_t)n * sizeof(T));
    len += n;
    return len;
}

template <typename T, typename L> IntVector<T, L>& IntVector<T, L>::add_vector(const IntVector& o) {
    if (o.len < len) raise_length_error(len, o.len, "LVector::add_vector");
    for (int i = 1; i <= len; i++)
        elem[i] = (T)(elem[i] + o.elem[i]);
    return *this;
}

template <typename T, typename L> void IntVector<T, L>::sort() {
    if (len > 1) std::sort(elem + 1, elem + 1 + len);
}

// lo and hi must be set by the caller; they are only widened, so calls on several vectors
// accumulate and an empty one changes nothing.
template <typename T, typename L> void IntVector<T, L>::extend_range(T& lo, T& hi) const {
    for (int i = 1; i <= len; i++) {
        if (elem[i] < lo) lo = elem[i];
        if (elem[i] > hi) hi = elem[i];
    }
}

template <typename T, typename L> void IntVector<T, L>::fill_range(T a, T step, T c) {
    if (step == 0) raise_length_error(a, c, "LVector::fill_range");
    // The added 1.99999 rounds a part step up, and c always ends the list. For a = 1, step = 4, c
    // = 10, q is 4.24999 and d = 4: the loop pushes 1, 5, 9, then c follows. If step leads away
    // from c, just c is stored.
    double q = ((double)c - (double)a) / (double)step + 1.99999;
    if (q > (double)vector_detail::max_capacity) q = (double)vector_detail::max_capacity + 1;
    int d = q < 0 ? 0 : (int)q;
    if (len != 0 || Base::capacity() < d) Base::resize(0, d);
    long long x = a;
    for (int k = 1; k < d; k++, x += step)
        push((T)x);
    push(c);
}

template <typename T, typename L> void IntVector<T, L>::merge_sorted(const IntVector& o) {
    for (int j = 1; j <= o.len; j++)
        insert_sorted(o.elem[j]);
}

template <typename T, typename L> void IntVector<T, L>::sort_pair(IntVector& c) {
    // The companion's order among equal keys follows this exchange sequence.
    if (c.len < len) raise_length_error(len, c.len, "NVector::sort_pair");
    // Equal keys can change places: keys {2, 2, 1} with companions {20, 21, 10} end as {1, 2, 2}
    // and {10, 21, 20}.
    for (int i = 1; i <= len; i++)
        for (int j = i + 1; j <= len; j++)
            if (elem[j] < elem[i]) {
                std::swap(elem[i], elem[j]);
                std::swap(c.elem[i], c.elem[j]);
            }
}

template <typename T, typename L> bool IntVector<T, L>::same_members(const IntVector& o) const {
    if (len != o.len) return false;
    if ((long long)len * len <= scan_limit) {
        for (int j = 1; j <= o.len; j++)
            if (!find(o.elem[j])) return false;
        return true;
    }
    std::unordered_set<T> mine(elem + 1, elem + 1 + len);
    for (int j = 1; j <= o.len; j++)
        if (!mine.count(o.elem[j])) return false;
    return true;
}

template <typename T, typename L>
void IntVector<T, L>::print(FILE* f, const char* caption, int width, int per_line) const {
    if (per_line < 1) per_line = 1;
    std::fprintf(f, "\n        %s\n", caption ? caption : "");
    for (int i = 1; i <= len; i += per_line) {
        std::fprintf(f, "%5u | ", (unsigned)i);
        int end = std::min(len, i + per_line - 1);
        for (int j = i; j <= end; j++) {
            if constexpr (std::is_signed_v<T>)
                std::fprintf(f, "%*d", width, (int)elem[j]);
            else
                std::fprintf(f, "%*u", width, (unsigned)elem[j]);
        }
        std::fputc('\n', f);
    }
}

template <typename T, typename L>
void IntVector<T, L>::print_values(FILE* f, const char* caption, int width, int per_line,
                                   bool hex) const {
    if (per_line < 1) per_line = 1;
    if (!caption) caption = "";
    std::fprintf(f, "%s", caption);
    if (len == 0) {
        std::fputc('\n', f);
        return;
    }
    int indent = (int)std::strlen(caption);
    for (int i = 1; i <= len; i += per_line) {
        if (i > 1) std::fprintf(f, "%*s| ", indent, " ");
        int end = std::min(len, i + per_line - 1);
        // Going through the unsigned type of the same width keeps negative hex values short: a
        // 16-bit -1 prints as ffffh.
        for (int j = i; j <= end; j++) {
            if (hex)
                std::fprintf(f, "%*xh", width, (unsigned)(std::make_unsigned_t<T>)elem[j]);
            else if constexpr (std::is_signed_v<T>)
                std::fprintf(f, "%*d", width, (int)elem[j]);
            else
                std::fprintf(f, "%*u", width, (unsigned)elem[j]);
        }
        std::fputc('\n', f);
    }
}

template <typename T, typename L>
void IntVector<T, L>::print_row(FILE* f, const char* caption, int width, int per_line) const {
    print_values(f, caption, width, per_line, false);
}

template <typename T, typename L>
void IntVector<T, L>::print_hex(FILE* f, const char* caption, int width, int per_line) const {
    print_values(f, caption, width, per_line, true);
}

// The member definitions live in this source file, so a further element type needs its own line
// here to link.
template class IntVector<int32_t, LVectorLabels>;
template class IntVector<uint16_t, NVectorLabels>;
template class IntVector<int16_t, IVectorLabels>;
