// The store operations of the data constructs of a script: TABLE and TABLEDEF files
// read into the problem's tables, TABULATE tables filled from an expression or from
// lists, the table modifiers, and the transfer files filed for their reader.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>

#include "analysis/Formulas.h"
#include "evaluation/Evaluator.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "reader/PDEParserData.h"
#include "reader/ScriptTables.h"
#include "reader/TableParser.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Modifier.h"
#include "trees/IDRecord.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// The names a table file's coordinates are looked up in: the script's global names,
// then the built-in ones (coordinates); naming time declares it.
class StoreTableNames : public TableNameScope {
public:
    StoreTableNames(PDEParserData& d, const TextLoc& at) : d(d), at(at) {}
    bool has_names() const override { return true; }
    Symbol find(const char* name) const override {
        const IDRecord* r = d.global_name(name);
        // A name the script has merely mentioned, still of kind new_name, does not hide a built-in
        // one. If that gives nothing either, an empty Symbol reports the name as unknown.
        if (!r || r->kind == sym::new_name) r = d.builtins.lookup(name);
        if (!r || r->kind == sym::new_name) return {};
        switch (r->kind) {
        case sym::coordinate:
            return {coordinate, r->number};
        case sym::variable:
            return {variable, r->number};
        case sym::parameter:
            return {parameter, r->number};
        default:
            return {other, r->number};
        }
    }
    bool is_time(int c) const override { return c == CoordinateMetric::name_time; }
    bool is_time_name(const char* name) const override {
        // Without a problem object only the plain T is taken as time; otherwise the name must
        // equal the problem's own time name, case included.
        if (!d.pde) return std::strcmp(name, "T") == 0;
        return std::strcmp(name, d.pde->name_lists[1][CoordinateMetric::name_time].c_str()) == 0;
    }
    void declare_time() override { d.set_timedep(at); }

private:
    PDEParserData& d;
    TextLoc at;
};

// Stops with an error when no Formulas is linked, so callers use the reference without a test of
// their own.
Formulas& formulas_of(PDEParserData& d, const TextLoc& at) {
    if (!d.formulas)
        script_error(&at, "Tables need the problem's parameter table, which is not linked to "
                          "this parse");
    return *d.formulas;
}

TableList& tables_of(PDEParserData& d, const TextLoc& at) {
    return formulas_of(d, at).params.tables;
}

// The folder of the script and the path of a name beside it.
std::string beside_script(const PDEParserData& d, const std::string& name) {
    if (!d.problem || d.problem->folder.empty() || std::filesystem::path(name).is_absolute())
        return name;
    // Plain joining: the folder must already end in its separator, as in runs/ and a.tbl giving
    // runs/a.tbl.
    return d.problem->folder + name;
}

bool is_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A file named by the script: a name with a folder part as written, then under the
// script's folder; a bare name in the script's folder.  Empty when not found; `tried`
// gets the last path tried.
std::string find_file(const PDEParserData& d, const std::string& name, std::string& tried) {
    const bool has_folder = name.find('/') != std::string::npos;
    if (has_folder) {
        tried = name;
        if (is_file(name)) return name;
    }
    tried = beside_script(d, name);
    if (is_file(tried)) return tried;
    if (!has_folder && (!d.problem || d.problem->folder.empty()) && is_file(name)) return name;
    return std::string();
}

// The modifiers of a construct applied to one of its tables; the trees stay with the
// problem's table list.
void apply_modifiers(PDEParserData& d, Table& t, int kind, const Tree* first, const Tree* second) {
    Evaluator& e = d.formulas->bound_evaluator();
    t.apply_modifier(kind, first, second, &e);
}

