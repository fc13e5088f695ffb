/*
 * Carries out the grammar actions that turn expressions into trees. An action finds the parts of
 * its rule in a.at(1), a.at(2) and so on, and leaves its result in a.at(1) for the enclosing rule.
 * Subtrees move from the parts into the new node, so that a tree has one owner. Some actions also
 * carry a plain number beside the tree, and those that need a value at once, such as CONST and $,
 * evaluate the tree and free it. Actions outside this group return false.
 */
#include <cmath>
#include <cstdio>

#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"
#include "reader/ScriptTables.h"

namespace {

// The token kind of the relation entry selects the operator code. The default branch yields no
// value and relies on script_error not returning.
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

// op x: a unary node over $2 in $1.
void unary(PDEValue& a, PDEValue& b, int code) {
    a.tree = ScriptActions::node_over(code, a.position, &b);
}

// The point forms: a `pointval` over the coordinates given, `realzero` for the rest.
// The first coordinate's tree sits in `into` (read at x_at); the entries' trees are
// taken and the result lands in `into`.
void make_point(PDEParserData& d, PDEValue& into, const TextLoc& x_at, PDEValue* y, PDEValue* z) {
    PDEValue x;
    x.tree = ScriptActions::take(into);
    int dims = z ? 3 : y ? 2 : 1;
    int problem = ScriptActions::problem_dimension(d);
    // One coordinate is accepted only in a 1D problem, two only in a problem that is not 1D, and
    // three are not checked here. Two coordinates in a 3D problem pass and get realzero for z.
    if (dims == 1 && problem != 1) script_error(&x_at, "Geometry is not 1D");
    if (dims == 2 && problem == 1) script_error(&x_at, "Geometry is only 1D");
    into.tree = ScriptActions::filled_node(op::pointval, into.position, &x, y, z);
    into.dimension = (uint8_t)dims;
    into.integer = 0;
}

// A number as text: integers in "%d" (a field width would be trimmed away), others
// with n significant digits (6 when n is 0), trailing zeros removed.
void number_text(BString& out, double x, int digits) {
    // The bound keeps the cast within int: 3.0 gives "3", while 3e9 goes to the other branch. With
    // digits 0, the value 0.5 is formatted with a field of 7.
    if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) <= 2147483647.0) {
        out.format_int((int)x);
    } else {
        // The formatter's field counts the decimal point as one of its characters.
        out.format_double(x, (digits == 0 ? 6 : digits) + 1, true, false);
    }
    out.trim();
}

} // namespace

double ScriptActions::take_constant(PDEValue& v) {
    double value = constant(v);
    Tree::free_tree(&v.tree);
    return value;
}

void ScriptActions::no_problem(const TextLoc& at, const char* what) {
    script_error(&at, "%s needs the problem's records, which this parse does not have", what);
}

