// The grid step's meshes from transfer files: the script's mesh transfer is
// imported in place of generation and a failing one stops the run; the
// initial-mesh file beside the script is read when AUTOMESH allows and kept
// only when it imports cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "job/GridImport.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "support/LogCapture.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "transfer/RestartFile.h"

namespace {

struct GridImport : TempDirTest {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    FieldMesh written;

    void SetUp() override {
        TempDirTest::SetUp();
        job.job_log = std::tmpfile();
        pd = std::make_unique<PDEData>(&job, "imp", (dir.string() + "/").c_str(), 1, false);
        set_square_problem(*pd);
        build_transfer_square(written, 2, 1, 2);
        tag_square_boundary(written);
    }
    void TearDown() override {
        pd.reset();
        std::fclose(job.job_log);
        job.job_log = nullptr;
        TempDirTest::TearDown();
    }
    std::string job_log() { return LogCapture::read_all(job.job_log); }
    // Writes a file of mesh m with the problem's header values.
    void write(const std::string& path, CompMesh& m) {
        std::string error;
        ASSERT_TRUE(TransferWriter::transfer_export(path, problem_content(*pd), m, nullptr, error))
            << error;
    }
    // The file read as the script's mesh transfer.
    void name_in_script(const std::string& path) {
        pd->transfers = make_owned(new TransferList);
        std::string error;
        Transfer* t = pd->transfers->load(pd.get(), path, error);
        ASSERT_NE(t, nullptr) << error;
        t->position = TextLoc(nullptr, 3, 4, 20, 4);
        pd->mesh_transfer = 1;
    }
    // The message and line of the script error import_grid raises ("" when none).
    std::pair<std::string, int> refusal() {
        try {
            Control::import_grid(*pd);
        } catch (const RTException& e) {
            return {e.message ? e.message : "", e.position ? e.position->start_line : 0};
        }
        return {"", 0};
    }
};

TEST_F(GridImport, TheScriptsMeshTransferIsTheMeshOrTheRunStops) {
    const std::string path = (dir / "mesh.xfr").string();
    write(path, written);
    name_in_script(path);
    ASSERT_TRUE(Control::import_grid(*pd));
    ASSERT_NE(pd->mesh.get(), nullptr);
    EXPECT_EQ(pd->mesh->nnodes, written.nnodes);
    EXPECT_EQ(pd->mesh->ncells, written.ncells);
    EXPECT_EQ(pd->mesh_autoloaded, 0);

    // A file without nodes is no mesh: the run stops, with no generation.
    FieldMesh empty;
    empty.set_basis(2, 2, 1);
    write(path, empty);
    pd->mesh.reset();
    name_in_script(path);
    EXPECT_EQ(refusal(), std::make_pair(std::string("Mesh Import Failed\n"), 0));
    // A file made for other mesh controls is a script error at its reference.
    write(path, written);
    name_in_script(path);
    set_mesh_control(*pd->domain, 1.0003);
    const auto [message, line] = refusal();
    EXPECT_NE(message.find("Mesh Controls Differ"), std::string::npos) << message;
    EXPECT_EQ(line, 4);
}

// A file whose node positions were damaged is refused with the file, the item
// and the reason: a node moved across its neighbours (inverted cells), a node
// far off the domain, a boundary node off its edge.
TEST_F(GridImport, AFileWithDamagedPositionsIsRefusedWithTheCellOrNode) {
    const std::string path = (dir / "mesh.xfr").string();
    FieldMesh fine;
    build_transfer_square(fine, 2, 1, 4);
    tag_square_boundary(fine);
    // An inner node moved past the far side of one of its cells: that cell turns
    // over, the node staying inside the square.
    int inner = 0, side = 0;
    DPoint3 over = {};
    for (int c = 1; c <= fine.ncells && !inner; c++)
        for (int k = 1; k <= 3 && !inner; k++) {
            const int n = fine.nodix(c, k);
            if (fine.nodekind[n] != 0) continue;
            const DPoint3& p = fine.pos[n];
            const DPoint3& a = fine.pos[fine.nodix(c, k % 3 + 1)];
            const DPoint3& b = fine.pos[fine.nodix(c, (k + 1) % 3 + 1)];
            const DPoint3 to = {p.x + 1.6 * (0.5 * (a.x + b.x) - p.x),
                                p.y + 1.6 * (0.5 * (a.y + b.y) - p.y), 0};
            if (to.x > 0.01 && to.x < 0.99 && to.y > 0.01 && to.y < 0.99) inner = n, over = to;
        }
    for (int n = 1; n <= fine.nnodes; n++)
        if (!side && fine.nodekind[n] == 2 && fine.nbdid[n] == 1) side = n;
    ASSERT_GT(inner, 0);
    ASSERT_GT(side, 0);
    const DPoint3 at = fine.pos[inner], on = fine.pos[side];
    const struct {
        int node;
        DPoint3 to;
        std::string reason;
    } cases[] = {
        {inner, over, "is inverted (its signed area is -"},
        {inner, {5, 5, 0}, "lies outside the domain (0..1, 0..1"},
        {side, {on.x, on.y + 0.1, 0}, "lies 0.1 off the edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        fine.pos[c.node] = c.to;
        write(path, fine);
        fine.pos[inner] = at;
        fine.pos[side] = on;
        name_in_script(path);
        pd->mesh.reset();
        const auto [message, line] = refusal();
        EXPECT_EQ(message.rfind("Transfer file '" + path + "': ", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(line, 4);
    }
}

TEST_F(GridImport, TheInitialMeshIsReadWhenAllowedAndKeptWhenItMatches) {
    const std::string path = Control::initial_mesh_path(*pd);
    EXPECT_EQ(path, dir.string() + "/imp_initialmesh.xfr");
    Control::load_initial_mesh(*pd); // no file: nothing read, the mesh is generated
    EXPECT_EQ(pd->initial_mesh, 0);
    EXPECT_FALSE(Control::import_grid(*pd));
    EXPECT_EQ(pd->mesh.get(), nullptr); // left to the generator

    write(path, written);
    pd->AUTOMESH = 0;
    Control::load_initial_mesh(*pd);
    EXPECT_EQ(pd->initial_mesh, 0);
    pd->AUTOMESH = 1;
    Control::load_initial_mesh(*pd);
    ASSERT_NE(pd->initial_mesh, 0);
    ASSERT_TRUE(Control::import_grid(*pd));
    EXPECT_EQ(pd->mesh->ncells, written.ncells);
    EXPECT_EQ(pd->mesh_autoloaded, 1);

    // Made for other controls: logged and forgotten, the mesh left as it was.
    pd->mesh = make_owned(new CompMesh(pd.get(), false, false));
    pd->mesh_autoloaded = 0;
    Control::load_initial_mesh(*pd);
    set_mesh_control(*pd->domain, 1.0003);
    EXPECT_FALSE(Control::import_grid(*pd));
    EXPECT_EQ(pd->initial_mesh, 0);
    EXPECT_EQ(pd->mesh->nnodes, 0);
    EXPECT_EQ(pd->mesh_autoloaded, 0);
    EXPECT_NE(job_log().find("Mesh Import Failed"), std::string::npos);

    // A file that is not a transfer file is logged and the run goes on.
    write_file("imp_initialmesh.xfr", "not a transfer file\n");
    Control::load_initial_mesh(*pd);
    EXPECT_EQ(pd->initial_mesh, 0);
    EXPECT_NE(job_log().find("Abort Transfer: Invalid Transfer File"), std::string::npos);
}

} // namespace