// The modifier entry's trees handed to the table list; the kind.
int keep_modifiers(PDEParserData& d, PDEValue& mods, const Tree*& first, const Tree*& second) {
    // Passes ownership of the modifier trees to the table list and hands back plain pointers to
    // them. With mod_none the trees are freed instead and both pointers stay null, which
    // stage_dependent accepts.
    TableList& list = tables_of(d, mods.position);
    first = second = nullptr;
    const int kind = mods.integer;
    if (kind == Table::mod_none) {
        Tree::free_tree(&mods.tree);
        Tree::free_tree(&mods.tree2);
        return kind;
    }
    first = list.keep(mods.tree);
    second = list.keep(mods.tree2);
    mods.tree = mods.tree2 = nullptr;
    return kind;
}

// The constant values of a list of trees.
std::vector<double> constants(PDEParserData& d, const TreeVector& list, const TextLoc& at) {
    std::vector<double> out;
    for (int i = 1; i <= list.length(); ++i) {
        Tree* t = list[i];
        out.push_back(d.constize(t, t ? t->loc : at, true));
    }
    return out;
}

} // namespace

// Packs a dependency into one number: 1 to 3 for coordinates, 4 for time, 4 + n for variable n (5
// to 99), 100 + n for parameter n. The limit 32667 keeps the largest code at 32767, which still
// fits the int16_t slots it is stored in. 0 means the name cannot be a table coordinate; it also
// marks a free slot, so it must not become a valid code.
int PDEParserData::dependency_code(const IDRecord* r) {
    if (!r) return 0;
    switch (r->kind) {
    case sym::coordinate:
        if (r->number >= 1 && r->number <= 3) return r->number;
        return r->number == CoordinateMetric::name_time ? 4 : 0;
    case sym::variable:
        return r->number >= 1 && r->number <= 95 ? 4 + r->number : 0;
    case sym::parameter:
        return r->number >= 1 && r->number <= 32667 ? 100 + r->number : 0;
    default:
        return 0;
    }
}

bool PDEParserData::stage_dependent(const Tree* tree, bool optimised) const {
    // Parameters already visited are not entered again, which ends the walk when definitions refer
    // to each other and spares repeated work.
    std::unordered_set<int> seen;
    auto walk = [&](auto& self, const Tree* t) -> bool {
        if (!t) return false;
        if (t->op == op::stageval || t->op == op::stageparam) return true;
        if (t->op == op::realval || t->op == op::subref) return false;
        if (t->op == op::param && formulas && t->index >= 1 &&
            t->index <= formulas->params.count() && seen.insert(t->index).second) {
            const auto& r = formulas->params.record(t->index);
            if ((optimised && r.optimise) || self(self, r.def)) return true;
        }
        for (int k = 1; k <= t->arity; ++k)
            if (self(self, t->child(k))) return true;
        return false;
    };
    return walk(walk, tree);
}

double PDEParserData::evaluate_constant(const Tree* tree, const TextLoc& at) {
    TRACE_FN("PDEParserData::evaluate_constant");
    Evaluator& e = formulas_of(*this, at).bound_evaluator();
    // The evaluator is shared, so a status left by an earlier evaluation would otherwise fail this
    // one.
    e.status = 0;
    const double v = e.eval_root(tree);
    // A division by zero or the root of a negative number gives no value to keep.
    if (!std::isfinite(v) || e.status != 0)
        script_error(&at, "The value of this constant expression cannot be computed");
    return v;
}

int PDEParserData::start_table(PDEValue& file) {
    TRACE_FN("PDEActions::start_table");
    TableList& list = tables_of(*this, file.position);
    const std::string name = file.text.c_str();
    // The table is entered before its file is opened, because the reader is built around its
    // number. Its data come later, in read_tables.
    Table& t = list.add(name.c_str());
    t.position = file.position;
    table_reader = std::make_unique<TableReader>(t.number);
    table_names = std::make_unique<StoreTableNames>(*this, file.position);
    TableReader& r = *table_reader;
    r.tables = &list;
    r.names = table_names.get();
    r.position = file.position;
    auto open = [&](const std::string& path) {
        // The hook hears of a path before it is known whether the file exists, so a failed first
        // try is reported too.
        if (problem && problem->save_open_file) problem->save_open_file(path);
        return is_file(path) && r.token.open(path.c_str());
    };
    // The name as written is tried first, then the one beside the script. find_file, used for
    // transfer files, looks beside the script first for a bare name.
    if (!open(name) && !open(beside_script(*this, name))) {
        table_reader.reset();
        script_error(&file.position, "Missing TABLE File %s", name.c_str());
    }
    return t.number;
}

