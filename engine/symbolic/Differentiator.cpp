/*
 * Builds derivative trees by walking an expression with the chain rule. A positive d is a
 * coordinate direction or time, a negative d the unknown numbered -d. differentiate unshares the
 * tree, diff picks a method by operator group, and simplify reduces the result. The differ methods
 * consume their node: they reuse or free it and copy what the result needs twice, and cannot and
 * illegal free it before raising. Leaves that stay symbolic record the direction in their tags,
 * while differ_tree works out the derivative nodes already present in an expression.
 */
#include "symbolic/Differentiator.h"

#include <cmath>

#include "symbolic/Classifier.h"
#include "symbolic/Expander.h"
#include "symbolic/Modifier.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

DiffContext::~DiffContext() = default;

namespace {

using namespace node_build;

Tree* neg(Tree* a) {
    return un(op::negateop, a);
}
Tree* sq(Tree* a) {
    return un(op::square, a);
}
// The values go in slots 1 and 2 and the condition in slot 3, where differ_special leaves it
// alone.
Tree* ifthen(Tree* cond, Tree* then_value, Tree* else_value) {
    return tri(op::ifthen, then_value, else_value, cond);
}
bool is_zero(const Tree* t) {
    return t && (t->op == op::realzero || (t->op == op::realval && t->value() == 0));
}
// Replaces a node (and frees it with its children) by a constant.
Tree* constant(Tree* t, double v) {
    Tree::free_tree(&t);
    return num(v);
}
// Takes the operands out of a node and frees the node alone.
Tree* detach(Tree* t, int k) {
    Tree* c = t->child(k);
    t->slot(k) = nullptr;
    return c;
}

} // namespace

// The node is consumed by the failed differentiation: it is freed before the raise.
void Differentiator::cannot(const Tree* t) {
    // Copied because the node, and its loc with it, is gone by the time the error is raised.
    TextLoc loc;
    if (t) loc = t->loc;
    Tree* dead = const_cast<Tree*>(t);
    Tree::free_tree(&dead);
    script_error(&loc, "Can't Differentiate This Function");
}

// The illegal-operator report for a node of the tree being differentiated, which is freed
// first.
[[noreturn]] static void illegal(Tree* t) {
    TextLoc loc = t->loc;
    const char* display = operator_info(t->op).display;
    Tree::free_tree(&t);
    script_error(&loc, "%s has encountered\nan ILLEGAL OPERATOR (%s)", Differentiator::caption,
                 display);
}

// Tags a leaf of the tree being differentiated; a leaf that cannot take the tag is freed
// with the raise.
static void tag_leaf(Tree* t, int d) {
    // tag_deriv raises without freeing the leaf, so its limits are tested here first. Directions
    // fill tags 0 to 2 from the bottom, so a used tag 2 means that there is no room; tag 3 holds a
    // single unknown.
    const bool full = d <= 0 ? t->tags[3] != 0 : t->tags[2] != 0;
    if (full) {
        Tree::free_tree(&t);
        Exec_Error("TOO MANY DERIVATIVES");
    }
    Differentiator::tag_deriv(t, d);
}

Tree* Differentiator::simplify(Tree* t) {
    uint8_t changed = 0;
    return simp.simplify(t, changed);
}

// Without a classifier the class stored on the node is used, so it must have been set earlier for
// the constant tests to hold.
uint8_t Differentiator::rhs_class_of(Tree* t) {
    if (classifier) return classifier->classify_rhs(t);
    return t->rhs_class;
}

// Newest direction first: after 1, 2 and 3 in turn the tags read 3, 2, 1, and a fourth direction
// raises an error. Tag 3 is separate and holds one unknown as a positive number, so d = -4 is
// stored as 4.
void Differentiator::tag_deriv(Tree* node, int d) {
    if (d <= 0) {
        if (node->tags[3] != 0) Exec_Error("TOO MANY DERIVATIVES");
        node->tags[3] = (uint8_t)(-d);
        return;
    }
    if (node->tags[0] != 0) {
        if (node->tags[1] != 0) {
            if (node->tags[2] != 0) Exec_Error("TOO MANY DERIVATIVES");
            node->tags[2] = node->tags[1];
        }
        node->tags[1] = node->tags[0];
    }
    node->tags[0] = (uint8_t)d;
}

