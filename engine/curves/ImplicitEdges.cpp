// Implicit-curve edges: set-up, tracing, reuse and division.
#include "curves/ImplicitEdges.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "containers/PointOps.h"
#include "curves/RKtrace.h"
#include "domain/Domain.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Modifier.h"
#include "symbolic/Simplifier.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// A copy of the script's function with the parameters substituted, written out without
// shared subexpressions.
Tree* substituted(const Tree* function, CurveTools& tools) {
    Tree* t = Tree::copy(function);
    if (!tools.modifier) return t;
    Modifier& m = *tools.modifier;
    const int region = m.region;
    const uint8_t expand = m.expand_functions;
    m.region = 0;
    m.expand_functions = 1;
    try {
        t = Modifier::unshare(m.copy_params(t));
    } catch (...) {
        m.region = region;
        m.expand_functions = expand;
        Tree::free_tree(&t);
        throw;
    }
    m.region = region;
    m.expand_functions = expand;
    return t;
}

// The curve functions of a substituted function (taken): F and its two derivatives.
std::shared_ptr<CurveFunctions> curve_functions(Tree* function, CurveTools& tools) {
    auto c = std::make_shared<CurveFunctions>();
    c->function = function;
    uint8_t changed = 0;
    c->F = tools.simplifier.simplify(Tree::copy(function), changed);
    c->Fx = tools.differentiator.differentiate(Tree::copy(c->F), 1);
    c->Fy = tools.differentiator.differentiate(Tree::copy(c->F), 2);
    return c;
}

RKtrace& tracer_of(Edge& e) {
    RKtrace* t = dynamic_cast<RKtrace*>(e.implicit.trace.get());
    if (!t) {
        char text[96];
        std::snprintf(text, sizeof text, "Implicit curve edge %d has no curve tracer", e.number);
        Exec_Error(text);
    }
    return *t;
}

// The box of the edge's trace, widening the domain's bounds; the smallest edge length.
void finish_trace(Edge& e, DomainTolerance& tol) {
    e.bounding_box();
    tol.bounds.include3(e.box.xmin, e.box.ymin, 0);
    tol.bounds.include3(e.box.xmax, e.box.ymax, 0);
    tol.note_edge_length(e.length);
}

// Whether a joint pushed once onto the curve stays within the tolerance.
bool on_curve(const RKtrace& t, const DPoint3& p, double tolerance) {
    double x = p.x, y = p.y;
    t.push_to_curve(x, y);
    return std::hypot(x - p.x, y - p.y) <= tolerance;
}

// +1 when existing edge o is the piece of the curve that a trace from start to end
// with direction sign sigma follows, -1 when it is that piece run the other way, 0
// otherwise: two pieces of one curve can join the same two joints (the two arcs of a
// circle), and the direction tells them apart.
int reused_sign(const Edge& o, int start, int end, double sigma) {
    const double so = o.implicit.trace ? o.implicit.trace->sigma : 0;
    if (o.start == start && o.end == end && so == sigma) return 1;
    if (o.start == end && o.end == start && so == -sigma) return -1;
    return 0;
}

} // namespace

double curves::make_icurve(Edge& e, int start, int end, const Tree* function, double tolerance,
                           CurveTools& tools) {
    TRACE_FN("Edge::make_icurve");
    Tree* f = substituted(function, tools);
    std::shared_ptr<CurveFunctions> c = curve_functions(f, tools);
    e.implicit.functions = c;
    if (!e.implicit.trace) e.implicit.trace = std::make_unique<RKtrace>();
    RKtrace& t = tracer_of(e);
    const Joint& A = e.joints->at(start);
    const Joint& B = e.joints->at(end);
    t.setfuntrees(c->F, c->Fx, c->Fy);
    const double span = point_ops::dist(A.pos, B.pos);
    t.setscale(span, span);
    t.start_at = A.source;
    t.end_at = B.source;
    if (e.implicit.level_mode) {
        t.level = t.value_at(A.pos.x, A.pos.y);
    } else {
        t.level = 0;
        if (!on_curve(t, A.pos, tolerance))
            script_error(&A.source, "%s", "Start point is not on the curve.");
    }
    if (!t.setflip(A.pos))
        script_error(&A.source, "%s",
                     "Cannot follow curve from a singularity.\n(Function and its derivatives "
                     "are all zero)");
    if (!on_curve(t, B.pos, tolerance))
        script_error(&B.source, "%s", "End point is not on the curve.");
    t.trace_to(A.pos, B.pos);
    return t.length();
}

double curves::remake_icurve(Edge& e, int start, int end) {
    TRACE_FN("Edge::remake_icurve");
    RKtrace& t = tracer_of(e);
    const Joint& A = e.joints->at(start);
    const Joint& B = e.joints->at(end);
    t.start_at = A.source;
    t.end_at = B.source;
    t.trace_to(A.pos, B.pos);
    return t.length();
}

