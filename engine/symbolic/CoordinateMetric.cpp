/*
 * Looks a system name up in a fixed table and turns the row's geometry code into coordinate names,
 * symbol-table entries, metric trees and point conversions. select fills the name table and sets
 * code, axis and dimension; install_operators reads them, enters the names and operators, then
 * replaces the old trees. build_metric and build_unit_derivatives switch on the same code and
 * describe the same factors, one as trees and one as monomials, so a change to one must be matched
 * in the other.
 */
#include "symbolic/CoordinateMetric.h"

#include "containers/BStringVector.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "math/SpecialFunctions.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "trees/PDESymTable.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Several names may share a code, as CYLINDER2, XCYLINDER and XCYLINDER2 do with code 5. The
// switches further down test the code, so a new code falls to their default branches until it gets
// a case there.
struct SystemRow {
    const char* name;
    int dimension, family, code, axis;
    const char* names[3];
};

// In the order of comparison.
const SystemRow systems[] = {
    {"CARTESIAN1", 1, 1, 1, 0, {"X", "Y", "Z"}},
    {"CARTESIAN2", 2, 1, 2, 0, {"X", "Y", "Z"}},
    {"CARTESIAN3", 3, 1, 3, 0, {"X", "Y", "Z"}},
    {"CYLINDER1", 1, 2, 4, 1, {"R", "PHI", "Z"}},
    {"CYLINDER2", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"XCYLINDER", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"XCYLINDER2", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"YCYLINDER", 2, 2, 6, 2, {"R", "Z", "PHI"}},
    {"YCYLINDER2", 2, 2, 6, 2, {"R", "Z", "PHI"}},
    {"CYLINDER3", 3, 2, 7, 1, {"X", "Y", "Z"}},
    {"XCYLINDER3", 3, 2, 7, 1, {"X", "Y", "Z"}},
    {"YCYLINDER3", 3, 2, 8, 2, {"X", "Y", "Z"}},
    {"SPHERE1", 1, 3, 9, 0, {"R", "THETA", "PHI"}},
    {"SPHERE2", 2, 3, 10, 0, {"R", "THETA", "PHI"}},
    {"SPHERE3", 3, 3, 11, 0, {"R", "THETA", "PHI"}},
};

// A metric factor or one of its derivatives: coef * r^rp * sin^sp(theta) * cos^cp(theta).
struct Mono {
    double coef = 0;
    int rp = 0, sp = 0, cp = 0;
};

Mono mono(double coef, int rp = 0, int sp = 0) {
    return Mono{coef, rp, sp, 0};
}

std::string prefixed(const char* prefix, const std::string& s) {
    std::string r(prefix);
    r.append(s);
    return r;
}

std::string name_of(const BStringVector& table, int i) {
    return table[i].c_str();
}

// The leaf keeps a pointer to the table entry, not a copy of the name, so the entry must stay in
// place while the tree is in use.
Tree* coord_leaf(const BStringVector& table, int n) {
    Tree* t = new Tree(op::coordop, (int16_t)n);
    t->symbol = const_cast<BString*>(&table[n]);
    return t;
}

// Takes over the leaf and expects n of 1 or more; the caller turns a negative power into a divisor
// first.
Tree* power_of(Tree* leaf, int n) {
    if (n == 1) return leaf;
    if (n == 2) return Tree::new_unary(leaf, op::square);
    return Tree::new_unary_index(leaf, op::intpower, n);
}

// A null operand stands for an empty product, so factors can be gathered from a null start.
Tree* times(Tree* a, Tree* b) {
    if (!a) return b;
    if (!b) return a;
    Tree* m = new Tree(op::mulop);
    m->slot(1) = a;
    m->slot(2) = b;
    return m;
}

} // namespace

CoordinateMetric::~CoordinateMetric() {
    release_trees();
}

void CoordinateMetric::release_trees() {
    // Slots of equal value share a tree: free each distinct one once.
    for (int k = 1; k <= 8; k++) {
        Tree* t = metric_[k];
        if (!t) continue;
        // The scan starts at k itself, so the slot is cleared before its tree is freed. For
        // SPHERE1, slots 1, 3 and 5 share the constant 1 and slots 2, 4, 6, 7 and 8 share r
        // squared: two frees for eight slots.
        for (int m = k; m <= 8; m++)
            if (metric_[m] == t) metric_[m] = nullptr;
        Tree::free_tree(&t);
    }
    for (int j = 1; j <= 3; j++)
        for (int i = 1; i <= 3; i++)
            Tree::free_tree(&unit_[j][i]);
    for (bool& v : varies_)
        v = false;
}

