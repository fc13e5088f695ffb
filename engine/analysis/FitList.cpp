// Fit and integral records: lookups, staleness, validation of the kinds that need no
// integration, and the time-step update.
#include "analysis/FitList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"

// Keeps the numbered fit and integral records and brings their values up to date on demand. The
// find calls share equal records and return a record number; invalidate_fits marks records stale,
// and value() recomputes a stale one under the validation mutex. The work runs through
// validate_locked, which refreshes stale references first and then acts on the operator code, here
// or through FitContext::validate_kind. Time integrals instead grow in step_time_fits, and
// boundary positions are worked out at each call. Mesh sweeps need the record's selection sets
// made beforehand, or check_selected stops them.
FitContext::~FitContext() = default;

namespace {
// The mesh defaults below have results but no return statement, so this function must not come
// back to them; that rests on Exec_Error not returning.
[[noreturn]] void no_mesh(const char* what) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Fit records: %s needs the computational mesh, which this context does not "
                  "provide",
                  what);
    Exec_Error(text);
}
} // namespace

int FitContext::cell_count() const {
    no_mesh("the cell count");
}
bool FitContext::live_cell(int) const {
    no_mesh("the cell flags");
}
int FitContext::load_cell(int) {
    no_mesh("loading a cell");
}
DPoint3 FitContext::at_coefficient(int) {
    no_mesh("a coefficient position");
}
DPoint3 FitContext::cell_node(int, int) const {
    no_mesh("a cell node");
}
int FitContext::side_boundary(int, int) const {
    no_mesh("a side boundary id");
}
bool FitContext::side_curved(int, int) const {
    no_mesh("a side's curvature");
}
// Unlike the other mesh defaults this one answers instead of failing: a zero shift means a
// straight side, so a context whose sides are all straight need not override it.
DPoint3 FitContext::side_bulge(int, int) const {
    return {0, 0, 0};
}
// False makes validate_locked raise the error that names the missing operation, so a context that
// does compute the kind must return true after filling the record.
bool FitContext::validate_kind(FitRecord&) {
    return false;
}
void FitContext::warn(const char* title, const char* text) {
    log_printf("%s: %s\n", title, text);
}

// The record owns both trees from start_record on. A copied record would free the same trees
// twice; copying is deleted in the class.
FitRecord::~FitRecord() {
    Tree::free_tree(&definition);
    Tree::free_tree(&second);
}

Tree* FitRecord::tree_for(int region) const {
    Tree* t = regional.get(region);
    return t ? t : definition;
}

namespace {

// Searches the whole tree depth first, with children numbered from 1. A null tree counts as no
// argument, so records without a second tree can be passed as they are. The answer goes into
// has_argument, which makes validate_fits and validate_references pass over the record.
bool reads_argument(const Tree* t) {
    if (!t) return false;
    if (t->op == op::fargop) return true;
    for (int k = 1; k <= t->arity; k++)
        if (reads_argument(t->child(k))) return true;
    return false;
}

// What a kind needs that is not here: assembly of projections, integrals and mesh sweeps.
const char* needs_assembly(int code) {
    // Null means the code is not one of these kinds, and validate_locked then reports an illegal
    // operator. bdryint is absent because validate_locked has a case of its own for it.
    switch (code) {
    case op::fitfun:
        return "FIT";
    case op::SAVE:
        return "SAVE";
    case op::LUMP:
        return "LUMP";
    case op::volint:
        return "INTEGRAL";
    case op::surfint:
        return "SURF_INTEGRAL";
    case op::jelem:
        return "JACOBIAN";
    case op::errorval:
        return "the cell error";
    case op::Edgedistop:
        return "EDGE_DISTANCE";
    default:
        return nullptr;
    }
}

// The evaluation domain of a record is chosen by the analysis; a record it never reached
// has no selection at all (an empty choice still sizes the sets).
void check_selected(const FitRecord& r, const BitVector& bits) {
    if (r.selected_regions.length() > 0 && bits.length() > 0) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Fit record %d: %s needs its evaluation regions and boundaries, which the "
                  "selection of evaluation domains has not made",
                  r.index, operator_info(r.op).display);
    Exec_Error(text);
}

