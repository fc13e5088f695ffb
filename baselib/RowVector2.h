// Two-level container form: a 1-based growable array of row headers.
#pragma once

#include <cstdint>

#include "StorageAccount.h"
#include "ThreadContext.h"

// Two-level form: 1-based array of capacity + 1 row headers (row 0 spare);
// L::create_label ("X2::Release"), L::resize_label ("X2::Resize").  Rows move
// whole through Row::relocate_from when the row array grows.
template <class Row, class L> class RowVector2 {
public:
    Row* rows = nullptr;
    int32_t len = 0;
    int32_t cap = 0;
    const char* name = nullptr;
    // Index of the thread context charged for the header array; Release uses it to find the
    // account to reduce.
    int16_t owner = -1;

    // Accounted size of one header. Charges and credits must both use it, or the account drifts.
    static constexpr long long row_bytes = 32;

    RowVector2() { Create(0, 0); }
    RowVector2(const RowVector2&) = delete;
    RowVector2& operator=(const RowVector2&) = delete;
    ~RowVector2() {
        try {
            Release(true);
        } catch (...) {
        }
    }

    int length() const { return len; }
    int capacity() const { return cap; }
    Row& operator[](int i) { return rows[i]; }
    const Row& operator[](int i) const { return rows[i]; }

    // Does not free existing rows, so it is meant for an empty vector. The capacity is the larger
    // of n and c.
    void Create(int n, int c) {
        c = n > c ? n : c;
        if (c <= 0) {
            rows = nullptr;
            c = 0;
        } else {
            Row* r = new Row[size_t(c) + 1];
            owner = int16_t(storage::charge(-1, L::create_label, row_bytes * (c + 1)));
            rows = r;
        }
        cap = c;
        len = n;
        name = nullptr;
    }

    void Resize(int n, int c) {
        c = n > c ? n : c;
        if (cap == 0) {
            Create(n, c);
        } else if (c > cap) {
            Row* r = new Row[size_t(c) + 1];
            // Both arrays exist during the move, so the new one is charged before the old is
            // credited: growing from 4 to 10 charges 352 bytes, then credits 160.
            owner = int16_t(storage::charge(owner, L::resize_label, row_bytes * (c + 1)));
            // Runs to cap, not len, so rows beyond the length keep their storage too.
            for (int i = 0; i <= cap; ++i)
                r[i].relocate_from(rows[i]);
            delete[] rows;
            storage::credit(owner, L::resize_label, row_bytes * (cap + 1));
            rows = r;
            cap = c;
        }
        // Shrinking only lowers the length; the rows past it stay allocated for reuse.
        len = n;
    }

    void Release(bool flag) {
        if (cap > 0) {
            ThreadContext* ctx = thread_context(owner);
            // Scans to cap because rows past len may still hold storage.
            if (flag)
                for (int i = 1; i <= cap; ++i)
                    if (rows[i].capacity() > 0) rows[i].release();
            delete[] rows;
            ctx->storage_bytes -= row_bytes * (cap + 1);
        }
        rows = nullptr;
        len = 0;
        cap = 0;
    }

    // Makes n rows of length m; rows that already have that length are not resized.
    void resize_all(int n, int m) {
        Resize(n, 0);
        for (int i = 1; i <= n; ++i) {
            rows[i].name = name;
            if (rows[i].length() != m) rows[i].resize(m, -1);
        }
    }
};
