// Three-dimensional splits and merges on the unit cube of six tetrahedra,
// whose nodes lie on the joints of a cube domain (eight joints, twelve edges,
// six faces).
#include <cmath>

#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "settings/GlobalData.h"
#include "support/RefineFixtures.h"

namespace {

double linear3(const DPoint3& p) {
    return 1 + 2 * p.x - p.y + 3 * p.z;
}

// Joint (i,j,k) is number 1 + i + 2j + 4k, like build_cube's nodes; faces 1, 2
// at x = 0, 1, faces 3, 4 at y, faces 5, 6 at z; the listed faces and edges
// are curved.
void build_cube_domain(Domain& d, RefineMesh& m, DVector& u, int geometry,
                       std::initializer_list<int> curved_faces = {},
                       std::initializer_list<int> curved_edges = {}) {
    for (int n = 0; n < 8; n++)
        d.joints.add({double(n & 1), double(n >> 1 & 1), double(n >> 2 & 1)}, 0);
    for (int f = 1; f <= 6; f++) {
        d.faces.add(face_surface);
        d.faces[f]->left = 1;
    }
    for (int f : curved_faces)
        d.faces[f]->curve = 1;
    auto faces_of = [](int n, int axis) { return 2 * axis + 1 + (n >> axis & 1); };
    for (int n = 0; n < 8; n++)
        for (int axis = 0; axis < 3; axis++)
            d.joints[n + 1]->faces.push(faces_of(n, axis));
    for (int a = 0; a < 8; a++)
        for (int axis = 0; axis < 3; axis++) {
            const int b = a | 1 << axis;
            if (b == a) continue;
            const int e = d.edges.new_edge(a + 1, b + 1, "");
            for (int other = 0; other < 3; other++)
                if (other != axis) d.edges[e]->faces.push(faces_of(a, other));
        }
    d.edges.joinings();
    ASSERT_EQ(d.edges.count, 12);
    for (int e : curved_edges)
        d.edges[e]->flags |= edge_curve;
    m.ucoflist.push(&u);
    build_cube(m, 1, 1, geometry);
    m.domain = &d;
    for (int n = 1; n <= 8; n++) {
        m.nodekind[n] = 1;
        m.nbdid[n] = n;
    }
    m.build_side_lists(false);
    m.build_leg_lists(false);
    m.build_coefficients();
    set_field(m, u, linear3);
}

double smallest_volume(const CompMesh& m) {
    double least = 1e300;
    for (int c = 1; c <= m.ncells; c++)
        if (m.cellflags[c] & 1)
            least =
                std::min(least, CoreMesh::tetra_volume(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                                       m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]));
    return least;
}

struct CubeDomain : ::testing::Test {
    Domain d{nullptr};
    RefineMesh m;
    DVector u;
    void SetUp() override { build_cube_domain(d, m, u, 1); }

    // Face `image` the image of face `master` under t as the domain's first map;
    // the number of mesh faces linked across it.
    int link_periodic(int master, int image, const Transform3& t) {
        d.tol.geometric = 1e-9;
        Periodic& map = d.periodics.at(d.periodics.one_more());
        map.transform[1] = t;
        if (!t.invert(map.transform[0])) return -1;
        d.faces[image]->image_of = master;
        d.faces[image]->image_map = 1;
        for (int c = 1; c <= m.ncells; c++)
            CoreRefine::fix_bflag3(m, c);
        int linked = 0;
        for (int s = 1; s <= m.nsides; s++)
            for (int k = 1; k <= m.nsides; k++)
                if (m.sbdid[s] == master && m.sbdid[k] == image &&
                    m.match_3d_images(s, k, 1, true, nullptr))
                    ++linked;
        return linked;
    }

    // Every live leg has the kind and boundary id of the domain edge or face
    // under its end nodes; the count of those that do not.
    int leg_faults() const {
        int faults = 0;
        for (int l = 1; l <= m.nlegs; l++) {
            if (!(m.legflags[l] & 1)) continue;
            int a, b;
            m.leg_end_nodes(l, a, b);
            const int e = m.side_edge(a, b), f = e ? 0 : m.side_face(a, b);
            const int kind = e ? 2 : f ? 3 : 0, id = e ? e : f;
            if (m.legkind[l] != kind || m.lbdid[l] != id) ++faults;
        }
        return faults;
    }
};

