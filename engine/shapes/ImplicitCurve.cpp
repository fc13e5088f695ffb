// The traced polyline of an implicit curve and the queries on it.
#include "shapes/ImplicitCurve.h"

#include <cmath>
#include <cstdio>

#include "runtime/ExecError.h"
#include "trees/Tree.h"

namespace {
// The float constant is widened to double, so the value differs slightly from the double literal
// 1e37; compare against this constant instead.
constexpr double no_limit = (double)1e37f;
}

// Runs when the last edge holding the shared pointer lets go. Copying is deleted, so no two
// objects free the same trees.
CurveFunctions::~CurveFunctions() {
    Tree::free_tree(&function);
    Tree::free_tree(&F);
    Tree::free_tree(&Fx);
    Tree::free_tree(&Fy);
}

CurveTrace::CurveTrace() {
    arc.name = "rkarc";
    points.name = "rkpoints";
    turning.name = "rkturning";
}

CurveTrace::~CurveTrace() = default;

// Without lists the target's own arc, points and turning stay as they are, while the box still
// describes the source's points.
void CurveTrace::copy_trace(const CurveTrace& o, bool lists) {
    direction = o.direction;
    level = o.level;
    sigma = o.sigma;
    target = o.target;
    stop_at_target = o.stop_at_target;
    start_at = o.start_at;
    end_at = o.end_at;
    xmin = o.xmin;
    ymin = o.ymin;
    xmax = o.xmax;
    ymax = o.ymax;
    if (lists) {
        arc.copy(o.arc);
        points.copy(o.points);
        turning.copy(o.turning);
    }
}

// Compares squared distances in x and y only. The strict test keeps the first of equal points, and
// index 0 doubles as the "none yet" mark because points count from 1.
int CurveTrace::find(const DPoint3& p) const {
    int best = 0;
    double dbest = 0;
    for (int i = 1; i <= points.length(); ++i) {
        double dx = points[i].x - p.x, dy = points[i].y - p.y;
        double d = dx * dx + dy * dy;
        if (!best || d < dbest) {
            best = i;
            dbest = d;
        }
    }
    return best;
}

// Finds the segment whose arc lengths bracket s. With lengths 0, 2, 5 and s = 3 it takes the
// second segment, lam = 1/3, giving 2/3 of point 2 plus 1/3 of point 3.
DPoint3 CurveTrace::find(double s) const {
    const int m = arc.length();
    double x = 0, y = 0;
    bool found = false;
    for (int i = 1; i < m && !found; ++i) {
        double s0 = arc[i], s1 = arc[i + 1];
        if (s0 <= s && s <= s1) {
            // A segment of zero length would divide 0 by 0; it yields its first point.
            double lam = s1 > s0 ? (s - s0) / (s1 - s0) : 0;
            x = (1 - lam) * points[i].x + lam * points[i + 1].x;
            y = (1 - lam) * points[i].y + lam * points[i + 1].y;
            found = true;
        }
    }
    if (!found && m > 0 && s >= arc[m]) {
        x = points[m].x;
        y = points[m].y;
        found = true;
    }
    if (!found) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "Point not found in RKtrace::find: arc length %g on a trace of length %g", s,
                      length());
        Exec_Error(text);
    }
    // An interpolated point lies on the chord, off a bent curve, hence the Newton step.
    push_to_curve(x, y);
    return {x, y, 0};
}

int CurveTrace::cross_yline(const DPoint3& p) const {
    const int m = points.length();
    if (m == 0) return 0;
    // The loop counts a vertex for the segment that ends there, and no segment ends at the first
    // point.
    int count = p.y == points[1].y && p.x > points[1].x ? 1 : 0;
    for (int i = 1; i < m; ++i) {
        const DPoint2& a = points[i];
        const DPoint2& b = points[i + 1];
        if (b.y == a.y) continue;
        double g = (p.y - a.y) / (b.y - a.y);
        // The range excludes 0 and includes 1, so a vertex on the line is not counted again by the
        // segment leaving it.
        if (g > 0 && g <= 1 && p.x > (1 - g) * a.x + g * b.x) ++count;
    }
    return count;
}

double CurveTrace::radius(const DPoint3& p) const {
    const int m = arc.length();
    // The second differences need a point on either side of one not at an end.
    if (m < 4) return no_limit;
    int i = find(p);
    if (i < 2) i = 2;
    // The four-point minimum keeps this range, 2 to m - 2, from being empty.
    if (i > m - 2) i = m - 2;
    double h1 = arc[i] - arc[i - 1], h2 = arc[i + 1] - arc[i];
    if (!(h1 > 0 && h2 > 0)) return no_limit;
    const DPoint2 &a = points[i - 1], &b = points[i], &c = points[i + 1];
    // Second derivative by arc length for unequal spacing. Points (0,0), (1,0), (1,1) with both
    // steps 1 give (-1, 1), so the curvature is 1.414 and the radius 0.707.
    double xss = 2 * ((a.x - b.x) / h1 + (c.x - b.x) / h2) / (h1 + h2);
    double yss = 2 * ((a.y - b.y) / h1 + (c.y - b.y) / h2) / (h1 + h2);
    double kappa = std::hypot(xss, yss);
    return kappa > 0 ? 1 / kappa : no_limit;
}

// The functions are shared but the trace is cloned, so moving one edge's trace leaves the other's
// alone. A source with no trace clears this one.
void ImplicitCurve::copy(const ImplicitCurve& o, bool lists) {
    level_mode = o.level_mode;
    flag2 = o.flag2;
    functions = o.functions;
    trace = o.trace ? o.trace->clone(lists) : nullptr;
}

const CurveTrace& ImplicitCurve::traced(int edge) const {
    if (!trace) {
        char text[96];
        std::snprintf(text, sizeof text, "Implicit curve edge %d has not been traced", edge);
        Exec_Error(text);
    }
    return *trace;
}

CurveTrace& ImplicitCurve::traced(int edge) {
    // The cast only restores access the caller already had, since this overload runs on a
    // non-const object.
    return const_cast<CurveTrace&>(static_cast<const ImplicitCurve&>(*this).traced(edge));
}
