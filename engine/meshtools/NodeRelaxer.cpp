#include "meshtools/NodeRelaxer.h"

#include <algorithm>
#include <cmath>

#include "math/Geometry.h"
#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"

namespace {

constexpr int initial_cells = 100;

// The tetrahedral path's columns of one entry a cell, and the width of a cell's row.
enum : size_t { col_nx, col_ny, col_nz, col_offset, col_scale, col_scale2, columns };
constexpr size_t row_width = 10;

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
    ring.name = "relaxring";
    system.Resize(3, 3, 3);
    size_faces(initial_cells);
}

void NodeRelaxer::size_faces(int cells) {
    // Grown to the cells plus 20 spare when a node has more than the buffers hold.
    if (face_nodes.size() < 3 * size_t(cells)) {
        const size_t spare = face_stride(cells + 20);
        face_nodes.resize(3 * spare);
        face_slots.resize(3 * spare);
        face_cols.resize(columns * spare);
        face_rows.resize(row_width * spare);
        terms.resize(4 * spare);
    }
    // A ring node lies on one of the faces: three a cell at most.
    if (ring.capacity() < 3 * cells) ring.resize(0, 3 * cells + 60);
}

namespace {

using D2 = double __attribute__((vector_size(16)));
using M2 = long long __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using M4 = long long __attribute__((vector_size(32)));
using S2 = int16_t __attribute__((vector_size(4)));
using S4 = int16_t __attribute__((vector_size(8)));
using I2 = int32_t __attribute__((vector_size(8)));
using I4 = int32_t __attribute__((vector_size(16)));

// In place, lane by lane: the square root (exact, as std::sqrt, without the
// scalar calls' error checks), and x < y ? x : y and x > y ? x : y (as the
// processor's minimum and maximum: y where either is NaN).
__attribute__((always_inline)) inline void lane_sqrt(D2& x) {
    x = __builtin_ia32_sqrtpd(x);
}
__attribute__((always_inline)) inline void lane_min(D2& x, const D2& y) {
    x = __builtin_ia32_minpd(x, y);
}
__attribute__((always_inline)) inline void lane_max(D2& x, const D2& y) {
    x = __builtin_ia32_maxpd(x, y);
}
// The four-lane forms are reached only from code built for AVX.
#if defined(__clang__)
// Clang checks a 256-bit register operand against the target of the code
// around the statement before inlining: lane by lane and by masks there.
__attribute__((always_inline)) inline void lane_sqrt(D4& x) {
    for (int l = 0; l < 4; l++)
        x[l] = std::sqrt(x[l]);
}
__attribute__((always_inline)) inline void lane_min(D4& x, const D4& y) {
    const M4 lt = x < y;
    x = (D4)(((M4)x & lt) | ((M4)y & ~lt));
}
__attribute__((always_inline)) inline void lane_max(D4& x, const D4& y) {
    const M4 gt = x > y;
    x = (D4)(((M4)x & gt) | ((M4)y & ~gt));
}
#else
__attribute__((always_inline)) inline void lane_sqrt(D4& x) {
    asm("vsqrtpd %1, %0" : "=x"(x) : "x"(x));
}
__attribute__((always_inline)) inline void lane_min(D4& x, const D4& y) {
    asm("vminpd %2, %1, %0" : "=x"(x) : "x"(x), "x"(y));
}
__attribute__((always_inline)) inline void lane_max(D4& x, const D4& y) {
    asm("vmaxpd %2, %1, %0" : "=x"(x) : "x"(x), "x"(y));
}
#endif

// Places as doubles (exact), widened to 32 bits first (I).
template <class I, class S, class D>
__attribute__((always_inline)) inline void widen(const S& p, D& d) {
    d = __builtin_convertvector(__builtin_convertvector(p, I), D);
}
#if !defined(__clang__)
// Four lanes: a sign extension and one conversion (the compiler's form
// converts in halves).  Reached only from code built for AVX.
template <> __attribute__((always_inline)) inline void widen<I4, S4, D4>(const S4& p, D4& d) {
    I4 w;
    asm("vpmovsxwd %1, %0" : "=x"(w) : "x"(p));
    asm("vcvtdq2pd %1, %0" : "=x"(d) : "x"(w));
}
#endif

// The ring cap of one vector of cells from entry j on: over the ring nodes in
// their order, e^2 of each node off the cell's face (its place compared
// quietly and masked: the same sums as skipping it), summed in a register;
// then h lowered to sqrt(sum / count) where the count of the ring nodes off
// the face is positive; h^2 beside it.
template <class D, class M, class S, class I>
__attribute__((always_inline)) inline void ring_sums(double* cols, const int16_t* places, size_t C,
                                                     size_t j, const double* at, int R) {
    D nx, ny, nz, offset;
    __builtin_memcpy(&nx, cols + j, sizeof nx);
    __builtin_memcpy(&ny, cols + C + j, sizeof ny);
    __builtin_memcpy(&nz, cols + 2 * C + j, sizeof nz);
    __builtin_memcpy(&offset, cols + 3 * C + j, sizeof offset);
    S p0, p1, p2;
    __builtin_memcpy(&p0, places + j, sizeof p0);
    __builtin_memcpy(&p1, places + C + j, sizeof p1);
    __builtin_memcpy(&p2, places + 2 * C + j, sizeof p2);
    D s0, s1, s2;
    widen<I>(p0, s0);
    widen<I>(p1, s1);
    widen<I>(p2, s2);
    D place = {}, s = {};
    for (int i = 0; i < R; i++) {
        const double* q = at + 3 * size_t(i);
        const D e = nx * q[0] + ny * q[1] + nz * q[2] - offset;
        const D e2 = e * e;
        const M on = (s0 == place) | (s1 == place) | (s2 == place);
        s = s + (D)((M)e2 & ~on);
        place = place + 1.0;
    }
    // The face's own ring nodes, each once (a place of -1 for none). Only
    // quiet compares and the processor's minimum and maximum: GCC 12 fails on
    // ordered floating-point compares in vector selects here under
    // -fnon-call-exceptions with -fsanitize=thread.
    const D zero = {}, one = zero + 1.0, none = zero - 1.0;
    const M own0 = s0 != none, own1 = (s1 != none) & (s1 != s0),
            own2 = (s2 != none) & (s2 != s0) & (s2 != s1);
    const D on = (D)((M)one & own0) + (D)((M)one & own1) + (D)((M)one & own2);
    D h;
    __builtin_memcpy(&h, cols + col_scale * C + j, sizeof h);
    // Whole numbers: the count is positive where it is not zero, and then its own divisor.
    const D count = double(R) - on;
    const M counted = count != zero;
    D divisor = count;
    lane_max(divisor, one);
    D cap = s / divisor;
    lane_sqrt(cap);
    lane_min(cap, h);
    h = (D)(((M)cap & counted) | ((M)h & ~counted));
    const D h2 = h * h;
    __builtin_memcpy(cols + col_scale * C + j, &h, sizeof h);
    __builtin_memcpy(cols + col_scale2 * C + j, &h2, sizeof h2);
}

void ring_sums_sse(double* cols, const int16_t* places, size_t C, const double* at, int R) {
    for (size_t j = 0; j < C; j += 2)
        ring_sums<D2, M2, S2, I2>(cols, places, C, j, at, R);
}

__attribute__((target("avx"))) void ring_sums_avx(double* cols, const int16_t* places, size_t C,
                                                  const double* at, int R) {
    size_t j = 0;
    for (; j + 4 <= C; j += 4)
        ring_sums<D4, M4, S4, I4>(cols, places, C, j, at, R);
    if (j < C) ring_sums<D2, M2, S2, I2>(cols, places, C, j, at, R);
}

// Four lanes give each lane the same operations in the same order as two.
const bool four_lanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

} // namespace

