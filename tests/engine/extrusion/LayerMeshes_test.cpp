// Extruded domains meshed through the whole grid step, a script a row: every
// tetrahedron positive, the regions' volumes those of the extrusion, every
// face inside the domain between two cells and every face on its boundary on
// one, faces between regions on the surfaces and walls that part them (the
// layers' shared surfaces conforming), the mesh check passed (the grid step
// raises on a fault); the thin layer closed without flat cells; the mesh the
// same for any number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "runtime/ServiceThreadVector.h"
#include "support/FrontShells.h"
#include "support/WxTestEnv.h"

namespace {

constexpr double pi = std::numbers::pi;

const char* const unit_square = "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

std::string script(const std::string& extrusion, const std::string& regions,
                   const std::string& select = "ngrid = 6", const std::string& definitions = "") {
    return "TITLE 'layers'\nCOORDINATES CARTESIAN3\nSELECT " + select + "\nVARIABLES u\n" +
           (definitions.empty() ? "" : "DEFINITIONS\n" + definitions + "\n") +
           "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n" + extrusion + "\nBOUNDARIES\n" + regions +
           "END\n";
}

struct Row {
    const char* name;
    std::string text;
    // The volume of each three-dimensional region with a mesh, by (layer, base
    // region); the tolerance (flat faces: rounding only).
    double (*volume)(int layer, int base);
    double tolerance;
    double least_dihedral; // degrees
    // A layer filled through its sheets alone: its cells have no node inside it.
    int sheets_only = 0;
};

std::vector<Row> rows() {
    const std::string two = std::string("  REGION 'outer'\n") + unit_square +
                            "  REGION 'inner'\n    START(0.25,0.25) LINE TO (0.75,0.25) TO "
                            "(0.75,0.75) TO (0.25,0.75) TO CLOSE\n";
    const std::string halves =
        "  REGION 'left'\n    zm = 0\n    START(0,0) LINE TO (0.5,0) TO (0.5,1) TO (0,1) TO CLOSE\n"
        "  REGION 'right'\n    START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE\n";
    return {
        {"unit box", script("z = 0, 1", std::string("  REGION 1\n") + unit_square),
         [](int, int) { return 1.0; }, 1e-12, 15},
        {"box in two layers", script("z = 0, 0.5, 1", std::string("  REGION 1\n") + unit_square),
         [](int, int) { return 0.5; }, 1e-12, 15},
        {"two base regions in two layers", script("z = 0, 0.5, 1", two),
         [](int, int base) { return base == 1 ? 0.375 : 0.125; }, 1e-12, 15},
        {"sloped top", script("z = 0, 1 + 0.2*x", std::string("  REGION 1\n") + unit_square),
         [](int, int) { return 1.1; }, 1e-12, 15},
        // Flat triangles under the curved top: the volume to the surface's
        // chord error.
        {"curved top",
         script("z = 0, 1 + 0.1*sin(pi*x)", std::string("  REGION 1\n") + unit_square),
         [](int, int) { return 1 + 0.2 / pi; }, 2e-3, 15},
        // The disk's polygon lies inside the circle within the chord error of
        // its arcs (GRIDARC 10: 1.6%).
        {"disk extruded",
         script("z = 0, 1", "  REGION 'disk'\n    START(1,0) ARC(CENTER = 0,0) ANGLE = 360\n",
                "ngrid = 6 gridarc = 10"),
         [](int, int) { return pi * (1 - 0.008); }, 0.008 * pi, 15},
        {"thin layer between two thick ones",
         script("z = 0, 0.5, 0.51, 1.01", std::string("  REGION 1\n") + unit_square),
         // Cells as thin as the layer (0.01 across 0.17): 2.7 degrees.
         [](int layer, int) { return layer == 2 ? 0.01 : 0.5; }, 1e-12, 2, 2},
        // The middle surface comes down onto the bottom over the left half: that
        // part of layer 1 has no mesh, the right part the volume of its wedge.
        {"pinch-out", script("z = 0, zm, 1", halves, "ngrid = 6", "zm = 1.2*(x - 0.5)"),
         [](int layer, int base) {
             return layer == 1 ? 1.2 * 0.125 : base == 1 ? 0.5 : 0.5 - 0.15;
         },
         1e-12, 15},
    };
}

struct LayerMeshes : DomainScript {};

TEST_F(LayerMeshes, EveryExtrusionMeshesIntoConformingPositiveTetrahedra) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Each row meshes afresh (no stored initial mesh of the row before).
        std::filesystem::remove(dir / "run_initialmesh.xfr");
        ASSERT_TRUE(read(row.text)) << error;
        ASSERT_TRUE(attempt([&] { Control::do_gridgen(*pd); })) << error;
        const CompMesh& m = *pd->mesh;
        const Domain& d = *pd->domain;
        ASSERT_EQ(m.dim, 3);
        std::vector<double> volume(size_t(d.regions.count) + 1, 0);
        double least = 1e300;
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            const double v = m.tet_cell_volume(c);
            least = std::fmin(least, v);
            volume[size_t(m.cellreg[c])] += v;
        }
        EXPECT_GT(least, 0) << "every tetrahedron positive";
        for (int r = 1; r <= d.regions.count; r++) {
            const Region& reg = *d.regions[r];
            if (reg.kind != includereg) {
                EXPECT_EQ(volume[size_t(r)], 0) << "region " << r << " has no mesh";
                continue;
            }
            EXPECT_NEAR(volume[size_t(r)], row.volume(reg.layer, reg.base), row.tolerance)
                << "region " << r;
        }
        // The sides: one cell on the domain's boundary (a face with a region on
        // one side only), two cells inside, faces between regions only on the
        // surfaces and walls that part them.
        int outer = 0, inner = 0;
        for (int s = 1; s <= m.nsides; s++) {
            if (!(m.sideflags[s] & 1)) continue;
            const int a = m.sidecells(s, 1), b = m.sidecells(s, 2);
            ASSERT_GT(a, 0) << "side " << s;
            const int f = m.sbdid[s];
            const Face* face = f > 0 ? d.faces[f] : nullptr;
            if (b <= 0) {
                ++outer;
                ASSERT_NE(face, nullptr) << "a side with one cell off the boundary: " << s;
                EXPECT_TRUE(face->left <= 0 || face->right <= 0 ||
                            d.regions[face->left]->kind != includereg ||
                            d.regions[face->right]->kind != includereg)
                    << "side " << s << " on inner face " << f;
            } else {
                ++inner;
                if (m.cellreg[a] != m.cellreg[b]) {
                    ASSERT_NE(face, nullptr) << "side " << s << " between regions off a face";
                }
            }
        }
        EXPECT_GT(outer, 0);
        EXPECT_GT(inner, outer);
        EXPECT_GT(front_shells::least_dihedral(m, 0), row.least_dihedral);
        if (row.sheets_only) {
            int cells = 0;
            for (int c = 1; c <= m.ncells; c++) {
                if (!m.is_live_cell(c) || d.regions[m.cellreg[c]]->layer != row.sheets_only)
                    continue;
                ++cells;
                for (int k = 1; k <= 4; k++)
                    EXPECT_NE(m.nodekind[m.nodix(c, k)], 0) << "cell " << c;
            }
            EXPECT_GT(cells, 0);
        }
    }
}

} // namespace

