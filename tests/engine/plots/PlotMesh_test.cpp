// The plot mesh: linear pieces of high-order and curved cells, shared points
// on shared sides and faces, boundary marks, integrals on REFPOS, the window
// trim, material-interface splits and its tables through compression.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plots/PlotMesh.h"
#include "support/MeshFixtures.h"

namespace {

// Nodes are numbered from 1 in the order they are made, so on a fresh mesh the k-th point of pts
// is node k. The cell definitions in these tests rely on that.
void add_nodes(PlotMesh& m, const std::vector<DPoint3>& pts) {
    for (const DPoint3& p : pts)
        m.new_node(p, 0);
}

// Adds up the size of each live tetrahedron. The absolute value is taken per cell, so pieces of
// opposite orientation cannot cancel and the sum does not depend on node order. Deleted cells
// still occupy an index and have to be skipped.
double abs_volume(PlotMesh& m) {
    double v = 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c))
            v += std::fabs(CoreMesh::tetra_volume(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                                  m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]));
    return v;
}

// A nodal field with the same value at entries 1 to n. Integrating it with value 1 yields the
// length or area of the mesh, which is how the tests below measure it.
DVector constant(int n, double v) {
    DVector d;
    d.resize(n, n);
    for (int i = 1; i <= n; i++)
        d[i] = v;
    return d;
}

// Two triangles on the unit square of the given solution and geometry order.
void two_triangles(PlotMesh& m, int order, int geo) {
    m.set_element(2, order, geo);
    add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Both triangles use nodes 1 and 3, so the diagonal from (0,0) to (1,1) is the one interior
    // side among five.
    m.new_triangle(1, 2, 3, 1);
    m.new_triangle(1, 3, 4, 1);
    m.resolve_nabors2();
    // The side lists are built once the neighbours are known, so that sidecells(s, 2) can tell a
    // boundary side, where it is 0, from the shared diagonal.
    m.build_side_lists(false);
}

} // namespace

TEST(PlotMesh, FreshMeshSummaryAndLinearKind) {
    PlotMesh m(nullptr, 2, nullptr);
    EXPECT_EQ(m.mesh_kind, 2);
    EXPECT_EQ(m.ubasis->id, tri3);
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    m.mesh_summary(f, "T");
    // The stream's buffer and length are valid only after a flush or close, so the file is closed
    // before text is built. The buffer then belongs to the caller, who frees it once the string
    // holds its own copy.
    fclose(f);
    const std::string text(buf, len);
    free(buf);
    // On a mesh without nodes or cells, the summary has to report the reference tables and maps as
    // empty.
    EXPECT_NE(text.find("REFPOS[0] REFCELL[0] DOKMAP=0 KMAP[0] RMAP[0]\n"), std::string::npos)
        << text;
}

