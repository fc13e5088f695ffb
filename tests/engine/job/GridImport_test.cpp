// The grid step's meshes from transfer files: the script's mesh transfer is
// imported in place of generation and a failing one stops the run; the
// initial-mesh file beside the script is read when AUTOMESH allows and kept
// only when it imports cleanly.
#include <gtest/gtest.h>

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
