#include "script/PDEParserActions.h"

#include <cstdint>
#include <cstring>

#include "expr/OperatorTable.h"
#include "expr/ScriptError.h"
#include "expr/Tree.h"
#include "script/IDRecord.h"
#include "runtime/TraceStack.h"
#include "script/PDEParser.h"
#include "script/PDEParserData.h"
#include "script/ScriptTables.h"
#include "script/Switches.h"

namespace {

// Statement family of each action (index: action number; 0 none).
const uint8_t action_family[486] = {
    0,  10, 10, 10, 18, 17, 10, 0,  18, 18, 18, 18, 18, 10, 10, 0,  7,  9,  8,  17, 1,  1,  1,  1,
    1,  1,  1,  1,  14, 1,  12, 12, 12, 1,  1,  1,  1,  1,  1,  1,  1,  1,  5,  1,  10, 2,  1,  7,
    7,  7,  7,  7,  7,  17, 17, 4,  4,  17, 17, 17, 4,  4,  4,  4,  4,  4,  17, 0,  3,  3,  3,  3,
    14, 2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  2,  3,  3,  3,
    3,  14, 14, 14, 2,  4,  4,  2,  2,  2,  2,  2,  4,  4,  4,  4,  4,  2,  4,  15, 15, 15, 15, 15,
    15, 15, 3,  15, 15, 4,  4,  4,  15, 15, 3,  3,  15, 15, 15, 15, 15, 15, 15, 10, 10, 3,  2,  17,
    7,  7,  4,  7,  7,  2,  7,  7,  7,  17, 7,  7,  7,  7,  7,  17, 17, 17, 17, 17, 7,  7,  7,  7,
    7,  7,  7,  7,  9,  9,  9,  9,  9,  9,  9,  2,  9,  9,  9,  17, 9,  9,  17, 9,  18, 18, 8,  8,
    8,  8,  17, 17, 17, 8,  8,  8,  17, 8,  17, 9,  9,  9,  17, 17, 14, 14, 7,  8,  8,  8,  17, 8,
    8,  8,  8,  17, 8,  8,  8,  8,  14, 8,  8,  14, 8,  14, 8,  8,  8,  8,  8,  8,  8,  14, 8,  8,
    8,  8,  17, 8,  8,  8,  2,  2,  2,  2,  2,  17, 8,  8,  2,  8,  8,  8,  8,  8,  8,  8,  8,  8,
    8,  8,  8,  2,  8,  8,  16, 16, 2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  5,  14, 14, 5,  5,  5,
    5,  17, 17, 7,  7,  7,  17, 17, 17, 17, 7,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 13, 13, 13,
    11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 11, 11,
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 5,  5,  16, 16, 2,  5,  16, 5,  16, 16,
    5,  5,  2,  2,  16, 16, 16, 16, 16, 16, 16, 16, 2,  5,  5,  16, 5,  4,  4,  0,  0,  5,  16, 16,
    5,  2,  5,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  16, 16, 16, 16, 5,  5,
    5,  5,  16, 16, 16, 16, 16, 16, 16, 5,  5,  5,  16, 5,  0,  5,  5,  16, 5,  5,  5,  5,  5,  19,
    19, 19, 19, 7,  7,  7,
};

const char* const family_text[] = {"",
                                   "SELECT and DEBUG items",
                                   "arc segments, arrays and small forms",
                                   "definitions",
                                   "variable, array and matrix declarations",
                                   "expressions",
                                   "built-in function calls",
                                   "coordinates, equations and solution controls",
                                   "boundary conditions, paths and regions",
                                   "extrusions, layers and surface functions",
                                   "script end and section boundaries",
                                   "plots, monitors and histories",
                                   "plot qualifiers",
                                   "exports",
                                   "staged values, materials and condition groups",
                                   "tables, value lists and transfers",
                                   "expression forms",
                                   "section headers and domain statements",
                                   "BATCH and IMPORT",
                                   "REPEAT loops"};

// An action whose statements this build cannot carry out yet.
[[noreturn]] void not_available(PDEParser& p, int action, int first) {
    const uint16_t* r = p.rules[p.rule() - 1];
    script_error(&p.store->value(first).position,
                 "The statement %s (%s, action %d) is not available in this build",
                 p.symbol_name(r[2]), PDEParserActions::family(action), action);
}

// The end-of-script checks at END.
void endup(PDEParserData& d, PDEValue& end) {
    TRACE_FN("PDEParserData::endup");
    if (!d.boundaries_seen) script_error(&end.position, "No BOUNDARIES Specified");
    if (d.repeats.depth()) script_error(&d.repeats.top().header, "Unclosed REPEAT loop");
}

// The value of an entry that must be a constant.  Literal numbers, signed or not,
// are taken here; other constant expressions need the evaluator.
double constant(PDEValue& v) {
    const Tree* t = v.tree;
    double sign = 1;
    while (t && t->op == op::negateop) {
        sign = -sign;
        t = t->c1();
    }
    if (t && t->op == op::realval) return sign * t->value();
    if (t && t->op == op::realzero) return 0;
    script_error(&v.position,
                 "Constant evaluation of expressions is not available in this build; use a number");
}

// REPEAT name = first ... : declares the name in a new scope and opens the loop.
void repeat(PDEParserData& d, PDEValue& kw, PDEValue& name, PDEValue& first, PDEValue& step_v,
            PDEValue& last, PDEValue& resume, bool has_step) {
    IDRecord* r = name.symbol;
    if (!r || r->kind != sym::new_name)
        script_error(&name.position, "Name has already been defined");
    double a = constant(first);
    double step = has_step ? constant(step_v) : 1;
    double b = constant(last);
    if (step == 0) script_error(&step_v.position, "Loop Increment is ZERO");
    Tree::free_tree(&first.tree);
    Tree::free_tree(&step_v.tree);
    Tree::free_tree(&last.tree);
    d.adopt(r);
    SymTable* scope = d.scopes.nest();
    scope->insert(r);
    r->kind = sym::repeat_variable;
    r->number = (uint16_t)d.repeats.push(r->name.c_str(), a, step, b, resume.position, kw.position);
}

// ENDREPEAT: the next pass reads on after the header, or the loop closes.
void end_repeat(PDEParserData& d, PDEValue& kw) {
    if (!d.repeats.depth()) script_error(&kw.position, "ENDREPEAT has no matching REPEAT");
    if (d.repeats.advance()) {
        d.repeats.pop();
        d.scopes.pop();
        return;
    }
    const TextLoc& at = d.repeats.top().resume;
    TextFile* f = d.token.source();
    if (!f || f != at.file)
        script_error(&kw.position, "ENDREPEAT must stand in the file of its REPEAT");
    f->clear_pending();
    f->seek(at.end_line, at.end_column + 1);
}

// $2 passes up into $1, keeping $1's start.
void pass_up(PDEValue& a, PDEValue& b) {
    b.position.copy_start(a.position);
    a.move_from(b);
}

// A leaf for a name used as a value, by the name's kind.
Tree* name_leaf(PDEParserData& d, PDEValue& v) {
    IDRecord* r = v.symbol;
    if (!r) script_error(&v.position, "Undefined Name: %s\n", v.text.c_str());
    auto leaf = [&](int code) {
        Tree* t = new Tree(code, (int16_t)r->number, r);
        t->loc = v.position;
        return t;
    };
    switch (r->kind) {
    case sym::new_name:
        script_error(&v.position, "Undefined Name: %s\n", r->name.c_str());
    case sym::literal: {
        Tree* t = Tree::copy(r->tree);
        if (t) t->loc = v.position;
        return t;
    }
    case sym::coordinate: {
        Tree* t = new Tree(op::coordop, (int16_t)r->number);
        t->symbol = &r->name;
        t->loc = v.position;
        if (r->number == 6) d.time_dependent = true;
        return t;
    }
    case sym::variable:
        return leaf(op::varble);
    case sym::global:
        return leaf(op::globalvar);
    case sym::parameter:
        return leaf(op::param);
    case sym::staged_parameter:
        return leaf(op::stageparam);
    case sym::function_argument:
        return leaf(op::fargop);
    case sym::array:
        return leaf(op::arrayref);
    case sym::matrix:
        return leaf(op::matrixref);
    case sym::sum_variable:
        return leaf(op::sumvar);
    case sym::repeat_variable: {
        if (r->number < 1 || r->number > d.repeats.depth())
            script_error(&v.position, "Bad Identifier Class");
        return new Tree(d.repeats[r->number].current, v.position);
    }
    case sym::variable_array:
    case sym::global_array:
    case sym::complex_variable:
    case sym::vector_variable:
        script_error(&v.position, "The name %s (a %s) is not available as a value in this build",
                     r->name.c_str(), symbol_kind_text(r->kind));
    default:
        script_error(&v.position, "Bad Identifier Class");
    }
}

// $1 <op> $3 with the node at the operator.
void binary(PDEValue& a, PDEValue& o, PDEValue& b, int code) {
    Tree* t = new Tree(code, o.position);
    t->slot(1) = a.tree;
    t->slot(2) = b.tree;
    a.tree = t;
    b.tree = nullptr;
}

int relation_code(const PDEValue& rel) {
    using namespace ScriptGrammar;
    switch (rel.kind) {
    case PDE_ltn:
        return op::ltnop;
    case PDE_leq:
        return op::leqop;
    case PDE_equal:
        return op::equop;
    case PDE_neq:
        return op::neqop;
    case PDE_geq:
        return op::geqop;
    case PDE_gtr:
        return op::gtrop;
    default:
        script_error(&rel.position, "Illegal relational operator");
    }
}

bool is_error_limit(const PDEValue& item, bool with_equal) {
    const char* n = item.symbol ? item.symbol->name.c_str() : "";
    return !std::strcmp(n, "ERRLIM") ||
           (with_equal && (!std::strcmp(n, "XERRLIM") || !std::strcmp(n, "TERRLIM")));
}

} // namespace

