// Variable declarations with their qualifiers, arrays of variables, complex and
// mesh-moving variables; ARRAY and MATRIX names, matrix sizes and elements; indexing
// of arrays, matrices and tables in expressions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "symbolic/Classifier.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"
#include "script/ScriptActions.h"

namespace {

// Variable numbers are 16-bit in symbols and tree indices.
constexpr int max_variables = 32767;

// The returned reference is used unchecked by the callers, so a missing d.pde goes to no_problem
// before it could be dereferenced.
PDEData& problem(PDEParserData& d, const TextLoc& at) {
    if (!d.pde) ScriptActions::no_problem(at, "A variable declaration");
    return *d.pde;
}

Parameter& params(PDEParserData& d, const TextLoc& at) {
    if (!d.formulas) ScriptActions::no_problem(at, "An ARRAY or MATRIX declaration");
    return d.formulas->params;
}

// The outermost (global) level of the script's names.
SymTable* global_level(PDEParserData& d) {
    // Levels count from 1 and level 1 is the global one, so a depth below 1 means that no level is
    // open.
    if (d.scopes.depth < 1) Exec_Error("Declaration without a scope of names");
    return d.scopes.tables[1];
}

// A name used for the first time: its record joins the current level.
IDRecord* declare_new(PDEParserData& d, PDEValue& v) {
    IDRecord* r = v.symbol;
    // A kind of sym::new_name marks a name that no declaration has claimed yet. The kind stays as
    // it is here, and the caller must set it once the declaration is known to be good.
    if (!r || r->kind != sym::new_name) script_error(&v.position, "Name has already been defined");
    d.enter(r);
    return r;
}

// A new field (or, in GLOBAL VARIABLES, global) variable of the symbol; its number.
int new_variable(PDEParserData& d, IDRecord* r, const TextLoc& at) {
    PDEData& pd = problem(d, at);
    // The limit is checked before newvar runs, because the new number is stored in 16-bit fields.
    // With 32766 variables one more still fits.
    if (pd.variables.count() >= max_variables)
        script_error(&at, "Too many variables (at most %d)", max_variables);
    // newvar works on a parser entry and not on a record, so a local entry is made just to carry
    // the symbol.
    PDEValue name;
    name.symbol = r;
    return d.newvar(name, at);
}

// Qualifiers apply to the variable with the highest number, so they must be handled before another
// variable is declared. Variables are numbered from 1, which makes count() the number of the last
// one.
VariableRecord& current_variable(PDEParserData& d, const TextLoc& at) {
    PDEData& pd = problem(d, at);
    if (pd.variables.count() == 0) script_error(&at, "No variable to qualify");
    return pd.variables[pd.variables.count()];
}

// The word of an identifier entry, as the lexer upper-cased it.
const char* word_of(const PDEValue& v) {
    // The pointer belongs to the entry or its symbol; callers copy the word into a std::string
    // before they compare it.
    if (v.text.length) return v.text.c_str();
    return v.symbol ? v.symbol->name.c_str() : "";
}

// A symbol of the name in the global level, declared there; "Name has already been
// defined" when the level has it.
IDRecord* global_symbol(PDEParserData& d, const char* name, const TextLoc& at) {
    SymTable* g = global_level(d);
    // Both the global level and the built-in names are searched, so a generated element name
    // cannot hide either kind.
    if (g->find(name, (int)std::strlen(name)) || d.builtins.lookup(name))
        script_error(&at, "Name has already been defined");
    return static_cast<IDRecord*>(g->insert(new IDRecord(name)));
}

// Turns an already declared variable into an array name. The variable itself becomes element 1,
// and elements 2 to n get new variables. If u is variable 4 and the last one, an ARRAY of 3 gives
// u_1 number 4, u_2 number 5 and u_3 number 6.
void array_of_variables(PDEParserData& d, PDEValue& name, PDEValue& size) {
    IDRecord* r = name.symbol;
    if (!r || (r->kind != sym::variable && r->kind != sym::global))
        script_error(&name.position, "Name has already been defined");
    // The kind is kept aside because the symbol's own kind is overwritten below, while the
    // elements still need the original one.
    int base = r->kind;
    int n = (int)ScriptActions::take_constant(size);
    PDEData& pd = problem(d, name.position);
    // The extra 1 is there because element 1 reuses the existing variable. With 10 variables
    // declared, the largest n is 32767 - 10 + 1 = 32758, which adds 32757 new ones.
    if (n < 1 || n > max_variables - pd.variables.count() + 1)
        script_error(&size.position, "Illegal ARRAY size %d", n);
    // The symbol now stands for the whole array: its number stays that of element 1, which
    // indexing relies on, and second holds the size.
    r->kind = base == sym::variable ? sym::variable_array : sym::global_array;
    r->second = (uint16_t)n;
    int previous = r->number;
    for (int i = 1; i <= n; ++i) {
        char text[160];
        // The pattern must stay the same as in the act::initial_element case, which rebuilds this
        // text to look an element up.
        std::snprintf(text, sizeof text, "%s_%d", r->name.c_str(), i);
        IDRecord* e = global_symbol(d, text, name.position);
        if (i == 1) {
            // Element 1 takes over the existing variable, so that variable's record is renamed and
            // pointed at the element's symbol instead of the array's.
            e->kind = base;
            e->number = r->number;
            VariableRecord& v = pd.variables[r->number];
            v.name.set(text);
            v.symbol = e;
            continue;
        }
        int k = new_variable(d, e, name.position);
        e->kind = base;
        // The threshold is passed on from element to element, so what was given for the original
        // variable reaches the last one.
        pd.variables[k].threshold = pd.variables[previous].threshold;
        pd.variables[k].threshold_given = pd.variables[previous].threshold_given;
        previous = k;
    }
}

// name = COMPLEX(re, im): re takes the name's variable, im is a new one after it with
// the same threshold.
void complex_variable(PDEParserData& d, PDEValue& name, PDEValue& re, PDEValue& im) {
    PDEData& pd = problem(d, name.position);
    if (pd.variables.count() >= max_variables)
        script_error(&im.position, "Too many variables (at most %d)", max_variables);
    // The number is read before complexvars works on the name entry. Afterwards the last variable
    // is the imaginary part, and that is the one that needs the threshold copied.
    const int v = name.symbol ? name.symbol->number : 0;
    d.complexvars(name, re, im);
    const int w = pd.variables.count();
    pd.variables[w].threshold = pd.variables[v].threshold;
    pd.variables[w].threshold_given = pd.variables[v].threshold_given;
}

} // namespace

