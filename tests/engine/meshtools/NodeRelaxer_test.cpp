// Node relaxation: the relaxer's constants and Newton loop, the sweeps of a
// triangle and a tetrahedral mesh, the region filter and the sweep limit, the
// relaxation around a few nodes, the same on any number of workers.
#include "meshtools/NodeRelaxer.h"
#include "meshtools/Relaxation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "mesh/CompMesh.h"
#include "runtime/ServiceThreadVector.h"
#include "support/FieldMesh.h"
#include "support/MeshFixtures.h"
#include "support/WxTestEnv.h"

namespace {

class SweepMesh : public TestMesh {
public:
    int polls = 0;
    void test_interrupt() override { ++polls; }
};

// Boundary nodes of the unit square get kind 2; interior ones are jittered by
// up to `jitter` on each axis.  Returns the regular positions.
std::vector<DPoint3> jitter_interior(CoreMesh& m, double jitter, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-jitter, jitter);
    std::vector<DPoint3> regular(size_t(m.nnodes) + 1);
    for (int n = 1; n <= m.nnodes; n++) {
        DPoint3& p = m.pos[n];
        regular[size_t(n)] = p;
        const bool edge =
            p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1 || (m.dim == 3 && (p.z == 0 || p.z == 1));
        if (edge) {
            m.nodekind[n] = 2;
            continue;
        }
        p.x += u(rng), p.y += u(rng);
        if (m.dim == 3) p.z += u(rng);
    }
    return regular;
}

double rms_offset(const CoreMesh& m, const std::vector<DPoint3>& regular) {
    double sum = 0;
    int count = 0;
    for (int n = 1; n <= m.nnodes; n++) {
        if (m.nodekind[n] != 0) continue;
        const DPoint3& p = m.pos[n];
        const DPoint3& q = regular[size_t(n)];
        sum += (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z);
        ++count;
    }
    return std::sqrt(sum / count);
}

double smallest_measure(CoreMesh& m) {
    CellContext cx;
    double s = 1e300;
    for (int c = 1; c <= m.ncells; c++)
        s = std::min(s, m.cell_measure(c, cx));
    return s;
}

// A regular hexagon of unit radius around node 1 (the only interior node).
void make_hexagon(TestMesh& m) {
    std::vector<DPoint3> pts{{0, 0, 0}};
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < 6; i++) {
        pts.push_back({std::cos(i * M_PI / 3), std::sin(i * M_PI / 3), 0});
        tris.push_back({1, 2 + i, 2 + (i + 1) % 6});
    }
    make_triangles(m, pts, tris);
    for (int n = 2; n <= 7; n++)
        m.nodekind[n] = 2;
}

TEST(NodeRelaxer, TheConstantsComeFromTheStiffness) {
    TestMesh m;
    NodeRelaxer r(m);
    EXPECT_EQ(r.stiffness, 4);
    EXPECT_NEAR(r.a, 3.2530809, 1e-7);
    EXPECT_NEAR(r.k, 0.0628738, 1e-7);
}

TEST(NodeRelaxer, ABalancedNodeStopsAfterOneStepAndAHopelessOneStaysPut) {
    TestMesh m;
    make_hexagon(m);
    NodeRelaxer r(m);
    r.move2(1, nullptr, 1);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_NEAR(m.pos[1].x, 0, 1e-12);
    EXPECT_NEAR(m.pos[1].y, 0, 1e-12);
    // Far outside its ring, every Newton step is about a third of a cell: the
    // loop ends at its limit and the node keeps the position it had.
    m.pos[1] = {60, 1, 0};
    r.move2(1, nullptr, 1);
    EXPECT_EQ(r.iterations, NodeRelaxer::newton_limit);
    EXPECT_EQ(m.pos[1].x, 60);
    EXPECT_EQ(m.pos[1].y, 1);
    // Moved off the centre by a fifth of the radius, it comes back.
    m.pos[1] = {0.2, -0.1, 0};
    r.move2(1, nullptr, 1);
    EXPECT_GT(r.iterations, 1);
    EXPECT_LT(r.iterations, 10);
    EXPECT_NEAR(m.pos[1].x, 0, 1e-6);
    EXPECT_NEAR(m.pos[1].y, 0, 1e-6);
}

