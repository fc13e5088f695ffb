// DVector kernels that split their index range over a worker pool.
#include "containers/DVector.h"

#include <algorithm>
#include <vector>

#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"

namespace {

// Argument block behind the void pointer each kernel receives. All workers share one block: they
// read the same operands, and write either their own index range of t or their own slot of
// partial. The pointers are the vectors' elem, so index 1 is the first element, and fields a
// kernel does not use stay null or 0.
struct Operands {
    double* t;
    const double* a;
    const double* b;
    double x;
    double* partial; // one slot per worker, 1-based
};

inline bool parallel(const ServiceThreadVector* pool) {
    return pool && pool->count() > 1;
}

// Serial sum in index order; unrolled, but one accumulator keeps the order.
inline double serial_dot(const double* a, const double* b, int n) {
    double s = 0;
    int i = 1;
    // For n = 6 this loop takes 1 to 4 and the next one 5 and 6; n = 0 runs neither and gives 0.
    for (; i + 3 <= n; i += 4) {
        s += a[i] * b[i];
        s += a[i + 1] * b[i + 1];
        s += a[i + 2] * b[i + 2];
        s += a[i + 3] * b[i + 3];
    }
    for (; i <= n; i++)
        s += a[i] * b[i];
    return s;
}

// Element-wise kernels work on the inclusive range first..last, so 1..0 does nothing. The serial
// path calls them directly over the whole vector, the pooled path through parallel_service.
int add_kernel(void* p, int first, int last, int, int) {
    auto* o = static_cast<Operands*>(p);
    double* t = o->t;
    const double* a = o->a;
    for (int i = first; i <= last; i++)
        t[i] = a[i] + t[i];
    return 0;
}

int copy_kernel(void* p, int first, int last, int, int) {
    auto* o = static_cast<Operands*>(p);
    double* t = o->t;
    const double* a = o->a;
    for (int i = first; i <= last; i++)
        t[i] = a[i];
    return 0;
}

int mul_kernel(void* p, int first, int last, int, int) {
    auto* o = static_cast<Operands*>(p);
    double* t = o->t;
    const double* a = o->a;
    for (int i = first; i <= last; i++)
        t[i] = a[i] * t[i];
    return 0;
}

// Element i depends only on index i of the operands, so t may be the same array as a or b.
int prod_kernel(void* p, int first, int last, int, int) {
    auto* o = static_cast<Operands*>(p);
    double* t = o->t;
    const double *a = o->a, *b = o->b;
    for (int i = first; i <= last; i++)
        t[i] = b[i] * a[i];
    return 0;
}

int zaxpy_kernel(void* p, int first, int last, int, int) {
    auto* o = static_cast<Operands*>(p);
    double* t = o->t;
    const double *a = o->a, *b = o->b;
    const double x = o->x;
    for (int i = first; i <= last; i++)
        t[i] = x * b[i] + a[i];
    return 0;
}

int dot_kernel(void* p, int first, int last, int worker, int) {
    auto* o = static_cast<Operands*>(p);
    // serial_dot counts from 1, so the pointers are shifted: first = 5, last = 8 passes a + 4 and
    // a count of 4, and its index 1 is a[5].
    o->partial[worker] = serial_dot(o->a + first - 1, o->b + first - 1, last - first + 1);
    return 0;
}

int selfdot_kernel(void* p, int first, int last, int worker, int) {
    auto* o = static_cast<Operands*>(p);
    o->partial[worker] = serial_dot(o->a + first - 1, o->a + first - 1, last - first + 1);
    return 0;
}

// Runs a reduction kernel and adds the workers' partial sums in worker order.
double reduce(ServiceThreadVector* pool, ServiceCallback kernel, Operands& o, int n,
              const char* name) {
    int w = pool->count();
    double local[130];
    std::vector<double> heap;
    // local has slots 0 to 129 and workers count from 1, so 129 workers still fit; 130 take the
    // heap.
    if (w < 130) {
        o.partial = local;
    } else {
        heap.assign(w + 1, 0.0);
        o.partial = heap.data();
    }
    // The slots are read right after this call, so the sum relies on the workers being done when
    // it returns.
    pool->parallel_service(kernel, &o, n, name);
    double s = 0;
    // Adding in slot order makes the result independent of which worker finishes first, but
    // rounding can differ from the serial sum, since the products are grouped by range.
    for (int j = 1; j <= w; j++)
        s += o.partial[j];
    return s;
}

// A reduction count: 0 means a's length; both operands must cover it.
inline int reduction_count(const DVector& a, const DVector& b, int n, const char* label) {
    if (n == 0) n = a.len;
    if (n < 0 || n > a.len) raise_length_error(n, a.len, label);
    if (n > b.len) raise_length_error(n, b.len, label);
    return n;
}

} // namespace

