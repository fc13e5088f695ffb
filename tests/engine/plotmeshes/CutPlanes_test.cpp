// Plot meshes of cut planes through hand-built boxes of tetrahedra (support/BoxMesh.h)
// carrying u = x + 2y + 3z: the plane's frame, the area the flattened mesh covers,
// the values at its nodes, the tetrahedra its cells map to, and the planes that miss
// the box or have no gradient.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "contours/ContourPlots.h"
#include "fe/CellPoint.h"
#include "plotmeshes/CutPlanes.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plots/PlotMesh.h"
#include "solve/SolveEvaluator.h"
#include "support/BoxProblem.h"

namespace {

double linear(const DPoint3& p) {
    return p.x + 2 * p.y + 3 * p.z;
}

// The smallest barycentric coordinate of p in tetrahedron t.
double least_coordinate(const CoreMesh& m, int t, const DPoint3& p) {
    const DPoint3* v[4];
    for (int k = 0; k < 4; k++)
        v[k] = &m.pos[m.nodix(t, k + 1)];
    const double whole = CoreMesh::tetra_volume(*v[0], *v[1], *v[2], *v[3]);
    double least = 1;
    for (int k = 0; k < 4; k++) {
        const DPoint3* w[4] = {v[0], v[1], v[2], v[3]};
        w[k] = &p;
        least = std::min(least, CoreMesh::tetra_volume(*w[0], *w[1], *w[2], *w[3]) / whole);
    }
    return least;
}

struct CutCase {
    const char* plane;
    int per_cube, n;
    double area;
    double (*on_plane)(const DPoint3&); // the plane's level function, 0 on it
};

// Plot 1 of t validated on its plane: the flattened mesh covers the section of the
// given area, its nodes lie on the plane with u's value there, each cell's
// tetrahedron holds the cell's nodes, and the plot plane maps back into space; on a
// plane z = c (flat) the plot coordinates are x and y.
void expect_section(BoxProblem& t, const std::string& what, double (*on_plane)(const DPoint3&),
                    double area, bool flat) {
    ASSERT_TRUE(t.u) << what;
    ASSERT_TRUE(t.validate(1)) << what << ": " << t.error;
    PlotBase& b = *t.plot(1).base;
    const PlotMesh& p = *b.plot_mesh;
    EXPECT_NEAR(plot_area(p), area, 1e-12) << what;
    SolveEvaluator ev(*t.pd, *t.u, 0);
    DVector values;
    PlotRange r;
    ASSERT_TRUE(ContourPlots::build_contour_data(b, 1, values, r, ev.evaluator(), false));
    const CompMesh& m = *t.pd->mesh;
    double worst_value = 0, worst_plane = 0, worst_inside = 0, worst_frame = 0;
    for (int c = 1; c <= p.ncells; c++) {
        if (!p.is_live_cell(c)) continue;
        const int tet = p.REFCELL[c];
        ASSERT_TRUE(tet >= 1 && tet <= m.ncells) << what;
        for (int v = 1; v <= 3; v++) {
            const int n = p.nodix(c, v);
            const DPoint3& at = p.REFPOS[n];
            worst_value = std::max(worst_value, std::fabs(values[n] - linear(at)));
            worst_plane = std::max(worst_plane, std::fabs(on_plane(at)));
            worst_inside = std::max(worst_inside, -least_coordinate(m, tet, at));
            const DPoint3 back = PlotMeshes::unproject(b, p.pos[n]);
            worst_frame = std::max({worst_frame, std::fabs(back.x - at.x), std::fabs(back.y - at.y),
                                    std::fabs(back.z - at.z)});
        }
    }
    EXPECT_LT(worst_value, 1e-12) << what;
    EXPECT_LT(worst_plane, 1e-12) << what;
    EXPECT_LT(worst_inside, 1e-12) << what;
    EXPECT_LT(worst_frame, 1e-12) << what;
    if (flat)
        for (int n = 1; n <= p.nnodes; n++) {
            EXPECT_NEAR(p.pos[n].x, p.REFPOS[n].x, 1e-15) << what;
            EXPECT_NEAR(p.pos[n].y, p.REFPOS[n].y, 1e-15) << what;
        }
}

} // namespace

