// Expression forms of the second half of the actions: angle units, products,
// vectors and tensors, special values, SUM, user-function calls, VAL and EVAL, and
// string items.
#include <cmath>
#include <filesystem>

#include "symbolic/Classifier.h"
#include "analysis/FitList.h"
#include "evaluation/Evaluator.h"
#include "analysis/Formulas.h"
#include "symbolic/Modifier.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"
#include "reader/ScriptTables.h"

namespace {

// $1 <op> $3 carrying the product of the numbers.
void product(ActionArgs& a, int code) {
    // The plain numbers of the two factors are multiplied into entry 1 apart from the trees. All
    // three product forms carry '*' here; only the operator code handed to binary differs between
    // them.
    a.at(1).number = ScriptActions::carry('*', a.at(1).number, a.at(3).number);
    ScriptActions::binary(a.at(1), a.at(2), a.at(3), code);
}

// TENSOR rows: point definitions become vectors; a missing third row is a zero vector.
void tensor(ActionArgs& a, PDEValue& p, PDEValue& q, PDEValue* r, bool points) {
    // Each row's tree changes hands: the pointer in the stack entry is nulled once the row is
    // picked up, otherwise PDEValue's destructor would free a node that the tensor still uses.
    // With TENSOR(p, q) the third pointer is null, so slot 3 gets a fresh (0, 0, 0). Rows 0 to 2
    // land in slots 1 to 3.
    Tree* t = new Tree(op::tensor, a.at(1).position);
    PDEValue* rows[3] = {&p, &q, r};
    for (int k = 0; k < 3; ++k) {
        Tree* row = rows[k] ? rows[k]->tree : new Tree(0.0, 0.0, 0.0);
        if (rows[k]) rows[k]->tree = nullptr;
        // Changing the op in place keeps the point's children as the components of the vector.
        if (points && rows[k] && row) row->set_op(op::vector);
        t->slot(k + 1) = row;
    }
    a.at(1).tree = t;
}

// A kind without a case of its own falls to scalesize, so the caller must pass only words that its
// rule accepts. A further word needs a case here, or it would silently be taken for SCALE_SIZE.
int special_code(uint32_t kind) {
    using namespace ScriptGrammar;
    switch (kind) {
    case PDE_MODE:
        return op::mode;
    case PDE_STAGE:
        return op::stageval;
    case PDE_DELTAT:
        return op::deltat;
    case PDE_VOLJAC:
        return op::voljac;
    case PDE_CELL_SIZE:
        return op::cellsize;
    default:
        return op::scalesize;
    }
}

// Depth-first search that stops at the first match; an empty tree answers false. The node's own op
// is compared before the test for realval and subref, so searching for one of those two still
// works, while nothing below such a node is looked at.
bool has_op(const Tree* t, int code) {
    if (!t) return false;
    if (t->op == code) return true;
    if (t->op == op::realval || t->op == op::subref) return false;
    for (int k = 1; k <= t->arity; ++k)
        if (has_op(t->child(k), code)) return true;
    return false;
}

// VAL, EVAL and LOOKUP of an expression at a point (a `pointval` tree, taken).
void value_at(ActionArgs& a, Tree* point_tree, const TextLoc& point_at, bool named) {
    PDEParserData& d = a.data;
    PDEValue& word = a.at(1);
    PDEValue& e = a.at(3);
    PDEValue point; // owns the point until it is used
    point.tree = point_tree;
    point.position = point_at;
    using namespace ScriptGrammar;
    // With a named point every word but VAL comes here, so LOOKUP at a named point also becomes an
    // evalop node instead of a number worked out now.
    if (word.kind == PDE_EVAL || (named && word.kind != PDE_VAL)) {
        word.tree = ScriptActions::node_over(op::evalop, word.position, &e, &point);
        return;
    }
    if (word.kind == PDE_LOOKUP) {
        // The table's value at the constant point, now.
        if (!d.formulas) ScriptActions::no_problem(word.position, "LOOKUP");
        Formulas& f = *d.formulas;
        if (f.modifier) f.modifier->region = 0;
        Tree* t =
            f.modifier ? f.modifier->copy_params(ScriptActions::take(e)) : ScriptActions::take(e);
        // From here the local entry owns the expression and frees it on the way out; only the
        // number read from the table goes into word.tree.
        PDEValue table;
        table.tree = t;
        if (!t || t->op != op::tableval) script_error(&e.position, "LOOKUP must reference a TABLE");
        const Tree* p = point.tree;
        if (!p || p->op != op::pointval) script_error(&point_at, "A Constant value is required");
        DPoint3 xyz{0, 0, 0};
        double* c[3] = {&xyz.x, &xyz.y, &xyz.z};
        // Coordinates that the point lacks stay 0: a point (3, 4) of arity 2 is looked up at (3,
        // 4, 0).
        for (int k = 1; k <= 3 && k <= p->arity; ++k)
            *c[k - 1] = ScriptActions::constant_of(p->child(k), point_at);
        const double v = f.bound_evaluator().eval_table(t, &xyz);
        word.tree = new Tree(v, word.position);
        return;
    }
    // VAL: a fit-list record of the expression and the constant point.
    SimplifySettings settings = ScriptActions::record_simplify(d);
    uint8_t changed = 0;
    // Simplifying comes before the search for fargop, so an argument that the simplifier removes
    // does not count against VAL.
    e.tree = Simplifier(settings).simplify(e.tree, changed);
    if (has_op(e.tree, op::fargop)) script_error(&e.position, "Use EVAL here");
    const Tree* p = point.tree;
    if (!p || p->op != op::pointval) script_error(&point_at, "A Constant value is required");
    DPoint3 xyz{ScriptActions::constant_of(p->c1(), point_at),
                ScriptActions::constant_of(p->c2(), point_at),
                ScriptActions::constant_of(p->c3(), point_at)};
    if (!d.formulas) ScriptActions::no_problem(word.position, "VAL");
    // One record per scalar value: a vector is the vector of its components' records.
    auto record = [&](Tree* def) {
        // The copy is made before def is handed to the fit list, and the classes are worked out on
        // that copy, so classifying does not touch the recorded expression. The valop node carries
        // the record number n, not the expression or the point.
        Tree* classes = Tree::copy(def);
        int n = d.formulas->fits.find_pair_integral(def, new Tree(xyz, point_at), op::valop);
        d.formulas->fits.record(n).loc = e.position;
        Tree* t = new Tree(op::valop, n);
        t->loc = word.position;
        if (ScriptActions::problem_classes(d)) {
            ScriptActions::classify(d, classes);
            t->rhs_class = classes->rhs_class;
            t->value_class = classes->value_class;
        }
        Tree::free_tree(&classes);
        return t;
    };
    // The class is asked of a throwaway copy, which leaves e.tree as the simplifier returned it
    // for the records below.
    Tree* probe = Tree::copy(e.tree);
    const bool vector = d.value_class(probe) == (uint8_t)ValueClass::Vector;
    Tree::free_tree(&probe);
    if (!vector) {
        word.tree = record(ScriptActions::take(e));
        return;
    }
    Tree* v = new Tree(op::vector, word.position);
    Tree* def = ScriptActions::take(e);
    // Each pass wraps the whole expression in one component operator, simplifies that and records
    // it. The first two passes work on copies and the third uses up def itself, so def must not be
    // touched after the loop and nothing is left over to free.
    for (int k = 1; k <= 3; k++) {
        Tree* c = new Tree((int)PDEParserData::component_ops[k], def->loc);
        c->slot(1) = k == 3 ? def : Tree::copy(def);
        v->slot(k) = record(Simplifier(settings).simplify(c, changed));
    }
    v->value_class = (uint8_t)ValueClass::Vector;
    word.tree = v;
}

} // namespace

