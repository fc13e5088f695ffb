// Point location: the box tree with its walk, ring search and full scan,
// against a brute-force search over the Delaunay fixtures.
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/CompMesh.h"
#include "runtime/ServiceThreadVector.h"
#include "support/MeshFixtures.h"
#include "support/WxTestEnv.h"

namespace {

// Barycentric coordinates by signed volumes, written independently of the
// mesh's own routines; the smallest.
double min_bary(const CoreMesh& m, int c, const DPoint3& p) {
    auto P = [&](int k) { return m.pos[m.nodix(c, k)]; };
    if (m.dim == 2) {
        auto area = [](const DPoint3& a, const DPoint3& b, const DPoint3& q) {
            return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        };
        const double t = area(P(1), P(2), P(3));
        return std::min(
            {area(P(2), P(3), p) / t, area(P(3), P(1), p) / t, area(P(1), P(2), p) / t});
    }
    auto vol = [](const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
        const DPoint3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z},
            w{d.x - a.x, d.y - a.y, d.z - a.z};
        return u.x * (v.y * w.z - v.z * w.y) - u.y * (v.x * w.z - v.z * w.x) +
               u.z * (v.x * w.y - v.y * w.x);
    };
    const double t = vol(P(1), P(2), P(3), P(4));
    return std::min({vol(p, P(2), P(3), P(4)) / t, vol(P(1), p, P(3), P(4)) / t,
                     vol(P(1), P(2), p, P(4)) / t, vol(P(1), P(2), P(3), p) / t});
}

// Brute force through a grid of cell bounding boxes: the first cell, in
// ascending order, whose smallest coordinate exceeds tol; 0 when none.
struct BruteForce {
    const CoreMesh& m;
    int n = 32;
    std::vector<std::vector<int>> bins;
    explicit BruteForce(const CoreMesh& mesh) : m(mesh) {
        bins.resize(size_t(n * n * n));
        for (int c = 1; c <= m.ncells; c++) {
            int lo[3] = {n, n, n}, hi[3] = {-1, -1, -1};
            for (int k = 1; k <= m.vertices; k++) {
                const DPoint3& q = m.pos[m.nodix(c, k)];
                const double v[3] = {q.x, q.y, q.z};
                for (int a = 0; a < 3; a++) {
                    const int b = bin(a < m.dim ? v[a] : 0);
                    lo[a] = std::min(lo[a], b), hi[a] = std::max(hi[a], b);
                }
            }
            for (int i = lo[0]; i <= hi[0]; i++)
                for (int j = lo[1]; j <= hi[1]; j++)
                    for (int k = lo[2]; k <= hi[2]; k++)
                        bins[size_t((i * n + j) * n + k)].push_back(c);
        }
    }
    int bin(double v) const { return std::clamp(int(v * n), 0, n - 1); }
    int find(const DPoint3& p, double tol) const {
        const auto& list =
            bins[size_t((bin(p.x) * n + bin(p.y)) * n + (m.dim == 3 ? bin(p.z) : 0))];
        for (int c : list)
            if (min_bary(m, c, p) > tol) return c;
        return 0;
    }
    // The first cell of largest smallest coordinate over all cells.
    int best(const DPoint3& p) const {
        int keep = 0;
        double v = -1e300;
        for (int c = 1; c <= m.ncells; c++)
            if (const double b = min_bary(m, c, p); b > v) v = b, keep = c;
        return keep;
    }
};

class CountingMesh : public TestMesh {
public:
    std::atomic<int> centroids{0};
    DPoint3& global_point(DPoint3& out, int c, CellContext& cx) override {
        centroids.fetch_add(1, std::memory_order_relaxed);
        return CoreMesh::global_point(out, c, cx);
    }
};

// Looks points up and compares with the brute force; the ambiguous ones
// (within 1e-12 of a side) are skipped.
void check_random_points(CoreMesh& m, int count, unsigned seed) {
    BruteForce brute(m);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    CellContext cx;
    cx.set_mesh(m);
    CellPoint& pt = cx.point;
    int inside = 0, outside = 0;
    for (int i = 0; i < count; i++) {
        const DPoint3 p{u(rng), u(rng), m.dim == 3 ? u(rng) : 0};
        const int in = brute.find(p, 1e-12);
        const int r = m.finder.find_cell(pt, p, 1e-9, false, 0);
        if (in > 0) {
            ++inside;
            ASSERT_EQ(r, in) << "point " << i << " (" << p.x << ", " << p.y << ", " << p.z << ")";
            EXPECT_EQ(cx.cell, r);
        } else if (brute.find(p, -1e-12) == 0) {
            ++outside;
            ASSERT_LT(r, 0) << "point " << i;
        }
    }
    EXPECT_GT(inside, count * 9 / 10);
    EXPECT_EQ(m.finder.lookup_count(), count);
    EXPECT_EQ(m.finder.full_scan_count(), 0);
    (void)outside;
}

