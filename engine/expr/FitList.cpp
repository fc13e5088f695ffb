// Fit and integral records: lookups, staleness, validation of the kinds that need no
// integration, and the time-step update.
#include "expr/FitList.h"

#include <algorithm>
#include <cstdio>

#include "expr/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

FitContext::~FitContext() = default;

// The record owns both trees: the lookups hand theirs over through start_record, and this is where
// a stored tree is released.
FitRecord::~FitRecord() {
    Tree::free_tree(&definition);
    Tree::free_tree(&second);
}

// A region's own tree takes precedence, and the common definition serves the regions that have
// none.
const Tree* FitRecord::tree_for(int region) const {
    const Tree* t = regional.get(region);
    return t ? t : definition;
}

namespace {

// Depth-first search for a fargop node. The answer is stored once in has_argument, which makes
// validate_fits and validate_references pass over the record, since its value has no meaning until
// an argument is supplied. Children are numbered from 1 to arity, and a null child counts as not
// reading the argument.
bool reads_argument(const Tree* t) {
    if (!t) return false;
    if (t->op == op::fargop) return true;
    for (int k = 1; k <= t->arity; k++)
        if (reads_argument(t->child(k))) return true;
    return false;
}

// What a kind needs that is not here: assembly of projections, integrals and mesh sweeps.
const char* needs_assembly(int code) {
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
    case op::globalmin:
        return "GLOBALMIN";
    case op::globalmax:
        return "GLOBALMAX";
    default:
        return nullptr;
    }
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

// Record numbers start at 1, so number n lives in slot n - 1 and 0 can stand for no record in the
// lookups. The records are held by pointer, so a reference returned here stays good when append
// grows the list.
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
    records.back()->index = count();
    return count();
}

// A new record of the kind over the trees (taken).
static void start_record(FitRecord& r, Tree* definition, Tree* second, int code) {
    r.definition = definition;
    r.second = second;
    r.op = code;
    r.has_argument = reads_argument(definition) || reads_argument(second);
    if (code == op::timemin) r.value = 1e300;
    if (code == op::timemax) r.value = -1e300;
}

// The last record that `same` accepts; the lookups take the trees they are given, so a
// reused record's copies are freed.
template <class Same>
static int reuse(std::vector<std::unique_ptr<FitRecord>>& records, Same same, Tree*& a, Tree*& b) {
    for (int n = (int)records.size(); n >= 1; n--)
        if (same(*records[n - 1])) {
            Tree::free_tree(&a);
            Tree::free_tree(&b);
            return n;
        }
    return 0;
}