// The hand-built box is a mesh as the model holds it: every check passes, each domain
// face is covered by its triangles, the boundary faces are those without neighbour.
TEST(BoxMesh, FacesAndRegionsAsTheMeshModelHoldsThem) {
    for (int per_cube : {6, 5}) {
        Domain d{nullptr};
        BoxSpec b;
        b.surfaces = {0, 0.5, 1};
        b.nx = 3, b.ny = 2, b.nz = {1, 2};
        b.per_cube = per_cube;
        build_box_domain(d, b);
        FieldMesh m;
        build_box_mesh(m, b, &d, 2);
        const char* trap = m.check_mesh("box", 319);
        EXPECT_EQ(trap, nullptr) << per_cube << ": " << trap;
        EXPECT_EQ(m.ncells, per_cube * 3 * 2 * 3);
        CellContext cx;
        double volume = 0;
        for (int c = 1; c <= m.ncells; c++)
            volume += m.cell_measure(c, cx);
        EXPECT_NEAR(volume, 1, 1e-12) << per_cube;
        // Triangles per face: 2 per square of the surfaces, of the side walls by layer.
        const BoxNumbers num{3};
        std::vector<int> on((size_t)d.faces.count + 1, 0);
        for (int s = 1; s <= m.nsides; s++)
            if (m.sbdid[s] > 0) on[(size_t)m.sbdid[s]]++;
        for (int k = 1; k <= 3; k++)
            EXPECT_EQ(on[(size_t)num.surface_face(k)], 12) << per_cube << " surface " << k;
        for (int layer = 1; layer <= 2; layer++)
            for (int side = 1; side <= 4; side++)
                EXPECT_EQ(on[(size_t)num.side_face(layer, side)], 2 * layer * (side % 2 ? 3 : 2))
                    << per_cube << " layer " << layer << " side " << side;
        EXPECT_EQ(box_boundary_faces(m), 2 * 12 + 2 * 2 * 3 * 3 + 2 * 2 * 2 * 3);
        for (int c = 1; c <= m.ncells; c++)
            EXPECT_EQ(m.cellreg[c], m.pos[m.nodix(c, 1)].z + m.pos[m.nodix(c, 2)].z +
                                                m.pos[m.nodix(c, 3)].z + m.pos[m.nodix(c, 4)].z <
                                            2
                                        ? 1
                                        : 2)
                << c;
    }
}

// Planes through a cube of 2 n^3 (five or six to a cube) tetrahedra: through their
// nodes (z = 0.5 with n = 2), between them (z = 0.5 with n = 3) and obliquely
// (x + y + z = 1.5, the regular hexagon of area 3 sqrt(3) / 4).  The flattened mesh
// covers the section, its nodes lie on the plane with u's value there, and each
// cell's tetrahedron holds the cell's nodes.
TEST_F(BoxProblem, ACutPlaneCoversTheSectionWithTheFieldsValues) {
    const CutCase cases[] = {
        {"z = 0.5", 6, 2, 1, [](const DPoint3& p) { return p.z - 0.5; }},
        {"z = 0.5", 5, 2, 1, [](const DPoint3& p) { return p.z - 0.5; }},
        {"z = 0.5", 6, 3, 1, [](const DPoint3& p) { return p.z - 0.5; }},
        {"x + y + z = 1.5", 6, 3, 3 * std::sqrt(3.0) / 4,
         [](const DPoint3& p) { return p.x + p.y + p.z - 1.5; }},
        {"x + y + z = 1.5", 5, 4, 3 * std::sqrt(3.0) / 4,
         [](const DPoint3& p) { return p.x + p.y + p.z - 1.5; }},
    };
    for (const CutCase& k : cases) {
        const std::string what = std::string(k.plane) + " in " + std::to_string(k.per_cube) +
                                 " per cube, n = " + std::to_string(k.n);
        box.per_cube = k.per_cube;
        box.nx = box.ny = k.n;
        box.nz = {k.n};
        prepare_box(box_script(std::string("    CONTOUR(u) ON ") + k.plane + "\n", {0, 1}), linear,
                    2);
        expect_section(*this, what, k.on_plane, k.area, k.plane[0] == 'z');
    }
}