TEST(NodeRelaxer, AJitteredSquareRelaxesTowardItsRegularPositions) {
    SweepMesh m;
    make_square(m, 10);
    m.resolve_nabors2();
    const std::vector<DPoint3> regular = jitter_interior(m, 0.01, 5);
    const double before = rms_offset(m, regular);
    DVector scales;
    scales.resize(m.nnodes, m.nnodes);
    scales.fill(0.1);
    m.relax2(0.001, 0, &scales);
    EXPECT_LE(rms_offset(m, regular), before / 2);
    EXPECT_GT(smallest_measure(m), 0);
    EXPECT_GE(m.polls, 1);
    EXPECT_LE(m.polls, 20);
    // Boundary nodes never move.
    for (int n = 1; n <= m.nnodes; n++)
        if (m.nodekind[n] != 0) {
            EXPECT_EQ(m.pos[n].x, regular[size_t(n)].x);
            EXPECT_EQ(m.pos[n].y, regular[size_t(n)].y);
        }
}

TEST(NodeRelaxer, TheRegionFilterLeavesOtherRegionsAlone) {
    SweepMesh m;
    make_square(m, 8);
    m.resolve_nabors2();
    jitter_interior(m, 0.012, 9);
    for (int n = 1; n <= m.nnodes; n++)
        m.nbdid[n] = m.pos[n].x < 0.5 ? 1 : 2;
    std::vector<DPoint3> before(m.pos.begin(), m.pos.end());
    m.relax2(0.001, 1, nullptr);
    int moved = 0;
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& b = before[size_t(n - 1)];
        if (m.nbdid[n] == 2 || m.nodekind[n] != 0) {
            EXPECT_EQ(m.pos[n].x, b.x) << n;
            EXPECT_EQ(m.pos[n].y, b.y) << n;
        } else {
            moved += m.pos[n].x != b.x || m.pos[n].y != b.y;
        }
    }
    EXPECT_GT(moved, 10);
}

TEST(NodeRelaxer, SweepsStopAtTheToleranceOrTheirLimit) {
    struct Case {
        bool interior;
        double tolerance;
        int polls;
    } cases[] = {{false, 0.01, 1}, {true, 0, 20}};
    for (const Case& c : cases) {
        SweepMesh m;
        make_square(m, 4);
        m.resolve_nabors2();
        jitter_interior(m, 0.05, 2);
        if (!c.interior)
            for (int n = 1; n <= m.nnodes; n++)
                m.nodekind[n] = 2;
        m.relax2(c.tolerance, 0, nullptr);
        EXPECT_EQ(m.polls, c.polls) << c.interior;
    }
}

