/*
 * Builds, for a face, an expression tree that is zero on the face and a second tree for its
 * normal, and keeps track of the regions on its two sides. edge_function derives both trees from
 * the edge's shape, through small local helpers that assemble nodes and a common step that
 * simplifies and classifies them. axiface_function then rewrites the stored function for
 * axisymmetric use and derives the normal afresh, so a function must exist before it is called.
 * The face owns both trees and frees the old ones whenever they are replaced.
 */
#include "domain/Face.h"

#include <cstdio>

#include "domain/Edge.h"
#include "trees/CSETable.h"
#include "symbolic/Classifier.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Modifier.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

Face::~Face() {
    Tree::free_tree(&function);
    Tree::free_tree(&normal);
}

// Both sides are compared before an empty one is filled, so attaching a region twice does not use
// up the second side. On a new face, regions 3, 5, 3 and 7 give -1, 1, -1 and 0 in turn.
int Face::attach_region(int r) {
    if (left == r) return -1;
    if (right == r) return 1;
    if (left == 0) {
        left = r;
        return -1;
    }
    if (right == 0) {
        right = r;
        return 1;
    }
    return 0;
}

int FaceList::add(int shape) {
    Face* f = new Face;
    f->number = count + 1;
    f->shape = shape;
    f->loops.name = "loops";
    f->bloops.name = "bloops";
    f->spaces.name = "fspaces";
    return append(f);
}

namespace {

Tree* bin(int code, Tree* a, Tree* b) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    t->slot(2) = b;
    return t;
}

Tree* num(double v) {
    return new Tree(v);
}

// a*x + b*y + c
Tree* linear(double a, double b, double c) {
    return bin(op::addop,
               bin(op::addop, bin(op::mulop, num(a), Tree::CoordTag(1)),
                   bin(op::mulop, num(b), Tree::CoordTag(2))),
               num(c));
}

Tree* square(Tree* t) {
    // The second factor is a copy so that each slot has a subtree of its own, not one node hanging
    // under two slots.
    return bin(op::mulop, t, Tree::copy(t));
}

// The conic of an arc: (ry/rx)/2 u^2 + (rx/ry)/2 v^2 - rx ry/2, with (u, v) the offset
// from the centre in the ellipse's frame; zero on the curve.
Tree* conic(const ArcShape& a) {
    const double cx = a.centre.x, cy = a.centre.y;
    Tree *u, *v;
    if (a.tilted) {
        // The rotation is multiplied out, so u = c(x - cx) + s(y - cy) becomes a linear form with
        // the centre folded into its constant, and v likewise.
        const double c = a.cosine, s = a.sine;
        u = linear(c, s, -(cx * c + cy * s));
        v = linear(-s, c, cx * s - cy * c);
    } else {
        u = bin(op::subop, Tree::CoordTag(1), num(cx));
        v = bin(op::subop, Tree::CoordTag(2), num(cy));
    }
    // With rx = 2 and ry = 1 this is 0.25 u^2 + v^2 - 1, which is zero at (2, 0) and at (0, 1) and
    // negative inside.
    return bin(op::subop,
               bin(op::addop, bin(op::mulop, num(0.5 * a.ry / a.rx), square(u)),
                   bin(op::mulop, num(0.5 * a.rx / a.ry), square(v))),
               num(0.5 * a.rx * a.ry));
}

// Callers must go on with the returned tree, since simplification may put another root in place of
// the one passed in. Classification comes last so that it describes the simplified form.
Tree* settle(Tree* t, FaceExprTools& tools) {
    uint8_t changed = 0;
    t = tools.simp.simplify(t, changed);
    tools.classes.classify_rhs(t);
    tools.classes.classify_value(t);
    return t;
}

} // namespace

void Face::edge_function(const Edge& e, FaceExprTools& tools) {
    TRACE_FN("Face::edge_function");
    Tree* f = nullptr;
    Tree* g = nullptr; // the normal, when the kind gives it
    switch (e.kind) {
    case edge_line:
        f = linear(e.a, e.b, e.c);
        break;
    case edge_arc:
    case edge_erc:
        f = conic(e.arc);
        // Negating the function for a reversed arc also reverses its gradient, so the normal
        // follows the direction in which the edge runs.
        if (e.arc.sweep < 0) f = Tree::new_unary(f, op::negateop);
        break;
    case edge_cubic:
        // The spline's signed distance and its normal, evaluated for the edge the
        // leaves name.
        f = new Tree(op::cubicf, e.number);
        g = new Tree(op::cubicg, e.number);
        break;
    case edge_implicit: {
        const CurveFunctions* c = e.implicit.functions.get();
        if (!c || !c->F || !c->Fx || !c->Fy) {
            char text[120];
            snprintf(text, sizeof text,
                     "Face::edge_function: implicit curve edge %d has no curve function", e.number);
            Exec_Error(text);
        }
        // The curve's own trees stay with the edge; the face takes copies because it later frees
        // what it holds.
        f = Tree::copy(c->F);
        // In level mode the curve is F = level; the face function is zero on it.
        const double level = e.implicit.trace ? e.implicit.trace->level : 0;
        if (level != 0) f = bin(op::subop, f, num(level));
        g = new Tree(op::vector);
        // Subtracting a constant level does not change the derivatives, so Fx and Fy serve as they
        // are. The third component is zero because the curve function does not vary along z.
        g->slot(1) = Tree::copy(c->Fx);
        g->slot(2) = Tree::copy(c->Fy);
        g->slot(3) = new Tree(op::realzero);
        break;
    }
    default:
        Exec_Error("Illegal Boundary Shape");
    }
    f = settle(f, tools);
    // Where the kind supplied no normal, it is the gradient of the already simplified function, so
    // f has to be settled first.
    g = settle(g ? g : tools.diff.gradient3(f), tools);
    Tree::free_tree(&function);
    Tree::free_tree(&normal);
    function = f;
    normal = g;
    curve = normal->rhs_class == RhsGiven ? 1 : 0;
}

void Face::axiface_function(int axis_kind, FaceExprTools& tools) {
    TRACE_FN("Face::axiface_function");
    if (axis_kind != 1 && axis_kind != 2) {
        char text[120];
        snprintf(text, sizeof text,
                 "Face::axiface_function: axis kind %d on face %d is neither 1 (x) nor 2 (y)",
                 axis_kind, number);
        Exec_Error(text);
    }
    if (!function) {
        char text[120];
        snprintf(text, sizeof text, "Face::axiface_function: face %d has no function", number);
        Exec_Error(text);
    }
    // This node is needed only for its symbol, which the substitution writes into the replaced
    // coordinates; it is freed right after.
    Tree* radial = Tree::CoordTag(dir_radius);
    Modifier::substitute(function, op::coordop, axis_kind == 1 ? 2 : 1, op::coordop, dir_radius,
                         radial->symbol);
    Tree::free_tree(&radial);
    function = settle(function, tools);
    // The old normal was written in the replaced coordinate, so the gradient is taken again from
    // the new function. Common subexpressions are merged and linked only once the tree has its
    // final simplified form.
    Tree* g = settle(tools.diff.gradient3(function), tools);
    Tree::merge_common(g, g);
    Tree::link_common(g, tools.cse);
    Tree::free_tree(&normal);
    normal = g;
    curve = normal->rhs_class == RhsGiven ? 1 : 0;
}