Tree* Differentiator::differentiate(Tree* tree, int d) {
    TRACE_FN("Differentiator::differentiate");
    if (!tree) return nullptr;
    // Differentiation reuses nodes, which a reference to a shared definition must not see.
    return simplify(diff(Modifier::unshare(tree), d));
}

// Consumes t and returns an unreduced result. The tree must already be unshared, as the methods
// change nodes in place.
Tree* Differentiator::diff(Tree* t, int d) {
    if (!t) return nullptr;
    switch (t->group) {
    case op_group::leaf:
        return differ_leafop(t, d);
    case op_group::unary:
        return differ_unop(t, d);
    case op_group::binary:
        return differ_binop(t, d);
    // The derivative moves inside the integral: the node stays and its integrand is replaced.
    case op_group::integral:
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op_group::derivative:
        if (t->op != op::deriv) cannot(t);
        return diff(resolve_deriv(t), d);
    case op_group::complex:
        return differ_complex(t, d);
    case op_group::vector:
        return differ_vector(t, d);
    case op_group::special:
        return differ_special(t, d);
    default:
        Tree::illegal_operator(t, caption);
    }
}

// The operand of a `deriv` node differentiated by its tags, oldest first, then by the
// unknown of tag 4.
Tree* Differentiator::resolve_deriv(Tree* t) {
    // The tags are saved before take_child, after which t is not used again. Tags 2, 1, 0 mean
    // that the operand is differentiated by 1 first and then by 2.
    uint8_t tags[4];
    std::memcpy(tags, t->tags, sizeof tags);
    Tree* u = Tree::take_child(t, 1);
    for (int k = 2; k >= 0; k--)
        if (tags[k]) u = differentiate(u, tags[k]);
    if (tags[3]) u = differentiate(u, -(int)tags[3]);
    return u;
}

Tree* Differentiator::differ_tree(Tree* tree) {
    TRACE_FN("Differentiator::differ_tree");
    if (!tree) return nullptr;
    tree = Modifier::unshare(tree);
    // Loops because resolving one node can bring another to the root. A derivative of a fargop
    // keeps its node and tags.
    while (tree->op == op::deriv && tree->c1() && tree->c1()->op != op::fargop)
        tree = resolve_deriv(tree);
    if (tree->op == op::subref) return tree;
    for (int k = 1; k <= tree->arity; k++)
        if (tree->child(k)) tree->slot(k) = differ_tree(tree->child(k));
    return tree;
}

// ---- leaves ----

Tree* Differentiator::differ_cylinder(Tree* t, int d) {
    // With the axis along x, r^2 = y^2 + z^2: the radius gives y/r and z/r, the angle -z/r^2 and
    // y/r^2. Along the axis, by time or by an unknown the result is 0. The index is read now
    // because the leaf is freed before it is tested.
    const int k = t->index;
    const int axis = ctx.cylinder_axis();
    // The two coordinates across the axis: (2, 3) about x, (1, 3) about y.
    const int across = axis == 2 ? 1 : 2;
    if (d != across && d != 3) return constant(t, 0);
    Tree::free_tree(&t);
    Tree* r = Tree::CoordTag(dir_radius);
    if (k == dir_radius) return quot(Tree::CoordTag(d), r);
    // Angle: across the axis -(c3 / r^2), along coordinate 3 c_across / r^2.
    if (d == across) return neg(quot(Tree::CoordTag(3), sq(r)));
    return quot(Tree::CoordTag(across), sq(r));
}

// The leaf stands for a separate definition. The derivative of a copy of that definition is stored
// in the context under the leaf's number and d, and the leaf itself is merely tagged. A leaf
// without a definition counts as constant.
Tree* Differentiator::differ_fit(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_fit");
    const Tree* def = ctx.fit_definition(t->index);
    if (!def) return constant(t, 0);
    Tree* der = differentiate(cp(def), d);
    if (classifier) {
        classifier->classify_rhs(der);
        classifier->classify_value(der);
    }
    // Tested before der is handed to the context, after which it is not touched here. A zero
    // derivative is stored too, but the leaf becomes the constant 0.
    const bool zero = is_zero(der);
    ctx.store_fit_derivative(t->index, d, der);
    if (zero) return constant(t, 0);
    tag_leaf(t, d);
    return t;
}