[[noreturn]] void assembly_missing(const char* what, int index) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Fit record %d: %s needs the projection and integration of the assembly, "
                  "which is not available",
                  index, what);
    Exec_Error(text);
}

} // namespace

// Record numbers start at 1, which leaves 0 free to mean "no match" in reuse. The list holds
// pointers, so a reference returned here stays good when append() makes the vector grow.
FitRecord& FitList::record(int n) {
    if (n < 1 || n > count()) {
        char text[80];
        std::snprintf(text, sizeof text, "Fit record %d does not exist (%d records)", n, count());
        Exec_Error(text);
    }
    return *records[n - 1];
}

const FitRecord& FitList::record(int n) const {
    return const_cast<FitList*>(this)->record(n);
}

int FitList::append() {
    records.push_back(std::make_unique<FitRecord>());
    // The index is set after the push, when count() already includes the new record, so the first
    // record gets 1.
    records.back()->index = count();
    return count();
}

// A new record of the kind over the trees (taken).
static void start_record(FitRecord& r, Tree* definition, Tree* second, int code) {
    r.definition = definition;
    r.second = second;
    r.op = code;
    r.has_argument = reads_argument(definition) || reads_argument(second);
    // Running extremes start beyond ordinary values so that the first evaluation replaces them:
    // with TIMEMIN a first value of 5 is below 1e300 and becomes the record's value.
    if (code == op::timemin) r.value = 1e300;
    if (code == op::timemax) r.value = -1e300;
}

// The last record that `same` accepts; the lookups take the trees they are given, so a
// reused record's copies are freed.
template <class Same>
static int reuse(std::vector<std::unique_ptr<FitRecord>>& records, Same same, Tree*& a, Tree*& b) {
    // Searches from the newest record back: if records 2 and 5 are both equal, 5 is returned. On a
    // match the caller's trees are gone and must not be used again; on 0 the caller still owns
    // them and hands them to a new record.
    for (int n = (int)records.size(); n >= 1; n--)
        if (same(*records[n - 1])) {
            Tree::free_tree(&a);
            Tree::free_tree(&b);
            return n;
        }
    return 0;
}

int FitList::find_value_integral(Tree* definition, int order, double number, int code) {
    TRACE_FN("FitList::find_value_integral");
    Tree* none = nullptr;
    auto same = [&](const FitRecord& r) {
        // The number is compared exactly, so two requests that differ only in the last digit get
        // separate records. Records with a second tree are left to find_pair_integral.
        return r.op == code && r.order == order && r.number == number && !r.second &&
               Tree::equal(r.definition, definition);
    };
    if (int n = reuse(records, same, definition, none)) return n;
    int n = append();
    FitRecord& r = record(n);
    start_record(r, definition, nullptr, code);
    r.order = order;
    r.number = number;
    return n;
}

int FitList::find_named_integral(Tree* definition, int selector, const char* name, int code) {
    // A null name becomes one empty string, not an empty list. The two compare as different
    // selector lists, so a record made here is not shared with one made from an empty list.
    std::vector<std::string> names{name ? name : ""};
    return find_multi_integral(definition, selector, names, code);
}

int FitList::find_multi_integral(Tree* definition, int selector,
                                 const std::vector<std::string>& names, int code) {
    TRACE_FN("FitList::find_multi_integral");
    Tree* none = nullptr;
    auto same = [&](const FitRecord& r) {
        return r.op == code && r.selector == selector && r.selector_names == names && !r.second &&
               Tree::equal(r.definition, definition);
    };
    if (int n = reuse(records, same, definition, none)) return n;
    int n = append();
    FitRecord& r = record(n);
    start_record(r, definition, nullptr, code);
    r.selector = selector;
    r.selector_names = names;
    return n;
}

int FitList::find_pair_integral(Tree* definition, Tree* second, int code) {
    TRACE_FN("FitList::find_pair_integral");
    auto same = [&](const FitRecord& r) {
        return r.op == code && Tree::equal(r.definition, definition) &&
               Tree::equal(r.second, second);
    };
    if (int n = reuse(records, same, definition, second)) return n;
    int n = append();
    start_record(record(n), definition, second, code);
    return n;
}

