/*
 * Keeps a problem's parameters by number, each with a global definition and optional ones per
 * region, layer or both, and works out how they depend on each other. After add and define have
 * filled the records, param_dependencies scans the definition trees into each record's deps,
 * reports recursion, spreads the regional flag and builds an order that puts a parameter after
 * those it depends on. deps holds direct dependencies; closures are followed through reach when
 * asked for. Closures, order and the listing's dependency lines therefore reflect the last
 * param_dependencies run, which has to be repeated after definitions change.
 */
#include "vocabulary/Parameter.h"

#include "trees/CSETable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Indexed by value_type 0 to 9; the last entry also serves values outside that range.
const char* const value_type_names[] = {"Scalar", "Vector", "Complex", "CxVector", "Array",
                                        "Matrix", "Tensor", "String",  "Point",    "Unknown"};

// Slot i of v holds tree (taken), growing v to reach i; returns whether a tree was replaced.
bool store(TreeVector& v, int i, Tree* tree) {
    // Capacity is rounded up in steps of 16: slot 5 asks for 16 slots, slot 16 for 32. The slots
    // that come into use are set to null so that a leftover pointer is not taken for a replaced
    // tree.
    if (v.length() < i) {
        int old = v.length();
        v.resize(i, std::max(v.capacity, (i / 16 + 1) * 16));
        for (int k = old + 1; k <= i; k++)
            v.trees[k] = nullptr;
    }
    Tree* old = v.trees[i];
    v.trees[i] = tree;
    bool replaced = old != nullptr;
    Tree::free_tree(&old);
    return replaced;
}

// The returned reference lasts until the list grows again, since growing moves the rows to a new
// array.
TreeVector& layer_row(TreeVectorList& list, int layer) {
    if (list.length() < layer) list.resize(layer, std::max(list.capacity, layer));
    return list.row(layer);
}

void clear_set(NVector& s) {
    s.resize(0, s.capacity());
}

// A zero has an operator of its own, so both forms have to be tested.
bool is_literal(const Tree* t) {
    return t && (t->op == op::realval || t->op == op::realzero);
}

} // namespace

// Frees the two trees held as plain pointers; the TreeVector members free theirs in their own
// destructors.
ParamRecord::~ParamRecord() {
    Tree::free_tree(&def);
    Tree::free_tree(&locked);
}

// A record without a symbol is neither array, matrix nor function, and its name is empty.
bool ParamRecord::is_array() const {
    return symbol && symbol->kind == sym::array;
}

bool ParamRecord::is_matrix() const {
    return symbol && symbol->kind == sym::matrix;
}

bool ParamRecord::is_function() const {
    return symbol && symbol->kind == sym::user_function;
}

const char* ParamRecord::name() const {
    return symbol ? symbol->name.c_str() : "";
}

Parameter::~Parameter() {
    clear();
}

void Parameter::clear() {
    records.clear();
    tables.destruct();
    clear_set(order);
    clear_set(used);
    self_region = self_param = 0;
    longest_name = 0;
}

// Records are allocated one by one, so a reference obtained here stays valid when later calls to
// add enlarge the vector.
ParamRecord& Parameter::record(int n) {
    if (n < 1 || n > count()) {
        char text[80];
        snprintf(text, sizeof text, "UNDEFINED PARAM %d of %d", n, count());
        Exec_Error(text);
    }
    return *records[n - 1];
}

const ParamRecord& Parameter::record(int n) const {
    return const_cast<Parameter*>(this)->record(n);
}

int Parameter::add(IDRecord* symbol, const TextLoc* at) {
    // Dependency sets and the order hold parameter numbers in 16 bits.
    if (count() >= max_count) {
        char text[120];
        snprintf(text, sizeof text, "Too many parameters: %s would be number %d of at most %d",
                 symbol ? symbol->name.c_str() : "", count() + 1, max_count);
        // A caller that has a source position gets the error reported against the script text.
        if (at) script_error(at, "%s", text);
        Exec_Error(text);
    }
    auto r = std::make_unique<ParamRecord>();
    r->symbol = symbol;
    r->number = count() + 1;
    // The longest name sets the width of the name column in summarize.
    if (symbol && symbol->name.length > longest_name) longest_name = symbol->name.length;
    records.push_back(std::move(r));
    return count();
}

