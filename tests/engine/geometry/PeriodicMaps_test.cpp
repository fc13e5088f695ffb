// Periodic maps read from scripts and resolved by the domain build: the
// transforms, the joint and edge pairs, the image-of links along chains of
// maps, and the faults of maps that do not match.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/DomainScript.h"
#include "system/BCTables.h"

namespace {

std::string script(const std::string& boundaries, bool two = false) {
    return std::string("TITLE 'periodic'\n") +
           (two ? "VARIABLES u v\nEQUATIONS u: div(grad(u)) = 0 v: div(grad(v)) = 0\n"
                : "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") +
           "\nBOUNDARIES\n" + boundaries + "END\n";
}

// The joint at (x, y); 0 when there is none.
int joint_at(Domain& d, double x, double y) {
    for (int j = 1; j <= d.joints.count; ++j)
        if (std::fabs(d.joints.at(j).pos.x - x) < 1e-9 &&
            std::fabs(d.joints.at(j).pos.y - y) < 1e-9)
            return j;
    return 0;
}

// The edge from the joint at p to the joint at q (either way).
int edge_at(Domain& d, double px, double py, double qx, double qy) {
    int a = joint_at(d, px, py), b = joint_at(d, qx, qy);
    for (int e = 1; e <= d.edges.count; ++e) {
        const Edge& g = d.edges.at(e);
        if ((g.start == a && g.end == b) || (g.start == b && g.end == a)) return e;
    }
    return 0;
}

using Periodics = DomainScript;

TEST_F(Periodics, AShiftPairsTheSidesOfARectangleAndLinksTheImagesToTheMasters) {
    ASSERT_TRUE(build(script("  REGION 1\n    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n"
                             "    PERIODIC(x+2) LINE TO CLOSE\n")))
        << error;
    Domain& d = domain();
    ASSERT_EQ(d.periodics.count, 1);
    const Periodic& map = d.periodics.at(1);
    EXPECT_DOUBLE_EQ(map.transform[1].t0, 2);
    EXPECT_DOUBLE_EQ(map.transform[1].t1, 0);
    EXPECT_DOUBLE_EQ(map.transform[1].m00, 1);
    EXPECT_DOUBLE_EQ(map.transform[0].t0, -2);
    EXPECT_TRUE(map.image_match({0, 0.5, 0}, {2, 0.5, 0}, 1));
    EXPECT_TRUE(map.image_match({2, 0.5, 0}, {0, 0.5, 0}, 0));
    ASSERT_EQ(map.joints.count(), 2);
    for (double y : {0.0, 1.0}) {
        int left = joint_at(d, 0, y), right = joint_at(d, 2, y);
        EXPECT_EQ(map.joints.image_of(left), right);
        EXPECT_EQ(d.joints.at(right).image_of, left);
        EXPECT_EQ(d.joints.at(right).image_map, 1);
        EXPECT_EQ(d.joints.at(left).image_of, 0);
    }
    int left = edge_at(d, 0, 0, 0, 1), right = edge_at(d, 2, 0, 2, 1);
    ASSERT_EQ(map.edges.count(), 1);
    EXPECT_EQ(map.edges.image_of(left), right);
    EXPECT_EQ(d.edges.at(right).image_of, left);
    EXPECT_EQ(d.edges.at(right).image_map, 1);
    EXPECT_TRUE(d.edges.at(right).flags & edge_periodic);
}

// A map written with a definition and a function of the script.
TEST_F(Periodics, AMapThroughDefinitionsIsExpandedBeforeItIsEvaluated) {
    ASSERT_TRUE(build("TITLE 'f'\nVARIABLES u\nDEFINITIONS L = 2 shift(a) = a + L\n"
                      "EQUATIONS div(grad(u)) = 0\nBOUNDARIES\n  REGION 1\n"
                      "    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n"
                      "    PERIODIC(shift(x)) LINE TO CLOSE\nEND\n"))
        << error;
    EXPECT_DOUBLE_EQ(domain().periodics.at(1).transform[1].t0, 2);
    EXPECT_EQ(domain().periodics.at(1).edges.count(), 1);
}

// Square A's right side maps onto square B's left side (map 1), A's left
// side onto A's right side (map 2): B links to A's right, which links to A's
// left, the root.
TEST_F(Periodics, AChainOfMapsLinksEachImageToTheMasterBeforeIt) {
    ASSERT_TRUE(
        build(script("  REGION 1\n    START(0,0) LINE TO (1,0)\n"
                     "    PERIODIC(x+1) LINE TO (1,1)\n"
                     "    LINE TO (0,1) PERIODIC(x+1) LINE TO CLOSE\n"
                     "  REGION 2\n    START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE\n")))
        << error;
    Domain& d = domain();
    for (double y : {0.0, 1.0}) {
        const Joint& b = d.joints.at(joint_at(d, 2, y));
        const Joint& middle = d.joints.at(joint_at(d, 1, y));
        EXPECT_EQ(b.image_of, joint_at(d, 1, y));
        EXPECT_EQ(b.image_map, 1);
        EXPECT_EQ(middle.image_of, joint_at(d, 0, y));
        EXPECT_EQ(middle.image_map, 2);
        EXPECT_EQ(d.joints.at(joint_at(d, 0, y)).image_of, 0);
    }
    EXPECT_EQ(d.edges.at(edge_at(d, 2, 0, 2, 1)).image_of, edge_at(d, 1, 0, 1, 1));
    EXPECT_EQ(d.edges.at(edge_at(d, 1, 0, 1, 1)).image_of, edge_at(d, 0, 0, 0, 1));
}

// The same chain in one dimension, by POINT PERIODIC.
TEST_F(Periodics, PointMapsOfAnIntervalChainTheirJoints) {
    ASSERT_TRUE(build("TITLE 'p'\nCOORDINATES CARTESIAN1\nVARIABLES u\nEQUATIONS dxx(u) = 0\n"
                      "BOUNDARIES\n  REGION 1\n    START(0) POINT PERIODIC(x+1)\n"
                      "    LINE TO (1) POINT PERIODIC(x+1)\n    LINE TO (2)\nEND\n"))
        << error;
    Domain& d = domain();
    ASSERT_EQ(d.periodics.count, 2);
    int j0 = joint_at(d, 0, 0), j1 = joint_at(d, 1, 0), j2 = joint_at(d, 2, 0);
    EXPECT_EQ(d.periodics.at(1).joints.image_of(j0), j1);
    EXPECT_EQ(d.periodics.at(2).joints.image_of(j1), j2);
    EXPECT_EQ(d.joints.at(j2).image_of, j1);
    EXPECT_EQ(d.joints.at(j1).image_of, j0);
    EXPECT_EQ(d.joints.at(j0).image_of, 0);
}

// Maps that cannot be resolved stop the build at the map or the edge.
TEST_F(Periodics, MapsThatDoNotMatchAreReported) {
    const std::string rectangle = "  REGION 1\n    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n";
    struct Case {
        std::string boundaries, message;
        int line;
    } cases[] = {
        {rectangle + "    PERIODIC(5) LINE TO CLOSE\n",
         "Periodic Boundary Transformation is Singular\nTransformations must be invertible", 8},
        {rectangle + "    PERIODIC(x+3) LINE TO CLOSE\n",
         "No Matching Periodic point (0,0,0)=>(3,0,0)", 7},
        {"  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1)\n"
         "    PERIODIC(x+1) LINE TO CLOSE\n"
         "  REGION 2\n    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n",
         "Periodic Image is an interior edge.", 10},
        // A lens of two arcs about one centre: the joints match, the centres do not.
        {"  REGION 1\n    START(0,0) LINE TO (1,0)\n    ARC(CENTER=0.5,0.5) TO (1,1)\n"
         "    LINE TO (0,1)\n    PERIODIC(x+1) ARC(CENTER=0.5,0.5) TO CLOSE\n",
         "Periodic Arc Centers Don't Match\nClick 'Controls|Domain Review' to examine domain.", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(build(script(c.boundaries)));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(error_line, c.line);
    }
    EXPECT_NE(job_log_text().find("ARC CENTER (0.5,0.5,0) MAPS TO (1.5,0.5,0) IMAGE CENTER IS "
                                  "(0.5,0.5,0)\n"),
              std::string::npos)
        << job_log_text();
}

// MAP statements: the variable map, its signs, and their report.
TEST_F(Periodics, MapStatementsSetTheVariableMapAndItsReport) {
    const std::string rectangle = "  REGION 1\n    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n";
    struct Case {
        const char* tags;
        const char* report; // print_map of the map
        int u_map;
        double u_sign;
    } cases[] = {
        {"ANTIPERIODIC(x+2)", "", 1, -1},
        {"PERIODIC(x+2) MAP(u) = -v", " U:-V", 2, -1},
        {"ANTIPERIODIC(x+2) MAP(u) = v", " U:V", 2, 1},
        {"PERIODIC(x+2) MAP(u) = 2", "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        ASSERT_TRUE(read(script(rectangle + "    " + c.tags + " LINE TO CLOSE\n", true))) << error;
        const Periodic& map = domain().periodics.at(1);
        EXPECT_EQ(map.variable_map[1], c.u_map);
        EXPECT_EQ(map.sign[1], c.u_sign);
        // The global system reads the same through its map source.
        const PeriodicMapSource* source = periodic_map_source(*pd);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->map_count(), 1);
        EXPECT_EQ(source->partner(1, 1), c.u_map);
        EXPECT_EQ(source->factor(1, 1), c.u_sign);
        char text[64] = "";
        FILE* f = fmemopen(text, sizeof text, "w");
        map.print_map(f, &pd->variables);
        std::fclose(f);
        EXPECT_STREQ(text, c.report);
    }
    EXPECT_FALSE(
        read(script(rectangle + "    PERIODIC(x+2) MAP(u) = v MAP(u) = v LINE TO CLOSE\n", true)));
    EXPECT_EQ(error, "Duplicate Periodic Map");
}

TEST(PairList, AddFillsAnOpenPairAndFindsEqualOnes) {
    PairList p;
    EXPECT_EQ(p.add(3, 0), 1);
    EXPECT_EQ(p.add(5, 6), 2);
    EXPECT_EQ(p.add(3, 4), 1) << "fills (3, 0)";
    EXPECT_EQ(p.count(), 2);
    EXPECT_EQ(p[1].second, 4);
    EXPECT_EQ(p.add(5, 6), 2);
    EXPECT_EQ(p.add(3, 0), 3) << "a new open pair once the old one is filled";
    EXPECT_EQ(p.image_of(3), 4) << "the first pair of 3";
    EXPECT_EQ(p.image_of(7), 0);
}

} // namespace
