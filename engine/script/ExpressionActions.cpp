#include "expr/OperatorTable.h"
#include "expr/ScriptError.h"
#include "expr/Tree.h"
#include "script/ScriptActions.h"
#include "script/ScriptTables.h"

namespace {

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
    Tree* t = new Tree(code, a.position);
    t->slot(1) = b.tree;
    b.tree = nullptr;
    a.tree = t;
}

} // namespace

bool ScriptActions::expressions(ActionArgs& a) {
    switch (a.action) {
    case 42: // = <string.term>
        a.at(1).text.move(a.at(2).text);
        return true;
    case 398: // +
        binary(a.at(1), a.at(2), a.at(3), op::addop);
        return true;
    case 399: // -
        a.at(1).number -= a.at(3).number;
        binary(a.at(1), a.at(2), a.at(3), op::subop);
        return true;
    case 405: // /
    case 408: // //
        if (a.at(3).number != 0) a.at(1).number /= a.at(3).number;
        binary(a.at(1), a.at(2), a.at(3), a.action == 405 ? op::divop : op::divdivop);
        return true;
    case 409: // ^
        binary(a.at(1), a.at(2), a.at(3), op::powerop);
        return true;
    case 403: // - x
        unary(a.at(1), a.at(2), op::negateop);
        a.at(1).number = -a.at(2).number;
        return true;
    case 421: // a name
        a.at(1).tree = name_leaf(a.data, a.at(1));
        a.at(1).number = 0;
        return true;
    case 424: // a literal
        a.at(1).tree = new Tree(a.at(1).number, a.at(1).position);
        return true;
    case 469: // <integer>
        a.at(1).number = a.at(1).integer;
        return true;
    case 471: // IF c THEN x (no ELSE)
        script_error(&a.at(3).position, "'ELSE' Clause Required.");
    case 472: // IF c THEN x ELSE y
        a.at(1).tree->slot(1) = a.at(3).tree;
        a.at(1).tree->slot(2) = a.at(5).tree;
        a.at(3).tree = a.at(5).tree = nullptr;
        return true;
    case 474: { // IF c
        Tree* t = new Tree(op::ifthen, a.at(1).position);
        t->slot(3) = a.at(2).tree;
        a.at(2).tree = nullptr;
        a.at(1).tree = t;
        return true;
    }
    case 475: // AND
    case 476: // OR
        binary(a.at(1), a.at(2), a.at(3), a.action == 475 ? op::logand : op::logor);
        return true;
    case 477: // a <relation> b
        binary(a.at(1), a.at(2), a.at(3), relation_code(a.at(2)));
        return true;
    case 478: // NOT c
        unary(a.at(1), a.at(2), op::lognot);
        return true;
    default:
        return false;
    }
}
