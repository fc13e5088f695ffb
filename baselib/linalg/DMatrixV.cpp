/*
 * Solves block-diagonal systems, lends out reusable work matrices and keeps equally shaped blocks
 * in one matrix. In the pool a row count of 0 marks a free matrix: get_work finds or adds one and
 * gives it a shape under the lock, and release_work sets the count back to 0. A DTensor3 must be
 * resized before set or fill, since both rely on the block sizes stored there.
 */
#include "linalg/DMatrixV.h"

#include "containers/DVectorV.h"
#include "runtime/TraceStack.h"

// Goes through the capacity, not the length, because grow_to also puts matrices in slots beyond
// the length.
void DMatrixV::release(bool flag) {
    if (flag) {
        int c = capacity();
        for (int i = 1; i <= c; ++i)
            if (DMatrix* m = elem[i]) {
                m->Release();
                delete m;
                elem[i] = nullptr;
            }
    }
    VectorOf::release();
}

int DMatrixV::block_solve(DVector& x, LVectorV& pivots, char transpose) {
    TRACE_FN("DMatrixV::block_solve");
    int result = 0, offset = 0;
    DVector seg;
    try {
        for (int m = 1; m <= len; ++m) {
            DMatrix& a = *elem[m];
            if (m > pivots.length() || !pivots.data()[m])
                matrix_dimension_error("DMatrixV::block_solve pivots", a.rows, a.cols,
                                       pivots.length(), m);
            if ((long long)offset + a.rows > x.length())
                matrix_dimension_error("DMatrixV::block_solve", offset + a.rows, a.cols, x.length(),
                                       1);
            // seg is a window on x, so each solve writes its result straight into x. Blocks of 2
            // and 3 rows use offsets 0 and 2.
            seg.detach();
            seg.view(x, offset, a.rows);
            int info = a.lapack_solve(seg, *pivots.data()[m], transpose);
            if (info > result) result = info;
            offset += a.rows;
        }
    } catch (...) {
        seg.detach();
        throw;
    }
    seg.detach();
    return result;
}

matrixpool::~matrixpool() {
    // An exception leaving a destructor would end the program.
    try {
        pool.release(true);
    } catch (...) {
    }
}

void matrixpool::grow_to(int cap) {
    int old = pool.capacity();
    if (cap <= old) return;
    pool.resize(pool.length(), cap);
    for (int i = old + 1; i <= cap; ++i)
        pool.data()[i] = new DMatrix;
}

DMatrix& matrixpool::get_work(int r, int c) {
    TRACE_FN("matrixpool::get_work");
    // A matrix of 0 rows would still count as free and could be handed out twice.
    if (r < 1) raise_fmt(stop_exec, "matrixpool::get_work: %d rows (at least 1)", r);
    MutexLocker guard(lock, "matrixpool::get_work");
    DMatrix** slot = pool.data();
    for (int i = 1; i <= pool.length(); ++i) {
        if (!slot[i]) slot[i] = new DMatrix;
        DMatrix& m = *slot[i];
        if (m.rows == 0) {
            if (m.rows != r || m.cols != c) m.Resize(r, c, 0);
            return m;
        }
    }
    int n = pool.length() + 1;
    if (n > pool.capacity()) {
        // With capacity 16 and n = 17, grow is 8 and the new capacity is 8 + 20 = 28.
        int grow = n / 2 > 8 ? n / 2 : 8;
        grow_to(grow + pool.capacity() * 5 / 4);
    }
    pool.resize(n, 0);
    slot = pool.data();
    if (!slot[n]) slot[n] = new DMatrix;
    // The slots hold pointers, so references given out earlier stay valid when the array grows.
    DMatrix& m = *slot[n];
    if (m.rows != r || m.cols != c) m.Resize(r, c, 0);
    return m;
}

void matrixpool::release_work(DMatrix& m) {
    MutexLocker guard(lock, "matrixpool::get_work");
    m.rows = 0;
}

void matrixpool::reserve(int n) {
    int cap = pool.capacity() * 5 / 4 + (n > 8 ? n : 8);
    grow_to(cap);
}

void DTensor3::resize(int nblocks, int brows, int cols, int bcap) {
    TRACE_FN("DTensor3::resize");
    // The product is formed in 64 bits so that the range check sees the true row count.
    long long r = (long long)nblocks * brows;
    if (r > INT32_MAX) raise_length_error(r, INT32_MAX, "DTensor3::resize");
    if (storage.rows != r || storage.cols != cols ||
        (long long)brows * bcap > storage.stored_capacity())
        storage.Resize(int(r), cols, brows * bcap);
    blocks = nblocks;
    block_rows = brows;
    block_size = brows * cols;
}

void DTensor3::resize4(int nouter, int ninner, int brows, int cols, int bcap) {
    // Blocks of one outer index are adjacent: with inner = 3, pair (2, 1) is block 4.
    resize(nouter * ninner, brows, cols, ninner * bcap);
    outer = nouter;
    inner = ninner;
    outer_size = ninner * block_size;
}

void DTensor3::set(int b, const DMatrix& m) {
    TRACE_FN("DTensor3::set");
    if (m.rows != block_rows || m.cols != storage.cols)
        raise_trap("Size Mismatch in DTensor3::set");
    if (b < 1 || b > blocks) raise_length_error(b, blocks, "DTensor3::set");
    DMatrix view;
    // The view has the shape of m, so add takes its in-place path and the sums land in storage.
    view.view(block(b), block_rows, storage.cols, block_size);
    try {
        view.add(m);
    } catch (...) {
        view.detach();
        throw;
    }
    view.detach();
}

void DTensor3::fill(double x) {
    size_t n = size_t(blocks) * block_size;
    double* p = storage.elem;
    for (size_t k = 0; k < n; ++k)
        p[k] = x;
}