Tree* FitList::regional_tree(int n, int region) const {
    return record(n).tree_for(region);
}

void FitList::add_required_fits(NVector& list) const {
    // The length is read again on each turn, so records added here are themselves visited. With
    // the list {3}, where 3 uses 5 and 5 uses 7, it grows to {3, 5} and then {3, 5, 7}. add_unique
    // lets the loop end even when records refer to each other in a cycle.
    for (int i = 1; i <= list.length(); i++) {
        const FitRecord& r = record(list[i]);
        for (int k = 1; k <= r.references.length(); k++)
            list.add_unique(r.references[k]);
    }
}

void FitList::invalidate_fits(int level, const NVector* current) {
    for (auto& p : records) {
        FitRecord& r = *p;
        // With level 2, a record of update_level 1 keeps its value unless it is always stale. The
        // variable filter that follows applies to always stale records as well.
        if (r.update_level < level && !r.always_stale) continue;
        if (current) {
            bool reads = false;
            for (int k = 1; k <= r.dependencies.length() && !reads; k++)
                reads = current->find(r.dependencies[k]) > 0;
            if (!reads) continue;
        }
        // Only the flag is cleared. The value must stay, because running extremes and time
        // integrals continue from it.
        r.valid.store(false, std::memory_order_release);
    }
}

void FitList::check_time_integrals(const NVector& list) const {
    for (int i = 1; i <= list.length(); i++) {
        const FitRecord& r = record(list[i]);
        if (r.op == op::timeint)
            script_error_at(r.definition, "Implicit dependences of variables\nin TIME_INTEGRALs "
                                          "are illegal.\nUse a GLOBAL VARIABLE.");
    }
}

double FitList::value(int n, FitContext& ctx) {
    FitRecord& r = record(n);
    // The flag is tested once without the lock, so current values cost no locking, and again under
    // it, because another thread may have finished the same record meanwhile. The acquire load
    // pairs with the release store at the end of validate_locked, so a reader that sees the flag
    // set also sees the value. The mutex is recursive, so an evaluation that re-enters value() on
    // this thread does not block itself.
    if (!r.valid.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> lock(validation);
        if (!r.valid.load(std::memory_order_acquire)) {
            std::vector<int> path;
            validate_locked(r, ctx, path);
        }
    }
    return r.value;
}

// Recomputes the record even when it is valid, whereas validate_fits skips valid records and those
// that read an argument.
void FitList::validate_fit(int n, FitContext& ctx) {
    TRACE_FN("Fit::validate_fit");
    std::lock_guard<std::recursive_mutex> lock(validation);
    std::vector<int> path;
    validate_locked(record(n), ctx, path);
}

void FitList::validate_fits(const NVector& list, FitContext& ctx) {
    TRACE_FN("Fit::validate_fits");
    std::lock_guard<std::recursive_mutex> lock(validation);
    for (int i = 1; i <= list.length(); i++) {
        FitRecord& r = record(list[i]);
        if (r.valid.load(std::memory_order_acquire) || r.has_argument) continue;
        std::vector<int> path;
        validate_locked(r, ctx, path);
    }
}

// Stale references first; a record on the current path (itself, or a cycle) is skipped.
void FitList::validate_references(FitRecord& r, FitContext& ctx, std::vector<int>& path) {
    // The path holds the records now being validated, outermost first. If 1 uses 2 and 2 uses 1,
    // validating 1 reaches 2 with the path {1, 2}; the reference back to 1 is skipped, and 2 is
    // computed from the value 1 had before. Without the test this would recurse without end.
    path.push_back(r.index);
    for (int k = 1; k <= r.references.length(); k++) {
        FitRecord& q = record(r.references[k]);
        if (q.valid.load(std::memory_order_acquire) || q.has_argument) continue;
        if (std::find(path.begin(), path.end(), q.index) != path.end()) continue;
        validate_locked(q, ctx, path);
    }
    path.pop_back();
}