// The minimum of node n's energy worked out from its definition: per cell
// the unit normal of the opposite face toward n, the cell scale
// h = x sqrt(s_n mean(s_face)) lowered to the RMS distance from the face's
// plane of the cell ring's nodes off that face, and Newton steps to rest.
DPoint3 energy_minimum(const CoreMesh& m, int n, const DVector& s, double x, double a, double k,
                       int& capped) {
    struct Face {
        DPoint3 nu;
        double d, h;
    };
    std::vector<Face> faces;
    std::vector<int> ring;
    std::vector<std::array<int, 3>> others;
    const DPoint3 P0 = m.pos[n];
    const LVector& cells = m.nodecells[n];
    for (int j = 1; j <= cells.length(); j++) {
        std::array<int, 3> f{};
        int l = 0;
        for (int v = 1; v <= 4; v++)
            if (m.nodix(cells[j], v) != n) f[size_t(l++)] = m.nodix(cells[j], v);
        others.push_back(f);
        for (int v : f)
            if (std::find(ring.begin(), ring.end(), v) == ring.end()) ring.push_back(v);
    }
    for (const auto& f : others) {
        const DPoint3 &A = m.pos[f[0]], &B = m.pos[f[1]], &C = m.pos[f[2]];
        const DPoint3 u{B.x - A.x, B.y - A.y, B.z - A.z}, v{C.x - A.x, C.y - A.y, C.z - A.z};
        DPoint3 nu{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const double l = std::sqrt(nu.x * nu.x + nu.y * nu.y + nu.z * nu.z);
        nu = {nu.x / l, nu.y / l, nu.z / l};
        double d = nu.x * A.x + nu.y * A.y + nu.z * A.z;
        if (nu.x * P0.x + nu.y * P0.y + nu.z * P0.z - d < 0) nu = {-nu.x, -nu.y, -nu.z}, d = -d;
        double h = x * std::sqrt(s[n] * (s[f[0]] + s[f[1]] + s[f[2]]) / 3);
        double sum = 0;
        int count = 0;
        for (int r : ring) {
            if (r == f[0] || r == f[1] || r == f[2]) continue;
            const DPoint3& q = m.pos[r];
            const double e = nu.x * q.x + nu.y * q.y + nu.z * q.z - d;
            sum += e * e, ++count;
        }
        if (count > 0 && std::sqrt(sum / count) < h) h = std::sqrt(sum / count), ++capped;
        faces.push_back({nu, d, h});
    }
    DPoint3 P = P0;
    for (int step = 0; step < 100; step++) {
        double g[3] = {0, 0, 0}, H[3][3] = {};
        for (const Face& F : faces) {
            const double u = (F.nu.x * P.x + F.nu.y * P.y + F.nu.z * P.z - F.d) / F.h;
            const double e = std::exp(-a * u);
            const double first = (2 * k * u - a * e) / F.h,
                         second = (a * a * e + 2 * k) / (F.h * F.h);
            const double nu[3] = {F.nu.x, F.nu.y, F.nu.z};
            for (int i = 0; i < 3; i++) {
                g[i] += first * nu[i];
                for (int j = 0; j < 3; j++)
                    H[i][j] += second * nu[i] * nu[j];
            }
        }
        // The 3 x 3 system by Cramer's rule.
        auto det = [](const double M[3][3]) {
            return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                   M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                   M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
        };
        const double D = det(H);
        double d[3];
        for (int c = 0; c < 3; c++) {
            double M[3][3];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    M[i][j] = j == c ? -g[i] : H[i][j];
            d[c] = det(M) / D;
        }
        P = {P.x + d[0], P.y + d[1], P.z + d[2]};
        if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) < 1e-14) break;
    }
    return P;
}