int CoordinateMetric::select(const char* name, const BStringVector& given, BStringVector& table) {
    TRACE_FN("CoordinateMetric::select");
    if (table.capacity < name_count) table.resize(name_count, name_count);
    table.length = name_count;
    for (int i = 1; i <= name_count; i++)
        table[i] = "";
    table[name_time] = "T";
    table[1] = "X";
    table[2] = "Y";
    table[3] = "Z";
    table[name_r] = "R";
    table[name_phi] = "PHI";
    dimension = 2;
    // Exact, case-sensitive search. An unknown name leaves the default names in the table and the
    // earlier code, family and axis in the object.
    for (const SystemRow& s : systems) {
        if (std::strcmp(s.name, name) != 0) continue;
        dimension = s.dimension;
        family = s.family;
        code = s.code;
        axis = s.axis;
        for (int i = 0; i < 3; i++)
            table[i + 1] = s.names[i];
        // Names beyond the third would overwrite R, PHI and the time name.
        if (code != 7 && code != 8)
            for (int i = 1; i <= given.length && i <= 3; i++)
                table[i] = given[i];
        return dimension;
    }
    dimension = 0;
    return 0;
}

void CoordinateMetric::install_operators(PDESymTable& symtab, int given, BStringVector& table,
                                         const TextLoc* at) {
    TRACE_FN("CoordinateMetric::install_operators");
    // With no system selected yet, two-dimensional Cartesian is used. The names are saved first
    // because select overwrites the table, then passed back as given names; empty entries are
    // dropped, so later ones move down.
    if (code == 0) {
        BStringVector own;
        for (int i = 1; i <= 3 && i <= table.length; i++)
            if (!table[i].empty()) own.append(table[i]);
        select("CARTESIAN2", own, table);
    }
    // Default names that repeat an earlier coordinate's name become "C<b>".  This runs
    // before anything is entered, so the entries below never meet their own names.
    for (int b = std::max(given + 1, 2); b <= 3; b++)
        for (int a = 1; a < b; a++)
            if (std::strcmp(table[a].c_str(), table[b].c_str()) == 0) {
                // CYLINDER2 defaults to Z, R, PHI. With the one given name R the table holds R, R,
                // PHI; given is 1, so b starts at 2, matches entry 1 and becomes C2.
                table[b] = prefixed("C", std::to_string(b)).c_str();
                break;
            }

    // Coordinate names such as "X" and "XX", or one that names a built-in, would
    // enter an operator twice.
    auto unused = [&](const std::string& n) {
        const IDRecord* r = symtab.lookup(n.c_str());
        if (r && r->kind != sym::new_name)
            script_error(at, "Coordinate name '%s' Conflicts with use of the name as a %s",
                         n.c_str(), symbol_kind_text(r->kind));
    };
    // t1 and t2 are the directions of differentiation, with 0 for no second one: names X and Y
    // give DX as (1, 0) and DXY as (1, 2).
    auto deriv = [&](const std::string& n, int t1, int t2) {
        unused(prefixed("D", n));
        symtab.install_operator(prefixed("D", n).c_str(), op::deriv, t1, t2, args_1, false,
                                sym::differential_op);
    };
    const std::string n1 = name_of(table, 1), n2 = name_of(table, 2), n3 = name_of(table, 3);
    unused(n1);
    symtab.install_coordinate(n1.c_str(), 1);
    deriv(n1, 1, 0);
    deriv(n1 + n1, 1, 1);
    if (dimension >= 2) {
        unused(n2);
        symtab.install_coordinate(n2.c_str(), 2);
        deriv(n2, 2, 0);
        deriv(n1 + n2, 1, 2);
        deriv(n2 + n1, 2, 1);
        deriv(n2 + n2, 2, 2);
        symtab.install_operator("@DL", op::deriv, 7, 0, args_1, false, sym::differential_op);
        symtab.install_operator("@DLL", op::deriv, 7, 7, args_1, false, sym::differential_op);
    }
    if (dimension >= 3) {
        unused(n3);
        symtab.install_coordinate(n3.c_str(), 3);
        deriv(n3, 3, 0);
        deriv(n1 + n3, 1, 3);
        deriv(n3 + n1, 3, 1);
        deriv(n2 + n3, 2, 3);
        deriv(n3 + n2, 3, 2);
        deriv(n3 + n3, 3, 3);
    }
    if (code == 7 || code == 8) {
        // The three-dimensional cylinders add radius and angle as coordinates 4 and 5 beside the
        // first three. na is the name along the symmetry axis: CYLINDER3 has axis 1, so DRX is
        // entered as (4, 1) and DXR as (1, 4).
        const std::string r = name_of(table, name_r), phi = name_of(table, name_phi);
        const std::string na = name_of(table, axis);
        unused(r);
        symtab.install_coordinate(r.c_str(), name_r);
        unused(phi);
        symtab.install_coordinate(phi.c_str(), name_phi);
        deriv(r, 4, 0);
        deriv(phi, 5, 0);
        deriv(r + r, 4, 4);
        deriv(r + na, 4, axis);
        deriv(na + r, axis, 4);
        deriv(r + phi, 4, 5);
        deriv(phi + r, 5, 4);
        deriv(na + phi, axis, 5);
        deriv(phi + na, 5, axis);
        deriv(phi + phi, 5, 5);
    }
    time_installed = false;

    const int comps = args_1 | args_2 | args_3;
    // Component operators are entered for three names whatever the dimension. The arithmetic needs
    // consecutive operator codes, nine of them from txxcomp in row order: with names X, Y, Z,
    // YZCOMP has i = 1, j = 2 and is txxcomp + 5.
    const std::string names[3] = {n1, n2, n3};
    for (int i = 0; i < 3; i++) {
        unused(names[i] + "COMP");
        symtab.install_operator((names[i] + "COMP").c_str(), op::vxcomp + i, 0, 0, comps, true,
                                sym::builtin);
        for (int j = 0; j < 3; j++) {
            unused(names[i] + names[j] + "COMP");
            symtab.install_operator((names[i] + names[j] + "COMP").c_str(), op::txxcomp + 3 * i + j,
                                    0, 0, comps, true, sym::builtin);
        }
    }
    // Added where the name is still free. With the names R, Z, PHI of YCYLINDER, ZCOMP already
    // means component 2 and stays so, while XCOMP and YCOMP are added for components 1 and 2.
    const char* fixed[3] = {"XCOMP", "YCOMP", "ZCOMP"};
    for (int i = 0; i < 3; i++)
        if (!symtab.lookup(fixed[i]))
            symtab.install_operator(fixed[i], op::vxcomp + i, 0, 0, comps, true, sym::builtin);

    // The time coordinate may have been entered, with its operator, before.
    const std::string dt = prefixed("D", name_of(table, name_time));
    if (!symtab.lookup(dt.c_str())) deriv(name_of(table, name_time), 6, 0);
    installed = true;

    // The builders overwrite the slots without freeing them, so the trees of an earlier call must
    // go first.
    release_trees();
    build_metric(table);
    build_unit_derivatives(table);
}