TEST(PlotMesh, LinearElementsAreLeftUnchanged) {
    PlotMesh a(nullptr, 2, nullptr);
    two_triangles(a, 1, 1);
    a.linearize(*a.ubasis);
    EXPECT_EQ(a.ncells, 2);
    EXPECT_EQ(a.nnodes, 4);
    PlotMesh t(nullptr, 3, nullptr);
    add_nodes(t, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    t.new_tetrahedron(1, 2, 3, 4, 1);
    t.linearize(*t.ubasis);
    EXPECT_EQ(t.ncells, 1);
    EXPECT_EQ(t.nnodes, 4);
    // The first entry of the basis table has no usable order, and linearize reports that as an
    // error instead of cutting.
    EXPECT_EQ(exec_error([&] { t.linearize(basis_table[0]); }), "BAD ORDER");
}

TEST(PlotMesh, QuadraticTrianglesShareTheirCommonSidePoint) {
    PlotMesh m(nullptr, 2, nullptr);
    two_triangles(m, 2, 1);
    // A side without a second cell is on the boundary. Marking just those sides lets the loop over
    // the new nodes tell inherited marks from the unmarked diagonal.
    for (int s = 1; s <= m.nsides; s++)
        if (m.sidecells(s, 2) == 0) {
            m.sidekind[s] = 2;
            m.sbdid[s] = 7;
        }
    // Each original cell gets its own reference number, so the pieces can be traced back to their
    // parent: four must carry 11 and four 12.
    m.REFCELL[1] = 11;
    m.REFCELL[2] = 12;
    m.linearize(*m.ubasis);
    EXPECT_EQ(m.ubasis->id, tri3);
    EXPECT_EQ(m.ncells, 8);
    EXPECT_EQ(m.nnodes, 4 + 5); // 3 + 3 - 1 side points
    int from11 = 0, from12 = 0;
    for (int c = 1; c <= m.ncells; c++) {
        from11 += m.REFCELL[c] == 11;
        from12 += m.REFCELL[c] == 12;
    }
    EXPECT_EQ(from11, 4);
    EXPECT_EQ(from12, 4);
    // The diagonal's midpoint is interior; the four others lie on the boundary.
    for (int n = 5; n <= m.nnodes; n++) {
        // Nodes 1 to 4 are the original corners, so the new side points start at 5. A point takes
        // kind and boundary id from the side it was made on: the one at (0.5, 0.5) stays 0 and 0,
        // the others get 2 and 7.
        const DPoint3 p = m.pos[n];
        const bool diagonal = std::fabs(p.x - 0.5) < 1e-12 && std::fabs(p.y - 0.5) < 1e-12;
        EXPECT_EQ(m.nbdid[n], diagonal ? 0 : 7) << p.x << "," << p.y;
        EXPECT_EQ(m.nodekind[n], diagonal ? 0 : 2);
        EXPECT_EQ(m.REFPOS[n].x, p.x);
    }
    EXPECT_NEAR(m.integrate(constant(m.nnodes, 1), nullptr), 1.0, 1e-14);
    EXPECT_EQ(m.check_mesh("cut", 0), nullptr);
    // Every interior side has two cells and the neighbours agree.
    int links = 0;
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 3; k++)
            if (m.nabor(c, k) > 0) ++links;
    // Eight triangles have 24 cell sides. Eight of these lie on the boundary, which leaves 16
    // links, two for each of the eight interior sides.
    EXPECT_EQ(links, 16); // 16 sides, 8 of them on the boundary
}