namespace {

// The mean leg length of the live tetrahedra of each base region.
std::vector<double> mean_legs_by_base(const CompMesh& m, const Domain& d) {
    std::vector<double> sum(size_t(d.regions.count) + 1, 0), count(sum.size(), 0);
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const size_t b = size_t(d.regions[m.cellreg[c]]->base);
        for (int i = 1; i <= 4; i++)
            for (int j = i + 1; j <= 4; j++) {
                const DPoint3 &p = m.pos[m.nodix(c, i)], &q = m.pos[m.nodix(c, j)];
                sum[b] += std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
                count[b] += 1;
            }
    }
    for (size_t b = 0; b < sum.size(); b++)
        sum[b] = count[b] > 0 ? sum[b] / count[b] : 0;
    return sum;
}

} // namespace

// A region's MESH_SPACING, constant or an expression, reaches the grid step of
// an extrusion: the region's cells come out near the size asked, the rest
// near the coarse default.
TEST_F(LayerMeshes, ARegionsMeshSpacingMeshesItFiner) {
    const std::string outer = std::string("  REGION 1\n") + unit_square;
    const char* const corner = "    START(0,0) LINE TO (0.4,0) TO (0.4,0.4) TO (0,0.4) TO CLOSE\n";
    struct Case {
        const char* name;
        const char* spacing;
        double size; // the spacing at the corner region's middle
    };
    for (const Case& c : {Case{"constant", "MESH_SPACING = 0.08", 0.08},
                          Case{"expression", "MESH_SPACING = 0.06 + 0.1*x", 0.08}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "run_initialmesh.xfr");
        const std::string regions = outer + "  REGION 2\n    " + c.spacing + "\n" + corner;
        ASSERT_TRUE(read(script("z = 0, 1", regions, "ngrid = 4"))) << error;
        ASSERT_TRUE(attempt([&] { Control::do_gridgen(*pd); })) << error;
        const std::vector<double> legs = mean_legs_by_base(*pd->mesh, *pd->domain);
        ASSERT_EQ(legs.size(), 3u);
        EXPECT_GT(legs[2], 0.6 * c.size);
        EXPECT_LT(legs[2], 1.4 * c.size);
        // The outer region grows from the corner's size to its own (1/4).
        EXPECT_GT(legs[1], 1.5 * legs[2]);
    }
}

