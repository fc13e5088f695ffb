// Boundary conditions in the matrix and the residual: how often and into
// which rows each kind enters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "mesh/CompMesh.h"
#include "support/AssemblyProblem.h"
#include "support/WxTestEnv.h"
#include "system/BCTables.h"
#include "trees/NodeBuild.h"
#include "trees/IDRecord.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

double sum(const Matrix& a) {
    double s = 0;
    for (const auto& row : a)
        for (double x : row)
            s += x;
    return s;
}

void assemble(asmfix::Problem& p, Matrix& J, std::vector<double>& R) {
    Coupling::assemble_matrix(*p.pd, p.solution, 0);
    J = p.dense();
    Residual::build_residual(*p.pd, p.solution, 0, false, false);
    R = p.rhs();
}

// A natural condition on the side between two regions counts half from each
// cell, on an outer side fully: at u = 0 the residual sums to minus the
// integrals of the values (3 on the inner edge, 5 on the outer), the Jacobian
// to minus those of the derivatives (the P1 stiffness sums to 0).
void inner_and_outer_natural_sides() {
    asmfix::Problem p(R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) NATURAL(u) = 3 - u LINE TO (1,1) NATURAL(u) = 0 LINE TO (0,1) TO CLOSE
    REGION 2
        START(1,0) LINE TO (2,0) NATURAL(u) = 5 - 2*u LINE TO (2,1) NATURAL(u) = 0 LINE TO (1,1)
        NATURAL(u) = 3 - u LINE TO CLOSE
END
)");
    ASSERT_EQ(p.error, "");
    p.square(3, 1, 2, [](double x, double) { return x < 1 ? 1 : 2; });
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.mm().B, 0);
    Matrix J;
    std::vector<double> R;
    assemble(p, J, R);
    EXPECT_NEAR(sum(R), -(3 + 5), 1e-12);
    EXPECT_NEAR(sum(J), -(1 + 2), 1e-12);
}

// A contact condition enters the residual with the opposite sign of a natural
// one and is not halved although the side has a neighbour (its image); its
// Jacobian goes negated into the cell's own columns and positive into the
// image's.
void contact_side() {
    asmfix::Problem p(R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)");
    ASSERT_EQ(p.error, "");
    Domain& d = *p.pd->domain;
    const int contact = d.edges.make_line_edge(2, 4, d.tol, "");
    BCSetTable& sets = p.pd->formulas->bc_sets;
    Tree* u = new Tree(op::varble, 1, static_cast<IDRecord*>(p.pd->variables[1].symbol));
    const int record = sets.list.add(node_build::add(node_build::num(2), u), bc_jmp, 1, 0);
    NVector set;
    set.resize(1, 1);
    set[1] = (uint16_t)record;
    d.edges.at(contact).bcset = sets.find_or_add(set);
    // Two triangles touching along x + y = 1, each with nodes of its own there.
    p.triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                {{1, 2, 3, 1}, {4, 5, 6, 1}}, 1);
    CompMesh& m = *p.mesh;
    int sides[3] = {0, 0, 0}, slots[3] = {0, 0, 0};
    for (int c = 1; c <= 2; c++)
        for (int k = 1; k <= 3; k++)
            if (m.sbdid[m.sidix(c, k)] == contact) {
                sides[c] = m.sidix(c, k);
                slots[c] = k;
            }
    ASSERT_TRUE(sides[1] && sides[2]);
    m.nabor(1, slots[1]) = -2;
    m.nabor(2, slots[2]) = -1;
    m.sideimage.resize(m.nsides, m.nsides);
    m.sideimage.fill(0);
    m.sideimage[sides[1]] = sides[2];
    m.sideimage[sides[2]] = sides[1];
    m.keepsideimage = 1;
    p.pd->contact_conditions = 1;
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    Matrix J;
    std::vector<double> R;
    assemble(p, J, R);
    // The rows of cell 1's contact side (its nodes 2 and 3) against the columns
    // of cell 1, where the stiffness rows sum to 0, and of the image cell 2.
    const double length = std::sqrt(2.0);
    double r = 0, own = 0, image = 0;
    for (int n : {2, 3}) {
        const int i = p.node_row(1, n);
        r += R[(size_t)i - 1];
        for (int k = 1; k <= 3; k++) {
            own += J[(size_t)i][(size_t)p.node_row(1, k)];
            image += J[(size_t)i][(size_t)p.node_row(1, k + 3)];
        }
    }
    EXPECT_NEAR(r, 2 * length, 1e-12);
    EXPECT_NEAR(own, -length, 1e-12);
    EXPECT_NEAR(image, length, 1e-12);
}