// Takes the tree and picks the store from the two numbers. For parameter 3, region 2 with layer 0
// goes to per_region slot 2, region 0 with layer 4 to per_layer slot 4, and region 2 with layer 4
// to slot 2 of row 4 in per_layer_region.
bool Parameter::define(int n, int region, int layer, Tree* tree) {
    TRACE_FN("Parameter::define");
    ParamRecord& r = record(n);
    if (region <= 0 && layer <= 0) {
        Tree::free_tree(&r.def);
        r.def = tree;
        // The result reports replacement for region and layer definitions; a global one gives
        // false whether or not it replaced a tree.
        return false;
    }
    bool replaced;
    if (layer <= 0) {
        replaced = store(r.per_region, region, tree);
    } else {
        replaced = region <= 0 ? store(r.per_layer, layer, tree)
                               : store(layer_row(r.per_layer_region, layer), region, tree);
        r.layered = true;
    }
    // Without this flag lookup would return the global definition and not consult the three
    // stores.
    r.regional = true;
    return replaced;
}

// The most specific definition wins: layer with region, then layer, then region, then the global
// one. If region 2 and layer 4 each have a definition but the pair has none, lookup(n, 2, 4)
// returns the layer's. The record keeps ownership of the result, which may be null.
Tree* Parameter::lookup(int n, int region, int layer) const {
    const ParamRecord& r = record(n);
    Tree* t = r.def;
    if (!r.regional) return t;
    if (region > 0 && r.per_region.get(region)) t = r.per_region.get(region);
    if (layer > 0 && r.per_layer.get(layer)) t = r.per_layer.get(layer);
    // row() raises an error past the last layer, so the length is tested first; get() needs no
    // such test for the region.
    if (region > 0 && layer > 0 && layer <= r.per_layer_region.length()) {
        Tree* both = r.per_layer_region.row(layer).get(region);
        if (both) return both;
    }
    return t;
}

// Prefers the locked trees over the definitions, and a region's tree over the global one. The
// record keeps ownership of the result.
Tree* Parameter::get(int n, int domain_region) const {
    const ParamRecord& r = record(n);
    Tree* fallback = r.locked ? r.locked : r.def;
    if (domain_region <= 0) return fallback;
    // The choice is made for the whole vector, not per slot. If locked_region reaches region 3 but
    // slot 3 is null, the fallback is returned even when per_region has a tree there.
    const TreeVector& v =
        r.locked_region.length() >= domain_region ? r.locked_region : r.per_region;
    if (v.length() < domain_region) return fallback;
    Tree* t = v.get(domain_region);
    return t ? t : fallback;
}

// Takes the tree, freeing the one it replaces. Definitions stay untouched, so lookup is unaffected
// while get sees the change.
void Parameter::set_locked(int n, int domain_region, Tree* tree) {
    ParamRecord& r = record(n);
    if (domain_region <= 0) {
        Tree::free_tree(&r.locked);
        r.locked = tree;
        return;
    }
    store(r.locked_region, domain_region, tree);
}

// Returns whether the index has a constant value and stores it in value. Literals are answered
// here; any other expression goes to scan, which must be set by then.
bool Parameter::constant_index(const Tree* index, int& value) const {
    if (is_literal(index)) {
        // The conversion to int drops a fraction, so a literal 2.9 selects element 2.
        value = index->op == op::realzero ? 0 : (int)index->value();
        return true;
    }
    if (!scan)
        Exec_Error("The dependency scan of a computed ARRAY or MATRIX index needs the "
                   "expression Modifier, which is not available");
    return scan->constant_index(index, value);
}

// Adds the parameters among a table's three keys to set, and with with_deps also their closures.
void Parameter::add_table_params(const Tree* t, NVector& set, bool with_deps) const {
    if (t->index < 1 || t->index > tables.count()) {
        char text[160];
        snprintf(text, sizeof text, "Table %d is not in the problem's table list (%d tables)",
                 (int)t->index, tables.count());
        Exec_Error(text);
    }
    const Table& table = tables[t->index];
    for (int i = 0; i < 3; i++)
        if (table.keys[i] > 100 && table.keys[i] - 100 <= count()) {
            int p = record(table.keys[i] - 100).number;
            set.insert_sorted((uint16_t)p);
            if (with_deps) merge_closure(p, set);
        }
}

