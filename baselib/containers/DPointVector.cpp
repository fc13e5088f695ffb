/*
 * Interpolates points linearly by parameter and prints the vector header.
 */
#include "containers/DPointVector.h"

#include "containers/NumText.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

DPoint3& DPoint3Vector::interpolate(DPoint3& out, double x, const DVector& params,
                                    int* hint) const {
    TRACE_FN("DPoint3Vector::interpolate");
    const int n = len;
    if (n < 1 || params.length() != n)
        raise_length_error(params.length(), n, "DPoint3Vector::interpolate");
    const double* a = params.data();
    // Parameters outside the range clamp to the end points, so the search below needs an interval
    // only for x between them.
    if (x <= a[1] || n == 1) {
        out = elem[1];
        return out;
    }
    if (x >= a[n]) {
        out = elem[n];
        return out;
    }
    int i = params.locate(x, hint);
    double h = a[i + 1] - a[i];
    // The negated test also catches NaN.
    if (!(h > 0))
        raise_fmt(stop_exec, "DPoint3Vector::interpolate: parameters %d and %d equal (%s)", i,
                  i + 1, NumBuf(a[i]).c_str());
    // With parameters 2 and 6, x = 3 gives t = 0.25, three quarters of p plus one quarter of q.
    double t = (x - a[i]) / h;
    const DPoint3& p = elem[i];
    const DPoint3& q = elem[i + 1];
    out = {(1 - t) * p.x + t * q.x, (1 - t) * p.y + t * q.y, (1 - t) * p.z + t * q.z};
    return out;
}

int DPoint3Vector::describe(FILE* f, const char* prefix, const char* suffix) const {
    return std::fprintf(f, "%s DPoint3Vector(%d,%d,%p)%s", prefix, len, capacity(), (void*)elem,
                        suffix);
}