// Moves of single nodes against the minimum worked out above, with scales
// that differ node by node: the interior nodes of a jittered cube (24 cells
// each) and the apex of a fan of five cells over a pentagon (an odd count).
TEST(NodeRelaxer, ATetrahedralMoveEndsAtTheMinimumOfTheCappedEnergy) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> scale(0.2, 0.3);
    auto check = [&](CoreMesh& m, const std::vector<int>& nodes, double x) {
        DVector s;
        s.resize(m.nnodes, m.nnodes);
        for (int i = 1; i <= m.nnodes; i++)
            s[i] = scale(rng);
        NodeRelaxer r(m);
        int capped = 0;
        for (int n : nodes) {
            SCOPED_TRACE(testing::Message() << "node " << n);
            const DPoint3 want = energy_minimum(m, n, s, x, r.a, r.k, capped);
            const DPoint3 before = m.pos[n];
            r.move3(n, &s, x);
            EXPECT_LT(r.iterations, NodeRelaxer::newton_limit);
            EXPECT_GT(std::fabs(m.pos[n].x - before.x) + std::fabs(m.pos[n].y - before.y) +
                          std::fabs(m.pos[n].z - before.z),
                      1e-4);
            EXPECT_NEAR(m.pos[n].x, want.x, 1e-6);
            EXPECT_NEAR(m.pos[n].y, want.y, 1e-6);
            EXPECT_NEAR(m.pos[n].z, want.z, 1e-6);
            // The ring: every node of the cells but n, each once.
            std::vector<int> ring(r.last_ring().begin(), r.last_ring().end()), all;
            for (int j = 1; j <= m.nodecells[n].length(); j++)
                for (int v = 1; v <= 4; v++) {
                    const int w = m.nodix(m.nodecells[n][j], v);
                    if (w != n && std::find(all.begin(), all.end(), w) == all.end())
                        all.push_back(w);
                }
            std::sort(ring.begin(), ring.end());
            std::sort(all.begin(), all.end());
            EXPECT_EQ(ring, all);
        }
        return capped;
    };
    {
        CompMesh m(nullptr, true, false);
        build_cube(m, 1, 4);
        jitter_interior(m, 0.03, 5);
        std::vector<int> interior;
        for (int n = 1; n <= m.nnodes; n++)
            if (m.nodekind[n] == 0) interior.push_back(n);
        ASSERT_EQ(interior.size(), 27u);
        EXPECT_EQ(m.nodecells[interior[0]].length(), 24);
        // Some cells keep their scale, some take the ring's.
        const int capped = check(m, interior, 1.2);
        EXPECT_GT(capped, 0);
        EXPECT_LT(capped, 27 * 24);
    }
    int fans = 0;
    for (bool flip : {false, true}) {
        TestMesh m;
        BasisTable::build();
        m.set_element(3, 1, 1);
        m.new_node({0.1, -0.05, 0.4}, 0); // the apex
        m.new_node({0, 0, -0.3}, 0);      // the fan's centre
        for (int i = 0; i < 5; i++)
            m.new_node({std::cos(0.4 * M_PI * i), std::sin(0.4 * M_PI * i), 0}, 0);
        for (int i = 0; i < 5; i++) {
            const int p = 3 + i, q = 3 + (i + 1) % 5;
            m.new_tetrahedron(1, 2, flip ? q : p, flip ? p : q, 1);
        }
        if (smallest_measure(m) <= 0) continue; // the other order is the valid one
        ASSERT_EQ(m.nodecells[1].length(), 5);
        EXPECT_GT(check(m, {1}, 4), 0);
        ++fans;
    }
    EXPECT_EQ(fans, 1);
}

// Scales from no table, or from one that stops short of some nodes, are a
// full table's with 1 for the missing nodes: every move agrees bit for bit.
TEST(NodeRelaxer, ANodeMissingFromTheScaleTableTakesScaleOne) {
    CompMesh m(nullptr, true, false);
    build_cube(m, 1, 4);
    jitter_interior(m, 0.03, 9);
    const std::vector<DPoint3> start(m.pos.elem, m.pos.elem + m.nnodes + 1);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> scale(0.2, 0.3);
    for (const int covered : {-1, m.nnodes / 2}) {
        DVector part, full;
        full.resize(m.nnodes, m.nnodes);
        if (covered >= 0) part.resize(covered, covered);
        for (int i = 1; i <= m.nnodes; i++) {
            full[i] = i <= covered ? scale(rng) : 1.0;
            if (i <= covered) part[i] = full[i];
        }
        NodeRelaxer r(m);
        int moved = 0;
        for (int n = 1; n <= m.nnodes; n++) {
            if (m.nodekind[n] != 0) continue;
            m.pos[n] = start[size_t(n)];
            r.move3(n, covered >= 0 ? &part : nullptr, 1.2);
            const DPoint3 got = m.pos[n];
            m.pos[n] = start[size_t(n)];
            r.move3(n, &full, 1.2);
            const DPoint3& want = m.pos[n];
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z)
                << "node " << n << " covered " << covered << ": " << got.x - want.x << ' '
                << got.y - want.y << ' ' << got.z - want.z;
            moved += want.x != start[size_t(n)].x;
            m.pos[n] = start[size_t(n)];
        }
        EXPECT_EQ(moved, 27) << covered;
    }
}

