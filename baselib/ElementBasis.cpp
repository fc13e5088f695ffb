/*
 * Evaluates hierarchical line, triangle and tetrahedron basis functions and their derivatives up
 * to third order at one point. Constant tables describe each function as a product of barycentric
 * coordinates, and a kind's id selects how many leading table entries are used. Lam first expands
 * the point into all its coordinates; value, gradient, hessian and third then differentiate in
 * those coordinates, and the accumulators Grad, Hess and Third convert the partials to the
 * independent coordinates xi. The public methods check the kind, size the output and pick the
 * template for the dimension.
 */
#include "ElementBasis.h"

#include "TraceStack.h"

namespace {

// One basis function as a product of barycentric coordinates.
enum FnType : uint8_t {
    // Linear, 1 at its own vertex and 0 at the others.
    vertex_fn, // lam_a
    // The factor 4 makes the value 1 at the edge midpoint: 4 * 0.5 * 0.5.
    quad_fn,   // 4 lam_a lam_b
    // Antisymmetric: exchanging a and b flips the sign, so the vertex order in the tables matters.
    // It vanishes at the midpoint.
    edge_fn,   // s lam_a lam_b (lam_b - lam_a), s an orientation factor or C
    // The factor 27 makes the value 1 at the centroid of the three vertices, where each coordinate
    // is 1/3.
    bubble_fn  // 27 lam_a lam_b lam_c
};

// The indices a, b, c are 1-based into Lam::l; those a type does not use stay 0 and are not read.
struct Fn {
    uint8_t type, a, b, c;
    int8_t orient; // orientation factor index 0..5; -1 for the constant
};

// The order is part of the contract: the lower kinds take a prefix of the table, so linear uses 2
// entries, quadratic 3 and cubic 4. Inserting an entry anywhere but at the end changes the
// existing kinds.
constexpr Fn line_fns[4] = {{vertex_fn, 1, 0, 0, 0},
                            {vertex_fn, 2, 0, 0, 0},
                            {quad_fn, 1, 2, 0, 0},
                            {edge_fn, 1, 2, 0, -1}};

// Prefixes of 3, 6, 9 and 10 entries form the triangle kinds; the 9-entry one is the cubic without
// the bubble. The edge functions follow the same edge order as the quadratic ones: opposite vertex
// 1, 2, 3.
constexpr Fn triangle_fns[10] = {{vertex_fn, 1, 0, 0, 0}, {vertex_fn, 2, 0, 0, 0},
                                 {vertex_fn, 3, 0, 0, 0}, {quad_fn, 2, 3, 0, 0},
                                 {quad_fn, 1, 3, 0, 0},   {quad_fn, 1, 2, 0, 0},
                                 {edge_fn, 2, 3, 0, 0},   {edge_fn, 3, 1, 0, 1},
                                 {edge_fn, 1, 2, 0, 2},   {bubble_fn, 1, 2, 3, 0}};

// Prefixes of 4, 10 and 20 entries form the kinds. The four bubbles belong to the faces, in the
// order of the vertex opposite each face.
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
// Parallel to count_of: id 6, for example, is the triangle kind with 9 functions.
constexpr int8_t dimension_of[basis_kind_count] = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};

const Fn* functions_of(int dimension) {
    return dimension == 1 ? line_fns : dimension == 2 ? triangle_fns : tet_fns;
}

inline bool valid_id(int id) {
    return id >= 0 && id < basis_kind_count;
}

// Barycentric coordinates 1..4 with lam_{d+1} from the independent ones.
struct Lam {
    // Slot 0 is padding so that the tables' 1-based indices apply directly.
    double l[5];
    const double* s;
    Lam(const LocalCoords& p, int d) {
        l[0] = 0;
        double sum = 0;
        for (int k = 1; k <= d; k++) {
            l[k] = p.lam[k - 1];
            sum += l[k];
        }
        // The coordinates sum to 1, so a triangle point (0.2, 0.3) gets 0.5 as its third.
        l[d + 1] = 1 - sum;
        for (int k = d + 2; k <= 4; k++)
            l[k] = 0;
        s = p.orient;
    }
    // Without an orientation array, every edge function falls back to the constant factor.
    double factor(int idx) const { return idx < 0 || !s ? edge_orientation_factor : s[idx]; }
};

inline double value(const Fn& f, const Lam& L) {
    switch (f.type) {
    case vertex_fn:
        return L.l[f.a];
    case quad_fn:
        return 4 * L.l[f.a] * L.l[f.b];
    case edge_fn: {
        const double a = L.l[f.a], b = L.l[f.b];
        return L.factor(f.orient) * a * b * (b - a);
    }
    default:
        return 27 * L.l[f.a] * L.l[f.b] * L.l[f.c];
    }
}