Tree* Differentiator::differ_integral_leaf(Tree* t, int d, int integral_op) {
    const Tree* def = ctx.fit_definition(t->index);
    if (!def) return constant(t, 0);
    // While globals are being built, the integral is written out as a node around the derivative
    // of its definition; otherwise the leaf is handled like a fit function.
    if (ctx.building_globals()) {
        Tree* n = new Tree(integral_op, (int)t->index);
        n->loc = t->loc;
        n->slot(1) = diff(cp(def), d);
        Tree::free_tree(&t);
        return n;
    }
    return differ_fit(t, d);
}

Tree* Differentiator::differ_table_arg(int c, int d) {
    TRACE_FN("Differentiator::differ_table_arg");
    // Codes above 100 name a parameter: 103 is parameter 3, whose expanded definition is
    // differentiated. A lower code is compared with d itself, or with v + 4 for unknown v: with d
    // = -2, code 6 matches and gives 1 for a global variable and a basis leaf otherwise.
    if (c >= 101) {
        Tree* def = ctx.expanded_parameter(c - 100);
        if (!def) return num(0);
        def = differentiate(def, d);
        return simplify(differ_tree(def));
    }
    if (d > 0) return num(c == d ? 1 : 0);
    if (d == 0) return num(0);
    const int v = -d;
    if (c != v + 4) return num(0);
    if (ctx.variable_is_global(v)) return num(1);
    return new Tree(op::febasis, ctx.basis_code());
}

Tree* Differentiator::differ_table(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_table");
    // Tag 1 is filled by the second differentiation, so a third one gives 0.
    if (t->tags[1] != 0) return constant(t, 0);
    Tree* sum = nullptr;
    // Chain rule over up to three arguments. A term is a copy of the table tagged with the
    // argument number k, not with d, times the derivative of that argument; two used arguments
    // give T_1 * a_1' + T_2 * a_2'.
    for (int k = 1; k <= 3; k++) {
        const int code = ctx.table_argument(t->index, k);
        if (code == 0) continue;
        Tree* leaf = cp(t);
        tag_deriv(leaf, k);
        Tree* term = mul(leaf, differ_table_arg(code, d));
        sum = sum ? add(sum, term) : term;
    }
    Tree::free_tree(&t);
    return sum ? sum : num(0);
}

Tree* Differentiator::differ_leafop(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_leafop");
    switch (t->op) {
    case op::coordop:
        if (t->index == d) return constant(t, 1);
        if (t->index == dir_radius || t->index == dir_angle) return differ_cylinder(t, d);
        return constant(t, d == t->index ? 1 : 0);
    case op::varble:
    case op::vardot:
    case op::jump:
        // By its own unknown a variable becomes its basis function, by another it is 0. The dotted
        // form gets the extra factor dotwate.
        if (d < 0) {
            if (t->index != -d) return constant(t, 0);
            const bool dot = t->op == op::vardot;
            // The leaf becomes the basis leaf: its direction tags stay (u.x gives basis.x).
            Tree* b = new Tree(op::febasis, ctx.variable_basis(t->index));
            b->loc = t->loc;
            for (int k = 0; k < 3; k++)
                b->tags[k] = t->tags[k];
            Tree::free_tree(&t);
            return dot ? mul(b, new Tree(op::dotwate)) : b;
        }
        tag_leaf(t, d);
        return t;
    case op::globalvar:
    case op::globaldot:
        if (d < 0) {
            if (t->index != -d) return constant(t, 0);
            const bool dot = t->op == op::globaldot;
            Tree::free_tree(&t);
            return dot ? mul(num(1), new Tree(op::dotwate)) : num(1);
        }
        // A global variable does not vary in space, so time is the one direction it can be tagged
        // with.
        if (d == dir_time) {
            tag_leaf(t, d);
            return t;
        }
        return constant(t, 0);
    case op::param:
        if (ctx.parameter_locked(t->index)) return constant(t, 0);
        illegal(t);
    case op::stageparam:
        illegal(t);
    case op::febasis:
        if (d <= 0) {
            Tree::free_tree(&t);
            Exec_Error("BASIS.U");
        }
        tag_leaf(t, d);
        return t;
    case op::tableval:
        return differ_table(t, d);
    case op::xferval:
        if (d < 0 || d == dir_time) return constant(t, 0);
        tag_leaf(t, d);
        return t;
    case op::fitfun:
    case op::SAVE:
    case op::LUMP:
        if (d < 0) return constant(t, 0);
        if (d > 0) tag_leaf(t, d);
        return t;
    case op::volint:
        return differ_integral_leaf(t, d, op::integral);
    case op::surfint:
    case op::bdryint:
        return differ_integral_leaf(t, d, op::bintegral);
    case op::timeint: {
        const Tree* def = ctx.fit_definition(t->index);
        // The time derivative of a time integral is its integrand, returned as a copy of the
        // definition.
        if (d != dir_time || !def) return constant(t, 0);
        Tree::free_tree(&t);
        return cp(def);
    }
    case op::valop:
        return differ_fit(t, d);
    case op::Edgedistop:
        Tree::free_tree(&t);
        switch (d) {
        case 1:
            return neg(new Tree(op::unormy));
        case 2:
            return new Tree(op::unormx);
        case 3:
            return new Tree(op::utanz);
        default:
            return num(0);
        }
    case op::undef:
    case op::realzero:
    case op::realval:
    case op::oldvarble:
    case op::arrayref:
    case op::matrixref:
    case op::stageval:
    case op::voljac:
    case op::Rlambda:
    case op::Ilambda:
    case op::treestring:
    case op::jelem:
    case op::sumvar:
    case op::scalesize:
    case op::cellsize:
    case op::celldx2:
    case op::celldy2:
    case op::celldz2:
    case op::unormx:
    case op::unormy:
    case op::unormz:
    case op::unitx:
    case op::unity:
    case op::unitz:
        return constant(t, 0);
    default:
        // Relies on the codes from globalmin to tmaxspot being consecutive; these leaves count as
        // constants.
        if (t->op >= op::globalmin && t->op <= op::tmaxspot) return constant(t, 0);
        cannot(t);
    }
}

