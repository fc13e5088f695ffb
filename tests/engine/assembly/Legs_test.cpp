// Conditions on the legs of a three-dimensional mesh: a natural condition is
// integrated once along its leg, a value condition enters once from every
// cell around the leg and keeps every entry of its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "analysis/Equation.h"
#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "support/DomainFixtures.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"
#include "support/ProblemFixture.h"
#include "support/TreeBuild.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"
#include "trees/NodeBuild.h"
#include "vocabulary/BCSet.h"

namespace {

// -del2(u) = 1 on the unit cube in six P1 tetrahedra, the condition on the
// cube's edge from (0, 0, 0) to (1, 0, 0), which lies on no face with it.
struct Cube : pfix::Problem {
    CompMesh* mesh = nullptr;
    SolutionSet solution;
    QuadratureRule rules[3];
    int u = 0, edge = 0;
    std::vector<int> legs;

    Cube(int kind, const std::function<Tree*(Cube&)>& value) : pfix::Problem("CARTESIAN3", 1) {
        f->equations.bind(&f->contexts());
        u = variable("U");
        const int n = f->equations.append(equation_field);
        f->equations.get(n)->variable = u;
        f->equations.set_tree(n, node_build::add(tb::un(op::del2, var(u)), tb::num(1)));
        Domain& d = *pd.domain;
        line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        edge = 1;
        d.edges.at(edge).regions.push(1);
        BCSetTable& sets = f->bc_sets;
        NVector set;
        set.resize(1, 1);
        set[1] = (uint16_t)sets.list.add(value(*this), kind, u, 0);
        d.edges.at(edge).bcset = sets.find_or_add(set);
        mesh = new CompMesh(nullptr, false, true);
        pd.mesh = make_owned(mesh);
        build_cube(*mesh, 1, 1);
        mesh->domain = &d;
        mesh->build_coefficients();
        for (int l = 1; l <= mesh->nlegs; l++) {
            int a = 0, b = 0;
            mesh->leg_end_nodes(l, a, b);
            auto on_edge = [&](int k) {
                return std::fabs(mesh->pos[k].y) + std::fabs(mesh->pos[k].z) < 1e-12;
            };
            if (!on_edge(a) || !on_edge(b)) continue;
            mesh->legkind[l] = 2;
            mesh->lbdid[l] = edge;
            legs.push_back(l);
        }
        f->build_equations(false);
        f->build_bcs(false);
        rules[0].select(3, ElementFixture::volume_points(3, 1));
        rules[1].select(2, ElementFixture::side_points(3, 1));
        rules[2].select(1, 3);
        for (int k = 0; k < 3; k++)
            pd.rules[k] = &rules[k];
        solution.resize(1, 0, false, nullptr);
        solution.values[1].resize(mesh->meshdof, mesh->meshdof);
        solution.values[1].fill(0);
        mesh->ucoflist.push(&solution.values[1]);
        pd.current_variables.push((uint16_t)u);
        pd.SCALERANGE = 1;
        Loading::map_master(pd);
    }
    MasterMatrix& mm() { return MasterMatrix::of(pd); }
    double rhs(int c) { return mm().rhs[mm().mesh_row(u, c)]; }
};

TEST(LegConditions, NaturalOnceValuePerCell) {
    // NATURAL(U) = 2 on the edge of length 1: the residual sums to -2 from the
    // condition (once, not once per cell) and -1 from the source over the cube.
    {
        Cube c(bc_nat, [](Cube&) { return tb::num(2); });
        ASSERT_EQ(c.legs.size(), 1u);
        ASSERT_EQ(c.pd.nbclegs.length(), 1);
        ASSERT_GT(c.mesh->legcells[c.legs[0]].length(), 1) << "a leg of several cells";
        Residual::build_residual(c.pd, c.solution, 0, false, false);
        const MasterMatrix& mm = c.mm();
        double sum = 0;
        for (int r = 1; r <= mm.T; r++)
            sum += mm.rhs[r];
        EXPECT_NEAR(sum, -(2 + 1), 1e-12);
    }
    // VALUE(U) = 1 + 1e-12 dx(U): at u = 0 each end of the edge gets the scale
    // once from every cell around the leg, and its row keeps its tiny entries.
    {
        Cube c(bc_val, [](Cube& k) {
            Tree* dx = tb::un(op::deriv, k.var(k.u));
            dx->tags[0] = 1;
            return node_build::add(tb::num(1), node_build::mul(tb::num(1e-12), dx));
        });
        ASSERT_EQ(c.pd.vbclegs.length(), 1);
        const int leg = c.legs[0];
        const int cells = c.mesh->legcells[leg].length();
        Coupling::assemble_matrix(c.pd, c.solution, 0);
        Residual::build_residual(c.pd, c.solution, 0, false, false);
        int a = 0, b = 0;
        c.mesh->leg_end_nodes(leg, a, b);
        const double scale = c.pd.bige[1];
        ASSERT_NE(scale, 0);
        for (int n : {a, b}) {
            const int cof = c.mesh->nodecoflist[1][n];
            EXPECT_NEAR(c.rhs(cof), cells * scale, 1e-12 * std::fabs(cells * scale));
            const LDVector& row = c.mm().Tmx.row(c.mm().mesh_row(c.u, cof));
            int tiny = 0;
            for (int k = 1; k <= row.len; k++)
                tiny += row.val[k] != 0 && std::fabs(row.val[k]) < 1e-6 * std::fabs(scale);
            EXPECT_GT(tiny, 0);
        }
    }
}

} // namespace
