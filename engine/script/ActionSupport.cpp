/*
 * Gives the script actions their common means of moving trees between parser entries, building
 * operator nodes, turning a name into a leaf and sorting expressions into classes. A tree has one
 * holder at a time: take empties the entry it came from, and node_over, filled_node and binary
 * build on that, so operands end up owned by the new node. Errors go through script_error, which
 * does not return, and code after such a call relies on that.
 */
#include "symbolic/Classifier.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/Platform.h"
#include "trees/IDRecord.h"
#include "script/PDEParserActions.h"
#include "runtime/Log.h"
#include "script/ScriptActions.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

void ScriptActions::not_available(const ActionArgs& a) {
    const uint16_t* r = a.parser.rules[a.parser.rule() - 1];
    script_error(&a.data.value(a.first).position,
                 "The statement %s (%s, action %d) is not available in this build",
                 a.parser.symbol_name(r[2]), PDEParserActions::family(a.action), a.action);
}

Tree* ScriptActions::take(PDEValue& v) {
    // Emptying the entry hands the tree to the caller: freeing the entry's tree afterwards must
    // not touch the one returned.
    Tree* t = v.tree;
    v.tree = nullptr;
    return t;
}

void ScriptActions::pass_up(PDEValue& a, PDEValue& b) {
    // The start is copied before the move, because move_from replaces what a holds; a then carries
    // b's value with a location that begins at its own old start.
    b.position.copy_start(a.position);
    a.move_from(b);
}

void ScriptActions::binary(PDEValue& a, PDEValue& o, PDEValue& b, int code) {
    // node_over takes a's old tree before the assignment stores the new node there, so a can be
    // both operand and result.
    a.tree = node_over(code, o.position, &a, &b);
}

double ScriptActions::carry(char op, double a, double b) {
    FPTrapMask quiet;
    volatile double x = a; // read inside the masked scope
    // The volatile store completes the arithmetic while quiet is still alive; a plain expression
    // could be folded or moved out of the mask. Any op other than '*' and '-' divides.
    volatile double r = op == '*' ? x * b : op == '-' ? x - b : x / b;
    return r;
}

Tree* ScriptActions::node_over(int code, const TextLoc& at, PDEValue* a, PDEValue* b, PDEValue* c) {
    Tree* t = new Tree(code, at);
    PDEValue* e[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if (e[k]) {
            t->slot(k + 1) = take(*e[k]);
        }
    return t;
}

Tree* ScriptActions::filled_node(int code, const TextLoc& at, PDEValue* a, PDEValue* b,
                                 PDEValue* c) {
    // The loop below tests the entry pointers and not their trees, which node_over has already
    // taken; an entry given without a tree therefore still leaves a null slot.
    Tree* t = node_over(code, at, a, b, c);
    PDEValue* e[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        if (!e[k]) t->slot(k + 1) = new Tree(op::realzero);
    return t;
}

// A leaf for a name used as a value, by the name's kind.
Tree* ScriptActions::name_leaf(PDEParserData& d, PDEValue& v) {
    IDRecord* r = v.symbol;
    if (!r) script_error(&v.position, "Undefined Name: %s\n", v.text.c_str());
    auto leaf = [&](int code) {
        Tree* t = new Tree(code, (int16_t)r->number, r);
        t->loc = v.position;
        return t;
    };
    switch (r->kind) {
    case sym::new_name: {
        PDEValue def;
        // A name not yet defined may still have a default; its tree is detached from def so that
        // only the returned pointer holds it.
        if (d.default_names(def, r, v.position)) {
            v.number = def.number;
            Tree* t = def.tree;
            def.tree = nullptr;
            return t;
        }
        script_error(&v.position, "Undefined Name: %s\n", r->name.c_str());
    }
    case sym::literal: {
        // The record keeps its own tree: each use of the name gets a copy that its expression can
        // own and free.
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
        // The loop value of this moment is stored as a number, so the leaf does not follow later
        // passes of the loop.
        return new Tree(d.repeats[r->number].current, v.position);
    }
    case sym::variable_array:
    case sym::global_array: {
        // The first element's number; the payload holds 0 and the element count.
        Tree* t = leaf(r->kind == sym::variable_array ? op::varrayref : op::garrayref);
        t->set_second(0);
        t->set_payload_high(r->second);
        return t;
    }
    case sym::complex_variable: {
        // The real part is variable n, the imaginary part n + 1.
        if (!d.pde || !d.pde->variables.valid(r->number + 1))
            script_error(&v.position, "Bad Identifier Class");
        Tree* t = new Tree(op::complexval, v.position);
        for (int k = 0; k < 2; ++k) {
            const VariableRecord& part = d.pde->variables[r->number + k];
            Tree* c = new Tree(op::varble, r->number + k, static_cast<IDRecord*>(part.symbol));
            c->loc = v.position;
            t->slot(k + 1) = c;
        }
        return t;
    }
    case sym::vector_variable: {
        // The components the symbol names, in x, y, z order; an unnamed one is zero.
        if (!d.pde) script_error(&v.position, "Bad Identifier Class");
        Tree* t = new Tree(op::vector, v.position);
        for (int k = 1; k <= 3; k++) {
            const int c = PDEParserData::vector_component(*r, k);
            Tree* part;
            if (c && d.pde->variables.valid(c)) {
                const VariableRecord& var = d.pde->variables[c];
                part = new Tree(op::varble, c, static_cast<IDRecord*>(var.symbol));
            } else {
                part = new Tree(op::realzero);
            }
            part->loc = v.position;
            t->slot(k) = part;
        }
        return t;
    }
    default:
        script_error(&v.position, "Bad Identifier Class");
    }
}

bool ScriptActions::first_use_notice(const TextLoc& at, uint8_t Config::*shown, const char* message,
                                     bool attended) {
    if (global_data.silent || global_data.no_preferences || !global_data.config) return false;
    Config& c = *global_data.config;
    if (c.*shown) return false;
    // The flag is saved before the message goes out: script_error does not return, so saving
    // afterwards would repeat the notice on every attended use.
    c.*shown = 1;
    c.write_config();
    if (attended) script_error(&at, "%s", message);
    log_printf("Notice (line %d): %s\n", (int)at.start_line, message);
    return true;
}

const char* const ScriptActions::atan2_notice =
    "In Version 7, the result range for the \"ATAN2\" function \nwas changed to (-pi,pi) "
    "instead of (0,2*pi) as in version 6\nto conform to customary usage.\nUse ATAN2PI() to "
    "recover old usage.\n(this warning will not be repeated)";

void ScriptActions::classify(PDEParserData& d, Tree* t) {
    ClassifierContext* cc = problem_classes(d);
    if (!cc || !t) return;
    Classifier k(*cc);
    k.classify_rhs(t);
    k.classify_value(t, 0);
}

int ScriptActions::classify_element(PDEParserData& d, Tree* e, Tree* placeholder) {
    ClassifierContext* cc = problem_classes(d);
    // -1 cannot be mistaken for a class, which is an unsigned byte.
    if (!cc || !e) return -1;
    Classifier k(*cc);
    const uint8_t c = k.classify_rhs(e);
    // The placeholder keeps the highest class met: starting at 1, elements of class 3 and then 2
    // leave it at 3.
    if (placeholder && c > placeholder->rhs_class) placeholder->rhs_class = c;
    return c;
}