// Appends to out the parameters reachable from p that are not yet marked in seen. Passing the same
// seen and out to several calls gathers a union without walking any part twice. p itself is
// appended just when a dependency leads back to it: with 1 naming 2 and 2 naming 3, starting at 1
// gives 2 and 3; if 3 also names 1, then 1 is included.
void Parameter::reach(int p, std::vector<char>& seen, std::vector<uint16_t>& out) const {
    const int n = count();
    if (seen.empty()) seen.assign(n + 1, 0);
    // An explicit stack keeps long dependency chains off the call stack.
    std::vector<int> stack{p};
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        const NVector& d = records[v - 1]->deps;
        for (int k = 1; k <= d.length(); k++) {
            const int w = d[k];
            if (w < 1 || w > n || seen[w]) continue;
            seen[w] = 1;
            out.push_back((uint16_t)w);
            stack.push_back(w);
        }
    }
}

void Parameter::dependency_closure(int p, NVector& out) const {
    clear_set(out);
    if (p < 1 || p > count()) return;
    std::vector<char> seen;
    std::vector<uint16_t> members;
    reach(p, seen, members);
    // reach delivers members in the order it finds them, while sets are kept ascending.
    std::sort(members.begin(), members.end());
    for (uint16_t m : members)
        out.push(m);
}

// Adds what p depends on, not p itself; callers insert p separately.
void Parameter::merge_closure(int p, NVector& set) const {
    if (p < 1 || p > count() || records[p - 1]->deps.length() == 0) return;
    std::vector<char> seen;
    std::vector<uint16_t> members;
    reach(p, seen, members);
    merge_into(set, members);
}

// Forms the sorted union of both inputs: set {2, 5} with members 5 and 3 becomes {2, 3, 5}. One
// sort replaces many single insertions. members is used as work space and ends up holding the
// union.
void Parameter::merge_into(NVector& set, std::vector<uint16_t>& members) {
    if (members.empty()) return;
    // The set's own entries must be saved here before clear_set empties it below.
    for (int k = 1; k <= set.length(); k++)
        members.push_back(set[k]);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    clear_set(set);
    for (uint16_t m : members)
        set.push(m);
}

// Collects the parameters that a definition of param names into deps. It returns false at the
// first reference of param to itself, which it notes in self_region and self_param instead of
// deps; entries collected up to then remain.
bool Parameter::scan_walk(const Tree* t, NVector& deps, int region, int param, int element,
                          int column) {
    if (!t) return true;
    auto self_reference = [&]() {
        self_region = region;
        self_param = param;
        return false;
    };
    switch (t->op) {
    case op::param:
    case op::stageparam:
    case op::arrayref:
    case op::matrixref:
    case op::function:
        if (t->index == param) return self_reference();
        deps.insert_sorted((uint16_t)record(t->index).number);
        break;
    case op::tableval:
        // No check against param is made here, so a table keyed by the parameter itself enters
        // deps and is later found as a recursion.
        add_table_params(t, deps, false);
        break;
    case op::arrayix:
    case op::matrixix:
        if (t->index != param) {
            deps.insert_sorted((uint16_t)record(t->index).number);
        } else {
            // The element may be the one being defined unless its indices are constant
            // and name another element.
            int row = 0, col = 0;
            // While element 3 of an array is defined, index 2 is allowed, index 3 is a self
            // reference, and an index that is not constant counts as one too.
            bool same = !constant_index(t->child(1), row) || row == element;
            if (t->op == op::matrixix)
                same = same && (!constant_index(t->child(2), col) || col == column);
            if (same) return self_reference();
        }
        break;
    default:
        break;
    }
    // Children are walked for references as well, since an index expression can name further
    // parameters.
    for (int k = 1; k <= t->arity && k <= 3; k++)
        if (!scan_walk(t->child(k), deps, region, param, element, column)) return false;
    return true;
}

// Returns false on a self reference. param_dependencies ignores the result and reads self_region
// and self_param at the end.
bool Parameter::get_modifier(const Tree* tree, NVector& deps, int region, int param, int element,
                             int column) {
    return scan_walk(tree, deps, region, param, element, column);
}