TEST(Finder, RandomPointsInTheTriangleFixtureMatchTheBruteForce) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors2();
    check_random_points(m, 100000, 7);
}

TEST(Finder, RandomPointsInTheTetrahedronFixtureMatchTheBruteForce) {
    const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors3(0);
    check_random_points(m, 20000, 11);
}

// The leaf's cell by the descent from the root through the whole tree.
int descend(const Finder& f, const DPoint3& p) {
    const int32_t* x = f.box.elem;
    DPoint3 c = f.root_centre;
    int v = x[1];
    for (int k = 1; v < 0; k++) {
        const DPoint3& d = f.offsets[k];
        int j = 0;
        if (p.x > c.x)
            j += 1, c.x += d.x;
        else
            c.x -= d.x;
        if (f.dimension > 1) {
            if (p.y > c.y)
                j += 2, c.y += d.y;
            else
                c.y -= d.y;
        }
        if (f.dimension > 2) {
            if (p.z > c.z)
                j += 4, c.z += d.z;
            else
                c.z -= d.z;
        }
        v = x[-v + j];
    }
    return v;
}

TEST(Finder, TheGridStartsTheWalkInTheLeafOfTheFullDescent) {
    // Random points inside and around the mesh, and points on the centres the
    // descent compares with, a step either side of them and beyond any number.
    for (int dim : {2, 3}) {
        SCOPED_TRACE(dim);
        const DelaunayFixture f =
            read_delaunay(dim == 2 ? "delaunay2d.txt" : "delaunay3d.txt", dim);
        TestMesh m;
        load_delaunay(m, f);
        if (dim == 2)
            m.resolve_nabors2();
        else
            m.resolve_nabors3(0);
        m.finder.build_finder(m, "grid");
        const Finder& t = m.finder;
        ASSERT_GT(t.grid_depth, 2);
        ASSERT_LT(t.grid_depth, t.offsets.length()); // leaves below the grid's depth too
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(-0.2, 1.2);
        std::uniform_int_distribution<int> bound(2, t.grid_side);
        const double specials[] = {NAN, HUGE_VAL, -HUGE_VAL, 1e300, -1e300};
        int mismatches = 0;
        for (int i = 0; i < 200000; i++) {
            double q[3] = {u(rng), u(rng), dim == 3 ? u(rng) : 0};
            for (int a = 0; a < dim; a++) {
                const int kind = int(rng() % 8);
                if (kind < 3) {
                    q[a] = t.grid_bounds[a * (t.grid_side + 1) + bound(rng)];
                    if (kind > 0) q[a] = std::nextafter(q[a], kind == 1 ? -HUGE_VAL : HUGE_VAL);
                } else if (kind == 3 && i % 16 == 0) {
                    q[a] = specials[rng() % 5];
                }
            }
            const DPoint3 p{q[0], q[1], q[2]};
            mismatches += t.leaf_cell(p) != descend(t, p);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Finder, OutsidePointsGiveTheNearestCellWithTheFallbackAndTheWalksEndWithout) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors2();
    BruteForce brute(m);
    CellContext cx;
    cx.set_mesh(m);
    const DPoint3 points[] = {{1.2, 0.5, 0}, {-0.3, -0.2, 0}, {0.5, 1.0001, 0}, {3, 4, 0}};
    for (const DPoint3& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const int walk = m.finder.find_cell(cx.point, p, 1e-9, false, 0);
        ASSERT_LT(walk, 0);
        EXPECT_EQ(cx.cell, -walk);
        // A convex mesh: the walk stops at a cell on the hull, beyond its side.
        bool hull = false;
        for (int k = 1; k <= 3; k++)
            hull |= m.nabor(-walk, k) == 0;
        EXPECT_TRUE(hull);
        const int near = m.finder.find_cell(cx.point, p, 1e-9, true, 0);
        ASSERT_LT(near, 0);
        const double best = min_bary(m, brute.best(p), p);
        EXPECT_NEAR(min_bary(m, -near, p), best, 1e-12 * std::fabs(best));
        EXPECT_EQ(cx.cell, -near);
        EXPECT_NEAR(cx.point.local.lam[0] + cx.point.local.lam[1] + cx.point.local.lam[2], 1,
                    1e-12);
    }
    EXPECT_EQ(m.finder.full_scan_count(), 4);
    // A point inside is found by the walk before any scan.
    EXPECT_GT(m.finder.find_cell(cx.point, {0.5, 0.5, 0}, 1e-9, true, 0), 0);
    EXPECT_EQ(m.finder.full_scan_count(), 4);
}

TEST(Finder, TheEvaluatorsLocatorFindsTheCellOrTheNearestNegated) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestMesh m;
    load_delaunay(m, f);
    m.resolve_nabors2();
    BruteForce brute(m);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.01, 0.99);
    for (int i = 0; i < 200; i++) {
        const DPoint3 p{u(rng), u(rng), 0};
        const int in = brute.find(p, 1e-12);
        if (in > 0) {
            EXPECT_EQ(Finder::locate(m, p, 1), in) << i;
        }
    }
    const DPoint3 out{1.3, 0.4, 0};
    const int near = Finder::locate(m, out, 1);
    ASSERT_LT(near, 0);
    EXPECT_NEAR(min_bary(m, -near, out), min_bary(m, brute.best(out), out), 1e-12);
    EXPECT_EQ(m.finder.full_scan_count(), 1);
}

