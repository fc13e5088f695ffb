// Basis values and local gradients, and cell-point placement with global
// gradients, at the quadrature points of P2 triangles and tetrahedra: the inner
// loop of element assembly.  One thread; rates are medians of repeated runs
// with their range.
#include <cstdio>

#include "bench/timing.h"
#include "fe/BasisTable.h"
#include "fe/CellContext.h"
#include "fe/ElementBasis.h"
#include "fe/QuadratureRule.h"
#include "runtime/ThreadContext.h"

namespace {

// Times two stages of the same per-point work for four element kinds. For each kind, run selects a
// quadrature rule, times the reference-element values and gradients, then loads one physical cell
// and times point placement with global gradients on it. Every timed loop ends by storing its sum
// in this volatile, so the compiler cannot drop the work. The basis tables must exist before the
// first run and outlive the last, because the kinds are passed by reference.
volatile double sink = 0;

// Fills cell 1 with d + 1 corners, read from v[1] up, so v[0] is a placeholder. The coordinates go
// in twice, as vertices and as per-axis slices, and the point is attached once both are in place.
void load(CellContext& c, const BasisKind& kind, const DPoint3* v) {
    c.set_kinds(kind, linear_basis_kind(kind.dimension));
    const int d = c.dimension;
    c.cell = 1;
    c.xslice.resize(d + 1, d + 1);
    c.yslice.resize(d + 1, d + 1);
    c.zslice.resize(d + 1, d + 1);
    for (int k = 1; k <= d + 1; k++) {
        c.vertices[k] = v[k];
        c.xslice[k] = v[k].x;
        c.yslice[k] = v[k].y;
        c.zslice[k] = v[k].z;
    }
    c.point.set_cell(&c);
}

template <class F> bench::Stats per_second(long evaluations, F f) {
    return bench::repeat(f).rate(double(evaluations));
}

void run(const char* label, const BasisKind& kind, int shape, int points, const DPoint3* v) {
    QuadratureRule rule;
    rule.select(shape, points);
    DVector values;
    DMatrix gradients;
    const double orient[6] = {1, 1, 1, 1, 1, 1};
    // Integer division: 7 points give 57142 cells, so 399994 evaluations. The rate uses cells *
    // points, not 400000, so the truncation does not skew it.
    const long cells = 400000 / points;
    ThreadContext* ctx = thread_context();
    // Size the outputs once; the loops below must not allocate.
    ElementBasis::values(rule.points[1], values, kind);
    ElementBasis::gradients(rule.points[1], gradients, kind);
    // Read after the sizing calls, so the first allocation of the outputs is not charged to the
    // loops.
    const int64_t bytes = ctx->storage_bytes;
    const bench::Stats raw = per_second(cells * points, [&] {
        double s = 0;
        for (long c = 0; c < cells; c++)
            for (int q = 1; q <= points; q++) {
                // A copy, since orient is set on it and the rule's own points must stay as
                // selected.
                LocalCoords p = rule.points[q];
                p.orient = orient;
                ElementBasis::values(p, values, kind);
                ElementBasis::gradients(p, gradients, kind);
                s += values.elem[1] + gradients.elem[0];
            }
        sink = s;
    });
    const int64_t grown = ctx->storage_bytes - bytes;

    CellContext context;
    load(context, kind, v);
    CellPoint& p = context.point;
    p.set_local(rule.points[1]);
    // One untimed evaluation before the second baseline, so first-use storage is not counted as
    // growth in the loop.
    p.evaluate_derivatives();
    const int64_t bytes2 = ctx->storage_bytes;
    const bench::Stats placed = per_second(cells * points, [&] {
        double s = 0;
        for (long c = 0; c < cells; c++)
            for (int q = 1; q <= points; q++) {
                p.set_local(rule.points[q]);
                p.evaluate_derivatives();
                s += p.bx.elem[2] * p.measure * rule.weights.elem[q];
            }
        sink = s;
    });
    const int64_t grown2 = ctx->storage_bytes - bytes2;
    printf("%-16s %2d points  values+gradients %s M/s   placed point+global gradients "
           "%s M/s   bytes allocated in the loops %lld (%d runs)\n",
           label, points, bench::text(raw.scaled(1e-6), "%.2f").c_str(),
           bench::text(placed.scaled(1e-6), "%.2f").c_str(), (long long)(grown + grown2), raw.runs);
}

} // namespace

int main() {
    BasisTable::build();
    // Entry 0 is blank because corners count from 1. Twice the triangle's area is 1 * 0.9 - 0.1 *
    // 0.2 = 0.88, so the cell is skewed but not degenerate.
    const DPoint3 tri[4] = {{}, {0, 0, 0}, {1, 0.1, 0}, {0.2, 0.9, 0}};
    const DPoint3 tet[5] = {{}, {0.1, 1.0, 0.1}, {1.0, 0.1, 0.0}, {0.1, 0.2, 1.0}, {0, 0, 0}};
    run("P2 triangle", basis_table[tri6], QuadratureRule::triangle, 7, tri);
    run("P2 tetrahedron", basis_table[tet10], QuadratureRule::tetrahedron, 15, tet);
    run("P3 triangle", basis_table[tri10], QuadratureRule::triangle, 13, tri);
    run("P3 tetrahedron", basis_table[tet20], QuadratureRule::tetrahedron, 15, tet);
    BasisTable::release();
    return 0;
}