// The residual at (variable, coefficient).
double at(asmfix::Problem& p, const std::vector<double>& R, int v, int c) {
    const int r = p.mm().mesh_row(v, c);
    return r ? R[(size_t)r - 1] : NAN;
}

// Point values (kind 6) go to boundary rows, unscaled; point loads (kind 7)
// to interior rows; point velocities (kind 8) go under the interior code to
// their coefficient's own row, which the numbering makes a boundary row.
void point_conditions() {
    const char* const with = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1)
        POINT VALUE(u) = 2 LINE TO (0.5,1) POINT VELOCITY(u) = 4 LINE TO (0,1)
        POINT LOAD(u) = 3 LINE TO CLOSE
END
)";
    const char* const without = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1) LINE TO (0.5,1)
        LINE TO (0,1) LINE TO CLOSE
END
)";
    asmfix::Problem p(with), q(without);
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(q.error, "");
    for (asmfix::Problem* x : {&p, &q}) {
        x->square(2, 1);
        x->prepare(1);
        ASSERT_EQ(x->error, "");
    }
    ASSERT_EQ(p.pd->pointbcnodes.length(), 3);
    Matrix J, K;
    std::vector<double> R, S;
    assemble(p, J, R);
    assemble(q, K, S);
    MasterMatrix& mm = p.mm();
    const int value = p.node_at(1, 1), velocity = p.node_at(0.5, 1), load = p.node_at(0, 1);
    const int rv = p.node_row(1, value), rw = p.node_row(1, velocity), rl = p.node_row(1, load);
    EXPECT_GT(rv, mm.I);
    EXPECT_GT(rw, mm.I);
    EXPECT_LE(rl, mm.I);
    EXPECT_EQ(R[(size_t)rv - 1], 2);
    EXPECT_EQ(J[(size_t)rv][(size_t)rv], 1);
    EXPECT_EQ(R[(size_t)rw - 1], 4);
    const int c = p.mesh->nodecoflist[1][load];
    EXPECT_NEAR(at(p, R, 1, c) - at(q, S, 1, q.mesh->nodecoflist[1][q.node_at(0, 1)]), -3, 1e-12);
}

// A value-condition row drops the entries below 1e-10 of its root mean
// square on sides: with VALUE(u) = 1e-12 dx(u) the row of a vertex on the
// edge keeps only its diagonal.
void value_row_cut_on_sides() {
    asmfix::Problem p(R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 1e-12*dx(u) LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1) TO (0,1) TO CLOSE
END
)");
    ASSERT_EQ(p.error, "");
    p.square(1, 2);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    Matrix J;
    std::vector<double> R;
    assemble(p, J, R);
    const int r = p.node_row(1, p.node_at(0, 0));
    ASSERT_GT(r, p.mm().I);
    int entries = 0;
    for (int c = 1; c <= p.T(); c++)
        entries += J[(size_t)r][(size_t)c] != 0;
    EXPECT_EQ(entries, 1);
    EXPECT_NEAR(J[(size_t)r][(size_t)r], p.pd->bige[1], 1e-9 * std::fabs(p.pd->bige[1]));
}

// One antiperiodic map of every variable.
struct Antiperiodic : PeriodicMapSource {
    int map_count() const override { return 1; }
    int partner(int, int v) const override { return v; }
    double factor(int, int) const override { return -1; }
};
const PeriodicMapSource* antiperiodic(PDEData&) {
    static const Antiperiodic maps;
    return &maps;
}

// The right edge of the unit square the antiperiodic image of the left one:
// the master's row takes minus the image's residual, the image's row is 0, a
// pair of a coefficient with itself changes nothing, and at an antiperiodic
// solution the residual still falls by the Jacobian times the change.
void antiperiodic_strip() {
    const char* const script = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + x + 2*y = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1) VALUE(u) = 0
        LINE TO (0,1) NATURAL(u) = 0 LINE TO CLOSE