TEST(Finder, APointOnASideBetweenRegionsTakesTheCellOfTheRegionAsked) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
    m.cellreg[2] = 2;
    m.resolve_nabors2();
    CellContext cx;
    cx.set_mesh(m);
    const DPoint3 p{0.5, 0.5, 0};
    const int plain = m.finder.find_cell(cx.point, p, 1e-6, false, 0);
    EXPECT_TRUE(plain == 1 || plain == 2);
    EXPECT_EQ(m.finder.find_cell(cx.point, p, 1e-6, false, 1), 1);
    EXPECT_EQ(m.finder.find_cell(cx.point, p, 1e-6, false, 2), 2);
    // Away from the side the cell holding the point stands.
    EXPECT_EQ(m.finder.find_cell(cx.point, {0.8, 0.2, 0}, 1e-6, false, 2), 1);
}

TEST(Finder, CellsTooCloseForTheTreeAreReachedByTheWalk) {
    // A unit square with a fan of cells 1e-12 across at a corner: their centroids
    // are closer than the tree separates, so only one of them has a leaf.
    const double e = 1e-12;
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {e, 0, 0}, {0, e, 0}, {e, e, 0}},
                   {{1, 5, 7}, {1, 7, 6}, {5, 2, 3}, {5, 3, 7}, {7, 3, 4}, {7, 4, 6}});
    m.resolve_nabors2();
    m.finder.build_finder(m, "fan");
    CellContext cx;
    cx.set_mesh(m);
    EXPECT_EQ(m.finder.find_cell(cx.point, {0.7 * e, 0.2 * e, 0}, 1e-9, false, 0), 1);
    EXPECT_EQ(m.finder.find_cell(cx.point, {0.2 * e, 0.7 * e, 0}, 1e-9, false, 0), 2);
    EXPECT_EQ(m.finder.find_cell(cx.point, {0.9, 0.5, 0}, 1e-9, false, 0), 3);
    EXPECT_STREQ(m.finder.name.c_str(), "fan");
}

TEST(Finder, AWalkThatWouldCycleEndsInTheRingSearch) {
    // Three segments whose ends are joined periodically: a walk toward x = 3.5
    // goes round 3 -> 1 -> 2 -> 3; the ring search from 2 then accepts 3 with a
    // wide tolerance and gives up (the negated start) with a narrow one.
    TestMesh m;
    BasisTable::build();
    m.set_element(1, 1, 1);
    for (int i = 0; i <= 3; i++)
        m.new_node({double(i), 0, 0}, 0);
    for (int i = 1; i <= 3; i++)
        m.new_segment(i, i + 1, 1);
    m.resolve_nabors1();
    ASSERT_EQ(m.nabor(3, 1), 0);
    m.nabor(3, 1) = -1;
    m.nabor(1, 2) = -3;
    CellContext cx;
    cx.set_mesh(m);
    EXPECT_EQ(m.finder.find_cell(cx.point, {3.5, 0, 0}, 0.6, false, 0), 3);
    EXPECT_EQ(m.finder.find_cell(cx.point, {3.5, 0, 0}, 0.1, false, 0), -2);
    // Inside, the walk finds the segment directly.
    EXPECT_EQ(m.finder.find_cell(cx.point, {1.25, 0, 0}, 1e-9, false, 0), 2);
    EXPECT_NEAR(cx.point.local.lam[0], 0.75, 1e-15);
}

