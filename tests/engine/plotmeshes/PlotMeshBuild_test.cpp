// Plot meshes of two-dimensional plot domains built from scripts through the grid
// step: refinement to the grid count, the cell map and reference positions, region
// and window selections, deformed grids, the arrow grid and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "solve/SolveEvaluator.h"
#include "support/DomainScript.h"

namespace {

struct PlotMeshScript : DomainScript {
    SolutionSet* u = nullptr;
    // The script through the grid and analysis steps, its solution sized.
    void prepare(const std::string& text) {
        ASSERT_TRUE(read(text)) << error;
        ASSERT_TRUE(attempt([&] { u = grid_and_analyse(true); })) << error;
        ASSERT_TRUE(u);
    }
    Plot& plot(int n) { return *(*pd->plots)[n]; }
    // Validates the domain of plot n; false: nothing to plot.
    bool validate(int n) {
        Plot& p = plot(n);
        p.base->served = &p;
        SolveEvaluator ev(*pd, *u, 0);
        return p.base->validate_plotmesh(*pd->mesh, ev.evaluator());
    }
};

std::string square_script(const std::string& plots, const std::string& select = "") {
    return "TITLE 'square'\nSELECT\n  NGRID = 3\n" + select +
           "VARIABLES\n  u\nEQUATIONS\n  div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 1\n"
           "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n" +
           plots + "END\n";
}

double area(const CoreMesh& m, int c, bool reference = false) {
    const auto& P = reference ? static_cast<const PlotMesh&>(m).REFPOS : m.pos;
    const DPoint3 &a = P[m.nodix(c, 1)], &b = P[m.nodix(c, 2)], &d = P[m.nodix(c, 3)];
    return 0.5 * ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
}

// Whether p lies in the straight triangle c of m (barycentric, with a tolerance).
bool holds(const CoreMesh& m, int c, const DPoint3& p) {
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &d = m.pos[m.nodix(c, 3)];
    const double det = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
    const double s = ((p.x - a.x) * (d.y - a.y) - (d.x - a.x) * (p.y - a.y)) / det;
    const double t = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
    return s >= -1e-9 && t >= -1e-9 && s + t <= 1 + 1e-9;
}

} // namespace

// The grid count sets the cell size: h = sqrt(A) p / g over the frame (the unit square
// widened by 5 % on each side), every quadratic cell split until its area is at most
// h^2 / 2 and then cut into four linear ones; each plot cell lies in the computational
// cell its map names and every node's reference position is its position.
TEST_F(PlotMeshScript, RefinedToTheGridCountWithCellMapAndReferencePositions) {
    prepare(square_script("  CONTOUR(u)\n", "  ORDER = 2\n"));
    ASSERT_EQ(pd->mesh->ubasis->order, 2);
    const CompMesh& m = *pd->mesh;
    int live = 0;
    for (int c = 1; c <= m.ncells; c++)
        live += m.is_live_cell(c);
    struct Case {
        int grid;
        double largest; // bound of the linear cells' areas; 0: no refinement
    };
    const double h = std::sqrt(1.1 * 1.1) * 2 / 101;
    for (const Case& k : {Case{101, h * h / 8}, Case{0, 0}}) {
        PlotBase& b = *plot(1).base;
        b.valid = 0;
        b.points[0] = k.grid;
        ASSERT_TRUE(validate(1)) << k.grid;
        ASSERT_EQ(b.valid, 1);
        const PlotMesh& p = *b.plot_mesh;
        EXPECT_EQ(p.source, &m);
        double total = 0, largest = 0;
        int cells = 0;
        for (int c = 1; c <= p.ncells; c++) {
            if (!p.is_live_cell(c)) continue;
            cells++;
            total += area(p, c);
            largest = std::max(largest, area(p, c));
            DPoint3 centre = {0, 0, 0};
            for (int v = 1; v <= 3; v++) {
                const DPoint3& q = p.pos[p.nodix(c, v)];
                centre = {centre.x + q.x / 3, centre.y + q.y / 3, 0};
            }
            const int source = p.REFCELL[c];
            ASSERT_TRUE(source >= 1 && source <= m.ncells && m.is_live_cell(source)) << c;
            EXPECT_TRUE(holds(m, source, centre)) << "plot cell " << c << " in " << source;
        }
        for (int n = 1; n <= p.nnodes; n++) {
            EXPECT_EQ(p.REFPOS[n].x, p.pos[n].x);
            EXPECT_EQ(p.REFPOS[n].y, p.pos[n].y);
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
        if (k.largest > 0) {
            EXPECT_LE(largest, k.largest * (1 + 1e-9));
            EXPECT_GT(cells, 4 * live);
        } else {
            EXPECT_EQ(cells, 4 * live);
        }
        // The box is the domain, the frame 5 % wider, the data the nodes' extent.
        EXPECT_DOUBLE_EQ(b.frame_rect[0], -0.05);
        EXPECT_DOUBLE_EQ(b.frame_rect[3], 1.05);
        EXPECT_DOUBLE_EQ(b.data_rect[0], 0);
        EXPECT_DOUBLE_EQ(b.data_rect[3], 1);
        EXPECT_EQ(std::string(b.axis_titles[0].c_str()), "X");
    }
}

// A valid domain returns at once, keeping its plot mesh; a matrix plot's domain is
// valid without one.
TEST_F(PlotMeshScript, AValidDomainIsKept) {
    prepare(square_script("  CONTOUR(u)\n"));
    ASSERT_TRUE(validate(1));
    const PlotMesh* before = plot(1).base->plot_mesh;
    ASSERT_TRUE(validate(1));
    EXPECT_EQ(plot(1).base->plot_mesh, before);
    PlotBase& b = *plot(1).base;
    b.valid = 0;
    b.matrix = 1;
    EXPECT_TRUE(validate(1));
    EXPECT_EQ(b.valid, 0);
}