TEST_F(CubeDomain, LongestLegSplitsKeepTheCubeConsistent) {
    ASSERT_EQ(leg_faults(), 0);
    // The main diagonal is the longest leg: its closed ring of six splits.
    const int n = CoreRefine::subdivide3(m, 1, true);
    EXPECT_EQ(m.ncells, 12);
    EXPECT_DOUBLE_EQ(m.pos[n].x, 0.5);
    EXPECT_DOUBLE_EQ(m.pos[n].z, 0.5);
    EXPECT_EQ(m.nodekind[n], 0);
    EXPECT_EQ(m.splitnest, 0);
    // Then face diagonals and cube edges, three rounds over every cell.
    for (int round = 0; round < 3; round++) {
        const int cells = m.ncells;
        for (int c = 1; c <= cells; c++)
            CoreRefine::subdivide3(m, c, true);
        ASSERT_EQ(m.check_mesh("cube round", 319), nullptr) << round;
        EXPECT_EQ(leg_faults(), 0) << round;
        EXPECT_GT(smallest_volume(m), 0) << round;
        EXPECT_NEAR(live_measure(m), 1, 1e-13) << round;
    }
    int face_nodes = 0, edge_nodes = 0;
    for (int k = 9; k <= m.nnodes; k++) {
        face_nodes += m.nodekind[k] == 3;
        edge_nodes += m.nodekind[k] == 2;
    }
    EXPECT_GT(face_nodes, 0);
    EXPECT_GT(edge_nodes, 0);
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

TEST_F(CubeDomain, SplitNestBoundsTheNeighbourRecursion) {
    // Cells whose ring holds a cell that would rather split another leg.
    auto disagreeing = [](RefineMesh& mesh) {
        SplitStackEntry e;
        for (int c = 1; c <= mesh.ncells; c++) {
            int f, g, p, q;
            double l;
            mesh.longest_leg(c, 0, 0, f, g, l);
            if (CoreRefine::gather_ring(mesh, f, g, e) < 0) continue;
            for (int i = 1; i <= e.kcells.length(); i++) {
                mesh.longest_leg(e.kcells[i], f, g, p, q, l);
                if (!((p == f && q == g) || (p == g && q == f))) return c;
            }
        }
        return 0;
    };
    // Split cells in turn until such a cell exists; the same splits on a twin.
    Domain d2{nullptr};
    RefineMesh m2;
    DVector u2;
    build_cube_domain(d2, m2, u2, 1);
    int cell = 0;
    for (int c = 1; c <= 6 && !cell; c++) {
        CoreRefine::subdivide3(m, c, true);
        CoreRefine::subdivide3(m2, c, true);
        cell = disagreeing(m);
    }
    ASSERT_GT(cell, 0);
    ASSERT_EQ(m2.nnodes, m.nnodes);
    // SPLITNEST 1: the cell splits as it is; 2: the neighbour splits first.
    const int nodes = m.nnodes;
    global_data.split_nest = 1;
    CoreRefine::subdivide3(m, cell, true);
    EXPECT_EQ(m.nnodes, nodes + 1);
    global_data.split_nest = 2;
    CoreRefine::subdivide3(m2, cell, true);
    EXPECT_GT(m2.nnodes, nodes + 1);
    for (CompMesh* mesh : {(CompMesh*)&m, (CompMesh*)&m2}) {
        EXPECT_EQ(mesh->check_mesh("split nest", 319), nullptr);
        EXPECT_EQ(mesh->splitnest, 0);
    }
}

TEST_F(CubeDomain, SplitThenMergeRestoresTheCounts) {
    const int cells = m.ncells, nodes = m.nnodes, sides = m.nsides, legs = m.nlegs;
    m.split_history = 1;
    m.measure.fill(0.8);
    const int n = CoreRefine::subdivide3(m, 1, true);
    for (int c = 1; c <= m.ncells; c++) {
        ASSERT_EQ(m.splitnode[c].length(), 1);
        EXPECT_DOUBLE_EQ(m.measure[c], 0.2);
        m.cellflags[c] &= uint16_t(~mesh_flag::split);
    }
    // w's entry: node 1 the far end, node 2 the new node.
    EXPECT_EQ(m.splitnode[7][1], 18);
    EXPECT_EQ(m.nodix(7, 2), n);
    // A ring cell above the limit keeps every pair.
    m.measure[4] = 2;
    EXPECT_EQ(CompRefine_3d::merge_cell3(m, 1, 1), 0);
    EXPECT_EQ(m.deadcells, 0);
    m.measure[4] = 0.2;
    EXPECT_EQ(CompRefine_3d::merge_cell3(m, 9, 1), 6);
    EXPECT_EQ(m.splitnest, 0);
    for (int c = 1; c <= 6; c++) {
        EXPECT_DOUBLE_EQ(m.measure[c], 0.4);
        EXPECT_EQ(m.splitnode[c].length(), 0);
    }
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, cells);
    EXPECT_EQ(m.nnodes, nodes);
    EXPECT_EQ(m.nsides, sides);
    EXPECT_EQ(m.nlegs, legs);
    EXPECT_EQ(m.check_mesh("cube merged", 319), nullptr);
    EXPECT_EQ(leg_faults(), 0);
    EXPECT_NEAR(live_measure(m), 1, 1e-14);
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

TEST_F(CubeDomain, PeriodicFacesOutsideRefinementAndReconnectionAreRefused) {
    // A cube edge's open ring, one chain end's face made periodic: the bare
    // leg split (which splits no image) refuses it.
    SplitStackEntry e;
    ASSERT_EQ(CoreRefine::gather_ring(m, 1, 2, e), 0);
    const int first = e.kcells[1];
    m.nabor(first, e.rightnab[1]) = -5;
    EXPECT_EQ(exec_error([&] { CoreRefine::split_leg3(m, 1, 2, e); }),
              "Splitting a leg on a periodic face of a three-dimensional mesh is available only "
              "in refinement, which splits its image too");
    EXPECT_EQ(m.ncells, 6);
    m.nabor(first, e.rightnab[1]) = 0;
    m.reconnect = 1;
    EXPECT_EQ(exec_error([&] { CoreRefine::subdivide3(m, 1, true); }),
              "Splitting a cell is not available while the mesh is reconnected: the mesh "
              "reconnection's services are not installed on this mesh");
    EXPECT_EQ(m.ncells, 6);
    EXPECT_EQ(m.splitnest, 0);
}

// The cube periodic in z: face 6 (z = 1) the image of face 5 (z = 0) under the
// shift by (0, 0, 1).  The six-tetrahedron cube's top triangles are its bottom
// ones shifted, so every bottom face has its image.
struct PeriodicCube : CubeDomain {
    void SetUp() override {
        CubeDomain::SetUp();
        Transform3 shift;
        shift.identity();
        shift.t2 = 1;
        ASSERT_EQ(link_periodic(5, 6, shift), 2);
    }
    // Every face on z = 0 or z = 1 faces a cell across the period whose face
    // back is the same triangle shifted, with the side images paired; no other
    // face is periodic.  The number of periodic faces.
    int expect_images_coincide() {
        int periodic = 0;
        for (int c = 1; c <= m.ncells; c++) {
            if (!(m.cellflags[c] & 1)) continue;
            for (int k = 1; k <= 4; k++) {
                int f[3];
                m.face_nodes(c, k, f[0], f[1], f[2]);
                const double z = m.pos[f[0]].z;
                const bool flat = (z == 0 || z == 1) && m.pos[f[1]].z == z && m.pos[f[2]].z == z;
                if (!flat) {
                    EXPECT_GE(m.nabor(c, k), 0) << c << ":" << k;
                    continue;
                }
                ++periodic;
                const int g = -m.nabor(c, k);
                int j = 0;
                if (g > 0 && (m.cellflags[g] & 1))
                    for (int i = 1; i <= 4; i++)
                        if (m.nabor(g, i) == -c) j = i;
                if (j == 0) {
                    ADD_FAILURE() << "cell " << c << " face " << k << ": image " << -g;
                    continue;
                }
                int h[3];
                m.face_nodes(g, j, h[0], h[1], h[2]);
                for (int a : f) {
                    const DPoint3 p = m.pos[a];
                    int hits = 0;
                    for (int b : h) {
                        const DPoint3 q = m.pos[b];
                        hits += std::fabs(p.x - q.x) < 1e-12 && std::fabs(p.y - q.y) < 1e-12 &&
                                std::fabs(std::fabs(p.z - q.z) - 1) < 1e-12;
                    }
                    EXPECT_EQ(hits, 1) << "cell " << c << " face " << k << " node " << a;
                }
                EXPECT_EQ(m.sideimage[m.sidix(c, k)], m.sidix(g, j)) << c << ":" << k;
            }
        }
        return periodic;
    }
};

TEST_F(PeriodicCube, SplitsAtThePeriodicFacesSplitTheirImages) {
    ASSERT_EQ(expect_images_coincide(), 4);
    int before = 4;
    for (int round = 0; round < 3; round++) {
        const int cells = m.ncells;
        for (int c = 1; c <= cells; c++)
            CoreRefine::subdivide3(m, c, true);
        ASSERT_EQ(m.check_mesh("periodic round", 319), nullptr) << round;
        EXPECT_EQ(m.check_periodics(), nullptr) << round;
        const int periodic = expect_images_coincide();
        // Both periodic faces are split alike: as many faces below as above.
        EXPECT_GT(periodic, before) << round;
        EXPECT_EQ(periodic % 2, 0);
        before = periodic;
        EXPECT_NEAR(live_measure(m), 1, 1e-13) << round;
        EXPECT_EQ(m.splitnest, 0);
    }
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

TEST_F(PeriodicCube, MergesAtThePeriodicFacesTakeTheirImagesAlong) {
    m.split_history = 1;
    m.measure.fill(0.8);
    for (int round = 0; round < 2; round++) {
        const int cells = m.ncells;
        for (int c = 1; c <= cells; c++)
            CoreRefine::subdivide3(m, c, true);
    }
    const int split = m.ncells - m.deadcells;
    for (int c = 1; c <= m.ncells; c++)
        m.cellflags[c] &= uint16_t(~mesh_flag::split);
    // A kept cell whose newest split is a leg on the periodic face: its image
    // above the limit holds back that merge on both sides.
    int guarded = 0, slot = 0;
    for (int c = 1; c <= m.ncells && !guarded; c++) {
        const NVector& h = m.splitnode[c];
        if (!(m.cellflags[c] & 1) || h.length() == 0 || h[h.length()] == 18) continue;
        const int je = h[h.length()] >> 4 & 15, jn = h[h.length()] & 15;
        const double z = m.pos[m.nodix(c, je)].z;
        if ((z != 0 && z != 1) || m.pos[m.nodix(c, jn)].z != z) continue;
        for (int k = 1; k <= 4; k++)
            if (m.nabor(c, k) < 0) guarded = c, slot = k;
    }
    ASSERT_GT(guarded, 0);
    const int image = -m.nabor(guarded, slot), entries = m.splitnode[guarded].length();
    const double held = m.measure[image];
    m.measure[image] = 2;
    const int live = m.ncells - m.deadcells;
    EXPECT_EQ(CompRefine_3d::merge_cell3(m, guarded, 1), 0);
    EXPECT_EQ(m.splitnode[guarded].length(), entries);
    EXPECT_EQ(m.nabor(guarded, slot), -image);
    EXPECT_EQ(m.ncells - m.deadcells, live);
    m.measure[image] = held;
    EXPECT_GT(CompRefine_3d::merge_cell3(m, guarded, 1), 0);
    EXPECT_LT(m.ncells - m.deadcells, split);
    expect_images_coincide();
    EXPECT_EQ(m.check_periodics(), nullptr);
    for (int c = 1; c <= m.ncells; c++)
        m.cellflags[c] &= uint16_t(~mesh_flag::merged);
    // Then every recorded split undoes, newest first, pass by pass.
    int merged = 1, passes = 0;
    while (merged > 0 && passes++ < 20) {
        merged = 0;
        for (int c = 1; c <= m.ncells; c++)
            if (m.cellflags[c] & 1) merged += CompRefine_3d::merge_cell3(m, c, 1e9);
        for (int c = 1; c <= m.ncells; c++)
            m.cellflags[c] &= uint16_t(~mesh_flag::merged);
        ASSERT_EQ(m.check_mesh("periodic merge", 319), nullptr) << passes;
        EXPECT_EQ(m.check_periodics(), nullptr) << passes;
        expect_images_coincide();
    }
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, 6);
    EXPECT_EQ(expect_images_coincide(), 4);
    EXPECT_NEAR(live_measure(m), 1, 1e-13);
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

// The cube periodic under the quarter turn about the z axis: face 1 (x = 0) the
// image of face 3 (y = 0).  The axis, the cube edge x = y = 0, lies on both
// faces, so a leg split on it is its own image.
struct QuarterTurnCube : CubeDomain {
    void SetUp() override {
        CubeDomain::SetUp();
        Transform3 turn;
        turn.identity();
        turn.m00 = 0, turn.m01 = -1;
        turn.m10 = 1, turn.m11 = 0;
        ASSERT_EQ(link_periodic(3, 1, turn), 2);
    }
};

TEST_F(QuarterTurnCube, ALegOnTheAxisIsItsOwnImage) {
    // the axis leg (0,0,0)-(0,0,1) first, then every cell's longest leg
    SplitStackEntry e;
    m.splitrec.reset();
    ASSERT_GT(CoreRefine::split_leg3(m, 1, 5, e, true), 0);
    CoreRefine::subdivide_image3(m);
    ASSERT_EQ(m.check_mesh("axis split", 319), nullptr);
    EXPECT_EQ(m.check_periodics(), nullptr);
    for (int round = 0; round < 3; round++) {
        const int cells = m.ncells;
        for (int c = 1; c <= cells; c++)
            CoreRefine::subdivide3(m, c, true);
        ASSERT_EQ(m.check_mesh("quarter turn round", 319), nullptr) << round;
        EXPECT_EQ(m.check_periodics(), nullptr) << round;
        // both periodic faces split alike
        int on[7] = {};
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 4 && (m.cellflags[c] & 1); k++)
                if (m.nabor(c, k) < 0) ++on[m.cell_side_bdid(c, k)];
        EXPECT_EQ(on[1], on[3]) << round;
        EXPECT_GT(on[1], 2) << round;
        EXPECT_NEAR(live_measure(m), 1, 1e-13) << round;
        EXPECT_EQ(m.splitnest, 0);
    }
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

TEST_F(QuarterTurnCube, AnAxisSplitMergesBackWithItsOwnImage) {
    m.split_history = 1;
    m.measure.fill(0.8);
    SplitStackEntry e;
    m.splitrec.reset();
    ASSERT_GT(CoreRefine::split_leg3(m, 1, 5, e, true), 0);
    CoreRefine::subdivide_image3(m);
    ASSERT_EQ(m.check_periodics(), nullptr);
    const int split = m.ncells - m.deadcells;
    ASSERT_GT(split, 6);
    for (int c = 1; c <= m.ncells; c++)
        m.cellflags[c] &= uint16_t(~mesh_flag::split);
    int merged = 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.cellflags[c] & 1) merged += CompRefine_3d::merge_cell3(m, c, 1e9);
    EXPECT_EQ(merged, split - 6);
    ASSERT_EQ(m.check_mesh("axis merge", 319), nullptr);
    EXPECT_EQ(m.check_periodics(), nullptr);
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, 6);
    EXPECT_NEAR(live_measure(m), 1, 1e-13);
    EXPECT_LT(field_error(m, u, linear3), 1e-12);
}

