// The power iterations of many small blocks in vector lanes.
#include "linalg/BlockEigen.h"

#include <cstring>

#include "runtime/RTException.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)

// An SSE2 register holds two doubles, so four pairs advance eight blocks together.
constexpr int pairs = 4, lanes = 2 * pairs;

// The power iteration of DMatrix::largest_eigenvalue on the count blocks of
// order N at in[k] (row by row), the estimate of each to *out[k].  Every lane
// runs the scalar loop's operations in its order; a lane whose iteration ends
// takes the next block, an idle one the identity.  Where the scalar loop stops
// before a division (|x|^2 or x.Ax below 1e-300) the lane divides by 1 instead,
// so that the armed floating-point traps see no division the loop does not make.
template <int N>
void power_lanes(const double* const* in, double* const* out, int count, double offset,
                 double tolerance) {
    // The lanes of one matrix entry lie side by side, so an aligned load at an even l fetches the
    // same entry of two blocks.
    alignas(16) double a[N * N][lanes], x[N][lanes], lambda0[lanes], lambda[lanes];
    int iteration[lanes], source[lanes];
    int next = 0, busy = 0;
    // Gives lane l the next block, or an idle filler once the input is used up. The filler,
    // identity times (1, -1, ...), keeps its quotient at 1, so the unused half of a pair meets no
    // zero divisor.
    auto start = [&](int l) {
        const bool idle = next >= count;
        const double* b = idle ? nullptr : in[next];
        for (int k = 0; k < N * N; k++)
            a[k][l] = idle ? (k % (N + 1) == 0 ? 1 : 0) : b[k];
        for (int i = 0; i < N; i++)
            x[i][l] = i % 2 == 0 ? (idle ? 1 : offset) : (idle ? -1 : -offset);
        lambda0[l] = 1;
        iteration[l] = 1;
        source[l] = idle ? -1 : next++;
        if (!idle) busy++;
    };
    for (int l = 0; l < lanes; l++)
        start(l);
    // sign has only the sign bit set, so _mm_andnot_pd(sign, v) is the absolute value of v.
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1), tiny = _mm_set1_pd(1e-300),
                  tol = _mm_set1_pd(tolerance), sign = _mm_set1_pd(-0.0);
    while (busy > 0) {
        int more = 0;
        for (int p = 0; p < pairs; p++) {
            const int l = 2 * p;
            __m128d xs[N], ys[N];
            for (int i = 0; i < N; i++)
                xs[i] = _mm_load_pd(&x[i][l]);
            __m128d e = zero;
            for (int i = 0; i < N; i++)
                e = _mm_add_pd(e, _mm_mul_pd(xs[i], xs[i]));
            for (int i = 0; i < N; i++) {
                __m128d s = zero;
                for (int j = 0; j < N; j++)
                    s = _mm_add_pd(s, _mm_mul_pd(_mm_load_pd(&a[i * N + j][l]), xs[j]));
                ys[i] = s;
            }
            __m128d f = zero;
            for (int i = 0; i < N; i++)
                f = _mm_add_pd(f, _mm_mul_pd(xs[i], ys[i]));
            // The comparisons are "not less than", so a NaN counts as ok; its change then fails
            // the greater-than test below, which ends the lane. A lane that is not ok has f masked
            // to 0 and ends with the estimate 0.
            const __m128d ok =
                _mm_and_pd(_mm_cmpnlt_pd(e, tiny), _mm_cmpnlt_pd(_mm_andnot_pd(sign, f), tiny));
            const __m128d ed = _mm_or_pd(_mm_and_pd(ok, e), _mm_andnot_pd(ok, one));
            // The estimate is the Rayleigh quotient x.Ax / x.x. The next x is Ax divided by the
            // length of the old x, so its length tends to the size of the eigenvalue, not to 1;
            // dividing by e allows for that.
            const __m128d l1 = _mm_div_pd(_mm_and_pd(ok, f), ed);
            const __m128d r = _mm_sqrt_pd(ed);
            for (int i = 0; i < N; i++)
                _mm_store_pd(&x[i][l], _mm_div_pd(_mm_and_pd(ok, ys[i]), r));
            const __m128d change = _mm_andnot_pd(sign, _mm_sub_pd(l1, _mm_load_pd(&lambda0[l])));
            const __m128d bound = _mm_mul_pd(_mm_andnot_pd(sign, l1), tol);
            // The two result bits of a pair land at bits l and l + 1 of more; the last pair, l =
            // 6, fills bits 6 and 7.
            more |= _mm_movemask_pd(_mm_and_pd(ok, _mm_cmpgt_pd(change, bound))) << l;
            _mm_store_pd(&lambda0[l], l1);
            _mm_store_pd(&lambda[l], l1);
        }
        for (int l = 0; l < lanes; l++) {
            if (source[l] < 0) continue;
            // iteration starts at 1 and rises only when the lane goes on, so a lane that does not
            // settle ends after pass 101 with its latest estimate.
            if ((more >> l & 1) && iteration[l] <= 100) {
                iteration[l]++;
                continue;
            }
            *out[source[l]] = lambda[l];
            // start raises busy again if it finds another block, so the loop ends only when no
            // lane holds one.
            busy--;
            start(l);
        }
    }
}

