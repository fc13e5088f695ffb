// The problem's counts of its computational mesh, and the lines that show them.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/Platform.h"
#include "support/JobProblemTest.h"

namespace {

// Builds a 2 by 2 grid of unit squares by hand, each cut into two triangles, and checks the
// problem's counts directly and then as text in the job log.
struct MeshCounts : JobProblemTest {};

TEST_F(MeshCounts, TheGridLineCountsNodesCellsAndUnknowns) {
    // Asked before the problem is given this mesh, both counts must be 0.
    EXPECT_EQ(pd->mesh_nodes(), 0);
    EXPECT_EQ(pd->mesh_unknowns(), 0);
    auto* m = new CompMesh(pd.get(), false, false);
    pd->mesh = make_owned(m);
    BasisTable::build();
    m->set_basis(2, 2, 1);
    for (int j = 0; j <= 2; j++)
        for (int i = 0; i <= 2; i++)
            m->new_node({double(i), double(j), 0}, 0);
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            // Nodes count from 1 along x, three to a row: i = 1, j = 1 gives a = 5 and the square
            // 5, 6, 9, 8, cut along 5-9 into two counterclockwise triangles.
            const int a = 3 * j + i + 1;
            m->new_triangle(a, a + 1, a + 4, 1);
            m->new_triangle(a, a + 4, a + 3, 1);
        }
    m->resolve_nabors2();
    m->build_side_lists(true);
    m->build_coefficients();
    // The sides are 6 horizontal, 6 vertical and 4 diagonal.
    EXPECT_EQ(pd->mesh_nodes(), 9);
    EXPECT_EQ(pd->mesh_cells(), 8);
    // Quadratic triangles: one unknown per node and per side (16 sides).
    EXPECT_EQ(pd->mesh_unknowns(), 9 + 16);
    job.job_log = std::fopen((dir / "log.txt").c_str(), "w+");
    pd->regrid_count = 2;
    pd->log_gridstep();
    // Closing flushes the buffered line, so the stream opened below can read it.
    std::fclose(job.job_log);
    job.job_log = nullptr;
    std::ifstream in(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The match ends at the equals sign, leaving the error's value untested.
    EXPECT_NE(text.find("GRID 2 Nodes=9 Cells=8 DOF=25 RMS ERR="), std::string::npos) << text;
}

} // namespace