TEST(NodeRelaxer, AJitteredCubeOfTetrahedraRelaxes) {
    CompMesh m(nullptr, true, false);
    build_cube(m, 1, 4);
    const std::vector<DPoint3> regular = jitter_interior(m, 0.025, 4);
    for (int i = 1; i <= m.nnodes; i++)
        m.nodescale[i] = 0.25;
    const double before = rms_offset(m, regular);
    m.do_relax3(0.001, 5, 0, 1); // another method does nothing
    EXPECT_EQ(rms_offset(m, regular), before);
    m.do_relax3(0.001, 6, 0, 1);
    EXPECT_LE(rms_offset(m, regular), before / 2);
    EXPECT_GT(smallest_measure(m), 0);
}

// A cube relaxed to rest, then one interior node pushed off: the relaxation
// around that node brings it back to its resting place and leaves most of the
// mesh untouched; seeds it may not move (another region, a boundary node) move
// nothing.
TEST(NodeRelaxer, TheRelaxationAroundANodeMendsItAndStaysLocal) {
    CompMesh m(nullptr, true, false);
    build_cube(m, 1, 6);
    jitter_interior(m, 0, 1); // marks the boundary nodes
    for (int i = 1; i <= m.nnodes; i++)
        m.nodescale[i] = 1.0 / 6;
    m.relax3(1e-9, 0, 1);
    const std::vector<DPoint3> rest(m.pos.elem, m.pos.elem + m.nnodes + 1);
    int centre = 0, corner = 0;
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& p = m.pos[n];
        if (std::fabs(p.x - 0.5) + std::fabs(p.y - 0.5) + std::fabs(p.z - 0.5) < 1e-9) centre = n;
        if (p.x == 0 && p.y == 0 && p.z == 0) corner = n;
    }
    ASSERT_GT(centre, 0);
    ASSERT_GT(corner, 0);
    struct Case {
        int seed, filter;
        bool mends;
    } cases[] = {{centre, 0, true}, {centre, 2, false}, {corner, 0, false}};
    for (const Case& c : cases) {
        for (int n = 1; n <= m.nnodes; n++)
            m.pos[n] = rest[size_t(n)];
        m.pos[centre].x += 0.04;
        LVector seeds;
        seeds.push(c.seed);
        relax3_around(m, seeds, 1e-4, c.filter, 1);
        const DPoint3& p = m.pos[centre];
        const double off =
            std::sqrt((p.x - rest[size_t(centre)].x) * (p.x - rest[size_t(centre)].x) +
                      (p.y - rest[size_t(centre)].y) * (p.y - rest[size_t(centre)].y) +
                      (p.z - rest[size_t(centre)].z) * (p.z - rest[size_t(centre)].z));
        int moved = 0, interior = 0;
        for (int n = 1; n <= m.nnodes; n++) {
            if (m.nodekind[n] != 0) continue;
            ++interior;
            if (n != centre && (m.pos[n].x != rest[size_t(n)].x ||
                                m.pos[n].y != rest[size_t(n)].y || m.pos[n].z != rest[size_t(n)].z))
                ++moved;
        }
        if (c.mends) {
            EXPECT_LT(off, 0.004) << c.seed;
            EXPECT_GT(moved, 0);
            EXPECT_LT(moved, interior / 2);
        } else {
            EXPECT_EQ(p.x, rest[size_t(centre)].x + 0.04) << c.seed << ' ' << c.filter;
            EXPECT_EQ(moved, 0);
        }
    }
}

