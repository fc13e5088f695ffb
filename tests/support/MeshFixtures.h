// Test helpers for the mesh: an instantiable mesh that records its
// pause-or-quit questions (and, through ThreadLog.h, a capture of the calling
// thread's log), small hand-made meshes and the Delaunay fixtures of tests/data/mesh.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fe/BasisTable.h"
#include "mesh/CoreMesh.h"
#include "runtime/ThreadContext.h"
#include "support/ThreadLog.h"
#include "support/TestUtil.h"

// The text an internal error was raised with ("Error: %s\n<notice>" stripped).
inline std::string exec_error(const std::function<void()>& f) {
    std::string m = error_message(f);
    if (m.rfind("Error: ", 0) == 0) m = m.substr(7);
    const size_t nl = m.find('\n');
    return nl == std::string::npos ? m : m.substr(0, nl);
}

class TestMesh : public CoreMesh {
public:
    std::vector<std::string> questions;
    void pause_quit(const char* message, int) override { questions.emplace_back(message); }
};

// A triangle mesh from points and counter-clockwise node triples.
inline void make_triangles(CoreMesh& m, const std::vector<DPoint3>& pts,
                           const std::vector<std::array<int, 3>>& tris, int order = 1,
                           int geo = 1) {
    BasisTable::build();
    m.set_element(2, order, geo);
    for (const DPoint3& p : pts)
        m.new_node(p, 0);
    for (const auto& t : tris)
        m.new_triangle(t[0], t[1], t[2], 1);
}

// The unit square split into 2 n^2 counter-clockwise triangles.
inline void make_square(CoreMesh& m, int n) {
    std::vector<DPoint3> pts;
    std::vector<std::array<int, 3>> tris;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            pts.push_back({double(i) / n, double(j) / n, 0});
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
            tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    make_triangles(m, pts, tris);
}

// A Delaunay fixture: header counts, points, cells and the tool's neighbour
// table (0 on the hull), all 1-based in file order.
struct DelaunayFixture {
    int d = 0;
    std::vector<long> head;
    std::vector<DPoint3> points;
    std::vector<std::vector<int>> cells, nabors;
};

inline DelaunayFixture read_delaunay(const std::string& name, int d) {
    DelaunayFixture f;
    f.d = d;
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/mesh/" + name);
    EXPECT_TRUE(in.good()) << name;
    f.head.resize(4);
    for (long& h : f.head)
        in >> h;
    f.points.resize(size_t(f.head[0]));
    for (DPoint3& p : f.points) {
        p.z = 0;
        in >> p.x >> p.y;
        if (d == 3) in >> p.z;
    }
    f.cells.assign(size_t(f.head[1]), std::vector<int>(size_t(d + 1)));
    f.nabors = f.cells;
    for (size_t c = 0; c < f.cells.size(); c++) {
        for (int& n : f.cells[c])
            in >> n;
        for (int& a : f.nabors[c])
            in >> a;
    }
    EXPECT_FALSE(in.fail()) << name;
    return f;
}

inline void load_delaunay(CoreMesh& m, const DelaunayFixture& f) {
    BasisTable::build();
    m.set_element(f.d, 1, 1);
    for (const DPoint3& p : f.points)
        m.new_node(p, 0);
    for (const auto& c : f.cells)
        if (f.d == 2)
            m.new_triangle(c[0], c[1], c[2], 1);
        else
            m.new_tetrahedron(c[0], c[1], c[2], c[3], 1);
}

// Sum of the measures of the live cells.
inline double live_measure(CoreMesh& m) {
    CellContext cx;
    double sum = 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.cellflags[c] & 1) sum += m.cell_measure(c, cx);
    return sum;
}