END
)";
    const auto saved = periodic_map_source;
    periodic_map_source = antiperiodic;
    asmfix::Problem p(script), q(script);
    for (asmfix::Problem* x : {&p, &q}) {
        ASSERT_EQ(x->error, "");
        x->square(3, 2);
    }
    // As a PERIODIC path marks its edge; the image edge names its map.
    Domain& d = *p.pd->domain;
    d.edges.at(4).set_periodic_map(1);
    d.edges.at(2).image_of = 4;
    d.edges.at(2).image_map = 1;
    // Its transform carries the master edge x = 0 onto the image x = 1.
    if (d.periodics.count < 1) d.periodics.one_more();
    for (int k = 0; k < 2; k++) {
        d.periodics.at(1).transform[k].identity();
        d.periodics.at(1).transform[k].t0 = k ? 1 : -1;
    }
    if (d.tol.geometric <= 0) d.tol.geometric = 1e-9;
    CompMesh& m = *p.mesh;
    m.keepsideimage = 1;
    m.sideimage.resize(m.nsides, m.nsides);
    m.sideimage.fill(0);
    for (int s = 1; s <= m.nsides; s++)
        for (int t = 1; t <= m.nsides; t++) {
            int a, b, e, f;
            if (!m.side_end_nodes(s, a, b) || !m.side_end_nodes(t, e, f)) continue;
            auto y_of = [&](int n) { return m.pos[n].y; };
            if (m.sbdid[s] == 4 && m.sbdid[t] == 2 &&
                std::fabs(y_of(a) + y_of(b) - y_of(e) - y_of(f)) < 1e-12) {
                m.sideimage[s] = t;
                m.sideimage[t] = s;
            }
        }
    p.prepare(1);
    q.prepare(1);
    periodic_map_source = saved;
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.pd->periodic_pairs.length(), 1);
    const LVector& pairs = p.pd->periodic_pairs[1];
    ASSERT_GT(pairs.length(), 0);
    Matrix J, K;
    std::vector<double> R, S;
    periodic_map_source = antiperiodic;
    assemble(p, J, R);
    assemble(q, K, S);
    MasterMatrix& mm = p.mm();
    int folded = 0;
    for (int i = 1; i + 1 <= pairs.length(); i += 2) {
        const int a = mm.mesh_row(1, pairs[i]), b = mm.mesh_row(1, pairs[i + 1]);
        if (a > mm.I || b > mm.I) continue;
        EXPECT_NEAR(R[(size_t)a - 1], S[(size_t)a - 1] - S[(size_t)b - 1], 1e-12);
        EXPECT_EQ(R[(size_t)b - 1], 0);
        folded++;
    }
    EXPECT_GT(folded, 0);

    // A pair (c, c) added to the map: row c keeps its residual and its row.
    int c = 0;
    for (int k = 1; k <= m.meshdof && !c; k++)
        if (mm.mesh_row(1, k) >= 1 && mm.mesh_row(1, k) <= mm.I && m.pos[m.ucofindex[k]].x > 0.3 &&
            (m.ucofflags[k] & 7) == 1)
            c = k;
    ASSERT_GT(c, 0);
    p.pd->periodic_pairs[1].push(c);
    p.pd->periodic_pairs[1].push(c);
    Matrix J2;
    std::vector<double> R2;
    assemble(p, J2, R2);
    const int rc = mm.mesh_row(1, c);
    EXPECT_EQ(R2[(size_t)rc - 1], R[(size_t)rc - 1]);
    EXPECT_EQ(J2[(size_t)rc], J[(size_t)rc]);

    // Twins at an antiperiodic solution.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> pick(-1, 1);
    for (int k = 1; k <= m.meshdof; k++)
        p.solution.values[1][k] = pick(random);
    for (int i = 1; i + 1 <= pairs.length(); i += 2)
        p.solution.values[1][pairs[i + 1]] = -p.solution.values[1][pairs[i]];
    const std::vector<double> x = p.unknowns();
    Residual::build_residual(*p.pd, p.solution, 0, false, false);
    const std::vector<double> R3 = p.rhs();
    periodic_map_source = saved;
    for (int r = 1; r <= mm.T; r++) {
        double jx = 0;
        for (int k = 1; k <= mm.T; k++)
            jx += J2[(size_t)r][(size_t)k] * x[(size_t)k];
        EXPECT_NEAR(R3[(size_t)r - 1] - R2[(size_t)r - 1], -jx, 1e-11) << "row " << r;
    }
}

} // namespace

TEST(BoundaryCases, EachKindEntersItsRowsAsOftenAsItShould) {
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"inner and outer natural sides", inner_and_outer_natural_sides},
        {"contact side", contact_side},
        {"point conditions", point_conditions},
        {"value-row cut on sides", value_row_cut_on_sides},
        {"antiperiodic strip", antiperiodic_strip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}
