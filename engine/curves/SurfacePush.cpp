// The push of a point onto a surface function along its normal.
#include "curves/SurfacePush.h"

#include <cmath>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "math/RanfGenerator.h"
#include "runtime/TraceStack.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// Nearby points tried where the normal has a near-zero divisor; then the error stands.
constexpr int max_normal_retries = 20;
// Sign-change steps along the normal after the first: b, -2b, 4b, ...
constexpr int max_step_retries = 12;
// For positive x the width test ends the bisection first: the widest bracket, 4096 * 0.02 x =
// 81.92 x, needs 30 halvings to pass below 1e-7 x.
constexpr int max_halvings = 40;

DPoint3 along(const DPoint3& p, const DPoint3& n, double t) {
    return {p.x + t * n.x, p.y + t * n.y, p.z + t * n.z};
}

} // namespace

SurfacePush curves::push_to_surface(DPoint3& P, const Tree* F, const Tree* G, double x,
                                    Evaluator& e) {
    TRACE_FN("Domain::push_to_surface");
    if (!G || (G->op != op::vector && G->op != op::cubicg))
        script_error(F ? &F->loc : nullptr, "%s", "Bad Gradient");
    SurfacePush result;
    const DPoint3 P0 = P;
    RanfGenerator& random = e.problem && e.problem->random ? *e.problem->random : program_ranf;
    double b = 0.001 * x;
    DPoint3 g;
    // Cleared before each evaluation of the normal, since the loop tests bit 0 to learn whether
    // that evaluation failed.
    e.status = 0;
    e.eval_vec_root(G, g, P0);
    for (int retry = 1; e.status & 1; ++retry) {
        if (retry > max_normal_retries)
            e.fail(G,
                   "Divide by Zero in the surface normal at (%g, %g, %g) and at %d points "
                   "around it",
                   P0.x, P0.y, P0.z, max_normal_retries);
        // The search widens with each retry, up to 0.02 x at the twentieth, and the last b is also
        // the first step along the normal.
        b = 0.001 * x * retry;
        const double dz = b * random.ranf(), dy = b * random.ranf(), dx = b * random.ranf();
        P = {P0.x + dx, P0.y + dy, P0.z + dz};
        e.status = 0;
        e.eval_vec_root(G, g, P);
    }
    const double size = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    // A zero gradient stays zero, so the steps along it do not leave P0.
    const DPoint3 n = size > 0 ? DPoint3{g.x / size, g.y / size, g.z / size} : g;
    const double m = e.eval_root_p3(F, P0);
    // The normal may come from a nearby point, but the search line starts at the original one.
    P = P0;
    if (m == 0) return result;
    double t = b;
    P = along(P0, n, t);
    double f = e.eval_root_p3(F, P);
    for (int k = 0; f != 0 && (f < 0) == (m < 0) && k < max_step_retries; ++k) {
        // For x = 1 and a normal found at P0, t runs 0.001, -0.002, 0.004 and so on up to 4.096,
        // trying both sides at growing distance.
        t *= -2;
        P = along(P0, n, t);
        f = e.eval_root_p3(F, P);
    }
    if (f == 0) return result;
    if ((f < 0) == (m < 0)) {
        P.z -= f;
        return result;
    }
    result.bracketed = true;
    // low is the end where F is negative, not the smaller number: m < 0 with t = -0.002 gives low
    // = 0 and high = -0.002, hence the fabs in the loop below.
    result.low = m < 0 ? 0 : t;
    result.high = m < 0 ? t : 0;
    double lo = result.low, hi = result.high;
    for (int k = 0; k < max_halvings && std::fabs(hi - lo) > 1e-7 * x; ++k) {
        const double mid = 0.5 * (lo + hi);
        P = along(P0, n, mid);
        const double v = e.eval_root_p3(F, P);
        if (v == 0) break;
        (v < 0 ? lo : hi) = mid;
    }
    return result;
}

bool curves::lift_to_edge(Domain& d, int e, DPoint3& P, Evaluator& ev) {
    TRACE_FN("Domain::lift_to_edge");
    const Edge* edge = d.edges[e];
    if (!edge || edge->kind == edge_vline || edge->kind == edge_arc3) return false;
    const Domain* base = d.description ? d.description : &d;
    if (base->axial || base->rotation_axis) return false;
    if (edge->base.length() > 0)
        if (const Edge* plan = base->edges[edge->base[1]]) {
            // Only x and y are taken from the projection; the height is kept as the start of the
            // Newton step.
            const double z = P.z;
            plan->project_point(P);
            P.z = z;
        }
    const Face* face = nullptr;
    for (int i = edge->faces.length(); i >= 1 && !face; --i) {
        const Face* f = d.faces[edge->faces[i]];
        if (f && f->live && f->shape == face_surface && f->function && f->normal) face = f;
    }
    if (!face) return false;
    const double F = ev.eval_root_p3(face->function, P);
    DPoint3 g = {0, 0, 0};
    ev.eval_vec_root(face->normal, g, P);
    // With F = 3 and g.z = 1 the point drops by 3; where the surface stands vertical, g.z is 0 and
    // z stays.
    if (g.z != 0) P.z -= F / g.z;
    d.tol.bounds.include3(P.x, P.y, P.z);
    return true;
}
