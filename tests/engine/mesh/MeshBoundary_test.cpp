// Boundary kinds, ids and warp bits inferred from the domain.
#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "support/DomainFixtures.h"
#include "support/MeshFixtures.h"

namespace {

// Joints 1..4 at the corners of the unit square, line edges 1 (1-2) to 4 (4-1);
// edge 1 is curved.
struct SquareDomain : ::testing::Test {
    Domain d{nullptr};
    void SetUp() override {
        line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        d.edges.joinings();
        d.edges[1]->flags |= edge_curve;
    }
    // make_square(1): nodes 1 (0,0), 2 (1,0), 3 (0,1), 4 (1,1) on joints 1, 2, 4, 3.
    void attach(CoreMesh& m) {
        m.domain = &d;
        // make_square numbers its nodes row by row while the joints run round the loop, so nodes 3
        // and 4 swap. Entry 0 is unused, as nodes count from 1.
        const int joint_of[5] = {0, 1, 2, 4, 3};
        for (int n = 1; n <= 4; n++) {
            // Kind 1 puts the node on a joint, and nbdid then holds the joint's number; in the
            // tests below kind 2 stands for an edge and kind 3 for a face.
            m.nodekind[n] = 1;
            m.nbdid[n] = joint_of[n];
        }
    }
};

TEST_F(SquareDomain, SidesOnDomainEdges) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 4}, {1, 4, 3}}, 2, 2);
    // The nodes must be on their joints before build_side_lists, which infers each side's kind and
    // id from them.
    attach(m);
    m.resolve_nabors2();
    m.build_side_lists(false);
    struct Expect {
        int a, b, kind, id;
        bool warped;
    };
    // The side 4-3 has joints 3 and 4 at its ends and so lies on edge 3. The diagonal 1-4 joins
    // joints 1 and 3, which share no edge, and stays interior with kind 0 and id 0.
    const Expect sides[] = {{1, 2, 2, 1, true},
                            {2, 4, 2, 2, false},
                            {4, 3, 2, 3, false},
                            {3, 1, 2, 4, false},
                            {1, 4, 0, 0, false}};
    for (const Expect& e : sides) {
        const int c = m.common_cell(e.a, e.b);
        const int s = m.sidix(c, m.side_slot(c, e.a, e.b));
        EXPECT_EQ(m.sidekind[s], e.kind) << e.a << "-" << e.b;
        EXPECT_EQ(m.sbdid[s], e.id) << e.a << "-" << e.b;
        EXPECT_EQ((m.sideflags[s] & mesh_flag::warped) != 0, e.warped) << e.a << "-" << e.b;
    }
    // Only the cell on the curved edge is curved (across it lies no cell); both
    // touch the boundary.
    EXPECT_TRUE(m.cellflags[1] & mesh_flag::curved);
    EXPECT_FALSE(m.cellflags[2] & mesh_flag::curved);
    EXPECT_TRUE(m.cellflags[1] & mesh_flag::boundary);
    EXPECT_TRUE(m.cellflags[2] & mesh_flag::boundary);
    EXPECT_EQ(m.check_mesh("bdid", 2 | 32), nullptr);

    // A straight geometry never warps.
    TestMesh flat;
    make_triangles(flat, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 4}, {1, 4, 3}}, 2,
                   1);
    attach(flat);
    flat.resolve_nabors2();
    flat.build_side_lists(false);
    EXPECT_FALSE(flat.cellflags[1] & mesh_flag::curved);
    // The side still gets its edge number: side 3 of cell 1 lies opposite node 4, between nodes 1
    // and 2.
    EXPECT_EQ(flat.sbdid[flat.sidix(1, 3)], 1);
}

