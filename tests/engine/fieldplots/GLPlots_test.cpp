// The GL plots and GRID views of three-dimensional problems on hand-built boxes of
// tetrahedra (support/BoxMesh.h): the boundary faces listed, their colours by
// region and by value, the GL records of the main list, the heights of GLSURFACE,
// and a layer's GRID view with its empty restriction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canvas/SurfaceFaceSet.h"
#include "fieldplots/MeshViews.h"
#include "lists/DrawOps.h"
#include "plotrecords/PlotKinds.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "support/BoxProblem.h"
#include "support/DrawRecords.h"

namespace {

// The GL records of a shown main list: vertices (x, y, z, colour), triangles and
// lines (1-based vertex numbers), the box record.
struct Scene {
    std::vector<std::array<float, 4>> vertices;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::pair<int, int>> lines;
    std::vector<float> box;
    int line_records = 0;
};

Scene scene_of(DrawList& list) {
    Scene s;
    for (const DrawRecord& r : shown_records(list)) {
        if (r.op == DLglBoundBox)
            for (int i = 0; i < 6; i++)
                s.box.push_back(r.f(i));
        if (r.op == DLglColorIndexedVerts)
            for (size_t i = 0; i + 3 < r.words.size(); i += 4)
                s.vertices.push_back(
                    {r.f(int(i)), r.f(int(i) + 1), r.f(int(i) + 2), r.f(int(i) + 3)});
        if (r.op == DLglVertIndexedCells)
            for (size_t i = 0; i + 2 < r.words.size(); i += 3)
                s.triangles.push_back({int(r.words[i]), int(r.words[i + 1]), int(r.words[i + 2])});
        if (r.op == DLglVertIndexedLines) {
            s.line_records++;
            for (size_t i = 0; i + 1 < r.words.size(); i += 2)
                s.lines.push_back({int(r.words[i]), int(r.words[i + 1])});
        }
    }
    return s;
}

struct GLPlots : BoxProblem {
    void SetUp() override {
        BoxProblem::SetUp();
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    }
    // Plot n drawn (recorded) with an evaluator of the current solution.
    Plot& draw(int n) {
        Plot& p = plot(n);
        SolveEvaluator ev(*pd, *u, 0);
        p.do_plot(true, &ev.evaluator(), &ev.evaluator());
        return p;
    }
};

double z_of(const DPoint3& p) {
    return p.z;
}

} // namespace

// GLMESH of a two-layer block, hand-built and meshed, coloured by region: four
// triangles to every boundary face of the mesh, each in the level colour of its cell's region; a
// point of the middle surface is a vertex of each colour; every mesh edge two lines per colour.
TEST_F(GLPlots, GlmeshOfATwoLayerBlockHasTheRegionColours) {
    for (bool meshed : {false, true}) {
        SCOPED_TRACE(meshed ? "meshed by the grid step" : "hand-built");
        const std::string text =
            box_script("    GLGRID(x, y, z) PAINTREGIONS\n", {0, 0.5, 1}, "    NGRID = 4\n");
        if (meshed) {
            prepare_meshed(text, z_of);
        } else {
            box.surfaces = {0, 0.5, 1};
            box.nx = 2, box.ny = 3, box.nz = {1, 2};
            prepare_box(text, z_of);
        }
        Plot& p = draw(1);
        const Scene s = scene_of(*p.drawing.page_list->list(1));
        const CompMesh& m = *pd->mesh;
        const int faces = box_boundary_faces(m);
        EXPECT_EQ((int)s.triangles.size(), 4 * faces);
        const int below = PlotStyle::level_color(&p.style, 1, 2);
        const int above = PlotStyle::level_color(&p.style, 2, 2);
        std::map<int, int> by_colour;
        int middle[2] = {0, 0};
        for (const auto& v : s.vertices) {
            by_colour[int(v[3])]++;
            if (std::fabs(v[2] - 0.5f) < 1e-6f) middle[int(v[3]) == above]++;
            // A vertex below the middle surface is of the lower region, above of the upper.
            if (v[2] < 0.49f) {
                EXPECT_EQ(int(v[3]), below);
            }
            if (v[2] > 0.51f) {
                EXPECT_EQ(int(v[3]), above);
            }
        }
        EXPECT_EQ(by_colour.size(), 2u);
        EXPECT_GT(middle[0], 0);
        EXPECT_EQ(middle[0], middle[1]);
        for (const auto& t : s.triangles)
            for (int k : t) {
                ASSERT_GE(k, 1);
                ASSERT_LE(k, (int)s.vertices.size());
                EXPECT_EQ(s.vertices[(size_t)k - 1][3], s.vertices[(size_t)t[0] - 1][3]);
            }
        // Mesh edges of the boundary faces, per colour: each is two lines.
        std::set<std::pair<int, int>> edges[2];
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 4; k++) {
                if (m.nabor(c, k) != 0) continue;
                for (int i = 0; i < 3; i++) {
                    const int a = m.nodix(c, tet_face_nodes[k][i]),
                              b = m.nodix(c, tet_face_nodes[k][(i + 1) % 3]);
                    edges[m.cellreg[c] - 1].insert({std::min(a, b), std::max(a, b)});
                }
            }
        EXPECT_EQ(s.lines.size(), 2 * (edges[0].size() + edges[1].size()));
        ASSERT_EQ(s.box.size(), 6u);
        EXPECT_EQ(s.box[0], 0);
        EXPECT_EQ(s.box[1], 1);
        EXPECT_EQ(s.box[5], 1);
    }
}