void PDEParserData::table_override(PDEValue& name) {
    if (!table_reader) Exec_Error("A table coordinate outside a TABLE construct");
    const int code = dependency_code(name.symbol);
    if (code == 0) script_error(&name.position, "Bad dependency selector");
    for (int16_t& k : table_reader->overrides)
        if (k == 0) {
            k = (int16_t)code;
            return;
        }
}

void PDEParserData::tabledef_name(PDEValue& construct, PDEValue& name) {
    if (!table_reader) Exec_Error("A table name outside a TABLEDEF construct");
    TableList& list = tables_of(*this, name.position);
    int n = table_reader->table_numbers[1];
    // integer2 counts the names so far. The first name takes the table start_table made; a further
    // one adds a table under the same file name and appends its number, so table_numbers follows
    // the order of the names in the script.
    if (construct.integer2 > 0) {
        Table& t = list.add(list[n].name.c_str());
        t.position = construct.position;
        n = t.number;
        table_reader->table_numbers.push(n);
    }
    ++construct.integer2;
    name.tree = new Tree(op::tableval, (int16_t)n);
    name.tree->loc = name.position;
}

void PDEParserData::start_tabulate(PDEValue& entry) {
    TRACE_FN("PDEActions::start_tabulate");
    TableList& list = tables_of(*this, entry.position);
    Table& t = list.add("Internal");
    t.position = entry.position;
    tabulate_table = t.number;
    // The construct's value is a node that refers to the table by number; the table is filled
    // later by one of the process_ methods.
    entry.tree = new Tree(op::tableval, (int16_t)t.number);
    entry.tree->loc = entry.position;
    entry.integer = t.number;
    // This scope holds the coordinate names and is closed by finish_tabulate.
    scopes.nest();
    tab_count = 0;
    for (int k = 0; k < 3; ++k)
        tab_args[k] = tab_outer[k] = nullptr;
    // While surrogate is set, tabulation_arg wants names the script already knows and files them
    // as the table's keys.
    surrogate = true;
}

void PDEParserData::tabulation_arg(PDEValue& v) {
    TRACE_FN("PDEParserData::tabulation_arg");
    const char* name = v.symbol ? v.symbol->name.c_str() : v.text.c_str();
    // A name used twice is found as the tabulation's own argument.
    SymTable* inner = scopes.innermost();
    if (inner->find(name, (int)std::strlen(name)))
        script_error(&v.position, "Duplicate Table Coordinate Name");
    if (surrogate) {
        IDRecord* known = v.symbol;
        if (!known || known->kind == sym::new_name)
            script_error(&v.position, "Surrogate TABLE coordinates must be known names\n(In "
                                      "order that value may later be computed.)");
        const int code = dependency_code(known);
        if (code == 0) script_error(&v.position, "Bad dependency selector");
        Table& t = tables_of(*this, v.position)[tabulate_table];
        for (int16_t& k : t.keys)
            if (k == 0) {
                k = (int16_t)code;
                break;
            }
    }
    if (tab_count >= 3) script_error(&v.position, "Too many Table Coordinates");
    IDRecord* r = static_cast<IDRecord*>(inner->insert(new IDRecord(name)));
    // The outer symbol is kept beside the new argument because process_tabulate hands it to
    // intercept_params.
    tab_outer[tab_count] = v.symbol;
    tab_args[tab_count] = r;
    ++tab_count;
    r->kind = sym::function_argument;
    // tab_count has already gone up, so positions run from 1 to 3 in the low four bits: with
    // function number 2 the third coordinate gets 2 * 16 + 3 = 35. process_tabulate opens its
    // frame under the same function number and fills slots 1 to 3 to match.
    r->number = (uint16_t)(table_function_number * 16 + tab_count);
}