// The solution is linear here and only the geometry is quadratic, so the cut into four must be
// triggered by the geometry order.
TEST(PlotMesh, CurvedSideTriangleIsCutOnItsTrueShape) {
    PlotMesh m(nullptr, 2, nullptr);
    m.set_element(2, 1, 2);
    add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    m.new_triangle(1, 2, 3, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.cellflags[1] |= mesh_flag::curved;
    const int s = m.sidix(1, 1); // node 2 to node 3
    // The bulge is an offset from the middle of the straight side. Nodes 2 and 3 have their
    // midpoint at (0.5, 0.5), so the curve passes through (0.6, 0.6), where the new side point is
    // expected.
    m.bulge[s] = {0.1, 0.1, 0};
    m.linearize(*m.ubasis);
    EXPECT_EQ(m.ncells, 4);
    EXPECT_EQ(m.nnodes, 6);
    bool found = false;
    for (int n = 4; n <= m.nnodes; n++)
        if (std::fabs(m.pos[n].x - 0.6) < 1e-12 && std::fabs(m.pos[n].y - 0.6) < 1e-12)
            found = true;
    EXPECT_TRUE(found) << "midpoint of the curved side not on the curve";
}

TEST(PlotMesh, CubicTrianglesAndTetrahedraOnTheirLattice) {
    PlotMesh t(nullptr, 2, nullptr);
    t.set_element(2, 3, 1);
    add_nodes(t, {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}});
    t.new_triangle(1, 2, 3, 1);
    t.linearize(*t.ubasis);
    // Order n cuts a triangle into n*n pieces on (n+1)(n+2)/2 points. For n = 3 that is 9 pieces
    // and 10 points, one of them inside the cell. The area stays 3 * 3 / 2 = 4.5.
    EXPECT_EQ(t.ncells, 9);
    EXPECT_EQ(t.nnodes, 10);
    EXPECT_NEAR(t.integrate(constant(t.nnodes, 1), nullptr), 4.5, 1e-13);

    struct Case {
        int order, tets, cells, nodes;
    };
    // A tetrahedron of order n gives n^3 pieces on (n+1)(n+2)(n+3)/6 points: 8 and 10 for order 2,
    // 27 and 20 for order 3. In the last case the two cells share the ten points of their common
    // face, so a duplicated face point would push the count above 30.
    for (const Case& k : {Case{2, 1, 8, 10}, Case{3, 1, 27, 20}, Case{3, 2, 54, 30}}) {
        PlotMesh m(nullptr, 3, nullptr);
        m.set_element(3, k.order, 1);
        add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        m.new_tetrahedron(1, 2, 3, 4, 1);
        if (k.tets == 2) { // shares face (2,3,4)
            m.new_node({1, 1, 1}, 0);
            m.new_tetrahedron(2, 3, 4, 5, 1);
        }
        // Measured before the cut, because linearize replaces the cells. The pieces must fill the
        // same volume, 1/6 for one tetrahedron and 1/2 for the pair.
        const double volume = abs_volume(m);
        m.linearize(*m.ubasis);
        EXPECT_EQ(m.ncells, k.cells) << k.order << " " << k.tets;
        EXPECT_EQ(m.nnodes, k.nodes) << k.order << " " << k.tets; // 20 + 20 - 10
        EXPECT_NEAR(abs_volume(m), volume, 1e-13);
        EXPECT_EQ(m.ubasis->id, tet4);
        // The integral is defined for lines and areas; on a tetrahedral mesh it returns exactly 0,
        // which is why volumes are compared through abs_volume.
        EXPECT_EQ(m.integrate(constant(m.nnodes, 1), nullptr), 0.0);
        // Neighbours across the faces of the pieces: each interior face links twice.
        int links = 0;
        for (int c = 1; c <= m.ncells; c++)
            for (int j = 1; j <= 4; j++)
                links += m.nabor(c, j) > 0;
        int faces_inside = 0;
        for (int s = 1; s <= m.nsides; s++)
            faces_inside += m.sidecells(s, 2) > 0;
        EXPECT_EQ(links, 2 * faces_inside);
        // Four faces per cell count an interior face twice and a boundary face once, while nsides
        // counts both once. For order 2 the 8 pieces have 32 faces: 8 interior plus 24 sides in
        // all.
        EXPECT_EQ(4 * m.ncells, faces_inside + m.nsides);
    }
}

TEST(PlotMesh, SegmentsAreCutAndLinkedInOrder) {
    PlotMesh m(nullptr, 1, nullptr);
    m.set_element(1, 3, 1);
    add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}});
    m.new_segment(1, 2, 1);
    m.new_segment(2, 3, 1);
    m.resolve_nabors1();
    m.linearize(*m.ubasis);
    ASSERT_EQ(m.ncells, 6);
    // Each cubic segment adds two inner points: 3 + 2 * 2 = 7 nodes for the six pieces.
    EXPECT_EQ(m.nnodes, 7);
    EXPECT_NEAR(m.integrate(constant(m.nnodes, 1), nullptr), 4.0, 1e-14);
    // Walking from the first cell across node-2 ends visits every piece left to right.
    int c = 1, visited = 1;
    double x = m.pos[m.nodix(c, 2)].x;
    // Neighbour 1 of a segment lies across its node 2, opposite node 1, so following it moves
    // right. The walk starts at cell 1, which must therefore be the leftmost piece, and ends at
    // the border where the neighbour is 0.
    while (m.nabor(c, 1) > 0) {
        const int next = m.nabor(c, 1);
        // The link must hold in both directions, and the two pieces must share the node itself,
        // not just its position.
        EXPECT_EQ(m.nabor(next, 2), c);
        EXPECT_EQ(m.nodix(next, 1), m.nodix(c, 2));
        EXPECT_GT(m.pos[m.nodix(next, 2)].x, x);
        x = m.pos[m.nodix(next, 2)].x;
        c = next;
        ++visited;
    }
    EXPECT_EQ(visited, 6);
    EXPECT_NEAR(x, 4.0, 1e-15);
}

