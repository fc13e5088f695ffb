// The regular mesh of a table-given surface (REGULAR_MESH): its nodes at the
// grid points of the table inside the regions and at the edges' crossings with
// the grid lines, two triangles per grid cell, the surface heights and node
// scales; a diagonal through grid vertices gives one node at each; an outline
// off the grid's lines is a script error at the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/Domain.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "tables/DLinearTable.h"

namespace {

double height(double x, double y) {
    return x + 2 * y + x * y;
}

// A table file of h = x + 2 y + x y on the lines.
std::string table_file(const std::vector<double>& X, const std::vector<double>& Y) {
    std::string t = " X " + std::to_string(X.size()) + "\n";
    char v[64];
    for (double x : X) {
        std::snprintf(v, sizeof v, " %.17g", x);
        t += v;
    }
    t += "\n Y " + std::to_string(Y.size()) + "\n";
    for (double y : Y) {
        std::snprintf(v, sizeof v, " %.17g", y);
        t += v;
    }
    t += "\n DATA { h }\n";
    for (double y : Y) {
        for (double x : X) {
            std::snprintf(v, sizeof v, " %.17g", height(x, y));
            t += v;
        }
        t += "\n";
    }
    return t;
}

struct TableMesh : DomainScript {
    // The script's domain with SURFACE z = h meshed by the grid step.
    bool mesh(const std::vector<double>& X, const std::vector<double>& Y, const char* ngrid,
              const std::string& outline) {
        write_file("h.tbl", table_file(X, Y));
        if (!read(std::string("TITLE 't'\nSELECT REGULAR_MESH NGRID = ") + ngrid +
                  "\nDEFINITIONS h = TABLE(\"h.tbl\", x, y)\nVARIABLES u\n"
                  "EQUATIONS div(grad(u)) = 0\nSURFACE z = h\nBOUNDARIES\n  REGION 1\n"
                  "    START(0,0) " +
                  outline + "\nEND\n"))
            return false;
        find_magic();
        return attempt([&] { Control::do_gridgen(*pd); });
    }
    // The x, y of the nodes of edge row e, in order.
    std::vector<std::pair<double, double>> row(int e) const {
        const CompMesh& m = *pd->mesh;
        std::vector<std::pair<double, double>> out;
        for (int i = 1; i <= m.enodelist[e].length(); i++) {
            const DPoint3& p = m.pos[m.enodelist[e][i]];
            out.push_back({p.x, p.y});
        }
        return out;
    }
    // Whether edge row e holds the nodes at the points, in order.
    bool row_is(int e, const std::vector<std::pair<double, double>>& points) const {
        const auto r = row(e);
        bool same = r.size() == points.size();
        for (size_t i = 0; same && i < r.size(); i++)
            same = std::fabs(r[i].first - points[i].first) < 1e-12 &&
                   std::fabs(r[i].second - points[i].second) < 1e-12;
        return same;
    }
    int edge_from(double x, double y) const {
        const Domain& d = *pd->domain;
        for (int e = 1; e <= d.edges.count; e++)
            if (const Edge* g = d.edges[e])
                if (g->live() && std::hypot(g->start_point().x - x, g->start_point().y - y) < 1e-12)
                    return e;
        return 0;
    }
};

// With NGRID 2 the plate [0,2] x [0,1] is meshed on the table's lines x = 0,
// 0.5, 1, 1.6, 2 and y = 0, 0.3, 1 with the gap 0.3..1 divided once: a node at
// each of the 20 grid points, 24 counter-clockwise triangles covering the
// plate, the nodes on the surface; the bottom edge's row runs along x, the top
// edge's against it.
TEST_F(TableMesh, ARegularMeshLiesOnTheTablesGrid) {
    const std::vector<double> X = {0, 0.5, 1, 1.6, 2}, Y = {0, 0.3, 1};
    ASSERT_TRUE(mesh(X, Y, "2", "LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE")) << error;
    const CompMesh& m = *pd->mesh;
    const std::vector<double> gy = {0, 0.3, 0.65, 1};
    std::set<std::pair<int, int>> seen;
    DLinearTable t;
    t.dimensionality = 2;
    t.x_axis.copy(pd->domain->table_grid.x);
    t.y_axis.copy(pd->domain->table_grid.y);
    t.values2.copy(pd->domain->table_grid.f2);
    int live = 0;
    for (int n = 1; n <= m.nnodes; n++) {
        if (!m.is_live_node(n)) continue;
        live++;
        const DPoint3& p = m.pos[n];
        int l = -1, j = -1;
        for (int k = 0; k < (int)X.size(); k++)
            if (std::fabs(p.x - X[(size_t)k]) < 1e-12) l = k;
        for (int k = 0; k < (int)gy.size(); k++)
            if (std::fabs(p.y - gy[(size_t)k]) < 1e-12) j = k;
        ASSERT_TRUE(l >= 0 && j >= 0) << "node " << n << " at " << p.x << ", " << p.y;
        EXPECT_TRUE(seen.insert({l, j}).second) << "two nodes at " << p.x << ", " << p.y;
        EXPECT_NEAR(p.z, height(p.x, p.y), 1e-12) << n;
        if (m.nodekind[n] == 0) {
            const auto gap = [](const std::vector<double>& c, int k) {
                return k == 0                   ? c[1] - c[0]
                       : k + 1 == (int)c.size() ? c[(size_t)k] - c[(size_t)k - 1]
                                                : (c[(size_t)k + 1] - c[(size_t)k - 1]) / 2;
            };
            EXPECT_NEAR(m.nodescale[n], std::hypot(gap(X, l), gap(gy, j)), 1e-12) << n;
        } else {
            t.evaluate(p.x, p.y, 0);
            EXPECT_NEAR(m.nodescale[n], (m.nodekind[n] == 2 ? 1.4 : 1) * t.spacing(), 1e-12) << n;
        }
    }
    EXPECT_EQ(live, 20);
    int cells = 0;
    double area = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        cells++;
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &d = m.pos[m.nodix(c, 3)];
        const double s = ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
        EXPECT_GT(s, 0) << c;
        area += s;
    }
    EXPECT_EQ(cells, 24);
    EXPECT_NEAR(area, 2, 1e-12);
    EXPECT_TRUE(row_is(edge_from(0, 0), {{0, 0}, {0.5, 0}, {1, 0}, {1.6, 0}, {2, 0}}));
    EXPECT_TRUE(row_is(edge_from(2, 1), {{2, 1}, {1.6, 1}, {1, 1}, {0.5, 1}, {0, 1}}));
    EXPECT_TRUE(row_is(edge_from(2, 0), {{2, 0}, {2, 0.3}, {2, 0.65}, {2, 1}}));
}

