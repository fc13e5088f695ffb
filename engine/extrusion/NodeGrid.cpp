#include "extrusion/NodeGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/CoreMesh.h"

NodeGrid::NodeGrid(const CoreMesh& mesh, int count, double width) : m(mesh) {
    count = std::min(count, m.nnodes);
    if (!(width > 0)) {
        double extent = 0;
        for (int n = 2; n <= count; ++n)
            for (double d : {m.pos.elem[n].x - m.pos.elem[1].x, m.pos.elem[n].y - m.pos.elem[1].y,
                             m.pos.elem[n].z - m.pos.elem[1].z})
                extent = std::max(extent, std::fabs(d));
        width = extent > 0 ? extent / 100 : 1;
    }
    cell = width;
    bool first = true;
    for (int n = 1; n <= count; ++n) {
        const DPoint3& p = m.pos.elem[n];
        const long long c[3] = {index(p.x), index(p.y), index(p.z)};
        for (int a = 0; a < 3; ++a) {
            lo[a] = first ? c[a] : std::min(lo[a], c[a]);
            hi[a] = first ? c[a] : std::max(hi[a], c[a]);
        }
        first = false;
        cells[key(c[0], c[1], c[2])].push_back(n); // ascending within each cell
    }
}

long long NodeGrid::index(double x) const {
    const double i = std::floor(x / cell);
    constexpr double limit = 1e15;
    return (long long)std::max(-limit, std::min(limit, i));
}

NodeGrid::Key NodeGrid::key(long long i, long long j, long long k) const {
    const auto h = [](long long v) { return (uint64_t)v * 0x9E3779B97F4A7C15ull; };
    return h(i) ^ (h(j) << 21 | h(j) >> 43) ^ (h(k) << 42 | h(k) >> 22);
}

int NodeGrid::within(const DPoint3& p, double tol) const {
    const long long ci = index(p.x), cj = index(p.y), ck = index(p.z);
    int best = 0;
    for (long long i = ci - 1; i <= ci + 1; ++i)
        for (long long j = cj - 1; j <= cj + 1; ++j)
            for (long long k = ck - 1; k <= ck + 1; ++k) {
                auto it = cells.find(key(i, j, k));
                if (it == cells.end()) continue;
                for (int n : it->second) {
                    if (best && n >= best) break;
                    const DPoint3& q = m.pos.elem[n];
                    if (std::fabs(q.x - p.x) < tol && std::fabs(q.y - p.y) < tol &&
                        std::fabs(q.z - p.z) < tol) {
                        best = n;
                        break;
                    }
                }
            }
    return best;
}

int NodeGrid::nearest(const DPoint3& p, double& distance) const {
    distance = std::numeric_limits<double>::infinity();
    if (cells.empty()) return 0;
    const long long c[3] = {index(p.x), index(p.y), index(p.z)};
    int best = 0;
    double best2 = std::numeric_limits<double>::infinity();
    auto visit = [&](long long i, long long j, long long k) {
        auto it = cells.find(key(i, j, k));
        if (it == cells.end()) return;
        for (int n : it->second) {
            const DPoint3& q = m.pos.elem[n];
            const double d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) +
                              (q.z - p.z) * (q.z - p.z);
            if (d2 < best2 || (d2 == best2 && n < best)) {
                best2 = d2;
                best = n;
            }
        }
    };
    // Shells of cells about p's cell until no farther shell can hold a nearer
    // node (or every used cell was seen).
    long long reach = 0;
    for (int a = 0; a < 3; ++a)
        reach = std::max({reach, std::llabs(c[a] - lo[a]), std::llabs(hi[a] - c[a])});
    for (long long r = 0; r <= reach; ++r) {
        if (best && (double)(r - 1) * cell > std::sqrt(best2)) break;
        for (long long i = c[0] - r; i <= c[0] + r; ++i)
            for (long long j = c[1] - r; j <= c[1] + r; ++j) {
                const bool side = std::llabs(i - c[0]) == r || std::llabs(j - c[1]) == r;
                if (side) {
                    for (long long k = c[2] - r; k <= c[2] + r; ++k)
                        visit(i, j, k);
                } else {
                    visit(i, j, c[2] - r);
                    if (r > 0) visit(i, j, c[2] + r);
                }
            }
    }
    distance = std::sqrt(best2);
    return best;
}