// A parameter record for an ARRAY or MATRIX name with its placeholder tree.
void ScriptActions::declare_array(PDEParserData& d, PDEValue& name, int kind) {
    // Claims the name, adds a parameter record and ties the two together through the number. Sizes
    // and elements come later, from actions that find the record again with parameter_of.
    IDRecord* r = declare_new(d, name);
    Parameter& p = params(d, name.position);
    int n = p.add(r, &name.position);
    Tree* placeholder = new Tree(op::undef, name.position);
    ParamRecord& rec = p.record(n);
    // Whatever definition the new record came with is freed before the pointer is overwritten.
    Tree::free_tree(&rec.def);
    rec.def = placeholder;
    // Record and symbol point to the same op::undef node. The matrix actions pass it on as the
    // placeholder when they classify elements, so it must outlive them.
    r->tree = placeholder;
    r->kind = kind;
    r->number = (uint16_t)n;
    name.symbol = r;
    name.integer = n;
    // Zero means that no size was given. Without this reset, the rows of an earlier sized matrix
    // would be compared with the values of this one.
    d.column_length = d.matrix_rows = d.matrix_columns = 0;
}

ParamRecord& ScriptActions::parameter_of(PDEParserData& d, const PDEValue& v) {
    // Records are numbered from 1, so number 0 marks a symbol that has none. The failure is raised
    // by Exec_Error without a script position, unlike the errors in what the user wrote.
    if (!v.symbol || v.symbol->number == 0 || v.symbol->number > params(d, v.position).count())
        Exec_Error("Array or matrix without its parameter record");
    return params(d, v.position).record(v.symbol->number);
}