// The triangle (0,0), (2,0), (2,1) on the lines x = 0, 1, 2 and y = 0, 0.5, 1:
// its diagonal crosses an x line and a y line at the vertex (1, 0.5), which
// gives one node, and the grid's triangles follow the diagonal exactly.
TEST_F(TableMesh, AGridVertexOnAnEdgeGivesOneNode) {
    ASSERT_TRUE(mesh({0, 1, 2}, {0, 0.5, 1}, "1", "LINE TO (2,0) TO (2,1) TO CLOSE")) << error;
    EXPECT_TRUE(row_is(edge_from(2, 1), {{2, 1}, {1, 0.5}, {0, 0}}));
    EXPECT_TRUE(row_is(edge_from(0, 0), {{0, 0}, {1, 0}, {2, 0}}));
    const CompMesh& m = *pd->mesh;
    int nodes = 0, cells = 0;
    double area = 0;
    for (int n = 1; n <= m.nnodes; n++)
        nodes += m.is_live_node(n);
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        cells++;
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &d = m.pos[m.nodix(c, 3)];
        area += ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
    }
    EXPECT_EQ(nodes, 6);
    EXPECT_EQ(cells, 4);
    EXPECT_NEAR(area, 1, 1e-12);
}

// A diagonal that misses the grid's vertices leaves its edge nodes outside
// every triangle of the grid: a script error at the SURFACE statement.
TEST_F(TableMesh, AnOutlineOffTheGridLinesIsAScriptErrorAtTheSurface) {
    EXPECT_FALSE(mesh({0, 0.5, 1, 1.6, 2}, {0, 0.3, 1}, "2", "LINE TO (2,0) TO (2,1) TO CLOSE"));
    EXPECT_NE(error.find("must follow the grid's lines"), std::string::npos) << error;
    EXPECT_EQ(error_line, 6);
    EXPECT_EQ(error_category, 100);
}

} // namespace