TEST(Finder, EightThreadsMakingTheFirstLookupTogetherBuildTheTreeOnce) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    constexpr int workers = 8, per_thread = 2000;
    std::vector<DPoint3> points(per_thread);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    for (DPoint3& p : points)
        p = {u(rng), u(rng), 0};

    struct Work {
        CoreMesh* mesh;
        const std::vector<DPoint3>* points;
        int late; // workers above it start when another has found its first point
        std::vector<std::vector<int>> found;
        std::atomic<int> arrived{0}, first_found{0};
    };
    // Every worker is called once (some with an empty range).  The first
    // lookups come together; a late worker's comes after the build without
    // any other ordering, so its view of the tree rests on the built flag alone.
    auto job = [](void* data, int, int, int worker, int) {
        auto& w = *static_cast<Work*>(data);
        w.arrived.fetch_add(1);
        while (w.arrived.load() < workers) {
        }
        if (worker > w.late)
            while (w.first_found.load(std::memory_order_relaxed) == 0) {
            }
        CellContext cx;
        cx.set_mesh(*w.mesh);
        for (const DPoint3& p : *w.points) {
            w.found[size_t(worker)].push_back(
                w.mesh->finder.find_cell(cx.point, p, 1e-9, false, 0));
            w.first_found.fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    };
    ServiceThreadVector pool(workers, nullptr, nullptr);
    for (int late : {workers, workers / 2}) {
        SCOPED_TRACE(late == workers ? "all together" : "four late");
        CountingMesh m;
        load_delaunay(m, f);
        m.resolve_nabors2();
        m.centroids = 0;
        BruteForce brute(m);
        Work work{&m, &points, late, std::vector<std::vector<int>>(workers + 1), {}, {}};
        pool.parallel_service(job, &work, workers, "first lookups");
        EXPECT_TRUE(m.finder.is_built());
        EXPECT_EQ(m.centroids.load(), m.ncells);
        EXPECT_EQ(m.finder.lookup_count(), workers * per_thread);
        for (int i = 0; i < per_thread; i++) {
            const int want = brute.find(points[size_t(i)], 1e-12);
            for (int w = 1; w <= workers && want > 0; w++)
                ASSERT_EQ(work.found[size_t(w)][size_t(i)], want) << w << " " << i;
        }
    }
}

TEST(Finder, CompressionClearsTheTreeWhichIsRebuiltAtTheNextLookup) {
    TestMesh m;
    make_square(m, 4);
    m.resolve_nabors2();
    CellContext cx;
    cx.set_mesh(m);
    const DPoint3 p{0.95, 0.1, 0};
    const int before = m.finder.find_cell(cx.point, p, 1e-9, false, 0);
    ASSERT_GT(before, 1);
    m.expunge(1);
    m.mesh_compress(0, false);
    EXPECT_FALSE(m.finder.is_built());
    EXPECT_EQ(m.finder.find_cell(cx.point, p, 1e-9, false, 0), before - 1);
    EXPECT_TRUE(m.finder.is_built());
}

TEST(Finder, LookupsWithoutCellsOrDimensionGiveZero) {
    {
        TestMesh m; // no element chosen: dimension 0
        CellContext cx;
        cx.set_mesh(m);
        EXPECT_EQ(m.finder.find_cell(cx.point, {0, 0, 0}, 1e-9, true, 0), 0);
    }
    {
        TestMesh m;
        make_square(m, 1);
        m.resolve_nabors2();
        m.expunge(1);
        m.expunge(2);
        CellContext cx;
        cx.set_mesh(m);
        EXPECT_EQ(m.finder.find_cell(cx.point, {0.5, 0.5, 0}, 1e-9, true, 0), 0);
    }
}

TEST(Finder, InCellTestsByElementKind) {
    TestMesh m;
    make_square(m, 1);
    m.resolve_nabors2();
    CellContext cx;
    cx.set_mesh(m);
    cx.point.position = {0.75, 0.25, 0};
    EXPECT_NEAR(m.min_local_in_cell(1, cx.point), 0.25, 1e-15);
    EXPECT_NEAR(m.min_local_in_cell(2, cx.point), -0.5, 1e-15);
    m.lbasis = &basis_table[no_basis];
    EXPECT_EQ(exec_error([&] { m.min_local_in_cell(1, cx.point); }), "Bad Cell Type (no_basis)");
    m.lbasis = &basis_table[tri3];
    EXPECT_TRUE(m.cell_in_region(1, 0));
    EXPECT_TRUE(m.cell_in_region(1, 1));
    EXPECT_FALSE(m.cell_in_region(1, 2));
    m.cellmat[1] = 3;
    EXPECT_TRUE(m.cell_in_region(1, -3));
    m.expunge(1);
    EXPECT_FALSE(m.cell_in_region(1, 0));
}

} // namespace
