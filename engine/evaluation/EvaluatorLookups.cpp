// Evaluator: values taken from outside the tree: data tables (interpolated and by
// entry), expressions evaluated at another point (EVAL), the cylinder surfaces of
// extrusions and the boundary positions of fit records.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "evaluation/Evaluator.h"
#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/Table.h"

namespace {

// A modifier argument of a table that is not a number: evaluated by the evaluator
// the table's modifier was given.
double table_argument(const Tree* tree, Evaluator& e) {
    return e.eval_root(tree);
}

// Exists for the side effect of its initializer, which installs table_argument in Table during
// static initialization. The bool itself carries no information; table_of mentions it only so that
// it counts as used.
const bool argument_hook = [] {
    Table::evaluate_argument = &table_argument;
    return true;
}();

// Points outside the grid of a table along its first `dimension` coordinates.
int outside_count(const Table& t, const double* c) {
    // A coordinate equal to the first or last grid value counts as inside: with a grid from 0 to
    // 10, 10 is inside and 10.5 adds one. An empty coordinate vector is skipped before x[1] is
    // read.
    int n = 0;
    for (int k = 0; k < t.dimension && k < 3; ++k) {
        const DVector& x = t.coordinates[k];
        if (x.length() > 0 && (c[k] < x[1] || c[k] > x[x.length()])) ++n;
    }
    return n;
}

} // namespace

// Table numbers in the tree start at 1. The range check has to come before the subscript, and a
// problem without parameters is reported as having 0 tables.
Table& Evaluator::table_of(const Tree* node) {
    (void)argument_hook;
    TableList* list = problem && problem->parameters ? &problem->parameters->tables : nullptr;
    const int n = node->index;
    if (!list || n < 1 || n > list->count())
        fail(node, "Table %d is not in the problem's table list (%d tables)", n,
             list ? list->count() : 0);
    return (*list)[n];
}

// Turns a table's coordinate key into the number to look up. 1 to 3 are the coordinates of the
// current point, 4 is the time, 5 to 99 are field values and 100 upwards are parameters. Key 7
// thus reads field value 3, and key 104 reads parameter 4.
double Evaluator::coord_key(int key) {
    if (key == 0) return 0;
    if (key < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Illegal table key %d", key);
        Exec_Error(text);
    }
    if (key <= 3) {
        const DPoint3& p = point->position;
        return key == 1 ? p.x : key == 2 ? p.y : p.z;
    }
    if (key == 4) return time;
    if (key < 100) {
        const int v = key - 4;
        // Field values are taken at the current cell and point, so the location is checked before
        // field_value is called.
        require_location(current);
        return field_value(current, v, rows_of(solution, false), 0, 0, 0, 0);
    }
    return eval_param(key - 100, nullptr);
}