// The relaxation of a region large enough for its sweeps to go to the pool:
// the mesh of one worker and of eight agree entry for entry.
TEST_F(LayerMeshes, TheMeshIsTheSameForOneWorkerAndForEight) {
    const std::string text =
        script("z = 0, 1", std::string("  REGION 1\n") + unit_square, "ngrid = 17");
    std::vector<DPoint3> pos[2];
    std::vector<int> cells[2];
    const int workers[2] = {1, 8};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(workers[run]);
        std::filesystem::remove(dir / "run_initialmesh.xfr");
        ASSERT_TRUE(read(text)) << error;
        ServiceThreadVector pool(workers[run], nullptr, nullptr);
        job.pool = &pool;
        const bool built = attempt([&] { Control::build_mesh(*pd); });
        job.pool = nullptr;
        ASSERT_TRUE(built) << error;
        const CompMesh& m = *pd->mesh;
        for (int n = 1; n <= m.nnodes; n++)
            pos[run].push_back(m.pos[n]);
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 4; k++)
                cells[run].push_back(m.is_live_cell(c) ? m.nodix(c, k) : 0);
    }
    // Enough nodes inside the cube for the pooled sweeps.
    ASSERT_GT(pos[0].size(), 4000u);
    ASSERT_EQ(pos[0].size(), pos[1].size());
    ASSERT_EQ(cells[0], cells[1]);
    int differ = 0;
    for (size_t n = 0; n < pos[0].size(); n++)
        differ +=
            pos[0][n].x != pos[1][n].x || pos[0][n].y != pos[1][n].y || pos[0][n].z != pos[1][n].z;
    EXPECT_EQ(differ, 0);
}