// The tree is consumed either way, freed on a match or stored in a new record, so the caller must
// not use it after the call. Number and order are compared exactly, and a record with a second
// tree does not match.
int FitList::find_value_integral(Tree* definition, int order, double number, int code) {
    TRACE_FN("FitList::find_value_integral");
    Tree* none = nullptr;
    auto same = [&](const FitRecord& r) {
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

// A null name is looked up as the empty name, so both find the same record.
int FitList::find_named_integral(Tree* definition, int selector, const char* name, int code) {
    std::vector<std::string> names{name ? name : ""};
    return find_multi_integral(definition, selector, names, code);
}

// The names are compared as an ordered list: {a, b} and {b, a} give two records.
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

// Both trees are consumed, as in the other lookups. They are compared in position, so swapping
// them gives a different record.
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

// A region below 1 means no particular region and gives the common definition.
Tree* FitList::regional_tree(int n, int region) const {
    const FitRecord& r = record(n);
    Tree* t = region >= 1 ? r.regional.get(region) : nullptr;
    return t ? t : r.definition;
}

void FitList::add_required_fits(NVector& list) const {
    // The length is read again on each turn, so fits appended here are visited too and the list
    // ends up closed under references. With list {1}, where 1 refers to 2 and 2 refers to 1 and 3,
    // it becomes {1, 2, 3}; add_unique is what ends the loop on a cycle.
    for (int i = 1; i <= list.length(); i++) {
        const FitRecord& r = record(list[i]);
        for (int k = 1; k <= r.references.length(); k++)
            list.add_unique(r.references[k]);
    }
}

void FitList::invalidate_fits(int level, const NVector* current) {
    for (auto& p : records) {
        FitRecord& r = *p;
        // A record updated at a lower level than the one given keeps its value unless it is marked
        // always stale. With level 2, a record of level 1 is skipped and one of level 2 goes on to
        // the next test.
        if (r.update_level < level && !r.always_stale) continue;
        // With a list given, only records that depend on one of its entries become stale, and this
        // holds for the always-stale ones as well. Without a list the level alone decides.
        if (current) {
            bool reads = false;
            for (int k = 1; k <= r.dependencies.length() && !reads; k++)
                reads = current->find(r.dependencies[k]) > 0;
            if (!reads) continue;
        }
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

// The flag is tested once without the lock, so a valid record costs no locking, and again under
// it, because another thread may have computed the value while this one waited. The acquire load
// pairs with the release store in validate_locked, which makes the value visible together with the
// flag.
double FitList::value(int n, FitContext& ctx) {
    FitRecord& r = record(n);
    if (!r.valid.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> lock(validation);
        if (!r.valid.load(std::memory_order_acquire)) {
            std::vector<int> path;
            validate_locked(r, ctx, path);
        }
    }
    return r.value;
}

// Recomputes the record even when it is marked valid, unlike value and validate_fits. The mutex is
// recursive, so an evaluation that comes back into value on the same thread does not block itself.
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
        // Each list entry starts its own path, because the path only guards against cycles within
        // one chain of references.
        std::vector<int> path;
        validate_locked(r, ctx, path);
    }
}

// Stale references first; a record on the current path (itself, or a cycle) is skipped.
void FitList::validate_references(FitRecord& r, FitContext& ctx, std::vector<int>& path) {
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
    // References come first because evaluating this record may read their values. A raise anywhere
    // below leaves the record stale, since the flag is set only at the end.
    validate_references(r, ctx, path);
    switch (r.op) {
    case op::valop:
        r.value = evalat(r, ctx);
        break;
    case op::timemin:
    case op::timemax:
        extremum(r, ctx);
        break;
    case op::bdryint:
        if (ctx.dimension() >= 1 && ctx.dimension() <= 3) assembly_missing("BINTEGRAL", r.index);
        break;
    // Nothing is computed for these two here: the value stays as it is and is marked valid. The
    // running sum of a timeint advances in step_time_fits alone, so validating it repeatedly does
    // not add to it.
    case op::timeint:
    case op::Frontop:
        break;
    case op::resolfun:
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
        return; // stays stale: used or computed elsewhere
    default:
        if (const char* what = needs_assembly(r.op)) assembly_missing(what, r.index);
        Exec_Error("Illegal FIT operator");
    }
    r.valid.store(true, std::memory_order_release);
}

double FitList::evalat(FitRecord& r, FitContext& ctx) {
    TRACE_FN("Fit::evalat");
    const Tree* p = r.second;
    if (!p || p->op != op::pointval) script_error_at(p, "Coordinate Point Expected");
    int dim = ctx.dimension();
    // The coordinates are evaluated before set_position moves the context to the point, so they
    // are taken at the position the caller had. Coordinates beyond the dimension are 0.
    DPoint3 at{ctx.eval(p->c1()), dim >= 2 ? ctx.eval(p->c2()) : 0.0,
               dim >= 3 ? ctx.eval(p->c3()) : 0.0};
    double min_local = 0;
    int cell = ctx.find_cell(at, min_local);
    if (cell == 0) return 0;
    // A negative cell number is still used when the smallest local coordinate is not below -0.1.
    // For cell -7 with -0.05 the expression is evaluated in cell 7; with -0.2 it is an error. A
    // cell of 0 gave the value 0 above.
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
    // The comparison is strict, so a tie keeps the earlier time. For a timemin with values 3, 2, 2
    // at times 1, 2, 3 the result is 2 with time 2.
    if (r.op == op::timemin ? c < r.value : c > r.value) {
        r.value = c;
        r.extremum_time = ctx.time();
    }
}

void FitList::step_time_fits(const NVector& list, double t0, double t1, FitContext& ctx) {
    TRACE_FN("Fit::step_time_fits");
    std::lock_guard<std::recursive_mutex> lock(validation);
    for (int i = 1; i <= list.length(); i++) {
        FitRecord& r = record(list[i]);
        if (r.op == op::timeint) {
            std::vector<int> path;
            validate_references(r, ctx, path);
            // Trapezoidal rule. For this kind extremum_position is scratch storage: x holds the
            // integrand at the end of the previous step and y the time reached. With 2 stored, 4
            // now and a step from 1 to 1.5, the sum grows by (4 + 2) / 2 * 0.5 = 1.5. The old x
            // must be read before it is overwritten.
            double c = ctx.eval(r.definition);
            double d = r.extremum_position.x;
            r.extremum_position.y = t1;
            r.extremum_position.x = c;
            r.value += (c + d) / 2 * (t1 - t0);
            // The sum is advanced once per call, so a step must not be passed in twice.
            r.valid.store(true, std::memory_order_release);
        } else if (r.op == op::timemin || r.op == op::timemax) {
            std::vector<int> path;
            validate_locked(r, ctx, path);
        }
    }
}
