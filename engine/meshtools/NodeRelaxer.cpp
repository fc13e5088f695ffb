#include "meshtools/NodeRelaxer.h"

#include <algorithm>
#include <cmath>

#include "math/Geometry.h"
#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"

namespace {

constexpr int initial_cells = 100;

// Slots of the two other nodes of a triangle after slot m, in cyclic order.
inline int next3(int m) {
    return m % 3 + 1;
}

} // namespace

NodeRelaxer::NodeRelaxer(CoreMesh& m, double s) : mesh(m), stiffness(s) {
    // a solves exp(2a)/s - 2a exp(a) + 1 = 0 (Newton from a = 1).
    a = 1;
    double change;
    do {
        const double e = std::exp(a);
        change = (e * e / stiffness - 2 * a * e + 1) / (2 * (1 - a) * e - (a + 1));
        a += change;
    } while (std::fabs(change) > 0.001);
    k = a / 2 * std::exp(-a);
    cellscale.name = "cellscale";
    normals.name = "relaxnormals";
    offsets.name = "relaxoffsets";
    products.name = "relaxproducts";
    ring.name = "relaxring";
    system.Resize(3, 3, 3);
    size_buffers(initial_cells, 6);
}

void NodeRelaxer::size_buffers(int cells, int per_product) {
    // Grown to the cells plus 20 spare when a node has more than the buffers hold.
    const int cap = cells > cellscale.capacity() ? cells + 20 : cellscale.capacity();
    cellscale.resize(cells, cap);
    normals.resize(cells, cap);
    offsets.resize(cells, cap);
    products.resize(cells * per_product, cap * 6);
    ring.resize(0, std::max(ring.capacity(), cap));
}

int NodeRelaxer::start_node(int n, int per_product) {
    const int K = mesh.nodecells[n].length();
    if (K > 0) size_buffers(K, per_product);
    return K;
}

namespace {

using D2 = double __attribute__((vector_size(16)));
using M2 = long long __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));

// The ring cap's sums of one vector of cells from entry j on: over the ring nodes in
// their order, e^2 of each node off the cell's face (its place compared
// quietly and masked: the same sums as skipping it), summed in a register.
template <class D, class M>
__attribute__((always_inline)) inline void ring_sums(const double* cols, size_t C, size_t j,
                                                     const double* at, int R, double* sum) {
    D nx, ny, nz, offset, s0, s1, s2;
    __builtin_memcpy(&nx, cols + j, sizeof nx);
    __builtin_memcpy(&ny, cols + C + j, sizeof ny);
    __builtin_memcpy(&nz, cols + 2 * C + j, sizeof nz);
    __builtin_memcpy(&offset, cols + 3 * C + j, sizeof offset);
    __builtin_memcpy(&s0, cols + 4 * C + j, sizeof s0);
    __builtin_memcpy(&s1, cols + 5 * C + j, sizeof s1);
    __builtin_memcpy(&s2, cols + 6 * C + j, sizeof s2);
    D place = {}, s = {};
    for (int i = 0; i < R; i++) {
        const double* q = at + 3 * size_t(i);
        const D e = nx * q[0] + ny * q[1] + nz * q[2] - offset;
        const D e2 = e * e;
        const M on = (s0 == place) | (s1 == place) | (s2 == place);
        s = s + (D)((M)e2 & ~on);
        place = place + 1.0;
    }
    __builtin_memcpy(sum + j, &s, sizeof s);
}

void ring_sums_sse(const double* cols, size_t C, const double* at, int R, double* sum) {
    for (size_t j = 0; j < C; j += 2)
        ring_sums<D2, M2>(cols, C, j, at, R, sum);
}

__attribute__((target("avx"))) void ring_sums_avx(const double* cols, size_t C, const double* at,
                                                  int R, double* sum) {
    size_t j = 0;
    for (; j + 4 <= C; j += 4)
        ring_sums<D4, M4>(cols, C, j, at, R, sum);
    if (j < C) ring_sums<D2, M2>(cols, C, j, at, R, sum);
}