void PDEParserData::start_tabulate_vs(PDEValue& range) {
    Table& t = tables_of(*this, range.position)[tabulate_table];
    const std::vector<double>& values = range.numbers;
    // Written as a negation so that equal values and NaN fail too: 0, 1, 1 stops at the third
    // value. A list of one value passes.
    for (size_t i = 1; i < values.size(); ++i)
        if (!(values[i] > values[i - 1]))
            script_error(&range.position, "Table Coordinates must be ascending");
    if (t.dimension >= 3) script_error(&range.position, "Too many Table Coordinates");
    // dimension is both the number of coordinates stored and the index of the next free one, so it
    // goes up after the list is filled.
    DVector& c = t.coordinates[t.dimension];
    c.resize(0, (int)values.size());
    for (double x : values)
        c.push(x);
    ++t.dimension;
    range.numbers.clear();
}

namespace {

// The end of a TABULATE: the scope of its coordinates closes, the modifiers apply.
void finish_tabulate(PDEParserData& d, Table& t, PDEValue& mods) {
    // Closes the scope start_tabulate opened and resets the tabulation state for the next
    // construct. The reference t stays usable, but tabulate_table no longer names the table after
    // this.
    d.close_function_scope();
    d.tab_count = 0;
    for (int k = 0; k < 3; ++k)
        d.tab_args[k] = d.tab_outer[k] = nullptr;
    d.surrogate = false;
    d.tabulate_table = 0;
    const Tree *first, *second;
    // Modifiers come last because they are applied to a table whose values are already filled in.
    const int kind = keep_modifiers(d, mods, first, second);
    if (d.stage_dependent(first) || d.stage_dependent(second)) t.staged = 1;
    apply_modifiers(d, t, kind, first, second);
}

} // namespace

void PDEParserData::process_tabulate(PDEValue& mods, PDEValue& expression) {
    TRACE_FN("PDEParserData::process_tabulate");
    Formulas& f = formulas_of(*this, expression.position);
    Table& t = f.params.tables[tabulate_table];
    Tree* e = expression.tree;
    expression.tree = nullptr;
    if (f.modifier) e = f.modifier->intercept_params(e, tab_outer, tab_count);
    {
        // The block ends before finish_tabulate, so the frame is closed and call_depth back at 0
        // when the modifiers use the same evaluator.
        node_build::Held function(e);
        Evaluator& ev = f.bound_evaluator();
        // The coordinates are the arguments of a call frame, closed however the filling ends.
        struct Frame {
            Evaluator& ev;
            ~Frame() { ev.call_depth = 0; }
        } frame{ev};
        ev.call_depth = 1;
        ev.frame_functions[1] = table_function_number;
        // Sets the three argument slots of frame 1 and evaluates; coordinates the table lacks are
        // passed as 0.
        auto at = [&](double a, double b, double c) {
            ev.frames[1][1] = a;
            ev.frames[1][2] = b;
            ev.frames[1][3] = c;
            return ev.eval_root(function.t);
        };
        const int n = t.dimension;
        const DVector &x = t.coordinates[0], &y = t.coordinates[1], &z = t.coordinates[2];
        if (n == 1) {
            t.values1.resize(0, x.length());
            for (int i = 1; i <= x.length(); ++i)
                t.values1.push(at(x[i], 0, 0));
        } else if (n == 2) {
            // One row per y value, with x running along it: 3 x points and 2 y points make 2 rows
            // of 3. process_tabulategrid stores its data the same way.
            for (int j = 1; j <= y.length(); ++j) {
                t.values2.push_row();
                DVector& row = t.values2[t.values2.length()];
                for (int i = 1; i <= x.length(); ++i)
                    row.push(at(x[i], y[j], 0));
            }
        } else if (n == 3) {
            // One plane per z value, with rows by y and entries by x inside it, so a value is
            // found as values3[k][j][i].
            for (int k = 1; k <= z.length(); ++k) {
                t.values3.push_row();
                DVector2& plane = t.values3[t.values3.length()];
                for (int j = 1; j <= y.length(); ++j) {
                    plane.push_row();
                    DVector& row = plane[plane.length()];
                    for (int i = 1; i <= x.length(); ++i)
                        row.push(at(x[i], y[j], z[k]));
                }
            }
        }
    }
    finish_tabulate(*this, t, mods);
}