// Sweeps whose moves take what they gathered of a node from a memo give the
// moves of gathering it each time, bit for bit, though every node moves
// between them: the memo keeps nothing that hangs on positions.  A node with
// no room in the memo is gathered each time.
TEST(NodeRelaxer, MovesThroughAGatherMemoAreTheMovesWithoutIt) {
    CompMesh m(nullptr, true, false);
    build_cube(m, 1, 4);
    jitter_interior(m, 0.03, 11);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> scale(0.2, 0.3);
    DVector scales;
    scales.resize(m.nnodes, m.nnodes);
    for (int i = 1; i <= m.nnodes; i++)
        scales[i] = scale(rng);
    const std::vector<DPoint3> start(m.pos.elem, m.pos.elem + m.nnodes + 1);
    std::vector<int> interior;
    for (int n = 1; n <= m.nnodes; n++)
        if (m.nodekind[n] == 0) interior.push_back(n);
    ASSERT_EQ(interior.size(), 27u);
    const int unlisted = interior[13];
    auto sweeps = [&](GatherMemo* memo) {
        for (int n = 1; n <= m.nnodes; n++)
            m.pos[n] = start[size_t(n)];
        NodeRelaxer r(m);
        std::vector<DPoint3> moves;
        for (int sweep = 0; sweep < 3; sweep++)
            for (int n : interior) {
                if (memo && n != unlisted) memo->reserve(m, &n, 1);
                r.move3(n, &scales, 1.1, memo);
                moves.push_back(m.pos[n]);
            }
        return moves;
    };
    const std::vector<DPoint3> want = sweeps(nullptr);
    GatherMemo memo(m.nnodes);
    const std::vector<DPoint3> got = sweeps(&memo);
    ASSERT_EQ(got.size(), want.size());
    int differ = 0, still = 0;
    for (size_t i = 0; i < got.size(); i++) {
        differ += got[i].x != want[i].x || got[i].y != want[i].y || got[i].z != want[i].z;
        still += i >= interior.size() && got[i].x == got[i - interior.size()].x;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_LT(still, 3); // the later sweeps moved the nodes on
    for (int n : interior)
        EXPECT_EQ(memo.holds(n), n != unlisted) << n;
}

} // namespace

// A jittered cube with enough interior nodes for the sweeps to go to the pool:
// every worker count, one included, gives the positions of the sweeps on the
// calling thread bit for bit, and the mesh did relax.
TEST(NodeRelaxer, TheRelaxationAroundNodesIsTheSameOnAnyNumberOfWorkers) {
    CompMesh m(nullptr, true, false);
    build_cube(m, 1, 16);
    const std::vector<DPoint3> regular = jitter_interior(m, 0.015, 7);
    for (int i = 1; i <= m.nnodes; i++)
        m.nodescale[i] = 1.0 / 16;
    const std::vector<DPoint3> start(m.pos.elem, m.pos.elem + m.nnodes + 1);
    LVector seeds;
    for (int n = 1; n <= m.nnodes; n++)
        seeds.push(n);
    relax3_around(m, seeds, 1e-3, 0, 1);
    const std::vector<DPoint3> serial(m.pos.elem, m.pos.elem + m.nnodes + 1);
    EXPECT_LT(rms_offset(m, regular), 0.5 * 0.015);
    for (int workers : {1, 3, 8}) {
        for (int n = 1; n <= m.nnodes; n++)
            m.pos[n] = start[size_t(n)];
        ServiceThreadVector pool(workers, nullptr, nullptr);
        relax3_around(m, seeds, 1e-3, 0, 1, &pool);
        int differ = 0;
        for (int n = 1; n <= m.nnodes; n++) {
            const DPoint3 &p = m.pos[n], &q = serial[size_t(n)];
            differ += p.x != q.x || p.y != q.y || p.z != q.z;
        }
        EXPECT_EQ(differ, 0) << workers << " workers";
    }
}
