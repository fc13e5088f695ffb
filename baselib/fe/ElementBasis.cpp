/*
 * Evaluates polynomial basis functions of a line, a triangle or a tetrahedron, and their local
 * derivatives up to third order, from barycentric coordinates. The id of a kind selects the shape
 * and how many functions of its list are taken, so a smaller kind is a prefix of a larger one.
 * Values and gradients are written out per shape, while second and third derivatives walk the
 * descriptor tables. Both forms describe the same functions, so a change of order, sign or factor
 * has to be made in both.
 */
#include "fe/ElementBasis.h"

#include "runtime/TraceStack.h"

namespace {

// One basis function as a product of barycentric coordinates.
enum FnType : uint8_t {
    vertex_fn, // lam_a
    quad_fn,   // 4 lam_a lam_b
    edge_fn,   // s lam_a lam_b (lam_b - lam_a), s an orientation factor or C
    bubble_fn  // 27 lam_a lam_b lam_c
};

// a, b and c number barycentric coordinates from 1, with 0 for an unused one. orient is read for
// edge functions only; the 0 in the other rows has no meaning.
struct Fn {
    uint8_t type, a, b, c;
    int8_t orient; // orientation factor index 0..5; -1 for the constant
};

// The edge row has orient -1, so a line takes the constant factor and does not depend on the
// cell's orientation.
constexpr Fn line_fns[4] = {{vertex_fn, 1, 0, 0, 0},
                            {vertex_fn, 2, 0, 0, 0},
                            {quad_fn, 1, 2, 0, 0},
                            {edge_fn, 1, 2, 0, -1}};

// Edge k lies opposite vertex k. The order of a and b matters in the edge rows, where a swap
// changes the sign of the function; a quadratic row is symmetric.
constexpr Fn triangle_fns[10] = {{vertex_fn, 1, 0, 0, 0}, {vertex_fn, 2, 0, 0, 0},
                                 {vertex_fn, 3, 0, 0, 0}, {quad_fn, 2, 3, 0, 0},
                                 {quad_fn, 1, 3, 0, 0},   {quad_fn, 1, 2, 0, 0},
                                 {edge_fn, 2, 3, 0, 0},   {edge_fn, 3, 1, 0, 1},
                                 {edge_fn, 1, 2, 0, 2},   {bubble_fn, 1, 2, 3, 0}};

// The edges of face 1 2 3 come first, as in the triangle, then those at vertex 4. Bubble k belongs
// to the face opposite vertex k.
constexpr Fn tet_fns[20] = {
    {vertex_fn, 1, 0, 0, 0}, {vertex_fn, 2, 0, 0, 0}, {vertex_fn, 3, 0, 0, 0},
    {vertex_fn, 4, 0, 0, 0}, {quad_fn, 2, 3, 0, 0},   {quad_fn, 1, 3, 0, 0},
    {quad_fn, 1, 2, 0, 0},   {quad_fn, 1, 4, 0, 0},   {quad_fn, 2, 4, 0, 0},
    {quad_fn, 3, 4, 0, 0},   {edge_fn, 2, 3, 0, 0},   {edge_fn, 3, 1, 0, 1},
    {edge_fn, 1, 2, 0, 2},   {edge_fn, 4, 1, 0, 3},   {edge_fn, 4, 2, 0, 4},
    {edge_fn, 4, 3, 0, 5},   {bubble_fn, 2, 3, 4, 0}, {bubble_fn, 1, 3, 4, 0},
    {bubble_fn, 1, 2, 4, 0}, {bubble_fn, 1, 2, 3, 0}};

// Function count and dimension by id.
constexpr int8_t count_of[basis_kind_count] = {0, 2, 3, 4, 3, 6, 9, 10, 4, 10, 20};
// Both arrays are indexed by id: id 6 is a triangle with 9 functions, id 10 a tetrahedron with 20,
// and id 0 the empty kind.
constexpr int8_t dimension_of[basis_kind_count] = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};

const Fn* functions_of(int dimension) {
    return dimension == 1 ? line_fns : dimension == 2 ? triangle_fns : tet_fns;
}

inline bool valid_id(int id) {
    return id >= 0 && id < basis_kind_count;
}

constexpr bool reads_orientation(int id) {
    const Fn* f = dimension_of[id] == 1 ? line_fns : dimension_of[id] == 2 ? triangle_fns : tet_fns;
    // Only the functions the kind takes are examined, so ids 4 and 5 end before the triangle's
    // edge functions and give false, while 6 and 7 give true.
    for (int i = 0; i < count_of[id]; i++)
        if (f[i].type == edge_fn && f[i].orient >= 0) return true;
    return false;
}