void PDEParserData::process_tabulatelist(PDEValue& mods, PDEValue& list) {
    Table& t = tables_of(*this, list.position)[tabulate_table];
    if (t.dimension != 1)
        script_error(&list.position, "Data dimensionality does not match declaration.");
    // The count is checked before the entries are evaluated; a table over 4 points needs exactly
    // 4.
    if (list.list.length() != t.points(1)) script_error(&list.position, "Wrong number of entries.");
    std::vector<double> v = constants(*this, list.list, list.position);
    t.values1.resize(0, (int)v.size());
    for (double x : v)
        t.values1.push(x);
    list.list.clear(true);
    Tree::free_tree(&list.tree);
    finish_tabulate(*this, t, mods);
}

void PDEParserData::process_tabulategrid(PDEValue& mods, PDEValue& grid) {
    Table& t = tables_of(*this, grid.position)[tabulate_table];
    if (t.dimension != 2)
        script_error(&grid.position, "Data dimensionality does not match declaration.");
    // Rows go with the second coordinate and entries with the first. All rows are checked before
    // the first value is stored, so a short row leaves the table unfilled.
    if (grid.grid.length() != t.points(2)) script_error(&grid.position, "Wrong number of entries.");
    for (int j = 1; j <= grid.grid.length(); ++j)
        if (grid.grid.row(j).length() != t.points(1))
            script_error(&grid.position, "Wrong number of entries.");
    for (int j = 1; j <= grid.grid.length(); ++j) {
        std::vector<double> v = constants(*this, grid.grid.row(j), grid.position);
        t.values2.push_row();
        DVector& row = t.values2[t.values2.length()];
        for (double x : v)
            row.push(x);
    }
    grid.grid.clear(true);
    finish_tabulate(*this, t, mods);
}

// Reads the file into the tables of the construct, then applies the one set of modifiers to each.
// The modifier trees are kept once and shared by these tables.
void PDEParserData::read_tables(PDEValue& mods) {
    TRACE_FN("PDEParserData::read_tables");
    if (!table_reader) Exec_Error("The end of a TABLE construct without its reader");
    TableReader& r = *table_reader;
    read_table_file(r);
    TableList& list = tables_of(*this, mods.position);
    const Tree *first, *second;
    const int kind = keep_modifiers(*this, mods, first, second);
    const bool staged = stage_dependent(first) || stage_dependent(second);
    for (int i = 1; i <= r.table_numbers.length(); ++i) {
        Table& t = list[r.table_numbers[i]];
        // A dimension of 0 means the file gave nothing for this table: three names over a file
        // with data for two fail with table 3 of 3.
        if (t.dimension == 0)
            script_error(&t.position, "Table file %s has no DATA for table %d of %d",
                         r.token.file_name(), i, r.table_numbers.length());
        if (staged) t.staged = 1;
        apply_modifiers(*this, t, kind, first, second);
    }
    // The reader goes first because it holds a pointer to table_names.
    table_reader.reset();
    table_names.reset();
}