void NodeRelaxer::cap_by_ring(int cells, const int16_t* places) {
    // Two or four cells at a time, each lane's sum over the whole ring.
    const int R = ring.length();
    const size_t C = face_stride(cells);
    const double* at = ring_at.data() + 3;
    if (four_lanes)
        ring_sums_avx(face_cols.data(), places, C, at, R);
    else
        ring_sums_sse(face_cols.data(), places, C, at, R);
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

namespace {

// The terms of a Newton step at P over one vector of cells from entry j on,
// each lane with the operations of one cell: u = (n . P - d) / h, then
// (after the exponentials) the gradient weight (2 k u - a E) / h and the
// Hessian weight (a^2 E + 2 k) / h^2.
template <class D>
__attribute__((always_inline)) inline void cell_u(const double* cols, size_t C, size_t j, double px,
                                                  double py, double pz, double* U) {
    D nx, ny, nz, d, h;
    __builtin_memcpy(&nx, cols + j, sizeof nx);
    __builtin_memcpy(&ny, cols + C + j, sizeof ny);
    __builtin_memcpy(&nz, cols + 2 * C + j, sizeof nz);
    __builtin_memcpy(&d, cols + 3 * C + j, sizeof d);
    __builtin_memcpy(&h, cols + col_scale * C + j, sizeof h);
    const D u = (nx * px + ny * py + nz * pz - d) / h;
    __builtin_memcpy(U + j, &u, sizeof u);
}

template <class D>
__attribute__((always_inline)) inline void cell_weights(const double* cols, size_t C, size_t j,
                                                        double* T, double a, double k) {
    D u, E, h, h2;
    __builtin_memcpy(&u, T + j, sizeof u);
    __builtin_memcpy(&E, T + C + j, sizeof E);
    __builtin_memcpy(&h, cols + col_scale * C + j, sizeof h);
    __builtin_memcpy(&h2, cols + col_scale2 * C + j, sizeof h2);
    const D A = (2 * k * u - a * E) / h;
    const D w = (a * a * E + 2 * k) / h2;
    __builtin_memcpy(T + 2 * C + j, &A, sizeof A);
    __builtin_memcpy(T + 3 * C + j, &w, sizeof w);
}

// The gradient (g) and Hessian (xx xy xz yy yz zz) of the energy at P: the
// cells' terms in vectors, then their sums cell by cell in order, the nine
// sums side by side in lanes.
template <class D2v, class D4v>
__attribute__((always_inline)) inline void
step_sums(const double* cols, const double* rows, size_t C, int cells, const DPoint3& P, double a,
          double k, double* T, double* g, double* hess) {
    constexpr size_t lanes = sizeof(D4v) / sizeof(double);
    const double px = P.x, py = P.y, pz = P.z;
    size_t j = 0;
    for (; j + lanes <= C; j += lanes)
        cell_u<D4v>(cols, C, j, px, py, pz, T);
    if (j < C) cell_u<D2v>(cols, C, j, px, py, pz, T);
    // The exponentials with little live across their calls.
    for (int i = 0; i < cells; i++)
        T[C + size_t(i)] = std::exp(-a * T[i]);
    for (j = 0; j + lanes <= C; j += lanes)
        cell_weights<D4v>(cols, C, j, T, a, k);
    if (j < C) cell_weights<D2v>(cols, C, j, T, a, k);
    using D4 = double __attribute__((vector_size(32)));
    using D2 = double __attribute__((vector_size(16)));
    D4 gs = {0, 0, 0, 0}, h0 = {0, 0, 0, 0};
    D2 h1 = {0, 0};
    const double *A = T + 2 * C, *W = T + 3 * C;
    for (int i = 0; i < cells; i++) {
        const double* o = rows + row_width * size_t(i);
        D4 nu, p0;
        D2 p1;
        __builtin_memcpy(&nu, o, sizeof nu);
        __builtin_memcpy(&p0, o + 4, sizeof p0);
        __builtin_memcpy(&p1, o + 8, sizeof p1);
        const D4 a4 = {A[i], A[i], A[i], A[i]}, w4 = {W[i], W[i], W[i], W[i]};
        const D2 w2 = __builtin_shufflevector(w4, w4, 0, 1);
        gs = gs - a4 * nu;
        h0 = h0 + w4 * p0;
        h1 = h1 + w2 * p1;
    }
    g[0] = gs[0], g[1] = gs[1], g[2] = gs[2];
    hess[0] = h0[0], hess[1] = h0[1], hess[2] = h0[2], hess[3] = h0[3];
    hess[4] = h1[0], hess[5] = h1[1];
}

void step_sums_sse(const double* cols, const double* rows, size_t C, int cells, const DPoint3& P,
                   double a, double k, double* T, double* g, double* hess) {
    step_sums<D2, D2>(cols, rows, C, cells, P, a, k, T, g, hess);
}

__attribute__((target("avx"))) void step_sums_avx(const double* cols, const double* rows, size_t C,
                                                  int cells, const DPoint3& P, double a, double k,
                                                  double* T, double* g, double* hess) {
    step_sums<D2, D4>(cols, rows, C, cells, P, a, k, T, g, hess);
}

} // namespace

void NodeRelaxer::newton3(int n, int cells, double tolerance) {
    const size_t C = face_stride(cells);
    const double* cols = face_cols.data();
    const double* rows = face_rows.data();
    double* T = terms.data();
    if (C > size_t(cells)) T[2 * C - 1] = 0; // the spare entry's exponential
    iterate(n, tolerance, [&](const DPoint3& P, DPoint3& step) {
        double g[3], h[6];
        if (four_lanes)
            step_sums_avx(cols, rows, C, cells, P, a, k, T, g, h);
        else
            step_sums_sse(cols, rows, C, cells, P, a, k, T, g, h);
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

void GatherMemo::reserve(const CoreMesh& m, const int32_t* nodes, size_t count) {
    size_t h = scales.size, r = rings.size, p = slots.size;
    for (size_t i = 0; i < count; i++) {
        const int n = nodes[i];
        if (n < 1 || size_t(n) >= index.size() || index[size_t(n)] >= 0) continue;
        const int K = m.nodecells[n].length();
        // Places fit 16 bits: a ring of at most the room.
        if (K <= 0 || K > 16384) continue;
        Entry e;
        e.cells = K;
        e.room = K / 2 + 8; // a closed star of K cells has K / 2 + 2 ring nodes
        e.scale_at = h;
        e.ring_at = r;
        e.slot_at = p;
        h += size_t(K);
        r += size_t(e.room);
        p += 3 * ((size_t(K) + 1) & ~size_t(1)); // columns of even length
        index[size_t(n)] = int32_t(entries.size());
        entries.push_back(e);
    }
    scales.resize(h);
    rings.resize(r);
    slots.resize(p);
}

bool GatherMemo::ask_ahead(const CoreMesh& m, int n) const {
    if (!holds(n)) return false;
    const Entry& e = entries[size_t(index[size_t(n)])];
    const int32_t* ring = rings.data() + e.ring_at;
    for (int i = 0; i < e.ring; i++)
        __builtin_prefetch(m.pos.elem + ring[i]);
    return true;
}

double NodeRelaxer::gather3(int n, int K, const DVector* scales, double x) {
    const LVector& cells = mesh.nodecells[n];
    start_ring();
    const DPoint3* pos = mesh.pos.elem;
    const size_t C = face_stride(K);
    const double* sc = scales ? scales->elem : nullptr;
    const int scaled = scales ? scales->length() : -1; // the nodes with a scale
    // Where a node's scale would be, asked for without a test: a prefetch of
    // an address past the table (or into the positions without one) is harmless.
    const uintptr_t scale_at = uintptr_t(scales ? static_cast<const void*>(sc) : pos);
    // The cells' rows first, then the positions and scales of their nodes:
    // the loads of a node's cells overlap instead of waiting one by one.
    const int32_t* cl = cells.elem + 1;
    for (int j = 0; j < K; j++)
        __builtin_prefetch(mesh.nodix.row(cl[j]));
    Place* places_at = places.data();
    const uint32_t now = generation;
    int32_t* ring_nodes = ring.elem + 1;
    int R = 0;
    int32_t* faces = face_nodes.data();
    int16_t* fs = face_slots.data();
    for (int j = 0; j < K; j++) {
        const int* nd = mesh.nodix.row(cl[j]);
        // Node n's slot, the first that holds it (0 for none), without branches.
        int m = nd[3] == n ? 4 : 0;
        m = nd[2] == n ? 3 : m;
        m = nd[1] == n ? 2 : m;
        m = nd[0] == n ? 1 : m;
        for (int l = 0; l < 3; l++) {
            const int v = nd[tet_face_nodes[m][l] - 1];
            faces[3 * size_t(j) + size_t(l)] = v;
            int32_t place = -1;
            if (v != 0) {
                Place& p = places_at[size_t(v)];
                if (p.generation != now) {
                    __builtin_prefetch(pos + v);
                    __builtin_prefetch(
                        reinterpret_cast<const void*>(scale_at + sizeof(double) * uintptr_t(v)));
                    p = {now, R};
                    ring_nodes[R++] = v;
                }
                place = p.place;
            }
            fs[size_t(l) * C + size_t(j)] = int16_t(place);
        }
    }
    if (C > size_t(K)) // the spare entry: a face with no ring nodes
        fs[C - 1] = fs[2 * C - 1] = fs[3 * C - 1] = -1;
    ring.resize(R, ring.capacity());
    const double hn = node_scale(scales, n);
    double* const h = face_cols.data() + col_scale * C;
    double sum = 0;
    auto fill = [&](auto scale_of) {
        for (int j = 0; j < K; j++) {
            const int32_t* f = faces + 3 * size_t(j);
            const double hj =
                x * std::sqrt(hn * (scale_of(f[0]) + scale_of(f[1]) + scale_of(f[2])) / 3);
            h[j] = hj;
            sum += hj;
        }
    };
    // A face node is a ring node or 0: a table that reaches the highest
    // numbered ring node holds every face node's scale.
    int last = 0;
    for (int i = 0; i < R; i++)
        last = std::max(last, ring_nodes[i]);
    if (!scales)
        fill([](int) { return 1.0; });
    else if (last <= scaled)
        fill([sc](int v) { return sc[v]; });
    else
        fill([sc, scaled](int v) { return v <= scaled ? sc[v] : 1.0; });
    return 0.001 * sum / K;
}

void NodeRelaxer::move3(int n, const DVector* scales, double x, GatherMemo* memo) {
    const LVector& cells = mesh.nodecells[n];
    const int K = cells.length();
    ring.resize(0, ring.capacity());
    if (K <= 0) return;
    size_faces(K);
    const size_t C = face_stride(K);
    double* const cols = face_cols.data();
    if (C > size_t(K)) // the spare entry of an odd count: a face with no ring nodes, unit scale
        for (size_t l = 0; l < columns; l++)
            cols[l * C + C - 1] = l < col_scale ? 0.0 : 1.0;
    double* const h = cols + col_scale * C;
    GatherMemo::Entry* kept = nullptr;
    if (memo && size_t(n) < memo->index.size() && memo->index[size_t(n)] >= 0) {
        kept = &memo->entries[size_t(memo->index[size_t(n)])];
        if (kept->cells != K) kept = nullptr;
    }
    double tolerance;
    const int16_t* fs; // the faces' places
    if (kept && kept->ring >= 0) {
        const int R = kept->ring;
        std::copy_n(memo->rings.data() + kept->ring_at, R, ring.elem + 1);
        ring.resize(R, ring.capacity());
        std::copy_n(memo->scales.data() + kept->scale_at, K, h);
        fs = memo->slots.data() + kept->slot_at;
        tolerance = kept->tolerance;
    } else {
        tolerance = gather3(n, K, scales, x);
        fs = face_slots.data();
        const int R = ring.length();
        if (kept && R <= kept->room) {
            std::copy_n(ring.elem + 1, R, memo->rings.data() + kept->ring_at);
            std::copy_n(h, K, memo->scales.data() + kept->scale_at);
            std::copy_n(fs, 3 * C, memo->slots.data() + kept->slot_at);
            kept->tolerance = tolerance;
            kept->ring = R;
        }
    }
    // Node 0's position first (a face's missing node, place -1), then the ring's.
    const int R = ring.length();
    const DPoint3* pos = mesh.pos.elem;
    if (ring_at.size() < 3 * size_t(R) + 3) ring_at.resize(3 * size_t(R) + 63);
    double* const at = ring_at.data();
    const int32_t* nodes = ring.elem + 1;
    at[0] = pos[0].x, at[1] = pos[0].y, at[2] = pos[0].z;
    for (int i = 0; i < R; i++) {
        const DPoint3& q = pos[nodes[i]];
        at[3 * size_t(i) + 3] = q.x;
        at[3 * size_t(i) + 4] = q.y;
        at[3 * size_t(i) + 5] = q.z;
    }
    const double* const placed = at + 3; // the ring's place 0
    for (int j = 0; j < K; j++) {
        // The face's order puts the opposite node of a valid cell on the positive side.
        const double* q0 = placed + 3 * ptrdiff_t(fs[j]);
        const double* q1 = placed + 3 * ptrdiff_t(fs[C + j]);
        const double* q2 = placed + 3 * ptrdiff_t(fs[2 * C + j]);
        const DPoint3 p0{q0[0], q0[1], q0[2]}, p1{q1[0], q1[1], q1[2]}, p2{q2[0], q2[1], q2[2]};
        Plane3 plane;
        plane.through_points(p0, p1, p2);
        const DPoint3 nu = plane.n;
        const double d = plane.d;
        double* col = cols + size_t(j);
        col[0] = nu.x, col[C] = nu.y, col[2 * C] = nu.z, col[3 * C] = d;
        double* o = face_rows.data() + row_width * size_t(j);
        o[0] = nu.x, o[1] = nu.y, o[2] = nu.z, o[3] = nu.z;
        o[4] = nu.x * nu.x, o[5] = nu.x * nu.y, o[6] = nu.x * nu.z;
        o[7] = nu.y * nu.y, o[8] = nu.y * nu.z, o[9] = nu.z * nu.z;
    }
    cap_by_ring(K, fs);
    if (C > size_t(K)) // the spare entry keeps its unit scale
        h[C - 1] = 1, cols[col_scale2 * C + C - 1] = 1;
    newton3(n, K, tolerance);
}
