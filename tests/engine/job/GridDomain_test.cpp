// The grid step builds the domain of a script, its size features and the
// nodes along its edges and meshes one- and two-dimensional scripts whole; a
// domain fault ends the step with the restart transfer switched off.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "domain/Domain.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "analysis/Formulas.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "support/SampleScript.h"

namespace {

std::string sample(const char* file) {
    return sample_without_plots(file);
}

using GridStep = DomainScript;

TEST_F(GridStep, EverySampleLaysOutItsEdgesAtItsSizeFeatures) {
    for (const char* file : meshed_samples) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(read(sample(file))) << error;
        const bool oned = pd->dimension == 1;
        ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
        Domain& d = domain();
        const CompMesh& m = *pd->mesh;
        EXPECT_GT(d.default_cell, 0);
        for (int e = 1; e <= d.edges.count; ++e) {
            const Edge& edge = d.edges.at(e);
            if (!edge.live()) continue;
            for (int i = 1; i <= edge.fscale.length(); ++i)
                EXPECT_GT(edge.fscale[i], 0);
            // Each row runs from the start joint's node to the end joint's
            // through nodes on the edge (lines and arcs are measured exactly).
            const LVector& row = m.enodelist[e];
            ASSERT_GE(row.length(), 2) << e;
            EXPECT_EQ(row[1], m.jnodelist[edge.start][1]) << e;
            EXPECT_EQ(row[row.length()], m.jnodelist[edge.end][1]) << e;
            const bool exact = edge.kind == edge_line || edge.kind == edge_arc;
            for (int i = 2; i < row.length(); ++i) {
                DPoint3 q, p = m.pos[row[i]];
                if (exact) {
                    EXPECT_LT(edge.nearest_point(p, q, 0), 1e-9) << e;
                }
                EXPECT_EQ(m.nodekind[row[i]], 2);
                EXPECT_EQ(m.nbdid[row[i]], e);
            }
        }
        if (oned) {
            EXPECT_EQ(m.ncells, 100);
        }
    }
}

TEST_F(GridStep, APeriodicSampleKeepsItsPairsAndMapsItsImageNodes) {
    ASSERT_TRUE(read(sample("periodic_strip.pde"))) << error;
    EXPECT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
    const Periodic& map = domain().periodics.at(1);
    EXPECT_EQ(map.joints.count(), 2);
    EXPECT_EQ(map.edges.count(), 1);
    EXPECT_DOUBLE_EQ(map.transform[1].t0, 2) << "x + L with L = 2";
    const CompMesh& m = *pd->mesh;
    const LVector &master = m.enodelist[map.edges[1].first],
                  &image = m.enodelist[map.edges[1].second];
    ASSERT_EQ(master.length(), image.length());
    ASSERT_GT(master.length(), 2);
    // The edges run against each other: the image reads the master backwards.
    const int n = master.length();
    for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(m.pos[image[i]].x, m.pos[master[n + 1 - i]].x + 2, 1e-12);
        EXPECT_NEAR(m.pos[image[i]].y, m.pos[master[n + 1 - i]].y, 1e-12);
    }
}

TEST_F(GridStep, TheGridStepMeshesOneAndTwoDimensionalScripts) {
    ASSERT_TRUE(read(sample("interval_1d.pde"))) << error;
    EXPECT_TRUE(attempt([&] { EXPECT_EQ(Control::do_gridgen(*pd), 6); })) << error;
    EXPECT_NE(job_log_text().find("| Mesh Generation Complete"), std::string::npos);
    EXPECT_GT(pd->mesh->meshdof, 100) << "the coefficients are numbered";

    ASSERT_TRUE(read(sample("two_regions.pde"))) << error;
    EXPECT_TRUE(attempt([&] { EXPECT_EQ(Control::do_gridgen(*pd), 6); })) << error;
    EXPECT_EQ(domain().material_count, 2);
    EXPECT_GT(pd->mesh->meshdof, 100);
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

namespace {

// A movable point on the joint at x = 1 of a one-dimensional script: the
// analysis gives it the joint's mesh node.
TEST_F(GridStep, TheAnalysisGivesAMovablePointOnAJointItsNode) {
    ASSERT_TRUE(read("TITLE 'm'\nCOORDINATES CARTESIAN1\nVARIABLES u\n"
                     "DEFINITIONS P = MOVABLE POINT(1)\nEQUATIONS dxx(u) + 1 = 0\n"
                     "BOUNDARIES REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) TO (2)\n"
                     "  POINT VALUE(u) = 0\nEND\n"))
        << error;
    ASSERT_TRUE(attempt([&] {
        Control::do_gridgen(*pd);
        Control::do_analyze(*pd);
    })) << error;
    const Formulas& f = *pd->formulas;
    int movable = 0;
    for (int n = 1; n <= f.params.count(); ++n)
        if (f.params.record(n).movable_point) movable = n;
    ASSERT_GT(movable, 0);
    const int joint = domain().joints.find_near({1, 0, 0}, domain().tol.axis);
    ASSERT_GT(joint, 0);
    const int node = pd->mesh->jnodelist[joint][1];
    EXPECT_EQ(f.point_nodes[(size_t)movable], node);
    EXPECT_DOUBLE_EQ(pd->mesh->pos[node].x, 1);
}

} // namespace

namespace {

// A two-dimensional domain with SURFACE z = f is meshed as that surface in
// space: every node of the front's mesh lies on it (the front pushes its nodes
// onto the surface to a few parts in 1e9).
TEST_F(GridStep, ADomainWithASurfaceIsMeshedOnIt) {
    ASSERT_TRUE(read("TITLE 's'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n"
                     "SURFACE z = x*y + 1\nBOUNDARIES\n  REGION 1\n"
                     "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"))
        << error;
    ASSERT_TRUE(attempt([&] { EXPECT_EQ(Control::do_gridgen(*pd), 6); })) << error;
    const CompMesh& m = *pd->mesh;
    EXPECT_GT(m.ncells, 100);
    for (int n = 1; n <= m.nnodes; n++)
        if (m.is_live_node(n)) {
            const DPoint3& p = m.pos[n];
            EXPECT_NEAR(p.z, p.x * p.y + 1, 1e-7) << n << " kind " << (int)m.nodekind[n];
        }
}

} // namespace