#endif

} // namespace

void BlockEigen::add(const DMatrix& block) {
    const int n = block.rows;
#if defined(__SSE2__)
    const bool lanes_take = block.cols == n && (n == 3 || n == 4 || n == 6 || n == 10);
#else
    const bool lanes_take = false;
#endif
    // Order 0 marks a block as already estimated, and estimate passes over it. All three lists
    // grow by one in either branch, so k means the same block in each. If the immediate estimate
    // throws, nothing has been appended.
    if (!lanes_take) {
        values.push_back(block.largest_eigenvalue(x, y, random, 0, offset, tolerance));
        orders.push_back(0);
        starts.push_back(0);
        return;
    }
    values.push_back(0);
    orders.push_back(n);
    // An offset and not a pointer, because the insert may move data. estimate forms its pointers
    // when it runs, and nothing is appended meanwhile.
    starts.push_back(data.size());
    data.insert(data.end(), block.elem, block.elem + (size_t)n * n);
}

void BlockEigen::estimate() {
    failed = -1;
#if defined(__SSE2__)
    try {
        // The order is a template argument of power_lanes, so blocks are gathered by order. out
        // points into values at the queue position, which keeps value(k) right however the orders
        // are mixed.
        for (int n : {3, 4, 6, 10}) {
            in.clear();
            out.clear();
            for (size_t k = 0; k < orders.size(); k++)
                if (orders[k] == n) {
                    in.push_back(data.data() + starts[k]);
                    out.push_back(&values[k]);
                }
            if (in.empty()) continue;
            const int count = (int)in.size();
            switch (n) {
            case 3:
                power_lanes<3>(in.data(), out.data(), count, offset, tolerance);
                break;
            case 4:
                power_lanes<4>(in.data(), out.data(), count, offset, tolerance);
                break;
            case 6:
                power_lanes<6>(in.data(), out.data(), count, offset, tolerance);
                break;
            default:
                power_lanes<10>(in.data(), out.data(), count, offset, tolerance);
                break;
            }
        }
    } catch (const RTException&) {
        // An exception from the lanes does not tell which block caused it; the scalar repeat in
        // queue order finds out.
        for (size_t k = 0; k < orders.size(); k++) {
            const int n = orders[k];
            if (n == 0) continue;
            one.Resize(n, n, 0);
            std::memcpy(one.elem, data.data() + starts[k], sizeof(double) * (size_t)n * n);
            // Set before the call, so that failing() already names block k if the call throws.
            failed = (int)k;
            values[k] = one.largest_eigenvalue(x, y, random, 0, offset, tolerance);
        }
        // Reached when no block fails alone: values then holds the scalar estimates and failing()
        // is -1, but the exception from the lanes still goes to the caller.
        failed = -1;
        throw;
    }
#endif
}

void BlockEigen::clear() {
    values.clear();
    orders.clear();
    starts.clear();
    data.clear();
}