TEST(Split3d, ACurvedLegSplitsOntoItsCurve) {
    // The cube edge (0,0,0)-(1,0,0) bulges outwards (-y) between the curved
    // faces y = 0 and z = 0.
    Domain d{nullptr};
    RefineMesh m;
    DVector u;
    build_cube_domain(d, m, u, 2, {3, 5}, {1});
    SplitStackEntry e;
    ASSERT_EQ(CoreRefine::gather_ring(m, 1, 2, e), 0);
    const int L = m.legix(e.kcells[1], e.llegs[1]);
    ASSERT_TRUE(m.legflags[L] & mesh_flag::warped);
    m.bulge[L] = {0, -0.1, 0};
    const int legs = m.nlegs;
    const int n = CoreRefine::split_leg3(m, 1, 2, e);
    EXPECT_DOUBLE_EQ(m.pos[n].x, 0.5);
    EXPECT_DOUBLE_EQ(m.pos[n].y, -0.1);
    // Both halves bulge a quarter as much.
    const int L2 = legs + 1;
    for (int l : {L, L2}) {
        EXPECT_TRUE(m.legflags[l] & mesh_flag::warped) << l;
        EXPECT_DOUBLE_EQ(m.bulge[l].y, -0.025) << l;
    }
    // The new legs across the curved faces: the mean of the face's legs'
    // bulges (none) minus a quarter of the old bulge.
    int curved_new = 0;
    for (int l = L2 + 1; l <= m.nlegs; l++)
        if (m.legflags[l] & mesh_flag::warped) {
            ++curved_new;
            EXPECT_DOUBLE_EQ(m.bulge[l].y, 0.025) << l;
        }
    EXPECT_EQ(curved_new, 3); // an open chain of two cells has three ring nodes
    EXPECT_EQ(m.check_mesh("curved leg", 319), nullptr);
    EXPECT_GT(smallest_volume(m), 0);
}

} // namespace