// ---- one operand ----

Tree* Differentiator::differ_intpower(Tree* t, Tree* u, Tree* du) {
    TRACE_FN("Differentiator::differ_intpower");
    // Saved because the node goes now, leaving u and du to be placed or freed. For n = 3 the
    // result is 3 * (u^2 * du); n = -1 takes the same path and gives -1 * (u^-2 * du).
    const int n = t->index;
    Tree::free_node(t);
    if (n == 0) {
        Tree::free_tree(&u);
        Tree::free_tree(&du);
        return num(0);
    }
    if (n == 1) {
        Tree::free_tree(&u);
        return du;
    }
    Tree* p = n - 1 == 1 ? u : n - 1 == 2 ? sq(u) : Tree::new_unary_index(u, op::intpower, n - 1);
    return mul(num(n), mul(p, du));
}

Tree* Differentiator::differ_bes(Tree* t, Tree* u, Tree* du) {
    TRACE_FN("Differentiator::differ_bes");
    // f_n' = (n / u) f_n - f_(n+1), with a plus sign for besiop. The node t is reused as f_n(u),
    // so the other uses of u are copies.
    const int n = t->index;
    const int code = t->op;
    // t keeps u as f_n(u).
    Tree* next = Tree::new_unary_index(cp(u), code, n + 1);
    Tree* first = mul(quot(num(n), cp(u)), t);
    Tree* inner = code == op::besiop ? add(first, next) : sub(first, next);
    return mul(du, inner);
}