// An explicit point `at` replaces the table's own keys completely; without it each coordinate
// comes from coord_key. The node's tags select a derivative: none set gives the value, one a first
// derivative, two a second derivative.
double Evaluator::eval_table(const Tree* node, const DPoint3* at) {
    return eval_detail::at_node(current, node, [&]() -> double {
        Table& t = table_of(node);
        double c[3] = {0, 0, 0};
        if (at) {
            c[0] = at->x;
            c[1] = at->y;
            c[2] = at->z;
        } else {
            // A key of 0 means the coordinate is not used, and c[k] keeps its 0.
            for (int k = 0; k < 3; ++k)
                if (t.keys[k] != 0) c[k] = coord_key(t.keys[k]);
        }
        const int tag1 = node->tags[0], tag2 = node->tags[1];
        double value = 0;
        if (t.spline) {
            switch (t.dimension) {
            case 1: {
                if (!t.line_spline) fail(node, "Table %s has no spline", t.name.c_str());
                WorkTake<DVector> out(work_vectors);
                // With a single coordinate the derivative order is simply the number of tags set,
                // so tags 1 and 1 ask for order 2.
                const int order = tag1 ? (tag2 ? 2 : 1) : 0;
                t.line_spline->evaluate(*out, c[0], order);
                value = out->length() >= 1 ? (*out)[1] : 0;
                break;
            }
            case 2: {
                if (!t.surface_spline) fail(node, "Table %s has no spline", t.name.c_str());
                // ox and oy count how often each direction is differentiated. Tags 1 and 2 give ox
                // = 1, oy = 1 and so d = 1; tags 1 and 1 give ox = 2, oy = 0 and d = 2.
                int ox = 0, oy = 0;
                for (int tag : {tag1, tag2}) {
                    if (tag == 1) ++ox;
                    if (tag == 2) ++oy;
                }
                NurbTable2& s = *t.surface_spline;
                // The larger of the two orders is requested, which covers both directions. The
                // result is then read from block ox + 1, at the first column of row oy counted
                // from 0.
                const int d = ox > oy ? ox : oy;
                s.derivatives(table_work, c[0], c[1], s.coefficients, d);
                // A derivative beyond the spline's degree is 0.
                if (ox < table_work.blocks && oy < table_work.block_rows)
                    value = table_work.block(ox + 1)[(size_t)oy * table_work.storage.cols];
                break;
            }
            case 3:
                report_error(node, "3D Spline not implemented", true);
                break;
            default:
                break;
            }
        } else {
            if (!t.grid) fail(node, "Table %s has no values", t.name.c_str());
            DLinearTable& g = *t.grid;
            if (!tag1)
                value = g.evaluate(c[0], c[1], c[2]);
            else if (!tag2)
                value = g.derivative(c[0], c[1], c[2], tag1);
            else if (tag1 == tag2)
                value = g.curvature(c[0], c[1], c[2], tag1);
        }
        // The range check only reports: value is already computed and is returned unchanged, even
        // for a point outside the grid.
        if (problem && problem->check_tables && problem->table_range) {
            if (const int n = outside_count(t, c)) {
                // The script place of the lookup: the enclosing expression, the
                // lookup itself, or the table's own statement (a tree rebuilt
                // by the analysis may carry no place).
                const TextLoc* at = &t.position;
                // The later assignment wins, so the enclosing expression takes precedence over the
                // lookup, and the lookup over the table's statement. This `at` is a script place
                // and hides the lookup point of the same name.
                if (node && node->loc.start_line > 0) at = &node->loc;
                if (context && context->loc.start_line > 0) at = &context->loc;
                problem->table_range(problem->table_owner, n, c, t.name.c_str(), at);
            }
        }
        return value;
    });
}

// Reads a stored entry directly, without interpolation. The script's first index varies innermost,
// so indices (2, 3) read values2[3][2].
double Evaluator::table_entry(const Tree* node) {
    return eval_detail::at_node(current, node, [&]() -> double {
        Table& t = table_of(node);
        if (t.spline) report_error(node, "Illegal Table Reference", true);
        auto index = [&](int k, int length) {
            const double v = eval(node->child(k));
            const double i = std::trunc(v);
            // Fractions are cut off first: 2.9 selects entry 2, while 0.5 becomes 0 and is
            // rejected. Written as a negated test so that NaN also fails, before the cast to int.
            if (!(i >= 1 && i <= length)) report_error(node, "Illegal Index", true);
            return (int)i;
        };
        const int i = index(1, t.points(1));
        if (t.dimension == 1) return t.values1.length() >= i ? t.values1[i] : 0;
        const int j = index(2, t.points(2));
        if (t.dimension == 2) return t.values2[j][i];
        const int k = index(3, t.points(3));
        return t.values3[k][j][i];
    });
}

