// Timing of the hot container paths: appends, checked element access, sparse
// row assembly from a position hint, and work-vector borrowing.  One thread;
// medians of repeated runs with their range.
#include "bench/timing.h"
#include "containers/DVector.h"
#include "containers/LDVector.h"
#include "containers/WorkPool.h"

#include <cstdio>

namespace {

template <class F> bench::Stats ms(F&& f) {
    return bench::repeat(f).scaled(1e3);
}

std::string text_of(const bench::Stats& s) {
    return bench::text(s, "%.2f");
}

} // namespace

int main() {
    double sink = 0;
    const int n = 10'000'000;

    bench::Stats t = ms([&] {
        DVector v;
        for (int i = 1; i <= n; i++)
            v.push(i);
        sink += v[n];
    });
    std::printf("DVector::push            %s ms for %d\n", text_of(t).c_str(), n);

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
    std::printf("checked access           %s ms for 2 x %d\n", text_of(t).c_str(), n);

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
    std::printf("LDVector::add_element    %s ms for %d rows of %d\n", text_of(t).c_str(), rows,
                2 * band + 1);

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
    std::printf("DVectorPool borrow pair  %s ms for 1000000\n", text_of(t).c_str());
    return sink == 42 ? 1 : 0;
}
