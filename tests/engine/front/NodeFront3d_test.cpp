// The three-dimensional front on hand-built shells of boxes: fills that close
// with positive tetrahedra, conforming between regions, thin layers through
// their sheets, a cavity, the index against the plain scans, and a front
// that cannot close.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "front/NodeFront.h"
#include "fe/BasisTable.h"
#include "front/FrontMesh.h"
#include "front/NodeFront3d.h"
#include "problem/PDEData.h"
#include "mesh/CompMesh.h"
#include "support/FrontShells.h"

namespace {

using front_shells::Shells;

struct Case {
    const char* name;
    std::function<void(Shells&)> build;
    int regions;
    std::vector<double> volumes;
    double least_angle; // degrees, what the front makes of the case
    double size = 0.25; // the node scale
    // The front closes facing triangles (as a surface import's does): two
    // separate fronts, around a cavity, share no edge to close tacos along.
    bool tunnels = false;
};

std::vector<Case> cases() {
    return {
        {"unit box",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 4);
             s.box(1, {0, 0, 0}, {4, 4, 4});
         },
         1,
         {1.0},
         15},
        {"box in two layers",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 4);
             s.box(1, {0, 0, 0}, {4, 4, 2});
             s.box(2, {0, 0, 2}, {4, 4, 4});
         },
         2,
         {0.5, 0.5},
         15},
        {"thin layer between two thick ones",
         [](Shells& s) {
             s.axis(0, 0, 1, 4);
             s.axis(1, 0, 1, 4);
             s.axis(2, {0, 0.25, 0.5, 0.51, 0.76, 1.01});
             s.box(1, {0, 0, 0}, {4, 4, 2});
             s.box(2, {0, 0, 2}, {4, 4, 3});
             s.box(3, {0, 0, 3}, {4, 4, 5});
         },
         3,
         {0.5, 0.01, 0.5},
         0},
        {"box with a cavity",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 8);
             s.box(1, {0, 0, 0}, {8, 8, 8});
             s.box(1, {3, 3, 3}, {5, 5, 5}, true);
         },
         1,
         {1 - 0.25 * 0.25 * 0.25},
         0,
         0.125,
         true},
    };
}

// Faces of the live tetrahedra by their sorted nodes: how many cells hold each.
std::map<std::array<int, 3>, std::vector<int>> faces_of(const CompMesh& m) {
    std::map<std::array<int, 3>, std::vector<int>> faces;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        for (int k = 1; k <= 4; k++) {
            int a, b, d;
            m.face_nodes(c, k, a, b, d);
            std::array<int, 3> key{a, b, d};
            std::sort(key.begin(), key.end());
            faces[key].push_back(c);
        }
    }
    return faces;
}

bool on_outer_box(const CompMesh& m, const std::array<int, 3>& f, const Shells& s) {
    for (int a = 0; a < 3; a++) {
        const double lo = s.coords[a].front(), hi = s.coords[a].back();
        auto at = [&](int n) {
            const DPoint3& p = m.pos[n];
            return a == 0 ? p.x : a == 1 ? p.y : p.z;
        };
        bool all_lo = true, all_hi = true;
        for (int n : f) {
            all_lo = all_lo && std::fabs(at(n) - lo) < 1e-12;
            all_hi = all_hi && std::fabs(at(n) - hi) < 1e-12;
        }
        if (all_lo || all_hi) return true;
    }
    return false;
}