// Barycentric coordinates 1..4 with lam_{d+1} from the independent ones.
struct Lam {
    double l[5];
    const double* s;
    // Reads the first d coordinates of p and derives the next from them: (0.2, 0.3) on a triangle
    // gives l[3] = 0.5 and l[4] = 0. s borrows the factors of p, so a Lam must not outlive them.
    Lam(const LocalCoords& p, int d) {
        l[0] = 0;
        double sum = 0;
        for (int k = 1; k <= d; k++) {
            l[k] = p.lam[k - 1];
            sum += l[k];
        }
        l[d + 1] = 1 - sum;
        for (int k = d + 2; k <= 4; k++)
            l[k] = 0;
        s = p.orient;
    }
    double factor(int idx) const { return idx < 0 || !s ? edge_orientation_factor : s[idx]; }
};

// Direction of lam_j in xi: e_j, or (-1, ..., -1) for lam_{d+1}.
template <int D> inline void direction(int j, double m[D]) {
    // On a triangle j = 1 gives (1, 0) and j = 3 gives (-1, -1), because the last coordinate falls
    // as an independent one grows.
    for (int k = 0; k < D; k++)
        m[k] = j <= D ? (k == j - 1 ? 1 : 0) : -1;
}

template <int D> struct Hess {
    double h[D][D] = {};
    // The symmetric contribution of the lam partial (i, j), both orders when i != j.
    void add(int i, int j, double v) {
        // The directions are constant, so the chain rule has no further terms. On a line add(1, 2,
        // 4) has directions 1 and -1 and adds 4 * (-1 - 1) = -8, the second derivative of 4x(1 -
        // x).
        double mi[D], mj[D];
        direction<D>(i, mi);
        direction<D>(j, mj);
        for (int p = 0; p < D; p++)
            for (int q = 0; q < D; q++)
                h[p][q] += v * (i == j ? mi[p] * mi[q] : mi[p] * mj[q] + mj[p] * mi[q]);
    }
};

template <int D> inline void hessian(const Fn& f, const Lam& L, Hess<D>& H) {
    switch (f.type) {
    case vertex_fn:
        break;
    case quad_fn:
        H.add(f.a, f.b, 4);
        break;
    case edge_fn: {
        // These are the partials of s(ab^2 - a^2 b) with a and b treated as independent; Hess::add
        // brings in the dependence of the last coordinate.
        const double s = L.factor(f.orient), a = L.l[f.a], b = L.l[f.b];
        H.add(f.a, f.a, -2 * s * b);
        H.add(f.b, f.b, 2 * s * a);
        H.add(f.a, f.b, s * (2 * b - 2 * a));
        break;
    }
    default:
        H.add(f.a, f.b, 27 * L.l[f.c]);
        H.add(f.a, f.c, 27 * L.l[f.b]);
        H.add(f.b, f.c, 27 * L.l[f.a]);
    }
}

template <int D> struct Third {
    double t[D][D][D] = {};
    // The contribution of the lam partial of the multiset {i, j, k}, over its
    // distinct orderings.
    void add(int i, int j, int k, double v) {
        const int perm[6][3] = {{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}};
        for (int n = 0; n < 6; n++) {
            // An ordering equal to an earlier one is skipped, or repeated indices would count
            // twice: {1, 1, 2} has three distinct orderings among the six.
            bool repeat = false;
            for (int m = 0; m < n && !repeat; m++)
                repeat = perm[m][0] == perm[n][0] && perm[m][1] == perm[n][1] &&
                         perm[m][2] == perm[n][2];
            if (repeat) continue;
            double mx[D], my[D], mz[D];
            direction<D>(perm[n][0], mx);
            direction<D>(perm[n][1], my);
            direction<D>(perm[n][2], mz);
            for (int p = 0; p < D; p++)
                for (int q = 0; q < D; q++)
                    for (int r = 0; r < D; r++)
                        t[p][q][r] += v * mx[p] * my[q] * mz[r];
        }
    }
};

template <int D> inline void third(const Fn& f, const Lam& L, Third<D>& T) {
    switch (f.type) {
    case edge_fn: {
        // The partials are constant over the cell. On a line the two calls add 6s each, and 12s is
        // the third derivative of s x(1 - x)(1 - 2x).
        const double s = L.factor(f.orient);
        T.add(f.a, f.a, f.b, -2 * s);
        T.add(f.a, f.b, f.b, 2 * s);
        break;
    }
    case bubble_fn:
        T.add(f.a, f.b, f.c, 27);
        break;
    default:
        break;
    }
}

