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

const char* const value_type_names[] = {"Scalar", "Vector", "Complex", "CxVector", "Array",
                                        "Matrix", "Tensor", "String",  "Point",    "Unknown"};

// Slot i of v holds tree (taken), growing v to reach i; returns whether a tree was replaced.
bool store(TreeVector& v, int i, Tree* tree) {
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

TreeVector& layer_row(TreeVectorList& list, int layer) {
    if (list.length() < layer) list.resize(layer, std::max(list.capacity, layer));
    return list.row(layer);
}

void clear_set(NVector& s) {
    s.resize(0, s.capacity());
}

bool is_literal(const Tree* t) {
    return t && (t->op == op::realval || t->op == op::realzero);
}

} // namespace

ParamRecord::~ParamRecord() {
    Tree::free_tree(&def);
    Tree::free_tree(&locked);
}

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
        if (at) script_error(at, "%s", text);
        Exec_Error(text);
    }
    auto r = std::make_unique<ParamRecord>();
    r->symbol = symbol;
    r->number = count() + 1;
    if (symbol && symbol->name.length > longest_name) longest_name = symbol->name.length;
    records.push_back(std::move(r));
    return count();
}

bool Parameter::define(int n, int region, int layer, Tree* tree) {
    TRACE_FN("Parameter::define");
    ParamRecord& r = record(n);
    if (region <= 0 && layer <= 0) {
        Tree::free_tree(&r.def);
        r.def = tree;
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
    r.regional = true;
    return replaced;
}

Tree* Parameter::lookup(int n, int region, int layer) const {
    const ParamRecord& r = record(n);
    Tree* t = r.def;
    if (!r.regional) return t;
    if (region > 0 && r.per_region.get(region)) t = r.per_region.get(region);
    if (layer > 0 && r.per_layer.get(layer)) t = r.per_layer.get(layer);
    if (region > 0 && layer > 0 && layer <= r.per_layer_region.length()) {
        Tree* both = r.per_layer_region.row(layer).get(region);
        if (both) return both;
    }
    return t;
}

Tree* Parameter::get(int n, int domain_region) const {
    const ParamRecord& r = record(n);
    Tree* fallback = r.locked ? r.locked : r.def;
    if (domain_region <= 0) return fallback;
    const TreeVector& v =
        r.locked_region.length() >= domain_region ? r.locked_region : r.per_region;
    if (v.length() < domain_region) return fallback;
    Tree* t = v.get(domain_region);
    return t ? t : fallback;
}

void Parameter::set_locked(int n, int domain_region, Tree* tree) {
    ParamRecord& r = record(n);
    if (domain_region <= 0) {
        Tree::free_tree(&r.locked);
        r.locked = tree;
        return;
    }
    store(r.locked_region, domain_region, tree);
}

bool Parameter::constant_index(const Tree* index, int& value) const {
    if (is_literal(index)) {
        value = index->op == op::realzero ? 0 : (int)index->value();
        return true;
    }
    if (!scan)
        Exec_Error("The dependency scan of a computed ARRAY or MATRIX index needs the "
                   "expression Modifier, which is not available");
    return scan->constant_index(index, value);
}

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
            if (with_deps) set.merge_sorted(record(p).deps);
        }
}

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
            bool same = !constant_index(t->child(1), row) || row == element;
            if (t->op == op::matrixix)
                same = same && (!constant_index(t->child(2), col) || col == column);
            if (same) return self_reference();
        }
        break;
    default:
        break;
    }
    for (int k = 1; k <= t->arity && k <= 3; k++)
        if (!scan_walk(t->child(k), deps, region, param, element, column)) return false;
    return true;
}

bool Parameter::get_modifier(const Tree* tree, NVector& deps, int region, int param, int element,
                             int column) {
    return scan_walk(tree, deps, region, param, element, column);
}

void Parameter::mark_dependencies(const Tree* t, NVector& set) const {
    if (!t) return;
    if (t->op == op::param || t->op == op::stageparam) {
        if (t->index > 0) {
            set.insert_sorted((uint16_t)t->index);
            set.merge_sorted(record(t->index).deps);
        }
    } else if (t->op == op::tableval) {
        add_table_params(t, set, true);
    }
    for (int k = 1; k <= t->arity && k <= 3; k++)
        mark_dependencies(t->child(k), set);
}