// Carries out one action on the entries of the reduced phrase, which a.at() numbers from 1. The
// result is left in entry 1, because PDEParser::reduce clears the entries after it. An action
// without a case returns false, and PDEParserActions::run then calls not_available.
bool ScriptActions::expression_forms(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::radius: // RADIUS = e
    case act::rotate: // ROTATE = e
        // The operand has to be passed up first, since the constant is then worked out from the
        // tree in entry 1.
        pass_up(a.at(1), a.at(2));
        a.at(1).number = ScriptActions::constant_of(a.at(1).tree, a.at(1).position);
        return true;
    case act::degrees:   // e DEGREES
    case act::radians: { // e RADIANS
        Tree* t = a.at(1).tree;
        if (t) {
            // Both unit bits are cleared before one is set, so the units exclude each other:
            // RADIANS applied to a tree marked as degrees leaves only the radians bit. An entry
            // without a tree goes through unchanged.
            t->flags &= (uint8_t) ~(tree_degrees | tree_radians);
            t->flags |= a.action == act::degrees ? tree_degrees : tree_radians;
        }
        return true;
    }
    case act::multiply:
        product(a, op::mulop);
        return true;
    case act::times_plus:
        product(a, op::muladdop);
        return true;
    case act::times_times:
        product(a, op::mulmulop);
        return true;
    case act::vector1: // VECTOR(a)
        // The components sit side by side in entries 3, 4 and 5, unlike the rows of TENSOR, which
        // sit in 3, 5 and 7. Components that were not given are passed as null.
        a.at(1).tree = filled_node(op::vector, a.at(1).position, &a.at(3), nullptr, nullptr);
        return true;
    case act::vector2: // VECTOR(a, b)
        a.at(1).tree = filled_node(op::vector, a.at(1).position, &a.at(3), &a.at(4), nullptr);
        return true;
    case act::vector3: // VECTOR(a, b, c)
        a.at(1).tree = filled_node(op::vector, a.at(1).position, &a.at(3), &a.at(4), &a.at(5));
        return true;
    case act::tensor_points2: // TENSOR(p, q) of points
        tensor(a, a.at(3), a.at(5), nullptr, true);
        return true;
    case act::tensor_points3:
        tensor(a, a.at(3), a.at(5), &a.at(7), true);
        return true;
    case act::tensor_vectors2: // TENSOR(u, v) of vectors
        tensor(a, a.at(3), a.at(5), nullptr, false);
        return true;
    case act::tensor_vectors3:
        tensor(a, a.at(3), a.at(5), &a.at(7), false);
        return true;
    case act::unormal: { // UNORMAL
        Tree* t = new Tree(op::vector, a.at(1).position);
        t->slot(1) = new Tree(op::unormx, a.at(1).position);
        t->slot(2) = new Tree(op::unormy, a.at(1).position);
        t->slot(3) = new Tree(op::unormz, a.at(1).position);
        a.at(1).tree = t;
        return true;
    }
    case act::power_component: { // name % n: a power component of a variable
        IDRecord* r = a.at(1).symbol;
        if (!r || r->kind != sym::variable)
            script_error(&a.at(1).position, "The name of a VARIABLE is required");
        // A selector of 3 passes and 4 stops the script. Written as "not less than 4", the test
        // also refuses a NaN. The selector is stored as the node's second integer, beside the
        // variable's number.
        if (!(a.at(3).number < 4)) script_error(&a.at(3).position, "Illegal power selector");
        Tree* t = new Tree(op::varpower, (int)r->number, r);
        t->loc = a.at(1).position;
        t->set_second((int32_t)a.at(3).number);
        a.at(1).tree = t;
        return true;
    }
    case act::special: // MODE, STAGE, DELTAT, VOLJAC, CELL_SIZE, SCALE_SIZE
        a.at(1).tree = new Tree(special_code(a.at(1).kind), a.at(1).position);
        return true;
    case act::special_old: { // DELTAT # n
        // Of the special words only DELTAT can carry an index; the others are refused here before
        // a node is built.
        if (a.at(1).kind != ScriptGrammar::PDE_DELTAT)
            script_error(&a.at(1).position, "Illegal Form");
        if (!(a.at(3).number < 4)) script_error(&a.at(3).position, "Illegal time index");
        Tree* t = new Tree(op::deltat, (int)a.at(3).number);
        t->loc = a.at(1).position;
        a.at(1).tree = t;
        return true;
    }
    case act::sum: { // SUM header, summand and )
        // The count is raised by sum_head, so zero at this point means that no SUM header is open.
        if (d.sum_count == 0) Exec_Error("Unmatched SUMEND");
        Tree* sum = a.at(1).tree;
        sum->slot(3) = take(a.at(2));
        // The index record stays with the store (trees name it); only the scope goes.
        SymTable* inner = d.scopes.innermost();
        SymNode* index = sum->record();
        // Unhooks the index record when it is the only one in the scope, so that pop works on an
        // empty table and the sumop node does not lose the record it points to.
        if (inner && inner->root == index && !index->left && !index->right) inner->root = nullptr;
        d.scopes.pop();
        --d.sum_count;
        return true;
    }
    case act::sum_head: { // SUM ( name, low, high,
        IDRecord* r = a.at(3).symbol;
        // The index must be a name that the lexer has just met for the first time: a name found in
        // an outer scope or among the builtins has another kind or is not in new_names.
        if (!r || r->kind != sym::new_name || !d.new_names.count(r))
            script_error(&a.at(3).position, "Name has already been defined");
        // The scope is opened when the header is reduced, so the index is already known while the
        // summand is read. The sum action closes it again, and the two must stay paired.
        SymTable* inner = d.scopes.nest();
        inner->insert(r);
        r->kind = sym::sum_variable;
        // The number is the nesting level: an outer SUM gets 1 and a SUM inside its summand gets
        // 2. Once the outer one is closed, the next SUM starts at 1 again.
        r->number = (uint16_t)++d.sum_count;
        Tree* t = new Tree(op::sumop, (int)r->number, r);
        t->loc = a.at(1).position;
        t->slot(1) = a.at(4).tree;
        t->slot(2) = a.at(5).tree;
        a.at(4).tree = a.at(5).tree = nullptr;
        a.at(1).tree = t;
        if (d.pde) d.pde->sum_names.append(r->name.c_str());
        return true;
    }
    case act::user_call: { // user-function call: the closing parenthesis
        PDEValue& f = a.at(1);
        IDRecord* r = f.symbol;
        // The arguments were counted in f.integer by the two actions below, so the total can only
        // be checked at the closing parenthesis: two arguments for a function whose tag1 is 3 are
        // refused.
        if (r && f.integer != r->tag1) script_error(&a.at(2).position, "Wrong number of arguments");
        return true;
    }
    case act::user_call_first: { // f ( first argument
        PDEValue& f = a.at(1);
        IDRecord* r = f.symbol;
        // Starts the argument list as one argchain link under the function node and sets the count
        // to 1; user_call_next hangs further links behind it.
        Tree* link = node_over(op::argchain, a.at(3).position, &a.at(3));
        Tree* t = new Tree(op::function, r ? (int)r->number : 0, r);
        t->loc = f.position;
        t->slot(1) = link;
        f.tree = t;
        f.integer = 1;
        return true;
    }
    case act::user_call_next: { // , further argument
        PDEValue& f = a.at(1);
        // Walks to the last link and appends there, which keeps the arguments in written order.
        // For f(x, y, z) the chain holds x, then y, then z, and the count ends at 3.
        Tree* last = f.tree->c1();
        while (last->c2())
            last = last->c2();
        last->slot(2) = node_over(op::argchain, a.at(3).position, &a.at(3));
        ++f.integer;
        return true;
    }
    case act::val_point: { // VAL(e, x, y [, z])
        Tree* point = take(a.at(5));
        value_at(a, point, a.at(5).position, false);
        return true;
    }
    case act::val_named_point: { // VAL(e, P) with a named point
        IDRecord* p = a.at(5).symbol;
        Tree* own = take(a.at(5));
        Tree* point = own;
        // The tree of a named point belongs to its record, while value_at takes over the point it
        // is given, so a copy is passed and the entry's own tree is freed. A name without a tree
        // falls back to the entry's tree.
        if (p && p->tree) {
            point = Tree::copy(p->tree);
            Tree::free_tree(&own);
        }
        value_at(a, point, a.at(5).position, true);
        return true;
    }
    case act::to_radians:   // TORADIANS(e)
    case act::to_degrees: { // TODEGREES(e)
        PDEValue& e = a.at(3);
        // The two calls mirror each other with the units swapped. The entry is converted first and
        // its tree is taken afterwards.
        if (a.action == act::to_radians)
            d.angle_convert(e, tree_radians, tree_degrees);
        else
            d.angle_convert(e, tree_degrees, tree_radians);
        a.at(1).tree = take(e);
        return true;
    }
    case act::string_concatenation: // string + item
        // Entry 1 grows in place, so "a" + "b" + "c" is joined from the left: "ab", then "abc".
        a.at(1).text.append(a.at(3).text.c_str());
        return true;
    case act::current_directory: { // CURRENT_DIRECTORY
        std::error_code ec;
        // The error_code form reports failure without throwing; the path, and with it the string,
        // is then empty. generic_string gives forward slashes on every platform.
        std::string here = std::filesystem::current_path(ec).generic_string();
        a.at(1).text.set(here.c_str());
        a.at(1).kind = ScriptGrammar::PDE_string;
        return true;
    }
    case act::string_name: { // a string name
        IDRecord* r = a.at(1).symbol;
        if (!r) script_error(&a.at(1).position, "Undefined Name: %s\n", a.at(1).text.c_str());
        a.at(1).text.set(d.parameter_text(*r).c_str());
        // With its kind changed, the entry reads as a literal string to whatever looks at it next.
        a.at(1).kind = ScriptGrammar::PDE_string;
        return true;
    }
    case act::if_then_else_text: { // IF c THEN "a" ELSE "b"
        // The node is already in entry 1 when this action runs; only its two branches are filled
        // in, each with the position of its own string for later messages.
        Tree* t = a.at(1).tree;
        t->slot(1) = Tree::new_string(a.at(3).text.c_str(), a.at(3).position);
        t->slot(2) = Tree::new_string(a.at(5).text.c_str(), a.at(5).position);
        return true;
    }
    default:
        return false;
    }
}
