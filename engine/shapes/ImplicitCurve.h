// The shape of an implicit-curve edge: a piece of F(x, y) = level held as the
// polyline a tracer followed along the curve.  The tracer that fills the polyline
// and keeps points on the curve evaluates F, so it lives above the evaluator
// (curves/RKtrace); the domain reads the traced lists through CurveTrace and asks
// the tracer to push points onto the curve.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "text/TextFile.h"

class Tree;

// The curve's function: the script's function with the parameters substituted, its
// simplified form F and the derivatives dF/dx and dF/dy.  Owned here and shared by
// every edge along the curve (its pieces and copies).
struct CurveFunctions {
    Tree* function = nullptr;
    Tree* F = nullptr;
    Tree* Fx = nullptr;
    Tree* Fy = nullptr;

    CurveFunctions() = default;
    ~CurveFunctions();
    CurveFunctions(const CurveFunctions&) = delete;
    CurveFunctions& operator=(const CurveFunctions&) = delete;
};

// What a tracer keeps of a traced curve, and the step that needs the evaluator.
class CurveTrace {
public:
    virtual ~CurveTrace();

    // Direction codes: 0 the natural one, 1 increasing x, 2 decreasing x, 4 increasing
    // y, 8 decreasing y.
    int32_t direction = 0;
    double level = 0; // the value of F on the curve
    double sigma = 1; // direction sign
    DPoint2 target = {0, 0};
    bool stop_at_target = false;
    // Where script errors about the trace are raised: the start and the end joint.
    TextLoc start_at, end_at;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0; // box of the traced points
    DVector arc;          // arc length at each traced point, 0 at the first
    DPoint2Vector points; // the traced points, the start first
    DVector turning;      // cumulative absolute turning at each traced point

    // A copy of the settings, and of the traced lists when lists is set.
    virtual std::unique_ptr<CurveTrace> clone(bool lists) const = 0;
    // One Newton step of (x, y) onto F = level.
    virtual void push_to_curve(double& x, double& y) const = 0;

    int count() const { return points.length(); }
    // The index of the traced point nearest p (the first of equally near ones); 0
    // when nothing is traced.
    int find(const DPoint3& p) const;
    // The point at arc length s, interpolated between traced points and pushed onto the
    // curve; the last point beyond the traced length; "Point not found in RKtrace::find"
    // for any other s.
    DPoint3 find(double s) const;
    // Crossings, to the left of p, of the horizontal line through p with the polyline;
    // a level first point counts when it lies left of p.
    int cross_yline(const DPoint3& p) const;
    // Radius of curvature at the traced point nearest p, from the second differences of
    // its neighbours; 1e37 (straight) for fewer than four points.
    double radius(const DPoint3& p) const;
    double length() const { return arc.length() > 0 ? arc[arc.length()] : 0; }

protected:
    CurveTrace();
    // The settings and, with lists, the traced lists of another trace.
    void copy_trace(const CurveTrace& other, bool lists);
};

// The implicit-curve part of an edge.
struct ImplicitCurve {
    uint8_t level_mode = 0; // the curve is F = F(start) instead of F = 0
    uint8_t flag2 = 0;      // copied with the record
    std::shared_ptr<const CurveFunctions> functions;
    std::unique_ptr<CurveTrace> trace; // null until the curve is traced

    // The flags, the functions and a copy of the trace (with its lists when lists is set).
    void copy(const ImplicitCurve& other, bool lists);
    // The trace, or the internal error naming the edge when it has none.
    const CurveTrace& traced(int edge) const;
    CurveTrace& traced(int edge);
    double radius_at(const DPoint3& p, int edge) const { return traced(edge).radius(p); }
};