void FitList::validate_locked(FitRecord& r, FitContext& ctx, std::vector<int>& path) {
    validate_references(r, ctx, path);
    switch (r.op) {
    case op::valop:
        r.value = evalat(r, ctx);
        break;
    case op::timemin:
    case op::timemax:
        extremum(r, ctx);
        break;
    case op::globalmin:
    case op::globalmax:
        global_extremum(r, ctx);
        break;
    case op::bdryint:
        if (ctx.dimension() >= 1 && ctx.dimension() <= 3 && !ctx.validate_kind(r))
            assembly_missing("BINTEGRAL", r.index);
        break;
    // Nothing is computed for these kinds; the stored value is declared current. For time
    // integrals it changes only in step_time_fits.
    case op::timeint:
    case op::Frontop:
        break;
    case op::resolfun:
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
        return; // stays stale: used or computed elsewhere
    default:
        if (const char* what = needs_assembly(r.op)) {
            if (ctx.validate_kind(r)) break;
            assembly_missing(what, r.index);
        }
        Exec_Error("Illegal FIT operator");
    }
    r.valid.store(true, std::memory_order_release);
}

double FitList::evalat(FitRecord& r, FitContext& ctx) {
    TRACE_FN("Fit::evalat");
    const Tree* p = r.second;
    if (!p || p->op != op::pointval) script_error_at(p, "Coordinate Point Expected");
    int dim = ctx.dimension();
    // Coordinates beyond the problem's dimension are not evaluated and count as 0. All of them are
    // evaluated before set_position moves the evaluator, since eval depends on its current
    // position.
    DPoint3 at{ctx.eval(p->c1()), dim >= 2 ? ctx.eval(p->c2()) : 0.0,
               dim >= 3 ? ctx.eval(p->c3()) : 0.0};
    double min_local = 0;
    int cell = ctx.find_cell(at, min_local);
    if (cell == 0) return 0;
    // A point slightly outside is accepted: cell -7 with min_local -0.05 is evaluated in cell 7,
    // while -0.2 is an error. When there is no cell at all the result is 0 and last_cell keeps its
    // old value.
    if (cell < 0 && min_local < -0.1)
        script_error_at(r.definition, "Evaluation point(%g,%g,%g) is outside domain", at.x, at.y,
                        at.z);
    cell = cell < 0 ? -cell : cell;
    r.last_cell = cell;
    ctx.set_position(at, cell);
    return ctx.eval(r.tree_for(ctx.cell_region(cell)));
}

void FitList::extremum(FitRecord& r, FitContext& ctx) {
    TRACE_FN("Fit::extremum");
    double c = ctx.eval(r.definition);
    // The comparison is strict, so on equal values the earlier time is kept. The record's own
    // value is the running extreme, which is why it must survive invalidation.
    if (r.op == op::timemin ? c < r.value : c > r.value) {
        r.value = c;
        r.extremum_time = ctx.time();
    }
}

// Minimum or maximum over the coefficient positions of the live cells of the selected
// regions where the condition (if any) holds; ties keep the first point met.
void FitList::global_extremum(FitRecord& r, FitContext& ctx) {
    TRACE_FN("Fit::extremum");
    check_selected(r, r.selected_regions);
    const bool min = r.op == op::globalmin;
    // If no point qualifies, the value ends as this starting bound and the position stays that of
    // the previous validation.
    double best = min ? 1e300 : -1e300;
    DPoint3 where = r.extremum_position;
    const int cells = ctx.cell_count();
    for (int c = 1; c <= cells; c++) {
        if (!ctx.live_cell(c)) continue;
        const int region = ctx.cell_region(c);
        if (!r.selected_regions.test(region)) continue;
        const Tree* f = r.tree_for(region);
        const int n = ctx.load_cell(c);
        for (int k = 1; k <= n; k++) {
            DPoint3 p = ctx.at_coefficient(k);
            // The condition is evaluated after at_coefficient has moved the evaluator, so it is
            // judged at the same point as the function. load_cell must come before both.
            if (r.second && ctx.eval(r.second) == 0) continue;
            double v = ctx.eval(f);
            if (min ? v < best : v > best) {
                best = v;
                where = p;
            }
        }
    }
    r.value = best;
    r.extremum_position = where;
}

