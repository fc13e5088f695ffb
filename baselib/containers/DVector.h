// Vector of doubles.
#pragma once

#include <cstdio>

#include "containers/VectorCore.h"

class BStringVector;
class LVector;
class NVector;
class ServiceThreadVector;

MORVANE_VECTOR_LABELS(DVector);

class DVector : public VectorOf<double, DVectorLabels> {
public:
    using VectorOf::VectorOf;
    DVector() = default;
    DVector(DVector&&) = default;

    // Element-wise operations in place over this vector's length; each returns *this.
    DVector& fill(double x);
    DVector& add_vector(const DVector& o);
    DVector& sub(const DVector& o);
    DVector& mul_each(const DVector& o);
    DVector& div(const DVector& o);
    DVector& axpy(double x, const DVector& o);
    DVector& scale_from(double x, const DVector& o);
    DVector& add_const(double x);
    DVector& sub_const(double x);
    DVector& rsub_const(double x);
    DVector& scale(double x);
    DVector& div_const(double x);
    DVector& negate();
    DVector& abs();
    // Traps "Negative Square Root" at the first element that is not >= 0.
    DVector& sqrt();
    // lo + u * (hi - lo), u * hi or u from g.ranf(), drawn in index order.
    template <class Generator> DVector& fill_random(Generator& g, double lo, double hi);

    // Operations that size this vector to the result.
    DVector& scale_copy(double x, const DVector& o);
    DVector& sum(const DVector& a, const DVector& b);
    DVector& sub(const DVector& a, const DVector& b);
    DVector& div(const DVector& a, const DVector& b);
    DVector& twosum(const DVector& a, double x, const DVector& b);
    DVector& twosum(double x, const DVector& a, double y, const DVector& b);
    // 1 / a[i], with 1e300 for a zero of either sign.
    DVector& reciprocal(const DVector& a);
    int push2(double x, double y);
    DVector& remove(int i);
    // Inserts x into an ascending vector unless an equal value is present.
    DVector& insert_sorted(double x);

    // Reductions; a count n of 0 means the length.
    static double dot_serial(const DVector& v, const DVector& o, int n);
    static double selfdot_range(const DVector& v, int first, int last);
    static double maxabs(const DVector& v, int n);
    double rms(int n) const;
    double norm(int p, int n) const;
    // pair[0] = smallest, pair[1] = largest element (+-DBL_MAX reversed when empty).
    static void range(double* pair, const DVector& v);

    // Search and interpolation on ascending abscissae.
    int find(double x) const;
    int locate(double x, int* hint = nullptr) const;
    int bisect(double x, int lo, int hi) const;
    double interpolate(double x, const DVector& xs, int* hint = nullptr) const;
    double spline_value(double x, const DVector& y2, const DVector& xs, int* hint = nullptr) const;

    // Ascending order in place; sort_index orders 1..n by rising values (heap sort).
    DVector& sort();
    void sort_index(LVector& index) const;

    // Text dumps with BString::format_double(x, digits).
    void print(FILE* f, const char* caption, int digits, int per_line) const;
    static void print_range(const DVector& v, FILE* f, int from, int to, const char* caption,
                            int digits, int per_line);
    void print_row(FILE* f, const char* caption, int digits, int per_line) const;
    void write_values(FILE* f, int digits, int per_line) const;
    void print_named(FILE* f, int from, int to, const NVector& vars, const LVector& nodes,
                     const BStringVector& names, const char* caption) const;
    void print_labelled(FILE* f, int from, int to, const char* prefix, const char* caption) const;

    // Kernels that split their range over a worker pool; serial without a pool
    // or with one worker. The reductions group their sums by worker.
    DVector& add(const DVector& o, ServiceThreadVector* pool = nullptr);
    DVector& copy(const DVector& o, ServiceThreadVector* pool = nullptr);
    DVector& mul(const DVector& o, ServiceThreadVector* pool = nullptr);
    // this = a * b element-wise (computed b[i] * a[i]).
    DVector& prod(const DVector& a, const DVector& b, ServiceThreadVector* pool = nullptr);
    static double dot(const DVector& a, const DVector& b, int n = 0,
                      ServiceThreadVector* pool = nullptr);
    static double selfdot(const DVector& a, int n = 0, ServiceThreadVector* pool = nullptr);
    // this = x * b + a.
    DVector& zaxpy(const DVector& a, double x, const DVector& b,
                   ServiceThreadVector* pool = nullptr);
};

// Second derivatives y2 of the natural cubic spline through (xs[i], y[i]).
void cubic_spline(const DVector& y, DVector& y2, const DVector& xs);

template <class Generator> DVector& DVector::fill_random(Generator& g, double lo, double hi) {
    double* v = elem;
    for (int i = 1; i <= len; i++) {
        double u = g.ranf();
        v[i] = lo != 0 ? lo + u * (hi - lo) : hi != 1 ? u * hi : u;
    }
    return *this;
}
