/*
 * Implements the element-wise operators, the three matrix products, the matrix-vector product and
 * the text dump. The two-operand element-wise methods pass a small function to elementwise, which
 * works in place for equal shapes and otherwise builds the result in a temporary of the union
 * shape. The products resize the target when its shape differs and write into it directly, so they
 * refuse a target that is also an operand. The methods return the matrix itself, so calls can be
 * chained.
 */
#include "linalg/DMatrix.h"

#include <cmath>
#include <cstring>

#include "containers/BString.h"
#include "containers/DVector.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"

namespace {
[[noreturn]] void overwrite_error(const char* where) {
    char text[160];
    std::snprintf(text, sizeof text, "MATRIX OVERWRITE (target is an operand of %s)", where);
    raise_uncle(text);
}
} // namespace

DMatrix& DMatrix::fill(double x) {
    fill_storage(x);
    return *this;
}

// Runs over count elements, whereas set_diagonal covers rows * cols.
DMatrix& DMatrix::scale(double x) {
    for (int k = 0; k < count; ++k)
        elem[k] *= x;
    return *this;
}

DMatrix& DMatrix::negate() {
    for (int k = 0; k < count; ++k)
        elem[k] = -elem[k];
    return *this;
}

DMatrix& DMatrix::set_diagonal(double off, double diag) {
    TRACE_FN("DMatrix::set_diagonal");
    if (rows != cols) matrix_dimension_error("DMatrix::set_diagonal", rows, cols, rows, cols);
    size_t n = size_t(rows) * cols;
    for (size_t k = 0; k < n; ++k)
        elem[k] = off;
    // Row i starts at i * cols, so in a 3 x 3 matrix the last diagonal element has index 2 * 3 + 2
    // = 8.
    for (int i = 0; i < rows; ++i)
        elem[size_t(i) * cols + i] = diag;
    return *this;
}

// Where one operand has no element, op receives 0 for it: adding a 3 x 2 matrix to a 2 x 3 one
// gives 3 x 3, with cell (1, 3) equal to a(1, 3) + 0. With zero_outside set, op is not called
// unless both elements exist, which keeps divide from evaluating x / 0 there.
template <class Op> DMatrix& DMatrix::elementwise(const DMatrix& b, bool zero_outside, Op op) {
    if (same_shape(b)) {
        size_t n = size_t(rows) * cols;
        for (size_t k = 0; k < n; ++k)
            elem[k] = op(elem[k], b.elem[k]);
        return *this;
    }
    int ur = rows > b.rows ? rows : b.rows, uc = cols > b.cols ? cols : b.cols;
    // A reference is not resized below, so it must already have the union shape and enough
    // elements.
    if (is_reference() && (rows != ur || cols != uc || (long long)count < (long long)ur * uc))
        matrix_dimension_error("DMatrix element-wise", rows, cols, b.rows, b.cols);
    DMatrix t;
    t.Create(ur, uc, 0);
    for (int i = 1; i <= ur; ++i) {
        double* tr = t.row(i);
        bool in_a = i <= rows, in_b = i <= b.rows;
        for (int j = 1; j <= uc; ++j) {
            bool ha = in_a && j <= cols, hb = in_b && j <= b.cols;
            if (zero_outside && !(ha && hb)) continue;
            tr[j - 1] = op(ha ? (*this)(i, j) : 0.0, hb ? b(i, j) : 0.0);
        }
    }
    // Both operands have been read by now, so resizing the target can no longer disturb the
    // result. Capacity is compared as well as shape because the copy moves t.count elements.
    if (!is_reference() && (rows != ur || cols != uc || t.stored_capacity() > stored_capacity()))
        Resize(ur, uc, t.stored_capacity());
    if (t.count > 0) std::memcpy(elem, t.elem, size_t(t.count) * sizeof(double));
    return *this;
}

DMatrix& DMatrix::add(const DMatrix& b) {
    return elementwise(b, false, [](double x, double y) { return x + y; });
}
DMatrix& DMatrix::sub(const DMatrix& b) {
    return elementwise(b, false, [](double x, double y) { return x - y; });
}
DMatrix& DMatrix::add_scaled(double s, const DMatrix& b) {
    return elementwise(b, false, [s](double x, double y) { return x + s * y; });
}
DMatrix& DMatrix::divide(const DMatrix& b) {
    return elementwise(b, true, [](double x, double y) { return x / y; });
}
DMatrix& DMatrix::multiply(const DMatrix& b) {
    return elementwise(b, true, [](double x, double y) { return x * y; });
}