// Evaluates the expression in a second evaluator set up with this one's problem, solution, time
// and region, so that moving to another point and cell leaves this evaluator's own location alone.
double Evaluator::evalat(const Tree* node) {
    TRACE_FN_HINT("Evaluator::evalat", thread);
    return eval_detail::at_node(current, node, [&]() -> double {
        DPoint3 p;
        // The target's coordinates are evaluated here, at the current location, since they may
        // themselves depend on it.
        eval_point(node->c2(), p, 3);
        const CoreMesh* mesh = cx.mesh;
        Evaluator* e = get_evaluator(thread);
        EvaluatorGuard guard(e);
        e->bind(problem);
        if (mesh) e->cx.set_mesh(*mesh);
        e->solution = solution;
        e->time = time;
        e->cx.region = cx.region; // kept when the point lies in no cell
        e->cx.cell = 0;
        e->restore_point();
        // This position serves when no cell is found or there is no mesh; a located cell sets the
        // point again below.
        e->point->position = p;
        if (mesh && mesh->ncells > 0) {
            if (!problem || !problem->locate_cell)
                fail(node, "EVAL at a point needs the point location of the mesh, which is not "
                           "available in this build");
            // The current cell, or cell 1 if there is none, is passed along with the point. Only
            // the magnitude of the answer is used, and 0 means no cell contains the point.
            const int c = std::abs(problem->locate_cell(*mesh, p, cx.cell > 0 ? cx.cell : 1));
            if (c > 0) {
                // The located cell is loaded, so that field values in the expression are
                // taken at the point.
                const_cast<CoreMesh*>(mesh)->load_cell(e->cx, c);
                // Must follow load_cell, so that the point is set up against the newly loaded cell
                // before set_global places it at p.
                e->restore_point();
                e->point->set_global(p);
            }
        }
        return e->eval_root(node->c1());
    });
}

// Height z0 + g + e h of a cylinder surface over the current x and y, or its derivative by the
// tags. With base 0, axis (1, 0), R = 5, s = 0, e = 1 and dy = 3: f = 3, h = 4, the height is 4
// and the y derivative -0.75.
double Evaluator::zcylinder(const Tree* node) {
    return eval_detail::at_node(current, node, [&]() -> double {
        const Tree* base = node->c1();
        const Tree* axis = node->c2();
        const Tree* shape = node->c3();
        auto component = [&](const Tree* p, int k) {
            if (!p || p->op != op::pointval || k > p->arity)
                report_error(node, "Cylinder surface without its points", true);
            return eval(p->child(k));
        };
        const double x0 = component(base, 1), y0 = component(base, 2), z0 = component(base, 3);
        const double a = component(axis, 1), b = component(axis, 2);
        const double R = component(shape, 1), s = component(shape, 2), e = component(shape, 3);
        const double dx = point->position.x - x0, dy = point->position.y - y0;
        // f is the offset across the axis and g the rise along it with slope s. The direction (a,
        // b) is not normalized here, so f is a true distance only if it has unit length.
        const double f = a * dy - b * dx;
        const double g = s * (a * dx + b * dy);
        // Beyond the radius h is 0 and the surface continues as the plane z0 + g. Setting fh to 0
        // there avoids a division by zero.
        const double h = R * R > f * f ? std::sqrt(R * R - f * f) : 0;
        const double fh = h > 0 ? f / h : 0;
        const int t1 = node->tags[0], t2 = node->tags[1];
        if (!t1) return z0 + g + e * h;
        if (!t2) {
            if (t1 == 1) return fh * b * e + s * a;
            if (t1 == 2) return s * b - fh * a * e;
            return 0;
        }
        // Leaves before w divides by h; where only the plane remains, second derivatives are 0.
        if (h == 0) return 0;
        // The second derivatives of z0 + g + e h: g is linear, and h'' = -(1 + (f/h)^2) / h
        // times the squares of f's gradient (-b, a).
        const double w = (1 + fh * fh) * e / h;
        if (t1 == 1 && t2 == 1) return -w * b * b;
        if (t1 == 2 && t2 == 2) return -w * a * a;
        if ((t1 == 1 && t2 == 2) || (t1 == 2 && t2 == 1)) return w * a * b;
        return 0;
    });
}

double Evaluator::boundary_position(const Tree* node) {
    return eval_detail::at_node(current, node, [&]() -> double {
        const Tree* at = node->c1();
        DPoint3 p;
        // A missing argument or a literal 0 stands for the current point. A point is evaluated,
        // and anything else yields 0 without needing the fit records.
        if (!at || at->op == op::realzero || (at->op == op::realval && at->value() == 0)) {
            p = point->position;
        } else if (at->op == op::pointval) {
            eval_point(at, p, 3);
        } else {
            return 0;
        }
        if (!problem || !problem->boundary_position)
            fail(node,
                 "%s needs the boundary positions of the fit records, which are not "
                 "available in this build",
                 operator_info(node->op).display);
        const int axis = node->op == op::bxposop ? 1 : node->op == op::byposop ? 2 : 3;
        return problem->boundary_position(problem->fits, node->index, axis, p);
    });
}