TEST(PlotMesh, IntegralsUseReferencePositionsAndWeights) {
    PlotMesh m(nullptr, 2, nullptr);
    make_square(m, 3);
    DVector x;
    x.resize(m.nnodes, m.nnodes);
    for (int n = 1; n <= m.nnodes; n++)
        x[n] = m.pos[n].x;
    EXPECT_NEAR(m.integrate(x, nullptr), 0.5, 1e-14);
    // The second argument is a nodal weight multiplied into the field. Weighting 1 by x has to
    // match the plain integral of x, 0.5 on the unit square.
    EXPECT_NEAR(m.integrate(constant(m.nnodes, 1), &x), 0.5, 1e-14);
    // A flattened mesh measures with its problem-space positions.
    for (int n = 1; n <= m.nnodes; n++)
        m.REFPOS[n] = {2 * m.pos[n].x, m.pos[n].y, 0};
    // Only REFPOS was stretched; pos still spans the unit square. An area of 2 shows that the
    // integral reads the reference positions.
    EXPECT_NEAR(m.integrate(constant(m.nnodes, 1), nullptr), 2.0, 1e-14);
}

// A zero-area cell crossing the window has nothing to draw: it goes, and the window
// corners it meets are made by the cell beside it (finite positions, that cell's
// overlap with the window).
TEST(PlotMesh, TrimboxDropsAZeroAreaCellItCuts) {
    PlotMesh m(nullptr, 2, nullptr);
    // Nodes 1, 4 and 3 lie on the line y = x, so the first cell has zero area. The second is the
    // half of the unit square below that line.
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {1, 1, 0}}, {{1, 4, 3}, {1, 2, 4}});
    m.resolve_nabors2();
    // The trim interpolates REFPOS as well as pos, so both need sensible values before the cut.
    for (int n = 1; n <= m.nnodes; n++)
        m.REFPOS[n] = m.pos[n];
    m.trimbox({0.2, 0.2, 0.6, 0.6});
    double area = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++) {
            const int n = m.nodix(c, k);
            EXPECT_TRUE(std::isfinite(m.pos[n].x) && std::isfinite(m.pos[n].y)) << c;
            EXPECT_TRUE(std::isfinite(m.REFPOS[n].x) && std::isfinite(m.REFPOS[n].y)) << c;
        }
        const DPoint3 &p = m.pos[m.nodix(c, 1)], &q = m.pos[m.nodix(c, 2)],
                      &r = m.pos[m.nodix(c, 3)];
        // The area is signed, so an inverted piece would lower the sum instead of hiding in it.
        area += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
    }
    // The window measures 0.4 by 0.4, and the line y = x halves it: 0.16 / 2 = 0.08 belongs to the
    // remaining cell.
    EXPECT_NEAR(area, 0.08, 1e-12);
}