TEST_F(SquareDomain, LegsTakeTheEdgesUnderThem) {
    // A tetrahedron over joints 1, 2 and 4: its legs 1-2 (curved edge 1) and
    // 1-3 (edge 4) lie on domain edges; joints 2 and 4 share no edge.
    for (int geometry : {1, 2}) {
        TestMesh m;
        m.set_element(3, 2, geometry);
        for (int i = 0; i < 4; i++)
            m.new_node({double(i == 1), double(i == 2), double(i == 3)}, 0);
        m.new_tetrahedron(1, 2, 3, 4, 1);
        m.resolve_nabors3(0);
        m.build_side_lists(false);
        // The faces were listed before the domain was attached, so the ids and warp bits checked
        // below come in with build_leg_lists.
        attach(m);
        // attach put node 4 on joint 3, which shares edges with joints 2 and 4. Kind 0 makes it an
        // interior node, and its legs must then take no edge although nbdid still holds 3.
        m.nodekind[4] = 0;
        m.build_leg_lists(false);
        struct Expect {
            int a, b, kind, id;
        };
        for (const Expect& e :
             {Expect{1, 2, 2, 1}, Expect{1, 3, 2, 4}, Expect{2, 3, 0, 0}, Expect{1, 4, 0, 0}}) {
            int l = 0;
            for (int k = 1; k <= 6; k++) {
                int p, q;
                m.cell_leg_nodes(1, k, p, q);
                if ((p == e.a && q == e.b) || (p == e.b && q == e.a)) l = m.legix(1, k);
            }
            EXPECT_EQ(m.legkind[l], e.kind) << e.a << "-" << e.b;
            EXPECT_EQ(m.lbdid[l], e.id) << e.a << "-" << e.b;
            // Only the leg on the curved edge warps, and only with a curved geometry.
            EXPECT_EQ((m.legflags[l] & mesh_flag::warped) != 0, geometry == 2 && e.id == 1);
        }
        EXPECT_TRUE(m.cellflags[1] & mesh_flag::boundary);
        EXPECT_EQ((m.cellflags[1] & mesh_flag::curved) != 0, geometry == 2);
        // The two faces through the curved leg warp with it.
        int warped = 0;
        for (int k = 1; k <= 4; k++)
            warped += (m.sideflags[m.sidix(1, k)] & mesh_flag::warped) != 0;
        EXPECT_EQ(warped, geometry == 2 ? 2 : 0);
        EXPECT_EQ(m.check_mesh("legs", 2 | 4 | 32), nullptr);
    }
}

TEST_F(SquareDomain, EdgeUnderNodes) {
    TestMesh m;
    make_square(m, 1);
    attach(m);
    EXPECT_EQ(m.side_edge(1, 2), 1);
    EXPECT_EQ(m.side_edge(2, 1), 1);
    EXPECT_EQ(m.side_edge(1, 4), 0);
    // Without a domain there is no edge list to search, and two nodes of kind 2 with the same id
    // give that id.
    m.domain = nullptr;
    m.nodekind[1] = m.nodekind[2] = 2;
    m.nbdid[1] = m.nbdid[2] = 6;
    EXPECT_EQ(m.side_edge(1, 2), 6);
    EXPECT_EQ(m.side_face(1, 2), 0);
}

} // namespace