double FitList::position(int n, int axis, FitContext& ctx) {
    value(n, ctx);
    const DPoint3& p = record(n).extremum_position;
    return axis == 1 ? p.x : axis == 2 ? p.y : p.z;
}

void FitList::warn_curved(FitRecord& r, FitContext& ctx) {
    int32_t none = 0;
    // Only the thread that changes the counter from 0 to 1 shows the warning, so it appears at
    // most once per record even when several threads sweep curved cells.
    if (!r.warnings.compare_exchange_strong(none, 1)) return;
    char text[80];
    std::snprintf(text, sizeof text,
                  "%cBOUNDARY may be inexact in curved cells.\nCell curvature is ignored.",
                  r.op == op::bxposop   ? 'X'
                  : r.op == op::byposop ? 'Y'
                                        : 'Z');
    ctx.warn("Warning", text);
}

namespace {

double coord(const DPoint3& p, int k) {
    return k == 0 ? p.x : k == 1 ? p.y : p.z;
}

// Where the side from a to b, its midpoint shifted by w off the chord, meets the
// line of coordinate `1 - axis` = y: the coordinate `axis` there.  A straight side
// includes its ends and gives its first end when it runs along the line; on a
// curved side the first crossing from a is taken.
bool side_crossing(const DPoint3& a, const DPoint3& b, const DPoint3& w, int axis, double y,
                   double& x) {
    const int other = 1 - axis;
    const double y1 = coord(a, other), y2 = coord(b, other);
    const double x1 = coord(a, axis), x2 = coord(b, axis);
    const double wy = coord(w, other), wx = coord(w, axis);
    if (wx == 0 && wy == 0) {
        if (y < std::min(y1, y2) || y > std::max(y1, y2)) return false;
        // For a side from (0,0) to (2,4) with y = 1 and axis 0 this gives 0 + 2 * 1 / 4 = 0.5. The
        // equality test keeps a side that lies along the line from dividing by zero.
        x = y1 == y2 ? x1 : x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        return true;
    }
    // y(t) = y1 + (y2 - y1 + 4 wy) t - 4 wy t^2 = y on 0 <= t <= 1.
    const double qa = -4 * wy, qb = y2 - y1 + 4 * wy, qc = y1 - y;
    const double span = std::fabs(y2 - y1) + 4 * std::fabs(wy);
    const double eps = 1e-12;
    double roots[2];
    int count = 0;
    // The threshold scales with the size of the side. When the shift has no part across the line,
    // the equation is linear and has one root; if the slope is zero too, there is no single
    // crossing to report.
    if (std::fabs(qa) <= 1e-14 * span) {
        if (qb == 0) return false;
        roots[count++] = -qc / qb;
    } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return false;
        // The stable pair of roots.
        const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
        roots[count++] = q / qa;
        if (q != 0) roots[count++] = qc / q;
    }
    // The value 2 stands for no root on the side. Roots that rounding puts just beyond an end are
    // accepted and then clamped back onto it.
    double t = 2;
    for (int i = 0; i < count; i++)
        if (roots[i] >= -eps && roots[i] <= 1 + eps) t = std::min(t, roots[i]);
    if (t > 1 + eps) return false;
    t = std::clamp(t, 0.0, 1.0);
    x = x1 + (x2 - x1) * t + 4 * t * (1 - t) * wx;
    return true;
}

} // namespace

