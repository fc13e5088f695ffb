// Storage protocol of the dense 1-based matrices: row-major storage of exactly
// element-count elements (no spare element), (row capacity + 1) in the
// capacity word above the reference flag, byte accounting on the calling thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "containers/StorageAccount.h"
#include "runtime/RTException.h"

// Raises "MATRIX DIMENSION ERROR" with the shapes involved.
[[noreturn]] void matrix_dimension_error(const char* where, int r1, int c1, int r2, int c2);

// L supplies: create, resize, release, move (labels), ref_release,
// ref_resize, ref_reshape (messages).
template <class T, class L> class MatrixStore {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T* elem = nullptr; // element (1, 1)
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t capw = 0;  // (row capacity + 1) << 4 | reference flag
    int32_t count = 0; // elements allocated: cols * row capacity
    const char* name = nullptr;
    int16_t owner = -1;

    MatrixStore() = default;
    MatrixStore(int r, int c) { Create(r, c, 0); }
    MatrixStore(const MatrixStore&) = delete;
    MatrixStore& operator=(const MatrixStore&) = delete;
    ~MatrixStore() {
        try {
            Release();
        } catch (...) {
        }
    }

    bool is_reference() const { return (capw & 15) != 0; }
    // The stored capacity value: row capacity + 1 (0 without columns).
    int stored_capacity() const { return capw >> 4; }
    int row_capacity() const { return cols > 0 ? count / cols : 0; }
    bool same_shape(const MatrixStore& o) const { return rows == o.rows && cols == o.cols; }

    // Element (i, j), 1-based; indices are the caller's responsibility.
    T& operator()(int i, int j) { return elem[size_t(i - 1) * cols + (j - 1)]; }
    const T& operator()(int i, int j) const { return elem[size_t(i - 1) * cols + (j - 1)]; }
    // Row i as a plain array: row(i)[j - 1] is element (i, j).
    T* row(int i) { return elem + size_t(i - 1) * cols; }
    const T* row(int i) const { return elem + size_t(i - 1) * cols; }

    void Create(int r, int c, int cap) {
        if (count > 0) Release();
        long long n = (long long)c * (cap > r ? cap : r);
        if (n > INT32_MAX) raise_length_error(n, INT32_MAX, L::create);
        if (n <= 0) {
            elem = nullptr;
            n = 0;
        } else {
            T* p = static_cast<T*>(storage::alloc_zeroed(size_t(n), sizeof(T)));
            owner = int16_t(storage::charge(owner, L::create, n * (long long)sizeof(T)));
            elem = p;
        }
        rows = r;
        cols = c;
        count = int32_t(n);
        capw = c > 0 ? int32_t((n / c + 1) << 4) : 0;
    }

    void Release() {
        if (capw & 15) raise_trap(L::ref_release);
        if (count > 0) {
            storage::credit(owner, L::release, (long long)count * (long long)sizeof(T));
            std::free(elem);
        }
        elem = nullptr;
        rows = cols = count = 0;
        capw &= 15;
    }

    void Resize(int r, int c, int cap) {
        if (capw & 15) raise_trap(L::ref_resize);
        if (count <= 0) {
            Create(r, c, cap);
            return;
        }
        if (c != cols) {
            Reshape(r, c, cap);
            return;
        }
        long long n = (long long)c * (cap > r ? cap : r);
        if (n > INT32_MAX) raise_length_error(n, INT32_MAX, L::resize);
        if (n > count) {
            // Grown in place where the allocator can (a large block is remapped, not
            // copied); on failure the old storage stays with the matrix.
            storage::charge(owner, L::resize, 0);
            T* p = static_cast<T*>(vector_detail::grow_storage(elem, size_t(n) * sizeof(T)));
            owner = int16_t(storage::charge(owner, L::resize, n * (long long)sizeof(T)));
            std::memset(static_cast<void*>(p + count), 0, size_t(n - count) * sizeof(T));
            storage::credit(owner, L::resize, (long long)count * (long long)sizeof(T));
            elem = p;
            count = int32_t(n);
        }
        rows = r;
        capw = int32_t(((count / c + 1) << 4) | (capw & 15));
    }

    void Reshape(int r, int c, int cap) {
        if (capw & 15) raise_trap(L::ref_reshape);
        if (count <= 0) {
            Create(r, c, cap);
            return;
        }
        MatrixStore t;
        t.Create(r, c, cap);
        int mr = rows < r ? rows : r, mc = cols < c ? cols : c;
        if (mc > 0)
            for (int i = 1; i <= mr; ++i)
                std::memcpy(static_cast<void*>(t.row(i)), row(i), size_t(mc) * sizeof(T));
        Release();
        take(t);
    }

    // Takes over other's storage and shape; other is left empty.
    void Move(MatrixStore& o) {
        if (&o == this) return;
        if ((capw & 15) || (o.capw & 15)) raise_uncle("Move(reference) is illegal.");
        thread_context_checked(owner, L::move);
        Release();
        take(o);
    }

    // Assignment; a grown target gets one row more capacity than other.
    MatrixStore& copy(const MatrixStore& o) {
        if (&o == this) return *this;
        long long n = o.count;
        if (capw & 15) {
            if (!same_shape(o)) matrix_dimension_error(L::copy, rows, cols, o.rows, o.cols);
            // A view holds only its own elements: other's spare rows stay behind.
            if (n > count) n = count;
            if (n < (long long)o.rows * o.cols)
                matrix_dimension_error(L::copy, count, 1, o.rows, o.cols);
        } else if (!same_shape(o) || o.stored_capacity() > stored_capacity()) {
            Resize(o.rows, o.cols, o.stored_capacity());
        }
        if (n > 0) std::memcpy(static_cast<void*>(elem), o.elem, size_t(n) * sizeof(T));
        return *this;
    }

    // Makes this empty header a view of r x c elements starting at first,
    // n elements long.
    void view(T* first, int r, int c, int n) {
        elem = first;
        rows = r;
        cols = c;
        count = n;
        capw = c > 0 ? ((n / c + 1) << 4) | 1 : 1;
        name = nullptr;
        owner = -1;
    }

    // Forgets the storage without freeing it.
    void detach() {
        elem = nullptr;
        rows = cols = count = 0;
        capw = 0;
        Release();
    }

    void fill_storage(const T& x) {
        for (int k = 0; k < count; ++k)
            elem[k] = x;
    }

protected:
    void take(MatrixStore& t) {
        elem = t.elem;
        rows = t.rows;
        cols = t.cols;
        count = t.count;
        capw = (t.capw & ~15) | (capw & 15);
        owner = t.owner;
        t.elem = nullptr;
        t.rows = t.cols = t.count = 0;
        t.capw = 0;
    }
};

#define MORVANE_MATRIX_LABELS(Cls)                                                                 \
    struct Cls##Labels {                                                                           \
        static constexpr const char* create = #Cls "::Create";                                     \
        static constexpr const char* resize = #Cls "::Resize";                                     \
        static constexpr const char* release = #Cls "::Release";                                   \
        static constexpr const char* move = #Cls "::Move";                                         \
        static constexpr const char* copy = #Cls "::copy";                                         \
        static constexpr const char* ref_release = "Illegal " #Cls " Reference Release";           \
        static constexpr const char* ref_resize = "Illegal " #Cls " Reference Resize";             \
        static constexpr const char* ref_reshape = "Illegal " #Cls " Reference Reshape";           \
    }