// Adds to set the parameters named in t together with everything they depend on. The closures are
// gathered in members and merged once at the end, so a parameter reached from several places is
// expanded a single time.
void Parameter::mark_dependencies(const Tree* t, NVector& set) const {
    std::vector<char> seen;
    std::vector<uint16_t> members;
    mark_walk(t, set, seen, members);
    merge_into(set, members);
}

void Parameter::mark_walk(const Tree* t, NVector& set, std::vector<char>& seen,
                          std::vector<uint16_t>& members) const {
    if (!t) return;
    if (t->op == op::param || t->op == op::stageparam) {
        if (t->index > 0) {
            set.insert_sorted((uint16_t)t->index);
            record(t->index); // an unknown number is refused
            reach(t->index, seen, members);
        }
    } else if (t->op == op::tableval) {
        add_table_params(t, set, true);
    }
    for (int k = 1; k <= t->arity && k <= 3; k++)
        mark_walk(t->child(k), set, seen, members);
}

// Returns 0 when no definition refers to itself, else region times 65536 plus the parameter
// number. A self reference in element 2 of array 5 gives 2 * 65536 + 5 = 131077; one in the global
// definition of parameter 5 gives 5. If there are several, the last one scanned is returned.
int Parameter::param_dependencies() {
    TRACE_FN("Parameter::param_dependencies");
    self_region = self_param = 0;
    const int n = count();

    // Direct dependencies of every definition.
    for (int p = 1; p <= n; p++) {
        ParamRecord& r = *records[p - 1];
        // Emptied first because the scan adds to the set, and a repeated run would otherwise keep
        // dependencies of replaced definitions.
        clear_set(r.deps);
        get_modifier(r.def, r.deps, 0, p, 0, 0);
        if (r.is_array()) {
            // For arrays the element number is passed as the region too, so it is what a self
            // reference reports; matrices pass the row.
            for (int k = 1; k <= r.elements.length(); k++)
                get_modifier(r.elements.get(k), r.deps, k, p, k, 0);
        } else if (r.is_matrix()) {
            for (int i = 1; i <= r.rows.length(); i++) {
                const TreeVector& row = r.rows.row(i);
                for (int j = 1; j <= row.length(); j++)
                    get_modifier(row.get(j), r.deps, i, p, i, j);
            }
        } else if (r.regional) {
            for (int k = 1; k <= r.per_region.length(); k++)
                get_modifier(r.per_region.get(k), r.deps, k, p, 0, 0);
            for (int l = 1; l <= r.per_layer.length(); l++)
                get_modifier(r.per_layer.get(l), r.deps, l, p, 0, 0);
            // The layer, not the region, is what a self reference reports from these trees.
            for (int l = 1; l <= r.per_layer_region.length(); l++) {
                const TreeVector& row = r.per_layer_region.row(l);
                for (int k = 1; k <= row.length(); k++)
                    get_modifier(row.get(k), r.deps, l, p, 0, 0);
            }
        }
    }

    // Components of the dependency graph (iterative Tarjan), completed in
    // reverse topological order, so a component's successors are complete
    // first.  The sets stay as the definitions name them; the closure is
    // followed through the graph where it is needed, so this costs about the
    // size of the graph.  A component is regional when a member is or a member
    // depends on a regional component; its members are recursive when it has
    // more than one or a member names itself.
    std::vector<int> comp(n + 1, 0), low(n + 1, 0), num(n + 1, 0), stack;
    std::vector<int> members;
    // Component numbers start at 1, so entry 0 of comp_regional is a filler.
    std::vector<char> on_stack(n + 1, 0), comp_regional(1, 0);
    std::vector<std::pair<int, int>> call; // (node, next dependency index)
    int counter = 0, components = 0, first_recursive = 0;
    for (int root = 1; root <= n; root++) {
        if (num[root]) continue;
        call.push_back({root, 1});
        num[root] = low[root] = ++counter;
        stack.push_back(root);
        on_stack[root] = 1;
        while (!call.empty()) {
            // v and i refer into call, so nothing may use them after the push_back below, which
            // can move the vector; that branch goes straight on to the next round.
            auto& [v, i] = call.back();
            const NVector& d = records[v - 1]->deps;
            if (i <= d.length()) {
                // The index advances before any descent, so the node resumes at its next
                // dependency.
                int w = d[i++];
                if (w < 1 || w > n) continue;
                if (!num[w]) {
                    num[w] = low[w] = ++counter;
                    stack.push_back(w);
                    on_stack[w] = 1;
                    call.push_back({w, 1});
                } else if (on_stack[w]) {
                    low[v] = std::min(low[v], num[w]);
                }
                continue;
            }
            // Copied because v refers to the element that pop_back removes.
            const int vv = v;
            call.pop_back();
            if (!call.empty()) {
                int& up = low[call.back().first];
                up = std::min(up, low[vv]);
            }
            // Equality means vv is the first discovered node of its component, whose members are
            // the stack entries down to vv. Otherwise they wait for that node.
            if (low[vv] != num[vv]) continue;
            const int c = ++components;
            members.clear();
            int x;
            do {
                x = stack.back();
                stack.pop_back();
                on_stack[x] = 0;
                comp[x] = c;
                members.push_back(x);
            } while (x != vv);
            bool regional = false, cyclic = members.size() > 1;
            for (int m : members) {
                regional = regional || records[m - 1]->regional;
                const NVector& dm = records[m - 1]->deps;
                for (int k = 1; k <= dm.length(); k++) {
                    const int w = dm[k];
                    if (w < 1 || w > n) continue;
                    // A dependency outside this component belongs to a finished one, so its
                    // comp_regional entry exists; the entry for c itself is appended after this
                    // loop.
                    if (comp[w] == c)
                        cyclic = true;
                    else if (comp_regional[comp[w]])
                        regional = true;
                }
            }
            comp_regional.push_back(regional);
            if (cyclic)
                for (int m : members)
                    if (first_recursive == 0 || m < first_recursive) first_recursive = m;
        }
    }
    // A parameter with a plain definition becomes regional here when something it depends on is,
    // directly or through others, because its value then varies by region as well.
    for (int p = 1; p <= n; p++)
        if (comp_regional[comp[p]]) records[p - 1]->regional = true;

    // Recursion: the lowest-numbered parameter that reaches itself, with the
    // members of its closure up to itself in ascending order.
    if (first_recursive > 0) {
        const int j = first_recursive;
        NVector d;
        dependency_closure(j, d);
        std::string text = "Recursive definition of ";
        text += records[j - 1]->name();
        text += "\n";
        for (int i = 1; i <= d.length() && d[i] <= j; i++) {
            text += "->";
            text += records[d[i] - 1]->name();
            text += "\n";
        }
        // The raiser writes the message to the thread's log.
        script_error_at(records[j - 1]->def, "%s", text.c_str());
    }

    order_by_dependencies();
    return self_region * 65536 + self_param;
}