void CoordinateMetric::install_time(PDESymTable& symtab, BStringVector& table) {
    TRACE_FN("CoordinateMetric::install_time");
    if (time_installed) return;
    const std::string t = name_of(table, name_time);
    // Installing the operators clears the flag, so the coordinate may be entered already.
    const IDRecord* known = symtab.lookup(t.c_str());
    if (!known || known->kind != sym::coordinate || known->number != name_time)
        symtab.install_coordinate(t.c_str(), name_time);
    // The installation of operators enters "D" + the time name: never twice.
    const std::string d = prefixed("D", t);
    if (!symtab.lookup(d.c_str()))
        symtab.install_operator(d.c_str(), op::deriv, 6, 0, args_1, false, sym::differential_op);
    time_installed = true;
}

void CoordinateMetric::build_metric(const BStringVector& table) {
    if (code >= 12 && code <= 14) Exec_Error("USER METRIC UNIMPLEMENTED");
    // Code 5 lists its coordinates as Z, R, PHI, which puts r second; the other curved systems
    // have it first.
    const int rc = code == 5 ? 2 : 1;
    Tree* one = new Tree(1.0);
    for (int k = 1; k <= 8; k++)
        metric_[k] = one;
    switch (code) {
    case 4: {
        Tree* r = coord_leaf(table, rc);
        metric_[2] = metric_[4] = metric_[6] = metric_[7] = metric_[8] = r;
        break;
    }
    case 5:
    case 6: {
        Tree* r = coord_leaf(table, rc);
        metric_[3] = metric_[5] = metric_[6] = metric_[7] = r;
        // 8 * atan(1) is 2 pi. The copy matters: release_trees compares whole slots and would not
        // notice an r shared inside this product, so r would be freed twice.
        metric_[8] = times(new Tree(8.0 * std::atan(1.0)), Tree::copy(r));
        break;
    }
    case 9: {
        // The one-dimensional sphere folds both angular factors into slot 2 as r squared and
        // leaves h3 at 1.
        Tree* r2 = Tree::new_unary(coord_leaf(table, rc), op::square);
        metric_[2] = metric_[4] = metric_[6] = metric_[7] = metric_[8] = r2;
        break;
    }
    case 10:
    case 11: {
        Tree* r = coord_leaf(table, rc);
        Tree* sin_t = Tree::new_unary(coord_leaf(table, 2), op::sinop);
        Tree* r_sin = times(coord_leaf(table, rc), sin_t);
        // sin_t already belongs to r_sin, so this product needs its own copy.
        Tree* r2_sin = times(Tree::new_unary(coord_leaf(table, rc), op::square), Tree::copy(sin_t));
        metric_[2] = metric_[4] = r;
        metric_[3] = metric_[5] = r_sin;
        metric_[6] = metric_[7] = metric_[8] = r2_sin;
        break;
    }
    default:
        break;
    }
}