// Clipped to a window: the cells keep the part inside (areas add up to the window's
// overlap with the square), every node lies in the window, reference positions are
// interpolated (here x doubled), and the cut cells link up conformingly: a side
// without a neighbour lies on the square's or the window's border.
TEST(PlotMesh, TrimboxCutsCellsBackToTheBox) {
    struct Case {
        DRect2 box;
        double overlap;
    };
    // Boxes are given as xmin, ymin, xmax, ymax. The second spans 0.6 by 0.6, hence 0.36; the
    // third reaches below the square, so only 0.5 by 0.5 counts. The last misses the square, and
    // no live area may remain.
    const Case cases[] = {{{0, 0, 0.3, 0.3}, 0.09},
                          {{0.2, 0.1, 0.8, 0.7}, 0.36},
                          {{0.25, -1, 0.75, 0.5}, 0.25}, // through nodes and past the square
                          {{0.5, 0.5, 2, 2}, 0.25},      // along cell sides
                          {{2, 2, 3, 3}, 0}};
    for (const Case& k : cases) {
        PlotMesh m(nullptr, 2, nullptr);
        m.nodestep = 1; // the node tables move with every new node, also inside one cut
        make_square(m, 4);
        m.resolve_nabors2();
        for (int n = 1; n <= m.nnodes; n++)
            m.REFPOS[n] = {2 * m.pos[n].x, m.pos[n].y, 0};
        m.trimbox(k.box);
        const DRect2& b = k.box;
        // A side is on the border when both ends lie on the same vertical or horizontal line of
        // the square or window. Testing the ends separately would accept a side that runs from one
        // border line to another through the interior.
        auto on_border = [&](const DPoint3& p, const DPoint3& q) {
            auto same = [](double u, double v, double w) {
                return std::fabs(u - w) < 1e-12 && std::fabs(v - w) < 1e-12;
            };
            for (double x : {0.0, 1.0, b.xmin, b.xmax})
                if (same(p.x, q.x, x)) return true;
            for (double y : {0.0, 1.0, b.ymin, b.ymax})
                if (same(p.y, q.y, y)) return true;
            return false;
        };
        double area = 0;
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            const DPoint3 &p = m.pos[m.nodix(c, 1)], &q = m.pos[m.nodix(c, 2)],
                          &r = m.pos[m.nodix(c, 3)];
            const double a = 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
            // Cut pieces must keep a positive orientation, and slivers of zero area must not
            // survive the trim.
            EXPECT_GT(a, 0) << c;
            area += a;
            for (int s = 1; s <= 3; s++) {
                const int x = m.nodix(c, tri_side_nodes[s][0]),
                          y = m.nodix(c, tri_side_nodes[s][1]);
                if (m.nabor(c, s) == 0) {
                    EXPECT_TRUE(on_border(m.pos[x], m.pos[y]))
                        << b.xmin << " " << b.ymin << " cell " << c << " (" << m.pos[x].x << ","
                        << m.pos[x].y << ")-(" << m.pos[y].x << "," << m.pos[y].y << ")";
                }
            }
        }
        EXPECT_NEAR(area, k.overlap, 1e-12) << b.xmin << " " << b.ymin;
        for (int n = 1; n <= m.nnodes; n++) {
            // Nodes that no cell uses any more may remain live outside the window, so they are
            // left out of the position check.
            if (!m.is_live_node(n) || m.nodecells[n].length() == 0) continue;
            EXPECT_TRUE(m.pos[n].x >= b.xmin && m.pos[n].x <= b.xmax && m.pos[n].y >= b.ymin &&
                        m.pos[n].y <= b.ymax)
                << n;
            // Interpolation along a cut side is linear in both tables, so the factor 2 carries
            // over: a node made at x = 0.3 has reference x = 0.6.
            EXPECT_NEAR(m.REFPOS[n].x, 2 * m.pos[n].x, 1e-12);
        }
    }
}

TEST(PlotMesh, Replicate2SplitsInterfaceNodesAndLinksNegatively) {
    for (int materials : {1, 2}) {
        PlotMesh m(nullptr, 2, nullptr);
        make_square(m, 2);
        m.resolve_nabors2();
        for (int c = 1; c <= m.ncells; c++) {
            // The centre of the cell decides its material. Nodes on x = 0.5 would be ambiguous,
            // but no cell centre lies on that line.
            double cx = 0;
            for (int k = 1; k <= 3; k++)
                cx += m.pos[m.nodix(c, k)].x / 3;
            m.cellmat[c] = materials == 2 && cx > 0.5 ? 2 : 1;
        }
        m.replicate2(nullptr);
        int negative = 0;
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 3; k++)
                negative += m.nabor(c, k) < 0;
        // Without an interface the split must change nothing: the 3 by 3 grid keeps its nine nodes
        // and no link turns negative.
        if (materials == 1) {
            EXPECT_EQ(m.nnodes, 9);
            EXPECT_EQ(negative, 0);
            continue;
        }
        EXPECT_EQ(m.nnodes, 12); // the three nodes on x = 0.5 twice
        EXPECT_EQ(negative, 4);  // two interface sides, linked from both sides
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 3; k++) {
                const int n = m.nodix(c, k);
                if (std::fabs(m.pos[n].x - 0.5) > 1e-12) continue;
                // every interface node is owned by one material
                for (int i = 1; i <= m.nodecells[n].length(); i++)
                    EXPECT_EQ(m.cellmat[m.nodecells[n][i]], m.cellmat[c]);
            }
    }
}

