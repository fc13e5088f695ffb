/*
 * Turns the surface expressions of a domain into height, gradient and curvature trees for each
 * region, and can lay them out on a table grid. region_functions builds one region's trees;
 * sheet_funs drives it for an extrusion with one sheet domain per surface, and sheet_fun_2d does
 * so with the domain itself as the sheet. table_sheets then samples the results on grid lines
 * taken from the tables, and for an extrusion rewrites the height trees to read new tables. A
 * height tree evaluated at z = 0 gives minus the height, a sign that surface_height turns back.
 */
#include "geometry/SurfaceFunctions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainPictures.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Modifier.h"
#include "trees/CSETable.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/Table.h"

// The tree stands for z minus the height, so evaluating it at z = 0 and negating gives the height.
// A null tree means height 0 and is answered before the evaluator is required.
double surface_height(const Tree* F, const DPoint3& p, Evaluator* e) {
    if (!F) return 0;
    if (!e) Exec_Error("A surface height needs the grid evaluator");
    return -e->eval_root_p3(F, {p.x, p.y, 0});
}

// Sets the evaluator's region before the tree is evaluated; callers of the tree overload must do
// that themselves.
double surface_height(const Domain& d, int r, const DPoint3& p, Evaluator* e) {
    const Tree* F = d.sheetreg.get(r);
    if (F && e) e->cx.region = r;
    return surface_height(F, p, e);
}

namespace {

// Looks at the structure only: a null tree, a zero node or a vector made of these. An expression
// that merely evaluates to zero counts as nonzero, so simplification has to come first.
bool constant_zero(const Tree* t) {
    if (!t) return true;
    if (t->op == op::vector) {
        for (int k = 1; k <= t->arity; k++)
            if (!constant_zero(t->child(k))) return false;
        return true;
    }
    return t->op == op::realzero;
}

// The coordinates of a linear table over x and y: its x axis and its y axis.
bool linear_xy(const Table& t, const DVector*& x, const DVector*& y) {
    // The keys may come in either order. x and y are assigned only on a match, so the caller must
    // pass them in as null for the final test to mean anything.
    if (t.dimension != 2 || t.spline || !t.grid) return false;
    for (int k = 0; k < 2; k++) {
        if (t.keys[k] == 1) x = &t.coordinates[k];
        if (t.keys[k] == 2) y = &t.coordinates[k];
    }
    return x && y && x != y;
}

// The gap next to line i of an axis (the one before it at the last line).
double next_gap(const std::vector<double>& c, size_t i) {
    if (c.size() < 2) return 0;
    return i + 1 < c.size() ? c[i + 1] - c[i] : c[i] - c[i - 1];
}

// Gives each region a slot in the three tree lists and clears the table flags. It has to run
// before region_functions stores anything by region number.
void size_tables(Domain& s, int n) {
    for (TreeVector* v : {&s.sheetreg, &s.gradsheet, &s.curvsheet}) {
        v->clear(true);
        v->create(n, n);
    }
    s.tablesurface.resize(n, n);
    s.tablesurface.fill(0);
}

// Names are counted from 1, and a surface without one gets empty text.
const char* text_of(const BStringVector& v, int k) {
    return k >= 1 && k <= v.length ? v[k].c_str() : "";
}

} // namespace

