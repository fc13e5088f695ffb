// Node motion on a small curved mesh: positions and velocities from the
// mover's node coefficients, the other coordinate kept, curved sides taking
// the mover's side coefficient and straight ones a zero mid-point, and the
// deformation measure naming the cell a node crushes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "support/FieldMesh.h"
#include "timestep/TimeSolve.h"

namespace {

struct MovingSquare : ::testing::Test {
    PDEData pd{nullptr, "moving", "", 1, false};
    CompMesh* mesh = nullptr;
    DVector2 values, derivatives;

    MovingSquare() {
        const int xm = pd.variables.add("xm", nullptr, variable_field);
        pd.variables[xm].moves = 1;
        pd.MOVING = 1;
        mesh = new CompMesh(nullptr, false, false);
        pd.mesh = make_owned(mesh);
        build_square(*mesh, 2, 2, 2); // quadratic, curved geometry: mid-points kept
        mesh->build_coefficients();
        values.Resize(1, 1);
        derivatives.Resize(1, 1);
        values[1].resize(mesh->meshdof, mesh->meshdof);
        derivatives[1].resize(mesh->meshdof, mesh->meshdof);
        for (int c = 1; c <= mesh->meshdof; c++)
            values[1][c] = derivatives[1][c] = 0;
    }
};

TEST_F(MovingSquare, NodesAndMidPointsFollowTheMover) {
    ASSERT_GE(mesh->bulge.length(), mesh->nsides);
    // xm = 3 x + 1 with velocity x at the nodes; y has no mover.
    for (int n = 1; n <= mesh->nnodes; n++) {
        const int c = mesh->nodecoflist[1][n];
        values[1][c] = 3 * mesh->pos[n].x + 1;
        derivatives[1][c] = mesh->pos[n].x;
    }
    std::vector<DPoint3> before(mesh->pos.begin(), mesh->pos.end());
    // Side 1 is curved, the others straight; every mid-point starts off zero.
    for (int s = 1; s <= mesh->nsides; s++) {
        mesh->sideflags[s] = s == 1 ? mesh->sideflags[s] | mesh_flag::warped
                                    : mesh->sideflags[s] & ~mesh_flag::warped;
        mesh->bulge[s] = {0.5, 0.25, 0};
        values[1][mesh->sidecoflist[1][s]] = 0.125;
    }
    TimeSolve::move_nodes(pd, values, derivatives);
    for (int n = 1; n <= mesh->nnodes; n++) {
        const DPoint3& b = before[(size_t)n - 1];
        EXPECT_DOUBLE_EQ(mesh->pos[n].x, 3 * b.x + 1) << n;
        EXPECT_DOUBLE_EQ(mesh->pos[n].y, b.y) << n;
        EXPECT_DOUBLE_EQ(mesh->nodevel[n].x, b.x) << n;
        EXPECT_DOUBLE_EQ(mesh->nodevel[n].y, 0) << n;
    }
    EXPECT_DOUBLE_EQ(mesh->bulge[1].x, 0.125);
    for (int s = 2; s <= mesh->nsides; s++)
        EXPECT_DOUBLE_EQ(mesh->bulge[s].x, 0) << s;
    // Only coordinates with a mover are written.
    for (int s = 1; s <= mesh->nsides; s++)
        EXPECT_DOUBLE_EQ(mesh->bulge[s].y, 0.25) << s;
}

TEST_F(MovingSquare, DeformationNamesTheCellACrushedNodeInverts) {
    // The centre node (0.5, 0.5) at rest everywhere but moving by 0.6 in x over
    // one step: it passes the right side, so a cell around it inverts and counts
    // as 1 x B / VOLCHANGE (B = 0.002, VOLCHANGE = 0.3).
    for (int n = 1; n <= mesh->nnodes; n++) {
        const int c = mesh->nodecoflist[1][n];
        values[1][c] = mesh->pos[n].x;
        derivatives[1][c] = n == 5 ? 0.6 : 0;
    }
    ASSERT_DOUBLE_EQ(mesh->pos[5].x, 0.5);
    ASSERT_DOUBLE_EQ(mesh->pos[5].y, 0.5);
    TimeSolve::move_nodes(pd, values, derivatives);
    pd.timestate.dt = 1;
    int cell = 0;
    char kind = 0;
    EXPECT_NEAR(TimeSolve::vol_change(pd, cell, kind), 0.002 / 0.3, 1e-15);
    EXPECT_EQ(kind, 'x');
    ASSERT_GE(cell, 1);
    bool touches = false;
    for (int k = 1; k <= 3; k++)
        touches = touches || mesh->nodix(cell, k) == 5;
    EXPECT_TRUE(touches) << cell;
    // At rest nothing is left but the size measure's bias of an unmoved cell.
    derivatives[1].fill(0);
    TimeSolve::move_nodes(pd, values, derivatives);
    EXPECT_NEAR(TimeSolve::vol_change(pd, cell, kind), (std::sqrt(1.1) - 1) * 0.002 / 0.3, 1e-15);
}

} // namespace