namespace {

// A table parameter's table when the name's definition is a `tableval` node.
const Tree* table_of(PDEParserData& d, const IDRecord* r) {
    // A null result just means that the name is not a table; index_name then goes on to try the
    // array and matrix kinds.
    if (!r || r->kind != sym::parameter || !d.formulas) return nullptr;
    Parameter& p = d.formulas->params;
    if (r->number < 1 || r->number > p.count()) return nullptr;
    const Tree* t = p.record(r->number).def;
    return t && t->op == op::tableval ? t : nullptr;
}

// name[i] and name[i, j] as values.
void index_name(ActionArgs& a, bool two) {
    // Expects the name in entry 1, the opening bracket in entry 2 and the indices from entry 3 on.
    // The finished node replaces the tree of the name entry, which is the value of the whole
    // expression.
    PDEParserData& d = a.data;
    PDEValue& name = a.at(1);
    PDEValue& open = a.at(2);
    IDRecord* r = name.symbol;
    // Builds the index node and moves the index trees out of their entries into its slots, so the
    // node owns them from then on.
    auto indexed = [&](int code, int index) {
        Tree* t = new Tree(code, index, r);
        t->loc = name.position;
        t->slot(1) = ScriptActions::take(a.at(3));
        if (two) {
            t->slot(2) = ScriptActions::take(a.at(4));
        }
        t->arity = two ? 2 : 1;
        name.tree = t;
    };
    if (const Tree* tv = table_of(d, r)) {
        TableList& list = d.formulas->params.tables;
        if (tv->index < 1 || tv->index > list.count()) Exec_Error("A TABLE name without its table");
        const Table& table = list[tv->index];
        if (table.modifier != Table::mod_none)
            script_error(&open.position, "Modified TABLES cannot be indexed.");
        // For two indices the closing bracket is entry 5, for one it is entry 4. Writing t[x] for
        // a table of dimension 2 is therefore reported at entry 4.
        if (table.dimension != (two ? 2 : 1))
            script_error(&a.at(two ? 5 : 4).position, "Wrong number of indices");
        return indexed(op::tablentry, tv->index);
    }
    if (!two) {
        if (r && r->kind == sym::array) return indexed(op::arrayix, r->number);
        // For arrays of variables the node carries the variable number of element 1; for an ARRAY
        // it carries the parameter number.
        if (r && r->kind == sym::variable_array) return indexed(op::varrayix, r->number);
        if (r && r->kind == sym::global_array) return indexed(op::garrayix, r->number);
        script_error(&open.position, "Name is not an ARRAY");
    }
    if (r && r->kind == sym::matrix) return indexed(op::matrixix, r->number);
    script_error(&open.position, "Name is not a MATRIX");
}

} // namespace

namespace {

// The constant elements of the array named by an entry, as a range.
void range_from_array(PDEParserData& d, IDRecord* array, PDEValue& at, PDEValue& into) {
    // Only a sym::array with a valid parameter record passes, so a FUNC ARRAY is refused as a
    // range.
    if (!array || array->kind != sym::array || !d.formulas || array->number == 0 ||
        array->number > d.formulas->params.count())
        script_error(&at.position, "A Constant value is required");
    const ParamRecord& p = d.formulas->params.record(array->number);
    into.numbers.clear();
    for (int i = 1; i <= p.elements.length(); ++i) {
        const Tree* e = p.elements[i];
        // An element that was never set is an error and not a zero, since the range would
        // otherwise hold a value nobody gave.
        if (!e) script_error(&at.position, "A Constant value is required");
        into.numbers.push_back(ScriptActions::constant_of(e, at.position));
    }
}

} // namespace

namespace {

// No range names: a tabulation's arguments are forgotten.
void clear_tabulation(PDEParserData& d) {
    d.tab_count = 0;
    for (int k = 0; k < 3; ++k)
        d.tab_args[k] = d.tab_outer[k] = nullptr;
}

} // namespace

// Nests a level for the range names. It must be paired with close_tabulation, which ends that
// level again.
void ScriptActions::open_tabulation(PDEParserData& d) {
    d.scopes.nest();
    clear_tabulation(d);
}