TEST(PlotMesh, OwnTablesFollowCompressionAndBoundaryIds) {
    PlotMesh m(nullptr, 2, nullptr);
    make_square(m, 1);
    m.REFCELL[1] = 101;
    m.REFCELL[2] = 102;
    m.refside[2] = 3;
    // Once the first cell is gone, compression moves cell 2 to index 1. Its entries in REFCELL and
    // refside have to move along, or plot data would be attached to the wrong cell.
    m.delete_cell(1);
    m.cell_compress(0, false);
    ASSERT_EQ(m.ncells, 1);
    EXPECT_EQ(m.REFCELL.length(), 1);
    EXPECT_EQ(m.REFCELL[1], 102);
    EXPECT_EQ(m.refside[1], 3);
    m.nodekind[1] = m.nodekind[2] = m.nodekind[3] = 2;
    m.nbdid[1] = m.nbdid[2] = 5;
    m.nbdid[3] = 6;
    EXPECT_EQ(m.common_bdid2(1, 2), 5);
    // The common id is 0 as soon as one node disagrees: 5, 5 and 6 share none.
    EXPECT_EQ(m.common_bdid3(1, 2, 3), 0);
    // A node of kind 0 is interior, so its remaining id 5 must be ignored.
    m.nodekind[2] = 0;
    EXPECT_EQ(m.common_bdid2(1, 2), 0);
}

TEST(PlotMesh, TetrahedronPointsTakeLegIdsBeforeFaceIds) {
    PlotMesh m(nullptr, 3, nullptr);
    m.set_element(3, 3, 1);
    add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    m.new_tetrahedron(1, 2, 3, 4, 1);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    m.build_leg_lists(false);
    // All four faces get kind 3 and id 4, so a new point with other marks can only have got them
    // from the leg marked below.
    for (int s = 1; s <= m.nsides; s++) {
        m.sidekind[s] = 3;
        m.sbdid[s] = 4;
    }
    int a = 0, b = 0;
    m.leg_end_nodes(1, a, b);
    m.legkind[1] = 2;
    m.lbdid[1] = 9;
    // Copied by value because linearize adds nodes, which can move the position table, and
    // renumbers the legs.
    const DPoint3 pa = m.pos[a], pb = m.pos[b];
    m.linearize(*m.ubasis);
    int on_leg = 0;
    for (int n = 5; n <= m.nnodes; n++) {
        const DPoint3 p = m.pos[n];
        // on the segment pa-pb?
        const double t = ((p.x - pa.x) * (pb.x - pa.x) + (p.y - pa.y) * (pb.y - pa.y) +
                          (p.z - pa.z) * (pb.z - pa.z)) /
                         ((pb.x - pa.x) * (pb.x - pa.x) + (pb.y - pa.y) * (pb.y - pa.y) +
                          (pb.z - pa.z) * (pb.z - pa.z));
        const double ex = pa.x + t * (pb.x - pa.x) - p.x, ey = pa.y + t * (pb.y - pa.y) - p.y,
                     ez = pa.z + t * (pb.z - pa.z) - p.z;
        // The residual is the squared distance from the line through the leg, so 1e-24 means 1e-12
        // in length. No range check on t is needed: that line meets the tetrahedron only along the
        // leg.
        const bool leg = ex * ex + ey * ey + ez * ez < 1e-24;
        on_leg += leg;
        // A leg point also lies on two faces with id 4. It must still report 9 and kind 2, so the
        // leg takes precedence.
        EXPECT_EQ(m.nbdid[n], leg ? 9 : 4);
        EXPECT_EQ(m.nodekind[n], leg ? 2 : 3);
    }
    EXPECT_EQ(on_leg, 2);
    int marked_legs = 0;
    for (int l = 1; l <= m.nlegs; l++)
        marked_legs += m.lbdid[l] == 9;
    // The two inner points cut the marked leg into three pieces, and each inherits its id.
    EXPECT_EQ(marked_legs, 3);
}