namespace {

// A contact surface between two layers: every node of the middle surface
// (its rim on the walls included) duplicated for the upper layer, each face
// on it split into two mutual images with the cells across naming each other
// negated, and each leg on it copied once, so no node, face or leg on the
// surface is shared by the two layers.
TEST_F(LayerMeshes, AContactSurfaceCutsTheMeshBetweenItsLayers) {
    const std::string text =
        "TITLE 'contact'\nCOORDINATES CARTESIAN3\nSELECT ngrid = 5\nVARIABLES u\n"
        "EQUATIONS div(grad(u)) = 0\nEXTRUSION\n  SURFACE 'bottom' z = 0\n  LAYER 'lower'\n"
        "  SURFACE 'middle' z = 0.5\n  LAYER 'upper'\n  SURFACE 'top' z = 1\nBOUNDARIES\n"
        "  SURFACE 'middle' CONTACT(u) = 0\n  REGION 1\n" +
        std::string(unit_square) + "END\n";
    ASSERT_TRUE(read(text)) << error;
    ASSERT_TRUE(attempt([&] { Control::do_gridgen(*pd); })) << error;
    const CompMesh& m = *pd->mesh;
    const Domain& d = *pd->domain;
    auto on_middle = [&](int n) { return std::fabs(m.pos[n].z - 0.5) < 1e-12; };
    auto layer_of = [&](int c) { return d.regions[m.cellreg[c]]->layer; };
    int middle = 0;
    for (int n = 1; n <= m.nnodes; n++) {
        if (!m.is_live_node(n) || !on_middle(n)) continue;
        ++middle;
        ASSERT_GT(m.nodecells[n].length(), 0) << n;
        const int layer = layer_of(m.nodecells[n][1]);
        for (int k = 1; k <= m.nodecells[n].length(); k++)
            EXPECT_EQ(layer_of(m.nodecells[n][k]), layer) << "node " << n << " in both layers";
    }
    ASSERT_GT(m.dupold.length(), 0);
    EXPECT_EQ(middle, 2 * m.dupold.length());
    for (int i = 1; i <= m.dupold.length(); i++) {
        const int p = m.dupold[i], q = m.dupnew[i];
        EXPECT_EQ(m.pos[p].z, m.pos[q].z);
        EXPECT_EQ(m.pos[p].x, m.pos[q].x);
        EXPECT_EQ(layer_of(m.nodecells[p][1]), 1) << "the lower layer keeps " << p;
        EXPECT_EQ(layer_of(m.nodecells[q][1]), 2) << q;
    }
    // Faces on the surface: one cell each, paired with the image across.
    int faces = 0;
    for (int s = 1; s <= m.nsides; s++) {
        if (!(m.sideflags[s] & 1)) continue;
        int a, b, c;
        const int cell = m.sidecells(s, 1);
        ASSERT_GT(cell, 0);
        int slot = 0;
        for (int k = 1; k <= 4; k++)
            if (m.sidix(cell, k) == s) slot = k;
        ASSERT_GT(slot, 0) << s;
        m.face_nodes(cell, slot, a, b, c);
        if (!on_middle(a) || !on_middle(b) || !on_middle(c)) continue;
        ++faces;
        EXPECT_LE(m.sidecells(s, 2), 0) << "face " << s << " shared across the contact";
        const int t = m.sideimage[s];
        ASSERT_GT(t, 0) << s;
        EXPECT_EQ(m.sideimage[t], s);
        const int across = m.sidecells(t, 1);
        EXPECT_NE(layer_of(cell), layer_of(across));
        EXPECT_GT(m.which_nabor(cell, -across), 0);
    }
    EXPECT_GT(faces, 0);
    EXPECT_EQ(faces % 2, 0);
    // Legs on the surface: the cells of each in one layer, its ends theirs.
    int legs = 0;
    for (int l = 1; l <= m.nlegs; l++) {
        if (!(m.legflags[l] & 1) || m.legcells[l].length() == 0) continue;
        const int c = m.legcells[l][1];
        int a = 0, b = 0;
        const int k = m.which_leg(c, l);
        ASSERT_GT(k, 0) << "leg " << l << " not held by its cell " << c;
        m.cell_leg_nodes(c, k, a, b);
        if (!on_middle(a) || !on_middle(b)) continue;
        ++legs;
        for (int k = 1; k <= m.legcells[l].length(); k++) {
            const int o = m.legcells[l][k];
            EXPECT_EQ(layer_of(o), layer_of(c)) << "leg " << l << " in both layers";
            int held = 0;
            for (int j = 1; j <= 6; j++)
                held += m.legix(o, j) == l;
            EXPECT_EQ(held, 1) << "leg " << l << " cell " << o;
        }
    }
    EXPECT_EQ(legs % 2, 0);
    EXPECT_GT(legs, faces / 2);
}

} // namespace