SurfaceFunctions::SurfaceFunctions(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

// For methods that make sense only on an extrusion; those that also accept a plain domain call
// as_spec themselves and handle null.
DomainSpec& SurfaceFunctions::spec() {
    DomainSpec* s = as_spec(&d);
    if (!s) Exec_Error("The surface functions of an extrusion need its description");
    return *s;
}

// Builds the trees of region r in s from a copy, so the given expression can serve the other
// regions unchanged. The result tells whether the region's surface uses a table, which the callers
// count.
bool SurfaceFunctions::region_functions(Domain& s, int r, const Tree* expression) {
    if (!ctx.modifier || !ctx.differentiator || !ctx.classifier)
        Exec_Error("The surface functions need the problem's expression analysis");
    Modifier m(*ctx.modifier, r);
    m.expand_functions = 1;
    Tree* f = m.copy_params(Tree::copy(expression));
    uint8_t changed = 0;
    // Simplifying before the derivatives are taken keeps them small and lets a vanishing curvature
    // show up as plain zero nodes.
    f = m.simplify(f, changed);
    if (ctx.set_region) ctx.set_region(r);
    ctx.classifier->classify_value(f);
    bool table = false;
    if (const Table* t = m.find_table(f)) {
        s.tablesurface[r] = 1;
        // One number serves the whole sheet, so with different tables in different regions the
        // last one found remains.
        s.surface_table = t->number;
        table = true;
    }
    Tree* G = ctx.differentiator->gradient3(f);
    Tree* C = ctx.differentiator->curvature3(G);
    // The flag goes on d, not on s, so a single curved region on one sheet of an extrusion marks
    // the whole description. It is only ever raised here.
    if (!constant_zero(C)) d.curved_surface = 1;
    // Value classes before the common subexpressions are linked (their
    // references have none); right-hand-side classes after.
    for (Tree* t : {G, C})
        ctx.classifier->classify_value(t);
    if (ctx.cse_on() && ctx.cse)
        for (Tree* t : {f, G, C}) {
            Tree::merge_common(t, t);
            Tree::link_common(t, *ctx.cse);
        }
    for (Tree* t : {f, G, C})
        ctx.classifier->classify_rhs(t);
    s.sheetreg.set(r, f);
    s.gradsheet.set(r, G);
    s.curvsheet.set(r, C);
    return table;
}

// Discards the old sheet and layer domains and builds them anew from the description. Three
// surfaces give three sheets and two layers, a layer being added from the second surface on.
void SurfaceFunctions::sheet_funs() {
    TRACE_FN("DomainSpec::sheet_funs");
    DomainSpec& sp = spec();
    const int N = sp.surface_total(), R = sp.regions.count;
    sp.sheetdomains.clear();
    sp.layerdomains.clear();
    for (int k = 1; k <= N; ++k) {
        Domain& s = *sp.sheetdomains[sp.sheetdomains.add(sp.owner)];
        s.description = &sp;
        size_tables(s, R);
        s.surface = k;
        s.surface_function = Tree::copy(sp.sheetfuns[k]);
        s.surface_name.set(text_of(sp.sheetnames, k));
        // The top surface has no layer above it and so gets no layer name.
        if (k < N) s.layer_name.set(text_of(sp.layernames, k));
        // The source locations sit in a vector counted from 0, unlike the surfaces, and may be
        // fewer than the surfaces.
        if (k <= (int)sp.sheetlocs.size()) s.source = sp.sheetlocs[(size_t)k - 1];
        s.axial = sp.axial;
        if (k > 1) sp.layerdomains[sp.layerdomains.add(sp.owner)]->description = &sp;
        // Parameters the surface names; one given per layer cannot shape it.
        if (ctx.params) {
            NVector named;
            ctx.params->mark_dependencies(s.surface_function, named);
            for (int i = 1; i <= named.length(); ++i) {
                sp.surface_params.add_unique(named[i]);
                // One surface function serves the sheet as a whole, so a parameter with a value
                // per layer would leave its shape ambiguous.
                if (ctx.params->record(named[i]).layered)
                    domain_error(&s.source, "Layer-dependent surface definition is illegal");
            }
        }
        int tables = 0;
        for (int r = 1; r <= R; ++r) {
            const Tree* expression = s.surface_function;
            // Where layer k - 1 is merged in region r, the surface takes the function of the sheet
            // below. That sheet must already hold its function, so the sheets are built in
            // ascending order.
            if (k > 1 && sp.layer_merge(k - 1, r)) expression = sp.sheet(k - 1)->surface_function;
            if (region_functions(s, r, expression)) ++tables;
        }
        // A regular mesh is considered only when the surface is tabulated in every region; one
        // region with a plain expression rules it out.
        if (R > 0 && tables == R) s.regular_mesh = ctx.regular_mesh() ? 1 : 0;
    }
}

// The two-dimensional counterpart of sheet_funs: d acts as its own sheet, so the trees land in d
// and no sheet or layer domains are made.
void SurfaceFunctions::sheet_fun_2d() {
    TRACE_FN("Domain::sheet_fun_2d");
    const Tree* definition = d.sheetfuns.get(1);
    if (!definition) Exec_Error("The surface of a two-dimensional domain has no definition");
    if (!ctx.modifier || !ctx.classifier || !ctx.differentiator)
        Exec_Error("The surface of a two-dimensional domain needs its problem's expression tools");
    d.surface = 1;
    d.surface_name.set(text_of(d.sheetnames, 1));
    if (d.layernames.length >= 1) d.layer_name.set(text_of(d.layernames, 1));
    // The method may run again on the same domain, so the previous copy is released before it is
    // replaced.
    Tree::free_tree(&d.surface_function);
    d.surface_function = Tree::copy(definition);
    if (!d.sheetlocs.empty()) d.source = d.sheetlocs.front();
    const int R = d.regions.count;
    size_tables(d, R);
    // region_functions writes this number only when it finds a table, so an earlier value would
    // otherwise survive.
    d.surface_table = 0;
    int tabled = 0;
    for (int r = 1; r <= R; ++r)
        if (region_functions(d, r, d.surface_function)) ++tabled;
    if (R > 0 && tabled == R) d.regular_mesh = ctx.regular_mesh() ? 1 : 0;
}

// Builds the grid lines from low to high in three steps: collect and sort the given lines, fill
// wide gaps, drop crowded lines. For 0 to 10 with a line at 4 and cell 2, the gap of 4 gets one
// extra line and the gap of 6 two, giving 0, 2, 4, 6, 8, 10.
std::vector<double> SurfaceFunctions::grid_axis(double low, double high,
                                                const std::vector<double>& inside, double cell) {
    std::vector<double> c = {low};
    for (double v : inside)
        if (v > low && v < high) c.push_back(v);
    c.push_back(high);
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    std::vector<double> refined = {c.front()};
    for (size_t i = 1; i < c.size(); i++) {
        const double gap = c[i] - c[i - 1];
        if (cell > 0 && gap > 1.2 * cell) {
            // n added lines make n + 1 equal parts, each narrower than 1.2 cells. A gap of 6 with
            // cell 2 gives floor(6 / 2.4) = 2 lines and parts of 2.
            const int n = (int)std::floor(gap / (1.2 * cell));
            for (int k = 1; k <= n; k++)
                refined.push_back(c[i - 1] + gap * k / (n + 1));
        }
        refined.push_back(c[i]);
    }
    std::vector<double> kept = {refined.front()};
    for (size_t i = 1; i + 1 < refined.size(); i++)
        if (refined[i + 1] > kept.back() + 0.1 * cell) kept.push_back(refined[i]);
    // When low equals high the duplicates have collapsed to one line, which must not be added
    // twice.
    if (refined.size() > 1) kept.push_back(refined.back());
    return kept;
}

// Collects the axis lines of the tables behind the surfaces, so that the grid can pass through the
// table points. It relies on the flags and trees region_functions stored.
void SurfaceFunctions::table_coordinates(const std::vector<const Domain*>& surfaces,
                                         std::vector<double>& xs, std::vector<double>& ys) {
    std::vector<int> seen;
    for (const Domain* s : surfaces)
        for (int r = 1; r <= s->regions.count && r <= s->tablesurface.length(); r++) {
            if (!s->tablesurface[r] || !ctx.modifier) continue;
            Modifier search(*ctx.modifier, r);
            const Table* t = search.find_table(s->sheetreg.get(r));
            if (!t || std::find(seen.begin(), seen.end(), t->number) != seen.end()) continue;
            // Several regions or sheets may share a table. Recording its number before the
            // linearity test means its lines are added once and a rejected table is reported once.
            seen.push_back(t->number);
            const DVector *x = nullptr, *y = nullptr;
            if (!linear_xy(*t, x, y)) {
                // The answer is not used: the table simply contributes no lines and the search
                // goes on.
                ui_services().askok(t->name.c_str(), "NOT A LINEAR TABLE!");
                continue;
            }
            // The coordinate vectors count from 1, so copying starts one past the beginning of the
            // data.
            xs.insert(xs.end(), x->data() + 1, x->data() + 1 + x->length());
            ys.insert(ys.end(), y->data() + 1, y->data() + 1 + y->length());
        }
}

// Heights are stored row by row with x running fastest, so the value at line l of X and line j of
// Y is at j * X.size() + l. table_extrusion and set_table_grid depend on this layout.
std::vector<double> SurfaceFunctions::grid_heights(const Domain& s, const std::vector<double>& X,
                                                   const std::vector<double>& Y) {
    std::vector<double> heights(X.size() * Y.size());
    Evaluator* e = ctx.evaluator;
    for (size_t j = 0; j < Y.size(); j++)
        for (size_t l = 0; l < X.size(); l++) {
            const DPoint3 p = {X[l], Y[j], 0};
            const int r = s.find_region(p, 0.01 * next_gap(X, l), 0.01 * next_gap(Y, j));
            // The grid covers the bounding box, not just the domain, so a point outside every
            // region falls back on the surface's general function.
            const Tree* F = r > 0 ? s.sheetreg.get(r) : s.surface_function;
            if (F && !e) Exec_Error("The heights of a table grid need the grid evaluator");
            // The tree overload called next does not set the region itself.
            if (F) e->cx.region = r;
            heights[j * X.size() + l] = F ? surface_height(F, p, e) : 0;
        }
    return heights;
}

namespace {

// The table grid of a domain from the grid's axes and heights.
void set_table_grid(Domain& s, const std::vector<double>& X, const std::vector<double>& Y,
                    const std::vector<double>& heights) {
    // Turns the flat heights, counted from 0, into rows counted from 1, one row per y line. With
    // three x lines, heights[5] has j = 1 and l = 2 and goes to f2[2][3].
    s.regular_mesh = 1;
    TableGrid& g = s.table_grid;
    g.dimensions = 2;
    g.flag = 1;
    g.x.name = "xc";
    g.y.name = "yc";
    g.x.resize((int)X.size(), (int)X.size());
    g.y.resize((int)Y.size(), (int)Y.size());
    for (size_t l = 0; l < X.size(); l++)
        g.x[(int)l + 1] = X[l];
    for (size_t j = 0; j < Y.size(); j++)
        g.y[(int)j + 1] = Y[j];
    g.f2.name = "f2";
    g.f2.Resize((int)Y.size(), (int)Y.size());
    for (size_t j = 0; j < Y.size(); j++) {
        DVector& row = g.f2[(int)j + 1];
        row.resize((int)X.size(), (int)X.size());
        for (size_t l = 0; l < X.size(); l++)
            row[(int)l + 1] = heights[j * X.size() + l];
    }
}

} // namespace

// Run this after sheet_funs or sheet_fun_2d. An extrusion is recognised by its sheet domains, so
// one whose sheets are not yet built would be handled as a plain domain.
void SurfaceFunctions::table_sheets() {
    TRACE_FN("DomainSpec::table_sheets");
    DomainSpec* sp = as_spec(&d);
    if (sp && sp->sheetdomains.count > 0) {
        table_extrusion(*sp);
        return;
    }
    const Bounds& b = d.tol.bounds;
    const int n = ctx.ngrid();
    std::vector<double> xs, ys;
    table_coordinates({&d}, xs, ys);
    // The cell size is the width over the larger of the general and the x grid count, so the
    // directional count can refine the grid but not coarsen it.
    const std::vector<double> X =
        grid_axis(b.min.x, b.max.x, xs, (b.max.x - b.min.x) / std::max(n, ctx.ngrid_x()));
    const std::vector<double> Y =
        grid_axis(b.min.y, b.max.y, ys, (b.max.y - b.min.y) / std::max(n, ctx.ngrid_y()));
    set_table_grid(d, X, Y, grid_heights(d, X, Y));
}

// All sheets are sampled on the same lines, gathered from the tables of every surface, so their
// heights can be compared point by point. Each sheet then gets its grid, a new table and trees
// that read that table.
void SurfaceFunctions::table_extrusion(DomainSpec& sp) {
    const Bounds& b = sp.tol.bounds;
    const int n = ctx.ngrid();
    const int N = sp.surface_total();
    std::vector<const Domain*> surfaces;
    for (int k = 1; k <= N; ++k)
        surfaces.push_back(sp.sheet(k));
    std::vector<double> xs, ys;
    table_coordinates(surfaces, xs, ys);
    const std::vector<double> X =
        grid_axis(b.min.x, b.max.x, xs, (b.max.x - b.min.x) / std::max(n, ctx.ngrid_x()));
    const std::vector<double> Y =
        grid_axis(b.min.y, b.max.y, ys, (b.max.y - b.min.y) / std::max(n, ctx.ngrid_y()));
    std::vector<std::vector<double>> heights((size_t)N + 1);
    for (int k = 1; k <= N; ++k)
        heights[(size_t)k] = grid_heights(*sp.sheet(k), X, Y);
    // Tabulated surfaces never cross: where one would lie below the one under it,
    // or closer to it than the tolerance, they coincide.
    const double z = sp.tol.effective;
    // Going upwards matters: each surface is compared with the already corrected one beneath it.
    // Heights 1.0, 0.8 and 0.9 at a point all become 1.0; against the uncorrected 0.8, with a
    // small tolerance, the third would have stayed at 0.9.
    for (int k = 2; k <= N; ++k)
        for (size_t i = 0; i < heights[(size_t)k].size(); ++i)
            if (heights[(size_t)k][i] < heights[(size_t)k - 1][i] + z)
                heights[(size_t)k][i] = heights[(size_t)k - 1][i];
    TableList* tables = ctx.params ? &ctx.params->tables : nullptr;
    if (!tables) Exec_Error("Tabulated surfaces need the problem's table list");
    const std::string problem = ctx.problem ? ctx.problem->name.c_str() : "";
    for (int k = 1; k <= N; ++k) {
        Domain& s = *sp.sheet(k);
        set_table_grid(s, X, Y, heights[(size_t)k]);
        // The name carries the problem and the surface number: for a problem called plate, the
        // second surface gives plate_sheet2.tbl.
        const std::string name = problem + "_sheet" + std::to_string(k) + ".tbl";
        Table& t = tables->add(name.c_str());
        t.dimension = 2;
        t.keys[0] = 1;
        t.keys[1] = 2;
        t.coordinate(1).copy(s.table_grid.x);
        t.coordinate(2).copy(s.table_grid.y);
        t.values2.Create((int)Y.size(), (int)Y.size());
        for (int j = 1; j <= (int)Y.size(); ++j)
            t.values2[j].copy(s.table_grid.f2[j]);
        // Comes after the coordinates and values are in place, since it works from them.
        t.copy_to_grid();
        s.surface_table = t.number;
        for (int r = 1; r <= s.sheetreg.length(); ++r) {
            Tree* value = new Tree(op::tableval, (int16_t)t.number);
            value->loc = s.source;
            // Keeps the sign rule of the height trees: for a table value of 2.5 the tree is z -
            // 2.5, which is -2.5 at z = 0, and surface_height turns that into 2.5.
            Tree* f = node_build::sub(Tree::CoordTag(3), value);
            if (ctx.classifier) ctx.classifier->classify_rhs(f);
            s.sheetreg.set(r, f);
        }
    }
}

// Rewrites the surface expressions in new coordinates for metric codes 7 and 8; with another code,
// or no metric, nothing changes. Coordinate 4 takes the place of the radial one, which is 2 for
// code 7 and 1 for code 8, and coordinate 5 that of coordinate 3.
void SurfaceFunctions::rotate_sheetfuns(Domain& d3) {
    TRACE_FN("DomainSpec::rotate_sheetfuns");
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    const int code = metric ? metric->code : 0;
    if (code != 7 && code != 8) return;
    const int radial = code == 7 ? 2 : 1;
    // Both trees are patterns shared by all the replacements, so they are released only at the
    // end.
    Tree* radius = Tree::CoordTag(4);
    Tree* angle = Tree::CoordTag(5);
    auto rotate = [&](Tree* t) {
        Modifier::replace_opix(t, op::coordop, radial, radius);
        Modifier::replace_opix(t, op::coordop, 3, angle);
    };
    const int N = d3.sheetfuns.length();
    for (int k = 1; k < N; ++k)
        rotate(d3.sheetfuns[k]);
    Modifier* m = nullptr;
    std::unique_ptr<Modifier> own;
    if (ctx.modifier) {
        own = std::make_unique<Modifier>(*ctx.modifier, 0);
        m = own.get();
    }
    for (int f = 1; f <= d3.faces.count; ++f) {
        Face& face = *d3.faces[f];
        if (face.shape != face_surface || !face.function) continue;
        rotate(face.function);
        // Without a modifier the face keeps its rotated function and its old normal.
        if (!m) continue;
        Tree *function = nullptr, *normal = nullptr;
        m->build_sheet_function(function, normal, face.function);
        // The old function is the input of build_sheet_function, so it may be freed only after the
        // new pair has been built.
        Tree::free_tree(&face.function);
        Tree::free_tree(&face.normal);
        face.function = function;
        face.normal = normal;
    }
    Tree::free_tree(&radius);
    Tree::free_tree(&angle);
}

// Checks each region's surface at a joint against the height stored in the joint, so the joint
// heights must be set first. Two regions that both pass differ from each other by at most twice
// the tolerance.
void SurfaceFunctions::sheet_continuity() {
    TRACE_FN("DomainSpec::sheet_continuity");
    DomainSpec& sp = spec();
    const Bounds& b = sp.tol.bounds;
    // A thousandth of the height range, but not less than the geometric tolerance: a range of 5
    // allows an error of 0.005. The lower bound keeps rounding from being reported in very thin
    // domains.
    const double a = std::max(0.001 * (b.max.z - b.min.z), sp.tol.geometric);
    for (int k = 1; k <= sp.surface_total(); ++k) {
        const Domain& s = *sp.sheet(k);
        for (int j = 1; j <= s.joints.count; ++j) {
            const Joint& joint = s.joints.at(j);
            // Dead joints and those in a merged region are not compared.
            if (!joint.live || joint.merged_region) continue;
            for (int i = 1; i <= joint.regions.length(); ++i) {
                const int r = joint.regions[i];
                if (r < 1 || !s.sheetreg.get(r)) continue;
                const double h = surface_height(s, r, joint.pos, ctx.evaluator);
                if (std::fabs(h - joint.pos.z) > a) discontinuous(k, joint.pos, h);
            }
        }
    }
}

// Logs the message before the picture and the pause, so it is on record whatever the user does
// next. A surface without a recorded source location passes a null one to the pause.
void SurfaceFunctions::discontinuous(int k, const DPoint3& p, double h) {
    TRACE_FN("DomainSpec::discontinuous");
    const std::string text =
        format_text("Surface %d is discontinuous at (%g,%g) Z=%g <> %g, Err=%g\n", k, p.x, p.y, p.z,
                    h, std::fabs(h - p.z));
    FILE* log = ctx.log();
    std::fputs(text.c_str(), log);
    if (ThreadContext* t = thread_context(); t && t->trace) t->trace->chain(log, 10);
    show_sheets(p);
    const DomainSpec* sp = as_spec(&d);
    const TextLoc* at =
        sp && k >= 1 && k <= (int)sp->sheetlocs.size() ? &sp->sheetlocs[(size_t)k - 1] : nullptr;
    ctx.pause_at(text.c_str(), at);
}

// Prefers the problem's current domain when it is another one and already has edges, then the
// sheets of the extrusion, and finally d itself. The point p is handed on to the picture.
void SurfaceFunctions::show_sheets(const DPoint3& p) {
    TRACE_FN("DomainSpec::show_sheets");
    std::vector<const Domain*> shown;
    const Domain* current = ctx.problem ? ctx.problem->domain.get() : nullptr;
    if (current && current != &d && current->edges.count > 0) {
        shown.push_back(current);
    } else if (const DomainSpec* sp = as_spec(&d)) {
        for (int k = 1; k <= sp->sheetdomains.count; ++k)
            shown.push_back(sp->sheet(k));
    } else {
        shown.push_back(&d);
    }
    DomainPictures::show_3d(shown, ctx, "Domain", &p);
}