// The order: at each position b the parameter found by following, from the
// current occupant, the lowest-numbered parameter of its closure not yet placed,
// and from that one the same way, until one whose closure is all placed; it takes
// position b, and each parameter of the walk moves to the position of the next.
//
// The walk is kept between positions instead of being retraced: the parameters
// of the last walk but its end still follow each other, and only the last one's
// step changes.  The walk's parameters are a stack whose positions are a queue
// (placing the end at b shifts every position of the walk by one place), so a
// step costs a push or a pop.  The lowest unplaced member of a closure is kept
// per parameter and stays right while that member is unplaced (a placed
// parameter depends on placed ones only, so it leaves every closure without
// cutting it); otherwise it is found again from the direct dependencies.
void Parameter::order_by_dependencies() {
    const int n = count();
    order.resize(0, n);
    for (int k = 1; k <= n; k++)
        order.push((uint16_t)k);
    if (n == 0) return;
    // pos is the inverse of order. lowest holds -1 for not computed, 0 for no unplaced member,
    // else the member's number. slot_index maps a position to its index in slots.
    std::vector<int> pos(n + 1), lowest(n + 1, -1), slot_index(n + 1, -1);
    std::vector<char> placed(n + 1, 0);
    for (int k = 1; k <= n; k++)
        pos[k] = k;
    auto deps = [&](int v) -> const NVector& { return records[v - 1]->deps; };
    // A remembered answer expires once that member is placed. 0 stays right, because placing more
    // parameters cannot add an unplaced one.
    auto known = [&](int v) {
        const int m = lowest[v];
        return m == 0 || (m > 0 && !placed[m]);
    };
    // The lowest unplaced member of v's closure (0: none), by a walk over the
    // dependencies whose own answers are not known.
    struct Frame {
        int node, next, best;
    };
    std::vector<Frame> frames;
    // Relies on a graph without cycles: a node being worked on is not marked, so a cycle would
    // push frames without end.
    auto lowest_unplaced = [&](int v) {
        if (known(v)) return lowest[v];
        frames.push_back({v, 1, n + 1});
        while (!frames.empty()) {
            Frame& f = frames.back();
            const NVector& d = deps(f.node);
            if (f.next <= d.length()) {
                const int w = d[f.next++];
                if (w < 1 || w > n || placed[w]) continue;
                if (known(w)) {
                    const int m = lowest[w];
                    // The candidate is w itself or something below it, whichever number is lower.
                    f.best = std::min(f.best, m > 0 ? std::min(w, m) : w);
                } else {
                    frames.push_back({w, 1, n + 1});
                }
                continue;
            }
            // best still at its starting value n + 1 means that no unplaced dependency was seen.
            const int done = f.node, m = f.best <= n ? f.best : 0;
            lowest[done] = m;
            frames.pop_back();
            if (!frames.empty()) {
                int& best = frames.back().best;
                best = std::min(best, m > 0 ? std::min(done, m) : done);
            }
        }
        return lowest[v];
    };
    // The walk: parameters walk[wh..] at positions slots[sh..], index for index.
    std::vector<int> walk, slots;
    size_t wh = 0, sh = 0;
    // While a parameter is on the walk its order and pos entries are out of date; they are written
    // back here when it leaves.
    auto settle = [&](size_t count) { // the first `count` leave the walk where they stand
        for (size_t t = 0; t < count; t++) {
            order[slots[sh + t]] = (uint16_t)walk[wh + t];
            pos[walk[wh + t]] = slots[sh + t];
        }
        wh += count;
        sh += count;
        // Once the walk is empty both vectors restart at index 0, which keeps their dead front
        // parts from growing.
        if (wh == walk.size()) {
            walk.clear();
            slots.clear();
            wh = sh = 0;
        }
    };
    auto join = [&](int v, int at) {
        walk.push_back(v);
        slot_index[at] = (int)slots.size();
        slots.push_back(at);
    };
    // With 1 naming 3 and 3 naming 2, position 1 walks from 1 to 2 and places 2, which shifts 1 to
    // position 2. Position 2 then walks from 1 to 3 and places 3, shifting 1 to position 3. The
    // result is 2, 3, 1. The last position needs no search, as one parameter is left.
    for (int b = 1; b < n; b++) {
        const int g = slot_index[b];
        // slot_index is not erased when positions leave the walk, so an entry counts just when it
        // lies in the live range and slots confirms it. The walk then continues from the parameter
        // standing at b; otherwise a new one starts with the occupant of b.
        if (g >= (int)sh && g < (int)slots.size() && slots[g] == b) {
            settle(size_t(g) - sh);
        } else {
            settle(walk.size() - wh);
            join(order[b], b);
        }
        for (int m; (m = lowest_unplaced(walk.back())) != 0;)
            join(m, pos[m]);
        const int end = walk.back();
        walk.pop_back();
        // Dropping the last parameter but the first position pairs each remaining parameter with
        // the position of its successor.
        sh++;
        order[b] = (uint16_t)end;
        pos[end] = b;
        placed[end] = 1;
        if (wh == walk.size()) {
            walk.clear();
            slots.clear();
            wh = sh = 0;
        }
    }
    // The parameters still on the walk take their final positions here.
    settle(walk.size() - wh);
}