// Works out the file name from a string or a string parameter, finds the file, files a request and
// has the hook read it. The request's number, counted from 1, is returned and left in
// entry.integer, where transfer_name looks for it.
int PDEParserData::transfer_file(PDEValue& entry, int kind, const char* what) {
    TRACE_FN("PDEParserData::transferer");
    std::string name;
    if (entry.kind == ScriptGrammar::PDE_string || (!entry.symbol && entry.text.length)) {
        name = entry.text.c_str();
    } else if (entry.symbol &&
               (entry.symbol->kind == sym::parameter ||
                entry.symbol->kind == sym::staged_parameter) &&
               parameter_type(*entry.symbol) == 7) {
        int n = entry.symbol->number;
        if (entry.symbol->kind == sym::staged_parameter) {
            // The string of the current stage; the last one past the list's end.
            const int stage = problem ? problem->stage : 1;
            Formulas& f = formulas_of(*this, entry.position);
            // The records of a staged parameter follow one another under the same symbol. With
            // records 12 to 14, stage 2 gives 13 and stage 5 stops at 14, since record 15 belongs
            // to another symbol.
            for (int s = 2; s <= stage && n + 1 <= f.params.count() &&
                            f.params.record(n + 1).symbol == entry.symbol;
                 ++s)
                ++n;
            if (pde) pde->staged_transfer = 1;
            const Tree* t = f.params.record(n).def;
            // A definition that is no string leaves the name empty, and the search below then ends
            // in the missing-file error.
            name = t && t->op == op::treestring ? t->symbol_name() : "";
        } else {
            name = parameter_text(*entry.symbol);
        }
    } else {
        script_error(&entry.position, "%s sees ILLEGAL %d\n", what, (int)entry.kind);
    }
    std::string tried;
    const std::string path = find_file(*this, name, tried);
    if (path.empty()) script_error(&entry.position, "Missing Transfer File: %s\n", tried.c_str());
    if (!pde)
        script_error(&entry.position, "Transfer files are filed into the problem object, which "
                                      "is not linked to this parse");
    PDEData& p = *pde;
    // mesh_transfer holds the number of the one request that supplies a mesh; requests for values
    // are not limited by it.
    if (kind != TransferRequest::values && p.mesh_transfer)
        script_error(&entry.position, "Conflicting Mesh Transfers");
    if (!engine_hooks.read_transfer)
        script_error(&entry.position, "Transfer files are not available in this build");
    TransferRequest r;
    r.kind = kind;
    r.path = path;
    r.position = entry.position;
    // The request is filed before it is read because the hook is told its number. On failure it is
    // taken out again, so the numbers stay in step with the files that were read.
    p.transfer_requests.push_back(r);
    const int number = (int)p.transfer_requests.size();
    std::string error;
    if (!engine_hooks.read_transfer(p, number, error)) {
        p.transfer_requests.pop_back();
        script_error(&entry.position, "%s", error.c_str());
    }
    if (kind != TransferRequest::values) {
        p.mesh_transfer = number;
        // A mesh read from the file replaces the saved mesh of an earlier run.
        p.AUTOMESH = 0;
    }
    entry.integer = number;
    transfer_count = 0;
    return number;
}

void PDEParserData::transfer_name(PDEValue& transfer, PDEValue& name) {
    PDEData& p = problem_object();
    const int n = transfer.integer;
    if (n < 1 || n > (int)p.transfer_requests.size())
        Exec_Error("A transfer name without its transfer file");
    // Items count from 1 within a file: the second name under request 3 becomes a node with 3 and
    // 2.
    const int item = ++p.transfer_requests[(size_t)n - 1].items;
    // A negative answer from the hook means there is no such item for this name; when no hook is
    // set the test is skipped.
    if (engine_hooks.transfer_field && engine_hooks.transfer_field(p, n, item) < 0)
        script_error(&name.position, "No Data For This Name");
    Tree* t = new Tree(op::xferval, (int16_t)n);
    t->set_second(item);
    t->loc = name.position;
    name.tree = t;
}