// Four lanes give each lane the same operations in the same order as two.
const bool four_lanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

} // namespace

void NodeRelaxer::cap_by_ring(int cells) {
    // Two or four cells at a time, each lane's sum over the whole ring.
    const int R = ring.length();
    const DPoint3* pos = mesh.pos.elem;
    const size_t C = face_stride(cells);
    if (ring_at.size() < 3 * size_t(R)) ring_at.resize(3 * size_t(R) + 60);
    for (int i = 0; i < R; i++) {
        const DPoint3& q = pos[ring.elem[i + 1]];
        ring_at[3 * size_t(i)] = q.x;
        ring_at[3 * size_t(i) + 1] = q.y;
        ring_at[3 * size_t(i) + 2] = q.z;
    }
    double* sum = cap_sums.data();
    const double* cols = face_cols.data();
    if (four_lanes)
        ring_sums_avx(cols, C, ring_at.data(), R, sum);
    else
        ring_sums_sse(cols, C, ring_at.data(), R, sum);
    const double* s0 = cols + 4 * C;
    for (int j = 0; j < cells; j++) {
        // The ring nodes off the face: all but the face's own (places in the
        // ring, -1 for none), each counted once.
        const double a = s0[j], b = s0[C + j], c = s0[2 * C + j];
        const int on = (a >= 0) + (b >= 0 && b != a) + (c >= 0 && c != a && c != b);
        const double count = double(R - on);
        if (count > 0)
            cellscale.elem[j + 1] = std::min(cellscale.elem[j + 1], std::sqrt(sum[j] / count));
    }
}

void NodeRelaxer::start_ring() {
    // Every node of the mesh has its entry.
    const size_t nodes = size_t(mesh.nnodes) + 1;
    if (places.size() < nodes) places.resize(nodes + nodes / 8, Place{});
    if (++generation == 0) {
        std::fill(places.begin(), places.end(), Place{});
        generation = 1;
    }
}

template <class Step> void NodeRelaxer::iterate(int n, double tolerance, Step step) {
    DPoint3& P = mesh.pos.elem[n];
    const DPoint3 before = P;
    iterations = 0;
    for (;;) {
        if (iterations == newton_limit) {
            P = before;
            return;
        }
        ++iterations;
        DPoint3 d = {0, 0, 0};
        if (!step(P, d)) return;
        P.x += d.x;
        P.y += d.y;
        P.z += d.z;
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= tolerance) return;
    }
}

void NodeRelaxer::newton3(int n, int cells, double tolerance) {
    if (exps.size() < 2 * size_t(cells)) exps.resize(2 * size_t(cells) + 40);
    iterate(n, tolerance, [&](const DPoint3& P, DPoint3& step) {
        // The exponentials first, with little live across their calls, then
        // the sums, which stay in registers.
        double *U = exps.data(), *X = U + cells;
        for (int j = 1; j <= cells; j++) {
            const DPoint3& nu = normals.elem[j];
            const double u =
                (nu.x * P.x + nu.y * P.y + nu.z * P.z - offsets.elem[j]) / cellscale.elem[j];
            U[j - 1] = u;
            X[j - 1] = std::exp(-a * u);
        }
        double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
        for (int j = 1; j <= cells; j++) {
            const DPoint3& nu = normals.elem[j];
            const double s = cellscale.elem[j];
            const double u = U[j - 1], E = X[j - 1];
            const double A = (2 * k * u - a * E) / s;
            const double w = (a * a * E + 2 * k) / (s * s);
            g[0] -= A * nu.x;
            g[1] -= A * nu.y;
            g[2] -= A * nu.z;
            const double* o = products.elem + 1 + (size_t)(j - 1) * 6;
            for (int i = 0; i < 6; i++)
                h[i] += w * o[i];
        }
        system(1, 1) = h[0], system(1, 2) = h[1], system(1, 3) = h[2];
        system(2, 1) = h[1], system(2, 2) = h[3], system(2, 3) = h[4];
        system(3, 1) = h[2], system(3, 2) = h[4], system(3, 3) = h[5];
        return system.solve3(step.x, step.y, step.z, g[0], g[1], g[2]);
    });
}