// The metric factors of every system are products of powers of r and of sin(theta), so
// their derivatives and quotients are built here in reduced form: a zero component is the
// constant 0 and a vector of three zeros is `nullvector`.
void CoordinateMetric::build_unit_derivatives(const BStringVector& table) {
    const int rc = code == 5 ? 2 : 1;
    Mono h[4] = {mono(1), mono(1), mono(1), mono(1)};
    switch (code) {
    case 4:
        h[2] = mono(1, 1);
        break;
    case 5:
    case 6:
        h[3] = mono(1, 1);
        break;
    case 9:
        h[2] = mono(1, 2);
        break;
    case 10:
    case 11:
        h[2] = mono(1, 1);
        h[3] = mono(1, 1, 1);
        break;
    default:
        break;
    }
    const bool angular = family == 3;
    // sign * D_k(h_num) / h_den
    auto term = [&](double sign, int k, int num, int den) {
        // Applies the power rule, then divides by subtracting exponents. For SPHERE2 with sign -1,
        // k 2, num 3, den 2: h3 = r sin(theta) has sp 1, which becomes sp 0 and cp 1; dividing by
        // r takes rp from 1 to 0, leaving -cos(theta).
        Mono m = h[num];
        if (k == rc && m.rp > 0) {
            m.coef *= m.rp;
            m.rp--;
        } else if (angular && k == 2 && m.sp > 0) {
            m.coef *= m.sp;
            m.sp--;
            m.cp++;
        } else {
            // The factor does not depend on coordinate k. Leftover exponents do not matter, as vec
            // and tree_of test the coefficient first.
            m.coef = 0;
        }
        m.coef *= sign / h[den].coef;
        m.rp -= h[den].rp;
        m.sp -= h[den].sp;
        m.cp -= h[den].cp;
        return m;
    };
    auto tree_of = [&](const Mono& m) -> Tree* {
        if (m.coef == 0) return new Tree(0.0);
        Tree* num = nullptr;
        Tree* den = nullptr;
        auto factor = [&](int p, int leaf, int fn) {
            if (p == 0) return;
            Tree* base = coord_leaf(table, leaf);
            if (fn) base = Tree::new_unary(base, fn);
            if (p > 0)
                num = times(num, power_of(base, p));
            else
                den = times(den, power_of(base, -p));
        };
        factor(m.rp, rc, 0);
        factor(m.sp, 2, op::sinop);
        factor(m.cp, 2, op::cosop);
        double c = m.coef;
        // With a numerator present, a coefficient of 1 is not written and -1 becomes a negation at
        // the end. Otherwise the coefficient joins the numerator: a bare -1 becomes the constant
        // -1, and c is reset so that it is not negated again.
        if (!num || (c != 1 && c != -1)) {
            num = times(new Tree(c), num);
            c = 1;
        }
        if (den) {
            Tree* q = new Tree(op::divop);
            q->slot(1) = num;
            q->slot(2) = den;
            num = q;
        }
        return c == -1 ? Tree::new_unary(num, op::negateop) : num;
    };
    auto vec = [&](const Mono& a, const Mono& b, const Mono& c) -> Tree* {
        if (a.coef == 0 && b.coef == 0 && c.coef == 0) return new Tree(op::nullvector);
        Tree* v = new Tree(op::vector);
        v->slot(1) = tree_of(a);
        v->slot(2) = tree_of(b);
        v->slot(3) = tree_of(c);
        return v;
    };
    const Mono zero;
    // For i different from j, the entry is D_j(h_i) / h_j along vector i; for i equal to j it is
    // minus the sum of D_k(h_j) / h_k along the other vectors k. In YCYLINDER, where h3 = r,
    // unit_[1][3] is (0, 0, 1), unit_[3][3] is (-1, 0, 0) and the rest are null vectors.
    unit_[1][1] = vec(zero, term(-1, 2, 1, 2), term(-1, 3, 1, 3));
    unit_[1][2] = vec(zero, term(1, 1, 2, 1), zero);
    unit_[1][3] = vec(zero, zero, term(1, 1, 3, 1));
    unit_[2][1] = vec(term(1, 2, 1, 2), zero, zero);
    unit_[2][2] = vec(term(-1, 1, 2, 1), zero, term(-1, 3, 2, 3));
    unit_[2][3] = vec(zero, zero, term(1, 2, 3, 2));
    unit_[3][1] = vec(term(1, 3, 1, 3), zero, zero);
    unit_[3][2] = vec(zero, term(1, 3, 2, 3), zero);
    unit_[3][3] = vec(term(-1, 1, 3, 1), term(-1, 2, 3, 2), zero);
    for (int i = 1; i <= 3; i++)
        varies_[i] = unit_[1][i]->op != op::nullvector || unit_[2][i]->op != op::nullvector ||
                     unit_[3][i]->op != op::nullvector;
}