const char* PDEParserActions::family(int action) {
    return action >= 1 && action <= 485 ? family_text[action_family[action]] : "";
}

void PDEParserActions::run(PDEParser& p, int action, int first, int count) {
    TRACE_FN("PDEParserActions::run");
    PDEParserData& d = *p.store;
    auto at = [&](int k) -> PDEValue& { return d.value(first + k - 1); };
    (void)count;
    switch (action) {
    case 1: // <paragraphs> <end_key>
    case 2: // <paragraphs> <end_key> <junk>
        endup(d, at(2));
        return;
    case 3: // <paragraphs> <eof>
        if (d.eof_check) script_error(&at(2).position, "Unexpected End of File");
        return;
    case 5: // END
        d.end_position = at(1).position;
        at(1).integer = 0;
        return;
    case 6: // END <integer>
        d.end_position = at(1).position;
        at(1).integer = at(2).integer;
        return;
    case 13: // <paragraph>
    case 14: // <paragraphs> <paragraph>
        d.in_material = false;
        d.in_bc_group = false;
        return;
    case 20: // SELECT
    case 21: // INITIAL SELECT
        d.section = action == 20 ? 1 : 2;
        return;
    case 22: // SELECT name
    case 23: // SELECT name ON/OFF
        Switches::select_flags(d.selectors, (int)d.section, at(2), action == 22 ? 1 : at(3).integer,
                               d.problem ? &d.problem->stage_grid : nullptr);
        return;
    case 24:   // SELECT name = value
    case 27: { // SELECT name literal
        if (is_error_limit(at(2), action == 24)) not_available(p, action, first);
        double v = action == 24 ? constant(at(4)) : at(3).number;
        if (action == 24) Tree::free_tree(&at(4).tree);
        Switches::selectvalue(d.selectors, (int)d.section, at(2), v);
        return;
    }
    case 26: // SELECT DELTAT = value
        d.selectors.settings["DELTAT"] = constant(at(4));
        Tree::free_tree(&at(4).tree);
        return;
    case 33: // ALIGN_MESH
        d.selectors.settings["ALIGN_MESH"] = 1;
        return;
    case 34: // DEBUG item
    case 35: // DEBUG item = level
        if (Switches::debug_switch(d.selectors, d.debug_name.c_str(),
                                   action == 34 ? 1 : at(4).integer))
            p.debug = (uint8_t)(action == 34 ? 1 : at(4).integer);
        return;
    case 36: // a DEBUG or PRINT name
        d.debug_name = at(1).symbol && at(1).kind == (uint32_t)ScriptGrammar::PDE_identifier
                           ? at(1).symbol->name.c_str()
                           : at(1).text.c_str();
        return;
    case 37: // ( stage, level ) of a DEBUG item
        d.selectors.debug_names.push_back(d.debug_name);
        d.selectors.debug_levels.push_back({at(2).integer, at(4).integer});
        return;
    case 38: // PRINT item
        Switches::print_item(d.selectors, d.debug_name.c_str());
        return;
    case 42: // = <string.term>
        at(1).text.move(at(2).text);
        return;
    case 43: // ON
        at(1).integer = 1;
        return;
    case 44: // OFF
        at(1).integer = 0;
        return;
    case 45:  // = x
    case 402: // unary plus
    case 410: // ( x )
    case 411: // ( IF ... )
    case 420: // , x
        pass_up(at(1), at(2));
        return;
    case 398: // +
        binary(at(1), at(2), at(3), op::addop);
        return;
    case 399: // -
        at(1).number -= at(3).number;
        binary(at(1), at(2), at(3), op::subop);
        return;
    case 405: // /
    case 408: // //
        if (at(3).number != 0) at(1).number /= at(3).number;
        binary(at(1), at(2), at(3), action == 405 ? op::divop : op::divdivop);
        return;
    case 409: // ^
        binary(at(1), at(2), at(3), op::powerop);
        return;
    case 403: { // - x
        Tree* t = new Tree(op::negateop, at(1).position);
        t->slot(1) = at(2).tree;
        at(2).tree = nullptr;
        at(1).tree = t;
        at(1).number = -at(2).number;
        return;
    }
    case 421: // a name
        at(1).tree = name_leaf(d, at(1));
        at(1).number = 0;
        return;
    case 424: // a literal
        at(1).tree = new Tree(at(1).number, at(1).position);
        return;
    case 469: // <integer>
        at(1).number = at(1).integer;
        return;
    case 471: // IF c THEN x (no ELSE)
        script_error(&at(3).position, "'ELSE' Clause Required.");
    case 472: // IF c THEN x ELSE y
        at(1).tree->slot(1) = at(3).tree;
        at(1).tree->slot(2) = at(5).tree;
        at(3).tree = at(5).tree = nullptr;
        return;
    case 474: { // IF c
        Tree* t = new Tree(op::ifthen, at(1).position);
        t->slot(3) = at(2).tree;
        at(2).tree = nullptr;
        at(1).tree = t;
        return;
    }
    case 475: // AND
    case 476: // OR
        binary(at(1), at(2), at(3), action == 475 ? op::logand : op::logor);
        return;
    case 477: // a <relation> b
        binary(at(1), at(2), at(3), relation_code(at(2)));
        return;
    case 478: { // NOT c
        Tree* t = new Tree(op::lognot, at(1).position);
        t->slot(1) = at(2).tree;
        at(2).tree = nullptr;
        at(1).tree = t;
        return;
    }
    case 479: // REPEAT i = a TO b
        repeat(d, at(1), at(2), at(4), at(4), at(6), at(6), false);
        return;
    case 480: // REPEAT i = a BY s TO b
        repeat(d, at(1), at(2), at(4), at(6), at(8), at(8), true);
        return;
    case 481: // REPEAT i = a TO b BY s
        repeat(d, at(1), at(2), at(4), at(8), at(6), at(8), true);
        return;
    case 482: // ENDREPEAT
        end_repeat(d, at(1));
        return;
    case 15:
    case 67:
    case 427:
    case 428:
    case 470:
        return; // no effect
    default:
        not_available(p, action, first);
    }
}
