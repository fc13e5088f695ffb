/*
 * Carries out the grammar actions that give names a value: parameters, points, strings, tables,
 * user functions and materials. A named value gets a numbered parameter slot, and its symbol keeps
 * that number and a pointer to the latest tree. The handlers share the parse data: region 0 sets
 * defaults, another region adds redefinitions to existing slots, and an open material collects
 * values in its own record. A user function is spread over several actions that must run in order:
 * name, arguments, header, body. Finished definitions leave their symbol and a small code in the
 * result entry, from which a cascaded definition copies.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"

namespace {

const char* const already = "Name has already been defined";

// A missing record counts as new, so callers that go on to use the record must have it from named,
// which reports a missing one.
bool is_new(const IDRecord* r) {
    return !r || r->kind == sym::new_name;
}

bool contains(const std::vector<int>& list, int n) {
    return std::find(list.begin(), list.end(), n) != list.end();
}

// The record a definition names: the global one of that name, else the entry's own.
IDRecord* named(PDEParserData& d, const PDEValue& n) {
    // The global record comes first, so that a redefinition reaches the number and tree given by
    // the first definition.
    IDRecord* r = n.symbol ? d.global_name(n.symbol->name.c_str()) : nullptr;
    if (!r) r = n.symbol;
    if (!r) script_error(&n.position, "Identifier Expected");
    return r;
}

// The definition's entry moves into the result slot; the result names the symbol.
void file_result(PDEValue* result, PDEValue& v, IDRecord* r, int what) {
    if (!result) return;
    // The start is copied before the move, so the result's position runs from the name to the end
    // of the value.
    v.position.copy_start(result->position);
    // Frees whatever tree the entry still holds. A caller that has stored the tree elsewhere must
    // have cleared the pointer first, or the stored tree would be destroyed.
    Tree::free_tree(&v.tree); // taken already; nothing is left to own
    result->move_from(v);
    // Set after the move, which would overwrite them. The code is 0 for a parameter, 1 for a point
    // and 2 for a string, and cascade chooses its branch by it.
    result->symbol = r;
    result->integer = what;
}

// A new global-level name with a fresh parameter slot whose default is the tree.
int new_parameter(PDEParserData& d, Formulas& f, IDRecord* r, Tree* tree, int type) {
    // The callers have checked that the name is new. Afterwards the symbol's number, its tree and
    // the slot's default for region 0 and layer 0 all agree.
    d.enter_global(r);
    int p = f.params.add(r, tree ? &tree->loc : nullptr);
    r->kind = sym::parameter;
    r->number = (uint16_t)p;
    r->tree = tree;
    f.params.define(p, 0, 0, tree);
    f.params.record(p).value_type = type;
    return p;
}

void check_definitions_section(PDEParserData& d, const PDEValue& n) {
    if (d.current_region != 0)
        script_error(&n.position, "This definition must appear in the DEFINITIONS section");
}

std::string current_folder(PDEParserData& d) {
    std::string text;
    if (d.problem && d.problem->current_folder) {
        text = d.problem->current_folder();
    } else {
        // The error code form does not throw; on failure the path is empty and so is the text.
        std::error_code ec;
        text = std::filesystem::current_path(ec).generic_string();
    }
    if (text.size() > 180) text.resize(180);
    return text;
}

// The name of a user function's header: a new function, or one redefined in a region.
void open_function(PDEParserData& d, PDEValue& n) {
    Formulas& f = definitions_record(d, n);
    IDRecord* r = named(d, n);
    int number;
    if (d.current_region == 0) {
        if (!is_new(r)) script_error(&n.position, already);
        d.enter_global(r);
        // The slot exists from here on, but has no body until function_body defines it. The number
        // is needed earlier, because the arguments are numbered from it.
        number = f.params.add(r, &n.position);
        r->kind = sym::user_function;
        r->number = (uint16_t)number;
        // Names, arguments and numbers are parallel lists: one index means the same function in
        // all three, so they must grow together.
        d.function_names.push_back(r->name.c_str());
        d.function_arguments.resize(d.function_names.size());
        d.function_numbers.push_back(number);
    } else {
        // A region can only give a new body to a function that already exists, and it reuses that
        // function's slot number.
        if (is_new(r)) script_error(&n.position, "Undefined Name: %s\n", r->name.c_str());
        if (r->kind != sym::user_function)
            script_error(&n.position, "This name cannot be redefined");
        number = r->number;
    }
    // The arguments live in a level of their own, closed with the body.
    d.scopes.nest();
    d.function_number = number;
    d.argument_count = 0;
    d.in_function = true;
    // Carries the slot number over to function_body, which accepts only a number above 0.
    n.integer = number;
}

void add_argument(PDEParserData& d, PDEValue& name) {
    IDRecord* r = name.symbol;
    if (!is_new(r)) script_error(&name.position, already);
    if (d.argument_count >= 10) script_error(&name.position, "Too many Function arguments");
    int k = ++d.argument_count;
    d.enter(r);
    d.arguments[k] = r;
    r->kind = sym::function_argument;
    // Packs function and argument into one number, with the argument in the low four bits, where
    // at most 10 fits. Argument 2 of function 5 becomes 5 * 16 + 2 = 82.
    r->number = (uint16_t)(d.function_number * 16 + k);
    // Argument names are listed only for the definition in region 0; a redefinition in a region
    // would otherwise append them a second time.
    for (size_t i = 0; i < d.function_numbers.size(); ++i)
        if (d.function_numbers[i] == d.function_number && d.current_region == 0)
            d.function_arguments[i].push_back(r->name.c_str());
}

void close_arguments(PDEParserData& d) {
    // Stores the number of arguments on the function's symbol before the body is parsed.
    if (d.formulas && d.function_number >= 1 && d.function_number <= d.formulas->params.count())
        if (IDRecord* fn = d.formulas->params.record(d.function_number).symbol)
            fn->tag1 = (uint8_t)d.argument_count;
    d.user_functions = true;
}

void function_body(PDEParserData& d, PDEValue& header, PDEValue& body) {
    int number = header.integer;
    if (number <= 0) script_error(&header.position, "BAD DEFINITION");
    Formulas& f = definitions_record(d, header);
    // The body is classified while the entry still holds it; the next step but one takes the tree
    // away.
    d.classify_definition(body.tree);
    IDRecord* fn = f.params.record(number).symbol;
    Tree* t = ScriptActions::take(body);
    f.params.define(number, d.current_region, d.current_layer, t);
    if (fn) {
        int count = d.argument_count;
        // One bit stands for the number of arguments: three arguments give 1 << 2 = 4. No
        // arguments, or more than eight, give 0.
        fn->arg_counts = count >= 1 && count <= 8 ? (uint8_t)(1u << (count - 1)) : 0;
        fn->tree = t;
    }
    d.argument_count = 0;
    d.in_function = false;
    // Ends the level that open_function nested, so the argument names are gone after the body.
    d.close_function_scope();
    header.integer = 0;
}

void define_point(PDEParserData& d, PDEValue& n, PDEValue& p, bool movable) {
    Formulas& f = definitions_record(d, n);
    check_definitions_section(d, n);
    IDRecord* r = named(d, n);
    if (!is_new(r)) script_error(&n.position, already);
    Tree* t = ScriptActions::take(p);
    int number = new_parameter(d, f, r, t, 8);
    // Keeps the dimension where cascade reads it back, and must come before file_result moves the
    // entry.
    r->second = p.dimension;
    if (movable) f.params.record(number).movable_point = true;
    file_result(&n, p, r, 1);
    // Set after file_result, since the move replaces the contents of the result entry.
    n.integer2 = number;
}

void declaration(PDEParserData& d, PDEValue& n) {
    Formulas& f = definitions_record(d, n);
    IDRecord* r = named(d, n);
    if (d.current_region != 0)
        script_error(&n.position, "Only redefinitions of known names\ncan appear here.");
    if (!is_new(r)) script_error(&n.position, already);
    // A name without a value gets an op::undef tree as its placeholder and is listed as awaiting a
    // default, which define_parameter later supplies and strikes off.
    int p = new_parameter(d, f, r, new Tree(op::undef, n.position), 9);
    d.awaiting_default.push_back(p);
    n.symbol = r;
}

// a = b = ...: the outer name takes a copy of what the inner one was given.
void cascade(PDEParserData& d, PDEValue& n, PDEValue& inner) {
    // In a = b = 3 the inner definition has already run, so its entry names b and holds code 0.
    // The value is then read from b's symbol and not from the entry, whose tree is gone.
    IDRecord* r = inner.symbol;
    if (!r || !r->tree || inner.integer < 0 || inner.integer > 2)
        script_error(&inner.position, "This definition cannot be cascaded.");
    PDEValue copy;
    copy.position = inner.position;
    copy.dimension = (uint8_t)r->second;
    switch (inner.integer) {
    case 0:
        // The tree is copied so that the two names do not share nodes.
        copy.tree = Tree::copy(r->tree);
        define_parameter(d, &n, n, copy);
        break;
    case 1:
        copy.tree = Tree::copy(r->tree);
        // The copy is always a plain point, even when the inner one is movable.
        define_point(d, n, copy, false);
        break;
    default:
        copy.text = r->tree->symbol_name();
        define_string(d, n, copy);
        break;
    }
}

// An entry that stands for no table modifiers.
void no_modifiers(PDEValue& m) {
    // The entry held something else in the rule, so it is emptied before the table code reads it
    // as modifiers.
    m.integer = 0;
    Tree::free_tree(&m.tree);
    Tree::free_tree(&m.tree2);
}

void open_material(PDEParserData& d, PDEValue& s) {
    const char* name = s.text.c_str();
    // DEFAULT in any case opens no material record: its definitions go through the ordinary global
    // branch of define_parameter, with in_default_material set.
    if (strcasecmp(name, "DEFAULT") == 0) {
        d.in_material = false;
        d.in_default_material = true;
        d.default_material_given = true;
        return;
    }
    d.in_material = true;
    d.in_default_material = false;
    // A repeated name reopens the earlier record, so one material can be given in several places.
    // The current number counts from 1.
    for (size_t i = 0; i < d.materials.size(); ++i)
        if (d.materials[i]->name == name) {
            d.current_material = (int)i + 1;
            return;
        }
    d.materials.push_back(std::make_unique<MaterialRecord>());
    d.materials.back()->name = name;
    d.materials.back()->position = s.position;
    d.current_material = (int)d.materials.size();
}

} // namespace

Formulas& definitions_record(PDEParserData& d, const PDEValue& at) {
    if (!d.formulas)
        script_error(&at.position, "Definitions need the problem's parameter table, which is "
                                   "not linked to this parse");
    return *d.formulas;
}

// Files a value in one of three places: the open material, the current region and layer, or the
// global default. Each branch clears v.tree once the tree is accepted, because file_result frees
// what is left there.
void define_parameter(PDEParserData& d, PDEValue* result, PDEValue& n, PDEValue& v) {
    TRACE_FN("PDEParserActions::define_parameter");
    Formulas& f = definitions_record(d, n);
    IDRecord* r = named(d, n);
    int value_class = d.classify_definition(v.tree);
    Tree* t = v.tree;
    if (d.in_material) {
        if (!is_new(r)) {
            if (r->kind != sym::parameter) script_error(&n.position, already);
        } else {
            // A name first seen inside a material gets an undefined default and waits for a real
            // one, while its value goes to the material only.
            int p = new_parameter(d, f, r, new Tree(op::undef, n.position), 9);
            d.awaiting_default.push_back(p);
        }
        MaterialRecord& m = *d.materials[(size_t)d.current_material - 1];
        // A material holds at most one value for each parameter.
        if (contains(m.params, r->number)) script_error(&n.position, already);
        m.params.push_back(r->number);
        v.tree = nullptr;
        // Pushed together with the parameter number, so the value at a place belongs to the number
        // at the same place.
        m.values.push(t);
    } else if (d.current_region != 0) {
        if (is_new(r)) {
            d.constize(v, false);
            script_error(&n.position, "Undefined Name: %s\n", r->name.c_str());
        }
        if (r->kind != sym::parameter) script_error(&n.position, "This name cannot be redefined");
        v.tree = nullptr;
        // A nonzero result is reported as a second definition for the same region and layer.
        if (f.params.define(r->number, d.current_region, d.current_layer, t))
            script_error(&n.position, already);
    } else {
        int p;
        if (!is_new(r)) {
            if (r->kind != sym::parameter) script_error(&n.position, already);
            p = r->number;
            bool placeholder = !r->tree || r->tree->op == op::undef;
            bool awaiting = contains(d.awaiting_default, p);
            // A material's value also replaces r->tree, so the placeholder test alone is not
            // enough. If a material set k = 5, k no longer looks undefined but still awaits its
            // default; DEFAULT may then give k = 1, while a definition elsewhere is refused.
            if (!placeholder && !(d.in_default_material && awaiting))
                script_error(&n.position, already);
            d.awaiting_default.erase(
                std::remove(d.awaiting_default.begin(), d.awaiting_default.end(), p),
                d.awaiting_default.end());
        } else {
            d.enter_global(r);
            p = f.params.add(r, &n.position);
        }
        f.params.record(p).value_type = value_class;
        // The class of the value decides the kind, so a name given an array or matrix expression
        // can be indexed like a declared one.
        r->kind = value_class == (int)ValueClass::Array    ? sym::array
                  : value_class == (int)ValueClass::Matrix ? sym::matrix
                                                           : sym::parameter;
        r->number = (uint16_t)p;
        v.tree = nullptr;
        f.params.define(p, 0, 0, t);
    }
    // The symbol points to the latest value, whichever branch stored it; cascade copies from here.
    r->tree = t;
    file_result(result, v, r, 0);
}

void define_string(PDEParserData& d, PDEValue& n, PDEValue& s) {
    TRACE_FN("PDEParserActions::define_string");
    Formulas& f = definitions_record(d, n);
    check_definitions_section(d, n);
    IDRecord* r = named(d, n);
    if (!is_new(r)) script_error(&n.position, already);
    // The text is put into a string node of its own, so the slot does not depend on the entry,
    // which is moved next.
    new_parameter(d, f, r, Tree::new_string(s.text.c_str(), n.position), 7);
    file_result(&n, s, r, 2);
}

// Returns false for an action that is not a definition. Two cases have no return and rely on
// script_error not coming back.
bool ScriptActions::definitions(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::declaration: // <declaration> ::= <identifier>
        declaration(d, a.at(1));
        return true;
    case act::function_definition: // f(a, ...) = body
        function_body(d, a.at(1), a.at(3));
        return true;
    case act::builtin_definition: // a built-in name on the left
        script_error(&a.at(1).position, "Attempting to redefine a built-in function name.");
    case act::point_definition: // name = POINT (...)
        define_point(d, a.at(1), a.at(4), false);
        return true;
    case act::movable_point_definition: // name = MOVABLE POINT (...)
        define_point(d, a.at(1), a.at(5), true);
        return true;
    case act::parameter_definition: // name = expression
        define_parameter(d, &a.at(1), a.at(1), a.at(3));
        return true;
    case act::string_definition: // name = "text"
        define_string(d, a.at(1), a.at(3));
        return true;
    case act::onoff_definition: { // name = ON / OFF
        PDEValue& v = a.at(3);
        Tree::free_tree(&v.tree);
        // The switch value becomes a number node, so ON and OFF are defined just like a numeric
        // expression.
        v.tree = new Tree((double)v.integer, v.position);
        define_parameter(d, &a.at(1), a.at(1), v);
        return true;
    }
    case act::directory_definition: { // name = CURRENT_DIRECTORY
        PDEValue& v = a.at(3);
        v.text = current_folder(d).c_str();
        define_string(d, a.at(1), v);
        return true;
    }
    case act::string_terms_definition: // name = ( string terms )
        define_string(d, a.at(1), a.at(4));
        return true;
    case act::cascaded_definition: // name = inner definition
        cascade(d, a.at(1), a.at(3));
        return true;
    case act::function_header: // f(a, ...)
        close_arguments(d);
        return true;
    case act::function_first_argument: // f( a
        add_argument(d, a.at(2));
        return true;
    case act::function_next_argument: // , b
        add_argument(d, a.at(3));
        return true;
    case act::function_name: // f(
        open_function(d, a.at(1));
        return true;
    case act::table_name: // TABLE( name  /  TABLEDEF( name
        script_error(&a.at(3).position, "File Name Expected");
    case act::block: // BLOCK
        a.at(1).integer = 2;
        // Without a value BLOCK uses 0.1; otherwise it leaves the same kind of entry as BLOCK(
        // value ).
        a.at(1).tree = new Tree(0.1, a.at(1).position);
        return true;
    case act::block_value: // BLOCK( value )
        a.at(1).integer = 2;
        a.at(1).tree = take(a.at(3));
        return true;
    case act::material_head: // "material":
        open_material(d, a.at(1));
        return true;
    case act::table_definition:            // name = TABLE( "file", ... )
    case act::modified_table_definition: { // name = mods TABLE( "file", ... )
        const bool mods = a.action == act::modified_table_definition;
        PDEValue& m = a.at(mods ? 3 : 2);
        // Without modifiers entry 2 is emptied to serve as the modifier entry, so both forms take
        // the same path. The value to define is in the entry after it.
        if (!mods) no_modifiers(m);
        d.read_tables(m);
        define_parameter(d, &a.at(1), a.at(1), a.at(mods ? 4 : 3));
        return true;
    }
    case act::tabulate_definition:                 // name = TABULATE ... : expression
    case act::modified_tabulate_definition:        // name = mods TABULATE ... : expression
    case act::tabulate_list_definition:            // name = TABULATE ... : LIST( values )
    case act::modified_tabulate_list_definition:   // name = mods TABULATE ... : LIST( values )
    case act::tabulate_grid_definition:            // name = TABULATE ... : LIST( rows )
    case act::modified_tabulate_grid_definition: { // name = mods TABULATE ... : LIST( rows )
        const bool mods = a.action == act::modified_tabulate_definition ||
                          a.action == act::modified_tabulate_list_definition ||
                          a.action == act::modified_tabulate_grid_definition;
        // Modifiers add one entry at the front of the rule, which moves the later ones up by one:
        // the value is entry 3 without them and entry 4 with them.
        const int shift = mods ? 1 : 0;
        PDEValue& m = a.at(2 + shift);
        if (!mods) no_modifiers(m);
        if (a.action == act::tabulate_definition || a.action == act::modified_tabulate_definition)
            d.process_tabulate(m, a.at(5 + shift));
        else if (a.action == act::tabulate_list_definition ||
                 a.action == act::modified_tabulate_list_definition)
            d.process_tabulatelist(m, a.at(7 + shift));
        else
            d.process_tabulategrid(m, a.at(7 + shift));
        define_parameter(d, &a.at(1), a.at(1), a.at(3 + shift));
        return true;
    }
    case act::definitions_tabledef: // TABLEDEF( "file", names )
        no_modifiers(a.at(3));
        d.read_tables(a.at(3));
        return true;
    case act::definitions_modified_tabledef: // mods TABLEDEF( "file", names )
        // Extends the position back to the modifiers, so that it covers the whole construct.
        a.at(3).position.copy_start(a.at(1).position);
        d.read_tables(a.at(2));
        return true;
    default:
        return false;
    }
}
