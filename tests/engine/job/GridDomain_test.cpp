// The grid step builds the domain of a script and its size features, then
// stops where the mesher is missing; a domain fault ends the step with the
// restart transfer switched off.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "domain/Domain.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "support/DomainScript.h"

namespace {

std::string sample(const char* file) {
    std::ifstream in(std::string(MORVANE_SAMPLES) + "/" + file);
    std::string text, line;
    bool plots = false;
    while (std::getline(in, line)) {
        const std::string word = line.substr(0, line.find_first_of(" \t"));
        if (word == "PLOTS") plots = true; // this build's reader refuses the PLOTS section
        if (word == "END") plots = false;
        if (!plots) text += line + "\n";
    }
    return text;
}

using GridStep = DomainScript;

TEST_F(GridStep, EverySampleBuildsItsDomainAndSizeFeatures) {
    for (const char* file :
         {"heat_square.pde", "heat_transient.pde", "coupled_two.pde", "axisymmetric.pde",
          "poisson_square.pde", "disk_arc.pde", "annulus.pde", "two_regions.pde", "interval_1d.pde",
          "materials_staged.pde", "periodic_strip.pde", "curved_paths.pde"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(read(sample(file))) << error;
        ASSERT_TRUE(attempt([&] { Control::build_domain(*pd); })) << error;
        Domain& d = domain();
        int live = 0;
        for (int e = 1; e <= d.edges.count; ++e) {
            const Edge& edge = d.edges.at(e);
            if (!edge.live()) continue;
            ++live;
            EXPECT_GE(edge.fscale.length(), 16) << e;
            for (int i = 1; i <= edge.fscale.length(); ++i)
                EXPECT_GT(edge.fscale[i], 0);
        }
        EXPECT_GT(live, 0);
        for (int j = 1; j <= d.joints.count; ++j) {
            if (!d.joints.at(j).live) continue;
            EXPECT_GT(d.joints.at(j).size_limit, 0) << j;
        }
        EXPECT_GT(d.default_cell, 0);
    }
}

TEST_F(GridStep, APeriodicSampleKeepsItsPairs) {
    ASSERT_TRUE(read(sample("periodic_strip.pde"))) << error;
    ASSERT_TRUE(attempt([&] { Control::build_domain(*pd); })) << error;
    const Periodic& map = domain().periodics.at(1);
    EXPECT_EQ(map.joints.count(), 2);
    EXPECT_EQ(map.edges.count(), 1);
    EXPECT_DOUBLE_EQ(map.transform[1].t0, 2) << "x + L with L = 2";
}

TEST_F(GridStep, TheGridStepBuildsTheDomainThenStopsWhereTheMesherIsMissing) {
    ASSERT_TRUE(read(sample("two_regions.pde"))) << error;
    EXPECT_FALSE(attempt([&] { Control::do_gridgen(*pd); }));
    EXPECT_EQ(error, "Error: \nGrid generation is not available in this build\nRun Halted.");
    EXPECT_GT(domain().edges.at(1).fscale.length(), 0) << "the domain was built first";
    EXPECT_EQ(domain().material_count, 2);
}

TEST_F(GridStep, ADomainFaultEndsTheGridStepWithoutRestartTransfer) {
    ASSERT_TRUE(read("TITLE 't'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                     "  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                     "    NODE POINT (3,3)\nEND\n"))
        << error;
    pd->AUTOTRANSFER = 1;
    EXPECT_FALSE(attempt([&] { Control::do_gridgen(*pd); }));
    EXPECT_EQ(error_category, 100);
    EXPECT_EQ(error_line, 7);
    EXPECT_EQ(pd->AUTOTRANSFER, 0);
}

} // namespace
