// The text report of a built two-region domain with a periodic pair, against
// its golden file (the domain's address masked).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/DomainScript.h"

namespace {

using Report = DomainScript;

const char* const two_regions = R"(TITLE 'report'
VARIABLES u
EQUATIONS div(grad(u)) = 0
BOUNDARIES
  REGION 1 'left'
    START(0,0) VALUE(u)=0 LINE TO (1,0) TO (1,1)
    NATURAL(u)=0 LINE TO (0,1)
    PERIODIC(x+2) LINE TO CLOSE
  REGION 2 'right'
    MESH_SPACING = 0.2
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
END
)";

std::string report_of(const Domain& d) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    d.print_domain(f, "Report", "after the build");
    d.periodics.print(f, "PERIODIC RECORDS");
    std::fclose(f);
    std::string s(text, size);
    free(text);
    return std::regex_replace(s, std::regex("@0x[0-9a-f]+"), "@ADDRESS");
}

TEST_F(Report, ATwoRegionPeriodicDomainPrintsItsGoldenReport) {
    ASSERT_TRUE(build(two_regions)) << error;
    const std::string report = report_of(domain());
    const std::string path = std::string(MORVANE_TEST_DATA) + "/domain/two_region_periodic.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path << "\n" << report;
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(report, golden);
}

// A joint merged away prints only its head, position, base and DEAD; a face
// of an unknown shape prints its code.
TEST_F(Report, DeadJointsAndUnknownFacesPrintTheirShortForms) {
    ASSERT_TRUE(read(two_regions)) << error;
    Domain& d = domain();
    d.joints.at(1).live = 0;
    int face = d.faces.add(7);
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    d.joints.at(1).print_joint(f, d);
    d.faces[face]->print_face(f, d);
    std::fclose(f);
    EXPECT_EQ(std::string(text, size),
              "2D Joint    1 (X,Y,Z)=( 0.000000, 0.000000, 0.000000) base=1  DEAD\n"
              "2D Face     1  BCSET=0 (?7?) (regions=0,0) \n");
    free(text);
}

} // namespace