// Gradient in xi: d/dxi_k = d/dlam_k - d/dlam_{d+1}.
template <int D> struct Grad {
    double g[D] = {};
    // Adds the partial v with respect to lam_j. Since lam_{D+1} is 1 minus the others, its partial
    // is subtracted from every component: on a triangle, 4 lam_2 lam_3 gives (-4 lam_2, 4 lam_3 -
    // 4 lam_2).
    void add(int j, double v) {
        if (j <= D)
            g[j - 1] += v;
        else
            for (int k = 0; k < D; k++)
                g[k] -= v;
    }
};

// Passes each nonzero first partial in lam to G, which must start at zero because add accumulates.
template <int D> inline void gradient(const Fn& f, const Lam& L, Grad<D>& G) {
    switch (f.type) {
    case vertex_fn:
        G.add(f.a, 1);
        break;
    case quad_fn:
        G.add(f.a, 4 * L.l[f.b]);
        G.add(f.b, 4 * L.l[f.a]);
        break;
    case edge_fn: {
        // Partials of s(ab^2 - a^2 b), the expanded edge function; hessian and third differentiate
        // the same form further.
        const double s = L.factor(f.orient), a = L.l[f.a], b = L.l[f.b];
        G.add(f.a, s * (b * b - 2 * a * b));
        G.add(f.b, s * (2 * a * b - a * a));
        break;
    }
    default: {
        const double a = L.l[f.a], b = L.l[f.b], c = L.l[f.c];
        G.add(f.a, 27 * b * c);
        G.add(f.b, 27 * a * c);
        G.add(f.c, 27 * a * b);
    }
    }
}

// Direction of lam_j in xi: e_j, or (-1, ..., -1) for lam_{d+1}.
template <int D> inline void direction(int j, double m[D]) {
    for (int k = 0; k < D; k++)
        m[k] = j <= D ? (k == j - 1 ? 1 : 0) : -1;
}

template <int D> struct Hess {
    double h[D][D] = {};
    // The symmetric contribution of the lam partial (i, j), both orders when i != j.
    void add(int i, int j, double v) {
        double mi[D], mj[D];
        direction<D>(i, mi);
        direction<D>(j, mj);
        // A mixed partial counts in both orders, a repeated one once. On a line, 4 lam_1 lam_2 has
        // directions 1 and -1, giving 4 * (-1 - 1) = -8, the second derivative of 4x(1 - x).
        for (int p = 0; p < D; p++)
            for (int q = 0; q < D; q++)
                h[p][q] += v * (i == j ? mi[p] * mi[q] : mi[p] * mj[q] + mj[p] * mi[q]);
    }
};

template <int D> inline void hessian(const Fn& f, const Lam& L, Hess<D>& H) {
    switch (f.type) {
    // Linear in lam, so the zeros of H stand.
    case vertex_fn:
        break;
    case quad_fn:
        H.add(f.a, f.b, 4);
        break;
    case edge_fn: {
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
        // With a repeated index the six permutations contain duplicates: {a, a, b} has three
        // distinct orderings, and counting all six would double its contribution.
        const int perm[6][3] = {{i, j, k}, {i, k, j}, {j, i, k}, {j, k, i}, {k, i, j}, {k, j, i}};
        for (int n = 0; n < 6; n++) {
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
        const double s = L.factor(f.orient);
        // The two cubic partials, aab and abb. On a line each adds 6s over its three orderings,
        // and the sum 12s is the third derivative of s x(1 - x)(1 - 2x).
        T.add(f.a, f.a, f.b, -2 * s);
        T.add(f.a, f.b, f.b, 2 * s);
        break;
    }
    case bubble_fn:
        T.add(f.a, f.b, f.c, 27);
        break;
    // Vertex and quadratic functions have degree at most two, so their third derivatives are zero.
    default:
        break;
    }
}

// Resizes only on a length mismatch, so repeated calls with one kind leave the vector's storage
// alone.
inline void size_vector(DVector& v, int n) {
    if (v.length() != n) v.resize(n, n);
}

// Fills row k with the derivatives in xi_{k+1}, one column per function. The caller has already
// sized g to D x n.
template <int D> void fill_gradients(const LocalCoords& p, DMatrix& g, int n) {
    const Lam L(p, D);
    const Fn* fns = functions_of(D);
    double* e = g.elem; // row-major, D rows of n
    for (int i = 0; i < n; i++) {
        Grad<D> G;
        gradient<D>(fns[i], L, G);
        for (int k = 0; k < D; k++)
            e[k * n + i] = G.g[k];
    }
}

// Writes one vector per distinct second derivative, walking the upper triangle row by row: 11, 12,
// 22 for a triangle and 11, 12, 13, 22, 23, 33 for a tetrahedron. N must therefore be D(D + 1)/2.
template <int D, int N> int fill_second(const LocalCoords& p, DVector* const out[N], int id) {
    const int n = count_of[id];
    for (int k = 0; k < N; k++)
        size_vector(*out[k], n);
    const Lam L(p, D);
    const Fn* fns = functions_of(D);
    for (int i = 0; i < n; i++) {
        Hess<D> H;
        hessian<D>(fns[i], L, H);
        int k = 0;
        for (int a = 0; a < D; a++)
            for (int b = a; b < D; b++)
                out[k++]->elem[i + 1] = H.h[a][b];
    }
    return n;
}

// Keeps only index triples a <= b <= c, the rest being equal by symmetry. N must be D(D + 1)(D +
// 2)/6, so 1, 4 or 10; a triangle's order is 111, 112, 122, 222.
template <int D, int N> int fill_third(const LocalCoords& p, DVector* const out[N], int id) {
    const int n = count_of[id];
    for (int k = 0; k < N; k++)
        size_vector(*out[k], n);
    const Lam L(p, D);
    const Fn* fns = functions_of(D);
    for (int i = 0; i < n; i++) {
        Third<D> T;
        third<D>(fns[i], L, T);
        int k = 0;
        for (int a = 0; a < D; a++)
            for (int b = a; b < D; b++)
                for (int c = b; c < D; c++)
                    out[k++]->elem[i + 1] = T.t[a][b][c];
    }
    return n;
}

// Id check of the derivative tables: 0 or a kind of dimension D.
inline void check_id(int id, int D) {
    // Without the dimension test, a kind of another dimension would index a table with the wrong
    // prefix length.
    if (!valid_id(id) || (id != 0 && dimension_of[id] != D)) illegal_basis_id(id);
}

} // namespace