int curves::make_implicit_edge(EdgeList& edges, int start, int end, const Tree* function, int bits,
                               DomainTolerance& tol, const char* name, CurveTools& tools) {
    TRACE_FN("Edge::make_implicit_edge");
    {
        Tree* f = substituted(function, tools);
        const DPoint3& A = edges.joints->at(start).pos;
        for (int i = 1; i <= edges.count; ++i) {
            Edge& o = edges.at(i);
            if (o.kind != edge_implicit || !o.implicit.functions || !o.implicit.trace) continue;
            if (!((o.start == start && o.end == end) || (o.start == end && o.end == start)))
                continue;
            if (!Tree::equal(o.implicit.functions->function, f)) continue;
            // The way a trace from the start would go, on the curve the two share.
            RKtrace probe;
            probe.copy(dynamic_cast<const RKtrace&>(*o.implicit.trace), false);
            probe.direction = bits & curve_direction_bits;
            if (!probe.setflip(A)) continue;
            if (int sign = reused_sign(o, start, end, probe.sigma)) {
                Tree::free_tree(&f);
                if (name && *name) o.names.append(name);
                return sign * i;
            }
        }
        Tree::free_tree(&f);
    }
    // The edge joins the list only once its curve is traced.
    auto made = std::make_unique<Edge>(edges.joints);
    Edge& e = *made;
    e.start = start;
    e.end = end;
    e.kind = edge_implicit;
    e.implicit.level_mode = (bits & curve_level_bits) != 0;
    auto trace = std::make_unique<RKtrace>();
    trace->direction = bits & curve_direction_bits;
    e.implicit.trace = std::move(trace);
    e.length = make_icurve(e, start, end, function, tol.effective, tools);
    int n = edges.new_edge(start, end, name);
    Edge& ne = edges.at(n);
    ne.kind = edge_implicit;
    ne.flags |= edge_curve;
    ne.length = e.length;
    ne.implicit.level_mode = e.implicit.level_mode;
    ne.implicit.functions = std::move(e.implicit.functions);
    ne.implicit.trace = std::move(e.implicit.trace);
    finish_trace(ne, tol);
    return n;
}

int curves::segment_implicit_edge(EdgeList& edges, int start, int end, int source,
                                  DomainTolerance& tol) {
    TRACE_FN("Edge::segment_implicit_edge");
    const Edge& E = edges.at(std::abs(source));
    const RKtrace& from = dynamic_cast<const RKtrace&>(E.implicit.traced(E.number));
    for (int i = 1; i <= edges.count; ++i) {
        const Edge& o = edges.at(i);
        if (o.kind != edge_implicit || !o.implicit.trace || !o.implicit.functions) continue;
        int sign = reused_sign(o, start, end, from.sigma);
        if (sign && Tree::equal(o.implicit.functions->function, E.implicit.functions->function))
            return sign * i;
    }
    auto t = std::make_unique<RKtrace>();
    t->copy(from, false);
    const Joint& A = edges.joints->at(start);
    const Joint& B = edges.joints->at(end);
    t->start_at = A.source;
    t->end_at = B.source;
    {
        TRACE_FN("Edge::segment_icurve");
        t->trace_to(A.pos, B.pos);
    }
    int n = edges.new_edge(start, end, nullptr);
    Edge& e = edges.at(n);
    const Edge& src = edges.at(std::abs(source)); // the list may have grown
    e.names.copy(src.names);
    e.kind = edge_implicit;
    e.flags |= edge_curve;
    e.implicit.level_mode = src.implicit.level_mode;
    e.implicit.flag2 = src.implicit.flag2;
    e.implicit.functions = src.implicit.functions;
    e.length = t->length();
    e.implicit.trace = std::move(t);
    finish_trace(e, tol);
    return n;
}

std::vector<int> curves::divide_implicit_edge(Domain& d, int en, const TextLoc& at) {
    TRACE_FN("Domain::divide_implicit_edge");
    Edge& E = d.edges.at(en);
    const CurveTrace& t = E.implicit.traced(en);
    const int m = t.count();
    const double total = m > 0 ? t.turning[m] : 0;
    const int k = (int)std::floor(2 * total / std::numbers::pi) + 1;
    std::vector<int> pieces;
    if (k <= 1 || m < 3) {
        pieces.push_back(en);
        return pieces;
    }
    // The first traced point whose turning reaches j / k of the total, for j = 1 .. k - 1;
    // each cut lies strictly after the one before and before the end.
    std::vector<DPoint2> cuts;
    int i = 1;
    for (int j = 1; j < k; ++j) {
        const double reach = j * total / k;
        while (i < m && t.turning[i] < reach)
            ++i;
        if (i >= m) break;
        cuts.push_back(t.points[i]);
        ++i;
    }
    if (cuts.empty()) {
        pieces.push_back(en);
        return pieces;
    }
    int prev = E.start;
    for (const DPoint2& c : cuts) {
        int j = d.joints.add({c.x, c.y, 0}, 0);
        d.joints.at(j).source = at;
        pieces.push_back(segment_implicit_edge(d.edges, prev, j, en, d.tol));
        prev = j;
    }
    Edge& last = d.edges.at(en);
    last.length = remake_icurve(last, prev, last.end);
    d.edges.set_joints(en, prev, last.end);
    finish_trace(last, d.tol);
    pieces.push_back(en);
    return pieces;
}