TEST(Front3d, EveryFixtureFillsConformingWithPositiveTetrahedra) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        Shells s(k.size);
        k.build(s);
        double total = 0;
        for (int r = 1; r <= k.regions; r++) {
            ASSERT_TRUE(s.fill(r, true, k.tunnels)) << "region " << r;
            double least;
            EXPECT_NEAR(s.volume(r, least), k.volumes[size_t(r - 1)], 1e-12) << "region " << r;
            EXPECT_GT(least, 0) << "region " << r;
            total += k.volumes[size_t(r - 1)];
        }
        EXPECT_TRUE(s.pauses.empty()) << s.pauses.front();
        double least;
        EXPECT_NEAR(s.volume(0, least), total, 1e-12);
        // Every face has two cells, except those on the outer box and on a
        // cavity's walls, which have one.
        for (const auto& [f, cells] : faces_of(s.mesh)) {
            ASSERT_LE(cells.size(), 2u);
            if (cells.size() == 1) {
                const bool cavity = k.name == std::string("box with a cavity");
                EXPECT_TRUE(on_outer_box(s.mesh, f, s) || cavity)
                    << "an inner face with one cell: " << f[0] << " " << f[1] << " " << f[2];
            } else if (s.mesh.cellreg[cells[0]] != s.mesh.cellreg[cells[1]]) {
                EXPECT_FALSE(on_outer_box(s.mesh, f, s));
            }
        }
        s.mesh.resolve_nabors3(0);
        for (int c = 1; c <= s.mesh.ncells; c++)
            for (int j = 1; j <= 4 && s.mesh.is_live_cell(c); j++) {
                const int d = s.mesh.nabor(c, j);
                if (d > 0) {
                    EXPECT_GT(s.mesh.which_nabor(d, c), 0);
                }
            }
        const double angle = front_shells::least_dihedral(s.mesh, 0);
        if (k.least_angle > 0) {
            EXPECT_GT(angle, k.least_angle);
        }
    }
}

TEST(Front3d, TheSearchIndexChangesNothingInTheMesh) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        Shells a(k.size), b(k.size);
        k.build(a);
        k.build(b);
        for (int r = 1; r <= k.regions; r++) {
            a.fill(r, true, k.tunnels);
            b.fill(r, false, k.tunnels);
        }
        const CompMesh &x = a.mesh, &y = b.mesh;
        ASSERT_EQ(x.nnodes, y.nnodes);
        ASSERT_EQ(x.ncells, y.ncells);
        for (int n = 1; n <= x.nnodes; n++) {
            ASSERT_EQ(x.pos[n].x, y.pos[n].x) << n;
            ASSERT_EQ(x.pos[n].y, y.pos[n].y) << n;
            ASSERT_EQ(x.pos[n].z, y.pos[n].z) << n;
            ASSERT_EQ(x.nodescale[n], y.nodescale[n]) << n;
        }
        for (int c = 1; c <= x.ncells; c++) {
            ASSERT_EQ(x.cellflags[c], y.cellflags[c]) << c;
            for (int j = 1; j <= 4; j++) {
                ASSERT_EQ(x.nodix(c, j), y.nodix(c, j)) << c;
                ASSERT_EQ(x.sbdid_tags(c, j), y.sbdid_tags(c, j)) << c;
            }
        }
    }
}

// The pass over all cells leaves a side to its later live neighbour: every
// side ends with the angle and flag of the plain per-cell rebuild in cell
// order, those toward a dead cell too.
TEST(Front3d, TheTacoPassMatchesTheRebuildOfEveryCell) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        Shells s(k.size);
        k.build(s);
        auto nf = s.front(1);
        FrontMesh& f = *nf->front;
        f.cell_resize();
        for (int c = 1; c <= f.ncells; c++)
            f.face_data(c);
        // The last cell dead: its neighbours' sides toward it are theirs alone.
        f.cellflags[f.ncells] &= uint16_t(~1);
        auto run = [&](bool pass) {
            std::fill(f.tacoangle.begin(), f.tacoangle.end(), -1.0);
            std::fill(f.tacoflag.begin(), f.tacoflag.end(), uint8_t(2));
            if (pass)
                f.build_tacos();
            else
                for (int c = 1; c <= f.ncells; c++)
                    f.rebuild_tacos(c);
            return std::make_pair(f.tacoangle, f.tacoflag);
        };
        const auto plain = run(false), pass = run(true);
        ASSERT_EQ(pass.first.size(), plain.first.size());
        int flagged = 0;
        for (int c = 1; c <= f.ncells; c++)
            for (int j = 1; j <= 3; j++) {
                const size_t i = size_t(3 * c + j - 1);
                ASSERT_GE(plain.first[i], 0) << c << " " << j;
                EXPECT_EQ(pass.first[i], plain.first[i]) << c << " " << j;
                EXPECT_EQ(pass.second[i], plain.second[i]) << c << " " << j;
                flagged += plain.second[i];
            }
        EXPECT_GT(flagged, 0);
    }
}

