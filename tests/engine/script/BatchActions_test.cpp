// BATCH scripts and the BOUNDARIES IMPORT forms, read through the parse step of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objimport/OBJData.h"
#include "support/RecordingServices.h"
#include "support/ScriptRun.h"

namespace {

struct Batches : ScriptRun {
    std::vector<std::string> list() const {
        std::vector<std::string> out;
        for (int i = 1; i <= job.batch_list.length; ++i)
            out.push_back(job.batch_list[i].c_str());
        return out;
    }
};

TEST_F(Batches, NamesBecomeScriptPathsUnderTheBatchFolder) {
    std::filesystem::create_directories(dir / "sub");
    write_file("sub/a.pde", "");
    write_file("b.pde", "");
    write_file("c.pde", "");
    const std::string folder = dir.string() + "/";
    // sub\c.txt is missing (no sub/c.pde): it is dropped once the user was told, and
    // the others keep their order.
    ASSERT_TRUE(read("BATCH 'sub/a.txt', 'b' \"sub\\c.txt\" 'c.pde'\nEND\n")) << message;
    EXPECT_EQ(list(),
              (std::vector<std::string>{folder + "sub/a.pde", folder + "b.pde", folder + "c.pde"}));
    EXPECT_EQ(job.batch_script, 1);
    EXPECT_EQ(job.batch_delay, 1);
    // A name with "\" is read with "/"; the list may end at the end of the file.
    ASSERT_TRUE(read("BATCH \"sub\\a\"")) << message;
    EXPECT_EQ(list(), (std::vector<std::string>{folder + "sub/a.pde"}));

    // A list inside a REPEAT loop gets one entry per pass.
    ASSERT_TRUE(read("BATCH REPEAT i = 1 TO 2 'b' ENDREPEAT 'c'\nEND\n")) << message;
    EXPECT_EQ(list(),
              (std::vector<std::string>{folder + "b.pde", folder + "b.pde", folder + "c.pde"}));

    EXPECT_FALSE(read("BATCH b\nEND\n"));
    EXPECT_EQ(message, "Batch file name must be a string");
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 7);
}

TEST_F(Batches, DelaysAreWholeSecondsOfAtLeastOne) {
    write_file("b.pde", "");
    struct Case {
        const char* delay;
        int seconds;
    } cases[] = {{"0", 1}, {"2.7", 2}, {"3", 3}};
    for (const Case& c : cases) {
        ASSERT_TRUE(read(std::string("BATCH 'b' DELAY = ") + c.delay + "\nEND\n")) << message;
        EXPECT_EQ(job.batch_delay, c.seconds) << c.delay;
        EXPECT_EQ(pd->batch_delay, c.seconds) << c.delay;
    }
}

TEST_F(Batches, ImportObjReadsItsFileAsNamedOrBesideTheScript) {
    RecordingServices ui;
    const std::string head = "COORDINATES CARTESIAN3\nBOUNDARIES IMPORT OBJ ";
    // Not found, the warning is given and the script goes on without its boundaries.
    EXPECT_FALSE(read(head + "'part.obj'\nEND\n"));
    EXPECT_EQ(message, "No BOUNDARIES Specified");
    ASSERT_EQ(ui.calls_of("warning").size(), 1u);
    EXPECT_EQ(ui.calls_of("warning")[0].title, "Read Error");
    EXPECT_EQ(ui.calls_of("warning")[0].text.find("Error reading OBJ file : part.obj\n"), 0u);
    EXPECT_EQ(pd->obj_import, 0);
    // A file that is no OBJ surface mesh: the warning says why, with the line.
    write_file("part.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n");
    EXPECT_FALSE(read(head + "'part.obj'\nEND\n"));
    EXPECT_EQ(message, "No BOUNDARIES Specified");
    EXPECT_EQ(ui.calls_of("warning")[1].text,
              "Error reading OBJ file : part.obj\n" + (dir / "part.obj").string() +
                  " line 3: a face needs three vertex indices, this one has 2");
    // Found beside the script, it is read into the problem's record.
    write_file("part.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(read(head + "'part.obj'\nEND\n")) << message;
    EXPECT_EQ(pd->obj_path, (dir / "part.obj").string());
    EXPECT_EQ(pd->obj_import, 1);
    EXPECT_EQ(pd->AUTOMESH, 0);
    EXPECT_EQ(pd->REJECT_FACELINK, 0);
    ASSERT_TRUE(pd->surface_mesh);
    EXPECT_EQ(pd->surface_mesh->blocks.length(), 1);
    EXPECT_EQ(pd->surface_mesh->import_position.start_line, 2);
    // A surface mesh bounds a three-dimensional domain only.
    EXPECT_FALSE(read("BOUNDARIES IMPORT OBJ 'part.obj'\nEND\n"));
    EXPECT_NE(message.find("needs a three-dimensional problem"), std::string::npos) << message;
    EXPECT_EQ(line, 1);
    // IMPORT FILE only tells the user.
    EXPECT_FALSE(read("BOUNDARIES IMPORT FILE 'part.dxf'\nEND\n"));
    EXPECT_EQ(message, "No BOUNDARIES Specified");
}

} // namespace
