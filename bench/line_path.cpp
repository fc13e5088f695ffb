// Timing of reading a path of n LINE TO points into the domain: each point is
// matched against the joints made so far and each segment against the edges
// joining its two joints (10,000 and 30,000 points, a path that never comes back
// and one that runs back along itself).
#include "domain/Domain.h"

#include <chrono>
#include <cstdio>

namespace {

template <class F> double ms(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void path(Domain& d, int n, bool back) {
    int prev = d.joints.find_or_add({0, 0, 0}, d.tol, 0);
    for (int i = 1; i < n; ++i) {
        int k = back && i > n / 2 ? n - i : i;
        int j = d.joints.find_or_add({double(k), double((k * 7) % 1000), 0}, d.tol, 0);
        d.edges.make_line_edge(prev, j, d.tol, "");
        prev = j;
    }
}

} // namespace

int main() {
    for (int n : {10000, 30000})
        for (bool back : {false, true}) {
            Domain d(nullptr);
            double t = ms([&] { path(d, n, back); });
            std::printf("%6d points%s: %8.1f ms  (%d joints, %d edges)\n", n,
                        back ? ", half of them back" : "", t, d.joints.count, d.edges.count);
        }
    return 0;
}
