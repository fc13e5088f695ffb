// Multi-level vectors: a 1-based growable array of row records, each row a
// vector (or a lower multi-level form) with its own storage.  The row array
// holds capacity + 1 records (row 0 spare), constructed empty when the array
// is allocated and destroyed when it is freed.
#pragma once

#include "containers/VectorCore.h"

#include <cstdio>

#define MORVANE_MULTI_LABELS(Cls)                                                                  \
    struct Cls##Labels {                                                                           \
        static constexpr const char* cls = #Cls;                                                   \
        static constexpr const char* release = #Cls "::Release";                                   \
        static constexpr const char* resize = #Cls "::Resize";                                     \
        static constexpr const char* index = #Cls "[]";                                            \
    }

namespace vector_detail {
template <class R> constexpr bool is_multi = requires(R& r) {
    r.Release(true);
};
} // namespace vector_detail

template <class Row, typename Labels> class MultiVector {
public:
    using row_type = Row;
    static constexpr int record_size = (int)sizeof(Row);

    Row* rows = nullptr; // capacity + 1 records, row 0 spare
    int32_t len = 0;
    int32_t cap = 0;
    const char* name = nullptr;
    int16_t owner = -1;

    MultiVector() { Create(0, 0); }
    MultiVector(const MultiVector&) = delete;
    MultiVector& operator=(const MultiVector&) = delete;
    // A row that is a view refuses its release; the rest is freed then.
    ~MultiVector() {
        vector_detail::destroy_guarded([this](bool flag) { Release(flag); });
    }

    int length() const { return len; }
    int capacity() const { return cap; }

    Row& operator[](int i) {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, Labels::index);
        return rows[i];
    }
    const Row& operator[](int i) const {
        if (__builtin_expect((uint32_t)(i - 1) >= (uint32_t)len, 0))
            vector_detail::index_error(i, len, Labels::index);
        return rows[i];
    }
    Row& operator()(int i) { return (*this)[i]; }
    const Row& operator()(int i) const { return (*this)[i]; }

    // Fresh storage; rows held before are freed first (a later stage's analysis
    // creates its tables again).
    void Create(int n, int capacity) {
        if (cap > 0) Release(true);
        int c = n > capacity ? n : capacity;
        vector_detail::check_size(n, c, Labels::resize);
        if (c <= 0) {
            rows = nullptr;
            c = 0;
        } else {
            ThreadContext* ctx = vector_detail::lookup(-1, Labels::release);
            rows = new Row[c + 1];
            owner = vector_detail::context_thread(ctx);
            vector_detail::charge(ctx, (int64_t)record_size * (c + 1));
        }
        cap = c;
        len = n;
        name = nullptr;
    }

    void Resize(int n, int capacity) {
        int c = n > capacity ? n : capacity;
        if (cap == 0) {
            Create(n, c);
            return;
        }
        vector_detail::check_size(n, c, Labels::resize);
        if (c > cap) {
            ThreadContext* ctx = vector_detail::lookup(owner, Labels::resize);
            Row* fresh = new Row[c + 1];
            owner = vector_detail::context_thread(ctx);
            vector_detail::charge(ctx, (int64_t)record_size * (c + 1));
            for (int i = 0; i <= cap; i++)
                fresh[i].relocate_from(rows[i]);
            delete[] rows;
            vector_detail::charge(ctx, -(int64_t)record_size * (cap + 1));
            rows = fresh;
            cap = c;
        }
        len = n;
    }

    // Frees every row and the row array.  With the flag set the rows are released
    // first, so a row that is a view raises its release trap before anything is freed.
    void Release(bool flag) {
        if (cap > 0) {
            ThreadContext* ctx = vector_detail::lookup_unchecked(owner);
            if (flag) {
                for (int i = 1; i <= cap; i++) {
                    if constexpr (vector_detail::is_multi<Row>)
                        rows[i].Release(flag);
                    else if (rows[i].capacity() > 0)
                        rows[i].release();
                }
            }
            delete[] rows;
            vector_detail::charge(ctx, -(int64_t)record_size * (cap + 1));
        }
        rows = nullptr;
        len = 0;
        cap = 0;
    }

    // n rows; each gets this form's debug name and is sized to m (rows: length m;
    // planes: m empty rows).
    void resize_all(int n, int m) {
        Resize(n, 0);
        for (int i = 1; i <= n; i++) {
            Row& r = rows[i];
            r.name = name;
            if constexpr (vector_detail::is_multi<Row>) {
                r.owner = -1;
                r.Resize(m, 0);
            } else if (r.len != m) {
                r.resize(m, -1);
            }
        }
    }

    // Rows sized like other's: same lengths, capacities at least other's.
    void resize_like(const MultiVector& o) {
        Resize(o.len, o.cap);
        for (int i = 1; i <= len; i++) {
            Row& r = rows[i];
            const Row& s = o.rows[i];
            r.name = name;
            if (r.len != s.len || r.capacity() < s.capacity()) r.resize(s.len, s.capacity());
        }
    }

    MultiVector& copy(const MultiVector& o) {
        if (&o == this) return *this;
        if (cap < o.len) Resize(o.len, o.cap);
        for (int i = 1; i <= o.len; i++)
            rows[i].copy(o.rows[i]);
        len = o.len;
        return *this;
    }

    template <typename T> void fill(T x) {
        for (int i = 1; i <= len; i++) {
            Row& r = rows[i];
            for (int j = 1; j <= r.len; j++)
                r.elem[j] = x;
        }
    }

    // Appends a row: the record in that slot (empty unless the form was shortened).
    int push_row() {
        int n = len + 1;
        if (cap < n) Resize(n, vector_detail::growth(cap, 4));
        len = n;
        return n;
    }
    // Appends a copy of r.
    int push_row(const Row& r) {
        int n = push_row();
        rows[n].copy(r);
        return n;
    }

    // Length 0 in every row 1..capacity; storage untouched.
    void clear_rows() {
        for (int i = 1; i <= cap; i++)
            rows[i].len = 0;
    }

    void describe(FILE* f, const char* prefix, const char* suffix) const {
        std::fprintf(f, "%s %s(%d,%d,%p)%s", prefix ? prefix : "", Labels::cls, len, cap,
                     (const void*)rows, suffix ? suffix : "");
    }

    void relocate_from(MultiVector& o) noexcept {
        rows = o.rows;
        len = o.len;
        cap = o.cap;
        name = o.name;
        owner = o.owner;
        o.rows = nullptr;
        o.len = 0;
        o.cap = 0;
    }
};
