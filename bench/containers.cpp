// Timing of the hot container paths: appends, checked element access, sparse
// row assembly from a position hint, and work-vector borrowing.
#include "containers/DVector.h"
#include "containers/LDVector.h"
#include "containers/WorkPool.h"

#include <chrono>
#include <cstdio>

namespace {

template <class F> double ms(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    double sink = 0;
    const int n = 10'000'000;

    double t = ms([&] {
        DVector v;
        for (int i = 1; i <= n; i++)
            v.push(i);
        sink += v[n];
    });
    std::printf("DVector::push            %8.2f ms for %d\n", t, n);

    DVector v(n);
    for (int i = 1; i <= n; i++)
        v[i] = 0; // touch the pages first
    t = ms([&] {
        for (int i = 1; i <= n; i++)
            v[i] = i * 0.5;
        double s = 0;
        for (int i = 1; i <= n; i++)
            s += v[i];
        sink += s;
    });
    std::printf("checked access           %8.2f ms for 2 x %d\n", t, n);

    // Rows of a banded matrix assembled in element order, neighbouring columns
    // found from the previous position.
    const int rows = 20000, band = 30;
    t = ms([&] {
        for (int r = 1; r <= rows; r++) {
            LDVector row;
            for (int pass = 0; pass < 3; pass++) {
                int pos = 0;
                for (int c = r - band; c <= r + band; c += 1 + pass)
                    pos = row.add_element(c, 1.0, pos);
            }
            sink += row.val[1];
        }
    });
    std::printf("LDVector::add_element    %8.2f ms for %d rows of %d\n", t, rows, 2 * band + 1);

    DVectorPool pool;
    t = ms([&] {
        for (int i = 0; i < 1'000'000; i++) {
            DVector& a = pool.get_work(100, 0);
            DVector& b = pool.get_work(50, 0);
            a[1] = b[1] = i;
            pool.release_work(b);
            pool.release_work(a);
        }
    });
    std::printf("DVectorPool borrow pair  %8.2f ms for 1000000\n", t);
    return sink == 42 ? 1 : 0;
}
