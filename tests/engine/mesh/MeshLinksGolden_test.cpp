// The neighbour search and the side and leg builds give, bit for bit, the
// tables recorded from an earlier build: Delaunay meshes in two and three
// dimensions (one region resolved alone too) and triangle soups where sides
// are held by one, two or more cells in either orientation, with dead cells,
// dead nodes and degenerate cells.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/Golden.h"
#include "support/MeshFixtures.h"

namespace {

Digest tables(const CoreMesh& m, int zeros) {
    Digest d;
    d.add(int64_t(zeros));
    d.add(int64_t(m.ncells));
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= m.vertices; k++)
            d.add(int64_t(m.nabor(c, k)));
    return d;
}

Digest sides_and_legs(const CoreMesh& m) {
    Digest d;
    d.add(int64_t(m.nsides));
    d.add(int64_t(m.nlegs));
    for (int c = 1; c <= m.ncells; c++) {
        for (int k = 1; k <= m.vertices; k++)
            d.add(int64_t(m.sidix(c, k)));
        if (m.dim == 3)
            for (int k = 1; k <= 6; k++)
                d.add(int64_t(m.legix(c, k)));
    }
    for (int s = 1; s <= m.nsides; s++) {
        d.add(int64_t(m.sidecells(s, 1)));
        d.add(int64_t(m.sidecells(s, 2)));
    }
    for (int l = 1; l <= m.nlegs; l++) {
        d.add(int64_t(m.lrefnode[l]));
        const LVector& cells = m.legcells[l];
        for (int i = 1; i <= cells.length(); i++)
            d.add(int64_t(cells[i]));
    }
    return d;
}

TEST(MeshLinksGolden, TablesAreThoseRecorded) {
    GoldenTable golden("mesh_links");
    {
        TestMesh m;
        load_delaunay(m, read_delaunay("delaunay2d.txt", 2));
        const int zeros = m.resolve_nabors2();
        golden.check("delaunay2d/nabors", tables(m, zeros));
        m.build_side_lists(true);
        golden.check("delaunay2d/sides", sides_and_legs(m));
    }
    {
        TestMesh m;
        load_delaunay(m, read_delaunay("delaunay3d.txt", 3));
        for (int c = 1; c <= m.ncells; c++)
            m.cellreg[c] = c % 3 == 0 ? 2 : 1;
        m.nabor.fill(-1);
        m.resolve_nabors3(2);
        golden.check("delaunay3d/region", tables(m, 0));
        m.resolve_nabors3(0);
        golden.check("delaunay3d/nabors", tables(m, 0));
        m.build_side_lists(false);
        m.build_leg_lists(true);
        golden.check("delaunay3d/sides_legs", sides_and_legs(m));
    }
    // Soups of random triangles on a 5 x 5 grid of nodes.
    for (int trial = 0; trial < 4; trial++) {
        std::mt19937 rng(100 + trial);
        std::vector<DPoint3> pts;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++)
                pts.push_back({double(i), double(j) + 0.01 * i, 0});
        std::vector<std::array<int, 3>> tris;
        for (int t = 0; t < 60; t++) {
            std::array<int, 3> v;
            for (int& x : v)
                x = 1 + int(rng() % 25);
            if (trial >= 2 && t % 17 == 0) v[2] = v[1]; // degenerate: removed
            tris.push_back(v);
        }
        TestMesh m;
        make_triangles(m, pts, tris);
        if (trial % 2) {
            m.expunge(5);
            m.expunge(11);
            m.delete_node(13);
        }
        const int zeros = m.resolve_nabors2();
        const std::string key = "soup" + std::to_string(trial);
        golden.check(key + "/nabors", tables(m, zeros));
        m.build_side_lists(false);
        golden.check(key + "/sides", sides_and_legs(m));
    }
}

} // namespace