inline void size_vector(DVector& v, int n) {
    if (v.length() != n) v.resize(n, n);
}

// Straight-line forms of the values and gradients with constant entity indices,
// so the direction factors (0, 1 or -1) fold away.  Function i is column i - 1.
template <int D> constexpr double dir(int j, int k) {
    return j <= D ? (k == j - 1 ? 1.0 : 0.0) : -1.0;
}

template <int D> struct Out {
    // Row k of function i lies at e[k * n + i], so n is the row stride as well as the function
    // count: with n = 6, i = 3 and k = 1 it is e[9].
    double* e; // D rows of n, row-major
    int n;
    // Each put overwrites its column, so all partials of one function have to come in a single
    // call.
    void put(int i, int a, double pa) {
        for (int k = 0; k < D; k++)
            e[k * n + i] = pa * dir<D>(a, k);
    }
    void put(int i, int a, double pa, int b, double pb) {
        for (int k = 0; k < D; k++)
            e[k * n + i] = pa * dir<D>(a, k) + pb * dir<D>(b, k);
    }
    void put(int i, int a, double pa, int b, double pb, int c, double pc) {
        for (int k = 0; k < D; k++)
            e[k * n + i] = pa * dir<D>(a, k) + pb * dir<D>(b, k) + pc * dir<D>(c, k);
    }
    void vertex(int i, int a) { put(i, a, 1.0); }
    void quad(int i, const double* l, int a, int b) { put(i, a, 4 * l[b], b, 4 * l[a]); }
    void edge(int i, const double* l, double s, int a, int b) {
        // At the middle of a line x and y are 0.5, so the partials are -0.25s and 0.25s; the
        // directions 1 and -1 combine them to -0.5s.
        const double x = l[a], y = l[b];
        put(i, a, s * (y * y - 2 * x * y), b, s * (2 * x * y - x * x));
    }
    void bubble(int i, const double* l, int a, int b, int c) {
        put(i, a, 27 * l[b] * l[c], b, 27 * l[a] * l[c], c, 27 * l[a] * l[b]);
    }
};

// The factor 4 makes the value 1 at the edge midpoint, where both coordinates are 0.5.
inline double quad_value(const double* l, int a, int b) {
    return 4 * l[a] * l[b];
}
// Zero at both ends and at the midpoint, and odd about it: coordinates 0.25 and 0.75 give
// 0.09375s, exchanged they give -0.09375s.
inline double edge_value(const double* l, double s, int a, int b) {
    return s * l[a] * l[b] * (l[b] - l[a]);
}
// The factor 27 makes the value 1 where all three coordinates are 1/3.
inline double bubble_value(const double* l, int a, int b, int c) {
    return 27 * l[a] * l[b] * l[c];
}

// v[0..n-1] of the shape's functions.
void line_values(const Lam& L, double* v, int n) {
    const double* l = L.l;
    v[0] = l[1];
    v[1] = l[2];
    if (n > 2) v[2] = quad_value(l, 1, 2);
    if (n > 3) v[3] = edge_value(l, edge_orientation_factor, 1, 2);
}

// v points at the first function, not at the unused slot 0 of a vector. The early returns are the
// ends of the kinds with 3 and 6 functions, and the bubble separates 9 from 10.
void triangle_values(const Lam& L, double* v, int n) {
    const double* l = L.l;
    v[0] = l[1];
    v[1] = l[2];
    v[2] = l[3];
    if (n <= 3) return;
    v[3] = quad_value(l, 2, 3);
    v[4] = quad_value(l, 1, 3);
    v[5] = quad_value(l, 1, 2);
    if (n <= 6) return;
    v[6] = edge_value(l, L.factor(0), 2, 3);
    v[7] = edge_value(l, L.factor(1), 3, 1);
    v[8] = edge_value(l, L.factor(2), 1, 2);
    if (n > 9) v[9] = bubble_value(l, 1, 2, 3);
}