Tree* Differentiator::differ_unop(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_unop");
    switch (t->op) {
    case op::negateop:
    case op::lognot:
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op::round:
    case op::signop:
    case op::ustepf:
    case op::arrayix:
        return constant(t, 0);
    // A passive operand is hidden from derivatives by unknowns but is differentiated normally in
    // space and time.
    case op::passive:
        if (d < 0) return constant(t, 0);
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op::gamma:
    case op::eifun:
    case op::expint:
        // There is no derivative rule for these functions, so they pass when the operand is
        // constant and raise an error otherwise.
        if (rhs_class_of(t->c1()) == RhsConstant) return constant(t, 0);
        cannot(t);
    case op::cotop:
    case op::upfactor:
    case op::randomf:
    case op::varrayix:
    case op::garrayix:
    case op::transposop:
    case op::invertop:
        cannot(t);
    default:
        break;
    }
    // The cases below lie between intpower and recipop in the enumeration, so reordering the codes
    // would break this test. Making it before du is built leaves t as the one tree to free.
    if (t->op < op::intpower || t->op > op::recipop) cannot(t);
    Tree* u = t->c1();
    // du comes from a copy, and u still belongs to t. Cases that keep t in the result leave u
    // inside it; cases that place u themselves detach it first, so that it has one owner.
    Tree* du = diff(cp(u), d);
    switch (t->op) {
    case op::intpower:
        detach(t, 1);
        return differ_intpower(t, u, du);
    case op::square:
        detach(t, 1);
        Tree::free_node(t);
        return mul(num(2), mul(u, du));
    case op::sqrt: {
        TRACE_FN("Differentiator::differ_sqrt");
        // The derivative is 0.5 * du / sqrt(u), with the node itself as the divisor.
        return mul(num(0.5), quot(du, t));
    }
    case op::abs:
        t->set_op(op::signop);
        return mul(t, du);
    case op::asinop:
    case op::acosop: {
        TRACE_FN("Differentiator::differ_asin");
        const bool acos = t->op == op::acosop;
        detach(t, 1);
        Tree::free_node(t);
        Tree* q = quot(du, un(op::sqrt, sub(num(1), sq(u))));
        return acos ? neg(q) : q;
    }
    case op::atanop:
        detach(t, 1);
        Tree::free_node(t);
        return quot(du, add(num(1), sq(u)));
    case op::sinop:
        t->set_op(op::cosop);
        return mul(t, du);
    case op::cosop:
        t->set_op(op::sinop);
        return mul(neg(t), du);
    case op::tanop: {
        TRACE_FN("Differentiator::differ_tan");
        t->set_op(op::cosop);
        return quot(du, sq(t));
    }
    case op::sinhop:
        t->set_op(op::coshop);
        return mul(t, du);
    case op::coshop:
        t->set_op(op::sinhop);
        return mul(t, du);
    case op::tanhop:
        t->set_op(op::coshop);
        return quot(du, sq(t));
    case op::sechop: {
        // cosh needs its own copy of u because t keeps u when it turns into sinh: the result is
        // -sinh(u) * du / cosh(u)^2.
        Tree* c = un(op::coshop, cp(u));
        t->set_op(op::sinhop);
        return mul(neg(t), quot(du, sq(c)));
    }
    case op::cothhop:
        t->set_op(op::sinhop);
        return neg(quot(du, sq(t)));
    case op::cschop: {
        Tree* s = un(op::sinhop, cp(u));
        t->set_op(op::coshop);
        return mul(neg(t), quot(du, sq(s)));
    }
    case op::besjop:
    case op::besyop:
    case op::besiop:
    case op::beskop:
        return differ_bes(t, u, du);
    case op::erfop:
    case op::erfcop: {
        TRACE_FN("Differentiator::differ_erf");
        const bool c = t->op == op::erfcop;
        detach(t, 1);
        Tree::free_node(t);
        // The derivative of erf(u) is du * 2 / sqrt(pi) * exp(-u^2), and that of erfc is its
        // negative.
        Tree* g = mul(quot(num(2), un(op::sqrt, num(M_PI))), un(op::expop, neg(sq(u))));
        Tree* r = mul(du, g);
        return c ? neg(r) : r;
    }
    case op::expop:
        return mul(t, du);
    case op::logop: {
        TRACE_FN("Differentiator::differ_ln");
        detach(t, 1);
        Tree::free_node(t);
        return quot(du, u);
    }
    case op::log10op:
        detach(t, 1);
        Tree::free_node(t);
        // log10(u) is ln(u) / ln(10), hence the constant factor.
        return mul(quot(num(1), un(op::logop, num(10))), quot(du, u));
    case op::recipop:
        detach(t, 1);
        Tree::free_node(t);
        return neg(quot(du, sq(u)));
    default:
        // du is not part of t, so it has to be freed before cannot frees t and raises.
        Tree::free_tree(&du);
        cannot(t);
    }
}

// ---- two operands ----