namespace {

// Joints 1..3 carrying face lists, and a tetrahedron of region 1 whose first
// three nodes lie on them.
struct FaceDomain : ::testing::Test {
    Domain d{nullptr};
    TestMesh m;
    void SetUp() override {
        // Only nodekind and nbdid tie nodes to joints here; the positions differ, as for node 2 at
        // (1,0,0) and joint 2 at x = 1, y = 1.
        for (int i = 0; i < 3; i++)
            joint_at(d, i, i * i);
        d.faces.add(face_surface);
        d.faces.add(face_surface);
        m.set_element(3, 1, 1);
        for (int i = 0; i < 4; i++)
            m.new_node({double(i == 1), double(i == 2), double(i == 3)}, 0);
        m.new_tetrahedron(1, 2, 3, 4, 1);
        m.domain = &d;
        for (int n = 1; n <= 3; n++) {
            m.nodekind[n] = 1;
            m.nbdid[n] = n;
        }
    }
    // Adds to the joint's list without clearing it, so a test that tries several layouts empties
    // the lists first.
    void faces_of(int joint, std::initializer_list<int> faces) {
        for (int f : faces)
            d.joints[joint]->faces.push(f);
    }
    // left and right are region numbers; side_face3 takes a face only if one of them is the region
    // it is asked about.
    void sides_of(int face, int left, int right) {
        d.faces[face]->left = left;
        d.faces[face]->right = right;
    }
};

TEST_F(FaceDomain, FaceUnderNodes) {
    faces_of(1, {1});
    faces_of(2, {1, 2});
    faces_of(3, {1});
    LVector nodes;
    for (int n : {1, 2, 3})
        nodes.push(n);
    EXPECT_EQ(m.nodes_face(nodes), 0); // no face node names a candidate
    // A node of kind 3 names face 1 as the candidate, and both joints must then have it in their
    // lists. Joint 2 has faces 1 and 2 but joint 1 only face 1, so candidate 2 fails below.
    m.nodekind[3] = 3;
    m.nbdid[3] = 1;
    EXPECT_EQ(m.nodes_face(nodes), 1);
    m.nbdid[3] = 2;
    EXPECT_EQ(m.nodes_face(nodes), 0); // joint 1 is not on face 2
    nodes.push(4);
    m.nbdid[3] = 1;
    EXPECT_EQ(m.nodes_face(nodes), 0); // an interior node
}

TEST_F(FaceDomain, LegsAndFacesOnADomainFace) {
    faces_of(1, {1});
    faces_of(2, {1});
    faces_of(3, {1});
    sides_of(1, 1, 0);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    for (int k = 1; k <= 6; k++) {
        int p, q;
        m.cell_leg_nodes(1, k, p, q);
        const bool on_face = p != 4 && q != 4;
        EXPECT_EQ(m.legkind[m.legix(1, k)], on_face ? 3 : 0) << p << "-" << q;
        EXPECT_EQ(m.lbdid[m.legix(1, k)], on_face ? 1 : 0) << p << "-" << q;
    }
    // Face 4 is (1,2,3).
    EXPECT_EQ(m.sidekind[m.sidix(1, 4)], 3);
    EXPECT_EQ(m.sbdid[m.sidix(1, 4)], 1);
    EXPECT_EQ(m.sbdid[m.sidix(1, 1)], 0);
    EXPECT_TRUE(m.cellflags[1] & mesh_flag::boundary);
}

TEST_F(FaceDomain, FaceUnderATetrahedronFace) {
    struct Case {
        const char* name;
        std::vector<int> j1, j2, j3;
        int left1, right1, left2, right2;
        int expect;
    };
    // The faces common to the three joints are cut down to those with the cell's region on either
    // side. In the first case face 2 also borders region 1 but is not on joint 1; in the second
    // face 1 is common but borders 7 and 8; in the third both faces stay, and -1 reports the tie.
    const Case cases[] = {
        {"one common face", {1}, {1, 2}, {1, 2}, 1, 0, 1, 0, 1},
        {"the face borders another region", {1}, {1, 2}, {1, 2}, 7, 8, 1, 0, 0},
        {"two faces of the region", {1, 2}, {1, 2}, {1, 2}, 1, 0, 0, 1, -1},
    };
    for (const Case& c : cases) {
        for (int j = 1; j <= 3; j++)
            d.joints[j]->faces.resize(0, 0);
        for (int f : c.j1)
            d.joints[1]->faces.push(f);
        for (int f : c.j2)
            d.joints[2]->faces.push(f);
        for (int f : c.j3)
            d.joints[3]->faces.push(f);
        sides_of(1, c.left1, c.right1);
        sides_of(2, c.left2, c.right2);
        ThreadLog log;
        EXPECT_EQ(m.side_face3(1, 2, 3, 1), c.expect) << c.name;
        if (c.expect == -1) {
            EXPECT_NE(log.text().find("Ambiguous Common_Face (1,2,3)"), std::string::npos);
        }
    }
    // The lists are still those of the ambiguous case, so the 0 comes from node 2 being no longer
    // on a joint.
    m.nodekind[2] = 0;
    EXPECT_EQ(m.side_face3(1, 2, 3, 1), 0);
}

} // namespace

namespace {

TEST(MeshBoundary, TetrahedronFacesTakeTheirTags) {
    Domain d{nullptr};
    d.faces.add(face_surface);
    d.faces.add(face_surface);
    d.faces[2]->curve = 1;
    TestMesh m;
    // Set before the cells are made, since sbdid_tags has rows only with keeptags on.
    m.keeptags = 1;
    m.set_element(3, 2, 2);
    for (int i = 0; i < 5; i++)
        m.new_node({double(i == 1), double(i == 2), double(i == 3) - double(i == 4)}, 0);
    m.new_tetrahedron(1, 2, 3, 4, 1);
    // Node 5 lies below the face (1,2,3), so nodes 2 and 3 change places here to keep the volume
    // positive.
    m.new_tetrahedron(1, 3, 2, 5, 1);
    m.domain = &d;
    // Tags go by cell and local face and must be in before build_side_lists passes them to the
    // sides. No node is placed on the domain, so the tags are the only source of the ids.
    m.sbdid_tags(1, 1) = 1; // straight face
    m.sbdid_tags(1, 2) = 2; // curved face
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    const int s1 = m.sidix(1, 1), s2 = m.sidix(1, 2), s4 = m.sidix(1, 4);
    EXPECT_EQ(m.sbdid[s1], 1);
    EXPECT_EQ(m.sidekind[s1], 3);
    EXPECT_FALSE(m.sideflags[s1] & mesh_flag::warped);
    EXPECT_EQ(m.sbdid[s2], 2);
    EXPECT_TRUE(m.sideflags[s2] & mesh_flag::warped);
    EXPECT_EQ(m.sbdid[s4], 0); // the shared face
    EXPECT_TRUE(m.cellflags[1] & mesh_flag::curved);
    EXPECT_TRUE(m.cellflags[1] & mesh_flag::boundary);
    // Only the cell itself gets the bits in three dimensions.
    EXPECT_FALSE(m.cellflags[2] & mesh_flag::boundary);
}

} // namespace