void tet_values(const Lam& L, double* v, int n) {
    const double* l = L.l;
    v[0] = l[1];
    v[1] = l[2];
    v[2] = l[3];
    v[3] = l[4];
    if (n <= 4) return;
    v[4] = quad_value(l, 2, 3);
    v[5] = quad_value(l, 1, 3);
    v[6] = quad_value(l, 1, 2);
    v[7] = quad_value(l, 1, 4);
    v[8] = quad_value(l, 2, 4);
    v[9] = quad_value(l, 3, 4);
    // Past this test the kind has 20 functions, so edges and bubbles need no further check.
    if (n <= 10) return;
    v[10] = edge_value(l, L.factor(0), 2, 3);
    v[11] = edge_value(l, L.factor(1), 3, 1);
    v[12] = edge_value(l, L.factor(2), 1, 2);
    v[13] = edge_value(l, L.factor(3), 4, 1);
    v[14] = edge_value(l, L.factor(4), 4, 2);
    v[15] = edge_value(l, L.factor(5), 4, 3);
    v[16] = bubble_value(l, 2, 3, 4);
    v[17] = bubble_value(l, 1, 3, 4);
    v[18] = bubble_value(l, 1, 2, 4);
    v[19] = bubble_value(l, 1, 2, 3);
}

void line_gradients(const Lam& L, double* e, int n) {
    Out<1> o{e, n};
    o.vertex(0, 1);
    o.vertex(1, 2);
    if (n > 2) o.quad(2, L.l, 1, 2);
    if (n > 3) o.edge(3, L.l, edge_orientation_factor, 1, 2);
}

void triangle_gradients(const Lam& L, double* e, int n) {
    Out<2> o{e, n};
    const double* l = L.l;
    o.vertex(0, 1);
    o.vertex(1, 2);
    o.vertex(2, 3);
    if (n <= 3) return;
    o.quad(3, l, 2, 3);
    o.quad(4, l, 1, 3);
    o.quad(5, l, 1, 2);
    if (n <= 6) return;
    // Vertex order and factor index have to match triangle_values, or the gradient would belong to
    // a function of another sign or scale.
    o.edge(6, l, L.factor(0), 2, 3);
    o.edge(7, l, L.factor(1), 3, 1);
    o.edge(8, l, L.factor(2), 1, 2);
    if (n > 9) o.bubble(9, l, 1, 2, 3);
}

void tet_gradients(const Lam& L, double* e, int n) {
    Out<3> o{e, n};
    const double* l = L.l;
    o.vertex(0, 1);
    o.vertex(1, 2);
    o.vertex(2, 3);
    o.vertex(3, 4);
    if (n <= 4) return;
    o.quad(4, l, 2, 3);
    o.quad(5, l, 1, 3);
    o.quad(6, l, 1, 2);
    o.quad(7, l, 1, 4);
    o.quad(8, l, 2, 4);
    o.quad(9, l, 3, 4);
    if (n <= 10) return;
    o.edge(10, l, L.factor(0), 2, 3);
    o.edge(11, l, L.factor(1), 3, 1);
    o.edge(12, l, L.factor(2), 1, 2);
    o.edge(13, l, L.factor(3), 4, 1);
    o.edge(14, l, L.factor(4), 4, 2);
    o.edge(15, l, L.factor(5), 4, 3);
    o.bubble(16, l, 2, 3, 4);
    o.bubble(17, l, 1, 3, 4);
    o.bubble(18, l, 1, 2, 4);
    o.bubble(19, l, 1, 2, 3);
}

// N has to be the number of ascending index pairs, D(D + 1) / 2, which is 1, 3 or 6. The outputs
// are sized first because elem is written directly.
template <int D, int N> int fill_second(const LocalCoords& p, DVector* const out[N], int id) {
    const int n = count_of[id];
    for (int k = 0; k < N; k++)
        size_vector(*out[k], n);
    const Lam L(p, D);
    const Fn* fns = functions_of(D);
    for (int i = 0; i < n; i++) {
        Hess<D> H;
        hessian<D>(fns[i], L, H);
        // k walks the upper triangle row by row; for D = 3 that is 11, 12, 13, 22, 23, 33, the
        // order in which CellPoint::local_second lines up its pointers.
        int k = 0;
        for (int a = 0; a < D; a++)
            for (int b = a; b < D; b++)
                out[k++]->elem[i + 1] = H.h[a][b];
    }
    return n;
}

template <int D, int N> int fill_third(const LocalCoords& p, DVector* const out[N], int id) {
    const int n = count_of[id];
    for (int k = 0; k < N; k++)
        size_vector(*out[k], n);
    const Lam L(p, D);
    const Fn* fns = functions_of(D);
    for (int i = 0; i < n; i++) {
        Third<D> T;
        third<D>(fns[i], L, T);
        // For D = 2 the loops visit 111, 112, 122, 222. The slot table used by
        // CellPoint::global_third relies on this order.
        int k = 0;
        for (int a = 0; a < D; a++)
            for (int b = a; b < D; b++)
                for (int c = b; c < D; c++)
                    out[k++]->elem[i + 1] = T.t[a][b][c];
    }
    return n;
}