bool ScriptActions::expressions(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::marked_string: // = <string.term>, and <,> <string>
        a.at(1).text.move(a.at(2).text);
        return true;
    case act::point_xy:  // ( x, y )
    case act::point_xyz: // ( x, y, z )
    case act::point_x: { // ( x )
        PDEValue& o = a.at(1);
        // The position of x is saved first, because pass_up then puts x into the entry of the
        // opening parenthesis, where make_point expects it. An error can still point at x itself.
        TextLoc xat = a.at(2).position;
        pass_up(o, a.at(2));
        PDEValue* y = a.action == act::point_x ? nullptr : &a.at(3);
        PDEValue* z = a.action == act::point_xyz ? &a.at(4) : nullptr;
        make_point(d, o, xat, y, z);
        return true;
    }
    case act::bare_point_xyz: // x, y, z
    case act::bare_point_xy:  // x, y
    case act::bare_point_x: { // x
        PDEValue& o = a.at(1);
        make_point(d, o, o.position, a.action == act::bare_point_x ? nullptr : &a.at(2),
                   a.action == act::bare_point_xyz ? &a.at(3) : nullptr);
        return true;
    }
    case act::constant_point: { // a point as constant coordinates
        PDEValue& p = a.at(1);
        const Tree* t = p.tree;
        if (!t || t->op != op::pointval) script_error(&p.position, "A Constant value is required");
        d.mark_stage_geometry(t);
        // The coordinates go to the fields that point_of reads for CYLINDER and PLANE. The tree
        // stays in the entry, and those actions free it once the numbers are used.
        p.pair[0] = constant_of(t->c1(), p.position);
        p.pair[1] = constant_of(t->c2(), p.position);
        p.number3 = constant_of(t->c3(), p.position);
        return true;
    }
    case act::add: // +
        binary(a.at(1), a.at(2), a.at(3), op::addop);
        return true;
    case act::subtract: // -
        a.at(1).number = carry('-', a.at(1).number, a.at(3).number);
        binary(a.at(1), a.at(2), a.at(3), op::subop);
        return true;
    case act::divide: // /
    case act::divdiv: // //
        // A name has number 0, so 6 / u skips the carry and no division by zero takes place; the
        // tree is built either way.
        if (a.at(3).number != 0) a.at(1).number = carry('/', a.at(1).number, a.at(3).number);
        binary(a.at(1), a.at(2), a.at(3), a.action == act::divide ? op::divop : op::divdivop);
        return true;
    case act::power: // ^
        binary(a.at(1), a.at(2), a.at(3), op::powerop);
        return true;
    case act::negate: // - x
        unary(a.at(1), a.at(2), op::negateop);
        a.at(1).number = -a.at(2).number;
        return true;
    case act::name_value: // a name
        a.at(1).tree = name_leaf(d, a.at(1));
        a.at(1).number = 0;
        return true;
    case act::old_value: { // name # level: an older value of a variable
        IDRecord* r = a.at(1).symbol;
        if (!r || r->kind != sym::variable)
            script_error(&a.at(1).position, "The name of a VARIABLE is required");
        double level = a.at(3).number;
        // The negated test also refuses NaN. The cast below drops a fraction, so 2.7 means level
        // 2.
        if (!(level < 4)) script_error(&a.at(3).position, "Illegal time index");
        Tree* t = new Tree(op::oldvarble, (int)r->number, r);
        t->loc = a.at(1).position;
        t->set_second((int32_t)level);
        a.at(1).tree = t;
        return true;
    }
    case act::literal: // a literal
        a.at(1).tree = new Tree(a.at(1).number, a.at(1).position);
        return true;
    case act::lambda: { // LAMBDA, RLAMBDA, ILAMBDA
        PDEValue& v = a.at(1);
        if (!d.pde || !d.pde->eigenvalue)
            script_error(&v.position, "LAMBDA is reserved for eigenvalue problems");
        int code = v.kind == ScriptGrammar::PDE_RLAMBDA   ? op::Rlambda
                   : v.kind == ScriptGrammar::PDE_ILAMBDA ? op::Ilambda
                                                          : op::Lambda;
        v.tree = new Tree(code, v.position);
        return true;
    }
    case act::jump: { // JUMP ( u )
        PDEValue& u = a.at(3);
        const Tree* t = u.tree;
        // Only a bare variable will do: JUMP(2*u) has another operator at its root and fails. The
        // new node takes the number and record from the leaf, so the argument's tree can be freed.
        IDRecord* r = t && t->op == op::varble ? t->record() : nullptr;
        if (!r || r->kind != sym::variable) script_error(&u.position, "Variable Name Required");
        Tree* j = new Tree(op::jump, (int)r->number, r);
        j->loc = a.at(1).position;
        j->rhs_class = 3;
        j->value_class = 0;
        a.at(1).tree = j;
        Tree::free_tree(&u.tree);
        return true;
    }
    case act::const_value: { // CONST ( x )
        double v = take_constant(a.at(3));
        a.at(1).tree = new Tree(v, a.at(4).position);
        a.at(1).number = v;
        return true;
    }
    case act::ask_user:           // ASK USER ( prompt )
    case act::ask_user_default: { // ASK USER ( prompt, default )
        // The default form has two more entries, so its closing one is 7 and not 5. Its default is
        // evaluated now and handed to the dialogue, while the short form hands over 0. The answer
        // is stored as a literal.
        double value = a.action == act::ask_user_default ? take_constant(a.at(6)) : 0;
        PDEValue& close = a.at(a.action == act::ask_user_default ? 7 : 5);
        ParseProblem* p = d.problem;
        if (!p || !p->ask_number)
            script_error(&a.at(1).position,
                         "ASK USER needs the number-entry dialogue, which is not available in "
                         "this run");
        value = p->ask_number("Enter a numeric value", a.at(4).text.c_str(), value);
        a.at(1).tree = new Tree(value, close.position);
        a.at(1).number = value;
        return true;
    }
    case act::distance: { // DISTANCE ( p, q )
        // The result is the length of p - q: (0, 0) and (3, 4) give the vector (-3, -4) and the
        // length 5.
        Tree* diff = node_over(op::subop, a.at(1).position, &a.at(3), &a.at(5));
        Tree* t = new Tree(op::vecleng, a.at(1).position);
        t->slot(1) = diff;
        t->flags |= 0x1;
        a.at(1).tree = t;
        return true;
    }
    case act::complex_value: // COMPLEX ( re, im )
        a.at(1).tree = node_over(op::complexval, a.at(1).position, &a.at(3), &a.at(4));
        return true;
    case act::dollar_value: { // $x and $[n]x
        PDEValue& s = a.at(1);
        double x = take_constant(a.at(2));
        // s.integer holds the digits set by the $ or $[n] action, which must have run before; the
        // 0 of a plain $ selects 6 digits.
        number_text(s.text, x, s.integer);
        s.kind = ScriptGrammar::PDE_string;
        return true;
    }
    case act::dollar: // $
        a.at(1).integer = 0;
        return true;
    case act::dollar_width: // $[n]
        a.at(1).integer = (int32_t)take_constant(a.at(3));
        return true;
    case act::integer_literal: // <integer>
        // The literal action builds its leaf from number, so an integer has to be copied there
        // first.
        a.at(1).number = a.at(1).integer;
        return true;
    case act::if_then: // IF c THEN x (no ELSE)
        // script_error must not return here, or control would fall into the ELSE form and read a
        // fifth entry.
        script_error(&a.at(3).position, "'ELSE' Clause Required.");
    case act::if_then_else: // IF c THEN x ELSE y
        // a.at(1) holds the node made by if_head, with the condition already in slot 3. The
        // branches fill slots 1 and 2, and clearing the parts' pointers leaves the node as their
        // sole owner.
        a.at(1).tree->slot(1) = a.at(3).tree;
        a.at(1).tree->slot(2) = a.at(5).tree;
        a.at(3).tree = a.at(5).tree = nullptr;
        return true;
    case act::if_head: { // IF c
        Tree* t = new Tree(op::ifthen, a.at(1).position);
        t->slot(3) = take(a.at(2));
        a.at(1).tree = t;
        return true;
    }
    case act::logical_and: // AND
    case act::logical_or:  // OR
        binary(a.at(1), a.at(2), a.at(3), a.action == act::logical_and ? op::logand : op::logor);
        return true;
    case act::comparison: // a <relation> b
        binary(a.at(1), a.at(2), a.at(3), relation_code(a.at(2)));
        return true;
    case act::logical_not: // NOT c
        unary(a.at(1), a.at(2), op::lognot);
        return true;
    default:
        return false;
    }
}
