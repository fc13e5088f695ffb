// Scripts run through the console program whose answers are known from
// mathematics: the values they report in SUMMARY exports and their logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/ConsoleFixture.h"

namespace {

struct Answers : Console {
    std::string out;
    // Runs the script (name.pde, written from text) and keeps what it printed;
    // its exit code.
    int run_script(const std::string& name, const std::string& text) {
        write_file((name + ".pde").c_str(), text);
        return run({name}, out);
    }
    std::string file(const std::string& name, const std::string& suffix) {
        return read(dir / (name + "_output") / (name + suffix));
    }
    // The REPORT lines (" label= value") of a SUMMARY export.
    std::map<std::string, double> reports(const std::string& path) {
        std::map<std::string, double> r;
        std::istringstream in(read(dir / path));
        bool summary = false;
        for (std::string line; std::getline(in, line);) {
            if (line == " SUMMARY") summary = true;
            const size_t eq = line.find("= ");
            if (!summary || line.size() < 2 || line[0] != ' ' || eq == std::string::npos) continue;
            r[line.substr(1, eq - 1)] = std::strtod(line.c_str() + eq + 2, nullptr);
        }
        return r;
    }
    std::string summary_path(const std::string& name, const std::string& export_name) {
        return name + "_output/" + export_name;
    }
};

// XBOUNDARY and YBOUNDARY on the unit disk follow its curved sides: the quarter
// arc 'rim' from (1,0) to (0,1) is crossed by y = 0.6 at x = 0.8, and by x = 0.6
// at y = 0.8, to the accuracy of the mesh's curved boundary (straight chords of
// the default 25-degree sides would miss by about 1e-2); a line that misses the
// path gives 0.
TEST_F(Answers, BoundaryPositionsOnTheCurvedRimOfADisk) {
    ASSERT_EQ(run_script("disk", "TITLE 'disk'\nSELECT\n    DIGITS = 12\nVARIABLES\n    u\n"
                                 "EQUATIONS\n    div(grad(u)) + 4 = 0\nBOUNDARIES\n"
                                 "    REGION 'disk'\n        START (1,0)\n"
                                 "        VALUE(u) = 0\n        LABEL 'rim'\n"
                                 "        ARC(CENTER = 0,0) TO (0,1)\n        ENDLABEL 'rim'\n"
                                 "        ARC(CENTER = 0,0) TO (-1,0) TO (0,-1) TO CLOSE\n"
                                 "PLOTS\n    SUMMARY EXPORT FILE = \"s.txt\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", 0.6)) AS \"xb\"\n"
                                 "        REPORT(YBOUNDARY(\"rim\", 0.6)) AS \"yb\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", 0.3)) AS \"xb3\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", -0.5)) AS \"none\"\n"
                                 "END\n"),
              0)
        << out;
    auto r = reports(summary_path("disk", "s.txt"));
    ASSERT_EQ(r.size(), 4u) << read(dir / summary_path("disk", "s.txt"));
    EXPECT_NEAR(r["xb"], 0.8, 1e-6);
    EXPECT_NEAR(r["yb"], 0.8, 1e-6);
    EXPECT_NEAR(r["xb3"], std::sqrt(1 - 0.09), 1e-6);
    EXPECT_EQ(r["none"], 0);
}

} // namespace
