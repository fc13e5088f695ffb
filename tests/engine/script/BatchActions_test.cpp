// BATCH scripts and the BOUNDARIES IMPORT forms, read through the parse step of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

TEST_F(Batches, ImportObjNamesItsFileAndStopsAtTheStatement) {
    // Not found, the warning is given and the script goes on without its boundaries.
    EXPECT_FALSE(read("BOUNDARIES IMPORT OBJ 'part.obj'\nEND\n"));
    EXPECT_EQ(message, "No BOUNDARIES Specified");
    // Found beside the script, its reading is the part this build lacks.
    write_file("part.obj", "v 0 0 0\n");
    EXPECT_FALSE(read("BOUNDARIES IMPORT OBJ 'part.obj'\nEND\n"));
    EXPECT_NE(message.find("needs the reader of OBJ surface meshes"), std::string::npos) << message;
    EXPECT_EQ(line, 1);
    EXPECT_EQ(pd->obj_path, (dir / "part.obj").string());
    EXPECT_EQ(pd->AUTOMESH, 0);
    // IMPORT FILE only tells the user.
    EXPECT_FALSE(read("BOUNDARIES IMPORT FILE 'part.dxf'\nEND\n"));
    EXPECT_EQ(message, "No BOUNDARIES Specified");
}

} // namespace
