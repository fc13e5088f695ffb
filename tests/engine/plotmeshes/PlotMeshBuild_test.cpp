// Plot meshes of two-dimensional plot domains built from scripts through the grid
// step: refinement to the grid count, the cell map and reference positions, region
// and window selections, deformed grids, the arrow grid and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "support/PlotMeshScript.h"

namespace {

double area(const CoreMesh& m, int c) {
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &d = m.pos[m.nodix(c, 3)];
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
// valid without one.  Unrefined, a cubic mesh's cut shares its points: a node per
// vertex, two per side and one per cell, every inner plot side linked.
TEST_F(PlotMeshScript, AValidDomainIsKept) {
    prepare(square_script("  CONTOUR(u)\n"));
    ASSERT_EQ(pd->mesh->ubasis->order, 3);
    PlotBase& b = *plot(1).base;
    b.points[0] = 0;
    ASSERT_TRUE(validate(1));
    const CompMesh& m = *pd->mesh;
    int vertices = 0, sides = 0, cells = 0;
    for (int n = 1; n <= m.nnodes; n++)
        vertices += m.is_live_node(n);
    for (int s = 1; s <= m.nsides; s++)
        sides += (m.sideflags[s] & 1) != 0;
    for (int c = 1; c <= m.ncells; c++)
        cells += m.is_live_cell(c);
    const PlotMesh& p = *b.plot_mesh;
    EXPECT_EQ(p.nnodes, vertices + 2 * sides + cells);
    for (int c = 1; c <= p.ncells; c++)
        for (int k = 1; k <= 3; k++) {
            if (p.nabor(c, k) != 0) continue;
            const DPoint3 &x = p.pos[p.nodix(c, tri_side_nodes[k][0])],
                          &y = p.pos[p.nodix(c, tri_side_nodes[k][1])];
            EXPECT_TRUE((x.x == y.x && (x.x == 0 || x.x == 1)) ||
                        (x.y == y.y && (x.y == 0 || x.y == 1)))
                << "plot cell " << c << " side " << k;
        }
    const PlotMesh* before = plot(1).base->plot_mesh;
    ASSERT_TRUE(validate(1));
    EXPECT_EQ(plot(1).base->plot_mesh, before);
    b.valid = 0;
    b.matrix = 1;
    EXPECT_TRUE(validate(1));
    EXPECT_EQ(b.valid, 0);
}

// Refinement splits until every cell's area is at most h^2 / 2; a size of 0 or less
// (the frame of a window without width or height) splits nothing.
TEST_F(PlotMeshScript, RefinementBoundsTheCellArea) {
    prepare(square_script("  CONTOUR(u)\n"));
    PlotBase& b = *plot(1).base;
    b.points[0] = 0;
    for (double h : {0.0, -1.0, 0.1}) {
        b.valid = 0;
        ASSERT_TRUE(validate(1));
        PlotMesh& p = *b.plot_mesh;
        const int before = p.ncells;
        PlotMeshes::refine_2d_plotmesh(b, p, h);
        double total = 0, largest = 0;
        for (int c = 1; c <= p.ncells; c++) {
            if (!p.is_live_cell(c)) continue;
            total += area(p, c);
            largest = std::max(largest, area(p, c));
        }
        EXPECT_NEAR(total, 1, 1e-12) << h;
        if (h > 0)
            EXPECT_LE(largest, h * h / 2) << h;
        else
            EXPECT_EQ(p.ncells, before) << h;
    }
}

namespace {

// The live cells' total area and whether every live node lies in rect.
struct Extent {
    double area = 0;
    bool nodes_inside = true;
};

Extent extent(const PlotMesh& p, const double rect[4]) {
    Extent e;
    for (int c = 1; c <= p.ncells; c++)
        if (p.is_live_cell(c)) e.area += area(p, c);
    for (int n = 1; n <= p.nnodes; n++) {
        const DPoint3& q = p.pos[n];
        if (q.x < rect[0] - 1e-12 || q.x > rect[2] + 1e-12 || q.y < rect[1] - 1e-12 ||
            q.y > rect[3] + 1e-12)
            e.nodes_inside = false;
    }
    return e;
}

} // namespace

// A region list keeps the live cells of its regions only.
TEST_F(PlotMeshScript, ARegionListKeepsItsRegion) {
    prepare(two_squares);
    ASSERT_TRUE(validate(1));
    const PlotMesh& p = *plot(1).base->plot_mesh;
    for (int c = 1; c <= p.ncells; c++) {
        if (!p.is_live_cell(c)) continue;
        EXPECT_EQ(pd->mesh->cellreg[p.REFCELL[c]], 2) << c;
    }
    const double right[4] = {1, 0, 2, 1};
    const Extent e = extent(p, right);
    EXPECT_NEAR(e.area, 1, 1e-12);
    EXPECT_TRUE(e.nodes_inside);
    EXPECT_DOUBLE_EQ(plot(1).base->data_rect[0], 1);
}

// A window, evaluated (ZOOM) or fixed (FRAME, smaller than the domain), keeps the plot
// mesh inside its frame: the box widened by 5 % on each side, cells crossing it cut back.
TEST_F(PlotMeshScript, AWindowKeepsTheNodesInItsFrame) {
    for (const char* window : {"ZOOM(0.25, 0.3, 0.5, 0.4)", "FRAME(0.25, 0.3, 0.5, 0.4)"}) {
        prepare(square_script(std::string("  CONTOUR(u) ") + window + "\n"));
        ASSERT_TRUE(validate(1)) << window;
        const PlotBase& b = *plot(1).base;
        const double frame[4] = {0.225, 0.28, 0.775, 0.72};
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(b.frame_rect[k], frame[k], 1e-15) << window;
        const Extent e = extent(*b.plot_mesh, frame);
        EXPECT_TRUE(e.nodes_inside) << window;
        EXPECT_NEAR(e.area, 0.55 * 0.44, 1e-12) << window;
        const PlotMesh& p = *b.plot_mesh;
        for (int n = 1; n <= p.nnodes; n++)
            EXPECT_NEAR(p.REFPOS[n].x, p.pos[n].x, 1e-12);
    }
}

// Windows that hold nothing of the domain stop at the window clause.
TEST_F(PlotMeshScript, EmptyWindowsAreScriptErrors) {
    struct Case {
        const char* window;
        const char* message;
    };
    for (const Case& k : {Case{"ZOOM(2, 0, 1, 1)", "Empty ZOOM Box(X)"},
                          Case{"ZOOM(0, 2, 1, 1)", "Empty ZOOM Box(Y)"},
                          Case{"ZOOM(0.5, 0.5, 0, 0.2)", "Empty ZOOM Box(X)"},
                          Case{"ZOOM(0.5, 0.5, 0.2, -0.1)", "Empty ZOOM Box(Y)"}}) {
        prepare(square_script(std::string("  CONTOUR(u) ") + k.window + "\n"));
        EXPECT_FALSE(attempt([&] { validate(1); })) << k.window;
        EXPECT_EQ(error, k.message) << k.window;
        EXPECT_EQ(error_line, 12) << k.window;
        EXPECT_EQ(plot(1).base->valid, 0);
        EXPECT_EQ(plot(1).base->plot_mesh, nullptr);
    }
}

// A deformed grid moves the nodes to the expressions' values at their reference
// positions; box, frame and data follow.
TEST_F(PlotMeshScript, ADeformedGridMovesTheBox) {
    prepare(square_script("  CONTOUR(u) ON GRID(x + 1, y)\n"));
    ASSERT_TRUE(validate(1));
    const PlotBase& b = *plot(1).base;
    const PlotMesh& p = *b.plot_mesh;
    for (int n = 1; n <= p.nnodes; n++) {
        EXPECT_NEAR(p.pos[n].x, p.REFPOS[n].x + 1, 1e-12);
        EXPECT_EQ(p.pos[n].y, p.REFPOS[n].y);
    }
    const double moved[4] = {1, 0, 2, 1};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(b.frame_rect[k], moved[k], 1e-12);
        EXPECT_NEAR(b.data_rect[k], moved[k], 1e-12);
    }
    EXPECT_NEAR(b.box[0], 1, 1e-12);
    EXPECT_NEAR(b.box[3], 2, 1e-12);
}

// The arrow grid of a vector plot: VECTORGRID points a side over the data, square
// spacing; one count stands for both; counts below 2 are 2 (two points a side: the
// grid of at least 2 steps about the centre holds the centre alone); a flat data
// rectangle steps along its other side (3 columns of 5), a point has no arrows.
TEST_F(PlotMeshScript, TheArrowGridOfAVectorPlot) {
    prepare(square_script("  VECTOR(grad(u))\n"));
    ASSERT_TRUE(validate(1));
    PlotBase& b = *plot(1).base;
    EXPECT_EQ(b.points[0], 71);
    EXPECT_EQ(b.points[1], 71);
    EXPECT_EQ(b.arrow_points.length(), 71 * 71);
    EXPECT_EQ(b.arrow_cells.length(), 71 * 71);
    EXPECT_DOUBLE_EQ(b.arrow_steps[0], 1.0 / 70);
    for (int i = 1; i <= b.arrow_points.length(); i++) {
        const int c = b.arrow_cells[i];
        ASSERT_TRUE(c >= 1 && c <= b.plot_mesh->ncells && b.cell_marks.test(c));
        EXPECT_TRUE(b.node_marks.test(b.plot_mesh->nodix(c, 1)));
    }
    struct Case {
        int count;
        double rect[4];
        int arrows;
    };
    SolveEvaluator ev(*pd, *u, 0);
    for (const Case& k : {Case{1, {0, 0, 1, 1}, 1}, Case{2, {0, 0, 1, 1}, 1},
                          Case{5, {0.5, 0, 0.5, 1}, 15}, Case{5, {0.5, 0.5, 0.5, 0.5}, 0}}) {
        b.points[0] = b.points[1] = k.count;
        std::copy(k.rect, k.rect + 4, b.data_rect);
        PlotMeshes::vector_plot_mesh(b, ev.evaluator());
        EXPECT_EQ(b.arrow_points.length(), k.arrows) << k.count << " " << k.rect[0];
    }
}

// Plane plot forms need a plane.
TEST_F(PlotMeshScript, PlaneFormsInOneDimensionAreRefused) {
    prepare("TITLE 'bar'\nCOORDINATES\n  CARTESIAN1\nVARIABLES\n  u\nEQUATIONS\n  dxx(u) + 1 = 0\n"
            "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n    LINE TO (1) POINT "
            "VALUE(u) = 0\nPLOTS\n  CONTOUR(u)\nEND\n");
    EXPECT_FALSE(attempt([&] { validate(1); }));
    EXPECT_EQ(error, "This Plot Form is not supported in 1D");
    EXPECT_EQ(error_line, 13);
}

// With the axis along y, reference positions keep off it by the domain tolerance; the
// plotted positions stay.
TEST_F(PlotMeshScript, ReferencePositionsKeepOffTheAxis) {
    prepare("TITLE 'cyl'\nCOORDINATES\n  YCYLINDER('R','Z')\nSELECT\n  NGRID = 3\nVARIABLES\n  "
            "u\nEQUATIONS\n  div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 1\n    START(0,0) "
            "LINE TO (1,0) VALUE(u) = 0 LINE TO (1,2) NATURAL(u) = 0 LINE TO (0,2) TO CLOSE\n"
            "PLOTS\n  CONTOUR(u)\nEND\n");
    ASSERT_TRUE(validate(1));
    const double d = pd->domain->tol.effective;
    ASSERT_GT(d, 0);
    const PlotMesh& p = *plot(1).base->plot_mesh;
    int on_axis = 0;
    for (int n = 1; n <= p.nnodes; n++) {
        EXPECT_GE(p.REFPOS[n].x, d);
        on_axis += p.pos[n].x == 0;
    }
    EXPECT_GT(on_axis, 0);
}

// The grid of a matrix plot without VS arrays: nodes at the row and column indices,
// column by column, two triangles per grid square.
TEST_F(PlotMeshScript, TheGridOfAMatrixPlot) {
    prepare(square_script("  CONTOUR(u)\n"));
    PlotBase& b = *plot(1).base;
    SolveEvaluator ev(*pd, *u, 0);
    PlotMeshes::build_matrixgrid(b, *pd->mesh, 3, 2, ev.evaluator());
    const PlotMesh& p = *b.plot_mesh;
    ASSERT_EQ(p.nnodes, 6);
    EXPECT_EQ(p.ncells, 4);
    double total = 0;
    for (int c = 1; c <= p.ncells; c++) {
        EXPECT_GT(area(p, c), 0);
        total += area(p, c);
    }
    EXPECT_DOUBLE_EQ(total, 2);
    const double box[4] = {b.box[0], b.box[1], b.box[3], b.box[4]};
    const double expected[4] = {1, 1, 3, 2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(box[i], expected[i]);
    // Node (i, k) is number (i - 1) * 2 + k.
    EXPECT_EQ(p.pos[4].x, 2);
    EXPECT_EQ(p.pos[4].y, 2);
    EXPECT_EQ(std::string(b.axis_titles[0].c_str()), "Index 1");
    EXPECT_EQ(std::string(b.axis_titles[1].c_str()), "Index 2");
}

// A point of the plot plane mapped by a mesh-form plot's grid expressions, evaluated
// in the given computational cell.
TEST_F(PlotMeshScript, GridMappingEvaluatesTheGridExpressions) {
    prepare(square_script("  GRID(x + 1, 2*y)\n"));
    PlotBase& b = *plot(1).base;
    ASSERT_EQ(b.mesh_form, 1);
    const CompMesh& m = *pd->mesh;
    const DPoint3 at = {0.25, 0.5, 0};
    int cell = 0;
    for (int c = 1; c <= m.ncells && !cell; c++)
        if (m.is_live_cell(c) && holds(m, c, at)) cell = c;
    ASSERT_GT(cell, 0);
    SolveEvaluator ev(*pd, *u, 0);
    const DPoint3 q = PlotMeshes::gridmap(b, at, cell, plot(1), ev.evaluator());
    EXPECT_DOUBLE_EQ(q.x, 1.25);
    EXPECT_DOUBLE_EQ(q.y, 1.0);
    EXPECT_EQ(q.z, 0);
}

// A mesh-form plot's window selects the cells by their mapped points: a window over
// the mapped right half keeps the cells of the square's right half, uncut.
TEST_F(PlotMeshScript, AMeshFormWindowSelectsByMappedPoints) {
    prepare(square_script("  GRID(x + 0.5, y) ZOOM(1, 0, 0.5, 1)\n"));
    ASSERT_TRUE(attempt([&] { ASSERT_TRUE(validate(1)); })) << error;
    const PlotMesh& p = *plot(1).base->plot_mesh;
    const CompMesh& m = *pd->mesh;
    std::vector<char> kept((size_t)m.ncells + 1, 0);
    for (int c = 1; c <= p.ncells; c++)
        if (p.is_live_cell(c)) kept[(size_t)p.REFCELL[c]] = 1;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        double right = -1;
        for (int k = 1; k <= 3; k++)
            right = std::max(right, m.pos[m.nodix(c, k)].x);
        // The frame starts at 0.975 in the mapped plane, 0.475 on the square.
        EXPECT_EQ(kept[(size_t)c] != 0, right >= 0.475) << c;
    }
}

// With VS arrays the grid's nodes lie at the arrays' values; an array whose length is
// not the matrix's row or column count is a script error at the array.
TEST_F(PlotMeshScript, TheVersusArraysOfAMatrixGrid) {
    struct Case {
        const char* versus;
        const char* error;
    };
    for (const Case& k :
         {Case{"xs VS ys", ""}, Case{"pair VS ys", "rows"}, Case{"xs VS xs", "columns"}}) {
        prepare("TITLE 'grid'\nVARIABLES\n  u\nDEFINITIONS\n  xs = ARRAY(0, 0.5, 2)\n  ys = "
                "ARRAY(1, 3)\n  pair = ARRAY(0, 1)\nEQUATIONS\n  div(grad(u)) = 0\nBOUNDARIES\n"
                "  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                "PLOTS\n  CONTOUR(u) VS " +
                std::string(k.versus) + "\nEND\n");
        PlotBase& b = *plot(1).base;
        SolveEvaluator ev(*pd, *u, 0);
        const bool built =
            attempt([&] { PlotMeshes::build_matrixgrid(b, *pd->mesh, 3, 2, ev.evaluator()); });
        if (*k.error) {
            EXPECT_FALSE(built) << k.versus;
            EXPECT_NE(error.find(k.error), std::string::npos) << error;
            EXPECT_EQ(error_line, 14) << k.versus;
            continue;
        }
        ASSERT_TRUE(built) << error;
        const PlotMesh& p = *b.plot_mesh;
        ASSERT_EQ(p.nnodes, 6);
        double total = 0;
        for (int c = 1; c <= p.ncells; c++)
            total += area(p, c);
        EXPECT_DOUBLE_EQ(total, 2 * 2);
        EXPECT_EQ(p.pos[3].x, 0.5); // node (2, 1)
        EXPECT_EQ(p.pos[4].y, 3);   // node (2, 2)
        EXPECT_EQ(b.box[4], 3);
    }
}
