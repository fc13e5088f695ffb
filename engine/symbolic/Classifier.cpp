/*
 * Four recursive walks work out an expression node's value class, its dependence on the unknowns,
 * its time order and its space order, store the result in the node and hand it up to the parent.
 * The public classify functions start a walk; the private ones recurse, sharing one nesting
 * counter and one stack of user-function frames. The merge functions read what is already recorded
 * on a node's operands, so the operands have to be walked first. The space-order walk also needs
 * dependence classes and runs that walk itself on a derivative's operand that has none. Pairs of
 * operands with no defined result end the walk with a script error.
 */
#include "symbolic/Classifier.h"

#include <algorithm>

#include "trees/ScriptError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

ClassifierContext::~ClassifierContext() = default;

namespace {

// These codes are stored in Tree::value_class and index class_names and the tables below, so the
// numbering and the order of rows, columns and names must change together. The seven classes that
// can take part in products and quotients have to stay 0 to 6, because those tables have only
// seven rows and columns.
constexpr uint8_t S = 0, V = 1, C = 2, X = 3, A = 4, M = 5, T = 6, Str = 7, P = 8, U = 9;

const char* const class_names[10] = {"Scalar", "Vector", "Complex", "CxVector", "Array",
                                     "Matrix", "Tensor", "String",  "Point",    "Unknown"};

// Result classes by (left, right); U marks an undefined pair.
constexpr uint8_t sum_table[10][10] = {
    {S, V, C, X, A, M, U, U, U, U}, {V, V, U, X, U, U, U, U, U, U},
    {C, U, C, U, U, U, U, U, U, U}, {X, X, X, X, U, U, U, U, U, U},
    {A, U, U, U, A, U, U, U, U, U}, {M, U, U, U, U, M, U, U, U, U},
    {U, U, U, U, U, T, T, U, U, U}, {U, U, U, U, U, U, U, Str, U, U},
    {U, U, U, U, U, U, U, U, P, U}, {U, U, U, U, U, U, U, U, U, U},
};
// Not symmetric: the left operand picks the row. Complex times Matrix is Matrix, but Matrix times
// Complex is undefined; Matrix times Array is Array, but Array times Matrix is undefined. Vector
// times Vector gives a Tensor; the scalar product of two vectors is the separate vdot operator.
constexpr uint8_t product_table[7][7] = {
    {S, V, C, X, A, M, T}, {V, T, U, X, U, U, U}, {C, U, C, X, U, M, T}, {X, X, X, U, U, U, U},
    {A, U, U, U, A, U, U}, {M, U, U, U, A, M, U}, {T, U, T, U, U, U, U},
};
// The row is the numerator. Scalar over Vector is undefined while Vector over Scalar is Vector, so
// swapping the indices would accept and reject the wrong pairs.
constexpr uint8_t quotient_table[7][7] = {
    {S, U, C, U, A, M, U}, {V, U, V, U, U, V, U}, {C, U, C, U, U, U, U}, {U, U, U, U, U, U, U},
    {A, U, U, U, A, A, U}, {M, U, U, U, U, M, U}, {T, U, U, U, U, U, U},
};

// String, Point and Unknown (7 to 9) lie outside the 7 by 7 tables, so the bounds test turns them
// into an undefined pair instead of reading past the end.
uint8_t lookup7(const uint8_t (&table)[7][7], int a, int b) {
    return a < 7 && b < 7 ? table[a][b] : U;
}

// Only the realzero operator counts. A realval node, or an expression that would work out to zero,
// does not qualify.
bool is_zero_constant(const Tree* t) {
    return t && t->op == op::realzero;
}

// A node carries up to three differentiation tags, and each one equal to time_tag adds one order.
// Tags of time_tag, 1, time_tag give 2.
int count_time_tags(const Tree* t) {
    int n = 0;
    for (int k = 0; k < 3; k++)
        n += t->tags[k] == time_tag;
    return n;
}

// Tags 1 to 5 count as space derivatives. Zero marks an unused slot and adds nothing, so tags of
// 1, 2, 0 give 2.
int count_space_tags(const Tree* t) {
    int n = 0;
    for (int k = 0; k < 3; k++)
        n += t->tags[k] >= 1 && t->tags[k] <= 5;
    return n;
}

// Writes nothing when the thread has no context or no log, so the error raised after it does not
// depend on a log being open.
void dump_to_log(const Tree* t, const char* heading) {
    ThreadContext* c = own_thread_context();
    if (c && c->log) Tree::dump(t, c->log, heading);
}

} // namespace