void ScriptActions::close_tabulation(PDEParserData& d) {
    d.close_function_scope();
    clear_tabulation(d);
}

// Gives the expression's value at one grid point as a new tree that the caller owns. The two
// numbers replace the range arguments, and constant reports whether the result depends on anything
// else.
Tree* ScriptActions::tabulated_element(PDEParserData& d, const Tree* tree, double a, double b,
                                       Tree* placeholder, bool& constant) {
    if (!d.formulas || !d.formulas->modifier) Exec_Error("Tabulation without a modifier");
    Tree first(a), second(b);
    // A copy is substituted, because the same expression is used again for the next element. The
    // two number nodes live only for this call.
    Tree* e = d.formulas->modifier->arg_substitute(Tree::copy(tree), &first, &second);
    constant = false;
    // A negative class means that classification gave no answer; the element then counts as
    // constant only if it has been reduced to a plain number.
    if (const int c = classify_element(d, e, placeholder); c >= 0) {
        constant = c == RhsConstant;
    } else if (e && e->op == op::realval) {
        constant = true;
    }
    return e;
}

// Runs one grammar action on the entries of its rule, numbered from 1. A false result tells the
// caller that the action is not one of those handled here.
bool ScriptActions::declarations(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::variable_name: { // a variable name
        IDRecord* r = declare_new(d, a.at(1));
        new_variable(d, r, a.at(1).position);
        return true;
    }
    case act::qualifier_threshold: { // ( threshold
        VariableRecord& v = current_variable(d, a.at(1).position);
        v.threshold = a.at(2).number;
        v.threshold_given = 1;
        return true;
    }
    case act::qualifier_word: { // a qualifier word
        VariableRecord& v = current_variable(d, a.at(2).position);
        std::string w = word_of(a.at(2));
        if (w == "SIMPLEX" || w == "LINEAR")
            v.interpolation = 1;
        else if (w == "QUADRATIC")
            v.interpolation = 2;
        else if (w == "CUBIC")
            v.interpolation = 3;
        else
            script_error(&a.at(2).position, "Illegal Qualifier");
        return true;
    }
    case act::qualifier_value: { // word = value
        VariableRecord& v = current_variable(d, a.at(2).position);
        std::string w = word_of(a.at(2));
        // The word is checked before the value is evaluated, so an unknown qualifier is reported
        // as such even when its value is not constant.
        if (w != "THRESHOLD" && w != "ERRWEIGHT" && w != "ORDER")
            script_error(&a.at(2).position, "Illegal Qualifier");
        double value = take_constant(a.at(3));
        if (w == "THRESHOLD") {
            v.threshold = value;
            v.threshold_given = 1;
        } else if (w == "ERRWEIGHT") {
            v.error_weight = value;
        } else {
            // The cast drops any fraction, so ORDER = 2.7 is stored as 2.
            v.order = (int32_t)value;
        }
        return true;
    }
    case act::variable_array: // u = ARRAY [ n ]
        array_of_variables(d, a.at(1), a.at(5));
        return true;
    case act::variable_complex: // u = COMPLEX ( re, im )
        complex_variable(d, a.at(1), a.at(5), a.at(7));
        return true;
    case act::move_keyword: // MOVE: the coordinate system is fixed, its names known
        d.build_coords();
        return true;
    case act::variable_move: { // xm = MOVE ( x )
        PDEValue& c = a.at(5);
        IDRecord* coord = c.symbol;
        if (!coord || coord->kind != sym::coordinate || coord->number < 1 || coord->number > 3)
            script_error(&c.position, "Coordinate Name Required");
        PDEData& pd = problem(d, c.position);
        VariableRecord& v = current_variable(d, c.position);
        // The link is stored both ways: the variable knows its coordinate, and movevar finds the
        // variable from the coordinate. For coordinate 2 and variable 5, moves is 2 and movevar[2]
        // is 5.
        v.moves = (uint8_t)coord->number;
        // All three places are made at once, so any coordinate can be moved first without leaving
        // an index out of range.
        if (pd.movevar.length() < 3) pd.movevar.resize(3, 3);
        pd.movevar[coord->number] = (uint16_t)pd.variables.count();
        pd.MOVING = 1;
        return true;
    }
    case act::const_array_declaration: // name = CONST ARRAY
        declare_array(d, a.at(1), sym::array);
        parameter_of(d, a.at(1)).constant_elements = true;
        return true;
    case act::func_array_declaration: // name = FUNC ARRAY
        declare_array(d, a.at(1), sym::function_array);
        return true;
    case act::matrix_declaration:       // name = MATRIX
    case act::const_matrix_declaration: // name = CONST MATRIX
        declare_array(d, a.at(1), sym::matrix);
        // The flag must be set before the elements arrive, because the later matrix actions read
        // it to decide whether to reduce each element to a number.
        if (a.action == act::const_matrix_declaration)
            parameter_of(d, a.at(1)).constant_elements = true;
        return true;
    case act::matrix_size: { // MATRIX [ r, c ]
        double r = std::trunc(take_constant(a.at(3)));
        double c = std::trunc(take_constant(a.at(4)));
        // Sizes are compared as doubles before the casts, so 50000 by 50000 gives 2.5e9 here and
        // does not overflow an int. The negated form also refuses a NaN, for which every
        // comparison is false.
        if (!(r >= 0 && c >= 0 && r * c <= max_elements))
            script_error(&a.at(3).position, "Illegal MATRIX size %g by %g", r, c);
        int rows = (int)r, columns = (int)c;
        ParamRecord& p = parameter_of(d, a.at(1));
        p.rows.resize(rows, rows);
        for (int i = 1; i <= rows; ++i)
            p.rows.row(i).resize(columns, columns);
        // Kept for act::matrix_values, which compares the rows it was given with this number.
        d.matrix_rows = rows;
        d.matrix_columns = columns;
        p.values_given = true;
        return true;
    }
    case act::matrix_values: { // MATRIX ( (a, b), (c, d) ), with or without a size
        PDEValue& grid = a.at(3);
        int rows = grid.grid.length();
        // The check applies only when a size came first. A MATRIX of 3 rows followed by two rows
        // of values is refused with (3 : 2).
        if (d.matrix_rows != 0 && d.matrix_rows != rows)
            script_error(&grid.position, "Incompatible Column Length (%d : %d)", d.matrix_rows,
                         rows);
        ParamRecord& p = parameter_of(d, a.at(1));
        p.values_given = true;
        p.rows.take(grid.grid);
        Tree* placeholder = a.at(1).symbol->tree;
        for (int i = 1; i <= p.rows.length(); ++i) {
            TreeVector& row = p.rows.row(i);
            for (int j = 1; j <= row.length(); ++j) {
                Tree* e = row[j];
                classify_element(d, e, placeholder);
                if (p.constant_elements && e) {
                    // The number and location are read from the old element before the new node
                    // takes its place in the row.
                    row.set(j, new Tree(constant_of(e, e->loc), e->loc));
                }
            }
        }
        return true;
    }
    case act::range_list: { // x ( list )
        d.tabulation_arg(a.at(1));
        PDEValue& list = a.at(3);
        a.at(1).numbers.clear();
        for (int i = 1; i <= list.list.length(); ++i)
            a.at(1).numbers.push_back(constant_of(list.list[i], list.position));
        // The values have been copied out as plain numbers, so the trees are no longer needed.
        list.list.clear(true);
        Tree::free_tree(&list.tree);
        return true;
    }
    case act::range_array: // x ( array )
        d.tabulation_arg(a.at(1));
        range_from_array(d, a.at(3).symbol, a.at(3), a.at(1));
        return true;
    case act::range_name: // x, an array of the values
        d.tabulation_arg(a.at(1));
        // The name now stands for a range argument, so the array it meant before is looked up in
        // tab_outer, at the place of the argument just added. This must follow the tabulation_arg
        // call.
        range_from_array(d, d.tab_outer[d.tab_count - 1], a.at(1), a.at(1));
        return true;
    case act::matrix_ranges: // VERSUS x(...) VERSUS y(...)
        // Gathers both ranges in entry 1, x in numbers and y in numbers2, where
        // act::matrix_tabulation expects them.
        a.at(1).numbers.swap(a.at(2).numbers);
        a.at(1).numbers2.swap(a.at(4).numbers);
        return true;
    case act::matrix_tabulation: { // MATRIX VERSUS ... : f(x, y)
        PDEValue& m = a.at(1);
        ParamRecord& p = parameter_of(d, m);
        Tree* f = a.at(3).tree;
        if (d.formulas->modifier)
            f = d.formulas->modifier->intercept_params(f, d.tab_outer, d.tab_count);
        // The tree may have been replaced, so the entry gets the current pointer; it is the one
        // freed at the end.
        a.at(3).tree = f;
        int rows = (int)m.numbers.size(), columns = (int)m.numbers2.size();
        // One factor is widened to double first, so the product cannot overflow before it is
        // compared.
        if ((double)rows * columns > max_elements)
            script_error(&m.position, "Illegal MATRIX size %d by %d", rows, columns);
        p.rows.clear(true);
        p.rows.resize(rows, rows);
        for (int i = 1; i <= rows; ++i) {
            TreeVector& row = p.rows.row(i);
            row.clear(true);
            row.resize(columns, columns);
            for (int j = 1; j <= columns; ++j) {
                bool is_constant = false;
                // Rows follow x and columns follow y; the vectors count from 0 and the matrix from
                // 1. With x in (1, 2) and y in (10, 20, 30) there are 2 rows and 3 columns, and
                // element [2, 3] is f(2, 30).
                Tree* e = tabulated_element(d, f, m.numbers[(size_t)i - 1],
                                            m.numbers2[(size_t)j - 1], m.symbol->tree, is_constant);
                // In a CONST matrix the substituted tree is evaluated once, freed and replaced by
                // its number.
                if (p.constant_elements && e) {
                    double value = constant_of(e, a.at(3).position);
                    Tree::free_tree(&e);
                    e = new Tree(value, a.at(3).position);
                }
                row.set(j, e);
            }
        }
        m.numbers.clear();
        m.numbers2.clear();
        p.values_given = true;
        // The expression can go only now, since each element was made from a copy of it.
        Tree::free_tree(&a.at(3).tree);
        close_tabulation(d);
        return true;
    }
    case act::matrix_element_definition: { // M [ i, j ] = expr
        IDRecord* r = a.at(1).symbol;
        if (!r || r->number == 0 || !d.formulas || r->number > params(d, a.at(1).position).count())
            script_error(&a.at(1).position, "Invalid MATRIX Identifier");
        int i = (int)take_constant(a.at(3));
        int j = (int)take_constant(a.at(4));
        ParamRecord& p = params(d, a.at(1).position).record(r->number);
        // The order of the tests matters: row i is looked at only after i is known to be in range.
        if (i < 1 || i > p.rows.length() || j < 1 || j > p.rows.row(i).length())
            script_error(&a.at(3).position, "Invalid MATRIX Index");
        p.rows.row(i).set(j, a.at(7).tree);
        // The matrix owns the tree now; a pointer left in the entry would make two owners.
        a.at(7).tree = nullptr;
        return true;
    }
    case act::element: // name [ i ]
        index_name(a, false);
        return true;
    case act::matrix_element: // name [ i, j ]
        index_name(a, true);
        return true;
    case act::initial_element: { // an indexed initial value: the element of an array of variables
        PDEValue& name = a.at(1);
        IDRecord* r = name.symbol;
        name.code = 'I';
        if (!r || (r->kind != sym::variable_array && r->kind != sym::global_array))
            script_error(&name.position, "The name of a VARIABLE is required");
        // The index must be constant, since it becomes part of a name: u[3] is looked up as u_3.
        // An index outside the array finds no such name and ends in the error below.
        int i = (int)take_constant(a.at(3));
        char text[160];
        std::snprintf(text, sizeof text, "%s_%d", r->name.c_str(), i);
        IDRecord* e = d.global_name(text);
        if (!e) script_error(&name.position, "Undefined Name: %s\n", text);
        // From here on the entry stands for the single element and no longer for the array.
        name.symbol = e;
        return true;
    }
    default:
        return false;
    }
}