double FitList::boundary_position(int n, const DPoint3& point, FitContext& ctx) {
    TRACE_FN("Fit::boundary_position");
    FitRecord& r = record(n);
    // The coordinate sought: 0 x, 1 y, 2 z.
    const int axis = r.op == op::bxposop ? 0 : r.op == op::byposop ? 1 : 2;
    if (r.op != op::bxposop && r.op != op::byposop && r.op != op::bzposop)
        Exec_Error("Illegal FIT operator");
    const int dim = ctx.dimension();
    const int cells = ctx.cell_count();
    check_selected(r, dim == 2 ? r.selected_edges : r.selected_faces);
    if (dim == 2) {
        if (axis == 2) return 0;
        const int other = 1 - axis;
        const double y = coord(point, other);
        for (int c = 1; c <= cells; c++) {
            if (!ctx.live_cell(c) || !r.selected_regions.test(ctx.cell_region(c))) continue;
            for (int k = 1; k <= 3; k++) {
                int id = ctx.side_boundary(c, k);
                if (id <= 0 || !r.selected_edges.test(id)) continue;
                DPoint3 a = ctx.cell_node(c, k % 3 + 1), b = ctx.cell_node(c, (k + 1) % 3 + 1);
                double x;
                if (side_crossing(a, b, ctx.side_bulge(c, k), axis, y, x)) return x;
            }
        }
        return 0;
    }
    if (dim != 3) return 0;
    // The plane the faces are projected onto.
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    const double pu = coord(point, u), pv = coord(point, v);
    for (int c = 1; c <= cells; c++) {
        if ((c & 255) == 0) ctx.poll_interrupt();
        if (!ctx.live_cell(c) || !r.selected_regions.test(ctx.cell_region(c))) continue;
        for (int k = 1; k <= 4; k++) {
            int id = ctx.side_boundary(c, k);
            if (id <= 0 || !r.selected_faces.test(id)) continue;
            DPoint3 q[3];
            for (int i = 0, m = 0; i < 4; i++)
                if (i + 1 != k) q[m++] = ctx.cell_node(c, i + 1);
            double u0 = coord(q[0], u), v0 = coord(q[0], v);
            double e1u = coord(q[1], u) - u0, e1v = coord(q[1], v) - v0;
            double e2u = coord(q[2], u) - u0, e2v = coord(q[2], v) - v0;
            double det = e1u * e2v - e2u * e1v;
            if (det == 0) continue; // the face is edge-on to the projection
            // Solves for the point's barycentric coordinates in the projected triangle. With
            // corners (0,0), (2,0), (0,2) and the point (1, 0.5), det is 4, b1 = 0.5, b2 = 0.25
            // and b0 = 0.25. The same weights then interpolate the sought coordinate.
            double b1 = ((pu - u0) * e2v - e2u * (pv - v0)) / det;
            double b2 = (e1u * (pv - v0) - (pu - u0) * e1v) / det;
            double b0 = 1 - b1 - b2;
            // The small negative margin keeps a point on an edge between two faces from being
            // rejected by both through rounding. The first matching face in cell order gives the
            // answer.
            if (std::min({b0, b1, b2}) <= -0.001) continue;
            if (ctx.side_curved(c, k)) warn_curved(r, ctx);
            return b0 * coord(q[0], axis) + b1 * coord(q[1], axis) + b2 * coord(q[2], axis);
        }
    }
    return 0;
}

void FitList::step_time_fits(const NVector& list, double t0, double t1, FitContext& ctx) {
    TRACE_FN("Fit::step_time_fits");
    std::lock_guard<std::recursive_mutex> lock(validation);
    for (int i = 1; i <= list.length(); i++) {
        FitRecord& r = record(list[i]);
        if (r.op == op::timeint) {
            std::vector<int> path;
            validate_references(r, ctx, path);
            // Trapezoid rule over the step, with the previous integrand kept in
            // extremum_position.x. If it was 2 and is now 4, a step from 1.0 to 1.5 adds 3 * 0.5 =
            // 1.5. A second call for the same step would add to the integral again.
            double c = ctx.eval(r.definition);
            double d = r.extremum_position.x;
            r.extremum_position.y = t1;
            r.extremum_position.x = c;
            r.value += (c + d) / 2 * (t1 - t0);
            r.valid.store(true, std::memory_order_release);
        } else if (r.op == op::timemin || r.op == op::timemax) {
            std::vector<int> path;
            // Runs even when the record is valid, so a step's value enters the running extreme
            // whether or not anything was invalidated.
            validate_locked(r, ctx, path);
        }
    }
}
