// The edge layout: one node per unit of an edge's running cell count, spaced
// by its size profile; the graded distribution of a segment; the faults of an
// edge without a region; joints on no edge left as fixed points; edge nodes
// copied from a surface below and put back onto their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "support/DomainFixtures.h"
#include "support/DomainScript.h"
#include "support/MeshFixtures.h"

namespace {

// The edge from (0,0) to (L,0) of a one-region domain with the size profile
// h(s) sampled at n equally spaced stations, laid out on a fresh mesh.
struct Layout {
    Domain d{nullptr};
    CompMesh m{nullptr, true, true};
    DomainContext ctx;
    int edge = 0;

    Layout(double L, const std::function<double(double)>& h, int n, bool with_region = true) {
        const int a = joint_at(d, 0, 0), b = joint_at(d, L, 0);
        edge = d.edges.make_line_edge(a, b, d.tol, "");
        Edge& e = d.edges.at(edge);
        e.flags |= edge_live;
        if (with_region) {
            d.regions.add(includereg, 0, 0);
            e.regions.push(1);
            e.side[0] = 1;
        }
        e.fpoint.resize(n, n);
        e.fdist.resize(n, n);
        e.fscale.resize(n, n);
        for (int k = 1; k <= n; k++) {
            const double s = (k - 1) * L / (n - 1);
            e.fdist[k] = s;
            e.fpoint[k] = e.point_at(s);
            e.fscale[k] = h(s);
        }
        BasisTable::build();
        m.domain = &d;
        m.set_basis(2, 1, 1);
        m.assign_joint_nodes();
    }
    // The x positions of the edge's row after the layout.
    std::vector<double> lay_out() {
        grid_edges(m, 0, ctx);
        std::vector<double> x;
        const LVector& row = m.enodelist[edge];
        for (int i = 1; i <= row.length(); i++)
            x.push_back(m.pos[row[i]].x);
        return x;
    }
};

TEST(EdgeLayout, NodesFollowTheRunningCountOfTheSizeProfile) {
    struct Case {
        const char* name;
        std::function<double(double)> h;
        std::vector<double> interior; // expected interior positions
        double tol;
    };
    std::vector<double> tenths, crowded;
    for (int k = 1; k <= 9; k++)
        tenths.push_back(k / 10.0);
    // h(s) = 0.2 - 0.1 s halves along the edge: the count to x is
    // 10 ln(2 / (2 - x)), 10 ln 2 in all, so 7 intervals of 10 ln 2 / 7.
    for (int k = 1; k <= 6; k++)
        crowded.push_back(2 - 2 * std::pow(2.0, -k / 7.0));
    const Case cases[] = {
        {"uniform 0.1", [](double) { return 0.1; }, tenths, 1e-12},
        {"count 1.4", [](double) { return 1 / 1.4; }, {}, 0},
        {"count 1.6", [](double) { return 1 / 1.6; }, {0.5}, 1e-12},
        {"halving", [](double s) { return 0.2 - 0.1 * s; }, crowded, 2e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout t(1, c.h, 2001);
        const std::vector<double> x = t.lay_out();
        ASSERT_EQ(x.size(), c.interior.size() + 2);
        EXPECT_EQ(x.front(), 0);
        EXPECT_EQ(x.back(), 1);
        for (size_t i = 0; i < c.interior.size(); i++)
            EXPECT_NEAR(x[i + 1], c.interior[i], c.tol) << i;
        const LVector& row = t.m.enodelist[t.edge];
        for (int i = 2; i < row.length(); i++) {
            EXPECT_EQ(t.m.nodekind[row[i]], 2);
            EXPECT_EQ(t.m.nbdid[row[i]], t.edge);
            EXPECT_NEAR(t.m.nodescale[row[i]], c.h(x[(size_t)i - 1]), 1e-6);
        }
    }
}

TEST(EdgeLayout, JointsOnNoEdgeStayFixedPoints) {
    Layout t(
        1, [](double) { return 0.25; }, 5);
    const int alone = t.d.joints.add({0.5, 0.5, 0}, 0);
    t.m.assign_joint_nodes();
    EXPECT_EQ(t.d.fixed_points.length(), 3);
    t.lay_out();
    ASSERT_EQ(t.d.fixed_points.length(), 1);
    EXPECT_EQ(t.d.fixed_points[1], t.m.jnodelist[alone][1]);
}

TEST(EdgeLayout, AnEdgeWithoutRegionIsLoggedAndRefused) {
    Layout t(
        1, [](double) { return 0.25; }, 5, false);
    t.d.edges.at(t.edge).side[1] = 3;
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { t.lay_out(); }), "No Region Attached to Edge");
    EXPECT_NE(log.text().find("EDGE 1 LREGION=0 (0,3)\n"), std::string::npos) << log.text();
}