// A thin layer closes through its sheets: prisms of three tetrahedra between
// the two sheets' facing triangles, no node inside.
TEST(Front3d, AThinLayerIsFilledByPrismsBetweenItsSheets) {
    Shells s(0.25);
    s.axis(0, 0, 1, 4);
    s.axis(1, 0, 1, 4);
    s.axis(2, {0, 0.01});
    s.box(1, {0, 0, 0}, {4, 4, 1});
    ASSERT_TRUE(s.fill(1));
    EXPECT_EQ(s.mesh.nnodes, 5 * 5 * 2) << "no node between the sheets";
    EXPECT_EQ(s.mesh.ncells, 3 * 2 * 16);
    double least;
    EXPECT_NEAR(s.volume(1, least), 0.01, 1e-14);
    EXPECT_GT(least, 0);
    // The prisms of 0.25 by 0.01 make no flatter cell than their shape.
    EXPECT_GT(front_shells::least_dihedral(s.mesh, 1), 2.0);
}

// A front that cannot close: the outside of a box (its faces looking out)
// gives no taco and no advance.  The passes lower the acceptance factor by
// 0.1 from EXCLUDERANGE while it stays above 0.11, then the special fixes
// report the front; the region stays empty.
TEST(Front3d, AFrontThatCannotCloseReportsAndLeavesTheRegionEmpty) {
    const double kept = front_settings.exclude_range;
    const struct {
        double exclude;
        int passes;
    } cases[] = {{0.5, 4}, {1.0, 9}, {0.21, 1}, {0.22, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.exclude);
        front_settings.exclude_range = k.exclude;
        Shells s(1.0);
        for (int a = 0; a < 3; a++)
            s.axis(a, 0, 1, 1);
        s.box(1, {0, 0, 0}, {1, 1, 1}, true);
        auto f = s.front(1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(f->growfront3("out", 1, 2) && f->nactive == 0);
        const std::string log =
            testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        EXPECT_EQ(f->nactive, 8);
        EXPECT_EQ(s.mesh.ncells, 0);
        EXPECT_NEAR(f->front->acceptance_factor, k.exclude - 0.1 * k.passes, 1e-12);
        EXPECT_NE(log.find("Mesh Construction Has Failed\nin Layer 2 Region 1!"), std::string::npos)
            << log;
    }
    front_settings.exclude_range = kept;
}

// A tetrahedral shell closes with one taco: its tetrahedron takes two faces,
// the other two meet their opposites and cancel.  With its apexes the
// excluded pair, a taco is never flagged.
TEST(Front3d, ATetrahedralShellClosesWithOneTaco) {
    for (bool excluded : {false, true}) {
        SCOPED_TRACE(excluded);
        CompMesh m(nullptr, true, false);
        BasisTable::build();
        m.set_element(3, 1, 1);
        m.maxscale = 1;
        NodeFront3d nf(nullptr, m, nullptr, true, 1.0, 4.0);
        FrontMesh& f = *nf.front;
        const DPoint3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const DPoint3& q : p) {
            const int t = m.new_node(q, 0);
            m.nodescale[t] = 1;
            const int w = f.new_node(q, 0);
            f.node_resize();
            f.parent[w] = t;
            f.nodescale[w] = 1;
        }
        // Normals into the tetrahedron.
        const int tri[4][3] = {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}};
        for (const auto& t : tri) {
            const int c = f.new_cell(1);
            for (int k = 0; k < 3; k++) {
                f.nodix(c, k + 1) = t[k];
                f.new_nodecell(t[k], c);
            }
        }
        f.resolve_nabors2();
        for (int c = 1; c <= f.ncells; c++)
            f.face_data(c);
        if (excluded) {
            // Every taco's apexes are a pair of opposite edges' ends.
            f.excluded_apex[0] = 3;
            f.excluded_apex[1] = 4;
        }
        f.build_tacos();
        int flagged = 0;
        for (int c = 1; c <= 4; c++)
            for (int k = 1; k <= 3; k++)
                flagged += f.taco_flag(c, k);
        // Six edges, each flagged from both sides: 12; the excluded pair's edge
        // (1, 2) loses its two.
        EXPECT_EQ(flagged, excluded ? 10 : 12);
        EXPECT_EQ(f.do_tacos(false), 1);
        EXPECT_EQ(m.ncells, 1);
        EXPECT_NEAR(m.tet_cell_volume(1), 1.0 / 6, 1e-15);
        int live = 0;
        for (int c = 1; c <= f.ncells; c++)
            live += f.is_live_cell(c);
        EXPECT_EQ(live, 0);
    }
}