// The same sections of the unit cube as the grid step meshes it; a plane that misses
// the cube leaves its plot without a plot mesh.
TEST_F(BoxProblem, ACutPlaneOfAMeshedCubeCoversTheSection) {
    const struct {
        const char* plane;
        double area;
        double (*on_plane)(const DPoint3&);
    } cases[] = {
        {"z = 0.5", 1, [](const DPoint3& p) { return p.z - 0.5; }},
        {"x + y + z = 1.5", 3 * std::sqrt(3.0) / 4,
         [](const DPoint3& p) { return p.x + p.y + p.z - 1.5; }},
    };
    for (const auto& k : cases) {
        prepare_meshed(
            box_script(std::string("    CONTOUR(u) ON ") + k.plane + "\n    CONTOUR(u) ON z = 2\n",
                       {0, 1}, "    NGRID = 5\n"),
            linear);
        ASSERT_GT(pd->mesh->ncells, 100) << k.plane;
        expect_section(*this, std::string(k.plane) + " meshed", k.on_plane, k.area,
                       k.plane[0] == 'z');
        EXPECT_FALSE(validate(2));
    }
}

// The frame of a plane by its dominant axis: x = c takes the projected y axis first,
// y = c (its frame normal reversed) and z = c the projected x axis; points of the plot
// plane go back onto the plane.
TEST_F(BoxProblem, ThePlaneFrameFollowsTheDominantAxis) {
    const struct {
        const char* plane;
        int axis;
        DPoint3 u;
        DPoint3 v;
    } cases[] = {
        {"x = 0.25", 1, {0, 1, 0}, {0, 0, 1}},
        {"y = 0.75", 2, {1, 0, 0}, {0, 0, 1}},
        {"z = 0.5", 3, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& k : cases) {
        prepare_box(box_script(std::string("    CONTOUR(u) ON ") + k.plane + "\n", {0, 1}), linear);
        ASSERT_TRUE(validate(1)) << k.plane << ": " << error;
        const PlotBase& b = *plot(1).base;
        EXPECT_EQ(b.dominant_axis, k.axis) << k.plane;
        const double* u = b.axes[0];
        const double* v = b.axes[1];
        EXPECT_NEAR(u[0], k.u.x, 1e-15) << k.plane;
        EXPECT_NEAR(u[1], k.u.y, 1e-15) << k.plane;
        EXPECT_NEAR(u[2], k.u.z, 1e-15) << k.plane;
        EXPECT_NEAR(v[0], k.v.x, 1e-15) << k.plane;
        EXPECT_NEAR(v[1], k.v.y, 1e-15) << k.plane;
        EXPECT_NEAR(v[2], k.v.z, 1e-15) << k.plane;
        const DPoint3 q = PlotMeshes::unproject(b, {0.3, 0.6, 0});
        EXPECT_NEAR(b.plane[0] * q.x + b.plane[1] * q.y + b.plane[2] * q.z, b.plane[3], 1e-15)
            << k.plane;
        EXPECT_EQ(b.axis_titles[0].c_str(), std::string(k.axis == 1 ? "Y" : "X")) << k.plane;
    }
}

// A plane that misses the box leaves the domain without a plot mesh (the plot is then
// drawn empty); a level function without a gradient is a script error at it.
TEST_F(BoxProblem, PlanesThatMissTheBoxOrHaveNoGradient) {
    prepare_box(box_script("    CONTOUR(u) ON z = 2\n    CONTOUR(u) ON 0*x = 1\n", {0, 1}), linear);
    EXPECT_FALSE(validate(1));
    EXPECT_EQ(plot(1).base->plot_mesh == nullptr || plot(1).base->plot_mesh->nnodes == 0, true);
    EXPECT_FALSE(attempt([&] { validate(2); }));
    EXPECT_EQ(error, "ZERO GRADIENT");
    EXPECT_EQ(error_line, 17);
}

// With a window holding fewer cells than the minimum count, the selection widens
// until it holds enough; the flattened mesh stays in the frame's neighbourhood.
TEST_F(BoxProblem, AWindowOnAPlaneWidensToTheMinimumCellCount) {
    box.nx = box.ny = 4;
    box.nz = {4};
    prepare_box(box_script("    CONTOUR(u) ON z = 0.3 ZOOM(0.4, 0.4, 0.05, 0.05)\n", {0, 1}),
                linear);
    ASSERT_TRUE(validate(1)) << error;
    const PlotMesh& p = *plot(1).base->plot_mesh;
    std::vector<int> cells;
    for (int c = 1; c <= p.ncells; c++)
        if (p.is_live_cell(c) && std::find(cells.begin(), cells.end(), p.REFCELL[c]) == cells.end())
            cells.push_back(p.REFCELL[c]);
    EXPECT_GE((int)cells.size(), 20);
    EXPECT_LT(plot_area(p), 1);
}

// A GRID on a cut plane maps its plot points (back in space) through its expressions.
TEST_F(BoxProblem, GridMappingOnACutPlaneEvaluatesInSpace) {
    prepare_box(box_script("    GRID(x + z, y) ON z = 0.5\n", {0, 1}), linear);
    ASSERT_TRUE(validate(1)) << error;
    PlotBase& b = *plot(1).base;
    const PlotMesh& p = *b.plot_mesh;
    SolveEvaluator ev(*pd, *u, 0);
    for (int c = 1; c <= p.ncells; c += 5) {
        const int n = p.nodix(c, 1);
        const DPoint3 q = PlotMeshes::gridmap(b, p.pos[n], p.REFCELL[c], plot(1), ev.evaluator());
        EXPECT_NEAR(q.x, p.REFPOS[n].x + 0.5, 1e-12);
        EXPECT_NEAR(q.y, p.REFPOS[n].y, 1e-12);
    }
}

// The flattened mesh's boundary marks across the interface of two layers: a
// boundary of the section where the materials differ, nothing inside one material
// with FEATUREPLOT 255, a feature side (2, flagged) when FEATUREPLOT keeps them.
TEST_F(BoxProblem, InterfacesAcrossTheSectionByMaterialAndFeatureplot) {
    const struct {
        std::vector<int> materials;
        int featureplot, mark;
    } cases[] = {{{1, 2}, 255, 1}, {{1, 1}, 255, 0}, {{1, 1}, 100, 2}};
    for (const auto& k : cases) {
        box.surfaces = {0, 0.5, 1};
        box.nz = {1};
        box.materials = k.materials;
        prepare_box(box_script("    CONTOUR(u) ON x = 0.25\n", {0, 0.5, 1}), linear);
        pd->FEATUREPLOT = int16_t(k.featureplot);
        ASSERT_TRUE(validate(1)) << error;
        const PlotMesh& p = *plot(1).base->plot_mesh;
        int across = 0, marked = 0, flagged = 0, outer = 0;
        for (int c = 1; c <= p.ncells; c++)
            for (int side = 1; side <= 3; side++) {
                const int s = p.sidix(c, side);
                const DPoint3& a = p.REFPOS[p.nodix(c, tri_side_nodes[side][0])];
                const DPoint3& b = p.REFPOS[p.nodix(c, tri_side_nodes[side][1])];
                if (std::fabs(a.z - 0.5) < 1e-12 && std::fabs(b.z - 0.5) < 1e-12) {
                    across++;
                    marked += p.sbdid[s] == k.mark;
                    flagged += (p.sideflags[s] & 0x80) != 0;
                }
                outer += p.nabor(c, side) <= 0 && p.sbdid[s] == 1;
            }
        EXPECT_GT(across, 0);
        EXPECT_EQ(marked, across) << k.featureplot << " " << k.materials[1];
        EXPECT_EQ(flagged, k.mark == 2 ? across : 0);
        EXPECT_GT(outer, 0);
    }
}