TEST(EdgeLayout, SpreadoutGradesASegmentByTheSameCount) {
    DVector P, Z;
    spreadout(P, Z, 0.1, 0.1, 0.1, 1, 0.25, 1);
    ASSERT_EQ(P.length(), 11);
    for (int k = 1; k <= 11; k++) {
        EXPECT_NEAR(P[k], (k - 1) / 10.0, 1e-12) << k;
        EXPECT_NEAR(Z[k], 0.1, 1e-12) << k;
    }
    spreadout(P, Z, 0.1, 0.1, 0.1, 0, 0.25, 1);
    ASSERT_EQ(P.length(), 1);
    EXPECT_EQ(P[1], 0);
    EXPECT_EQ(Z[1], 0);
    // A minimum count above the running count wins; sizes are capped by the
    // spacing of their neighbours.
    spreadout(P, Z, 0.5, 0.5, 0.5, 1, 0.25, 4);
    ASSERT_EQ(P.length(), 5);
    for (int k = 1; k <= 5; k++) {
        EXPECT_NEAR(P[k], (k - 1) / 4.0, 1e-12);
        EXPECT_NEAR(Z[k], 0.25, 1e-12);
    }
    // Small ends growing at rate 1 toward the middle: the nodes crowd to the ends.
    spreadout(P, Z, 0.01, 1, 0.01, 1, 1, 1);
    const int N = P.length();
    ASSERT_GT(N, 5);
    EXPECT_NEAR(P[N], 1, 1e-12);
    EXPECT_LT(P[2] - P[1], P[N / 2 + 1] - P[N / 2]);
    EXPECT_NEAR(P[2] - P[1], P[N] - P[N - 1], 1e-9) << "symmetric";
}

using SurfaceNodes = DomainScript;

// Copies of a surface below land on this surface by a Newton step in z; late
// edge nodes go back onto their edges (the flat surface z = 0 of a 2-D script).
TEST_F(SurfaceNodes, CopiedAndLateEdgeNodesGoBackOntoTheirEdgeAndSurface) {
    ASSERT_TRUE(build("TITLE 's'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                      "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n",
                      true))
        << error;
    CompMesh below(nullptr, true, true), m(nullptr, true, true);
    for (CompMesh* x : {&below, &m}) {
        x->domain = &domain();
        x->set_basis(2, 1, 1);
        x->assign_joint_nodes();
    }
    grid_edges(below, 0, context());
    const int e = 1;
    const LVector& from = below.enodelist[e];
    ASSERT_GT(from.length(), 3);
    for (int i = 2; i < from.length(); i++)
        below.pos[from[i]].z = 0.5 * i;
    m.enodelist.resize_all(domain().edges.count, 0);
    ASSERT_TRUE(attempt([&] { copy_enodelist(m, e, below, e, context()); })) << error;
    const LVector& row = m.enodelist[e];
    ASSERT_EQ(row.length(), from.length());
    for (int i = 2; i < row.length(); i++) {
        EXPECT_EQ(m.pos[row[i]].x, below.pos[from[i]].x);
        EXPECT_EQ(m.pos[row[i]].y, below.pos[from[i]].y);
        EXPECT_NEAR(m.pos[row[i]].z, 0, 1e-12);
        EXPECT_EQ(m.nodekind[row[i]], 2);
    }
    m.pos[row[2]].z = 9;
    const DPoint3 kept = m.pos[row[2]];
    const int count = m.nnodes;
    DPoint3 q;
    const Edge& edge = domain().edges.at(e);
    for (const DPoint3& off : {DPoint3{0.3, 0.2, 4}, DPoint3{0.7, -0.1, 2}}) {
        const int late = m.new_node(off, 0);
        m.nodekind[late] = 2;
        m.nbdid[late] = e;
        ASSERT_GT(edge.nearest_point(m.pos[late], q, 0), 0.05);
    }
    ASSERT_TRUE(attempt([&] { fix_boundaries(m, count, context()); })) << error;
    for (int late = count + 1; late <= m.nnodes; late++) {
        EXPECT_LT(edge.nearest_point(m.pos[late], q, 0), 1e-12) << late;
        EXPECT_NEAR(m.pos[late].z, 0, 1e-12) << late;
    }
    EXPECT_EQ(m.pos[row[2]].z, kept.z) << "nodes up to the count stay";
}

} // namespace