// Returns the number of functions, with function i in v's element i. For id 0 it returns 0 and
// leaves v as it was.
int ElementBasis::values(const LocalCoords& p, DVector& v, const BasisKind& kind) {
    TRACE_FN("ElementBasis::values");
    const int id = kind.id;
    if (!valid_id(id)) illegal_basis_id(id);
    const int n = count_of[id];
    if (n == 0) return 0;
    size_vector(v, n);
    const int d = dimension_of[id];
    const Lam L(p, d);
    const Fn* fns = functions_of(d);
    double* out = v.elem + 1;
    for (int i = 0; i < n; i++)
        out[i] = value(fns[i], L);
    return n;
}

// Takes its sizes from the kind's own dimension and function_count, where values looks them up by
// id.
int ElementBasis::gradients(const LocalCoords& p, DMatrix& g, const BasisKind& kind) {
    TRACE_FN("ElementBasis::gradients");
    const int d = kind.dimension, n = kind.function_count;
    if (kind.id == 0 || n == 0) return 0;
    if (g.rows != d || g.cols != n) g.Resize(d, n, 0);
    const int id = kind.id;
    // The fill runs only when the kind's own sizes agree with the tables, so the templates never
    // read past a table or write outside g.
    if (!valid_id(id) || dimension_of[id] != d || count_of[id] != n) return n;
    switch (d) {
    case 1:
        fill_gradients<1>(p, g, n);
        break;
    case 2:
        fill_gradients<2>(p, g, n);
        break;
    case 3:
        fill_gradients<3>(p, g, n);
        break;
    }
    return n;
}

int ElementBasis::second_derivatives1(const LocalCoords& p, DVector* const out[1],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives1");
    check_id(kind.id, 1);
    // Id 0 passes the check but has no functions, so the output vector keeps its size and
    // contents.
    return kind.id == 0 ? 0 : fill_second<1, 1>(p, out, kind.id);
}

int ElementBasis::second_derivatives2(const LocalCoords& p, DVector* const out[3],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives2");
    check_id(kind.id, 2);
    return kind.id == 0 ? 0 : fill_second<2, 3>(p, out, kind.id);
}

int ElementBasis::second_derivatives3(const LocalCoords& p, DVector* const out[6],
                                      const BasisKind& kind) {
    TRACE_FN("ElementBasis::second_derivatives3");
    check_id(kind.id, 3);
    return kind.id == 0 ? 0 : fill_second<3, 6>(p, out, kind.id);
}

int ElementBasis::third_derivatives1(const LocalCoords& p, DVector* const out[1],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives1");
    check_id(kind.id, 1);
    return kind.id == 0 ? 0 : fill_third<1, 1>(p, out, kind.id);
}

int ElementBasis::third_derivatives2(const LocalCoords& p, DVector* const out[4],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives2");
    check_id(kind.id, 2);
    return kind.id == 0 ? 0 : fill_third<2, 4>(p, out, kind.id);
}

int ElementBasis::third_derivatives3(const LocalCoords& p, DVector* const out[10],
                                     const BasisKind& kind) {
    TRACE_FN("ElementBasis::third_derivatives3");
    check_id(kind.id, 3);
    return kind.id == 0 ? 0 : fill_third<3, 10>(p, out, kind.id);
}