Tree* Differentiator::differ_power(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_power");
    Tree* a = t->c1();
    Tree* b = t->c2();
    // The result is a^b * (a' b / a + ln(a) b'). The logarithm is added when the exponent is not
    // constant and, for a derivative by an unknown, is of class RhsUnknown. So x^3 by x gives x^3
    // * (1 * 3 / x), without an ln(x) that a negative x could not take.
    const bool log_term =
        rhs_class_of(b) != RhsConstant && (d > 0 || (d < 0 && rhs_class_of(b) == RhsUnknown));
    Tree* da = diff(cp(a), d);
    Tree* bracket = quot(mul(da, cp(b)), cp(a));
    if (log_term) bracket = add(bracket, mul(un(op::logop, cp(a)), diff(cp(b), d)));
    return mul(t, bracket);
}

Tree* Differentiator::differ_binop(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_binop");
    Tree* a = t->c1();
    Tree* b = t->c2();
    switch (t->op) {
    case op::addop:
    case op::subop:
        t->slot(1) = diff(a, d);
        t->slot(2) = diff(b, d);
        return t;
    case op::mulop: {
        // Both derivatives come from copies, so a and b themselves can move into the result a * b'
        // + a' * b.
        Tree* da = diff(cp(a), d);
        Tree* db = diff(cp(b), d);
        Tree::free_node(t);
        return add(mul(a, db), mul(da, b));
    }
    case op::divop: {
        Tree* da = diff(cp(a), d);
        Tree* db = diff(cp(b), d);
        Tree::free_node(t);
        // a' / b - b' * (a / b^2): b is needed twice, so one use is a copy.
        return sub(quot(da, cp(b)), mul(db, quot(a, sq(b))));
    }
    case op::modop:
        // The result is the derivative of the first operand alone; the second is freed with the
        // node.
        detach(t, 1);
        Tree::free_tree(&t);
        return diff(a, d);
    case op::powerop:
        return differ_power(t, d);
    case op::atan2op:
    case op::atan2piop: {
        Tree* da = diff(cp(a), d);
        Tree* db = diff(cp(b), d);
        Tree::free_node(t);
        Tree* den = add(sq(cp(a)), sq(cp(b)));
        return quot(sub(mul(da, b), mul(a, db)), den);
    }
    case op::minop:
    case op::maxop: {
        // The derivative follows the selected operand. For minop, a = 2 and b = 5 satisfy a < b
        // and give a'; equal operands give b'.
        const int rel = t->op == op::minop ? op::ltnop : op::gtrop;
        Tree* da = diff(cp(a), d);
        Tree* db = diff(cp(b), d);
        Tree::free_node(t);
        return ifthen(bin(rel, a, b), da, db);
    }
    case op::urampf: {
        // IF a < 0 THEN 0 ELSE (IF b < 0 THEN d(a / (a - b)) ELSE 0)
        Tree* ratio = diff(quot(cp(a), sub(cp(a), cp(b))), d);
        // The conditions are not differentiated. The ratio applies when a >= 0 and b < 0: a = 1
        // and b = -3 give the value 1 / (1 + 3) = 0.25.
        Tree* inner = ifthen(bin(op::ltnop, cp(b), num(0)), ratio, num(0));
        Tree* outer = ifthen(bin(op::ltnop, cp(a), num(0)), num(0), inner);
        Tree::free_tree(&t);
        return outer;
    }
    case op::upulsef: {
        // Reduced at once so that is_zero can recognise a literal zero; with both zero the pulse
        // is constant.
        Tree* da = simplify(diff(cp(a), d));
        Tree* db = simplify(diff(cp(b), d));
        if (is_zero(da) && is_zero(db)) {
            Tree::free_tree(&da);
            Tree::free_tree(&db);
            return constant(t, 0);
        }
        if (t->arity == 3) Tree::free_tree(&t->slot(3));
        // The pulse keeps its two operands and carries a', b' and 0 in slot 3, with d in its tags.
        // The arity is set to 3 so that the new slot counts as a child.
        Tree* pv = new Tree(op::pointval);
        pv->slot(1) = da;
        pv->slot(2) = db;
        pv->slot(3) = num(0);
        t->arity = 3;
        t->slot(3) = pv;
        tag_deriv(t, d);
        return t;
    }
    default:
        cannot(t);
    }
}

// ---- complex, vector, conditional and special ----

