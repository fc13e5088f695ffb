// The initial-mesh file of a two-dimensional script: the grid step of a first
// run writes its generated mesh beside the script, a second run of the same
// script imports it and gets the same mesh (periodic links and node sizes
// rebuilt), and a run whose domain or grid settings no longer match the file
// generates its mesh again and writes the file anew.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "job/Control.h"
#include "job/GridImport.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "support/SampleScript.h"

namespace {

// What two runs must agree on.
struct MeshTables {
    int nodes = 0, cells = 0, sides = 0, dof = 0;
    std::vector<DPoint3> pos;
    std::vector<int> corners, nabors, images, sidecells;
    std::vector<double> scales;

    explicit MeshTables(const CompMesh& m)
        : nodes(m.nnodes), cells(m.ncells), sides(m.nsides), dof(m.meshdof) {
        for (int n = 1; n <= m.nnodes; n++) {
            pos.push_back(m.pos.elem[n]);
            scales.push_back(n <= m.nodescale.length() ? m.nodescale.elem[n] : -1);
        }
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 3; k++) {
                corners.push_back(m.nodix(c, k));
                nabors.push_back(m.nabor(c, k));
            }
        for (int s = 1; s <= m.nsides; s++) {
            images.push_back(s <= m.sideimage.length() ? m.sideimage.elem[s] : 0);
            sidecells.push_back(m.sidecells(s, 1));
            sidecells.push_back(m.sidecells(s, 2));
        }
    }
};

struct InitialMesh : DomainScript {
    // The grid step of the script as a new run in the test folder; the job
    // log lines the run added.
    std::string grid(const std::string& text) {
        const size_t before = job_log_text().size();
        EXPECT_TRUE(read(text)) << error;
        EXPECT_TRUE(attempt([&] { EXPECT_EQ(Control::do_gridgen(*pd), 6); })) << error;
        return job_log_text().substr(before);
    }
    std::filesystem::path file() const { return dir / "run_initialmesh.xfr"; }
    static bool has(const std::string& log, const std::string& line) {
        return log.find(line) != std::string::npos;
    }
};

TEST_F(InitialMesh, ASecondRunImportsTheMeshTheFirstWrote) {
    // Straight and curved boundaries, two regions, a periodic pair; the orders
    // give plain, midside and reference-node sides.
    std::vector<std::pair<std::string, std::string>> cases;
    for (const char* sample : {"two_regions.pde", "disk_arc.pde", "periodic_strip.pde"})
        cases.push_back({sample, sample_without_plots(sample)});
    // Sizes that vary: a finer inner region.
    cases.push_back({"mesh control",
                     "TITLE 'c'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                     "REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
                     "REGION 2 MESH_SPACING = 0.04 START(0.5,0.25) LINE TO (1,0.25) TO (1,0.75) "
                     "TO (0.5,0.75) TO CLOSE\nEND\n"});
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(file());
        const std::string first = grid(text);
        ASSERT_TRUE(has(first, "Mesh Generation Complete")) << first;
        EXPECT_TRUE(has(first, "Mesh dump written to " + file().string())) << first;
        ASSERT_TRUE(std::filesystem::exists(file()));
        const MeshTables generated(*pd->mesh);

        const std::string second = grid(text);
        ASSERT_TRUE(has(second, "Mesh Import Complete")) << second;
        EXPECT_FALSE(has(second, "Mesh dump written")) << "an imported mesh is not written again";
        EXPECT_EQ(pd->mesh_autoloaded, 1);
        const MeshTables imported(*pd->mesh);
        ASSERT_EQ(imported.nodes, generated.nodes);
        ASSERT_EQ(imported.cells, generated.cells);
        EXPECT_EQ(imported.sides, generated.sides);
        EXPECT_EQ(imported.dof, generated.dof);
        for (size_t n = 0; n < generated.pos.size(); n++) {
            // Positions travel as the digits of the file's text.
            const DPoint3 &a = generated.pos[n], &b = imported.pos[n];
            const double tol = 1e-10 * (1 + std::fabs(a.x) + std::fabs(a.y));
            ASSERT_NEAR(b.x, a.x, tol) << "node " << n + 1;
            ASSERT_NEAR(b.y, a.y, tol) << "node " << n + 1;
            // The node sizes of the size field, as the generator left them
            // (border sizes travel in single precision).
            ASSERT_GT(imported.scales[n], 0) << "node " << n + 1;
            ASSERT_NEAR(imported.scales[n], generated.scales[n], 1e-6 * generated.scales[n])
                << "node " << n + 1;
        }
        EXPECT_EQ(imported.corners, generated.corners);
        EXPECT_EQ(imported.nabors, generated.nabors); // negative across the periodic pair
        EXPECT_EQ(imported.images, generated.images);
        EXPECT_EQ(imported.sidecells, generated.sidecells); // negative across the pair
    }
}