void Parameter::print_tree(FILE* f, const Tree* t) const {
    Tree::pretty_print(t, f, nullptr, "\n");
}

void Parameter::summarize(FILE* f, bool detail) const {
    TRACE_FN("Parameter::summarize");
    const int w = (int)longest_name;
    fprintf(f, "\n==========================\n SUMMARIZE PARAMETERS\n==========================\n");
    fprintf(f, " Param %*s name     Type       Domain               Definition\n", w - 4, " ");
    fprintf(f, "%s\n", std::string(79, '-').c_str());
    for (int p = 1; p <= count(); p++) {
        const ParamRecord& r = *records[p - 1];
        fprintf(f, " %4d ", p);
        fprintf(f, " %*s ", w, r.name());
        if (r.is_array()) {
            fprintf(f, "    Array[%d]\n", r.elements.length());
            if (detail)
                for (int k = 1; k <= r.elements.length(); k++) {
                    // Padding shrinks as the element number gains digits, so the closing brackets
                    // line up up to 9999.
                    int pad = k < 10 ? 3 : k < 100 ? 2 : k < 1000 ? 1 : 0;
                    fprintf(f, "                           %*s[%d] :", pad, " ", k);
                    print_tree(f, r.elements.get(k));
                }
        } else if (r.is_matrix()) {
            // The column count is taken from the first row; the detail lines follow each row's own
            // length.
            int cols = r.rows.length() > 0 ? r.rows.row(1).length() : 0;
            fprintf(f, "    Matrix[%d][%d]\n", r.rows.length(), cols);
            if (detail)
                for (int i = 1; i <= r.rows.length(); i++) {
                    const TreeVector& row = r.rows.row(i);
                    for (int j = 1; j <= row.length(); j++) {
                        fprintf(f, "                           [%d][%d] :", i, j);
                        print_tree(f, row.get(j));
                    }
                }
        } else {
            if (r.is_function())
                fprintf(f, "User Function");
            else
                fprintf(
                    f, "%12.12s ",
                    value_type_names[r.value_type >= 0 && r.value_type <= 9 ? r.value_type : 9]);
            fprintf(f, " (GLOBAL)               : ");
            print_tree(f, r.def);
            if (r.locked) {
                // Merging common subexpressions works on a duplicate, so the locked tree kept in
                // the record is not altered by printing.
                Tree* copy = Tree::copy(r.locked);
                Tree::merge_common(copy, copy);
                // The copy is freed after printing, so its subexpressions are numbered in a
                // table of the listing's own, never in the problem's.
                CSETable own;
                Tree::link_common(copy, own);
                fprintf(f, "%*s => ", w + 44, "");
                print_tree(f, copy);
                Tree::free_tree(&copy);
            }
            for (int k = 1; k <= r.per_region.length(); k++)
                if (r.per_region.get(k)) {
                    fprintf(f, "%*s(REGION %3d)           : ", w + 20, " ", k);
                    print_tree(f, r.per_region.get(k));
                }
            for (int l = 1; l <= r.per_layer.length(); l++)
                if (r.per_layer.get(l)) {
                    fprintf(f, "%*s(LAYER %3d)            : ", w + 20, " ", l);
                    print_tree(f, r.per_layer.get(l));
                }
            for (int l = 1; l <= r.per_layer_region.length(); l++) {
                const TreeVector& row = r.per_layer_region.row(l);
                for (int k = 1; k <= row.length(); k++)
                    if (row.get(k)) {
                        fprintf(f, "%*s(LAYER %3d REGION %3d) : ", w + 20, " ", l, k);
                        print_tree(f, row.get(k));
                    }
            }
        }
        // Stays empty without detail or direct dependencies, which suppresses the line below. The
        // closure is printed, so indirect dependencies appear too.
        NVector all;
        if (detail && r.deps.length() > 0) dependency_closure(p, all);
        if (all.length() > 0) {
            fprintf(f, "%*s DEPENDS ON:   ", w + 44, "");
            for (int k = 1; k <= all.length(); k++)
                fprintf(f, "%s%s", k > 1 ? ", " : "", record(all[k]).name());
            fprintf(f, "\n");
        }
    }
    fprintf(f, "\n\n");
    fflush(f);
}

// running is the caller's count of names on the current line and is carried from call to call. The
// 11th name starts a new indented line and sets it back to 1.
void Parameter::list_name(FILE* f, int n, int indent, int& running) const {
    if (++running > 10) {
        fprintf(f, "\n%*s", indent, "");
        running = 1;
    }
    // Names are padded or cut to 12 characters to keep the columns aligned.
    fprintf(f, " %12.12s", record(n).name());
}
