// The box searches of the analysis and the size features give the same
// domain as the plain loops over all pairs: the same cuts in the same order,
// the same numbering, the same sides and every size the same, on random
// drawings of crossing lines and arcs over two overlapping regions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "support/DomainScript.h"

namespace {

std::string drawing(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(-1, 11), inside(1, 9), angle(30, 120);
    std::string s = "TITLE 'random'\nSELECT NGRID=15\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
                    "BOUNDARIES\n"
                    "  REGION 1\n    START(0,0) LINE TO (10,0) TO (10,10) TO (0,10) TO CLOSE\n"
                    "  REGION 2\n    START(3,3) LINE TO (7,3) TO (7,7) TO (3,7) TO CLOSE\n";
    char b[200];
    for (int k = 0; k < 12; ++k) {
        std::snprintf(b, sizeof b, "  FEATURE\n    START(%.6f,%.6f) LINE TO (%.6f,%.6f)\n",
                      coord(gen), coord(gen), coord(gen), coord(gen));
        s += b;
    }
    for (int k = 0; k < 3; ++k) {
        double cx = inside(gen), cy = inside(gen);
        std::snprintf(b, sizeof b,
                      "  FEATURE\n    START(%.6f,%.6f) ARC(CENTER=%.6f,%.6f) ANGLE=%.3f\n",
                      cx + 1.5, cy, cx, cy, angle(gen));
        s += b;
    }
    return s + "END\n";
}

// Everything the analysis and the size features leave in the domain, as text.
std::string snapshot(Domain& d) {
    std::string s;
    char b[256];
    for (int j = 1; j <= d.joints.count; ++j) {
        const Joint& p = d.joints.at(j);
        std::snprintf(b, sizeof b, "J%d %a %a live=%d limit=%a regions=", j, p.pos.x, p.pos.y,
                      p.live, p.size_limit);
        s += b;
        for (int r = 1; r <= p.regions.length(); ++r) {
            std::snprintf(b, sizeof b, "%d ", p.regions[r]);
            s += b;
        }
        s += "\n";
    }
    for (int i = 1; i <= d.edges.count; ++i) {
        const Edge& e = d.edges.at(i);
        std::snprintf(b, sizeof b, "E%d %d-%d kind=%d flags=%u sides=%d,%d bc=%d L=%a n=%d\n", i,
                      e.start, e.end, e.kind, e.flags, e.side[0], e.side[1], e.bcset, e.length,
                      e.fdist.length());
        s += b;
        for (int k = 1; k <= e.fdist.length(); ++k) {
            std::snprintf(b, sizeof b, "  %a %a %a %a\n", e.fdist[k], e.fscale[k], e.fpoint[k].x,
                          e.fpoint[k].y);
            s += b;
        }
    }
    for (int l = 1; l <= d.loops.count; ++l) {
        std::snprintf(b, sizeof b, "L%d:", l);
        s += b;
        for (int k = 1; k <= d.loops[l]->edges.length(); ++k) {
            std::snprintf(b, sizeof b, " %d", d.loops[l]->edges[k]);
            s += b;
        }
        s += "\n";
    }
    return s;
}

using FastLoops = DomainScript;

TEST_F(FastLoops, RandomDrawingsGiveTheSameDomainAsThePlainLoops) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        const std::string text = drawing(seed);
        ASSERT_TRUE(build(text, true, true)) << error;
        const std::string full = snapshot(domain());
        int crossings = domain().joints.count;
        ASSERT_TRUE(build(text, true, false)) << error;
        EXPECT_EQ(snapshot(domain()), full);
        EXPECT_GT(crossings, 40) << "the drawing crosses itself";
    }
}

// The arc ends at the line's end joint, so the two are never tested; once
// the vertical line cuts the line at (3,0) the piece from (0,0) no longer
// shares that joint and is met by the arc at (2,0), a pair below the pairs
// already scanned.
TEST_F(FastLoops, ACutPieceIsTestedAgainstTheEdgesBeforeIt) {
    const std::string text =
        "TITLE 'piece'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
        "  REGION 1\n    START(-2,-2) LINE TO (6,-2) TO (6,4) TO (-2,4) TO CLOSE\n"
        "  FEATURE\n    START(4,0) ARC(CENTER=3,1) ANGLE=-100\n"
        "  FEATURE\n    START(3,-0.2) LINE TO (3,0.5)\n"
        "  FEATURE\n    START(0,0) LINE TO (4,0)\n"
        "END\n";
    ASSERT_TRUE(build(text, true, true)) << error;
    const std::string full = snapshot(domain());
    ASSERT_TRUE(build(text, true, false)) << error;
    EXPECT_EQ(snapshot(domain()), full);
    bool met = false;
    for (int j = 1; j <= domain().joints.count; ++j) {
        const DPoint3& p = domain().joints.at(j).pos;
        met = met || (std::fabs(p.x - 2) < 1e-6 && std::fabs(p.y) < 1e-6);
    }
    EXPECT_TRUE(met) << "a joint where the arc crosses the line";
}

} // namespace
