// Plot meshes of extrusion surfaces (ON SURFACE) of hand-built layered boxes
// (support/BoxMesh.h): the surface's triangles in the x-y plane with their points in
// space, the tetrahedra that supply them, and surfaces nothing supplies.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "plotmeshes/SurfaceMeshes.h"
#include "plots/PlotMesh.h"
#include "support/BoxProblem.h"

namespace {

// The regions of the tetrahedra the plot cells come from.
std::set<int> source_regions(const PlotMesh& p, const CompMesh& m) {
    std::set<int> r;
    for (int c = 1; c <= p.ncells; c++)
        if (p.is_live_cell(c)) r.insert(m.cellreg[p.REFCELL[c]]);
    return r;
}

const char* const middle = "    CONTOUR(u) ON SURFACE 's2'\n";

} // namespace

// The middle surface of a two-layer block, flat and sloped (z = 0.5 + 0.2 x): the plot
// mesh unrefined (a grid count of 2) is the surface mesh's triangles, in the x-y plane,
// each node keeping its point in space, each cell a face of its tetrahedron; refined
// to the default grid it still covers the unit square on the surface.
TEST_F(BoxProblem, TheMiddleSurfaceIsTheSurfaceMeshsTriangles) {
    for (double slope : {0.0, 0.2}) {
        box.surfaces = {0, 0.5, 1};
        box.nx = 3, box.ny = 2, box.nz = {1};
        box.slope = slope;
        prepare_box(box_script(middle, {0, 0.5, 1}), [](const DPoint3& p) { return p.z; });
        PlotBase& b = *plot(1).base;
        b.points[0] = 2;
        ASSERT_TRUE(validate(1)) << error;
        const PlotMesh& p = *b.plot_mesh;
        const CompMesh& m = *pd->mesh;
        EXPECT_EQ(p.ncells, 2 * 3 * 2) << slope;
        EXPECT_NEAR(plot_area(p), 1, 1e-12) << slope;
        for (int n = 1; n <= p.nnodes; n++) {
            const DPoint3 &at = p.pos[n], &ref = p.REFPOS[n];
            EXPECT_EQ(at.z, 0) << slope;
            EXPECT_EQ(at.x, ref.x) << slope;
            EXPECT_EQ(at.y, ref.y) << slope;
            EXPECT_NEAR(ref.z, 0.5 + slope * ref.x, 1e-15) << slope;
        }
        for (int c = 1; c <= p.ncells; c++) {
            const int t = p.REFCELL[c];
            int found = 0;
            for (int k = 1; k <= 4; k++) {
                int shared = 0;
                for (int i = 0; i < 3; i++)
                    for (int v = 1; v <= 3; v++)
                        shared +=
                            m.pos[m.nodix(t, tet_face_nodes[k][i])].x ==
                                p.REFPOS[p.nodix(c, v)].x &&
                            m.pos[m.nodix(t, tet_face_nodes[k][i])].y ==
                                p.REFPOS[p.nodix(c, v)].y &&
                            m.pos[m.nodix(t, tet_face_nodes[k][i])].z == p.REFPOS[p.nodix(c, v)].z;
                if (shared == 3) found = k;
            }
            EXPECT_GT(found, 0) << "plot cell " << c;
            EXPECT_EQ(m.cell_side_bdid(t, found), BoxNumbers{3}.surface_face(2));
        }
        // Without the grid count the surface is refined towards the default grid.
        b.valid = 0;
        b.points[0] = 0;
        ASSERT_TRUE(validate(1)) << error;
        EXPECT_GT(b.plot_mesh->ncells, 2 * 3 * 2) << slope;
        EXPECT_NEAR(plot_area(*b.plot_mesh), 1, 1e-12) << slope;
        for (int n = 1; n <= b.plot_mesh->nnodes; n++)
            EXPECT_NEAR(b.plot_mesh->REFPOS[n].z, 0.5 + slope * b.plot_mesh->REFPOS[n].x, 1e-12);
    }
}

