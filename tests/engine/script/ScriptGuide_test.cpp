// The scripts of the guide to problem scripts (docs/scripts.md) are what the
// reader accepts: each example is read by the parse step of a run to its END.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "support/ObjFiles.h"
#include "support/TempDirTest.h"

namespace {

// The ```pde blocks of the guide, in order.
std::vector<std::string> guide_scripts() {
    std::ifstream in(std::string(MORVANE_SAMPLES) + "/../docs/scripts.md");
    std::vector<std::string> scripts;
    std::string line, block;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside && line == "```pde") {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            scripts.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return scripts;
}

struct ScriptGuide : TempDirTest {};

TEST_F(ScriptGuide, EveryExampleIsReadToItsEnd) {
    const std::vector<std::string> scripts = guide_scripts();
    ASSERT_GE(scripts.size(), 9u); // one for each section that reads
    // The surface mesh the OBJ import's example names.
    ObjText block;
    block.box("block", {"left", "right", "sides", "sides", "sides", "sides"}, {0, 1, 0, 1, 0, 1});
    write_file("block.obj", block.text);
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script.substr(0, script.find('\n')));
        JobRecord job;
        job.script_path = write_file("guide.pde", script).c_str();
        auto pd = std::make_unique<PDEData>(&job, "guide", (dir.string() + "/").c_str(), 1, false);
        std::string stop;
        try {
            ScriptParse::parse_script(*pd);
        } catch (const RTException& e) {
            stop = e.message ? e.message : "(no message)";
            if (e.position)
                stop += " at " + std::to_string(e.position->start_line) + ":" +
                        std::to_string(e.position->start_column);
        }
        EXPECT_EQ(stop, "");
    }
}

} // namespace