void NodeRelaxer::move2(int n, const DVector* scales, double x) {
    const LVector& cells = mesh.nodecells[n];
    const int K = cells.length();
    if (K <= 0) return;
    if (sides2.size() < size_t(K)) {
        sides2.resize(size_t(K) + 20);
        ring2.resize(2 * size_t(K) + 40);
        ring2_at.resize(2 * size_t(K) + 40);
    }
    const DPoint3* pos = mesh.pos.elem;
    const int vertices = mesh.nodix.cols;
    int R = 0; // ring nodes in order of meeting, each once
    auto add_ring = [&](int r) {
        if (r == 0) return;
        for (int i = 0; i < R; i++)
            if (ring2[size_t(i)] == r) return;
        ring2[size_t(R)] = r;
        ring2_at[size_t(R)] = pos[r];
        ++R;
    };
    const double hn = scales ? node_scale(scales, n) : 0;
    double sum = 0;
    for (int j = 0; j < K; j++) {
        const int c = cells.elem[j + 1];
        const int* nd = mesh.nodix.row(c);
        int m = 0;
        if (c > 0 && vertices == 3)
            m = nd[0] == n ? 1 : nd[1] == n ? 2 : nd[2] == n ? 3 : 0;
        else if (c > 0)
            for (int k = 0; k < vertices; k++)
                if (nd[k] == n) {
                    m = k + 1;
                    break;
                }
        const int p = nd[next3(m) - 1], q = nd[next3(next3(m)) - 1];
        Side2& S = sides2[size_t(j)];
        S.p = p;
        S.q = q;
        add_ring(p);
        add_ring(q);
        const double dx = pos[q].x - pos[p].x, dy = pos[q].y - pos[p].y;
        const double l = std::sqrt(dx * dx + dy * dy);
        S.nx = l > 0 ? -dy / l : 0;
        S.ny = l > 0 ? dx / l : 0;
        S.offset = S.nx * pos[p].x + S.ny * pos[p].y;
        S.xx = S.nx * S.nx, S.xy = S.nx * S.ny, S.yy = S.ny * S.ny;
        const double h = scales ? (node_scale(scales, p) + hn + node_scale(scales, q)) / 3 : 1;
        S.scale = h;
        sum += x * h;
    }
    const double tolerance = 0.001 * sum / K;
    // The ring cap: h_j lowered to sqrt(mean e_r^2 / 2) over the ring nodes off
    // the opposite side.
    for (int j = 0; j < K; j++) {
        Side2& S = sides2[size_t(j)];
        double e2 = 0;
        int count = 0;
        for (int i = 0; i < R; i++) {
            const int r = ring2[size_t(i)];
            if (r == S.p || r == S.q) continue;
            const DPoint3& q = ring2_at[size_t(i)];
            const double e = S.nx * q.x + S.ny * q.y + 0.0 * q.z - S.offset;
            e2 += e * e;
            ++count;
        }
        if (count > 0) S.scale = std::min(S.scale, std::sqrt(0.5 * e2 / count));
    }
    newton2(n, K, tolerance);
}