// A node's step walks its size field; a new size source for the same front
// gives the step a fresh front under that source takes, not the one before.
TEST(Front3d, ANodesStepFollowsANewSizeSource) {
    BasisTable::build();
    struct Shell {
        CompMesh m{nullptr, true, false};
        std::unique_ptr<NodeFront3d> nf;
        LDVector fine, coarse;
        Shell() {
            m.set_element(3, 1, 1);
            m.maxscale = 1;
            nf = std::make_unique<NodeFront3d>(nullptr, m, nullptr, true, 1.0, 4.0);
            FrontMesh& f = *nf->front;
            const DPoint3 p[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (const DPoint3& q : p) {
                const int t = m.new_node(q, 0);
                m.nodescale[t] = 1;
                const int w = f.new_node(q, 0);
                f.node_resize();
                f.parent[w] = t;
                f.nodescale[w] = 1;
                fine.push(t, 0.1);
                coarse.push(t, 0.6);
            }
            const int tri[4][3] = {{1, 2, 3}, {1, 4, 2}, {1, 3, 4}, {2, 4, 3}};
            for (const auto& t : tri) {
                const int c = f.new_cell(1);
                for (int k = 0; k < 3; k++) {
                    f.nodix(c, k + 1) = t[k];
                    f.new_nodecell(t[k], c);
                }
            }
            f.resolve_nabors2();
            for (int c = 1; c <= f.ncells; c++)
                f.face_data(c);
        }
        double step(const LDVector& features) {
            FrontMesh& f = *nf->front;
            f.set_size_source(&features, nullptr, nullptr, nullptr);
            f.vertex_data(1);
            return f.protoscale[1];
        }
    };
    Shell reused, fresh;
    const double fine = reused.step(reused.fine);
    const double coarse = reused.step(reused.coarse);
    EXPECT_LT(fine, coarse) << "the finer source takes the shorter step";
    EXPECT_EQ(coarse, fresh.step(fresh.coarse));
    EXPECT_EQ(reused.step(reused.fine), fine);
}

// A stop request set on the problem ends the fill with false; without one
// the same fill gives true.
TEST(Front3d, AStopRequestEndsTheFill) {
    PDEData pd(nullptr, "stop", "", 1, false);
    for (int code : {103, 0}) {
        SCOPED_TRACE(code);
        pd.stop_request = code;
        Shells s(0.5);
        for (int a = 0; a < 3; a++)
            s.axis(a, 0, 1, 2);
        s.box(1, {0, 0, 0}, {2, 2, 2});
        auto f = s.front(1);
        f->problem = &pd;
        EXPECT_EQ(f->growfront3("stop", 1, 1), code == 0);
        if (code) {
            EXPECT_EQ(f->relax_hooks3(1), 0);
        }
    }
}

} // namespace