DMatrix& DMatrix::product(const DMatrix& a, const DMatrix& b) {
    TRACE_FN("DMatrix::product");
    if (a.cols != b.rows)
        matrix_dimension_error("DMatrix::product", a.rows, a.cols, b.rows, b.cols);
    // Each target row is cleared and refilled while both operands are still being read, so a
    // shared matrix would lose its input.
    if (this == &a || this == &b) overwrite_error("DMatrix::product");
    if (rows != a.rows || cols != b.cols) Resize(a.rows, b.cols, 0);
    const int n = a.cols, m = b.cols;
    for (int i = 1; i <= a.rows; ++i) {
        double* c = row(i);
        const double* ar = a.row(i);
        for (int j = 0; j < m; ++j)
            c[j] = 0;
        // Adding multiples of whole rows of B keeps the inner loop on adjacent elements. For A =
        // [1 2] and B with rows [3 4] and [5 6], c becomes [3 4] and then [13 16].
        for (int k = 0; k < n; ++k) {
            const double aik = ar[k];
            const double* br = b.elem + size_t(k) * m;
            for (int j = 0; j < m; ++j)
                c[j] += aik * br[j];
        }
    }
    return *this;
}

// Demands equal shapes, so the result is square of order a.rows; element (i, j) is the dot product
// of row i of A and row j of B.
DMatrix& DMatrix::product_transposed(const DMatrix& a, const DMatrix& b) {
    TRACE_FN("DMatrix::product_transposed");
    if (a.rows != b.rows || a.cols != b.cols)
        matrix_dimension_error("DMatrix::product_transposed", a.rows, a.cols, b.rows, b.cols);
    if (this == &a || this == &b) overwrite_error("DMatrix::product_transposed");
    if (rows != a.rows || cols != b.rows) Resize(a.rows, b.rows, 0);
    const int n = a.cols;
    for (int i = 1; i <= a.rows; ++i) {
        const double* ar = a.row(i);
        double* c = row(i);
        for (int j = 1; j <= b.rows; ++j) {
            const double* br = b.row(j);
            double s = 0;
            for (int k = 0; k < n; ++k)
                s += ar[k] * br[k];
            c[j - 1] = s;
        }
    }
    return *this;
}

DMatrix& DMatrix::transposed_product(const DMatrix& a, const DMatrix& b) {
    TRACE_FN("DMatrix::transposed_product");
    if (a.rows != b.rows)
        matrix_dimension_error("DMatrix::transposed_product", a.rows, a.cols, b.rows, b.cols);
    if (this == &a || this == &b) overwrite_error("DMatrix::transposed_product");
    if (rows != a.cols || cols != b.cols) Resize(a.cols, b.cols, 0);
    const int m = b.cols;
    // All target rows are cleared up front because each k below adds into every one of them.
    for (int i = 1; i <= a.cols; ++i) {
        double* c = row(i);
        for (int j = 0; j < m; ++j)
            c[j] = 0;
    }
    for (int k = 1; k <= a.rows; ++k) {
        const double* ar = a.row(k);
        const double* br = b.row(k);
        for (int i = 1; i <= a.cols; ++i) {
            const double aki = ar[i - 1];
            double* c = row(i);
            for (int j = 0; j < m; ++j)
                c[j] += aki * br[j];
        }
    }
    return *this;
}

// x is read again for each row while y is being written, so the two must be different vectors.
// Data pointers have element 1 at index 1; xv is shifted by one to match the 0-based row pointer.
DMatrix& DMatrix::apply(DVector& y, const DVector& x) {
    TRACE_FN("DMatrix::apply");
    if (x.length() != cols) matrix_dimension_error("DMatrix::apply", rows, cols, x.length(), 1);
    if (y.length() != rows) y.resize(rows, rows);
    double* yv = y.data();
    const double* xv = x.data() + 1;
    for (int i = 1; i <= rows; ++i) {
        const double* r = row(i);
        double s = 0;
        for (int j = 0; j < cols; ++j)
            s += r[j] * xv[j];
        yv[i] = s;
    }
    return *this;
}

DMatrix& DMatrix::print(FILE* f, const char* title, int digits, int per_line) {
    TRACE_FN("DMatrix::print");
    // A width below 1 would keep c1 from advancing. With 7 columns and per_line 3 the blocks are
    // 1..3, 4..6 and 7..7.
    if (per_line < 1) raise_fmt(stop_exec, "DMatrix::print: %d columns per line", per_line);
    std::fprintf(f, "%s\n", title ? title : "");
    BString text;
    for (int c1 = 1; c1 <= cols; c1 += per_line) {
        int c2 = c1 + per_line - 1 < cols ? c1 + per_line - 1 : cols;
        std::fputs("       ", f);
        // Headings and rule take digits + 1 characters a column, one of them for the space printed
        // before each number.
        for (int j = c1; j <= c2; ++j)
            std::fprintf(f, "%*d", digits + 1, j);
        std::fputs("\n       ", f);
        for (int j = c1; j <= c2; ++j)
            for (int k = 0; k <= digits; ++k)
                std::fputc('=', f);
        std::fputc('\n', f);
        for (int i = 1; i <= rows; ++i) {
            std::fprintf(f, "%6d|", i);
            const double* r = row(i);
            for (int j = c1; j <= c2; ++j) {
                const char* s = text.format_double(r[j - 1], digits, false, false);
                std::fprintf(f, " %s", s ? s : "");
            }
            std::fputc('\n', f);
        }
    }
    return *this;
}