Tree* Differentiator::differ_complex(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_cexp");
    switch (t->op) {
    case op::complex0:
        return t;
    case op::complexval:
        t->slot(1) = diff(t->c1(), d);
        t->slot(2) = diff(t->c2(), d);
        return t;
    case op::realpart:
    case op::imagpart:
    case op::conjg:
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op::cexpop2: {
        Tree* da = diff(cp(t->c1()), d);
        Tree* db = diff(cp(t->c2()), d);
        // exp(a + ib) times (a' + i b'), with the node itself reused as the exponential.
        return mul(t, bin(op::complexval, da, db));
    }
    case op::cargop: {
        Tree* z = t->c1();
        if (!z || z->op != op::complexval) cannot(t);
        // The argument of z is atan2(imaginary part, real part), so slot 2 comes first. Both parts
        // are detached, so freeing t leaves them intact.
        Tree* at = bin(op::atan2op, detach(z, 2), detach(z, 1));
        Tree::free_tree(&t);
        return diff(at, d);
    }
    case op::csqrtop: {
        uint8_t changed = 0;
        Tree* z = t->c1();
        if (!z || z->op != op::complexval) cannot(t);
        // The complex square root has no rule of its own: simplify must turn it into a complexval,
        // whose two parts are then differentiated, or the error is raised.
        Tree* s = simp.simplify(t, changed);
        if (!changed || s->op != op::complexval) cannot(s);
        s->slot(1) = diff(s->c1(), d);
        s->slot(2) = diff(s->c2(), d);
        return s;
    }
    default:
        cannot(t);
    }
}

Tree* Differentiator::differ_vector(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_vlength");
    switch (t->op) {
    case op::nullvector:
        return t;
    case op::vector:
        // In space the unit vectors may turn as well, so the expander handles the whole vector; by
        // an unknown it is enough to differentiate the components.
        if (d > 0) {
            if (!expander) Exec_Error("The derivative of a vector needs the operator expansion");
            return expander->dervec_shell(t, d);
        }
        for (int k = 1; k <= t->arity; k++)
            t->slot(k) = diff(t->child(k), d);
        return t;
    case op::vdot:
    case op::vcross: {
        Tree* a = t->c1();
        Tree* b = t->c2();
        Tree* da = diff(cp(a), d);
        Tree* db = diff(cp(b), d);
        const int code = t->op;
        Tree::free_node(t);
        // Operand order is kept in both terms, since a cross product changes sign when its
        // operands are swapped.
        return add(bin(code, a, db), bin(code, da, b));
    }
    case op::vecleng:
    case op::vecleng2: {
        Tree* v = t->c1();
        if (!v || v->op != op::vector) cannot(t);
        // Sums c * c' over the components. The squared length gives twice the sum; the length
        // gives the sum divided by the length, with t as the divisor. For (3, 4) with derivatives
        // (1, 0) that is 3 / 5 = 0.6.
        Tree* sum = nullptr;
        for (int k = 1; k <= v->arity; k++) {
            Tree* c = v->child(k);
            if (!c) continue;
            Tree* term = mul(cp(c), diff(cp(c), d));
            sum = sum ? add(sum, term) : term;
        }
        if (!sum) sum = num(0);
        if (t->op == op::vecleng2) {
            Tree::free_tree(&t);
            return mul(sum, num(2));
        }
        return quot(sum, t);
    }
    case op::vxcomp:
    case op::vycomp:
    case op::vzcomp:
    case op::vncomp:
    case op::vtcomp:
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op::unormop:
        Tree::free_tree(&t);
        return new Tree(op::nullvector);
    default:
        cannot(t);
    }
}

Tree* Differentiator::differ_fuzz(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_fuzz");
    if (t->op == op::fuzzop) {
        // The first derivative becomes a fuzzdif node holding u and u'. It keeps the index, which
        // chooses w if the node is differentiated again.
        Tree* u = detach(t, 1);
        Tree* n = new Tree(op::fuzzdif, (int)t->index);
        n->loc = t->loc;
        n->slot(2) = diff(cp(u), d);
        n->slot(1) = u;
        Tree::free_tree(&t);
        return n;
    }
    // fuzzdif(u, du): d(du / (1 + (w u)^2)).
    const double p = 2.5 * M_PI;
    // g is the smaller root of g^2 - 5 pi g + 5 = 0, about 0.325, so w is about 3.08 for a nonzero
    // index and 24.6 for index 0.
    const double g = p - std::sqrt(p * p - 5);
    const double w = t->index != 0 ? 1 / g : 8 / g;
    Tree* u = detach(t, 1);
    Tree* du = detach(t, 2);
    Tree::free_tree(&t);
    return diff(quot(du, add(num(1), sq(mul(num(w), u)))), d);
}