const Tree* CoordinateMetric::metric(int k) const {
    return k >= 1 && k <= 8 ? metric_[k] : nullptr;
}

const Tree* CoordinateMetric::unit_derivative(int j, int i) const {
    return j >= 1 && j <= 3 && i >= 1 && i <= 3 ? unit_[j][i] : nullptr;
}

bool CoordinateMetric::varies(int i) const {
    return i >= 1 && i <= 3 && varies_[i];
}

DPoint3 CoordinateMetric::to_cartesian(const DPoint3& p) const {
    // Angles are in radians. For codes 7 and 8 the point holds axial position, radius and angle
    // although its coordinates are named X, Y and Z. With code 6, (2, 5, pi/2) becomes (0, 5, 2)
    // up to rounding. Codes 1 to 4 and 9 return the point unchanged.
    switch (code) {
    case 5:
    case 7:
        return {p.x, p.y * std::cos(p.z), p.y * std::sin(p.z)};
    case 6:
    case 8:
        return {p.x * std::cos(p.z), p.y, p.x * std::sin(p.z)};
    case 10:
    case 11: {
        // (r, polar angle from the y axis, azimuth from x towards z): the inverse of
        // from_cartesian.
        double s = p.x * std::sin(p.y);
        return {s * std::cos(p.z), p.x * std::cos(p.y), s * std::sin(p.z)};
    }
    default:
        return p;
    }
}

DPoint3 CoordinateMetric::from_cartesian(const DPoint3& c) const {
    switch (code) {
    case 5:
    case 7:
        // The angle runs from y towards z, as in to_cartesian: (1, 3, 4) gives axial position 1,
        // radius 5 and the angle whose tangent is 4/3.
        return {c.x, std::sqrt(c.y * c.y + c.z * c.z), atan2_2pi(c.z, c.y)};
    case 6:
    case 8:
        return {std::sqrt(c.x * c.x + c.z * c.z), c.y, atan2_2pi(c.z, c.x)};
    case 10:
    case 11:
        return {std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z),
                atan2_2pi(std::sqrt(c.x * c.x + c.z * c.z), c.y), atan2_2pi(c.z, c.x)};
    default:
        return c;
    }
}