namespace {

// A taco chopped: the double pyramid over a notched polygon, its poles the
// apexes of the taco on the edge (P0, P1), has the polygon's edge (P3, P4)
// crossing between them.  That edge, nearest to the apexes' middle, is split
// at its middle in the front and in the target mesh; with the crossing edge
// moved away from the middle (beyond a tenth of the shorter of the apexes'
// distance and its length) nothing is split.
TEST(Front3d, ATacoIsChoppedAtTheEdgeCrossingBetweenItsApexes) {
    BasisTable::build();
    for (double offset : {0.05, 0.2}) {
        SCOPED_TRACE(offset);
        CompMesh m(nullptr, true, false);
        m.set_element(3, 1, 1);
        m.maxscale = 1;
        NodeFront3d nf(nullptr, m, nullptr, true, 1.0, 4.0);
        FrontMesh& f = *nf.front;
        // N, S, then the polygon P0..P5 (z = 0).
        const DPoint3 p[8] = {{0, 0, 1},
                              {0, 0, -1},
                              {-2, -2, 0},
                              {2, -2, 0},
                              {2, 2, 0},
                              {0.5, 0.5 + offset, 0},
                              {-0.5, -0.5 + offset, 0},
                              {-2, 2, 0}};
        for (const DPoint3& q : p) {
            const int t = m.new_node(q, 0);
            m.nodescale[t] = 1;
            const int w = f.new_node(q, 0);
            f.node_resize();
            f.parent[w] = t;
            f.nodescale[w] = 1;
        }
        for (int i = 0; i < 6; i++) {
            const int a = 3 + i, b = 3 + (i + 1) % 6;
            for (const auto& t : {std::array<int, 3>{1, b, a}, std::array<int, 3>{2, a, b}}) {
                const int c = f.new_cell(1);
                for (int k = 0; k < 3; k++) {
                    f.nodix(c, k + 1) = t[size_t(k)];
                    f.new_nodecell(t[size_t(k)], c);
                }
            }
        }
        // The target holds the crossing edge's leg in one tetrahedron.
        int tet[4] = {6, 7, 1, 3};
        if (CoreMesh::tetra_volume(m.pos[6], m.pos[7], m.pos[1], m.pos[3]) < 0)
            std::swap(tet[0], tet[1]);
        const int cell = m.new_tetrahedron(tet[0], tet[1], tet[2], tet[3], 1);
        const double volume = m.tet_cell_volume(cell);
        f.resolve_nabors2();
        for (int c = 1; c <= f.ncells; c++)
            f.face_data(c);
        Taco t;
        t.apex1 = 1;
        t.hinge1 = 3;
        t.hinge2 = 4;
        t.apex2 = 2;
        t.cell1 = f.common_cell3(1, 3, 4);
        t.cell2 = f.common_cell3(2, 3, 4);
        ASSERT_GT(t.cell1, 0);
        ASSERT_GT(t.cell2, 0);
        const int nodes = f.nnodes;
        const int J = f.split_crossing_edge(t);
        if (offset > 0.1 * std::sqrt(2.0)) {
            EXPECT_EQ(J, 0);
            EXPECT_EQ(f.nnodes, nodes);
            continue;
        }
        ASSERT_GT(J, 0);
        EXPECT_NEAR(f.pos[J].x, 0, 1e-15);
        EXPECT_NEAR(f.pos[J].y, offset, 1e-15);
        EXPECT_NEAR(f.pos[J].z, 0, 1e-15);
        // The split edge's ends are J's neighbours, and J stands for a new
        // target node at the same place.
        EXPECT_TRUE(f.in_ring(J, 6) && f.in_ring(J, 7));
        EXPECT_FALSE(f.in_ring(6, 7));
        const int P = f.parent[J];
        ASSERT_GT(P, 8);
        EXPECT_EQ(m.pos[P].y, f.pos[J].y);
        EXPECT_EQ(f.nodecells[J].length(), 4);
        // The target's tetrahedron split in two at P, its volume kept.
        ASSERT_EQ(m.ncells, 2);
        EXPECT_NEAR(m.tet_cell_volume(1) + m.tet_cell_volume(2), volume, 1e-14);
        EXPECT_NEAR(m.tet_cell_volume(1), volume / 2, 1e-14);
    }
}

} // namespace