void NodeRelaxer::newton2(int n, int cells, double tolerance) {
    const Side2* sides = sides2.data();
    iterate(n, tolerance, [&](const DPoint3& P, DPoint3& step) {
        double g0 = 0, g1 = 0, h0 = 0, h1 = 0, h3 = 0;
        for (int j = 0; j < cells; j++) {
            const Side2& S = sides[j];
            const double s = S.scale;
            const double u = (S.nx * P.x + S.ny * P.y + 0.0 * P.z - S.offset) / s;
            const double E = std::exp(-a * u);
            const double A = (2 * k * u - a * E) / s;
            const double w = (a * a * E + 2 * k) / (s * s);
            g0 -= A * S.nx;
            g1 -= A * S.ny;
            h0 += w * S.xx, h1 += w * S.xy, h3 += w * S.yy;
        }
        const double det = h0 * h3 - h1 * h1;
        if (det == 0) return false;
        step.x = (g0 * h3 - g1 * h1) / det;
        step.y = (h0 * g1 - h1 * g0) / det;
        return true;
    });
}

void NodeRelaxer::move3(int n, const DVector* scales, double x) {
    const int K = start_node(n, 6);
    ring.resize(0, ring.capacity());
    if (K == 0) return;
    start_ring();
    const LVector& cells = mesh.nodecells[n];
    const DPoint3* pos = mesh.pos.elem;
    const size_t C = face_stride(K);
    if (face_nodes.size() < 3 * C) {
        face_nodes.resize(3 * C + 60);
        face_cols.resize(7 * C + 140);
        cap_sums.resize(2 * C + 40);
    }
    double* const slots = face_cols.data() + 4 * C;
    if (C > size_t(K)) // the spare entry of an odd count: a face with no ring nodes
        for (size_t l = 0; l < 7; l++)
            face_cols[l * C + C - 1] = l < 4 ? 0.0 : -1.0;
    // The cells' rows first, then the positions and scales of their nodes:
    // the loads of a node's cells overlap instead of waiting one by one.
    for (int j = 1; j <= K; j++)
        __builtin_prefetch(mesh.nodix.row(cells.elem[j]));
    for (int j = 1; j <= K; j++) {
        const int* nd = mesh.nodix.row(cells.elem[j]);
        const int m = nd[0] == n ? 1 : nd[1] == n ? 2 : nd[2] == n ? 3 : nd[3] == n ? 4 : 0;
        for (int l = 0; l < 3; l++) {
            const int f = nd[tet_face_nodes[m][l] - 1];
            face_nodes[3 * size_t(j - 1) + size_t(l)] = f;
            slots[size_t(l) * C + size_t(j - 1)] = -1;
            if (f == 0) continue;
            __builtin_prefetch(pos + f);
            if (scales && f <= scales->length()) __builtin_prefetch(scales->elem + f);
            slots[size_t(l) * C + size_t(j - 1)] = ring_place(f);
        }
    }
    double sum = 0;
    for (int j = 1; j <= K; j++) {
        const int32_t* f = face_nodes.data() + 3 * size_t(j - 1);
        // The face's order puts the opposite node of a valid cell on the positive side.
        Plane3 plane;
        plane.through_points(pos[f[0]], pos[f[1]], pos[f[2]]);
        const DPoint3 nu = plane.n;
        normals.elem[j] = nu;
        offsets.elem[j] = plane.d;
        double* col = face_cols.data() + size_t(j - 1);
        col[0] = nu.x, col[C] = nu.y, col[2 * C] = nu.z, col[3 * C] = plane.d;
        double* o = products.elem + 1 + (size_t)(j - 1) * 6;
        o[0] = nu.x * nu.x, o[1] = nu.x * nu.y, o[2] = nu.x * nu.z;
        o[3] = nu.y * nu.y, o[4] = nu.y * nu.z, o[5] = nu.z * nu.z;
        const double h = x * std::sqrt(node_scale(scales, n) *
                                       (node_scale(scales, f[0]) + node_scale(scales, f[1]) +
                                        node_scale(scales, f[2])) /
                                       3);
        cellscale.elem[j] = h;
        sum += h;
    }
    const double tolerance = 0.001 * sum / K;
    cap_by_ring(K);
    newton3(n, K, tolerance);
}