// Id check of the derivative tables: 0 or a kind of dimension D.
inline void check_id(int id, int D, const char* where) {
    // The range test comes first, since dimension_of may only be indexed with a valid id.
    if (!valid_id(id) || (id != 0 && dimension_of[id] != D)) illegal_basis_id(id, where);
}

} // namespace

int ElementBasis::values(const LocalCoords& p, DVector& v, const BasisKind& kind) {
    // The hot path registers no trace name; the failure does.
    const int id = kind.id;
    if (!valid_id(id)) illegal_basis_id(id, "ElementBasis::values");
    const int n = count_of[id];
    // The empty kind leaves v as it was, including its length.
    if (n == 0) return 0;
    size_vector(v, n);
    const int d = dimension_of[id];
    const Lam L(p, d);
    double* out = v.elem + 1;
    if (d == 1)
        line_values(L, out, n);
    else if (d == 2)
        triangle_values(L, out, n);
    else
        tet_values(L, out, n);
    return n;
}

int ElementBasis::gradients(const LocalCoords& p, DMatrix& g, const BasisKind& kind) {
    const int d = kind.dimension, n = kind.function_count;
    if (kind.id == 0 || n == 0) return 0;
    // The writers below use n as the row stride, so g needs exactly n columns.
    if (g.rows != d || g.cols != n) g.Resize(d, n, 0);
    const int id = kind.id;
    if (!valid_id(id) || dimension_of[id] != d || count_of[id] != n) return n;
    const Lam L(p, d);
    switch (d) {
    case 1:
        line_gradients(L, g.elem, n);
        break;
    case 2:
        triangle_gradients(L, g.elem, n);
        break;
    case 3:
        tet_gradients(L, g.elem, n);
        break;
    }
    return n;
}

int ElementBasis::second_derivatives1(const LocalCoords& p, DVector* const out[1],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives1");
    check_id(kind.id, 1, "ElementBasis::second_derivatives1");
    // The empty kind returns 0 and writes none of the outputs.
    return kind.id == 0 ? 0 : fill_second<1, 1>(p, out, kind.id);
}

int ElementBasis::second_derivatives2(const LocalCoords& p, DVector* const out[3],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives2");
    check_id(kind.id, 2, "ElementBasis::second_derivatives2");
    return kind.id == 0 ? 0 : fill_second<2, 3>(p, out, kind.id);
}

int ElementBasis::second_derivatives3(const LocalCoords& p, DVector* const out[6],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives3");
    check_id(kind.id, 3, "ElementBasis::second_derivatives3");
    return kind.id == 0 ? 0 : fill_second<3, 6>(p, out, kind.id);
}

int ElementBasis::third_derivatives1(const LocalCoords& p, DVector* const out[1],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives1");
    check_id(kind.id, 1, "ElementBasis::third_derivatives1");
    return kind.id == 0 ? 0 : fill_third<1, 1>(p, out, kind.id);
}

int ElementBasis::third_derivatives2(const LocalCoords& p, DVector* const out[4],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives2");
    check_id(kind.id, 2, "ElementBasis::third_derivatives2");
    // Only the first four pointers are read, so the ten-entry array from CellPoint::local_third
    // also serves.
    return kind.id == 0 ? 0 : fill_third<2, 4>(p, out, kind.id);
}

int ElementBasis::third_derivatives3(const LocalCoords& p, DVector* const out[10],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives3");
    check_id(kind.id, 3, "ElementBasis::third_derivatives3");
    return kind.id == 0 ? 0 : fill_third<3, 10>(p, out, kind.id);
}

// True means that the tables at equal local coordinates can differ between cells, so code that
// reuses them has to compare the orientation factors too. An id out of range gives false without
// reading the table.
bool ElementBasis::oriented(int id) {
    static constexpr bool table[basis_kind_count] = {false,
                                                     reads_orientation(1),
                                                     reads_orientation(2),
                                                     reads_orientation(3),
                                                     reads_orientation(4),
                                                     reads_orientation(5),
                                                     reads_orientation(6),
                                                     reads_orientation(7),
                                                     reads_orientation(8),
                                                     reads_orientation(9),
                                                     reads_orientation(10)};
    return valid_id(id) && table[id];
}
