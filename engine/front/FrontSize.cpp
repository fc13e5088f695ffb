// The size field as the two-dimensional front sees it: the size at a point
// from the region's border features and mesh controls, capped by the border
// sizes and, on curved extrusion surfaces, by the surface curvature; the
// distance along a direction that spans one local size.
#include <cmath>

#include "containers/PointOps.h"
#include "curves/SurfacePush.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "front/NodeFront2d.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"

using namespace point_ops;

void NodeFront2d::set_curvature_limit(int d) {
    curvature_limit_on = 0;
    if (!domain || !domain->surfaces_defined || !surface_gradient || !surface_curvature) return;
    const Tree* k = surface_curvature;
    if (k->arity < 3) return;
    bool all_zero = true;
    for (int i = 1; i <= 3; i++)
        if (!k->child(i) || k->child(i)->op != op::realzero) all_zero = false;
    if (all_zero) return;
    if (domain->tablesurface.length() >= d && domain->tablesurface[d]) return;
    curvature_limit_on = 1;
}

const LDVector& NodeFront2d::border_features() const {
    static const LDVector none;
    const int r = region_number;
    return r >= 1 && r <= mesh.borderfeatures.length() ? mesh.borderfeatures[r] : none;
}

bool NodeFront2d::fspace_feature2(double& size, const DPoint3& p, Evaluator* e) {
    double nearest = 0;
    // The nearest feature matters only to the curvature limit.
    size = size_query.size(mesh, p, border_features(), &size_features, e,
                           curvature_limit_on ? &nearest : nullptr);
    const bool accepted =
        !curvature_limit_on || !(nearest > 0.55 * size) || local_curvature_limit(size, p, e);
    if (!accepted) return false;
    size = std::fmin(size, size_cap_factor * border_size_max);
    return true;
}

bool NodeFront2d::local_curvature_limit(double& size, const DPoint3& p, Evaluator* e) {
    if (!e || !surface_function || !surface_gradient) return false;
    const double a = grid_arc * M_PI / 180;
    const double f = 0.01 * size;
    try {
        auto height = [&](double x, double y) {
            return -e->eval_root_p3(surface_function, {x, y, 0});
        };
        const double h0 = height(p.x, p.y);
        DPoint3 n;
        e->eval_vec_root(surface_gradient, n, {p.x, p.y, h0});
        const double l = norm(n);
        if (!(l > 0)) return false;
        n = mul(n, 1 / l);
        double k = 0;
        for (int i = 0; i < 4; i++) {
            const double t = 0.25 * M_PI * i, ct = std::cos(t), st = std::sin(t);
            const double hm = height(p.x - f * ct, p.y - f * st);
            const double hp = height(p.x + f * ct, p.y + f * st);
            const double s = (hp - hm) / (2 * f);
            const double c = std::fabs(hm - 2 * h0 + hp) / (f * f);
            const double kappa = c / std::pow(1 + s * s, 1.5);
            const double w = std::sqrt((n.x * ct + n.y * st) * (n.x * ct + n.y * st) + n.z * n.z);
            k = std::fmax(k, w * kappa);
        }
        if (k > a / size) size = std::fmin(size, a / k);
    } catch (const RTException&) {
        return false;
    }
    return true;
}

double NodeFront2d::integrate_scale(const DPoint3& P0, const DPoint3& d, double h0, DPoint3& end,
                                    Evaluator* e) {
    DPoint3 X = P0;
    double h = h0, sum = 0;
    // A field the same everywhere (without the curvature limit, which may
    // refuse points) is asked once.
    const bool same =
        !curvature_limit_on && size_query.uniform(mesh, border_features(), &size_features);
    double known = 0;
    bool have = false;
    for (int steps = 0;; steps++) {
        double f = 0.05 * h;
        DPoint3 Y = add(X, mul(d, f));
        double h1 = 0;
        if (have) {
            h1 = known;
        } else if (!fspace_feature2(h1, Y, e)) {
            // Halved until a point passes; below a millionth of the size the
            // last accepted point is the end.
            for (;;) {
                f *= 0.5;
                if (f < 1e-6 * h) {
                    end = X;
                    return dist(end, P0);
                }
                Y = add(X, mul(d, f));
                if (fspace_feature2(h1, Y, e)) break;
            }
            end = Y;
            return dist(end, P0);
        } else if (same) {
            known = h1;
            have = true;
        }
        push_surface(Y, h1, e);
        sum += dist(Y, X) / ((h + h1) / 2);
        if (sum >= 1 || !(h1 > 0) || steps > 100000) {
            end = Y;
            return dist(end, P0);
        }
        X = Y;
        h = h1;
    }
}