// The middle surface of a two-layer block as the grid step meshes it, flat and
// sloped, of linear cells: unrefined, one plot cell to each mesh triangle on the
// surface, in the x-y plane, its nodes keeping their point on the surface; refined,
// still the unit square.
TEST_F(BoxProblem, TheMiddleSurfaceOfAMeshedBlockIsItsTriangles) {
    for (const char* height : {"0.5", "0.5 + 0.2*x"}) {
        std::string text = box_script(middle, {0, 0.5, 1}, "    NGRID = 4 ORDER = 1\n");
        const size_t at = text.find("z = 0.5\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at + 4, 3, height);
        const double slope = height[3] ? 0.2 : 0;
        prepare_meshed(text, [](const DPoint3& p) { return p.z; });
        PlotBase& b = *plot(1).base;
        b.points[0] = 2;
        ASSERT_TRUE(validate(1)) << height << ": " << error;
        const PlotMesh& p = *b.plot_mesh;
        const CompMesh& m = *pd->mesh;
        ASSERT_GT(b.surface_faces.length(), 0) << height;
        std::set<int> sides;
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 4; k++)
                for (int f = 1; f <= b.surface_faces.length(); f++)
                    if (m.is_live_cell(c) && m.sbdid[m.sidix(c, k)] == b.surface_faces[f])
                        sides.insert(m.sidix(c, k));
        const int triangles = (int)sides.size();
        EXPECT_GT(triangles, 8) << height;
        EXPECT_EQ(p.ncells, triangles) << height;
        EXPECT_NEAR(plot_area(p), 1, 1e-12) << height;
        for (int n = 1; n <= p.nnodes; n++) {
            EXPECT_EQ(p.pos[n].z, 0) << height;
            EXPECT_NEAR(p.REFPOS[n].z, 0.5 + slope * p.REFPOS[n].x, 1e-12) << height;
        }
        b.valid = 0;
        b.points[0] = 0;
        ASSERT_TRUE(validate(1)) << error;
        EXPECT_GT(b.plot_mesh->ncells, triangles) << height;
        EXPECT_NEAR(plot_area(*b.plot_mesh), 1, 1e-12) << height;
        for (int n = 1; n <= b.plot_mesh->nnodes; n++)
            EXPECT_NEAR(b.plot_mesh->REFPOS[n].z, 0.5 + slope * b.plot_mesh->REFPOS[n].x, 1e-12);
    }
}

// Which side supplies the faces: the region above (the larger number), the one below
// when the region above asks for it, both when the domain lists both layers.
TEST_F(BoxProblem, TheRegionsBesideASurfaceSupplyItsFaces) {
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    prepare_box(box_script(middle, {0, 0.5, 1}), [](const DPoint3& p) { return p.z; });
    PlotBase& b = *plot(1).base;
    const CompMesh& m = *pd->mesh;
    b.points[0] = 2;
    ASSERT_TRUE(validate(1)) << error;
    EXPECT_EQ(source_regions(*b.plot_mesh, m), std::set<int>{2});
    pd->domain->regions[2]->void_flag = 1;
    b.valid = 0;
    ASSERT_TRUE(validate(1)) << error;
    EXPECT_EQ(source_regions(*b.plot_mesh, m), std::set<int>{1});
    pd->domain->regions[2]->void_flag = 0;
    b.layers.push(1);
    b.layers.push(2);
    b.valid = 0;
    ASSERT_TRUE(validate(1)) << error;
    EXPECT_EQ(source_regions(*b.plot_mesh, m), (std::set<int>{1, 2}));
    EXPECT_EQ(b.plot_mesh->ncells, 2 * 8);
}

// A window beside the box, or a surface number no face carries, leaves the domain
// without a plot mesh; a three-dimensional plot with neither cut nor surface is an
// internal error.
TEST_F(BoxProblem, SurfacesWithoutFacesAndPlotsWithoutSelector) {
    prepare_box(
        box_script("    CONTOUR(u) ON SURFACE 's2' ZOOM(3, 3, 1, 1)\n" + std::string(middle),
                   {0, 0.5, 1}),
        [](const DPoint3& p) { return p.z; });
    EXPECT_FALSE(validate(1));
    plot(2).base->surface = 7;
    EXPECT_FALSE(validate(2));
    plot(2).base->surface = 0;
    EXPECT_FALSE(attempt([&] { validate(2); }));
    EXPECT_NE(error.find("no plot surface selector"), std::string::npos) << error;
}