// GLCONTOUR colours each vertex by its value's band; a constant field falls in one
// band (the spread a tenth of the value); NOLINES leaves the index lines empty; a
// distortion of two coordinates is refused.
TEST_F(GLPlots, GlcontourColoursFollowTheValues) {
    prepare_box(box_script("    GLCONTOUR(u)\n    GLCONTOUR(3) NOLINES\n"
                           "    GLCONTOUR(u) ON GRID(x, y + z)\n",
                           {0, 1}),
                z_of);
    Plot& p = draw(1);
    const Scene s = scene_of(*p.drawing.page_list->list(1));
    ASSERT_FALSE(s.vertices.empty());
    double lo = 1e30, hi = -1e30;
    for (const auto& v : s.vertices)
        lo = std::min(lo, double(v[2])), hi = std::max(hi, double(v[2]));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    const double w = 0.005 * (hi - lo);
    DVector levels;
    Drawing::linear_levels(lo - w, hi + w, p.contours, levels, false, false);
    const int n = levels.length();
    for (const auto& v : s.vertices) {
        const int k = int((v[2] - (lo - w)) * n / (hi - lo + 2 * w) + 1);
        EXPECT_EQ(int(v[3]), PlotStyle::level_color(&p.style, k, n)) << v[2];
    }
    EXPECT_FALSE(s.lines.empty());
    EXPECT_FALSE(printed(shown_records(*p.drawing.page_list->list(2))).empty());

    Plot& c = draw(2);
    const Scene one = scene_of(*c.drawing.page_list->list(1));
    ASSERT_FALSE(one.vertices.empty());
    std::set<int> colours;
    for (const auto& v : one.vertices)
        colours.insert(int(v[3]));
    EXPECT_EQ(colours.size(), 1u);
    EXPECT_EQ(one.line_records, 1);
    EXPECT_TRUE(one.lines.empty());
    EXPECT_EQ(one.box.size(), 6u);

    // A distortion needs all three coordinates.
    EXPECT_FALSE(attempt([&] { draw(3); }));
    EXPECT_EQ(error, "Must provide X, Y, and Z expressions for distorted grid!");
}

// GLSURFACE of a two-dimensional field from 0 to 10 on a window 2 wide and 1 high:
// heights from 0 to 2, each vertex the field's value over 5; the problem's GRID with
// three coordinates and its GLCONTOUR.
TEST_F(GLPlots, GlsurfaceHeightsOfATwoDimensionalField) {
    ASSERT_TRUE(
        read("TITLE 'flat'\nVARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\n"
             "BOUNDARIES\n    REGION 1\n        START(0,0) LINE TO (2,0) TO (2,1) TO "
             "(0,1) TO CLOSE\nPLOTS\n    GLSURFACE(u)\n    GRID(x, y, x*y)\n    GLCONTOUR(u)\n"
             "END\n"))
        << error;
    ASSERT_TRUE(attempt([&] { u = grid_and_analyse(true); })) << error;
    set_field(*pd->mesh, u->values[1], [](const DPoint3& q) { return 5 * q.x * q.y; });
    Plot& p = draw(1);
    const Scene s = scene_of(*p.drawing.page_list->list(1));
    ASSERT_FALSE(s.vertices.empty());
    float top = 0, bottom = 1;
    for (const auto& v : s.vertices) {
        EXPECT_NEAR(v[2], v[0] * v[1], 2e-6) << v[0] << "," << v[1];
        top = std::max(top, v[2]);
        bottom = std::min(bottom, v[2]);
    }
    EXPECT_NEAR(top, 2, 1e-6);
    EXPECT_NEAR(bottom, 0, 1e-6);
    ASSERT_EQ(s.box.size(), 6u);
    EXPECT_NEAR(s.box[4], 0, 1e-6);
    EXPECT_NEAR(s.box[5], 2, 1e-6);

    // The GRID with three coordinates of a two-dimensional problem: its mesh's
    // triangles drawn in three dimensions.
    Plot& g = draw(2);
    ASSERT_EQ(g.kind, plot_kind::mesh3dview);
    ASSERT_TRUE(g.faces);
    EXPECT_EQ(g.faces->face_count(), pd->mesh->ncells);
    EXPECT_FALSE(of_op(shown_records(*g.drawing.page_list->list(1)), DLpolyfill).empty());

    // GLCONTOUR paints the plane mesh's triangles, four GL triangles each.
    Plot& c = draw(3);
    EXPECT_EQ((int)scene_of(*c.drawing.page_list->list(1)).triangles.size(), 4 * pd->mesh->ncells);
}

// The GRID view of a layer shows the layer's boundary faces, those between the layers
// included; a restriction that matches no region of the extrusion draws the empty
// picture.
TEST_F(GLPlots, TheGridViewOfALayerShowsItsBoundary) {
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    prepare_box(box_script("    GRID(x, y, z) ON LAYER 'l1'\n    GRID(x, y, z) ON LAYER 'l2'\n",
                           {0, 0.5, 1}),
                z_of);
    Plot& p = draw(1);
    ASSERT_TRUE(p.faces);
    // Bottom and middle surfaces 8 triangles each, four walls of 4.
    EXPECT_EQ(p.faces->face_count(), 8 + 8 + 4 * 4);
    for (int n = 1; n <= p.faces->vertices.length(); n++)
        EXPECT_LE(p.faces->vertices[n].z, 0.5);
    const auto records = shown_records(*p.drawing.page_list->list(1));
    EXPECT_FALSE(of_op(records, DLpolyfill).empty());
    const auto texts = printed(records);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "EMPTY PLOT DOMAIN"), texts.end());

    Plot& q = plot(2);
    q.base->regions.push(2); // no base region 2 in layer 2
    draw(2);
    const auto empty = printed(shown_records(*q.drawing.page_list->list(1)));
    EXPECT_NE(std::find(empty.begin(), empty.end(), "EMPTY PLOT DOMAIN"), empty.end());
}