const char* value_class_name(int vc) {
    return vc >= 0 && vc < 10 ? class_names[vc] : "Unknown";
}

// Relies on the numeric order of the RhsClass constants: the stronger dependence wins, so Given
// (2) times Unknown (3) is Unknown and Unknown times Eigen (4) is Eigen. RhsNone is the smallest
// value, so it needs its own test or the maximum would hide it.
uint8_t Classifier::merge_product(int so_far, int next) {
    if (so_far == RhsNone || next == RhsNone) return RhsNone;
    return (uint8_t)std::max(so_far, next);
}

// Differs from the product in one pair: Unknown with Eigen gives Unknown here, where the plain
// maximum would give Eigen. Given with Eigen is still Eigen.
uint8_t Classifier::merge_sum(int so_far, int next) {
    if (so_far == RhsNone || next == RhsNone) return RhsNone;
    if ((so_far == RhsUnknown && next == RhsEigen) || (so_far == RhsEigen && next == RhsUnknown))
        return RhsUnknown;
    return (uint8_t)std::max(so_far, next);
}

void Classifier::undefined_pair(const Tree* t, int left, int right) {
    dump_to_log(t, "CLASSIFY VALUE REJECTS TREE");
    script_error_at(t, "The %s Operation is undefined for the pair (%s,%s)\n",
                    operator_info(t->op).display, value_class_name(left), value_class_name(right));
}

void Classifier::not_scalar(const Tree* t) {
    dump_to_log(t, "RESULT IS NOT SCALAR");
    script_error_at(t, "RESULT IS NOT SCALAR");
}

// Returns only for a scalar, so callers can use the result directly as the class of their own
// node.
uint8_t Classifier::require_scalar(Tree* t, int basis) {
    uint8_t c = value(t, basis);
    if (c != S) not_scalar(t);
    return c;
}

// The node's index packs the function number above the low four bits and the argument position,
// counted from 1, within them: index 35 is function 2, argument 3. The search runs from the
// innermost frame outwards, so nested calls of one function see the latest arguments. It stops at
// the first frame of that function; a position of 0 or past the argument count yields `missing`.
uint8_t Classifier::frame_argument(const Tree* t, uint8_t missing) const {
    int function = t->index >> 4, arg = t->index & 15;
    for (auto f = frames.rbegin(); f != frames.rend(); ++f)
        if (f->function == function)
            return arg >= 1 && arg <= (int)f->args.size() ? f->args[arg - 1] : missing;
    return missing;
}

// A user-function call: the arguments' attributes form a frame while the definition is
// classified.
uint8_t Classifier::call(Tree* t, Attribute a) {
    // The arguments are classified before the frame is pushed, so a formal argument used inside
    // them resolves against the caller's frame. In a nested call such as F(F(x)) the inner call is
    // thus finished before the outer frame exists.
    Frame frame{t->index, {}};
    // Arguments hang off a chain of argchain links, the argument in the first child and the next
    // link in the second. A link with fewer than two children ends the list.
    for (Tree* link = t->c1(); link && link->op == op::argchain;
         link = link->arity >= 2 ? link->c2() : nullptr) {
        Tree* arg = link->c1();
        switch (a) {
        case value_attr:
            frame.args.push_back(value(arg, S));
            break;
        case rhs_attr:
            frame.args.push_back(rhs(arg));
            break;
        case torder_attr:
            frame.args.push_back(torder(arg));
            break;
        case xorder_attr:
            frame.args.push_back(xorder(arg));
            break;
        }
    }
    frames.push_back(std::move(frame));
    // The one definition tree is walked again for each call, so its nodes hold the results of the
    // latest call and only the returned value belongs to this one. A missing definition gives
    // Unknown, RhsNone or order 0. A definition that calls itself is stopped by the nesting limit.
    Tree* def = ctx.function_definition(t->index);
    uint8_t r = 0;
    try {
        switch (a) {
        case value_attr:
            r = def ? value(def, S) : U;
            break;
        case rhs_attr:
            r = def ? rhs(def) : RhsNone;
            break;
        case torder_attr:
            r = def ? torder(def) : 0;
            break;
        case xorder_attr:
            r = def ? xorder(def) : 0;
            break;
        }
    } catch (...) {
        // Script errors pass through here as exceptions. The frame must go, or a later walk by the
        // same classifier would find stale arguments.
        frames.pop_back();
        throw;
    }
    frames.pop_back();
    return r;
}

// ---- value class ----

