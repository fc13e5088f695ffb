// Extruded domains meshed through the whole grid step, a script a row: every
// tetrahedron positive, the regions' volumes those of the extrusion, every
// face inside the domain between two cells and every face on its boundary on
// one, faces between regions on the surfaces and walls that part them (the
// layers' shared surfaces conforming), the mesh check passed (the grid step
// raises on a fault); the thin layer closed without flat cells.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "support/FrontShells.h"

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