Tree* Differentiator::differ_switch(Tree* t, int d) {
    TRACE_FN("Differentiator::differ_switch");
    // Values a, b in slots 1 and 2, the blend s in slot 3.
    Tree* a = t->c1();
    Tree* b = t->c2();
    // The blend term is built from copies before a and b are consumed below. The result is the
    // same switch between a' and b', plus (b - a) * s'.
    Tree* ds = diff(cp(t->c3()), d);
    Tree* blend = mul(sub(cp(b), cp(a)), ds);
    t->slot(1) = diff(a, d);
    t->slot(2) = diff(b, d);
    return add(t, blend);
}

Tree* Differentiator::differ_special(Tree* t, int d) {
    switch (t->op) {
    case op::ifthen:
        // The condition in slot 3 stays as it is, so the jump where it changes adds no term.
        t->slot(1) = diff(t->c1(), d);
        t->slot(2) = diff(t->c2(), d);
        return t;
    case op::swageif:
    case op::rampif:
        return differ_switch(t, d);
    case op::fuzzop:
    case op::fuzzdif:
        return differ_fuzz(t, d);
    case op::floorop:
    case op::ceilop: {
        Tree* a = detach(t, 1);
        Tree* b = detach(t, 2);
        Tree* c = detach(t, 3);
        // The slots are rearranged to a - b, c and the derivative of a - b, which is taken from a
        // copy because amb itself moves into slot 1.
        Tree* amb = sub(a, b);
        t->index = 1;
        t->slot(3) = diff(cp(amb), d);
        t->slot(1) = amb;
        t->slot(2) = c;
        return t;
    }
    case op::sumop:
        t->slot(3) = diff(t->c3(), d);
        return t;
    case op::evalop:
        if (d <= 0) return constant(t, 0);
        t->slot(1) = diff(t->c1(), d);
        return t;
    case op::pointval:
    case op::nodexyz:
    case op::function:
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
        return constant(t, 0);
    case op::kkkxyz:
        for (int k = 1; k <= t->arity; k++)
            if (t->child(k)) t->slot(k) = diff(t->child(k), d);
        return t;
    case op::cylspec:
        if (d < 0) return constant(t, 0);
        // Unlike in tag_deriv, the oldest direction stays in tag 0, and two directions are the
        // limit.
        if (t->tags[0] == 0)
            t->tags[0] = (uint8_t)d;
        else if (t->tags[1] == 0)
            t->tags[1] = (uint8_t)d;
        else
            Exec_Error("TOO MANY DERIVATIVES");
        return t;
    default:
        cannot(t);
    }
}

// ---- surface functions ----

Tree* Differentiator::gradient3(const Tree* scalar) {
    TRACE_FN("Differentiator::gradient3");
    // Plain partial derivatives by coordinates 1 to 3, without metric factors. They are taken from
    // copies, so scalar stays with the caller.
    Tree* v = new Tree(op::vector);
    for (int k = 1; k <= 3; k++)
        v->slot(k) = differentiate(cp(scalar), k);
    if (classifier) {
        classifier->classify_rhs(v);
        classifier->classify_value(v);
    }
    return v;
}

Tree* Differentiator::curvature3(const Tree* g) {
    TRACE_FN("Differentiator::gradient3");
    if (!g || g->op != op::vector || g->arity < 2) cannot(g);
    Tree* v = new Tree(op::vector);
    // Second derivatives in the order 11, 12, 22. For x^2 y, with gradient (2xy, x^2, 0), they are
    // 2y, 2x and 0; a third gradient component is not used.
    v->slot(1) = differentiate(cp(g->c1()), 1);
    v->slot(2) = differentiate(cp(g->c1()), 2);
    v->slot(3) = differentiate(cp(g->c2()), 2);
    if (classifier) {
        classifier->classify_rhs(v);
        classifier->classify_value(v);
    }
    return v;
}