int Parameter::param_dependencies() {
    TRACE_FN("Parameter::param_dependencies");
    self_region = self_param = 0;
    const int n = count();

    // Direct dependencies of every definition.
    for (int p = 1; p <= n; p++) {
        ParamRecord& r = *records[p - 1];
        clear_set(r.deps);
        get_modifier(r.def, r.deps, 0, p, 0, 0);
        if (r.is_array()) {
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
            for (int l = 1; l <= r.per_layer_region.length(); l++) {
                const TreeVector& row = r.per_layer_region.row(l);
                for (int k = 1; k <= row.length(); k++)
                    get_modifier(row.get(k), r.deps, l, p, 0, 0);
            }
        }
    }

    // Transitive closure: each set becomes every parameter reachable through one or more
    // dependencies.  Strongly connected components (iterative Tarjan) are completed in
    // reverse topological order, so each component reads finished sets only.
    std::vector<int> comp(n + 1, 0), low(n + 1, 0), num(n + 1, 0), stack;
    std::vector<char> on_stack(n + 1, 0);
    std::vector<std::vector<uint16_t>> reach; // per component
    std::vector<std::pair<int, int>> call;    // (node, next dependency index)
    std::vector<int> mark(n + 1, 0);
    int counter = 0;
    for (int root = 1; root <= n; root++) {
        if (num[root]) continue;
        call.push_back({root, 1});
        num[root] = low[root] = ++counter;
        stack.push_back(root);
        on_stack[root] = 1;
        while (!call.empty()) {
            auto& [v, i] = call.back();
            const NVector& d = records[v - 1]->deps;
            if (i <= d.length()) {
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
            int vv = v;
            call.pop_back();
            if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[vv]);
            if (low[vv] != num[vv]) continue;
            // vv roots a component: pop it and build its set.
            int c = (int)reach.size() + 1;
            std::vector<int> members;
            int x;
            do {
                x = stack.back();
                stack.pop_back();
                on_stack[x] = 0;
                comp[x] = c;
                members.push_back(x);
            } while (x != vv);
            std::vector<uint16_t> set;
            auto take = [&](int m) {
                if (mark[m] != c) {
                    mark[m] = c;
                    set.push_back((uint16_t)m);
                }
            };
            for (int m : members) {
                const NVector& dm = records[m - 1]->deps;
                for (int k = 1; k <= dm.length(); k++) {
                    int w = dm[k];
                    if (w < 1 || w > n) continue;
                    take(w);
                    if (comp[w] != c)
                        for (uint16_t y : reach[comp[w] - 1])
                            take(y);
                }
            }
            if (members.size() > 1)
                for (int m : members)
                    take(m);
            std::sort(set.begin(), set.end());
            reach.push_back(std::move(set));
        }
    }
    for (int p = 1; p <= n; p++) {
        NVector& d = records[p - 1]->deps;
        clear_set(d);
        for (uint16_t m : reach[comp[p] - 1])
            d.push(m);
    }

    // Regional dependence and recursion.
    for (int j = 1; j <= n; j++) {
        ParamRecord& r = *records[j - 1];
        const NVector& d = r.deps;
        for (int k = 1; k <= d.length(); k++) {
            int m = d[k];
            if (records[m - 1]->regional) r.regional = true;
            if (m != j) continue;
            std::string text = "Recursive definition of ";
            text += r.name();
            text += "\n";
            for (int i = 1; i <= k; i++) {
                text += "->";
                text += records[d[i] - 1]->name();
                text += "\n";
            }
            // The raiser writes the message to the thread's log.
            script_error_at(r.def, "%s", text.c_str());
        }
    }

    // Order: at each position the first parameter found by following, from the current
    // occupant, the first dependency not yet placed.  Positions before b never change
    // again, so each parameter's scan resumes where it stopped.
    order.resize(0, n);
    for (int k = 1; k <= n; k++)
        order.push((uint16_t)k);
    std::vector<int> pos(n + 1), cursor(n + 1, 1), visited(n + 1, 0);
    for (int k = 1; k <= n; k++)
        pos[k] = k;
    for (int b = 1; b < n; b++) {
        int p = order[b];
        visited[p] = b;
        for (;;) {
            const NVector& d = records[p - 1]->deps;
            int& c = cursor[p];
            while (c <= d.length() && pos[d[c]] <= b)
                c++;
            if (c > d.length()) break;
            int m = d[c];
            if (visited[m] == b)
                script_error_at(records[p - 1]->def, "Unable to order parameters.");
            int at = pos[m];
            order[b] = (uint16_t)m;
            order[at] = (uint16_t)p;
            pos[p] = at;
            pos[m] = b;
            visited[m] = b;
            p = m;
        }
    }
    return self_region * 65536 + self_param;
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
                    int pad = k < 10 ? 3 : k < 100 ? 2 : k < 1000 ? 1 : 0;
                    fprintf(f, "                           %*s[%d] :", pad, " ", k);
                    print_tree(f, r.elements.get(k));
                }
        } else if (r.is_matrix()) {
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
        if (detail && r.deps.length() > 0) {
            fprintf(f, "%*s DEPENDS ON:   ", w + 44, "");
            for (int k = 1; k <= r.deps.length(); k++)
                fprintf(f, "%s%s", k > 1 ? ", " : "", record(r.deps[k]).name());
            fprintf(f, "\n");
        }
    }
    fprintf(f, "\n\n");
    fflush(f);
}

void Parameter::list_name(FILE* f, int n, int indent, int& running) const {
    if (++running > 10) {
        fprintf(f, "\n%*s", indent, "");
        running = 1;
    }
    fprintf(f, " %12.12s", record(n).name());
}