TEST_F(InitialMesh, AScriptThatNoLongerMatchesTheFileGeneratesItsMesh) {
    const std::string head = "TITLE 't'\nSELECT ngrid=";
    const std::string tail = "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                             "REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n";
    const std::string base = head + "6" + tail;
    struct Case {
        const char* what;
        std::string script;
        double corner_x; // the x of the second corner in the new mesh
    } cases[] = {
        {"a moved corner",
         head + "6" + tail.substr(0, tail.find("(2,0)")) + "(2.5,0)" +
             tail.substr(tail.find("(2,0)") + 5),
         2.5},
        {"another NGRID", head + "9" + tail, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file());
        grid(base);
        ASSERT_TRUE(std::filesystem::exists(file()));

        const std::string changed = grid(c.script);
        EXPECT_TRUE(has(changed, "Mesh Import Failed")) << changed;
        EXPECT_TRUE(has(changed, "Mesh Generation Complete")) << changed;
        EXPECT_EQ(pd->mesh_autoloaded, 0);
        EXPECT_TRUE(has(changed, "Mesh dump written to")) << changed;
        bool found = false;
        for (int n = 1; n <= pd->mesh->nnodes; n++)
            found = found || (std::fabs(pd->mesh->pos.elem[n].x - c.corner_x) < 1e-12 &&
                              std::fabs(pd->mesh->pos.elem[n].y) < 1e-12);
        EXPECT_TRUE(found) << "the new domain's corner";
        const int changed_nodes = pd->mesh->nnodes;

        // The file now holds the changed script's mesh.
        const std::string again = grid(c.script);
        EXPECT_TRUE(has(again, "Mesh Import Complete")) << again;
        EXPECT_EQ(pd->mesh->nnodes, changed_nodes);
    }
}

// A control given by an expression cannot be checked against the file: every
// run generates its mesh.
TEST_F(InitialMesh, AnExpressionMeshControlIsNeverImported) {
    const std::string text = "TITLE 'd'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                             "REGION 1 MESH_SPACING = 0.1 + 0.2*x START(0,0) LINE TO (1,0) TO "
                             "(1,1) TO (0,1) TO CLOSE\nEND\n";
    ASSERT_TRUE(has(grid(text), "Mesh dump written to"));
    const std::string second = grid(text);
    EXPECT_TRUE(has(second, "Mesh Import Failed")) << second;
    EXPECT_TRUE(has(second, "Mesh Generation Complete")) << second;
}

TEST_F(InitialMesh, AFileThatCannotBeReadIsNoError) {
    const std::string text = sample_without_plots("two_regions.pde");
    write_file("run_initialmesh.xfr", "{ not a transfer file }\n");
    const std::string log = grid(text);
    EXPECT_TRUE(has(log, "Abort Transfer: Invalid Transfer File")) << log;
    EXPECT_TRUE(has(log, "Mesh Generation Complete")) << log;
    EXPECT_TRUE(has(log, "Mesh dump written to")) << log;
    EXPECT_TRUE(has(grid(text), "Mesh Import Complete"));
}

// A file that cannot be written is reported with its name; the run goes on
// with the mesh it generated.
TEST_F(InitialMesh, AFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    std::filesystem::create_directory(file()); // the name is taken by a folder
    const std::string log = grid(sample_without_plots("two_regions.pde"));
    EXPECT_TRUE(has(log, "Mesh Generation Complete")) << log;
    EXPECT_TRUE(has(log, "Can't write the initial-mesh file: ")) << log;
    EXPECT_TRUE(has(log, file().string())) << log;
    EXPECT_FALSE(has(log, "Mesh dump written")) << log;
    EXPECT_GT(pd->mesh->ncells, 100);
}

} // namespace