uint8_t Classifier::classify_value(Tree* tree, int basis) {
    // The recursion goes through value(), so the trace gets one entry for the walk and not one for
    // each node. The other classify functions are split in the same way.
    TRACE_FN("Classifier::classify_value");
    return value(tree, basis);
}

// `basis` is the class a febasis leaf takes and is handed down unchanged through most operators;
// function arguments, function definitions and point coordinates are walked with Scalar instead. A
// null tree is Unknown. The class is stored only at the end, so a node whose classification fails
// keeps its former one.
uint8_t Classifier::value(Tree* t, int basis) {
    if (!t) return U;
    // The counter is shared by all four walks and by the definitions they enter, so the depth
    // limit covers the whole chain of trees being visited, not just the current one.
    Nest nest(nesting, t);
    uint8_t c = S;
    switch (t->group) {
    case op_group::leaf:
        switch (t->op) {
        case op::varrayref:
        case op::garrayref:
        case op::arrayref:
            c = A;
            break;
        case op::matrixref:
            c = M;
            break;
        case op::param:
        case op::stageparam: {
            // Reads the class recorded on the definition without walking it, so the definition has
            // to be classified before expressions that use it. A parameter without a definition
            // counts as Scalar.
            const Tree* def = ctx.parameter_definition(t->index);
            c = def ? def->value_class : S;
            break;
        }
        case op::fargop:
            c = frame_argument(t, S);
            break;
        case op::Lambda:
            c = ctx.complex_eigenvalues() ? C : S;
            break;
        case op::febasis:
            c = (uint8_t)basis;
            break;
        case op::treestring:
            c = Str;
            break;
        default:
            c = S;
            break;
        }
        break;
    case op_group::unary:
        c = value(t->c1(), basis);
        // Indexing an array yields one element, and the square of a vector is its scalar product
        // with itself, so both are Scalar. Other unary operators keep the operand's class.
        if (t->op == op::arrayix || (t->op == op::square && c == V)) c = S;
        break;
    case op_group::binary: {
        uint8_t a = value(t->c1(), basis);
        uint8_t b = value(t->c2(), basis);
        switch (t->op) {
        case op::addop:
        case op::subop:
            // This table covers all ten classes, so Unknown operands need no bounds test: their
            // row and column hold only undefined entries.
            c = sum_table[a][b];
            break;
        case op::mulop:
            c = lookup7(product_table, a, b);
            break;
        case op::divop:
            c = lookup7(quotient_table, a, b);
            break;
        case op::powerop:
            // Scalar to a Scalar power is Scalar, and a Complex base gives Complex whatever the
            // exponent. For other pairs the class already stored in the node stands, and if that
            // is Unknown the pair is reported below.
            c = a == S && b == S ? S : a == C ? C : t->value_class;
            break;
        case op::mulmulop:
            // Tested ahead of the matrix rules so that a scalar pair gets this specific message
            // and not the general undefined-pair error.
            if (a == S && b == S)
                script_error_at(t,
                                "Version 6 and later allow only ^ as the exponentiation operator.");
            c = a == M && b == M   ? M
                : a == M && b == A ? A
                : a == A && b == A ? S
                : a == T && b == T ? T
                                   : U;
            break;
        case op::divdivop:
            c = a == A && b == M ? A : a == M && b == M ? M : U;
            break;
        case op::muladdop:
            Tree::illegal_operator(t, caption);
        default: // the scalar functions of two arguments, comparisons and logic
            if (a != S || b != S) not_scalar(t);
            c = S;
            break;
        }
        // Catches undefined table entries and also Unknown operands, which come through the tables
        // as Unknown. The error names the classes of both operands.
        if (c == U) undefined_pair(t, a, b);
        break;
    }
    case op_group::integral:
        // The integrand is walked only to fill in its own nodes and raise its errors. The integral
        // keeps the class already stored in it.
        value(t->c1(), basis);
        c = t->value_class;
        break;
    case op_group::derivative: {
        uint8_t o = value(t->c1(), basis);
        switch (t->op) {
        case op::vdiv:
            // Divergence lowers the rank by one: Vector to Scalar, Tensor to Vector. In one
            // dimension the result is Scalar whatever the operand.
            c = o == V || ctx.dimension() == 1 ? S : o == T ? V : o;
            break;
        case op::grad:
            // Gradient raises the rank by one: Scalar to Vector, Vector to Tensor. Other classes
            // pass through unchanged.
            c = o == S ? V : o == V ? T : o;
            break;
        case op::vcurl:
            c = o == C || o == X ? X : V;
            break;
        default:
            c = o;
            break;
        }
        break;
    }
    case op_group::complex: {
        if (t->op == op::complex0) {
            c = C;
            break;
        }
        uint8_t a = value(t->c1(), basis);
        switch (t->op) {
        case op::complexval:
        case op::cexpop2:
        case op::clog2:
        case op::csqrtop2:
            value(t->c2(), basis);
            c = C;
            break;
        case op::realpart:
        case op::imagpart:
        case op::cargop:
        case op::cabsop:
            if (a != C) {
                // This changes the tree: the operand is replaced by its complex form, which must
                // then be walked itself because its nodes have no current class. If the new
                // operand is still not Complex, the operator is rejected.
                t->slot(1) = ctx.complexify(t->c1());
                a = value(t->c1(), basis);
            }
            if (a != C) Tree::illegal_operator(t, caption);
            c = S;
            break;
        case op::cexpop:
        case op::conjg:
        case op::clogop:
        case op::csqrtop:
            if (a != C) Tree::illegal_operator(t, caption);
            c = C;
            break;
        case op::cargop2:
        case op::cabs2:
            if (a != S || value(t->c2(), basis) != S) Tree::illegal_operator(t, caption);
            c = S;
            break;
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    }
    case op_group::vector: {
        // Handled before the general case because these two need nothing from an operand.
        if (t->op == op::nullvector || t->op == op::unormop) {
            c = V;
            break;
        }
        uint8_t a = value(t->c1(), basis);
        switch (t->op) {
        case op::vector:
            // Starts at 2 because the first component was walked above. Absent components are
            // skipped.
            for (int k = 2; k <= t->arity; k++)
                if (t->child(k)) value(t->child(k), basis);
            c = V;
            break;
        case op::vdot: {
            uint8_t b = value(t->c2(), basis);
            // A literal zero is classed as Scalar but may stand for a zero vector on the right.
            // The tests for Vector and Tensor on the left come before the general zero case, so a
            // Tensor dotted with zero gives Vector, not Scalar.
            bool zero = is_zero_constant(t->c2());
            if (a == V && (b == V || zero))
                c = S;
            else if (a == V && b == T)
                c = V;
            else if (a == T && b == T)
                c = T;
            else if (a == T && (b == V || zero))
                c = V;
            else if (zero)
                c = S;
            else
                Tree::illegal_operator(t, caption);
            break;
        }
        case op::vcross: {
            uint8_t b = value(t->c2(), basis);
            if (!(a == V && b == V) && !is_zero_constant(t->c1()) && !is_zero_constant(t->c2()))
                Tree::illegal_operator(t, caption);
            // Outside three dimensions the cross product of two in-plane vectors has a single
            // component, normal to the plane, so it is Scalar.
            c = ctx.dimension() == 3 ? V : S;
            break;
        }
        case op::vmul: {
            uint8_t b = value(t->c2(), basis);
            if (a != V || b != V) undefined_pair(t, a, b);
            c = V;
            break;
        }
        case op::tensor:
            for (int k = 2; k <= t->arity; k++)
                if (t->child(k)) value(t->child(k), basis);
            c = T;
            break;
        default: // lengths and vector and tensor components
            c = S;
            break;
        }
        break;
    }
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop: {
            // The third child is the condition. The two branches must have exactly the same class;
            // a Scalar branch beside a Vector one is an error, even when the scalar is a literal
            // zero.
            require_scalar(t->c3(), basis);
            uint8_t a = value(t->c1(), basis);
            uint8_t b = value(t->c2(), basis);
            if (a != b) undefined_pair(t, a, b);
            c = a;
            break;
        }
        case op::fuzzop:
        case op::fuzzdif:
            c = value(t->c1(), basis);
            if (t->arity >= 2) value(t->c2(), basis);
            break;
        case op::pointval:
        case op::movepoint:
            // A missing coordinate comes back as Unknown, so it is rejected by the same test as a
            // non-scalar one.
            for (int k = 1; k <= t->arity; k++)
                if (value(t->child(k), S) != S) script_error_at(t, "Scalar Argument Required");
            c = P;
            break;
        case op::nodexyz:
        case op::cubicf:
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            c = S;
            break;
        case op::cubicg:
            c = V;
            break;
        case op::function:
            c = call(t, value_attr);
            break;
        case op::sumop:
            // The third child is the summand. The other two are not walked here.
            c = require_scalar(t->c3(), basis);
            break;
        case op::evalop:
            c = require_scalar(t->c1(), basis);
            break;
        case op::cylspec:
            for (int k = 1; k <= 3; k++)
                if (!t->child(k) || t->child(k)->op != op::pointval)
                    script_error_at(t, "Cylinder arguments must be points or coordinates");
            c = S;
            break;
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    default:
        Tree::illegal_operator(t, caption);
    }
    t->value_class = c;
    return c;
}

// ---- right-hand-side class ----

uint8_t Classifier::classify_rhs(Tree* tree) {
    TRACE_FN("Classifier::classify_rhs");
    return rhs(tree);
}

// Code 0 is an absent coordinate, 1 to 3 are Given, 4 to 100 are Unknown, and above 100 the rest
// is a parameter number: code 103 is parameter 3. For a parameter only the recorded class is read,
// so it must have been classified already.
uint8_t Classifier::tableclass(int code) const {
    if (code == 0) return RhsConstant;
    if (code <= 3) return RhsGiven;
    if (code <= 100) return RhsUnknown;
    const Tree* def = ctx.parameter_definition(code - 100);
    return def ? def->rhs_class : RhsNone;
}

// Raises the result to at least Given: a constant definition becomes Given, an Unknown one stays
// Unknown, and RhsNone stays RhsNone.
uint8_t Classifier::fit_class(Tree* definition) {
    return merge_product(rhs(definition), RhsGiven);
}

// Classifies just the element selected. When the index is out of range, it falls back to the class
// recorded for the whole array.
uint8_t Classifier::indexed_class(Tree* t) {
    Tree* element = ctx.indexed_element(t);
    return element ? rhs(element) : ctx.array_rhs_class(t->index);
}

// Reads the classes recorded on the operands without walking them, so callers must do that first.
// Only mulop uses the product merge: Unknown times Eigen is Eigen, while their sum is Unknown. A
// missing first operand gives RhsNone, which then absorbs the others.
uint8_t Classifier::classmerge_rhs(Tree* t) {
    uint8_t c = t->c1() ? t->c1()->rhs_class : RhsNone;
    if (t->arity >= 2 && t->c2())
        c = t->op == op::mulop ? merge_product(c, t->c2()->rhs_class)
                               : merge_sum(c, t->c2()->rhs_class);
    if (t->arity >= 3 && t->c3()) c = merge_sum(c, t->c3()->rhs_class);
    t->rhs_class = c;
    return c;
}

// A Y or Z component of an explicit vector depends only on the selected entry, and that entry's
// class is recorded on the vector node as well. Otherwise the component takes the class of the
// whole operand.
uint8_t Classifier::vcompclass(Tree* t) {
    Tree* v = t->c1();
    uint8_t c;
    if (t->op != op::vxcomp && v && v->op == op::vector) {
        int k = t->op == op::vycomp ? 2 : 3;
        if (v->arity < k || !v->child(k))
            script_error_at(v, k == 2 ? "Illegal Y-Component" : "Illegal Z-Component");
        c = rhs(v->child(k));
        v->rhs_class = c;
    } else {
        c = rhs(v);
    }
    t->rhs_class = c;
    return c;
}

// Relies on the nine selectors being numbered consecutively, row by row. An offset of 5 from
// txxcomp gives row 5 / 3 + 1 = 2 and column 5 % 3 + 1 = 3. If the operand is not an explicit
// tensor or the entry is absent, the class of the whole operand is used.
uint8_t Classifier::tcompclass(Tree* t) {
    if (t->op < op::txxcomp || t->op > op::tzzcomp)
        script_error_at(t, "Illegal Tensor component selector");
    int selector = t->op - op::txxcomp;
    int row = selector / 3 + 1, column = selector % 3 + 1;
    Tree* o = t->c1();
    uint8_t c;
    Tree* entry =
        o && o->op == op::tensor && o->child(row) ? o->child(row)->child(column) : nullptr;
    c = entry ? rhs(entry) : rhs(o);
    t->rhs_class = c;
    return c;
}

// A null tree is RhsNone, which absorbs every merge above it, so a gap in the tree shows up as an
// unclassifiable result.
uint8_t Classifier::rhs(Tree* t) {
    if (!t) return RhsNone;
    Nest nest(nesting, t);
    uint8_t c = RhsNone;
    switch (t->group) {
    case op_group::leaf:
        switch (t->op) {
        case op::undef:
            c = RhsNone;
            break;
        case op::realzero:
        case op::realval:
        case op::stageval:
        case op::treestring:
        case op::tablentry:
        case op::sumvar:
            c = RhsConstant;
            break;
        case op::coordop:
        case op::mode:
        case op::febasis:
        case op::deltat:
        case op::dotwate:
        case op::scalesize:
        case op::cellsize:
        case op::celldx2:
        case op::celldy2:
        case op::celldz2:
        case op::unormx:
        case op::unormy:
        case op::unormz:
        case op::timerror:
        case op::Edgedistop:
            c = RhsGiven;
            break;
        case op::varble:
        case op::vardot:
        case op::oldvarble:
        case op::varpower:
        case op::globalvar:
        case op::globaldot:
        case op::jump:
        case op::varrayref:
        case op::garrayref:
        case op::errorval:
            c = RhsUnknown;
            break;
        case op::arrayref:
        case op::matrixref:
            c = ctx.array_rhs_class(t->index);
            break;
        case op::param:
        case op::stageparam: {
            Tree* def = ctx.parameter_definition(t->index);
            // Walks the definition only when it has no class yet; the walk records one, so later
            // uses are a lookup. Circular definitions never get that far and end at the nesting
            // limit.
            c = !def ? RhsNone : def->rhs_class == RhsNone ? rhs(def) : def->rhs_class;
            break;
        }
        case op::fargop:
            c = frame_argument(t, RhsNone);
            break;
        case op::voljac:
            c = ctx.moving_mesh() ? RhsUnknown : RhsGiven;
            break;
        case op::Rlambda:
        case op::Ilambda:
        case op::Lambda:
            c = RhsEigen;
            break;
        case op::tableval: {
            uint8_t k1 = tableclass(ctx.table_coordinate(t->index, 1));
            uint8_t k2 = tableclass(ctx.table_coordinate(t->index, 2));
            uint8_t k3 = tableclass(ctx.table_coordinate(t->index, 3));
            // Coordinate codes 0, 2 and 5 give Constant, Given and Unknown, and the table value is
            // then Unknown.
            c = k1 == RhsUnknown || k2 == RhsUnknown || k3 == RhsUnknown ? RhsUnknown
                : k1 == RhsGiven || k2 == RhsGiven || k3 == RhsGiven     ? RhsGiven
                                                                         : RhsConstant;
            break;
        }
        case op::xferval:
            c = ctx.transfer_given(t->index, t->second()) ? RhsGiven : RhsConstant;
            break;
        case op::fitfun:
        case op::SAVE:
        case op::LUMP:
        case op::globalmin:
        case op::globalmax:
        case op::gminspot:
        case op::gmaxspot:
        case op::timemin:
        case op::timemax:
        case op::tminspot:
        case op::tmaxspot:
        case op::volint:
        case op::surfint:
        case op::bdryint:
        case op::timeint:
        case op::jelem:
            c = fit_class(ctx.fit_definition(t->index, 0));
            break;
        case op::valop: {
            Tree* def = ctx.fit_definition(t->index, t->second());
            // Unlike the records above, this one names a component and reuses a class already on
            // its definition, walking it only when there is none.
            c = merge_product(!def || def->rhs_class == RhsNone ? rhs(def) : def->rhs_class,
                              RhsGiven);
            break;
        }
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    case op_group::unary:
        if (t->op == op::arrayix)
            c = indexed_class(t);
        else if (t->op == op::varrayix || t->op == op::garrayix)
            c = RhsUnknown;
        else
            c = rhs(t->c1());
        break;
    case op_group::binary:
        if (t->op == op::matrixix) {
            c = indexed_class(t);
        } else {
            // Both operands are walked for the classes they leave in their nodes, which
            // classmerge_rhs then reads.
            rhs(t->c1());
            rhs(t->c2());
            c = classmerge_rhs(t);
        }
        break;
    case op_group::integral:
        // An integral of a constant is classed as Given, never Constant, while an integrand that
        // depends on the unknowns keeps that dependence.
        c = merge_product(rhs(t->c1()), RhsGiven);
        break;
    case op_group::derivative:
        c = rhs(t->c1());
        break;
    case op_group::complex:
        switch (t->op) {
        case op::complex0:
            c = RhsConstant;
            break;
        case op::complexval:
        case op::cexpop2:
        case op::clog2:
        case op::cabs2:
        case op::csqrtop2:
            rhs(t->c1());
            rhs(t->c2());
            c = classmerge_rhs(t);
            break;
        case op::cargop2:
            // Keeps the class already in the node and does not walk the operands; the time and
            // space orders treat this operator the same way.
            c = t->rhs_class;
            break;
        default:
            c = rhs(t->c1());
            break;
        }
        break;
    case op_group::vector:
        switch (t->op) {
        case op::nullvector:
            c = RhsConstant;
            break;
        case op::unormop:
            c = RhsGiven;
            break;
        case op::vxcomp:
        case op::vycomp:
        case op::vzcomp:
            c = vcompclass(t);
            break;
        case op::txxcomp:
        case op::txycomp:
        case op::txzcomp:
        case op::tyxcomp:
        case op::tyycomp:
        case op::tyzcomp:
        case op::tzxcomp:
        case op::tzycomp:
        case op::tzzcomp:
            c = tcompclass(t);
            break;
        default:
            for (int k = 1; k <= t->arity; k++)
                if (t->child(k)) rhs(t->child(k));
            c = classmerge_rhs(t);
            break;
        }
        break;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop:
        case op::sumop:
            // The third operand takes part in the merge, so a condition that depends on the
            // unknowns makes the whole expression Unknown even when both branches are constant.
            rhs(t->c3());
            rhs(t->c1());
            rhs(t->c2());
            c = classmerge_rhs(t);
            break;
        case op::fuzzdif:
            rhs(t->c1());
            rhs(t->c2());
            c = classmerge_rhs(t);
            break;
        case op::fuzzop:
            c = rhs(t->c1());
            break;
        case op::pointval: {
            bool constant = true;
            // The compound assignment does not short-circuit, so every coordinate is walked and
            // gets its class even after one proves not to be constant.
            for (int k = 1; k <= t->arity; k++)
                constant &= rhs(t->child(k)) == RhsConstant;
            c = constant ? RhsConstant : RhsGiven;
            break;
        }
        case op::cylspec:
            for (int k = 1; k <= 3; k++)
                rhs(t->child(k));
            c = RhsGiven;
            break;
        case op::movepoint:
        case op::nodexyz:
        case op::cubicf:
        case op::cubicg:
            c = RhsGiven;
            break;
        case op::function:
            c = call(t, rhs_attr);
            break;
        case op::evalop:
        case op::subdef:
            c = rhs(t->c1());
            break;
        case op::subref:
            // Takes the class recorded on the target without walking it, so the shared definition
            // must be classified before its references.
            c = t->target() ? t->target()->rhs_class : RhsNone;
            break;
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            c = RhsConstant;
            break;
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    default:
        Tree::illegal_operator(t, caption);
    }
    t->rhs_class = c;
    return c;
}

// ---- time and space orders ----

// The largest order among the present operands, stored in the node.
static uint8_t merge_largest(Tree* t, uint8_t Tree::*order) {
    uint8_t o = 0;
    for (int k = 1; k <= t->arity; k++)
        if (t->child(k)) o = std::max(o, t->child(k)->*order);
    t->*order = o;
    return o;
}

uint8_t Classifier::merge_torder(Tree* t) {
    return merge_largest(t, &Tree::time_order);
}

uint8_t Classifier::merge_xorder(Tree* t) {
    return merge_largest(t, &Tree::space_order);
}

uint8_t Classifier::classify_torder(Tree* tree) {
    TRACE_FN("Classifier::classify_torder");
    return torder(tree);
}

uint8_t Classifier::torder(Tree* t) {
    if (!t) return 0;
    Nest nest(nesting, t);
    uint8_t o = 0;
    // Walks the present operands, then takes the largest order they recorded. Merging before
    // walking would pick up stale orders.
    auto all = [&] {
        for (int k = 1; k <= t->arity; k++)
            if (t->child(k)) torder(t->child(k));
        return merge_torder(t);
    };
    switch (t->group) {
    case op_group::leaf:
        switch (t->op) {
        case op::varble:
        case op::globalvar:
            o = (uint8_t)count_time_tags(t);
            break;
        case op::vardot:
        case op::globaldot:
        case op::Rlambda:
        case op::Ilambda:
        case op::Lambda:
            // A time-derivative value counts as first order, and the eigenvalue ranks with it.
            o = 1;
            break;
        case op::fargop:
            o = frame_argument(t, 0);
            break;
        default:
            o = 0;
            break;
        }
        break;
    case op_group::unary:
        o = torder(t->c1());
        break;
    case op_group::binary:
        o = all();
        break;
    case op_group::derivative:
        // Adds one to the operand's order when the first tag is time. A time derivative of a
        // variable that already carries one time tag has order 2.
        o = (uint8_t)(torder(t->c1()) + (t->tags[0] == time_tag));
        break;
    case op_group::complex:
        o = t->op == op::complex0 ? 0 : t->op == op::cargop2 ? t->time_order : all();
        break;
    case op_group::vector:
        o = t->op == op::nullvector || t->op == op::unormop ? 0 : all();
        break;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop:
            // The branches are walked here; the third operand contributes the order already
            // recorded on its node.
            o = std::max(
                {torder(t->c1()), torder(t->c2()), t->c3() ? t->c3()->time_order : (uint8_t)0});
            break;
        case op::fuzzop:
        case op::fuzzdif:
        case op::sumop:
            o = all();
            break;
        case op::pointval:
        case op::nodexyz:
        case op::evalop:
        case op::cylspec:
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            o = 0;
            break;
        case op::function:
            o = call(t, torder_attr);
            break;
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    default: // integrals and anything unknown
        Tree::illegal_operator(t, caption);
    }
    t->time_order = o;
    return o;
}

uint8_t Classifier::classify_xorder(Tree* tree) {
    TRACE_FN("Classifier::classify_xorder");
    return xorder(tree);
}

uint8_t Classifier::xorder(Tree* t) {
    if (!t) return 0;
    Nest nest(nesting, t);
    uint8_t o = 0;
    auto all = [&] {
        for (int k = 1; k <= t->arity; k++)
            if (t->child(k)) xorder(t->child(k));
        return merge_xorder(t);
    };
    switch (t->group) {
    case op_group::leaf:
        switch (t->op) {
        case op::varble:
        case op::vardot:
        case op::globalvar:
        case op::globaldot:
        case op::varrayref:
        case op::garrayref:
        case op::param:
        case op::stageparam:
            o = (uint8_t)count_space_tags(t);
            break;
        case op::jump:
            o = 1;
            break;
        case op::fargop:
            o = frame_argument(t, 0);
            break;
        default:
            o = 0;
            break;
        }
        break;
    case op_group::unary:
        o = xorder(t->c1());
        break;
    case op_group::binary:
        o = all();
        break;
    case op_group::derivative: {
        Tree* operand = t->c1();
        o = xorder(operand);
        // Whether the derivative raises the order depends on the operand's dependence class, so it
        // is worked out now if no earlier walk recorded one.
        if (operand && operand->rhs_class == RhsNone) rhs(operand);
        if (!operand || operand->rhs_class == RhsNone)
            script_error_at(t, "UNCLASSIFIABLE EXPRESSION");
        // Only operands depending on the unknowns gain order; the derivative of a coordinate adds
        // nothing. The first tag counts unless it is time, even when it is 0, while the other two
        // count only when set and not time. Tags of 1, 2, 0 on an operand of order 1 give 3.
        if (operand->rhs_class == RhsUnknown) {
            int add = t->tags[0] != time_tag;
            for (int k = 1; k < 3; k++)
                add += t->tags[k] != 0 && t->tags[k] != time_tag;
            o = (uint8_t)(o + add);
        }
        break;
    }
    case op_group::complex:
        o = t->op == op::complex0 ? 0 : t->op == op::cargop2 ? t->space_order : all();
        break;
    case op_group::vector:
        if (t->op == op::nullvector) {
            o = 0;
        } else if (t->arity >= 2) {
            o = all();
        } else {
            if (t->arity == 1) xorder(t->c1());
            o = t->space_order;
        }
        break;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
        case op::floorop:
        case op::ceilop:
        case op::fuzzop:
        case op::fuzzdif:
            o = all();
            break;
        case op::function:
            o = call(t, xorder_attr);
            break;
        case op::sumop:
            o = xorder(t->c3());
            break;
        case op::evalop:
        case op::bxposop:
        case op::byposop:
        case op::bzposop:
            o = 0;
            break;
        default:
            Tree::illegal_operator(t, caption);
        }
        break;
    default:
        Tree::illegal_operator(t, caption);
    }
    t->space_order = o;
    return o;
}

// Uses the recorded dependence class, so classify_rhs has to run first. A constant still counts as
// a field value when it uses a parameter with regional definitions, since it can then differ from
// region to region. Eigenvalue expressions and global variables do not count.
bool Classifier::is_field_value(Tree* tree) const {
    if (!tree || tree->op == op::valop || tree->op == op::evalop) return false;
    if (tree->rhs_class == RhsConstant) return ctx.uses_regional_parameter(tree);
    return tree->rhs_class != RhsEigen && tree->op != op::globalvar && tree->op != op::globaldot;
}