DVector& DVector::add(const DVector& o, ServiceThreadVector* pool) {
    // Here this vector keeps its length and o may be longer; the pooled path takes o's length
    // instead.
    if (!parallel(pool)) {
        if (o.len < len) raise_length_error(o.len, len, "DVector::add");
        Operands op{elem, o.elem, nullptr, 0, nullptr};
        add_kernel(&op, 1, len, 0, 0);
        return *this;
    }
    if (len != o.len) resize(o.len, -1);
    // Built after the resize, because elem may then point to new storage.
    Operands op{elem, o.elem, nullptr, 0, nullptr};
    pool->parallel_service(add_kernel, &op, len, "DVector::add");
    return *this;
}

DVector& DVector::copy(const DVector& o, ServiceThreadVector* pool) {
    if (&o == this) return *this;
    if (!parallel(pool)) {
        assign(o);
        return *this;
    }
    if (len != o.len) resize(o.len, -1);
    Operands op{elem, o.elem, nullptr, 0, nullptr};
    pool->parallel_service(copy_kernel, &op, len, "DVector::copy");
    return *this;
}

DVector& DVector::mul(const DVector& o, ServiceThreadVector* pool) {
    if (!parallel(pool)) {
        if (o.len < len) raise_length_error(o.len, len, "DVector::mul");
        Operands op{elem, o.elem, nullptr, 0, nullptr};
        mul_kernel(&op, 1, len, 0, 0);
        return *this;
    }
    if (len != o.len) resize(o.len, -1);
    Operands op{elem, o.elem, nullptr, 0, nullptr};
    pool->parallel_service(mul_kernel, &op, len, "DVector::mul");
    return *this;
}

DVector& DVector::prod(const DVector& a, const DVector& b, ServiceThreadVector* pool) {
    if (b.len < a.len) raise_length_error(b.len, a.len, "DVector::prod");
    if (!parallel(pool)) {
        // Three-operand sizing: a's length, growing to the smaller capacity.
        int n = a.len;
        if (capacity() < n) resize(n, std::min(a.capacity(), b.capacity()));
        // resize is skipped when the storage suffices, so the length is set here in either case.
        len = n;
        Operands op{elem, a.elem, b.elem, 0, nullptr};
        prod_kernel(&op, 1, n, 0, 0);
        return *this;
    }
    if (len != a.len) resize(a.len, -1);
    Operands op{elem, a.elem, b.elem, 0, nullptr};
    pool->parallel_service(prod_kernel, &op, len, "DVector::prod");
    return *this;
}

double DVector::dot(const DVector& a, const DVector& b, int n, ServiceThreadVector* pool) {
    // From here on n lies between 0 and both lengths.
    n = reduction_count(a, b, n, "DVector::dot");
    if (!parallel(pool)) return serial_dot(a.elem, b.elem, n);
    Operands op{nullptr, a.elem, b.elem, 0, nullptr};
    return reduce(pool, dot_kernel, op, n, "DVector::dot");
}

double DVector::selfdot(const DVector& a, int n, ServiceThreadVector* pool) {
    n = reduction_count(a, a, n, "DVector::selfdot");
    if (!parallel(pool)) return serial_dot(a.elem, a.elem, n);
    // The self product reads a for both factors, so b stays null.
    Operands op{nullptr, a.elem, nullptr, 0, nullptr};
    return reduce(pool, selfdot_kernel, op, n, "DVector::selfdot");
}

DVector& DVector::zaxpy(const DVector& a, double x, const DVector& b, ServiceThreadVector* pool) {
    // twosum sizes this vector to its result, while the pooled path keeps the present length and
    // needs a and b to cover it.
    if (!parallel(pool)) return twosum(a, x, b);
    if (a.len < len) raise_length_error(a.len, len, "DVector::zaxpy");
    if (b.len < len) raise_length_error(b.len, len, "DVector::zaxpy");
    Operands op{elem, a.elem, b.elem, x, nullptr};
    pool->parallel_service(zaxpy_kernel, &op, len, "DVector::zaxpy");
    return *this;
}
