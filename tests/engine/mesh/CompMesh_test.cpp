// The computational mesh: coefficient numbering, selections, cell loading,
// the coefficient check, compression and value transfer.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "mesh/CompMesh.h"
#include "support/FieldMesh.h"
#include "support/MeshFixtures.h"

namespace {

// Stands in for a mesh whose problem can ask the user: the hook stores the question text in
// questions instead of raising the error that FreeStandingMeshCannotAsk expects, so a test can
// count how often a failed check asked. The hook captures this, so the object must stay at the
// address where it was built.
struct TestCompMesh : CompMesh {
    std::vector<std::string> questions;
    TestCompMesh() : CompMesh(nullptr, false, false) {
        problem_pause_quit = [this](const char* m, int) { questions.emplace_back(m); };
    }
};

// The unit square of 2 n^2 triangles, or a fixture, with sides (and legs)
// built and coefficients numbered for the given order.
void build_2d(TestCompMesh& m, int order, int n, const DelaunayFixture* f = nullptr) {
    BasisTable::build();
    m.set_basis(2, order, 1);
    // A fixture takes precedence and n is then ignored. Neighbours have to be resolved before the
    // side lists, since two cells that meet must share one side.
    if (f) {
        for (const DPoint3& p : f->points)
            m.new_node(p, 0);
        for (const auto& c : f->cells)
            m.new_triangle(c[0], c[1], c[2], 1);
        m.resolve_nabors2();
        m.build_side_lists(order > 2);
    } else {
        build_square(m, order, 1, n);
    }
    // Numbering comes last because it walks nodes, sides and cells that must already exist. A
    // DVector pushed on ucoflist before this call is also sized here, which lets tests write u[g]
    // straight after building.
    m.build_coefficients();
}

void build_3d(TestCompMesh& m, int order, const DelaunayFixture& f) {
    BasisTable::build();
    m.set_basis(3, order, 1);
    for (const DPoint3& p : f.points)
        m.new_node(p, 0);
    for (const auto& c : f.cells)
        m.new_tetrahedron(c[0], c[1], c[2], c[3], 1);
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    // In space the edges of a cell are its legs and the sides are faces, so the flag for cubic
    // order goes to the leg lists here, where build_2d gives it to the side lists.
    m.build_leg_lists(order > 2);
    m.build_coefficients();
}

TEST(CompMesh, DegreesOfFreedom) {
    const DelaunayFixture d2 = read_delaunay("delaunay2d.txt", 2);
    const DelaunayFixture d3 = read_delaunay("delaunay3d.txt", 3);
    struct Case2 {
        int n;
        const DelaunayFixture* f;
        long V, E, T;
    };
    // A square of n by n boxes has (n+1)^2 nodes, 3n^2 + 2n sides and 2n^2 triangles: n = 3 gives
    // 16, 33 and 18.
    const Case2 meshes2[] = {{1, nullptr, 4, 5, 2},
                             {3, nullptr, 16, 33, 18},
                             {0, &d2, d2.head[0], d2.head[2], d2.head[1]}};
    for (const Case2& c : meshes2) {
        // Linear cells carry one coefficient per node, quadratic ones add one per side, cubic ones
        // two per side and one per cell. For n = 3 that is 16, then 16 + 33 = 49, then 16 + 66 +
        // 18 = 100.
        const long expect[4] = {0, c.V, c.V + c.E, c.V + 2 * c.E + c.T};
        for (int order = 1; order <= 3; order++) {
            TestCompMesh m;
            build_2d(m, order, c.n, c.f);
            EXPECT_EQ(m.meshdof, expect[order]) << "order " << order << " V " << c.V;
            EXPECT_EQ(m.check_mesh("dof", 1 | 2 | 16 | 0x100), nullptr);
        }
    }
    const long V = d3.head[0], E = d3.head[2], F = d3.head[3];
    // A cubic tetrahedron has 4 node, 12 edge and 4 face coefficients, 20 in total with none
    // inside, so the last term counts faces and not cells.
    const long expect3[4] = {0, V, V + E, V + 2 * E + F};
    for (int order = 1; order <= 3; order++) {
        TestCompMesh m;
        build_3d(m, order, d3);
        EXPECT_EQ(m.meshdof, expect3[order]) << "order " << order;
        EXPECT_EQ(m.check_mesh("dof", 1 | 2 | 4 | 16 | 0x100), nullptr);
    }
    // Node numbers run node-major, in node order.
    TestCompMesh m;
    build_2d(m, 1, 2);
    for (int n = 1; n <= m.nnodes; n++)
        EXPECT_EQ(m.nodecoflist[1][n], n);
    EXPECT_EQ(m.sidecoflist.length(), 0);
    EXPECT_EQ(m.cellcoflist.length(), 0);
    const int dof = m.meshdof;
    // Numbering again must start afresh: if it appended to the old numbers, the 9 coefficients of
    // this mesh would become 18.
    m.build_coefficients();
    EXPECT_EQ(m.meshdof, dof);
}

TEST(CompMesh, SelectionsMasksAndBasisChoice) {
    TestCompMesh m;
    BasisTable::build();
    // Order 0 leaves the choice to the mesh, which takes cubic triangles in the plane.
    m.set_basis(2, 0, 0);
    EXPECT_EQ(m.ubasis->id, tri10);
    EXPECT_EQ(m.geoorder, 2);
    LVector list;
    // Local coefficients of tri10 run nodes 1 to 3, first side coefficients 4 to 6, second ones 7
    // to 9, cell 10. Side 2 lies opposite node 2, so it owns nodes 1 and 3 and coefficients 4 + 1
    // = 5 and 7 + 1 = 8. With 1 as the last argument only the node part is left.
    EXPECT_EQ(m.select_local_coefs(list, m.side_mask(2), 3), 4);
    const int all[4] = {1, 3, 5, 8};
    for (int i = 1; i <= 4; i++)
        EXPECT_EQ(list[i], all[i - 1]);
    EXPECT_EQ(m.select_local_coefs(list, m.side_mask(2), 1), 2);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(list[2], 3);
    // Leg bits start at bit 8, so leg 4 is bit 11. Together with its end nodes 1 and 4, bits 0 and
    // 3, this makes 0x800 + 0x8 + 0x1 = 0x809.
    EXPECT_EQ(CoreMesh::leg_mask(4), 0x809);
    m.set_basis(3, 1, 0);
    EXPECT_EQ(m.ubasis->id, tet4);
    EXPECT_EQ(m.geoorder, 1);
    // A 3-D face mask: its node, face and leg bits.
    EXPECT_EQ(m.side_mask(4), 0x7 | 1 << 7 | 0x7 << 8);
}

TEST(CompMesh, OrientationFactorsAndCoefficientMap) {
    TestCompMesh m;
    build_2d(m, 3, 1); // cells (1,2,4) and (1,4,3) share side 4-1
    CellContext cx;
    m.load_cell(cx, 1);
    // The loop covers six entries although a triangle has three sides: the spare ones hold the
    // positive factor too.
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(cx.orient[k], 10.392633701232565) << k;
    // Cell 2 sees the side that cell 1 made from node 4 reversed.
    m.load_cell(cx, 2);
    // The factor is positive when the side's reference node is where the cell enters the side
    // going round its nodes. Cell 1 enters at node 4, while cell 2, with nodes (1,4,3), enters at
    // node 1 and gets the minus sign.
    EXPECT_EQ(cx.orient[2], -10.392633701232565);
    EXPECT_EQ(cx.orient[0], 10.392633701232565);
    // A side whose reference node is the cell's local node 1.
    m.srefnode[m.sidix(1, 2)] = m.nodix(1, 1);
    // Factors are computed while a cell is loaded, so a changed reference node shows only after
    // loading again.
    m.load_cell(cx, 1);
    EXPECT_EQ(cx.orient[1], -10.392633701232565);
    ASSERT_EQ(cx.ecofix.length(), 10);
    EXPECT_EQ(cx.ecofix[1], m.nodecoflist[1][m.nodix(1, 1)]);
    EXPECT_EQ(cx.ecofix[8], m.sidecoflist[2][m.sidix(1, 2)]);
    EXPECT_EQ(cx.ecofix[10], m.cellcoflist[1][1]);
    int alt = -1;
    // Locals 7 and 8 are the second coefficients of sides 1 and 2. Only side 2 was reversed above,
    // so only 8 reports the alternate form.
    m.coef_shape(8, 1, nullptr, &alt);
    EXPECT_EQ(alt, 1);
    m.coef_shape(7, 1, nullptr, &alt);
    EXPECT_EQ(alt, 0);
    LVector coefs;
    // These are global numbers listed in the cell's direction round the side, so local node 3
    // comes first, unlike the ascending order of select_local_coefs.
    m.side_coefficients(coefs, 1, 2);
    EXPECT_EQ(coefs.length(), 4);
    EXPECT_EQ(coefs[1], m.nodecoflist[1][m.nodix(1, 3)]);
    EXPECT_EQ(coefs[4], m.sidecoflist[2][m.sidix(1, 2)]);
}

TEST(CompMesh, CoefficientCheckReports) {
    {
        TestCompMesh m;
        build_2d(m, 2, 2);
        ThreadLog log;
        m.nodecoflist[1][4] = m.meshdof + 5;
        const char* r = m.check_mesh("bad", 0x100);
        // This has to be an ASSERT: building a std::string from a null pointer below would be
        // undefined behaviour.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r),
                  "BAD Node[1][4] COEFFICIENT REFERENCE " + std::to_string(m.meshdof + 5) + "!");
        EXPECT_EQ(m.questions.size(), 1u);
    }
    {
        TestCompMesh m;
        build_2d(m, 2, 2);
        ThreadLog log;
        const int N = m.meshdof;
        m.ucofflags[3] = 0;
        const char* r = m.check_mesh("bad", 0x100);
        ASSERT_NE(r, nullptr);
        // Coefficient 3 is marked dead but still referenced, so it counts on both sides of the
        // sum: for the 25 coefficients of this mesh the report reads (25+1)26:25.
        const std::string expect = "MESHDOF MISMATCH (" + std::to_string(N) + "+1)" +
                                   std::to_string(N + 1) + ":" + std::to_string(N) + "!";
        EXPECT_EQ(std::string(r), expect);
        EXPECT_NE(log.text().find("DEAD COEFFICIENT 3 REFERENCED \n"), std::string::npos);
    }
    {
        // Deleting a node kills its coefficient, leaving the number in the
        // list; a copy moves the coefficient, so deleting the source spares it.
        TestCompMesh m;
        build_2d(m, 1, 1);
        const int g3 = m.nodecoflist[1][3], g4 = m.nodecoflist[1][4];
        m.delete_node(3);
        EXPECT_EQ(m.nodecoflist[1][3], g3);
        EXPECT_EQ(m.ucofindex[g3], 0);
        EXPECT_EQ(m.ucofflags[g3], 0);
        // The destination comes first: node 3 takes over g4 and node 4's entry becomes 0, so
        // deleting node 4 finds no coefficient to kill.
        m.copy_node(3, 4);
        m.delete_node(4);
        EXPECT_EQ(m.nodecoflist[1][3], g4);
        EXPECT_EQ(m.nodecoflist[1][4], 0);
        EXPECT_NE(m.ucofflags[g4], 0);
        EXPECT_EQ(m.ucofindex[g4], 4);
    }
}

TEST(CompMesh, CompressionKeepsCoefficientValues) {
    const DelaunayFixture f = read_delaunay("delaunay2d.txt", 2);
    TestCompMesh m;
    DVector u, w;
    m.ucoflist.push(&u);
    m.ucoflist.push(&w);
    build_2d(m, 3, 0, &f);
    for (int g = 1; g <= m.meshdof; g++) {
        // Each coefficient gets a different value in both vectors, so a value that lands in the
        // wrong place is noticed. The number can be recovered from u as u - 0.5.
        u[g] = g + 0.5;
        w[g] = -3.0 * g;
    }
    // Values by (kind, entity, j) before.
    auto value_of = [&](LVector2& lists, int j, int e) { return u[lists[j][e]]; };
    std::vector<double> node_before(size_t(m.nnodes) + 1), side2_before(size_t(m.nsides) + 1),
        cell_before(size_t(m.ncells) + 1);
    for (int n = 1; n <= m.nnodes; n++)
        node_before[size_t(n)] = value_of(m.nodecoflist, 1, n);
    for (int s = 1; s <= m.nsides; s++)
        side2_before[size_t(s)] = value_of(m.sidecoflist, 2, s);
    for (int c = 1; c <= m.ncells; c++)
        cell_before[size_t(c)] = value_of(m.cellcoflist, 1, c);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> r(0, 1);
    for (int c = 1; c <= m.ncells; c++)
        if (r(rng) < 0.3) m.expunge(c);
    // The remap tables are indexed by the old numbers, so the old counts must be saved before
    // compression lowers them.
    const int old_nodes = m.nnodes, old_sides = m.nsides, old_cells = m.ncells;
    m.mesh_compress(0, false);
    EXPECT_EQ(m.check_mesh("compressed", 1 | 2 | 16 | 0x100), nullptr);
    EXPECT_EQ(u.length(), m.meshdof);
    EXPECT_EQ(m.meshdof, m.nnodes + 2 * m.nsides + m.ncells);
    int checked = 0;
    for (int n = 1; n <= old_nodes; n++)
        if (const int to = m.noderemap[n]) {
            EXPECT_EQ(value_of(m.nodecoflist, 1, to), node_before[size_t(n)]);
            // Both vectors must be moved by the same permutation. Coefficient 7 held 7.5 in u and
            // -21 in w, and -3 * (7.5 - 0.5) is -21 again.
            EXPECT_EQ(w[m.nodecoflist[1][to]], -3.0 * (node_before[size_t(n)] - 0.5));
            ++checked;
        }
    for (int s = 1; s <= old_sides; s++)
        if (const int to = m.sideremap[s]) {
            EXPECT_EQ(value_of(m.sidecoflist, 2, to), side2_before[size_t(s)]);
            ++checked;
        }
    for (int c = 1; c <= old_cells; c++)
        if (const int to = m.cellremap[c]) {
            EXPECT_EQ(value_of(m.cellcoflist, 1, to), cell_before[size_t(c)]);
            ++checked;
        }
    // A zero in a remap table skips the comparison, so this total is what catches a live entity
    // that was dropped from the table.
    EXPECT_EQ(checked, m.nnodes + m.nsides + m.ncells);
}

TEST(CompMesh, ConvertTri6ToTri10) {
    TestCompMesh m;
    DVector u;
    m.ucoflist.push(&u);
    build_2d(m, 2, 3);
    for (int g = 1; g <= m.meshdof; g++)
        u[g] = 100.0 + g;
    std::vector<double> nodes(size_t(m.nnodes) + 1), sides(size_t(m.nsides) + 1);
    for (int n = 1; n <= m.nnodes; n++)
        nodes[size_t(n)] = u[m.nodecoflist[1][n]];
    for (int s = 1; s <= m.nsides; s++)
        sides[size_t(s)] = u[m.sidecoflist[1][s]];
    const int before = m.meshdof;
    // The reference binds to the tri6 kind itself and not to the pointer ubasis, so it has to be
    // taken before set_basis selects tri10.
    const BasisKind& old_kind = *m.ubasis;
    m.set_basis(2, 3, 2);
    m.convert_coefficients(old_kind, *m.ubasis);
    // Two triangles in each of 9 boxes: 49 coefficients grow by 33 second side and 18 cell
    // coefficients to 100.
    EXPECT_EQ(m.meshdof, before + m.nsides + m.ncells);
    for (int n = 1; n <= m.nnodes; n++)
        EXPECT_EQ(u[m.nodecoflist[1][n]], nodes[size_t(n)]);
    for (int s = 1; s <= m.nsides; s++) {
        EXPECT_EQ(u[m.sidecoflist[1][s]], sides[size_t(s)]);
        EXPECT_EQ(u[m.sidecoflist[2][s]], 0);
    }
    for (int c = 1; c <= m.ncells; c++)
        EXPECT_EQ(u[m.cellcoflist[1][c]], 0);
    EXPECT_EQ(m.check_mesh("converted", 0x100), nullptr);
    // And back: no cell lists, nothing referenced twice.
    const BasisKind& k10 = *m.ubasis;
    m.set_basis(2, 2, 2);
    m.convert_coefficients(k10, *m.ubasis);
    EXPECT_EQ(m.cellcoflist.length(), 0);
    // The second side coefficients and the cell coefficients are given up again, from 100 back to
    // 16 + 33 = 49.
    EXPECT_EQ(m.meshdof, m.nnodes + m.nsides);
    EXPECT_EQ(m.check_mesh("back", 0x100), nullptr);
}

double quadratic(const DPoint3& p) {
    return p.x * p.x + p.x * p.y;
}

// Largest difference between the mesh field u and f at random points of
// every live cell.
template <class F> double worst_error(TestCompMesh& m, const DVector& u, F f, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> r(0, 1);
    CellContext cx;
    double worst = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags[c] & 1)) continue;
        m.load_cell(cx, c);
        cx.load_time_slice(u, 0);
        for (int i = 0; i < 5; i++) {
            // Uniform barycentric coordinates of the cell's dimension.
            double lam[4] = {0, 0, 0, 0}, sum = 0;
            // Independent exponential variates divided by their sum are spread evenly over a
            // simplex. The generator gives values in [0, 1), so taking 1 - r keeps the logarithm
            // finite. In the plane lam[3] stays 0.
            for (int k = 0; k <= m.dim; k++)
                sum += lam[k] = -std::log(1 - r(rng));
            LocalCoords l;
            l.set(lam[0] / sum, lam[1] / sum, lam[2] / sum, lam[3] / sum);
            // The point needs its cell before its local coordinates, because the position compared
            // below is derived from that cell's geometry.
            cx.point.set_cell(&cx);
            cx.point.set_local(l);
            worst =
                std::max(worst, std::fabs(cx.point.interpolate(cx.tslice) - f(cx.point.position)));
        }
    }
    return worst;
}

TEST(CompMesh, PowerBasisReproducesAQuadratic) {
    TestCompMesh m;
    build_2d(m, 2, 3);
    DVector power;
    set_field(m, power, quadratic);
    ASSERT_EQ(power.length(), m.meshdof);
    EXPECT_LT(worst_error(m, power, quadratic, 3), 1e-13);
}

TEST(CompMesh, SplitKeepsALinearField) {
    TestCompMesh m;
    DVector u;
    m.ucoflist.push(&u);
    build_2d(m, 1, 1);
    auto field = [](const DPoint3& p) { return 1 + 2 * p.x - 3 * p.y; };
    for (int n = 1; n <= m.nnodes; n++)
        u[m.nodecoflist[1][n]] = field(m.pos[n]);
    // The parent is loaded before the split.
    CellContextList old;
    m.push_one_cell(old, 1);
    const int a = m.nodix(1, 1), b = m.nodix(1, 2), c = m.nodix(1, 3);
    const DPoint3 centre = {(m.pos[a].x + m.pos[b].x + m.pos[c].x) / 3,
                            (m.pos[a].y + m.pos[b].y + m.pos[c].y) / 3, 0};
    const int p = m.new_node(centre, 0);
    // The corners outlive the parent as corners of the children, so their cell lists must let go
    // of cell 1 by hand.
    for (int k = 1; k <= 3; k++)
        m.nodecells[m.nodix(1, k)].remove_value(1);
    m.delete_cell(1);
    LVector cells, masks;
    cells.push(m.new_triangle(a, b, p, 1));
    cells.push(m.new_triangle(b, c, p, 1));
    cells.push(m.new_triangle(c, a, p, 1));
    // The mask limits the transfer to the new node's coefficient; the corners keep the values they
    // already have.
    for (int i = 1; i <= 3; i++)
        masks.push(1 << 2); // the new node is local node 3
    DVector measures;
    EXPECT_EQ(m.interpolate_split(cells, masks, measures, old, 0), 1);
    EXPECT_NEAR(u[m.nodecoflist[1][p]], field(centre), 1e-14);
    // The centroid cuts the parent of area 0.5 into three equal children.
    for (int i = 1; i <= 3; i++)
        EXPECT_NEAR(measures[i], 0.5 / 3, 1e-15);
    // A point far outside every parent clears the flag.
    m.pos[p] = {5, 5, 0};
    EXPECT_EQ(m.interpolate_split(cells, masks, measures, old, 0), 0);
}

} // namespace

namespace {

TEST(CompMesh, StacksCopiesAndEntitiesWithoutCoefficients) {
    TestCompMesh m;
    DVector u;
    m.ucoflist.push(&u);
    build_2d(m, 1, 1);
    for (int g = 1; g <= m.meshdof; g++)
        u[g] = 10.0 * g;
    CellContextList stack;
    // Naming the same cell twice still yields two separate entries, each with its own loaded
    // values.
    m.push_cell_pair(stack, 2, 2);
    ASSERT_EQ(stack.count, 2);
    EXPECT_EQ(stack[1].cell, 2);
    EXPECT_EQ(stack[2].cell, 2);
    for (int l = 1; l <= 3; l++)
        EXPECT_EQ(stack[2].slices[1][l], u[m.nodecoflist[1][m.nodix(2, l)]]);
    // Pushing one cell replaces the contents of the stack, so the count falls from 2 to 1.
    m.push_one_cell(stack, 1);
    EXPECT_EQ(stack.count, 1);
    EXPECT_EQ(stack[1].cell, 1);

    // tri3 has no side coefficients: a new side takes none.
    const int dof = m.meshdof;
    m.new_side(1, 0);
    EXPECT_EQ(m.meshdof, dof);

    // A copy checks only when asked to; the damaged source fails the check.
    // It keeps the split-history switch with the history.
    m.nabor(1, 2) = 0;
    // The neighbour link cleared above belongs to the side that both cells share, so the two cells
    // now disagree about it and a check must fail.
    m.split_history = 1;
    TestCompMesh quiet, loud;
    quiet.copy_mesh(m, 0);
    EXPECT_TRUE(quiet.questions.empty());
    EXPECT_EQ(quiet.split_history, 1);
    ThreadLog log;
    // The failed check asks once but does not stop the copy, which still has its cells.
    loud.copy_mesh(m, 17);
    EXPECT_EQ(loud.questions.size(), 1u);
    EXPECT_EQ(loud.ncells, m.ncells);
}

TEST(CompMesh, PowerBasisCopiesGlobalQuantities) {
    TestCompMesh m;
    build_2d(m, 2, 1);
    DVector scalar, out;
    scalar.resize(1, 1);
    scalar[1] = 4.5;
    DVectorV values, result;
    values.push(&scalar);
    result.push(&out);
    CellContext cx;
    // A vector of length 1 is a single global value and not a field on the mesh's 4 + 5 = 9
    // coefficients, so it passes through unfitted.
    m.convert_to_power_basis(cx, result, values, 0);
    ASSERT_EQ(out.length(), 1);
    EXPECT_EQ(out[1], 4.5);
}

TEST(CompMesh, FreeStandingMeshCannotAsk) {
    // A plain CompMesh is used on purpose, because TestCompMesh installs the hook whose absence is
    // tested here.
    CompMesh m(nullptr, false, false);
    EXPECT_EQ(exec_error([&] { m.pause_quit("question", 0); }),
              "CompMesh::pause_quit is not available: the mesh has no problem to ask");
}

} // namespace

namespace {

TEST(CompMesh, SplitTransfersAQuadraticIntoFinerCells) {
    // The parents: two P2 triangles of the unit square carrying x^2 + xy.
    TestCompMesh parent;
    DVector old_values;
    parent.ucoflist.push(&old_values);
    build_2d(parent, 2, 1);
    set_field(parent, old_values, quadratic);
    CellContextList old;
    LVector both;
    both.push(1);
    both.push(2);
    parent.push_cells(old, both);

    // The children: the square in eight P2 triangles, each inside one parent.
    TestCompMesh child;
    DVector u;
    child.ucoflist.push(&u);
    build_2d(child, 2, 2);
    LVector cells, masks;
    for (int c = 1; c <= child.ncells; c++) {
        cells.push(c);
        // Bits 0 to 14 are set, so the nodes and the sides are both transferred. Nothing else
        // writes field values into u, so the error measured below is that of the transfer.
        masks.push(0x7FFF);
    }
    DVector measures;
    EXPECT_EQ(child.interpolate_split(cells, masks, measures, old, 0), 1);
    for (int c = 1; c <= child.ncells; c++)
        EXPECT_NEAR(measures[c], 0.125, 1e-15);
    EXPECT_LT(worst_error(child, u, quadratic, 5), 1e-13);
}

} // namespace

namespace {

// In the plane z is 0 and this reduces to x^2 y - 2 y^3 - 0.5, so one function serves both
// dimensions.
double cubic(const DPoint3& p) {
    return p.x * p.x * p.y - 2 * p.y * p.y * p.y + p.x * p.z * p.z + p.z - 0.5;
}

// Cubic elements share their edge coefficients between cells that see the
// edge in opposite directions: the field is reproduced only when the
// orientation factors and the alternate points agree.
TEST(CompMesh, PowerBasisReproducesCubicsAcrossOrientations) {
    {
        TestCompMesh m;
        build_2d(m, 3, 3);
        DVector u;
        set_field(m, u, cubic);
        EXPECT_LT(worst_error(m, u, cubic, 11), 1e-12);
    }
    {
        const DelaunayFixture f = read_delaunay("delaunay3d.txt", 3);
        TestCompMesh m;
        build_3d(m, 3, f);
        DVector u;
        set_field(m, u, cubic);
        EXPECT_LT(worst_error(m, u, cubic, 13), 1e-11);
        TestCompMesh q;
        // The same cells at quadratic order have one coefficient per edge, which separates a fault
        // in edge orientation from one in the geometry or the fit.
        build_3d(q, 2, f);
        DVector v;
        set_field(q, v, quadratic);
        EXPECT_LT(worst_error(q, v, quadratic, 17), 1e-12);
    }
}

} // namespace

namespace {

TEST(CompMesh, ReconnectionDataFollowsTheCells) {
    TestCompMesh m;
    // The switch must be set before the cells are made, so that the reconnection arrays grow along
    // with them.
    m.reconnect = 1;
    build_2d(m, 1, 2);
    EXPECT_EQ(m.circles.length(), m.ncells);
    EXPECT_EQ(m.refarea.length(), m.ncells);
    EXPECT_EQ(m.revalcells.length(), m.ncells);
    EXPECT_EQ(m.revalnodes.length(), m.nnodes);
    EXPECT_EQ(m.revallinks.length(), m.nsides); // the links of a triangle mesh are its sides
    for (int c = 1; c <= m.ncells; c++)
        m.refarea[c] = 10 + c;
    m.expunge(1);
    m.mesh_compress(0, false);
    EXPECT_EQ(m.circles.length(), m.ncells);
    // Compression keeps the order of the surviving cells: old cell 2 becomes cell 1 with its 12,
    // and old cell 8 becomes cell 7 with 10 + 7 + 1 = 18.
    EXPECT_EQ(m.refarea[1], 12);
    EXPECT_EQ(m.refarea[m.ncells], 10 + m.ncells + 1);
}

} // namespace

namespace {

TEST(CompMesh, NodeContextsAndRefineCounts) {
    TestCompMesh m;
    build_2d(m, 1, 1); // node 4 lies in cells 1 and 2
    m.cellreg[1] = 3;
    m.cellreg[2] = 5;
    CellContext cx;
    cx.set_mesh(m);
    CellPoint& pt = cx.point;
    EXPECT_EQ(m.load_node_context(pt, 4, 0), 2);
    EXPECT_EQ(cx.cell, 2);
    EXPECT_EQ(m.nodix(2, pt.vertex), 4);
    // The vertex number counts from 1 and lam from 0. A coordinate of 1 there puts the point on
    // the node itself, at (1,1).
    EXPECT_EQ(pt.local.lam[pt.vertex - 1], 1);
    EXPECT_EQ(pt.position.x, 1);
    EXPECT_EQ(pt.position.y, 1);
    EXPECT_EQ(m.load_node_context(pt, 2, 1), 1);
    DVector errors;
    errors.resize(2, 2);
    errors[1] = 0.5;
    errors[2] = 0.01;
    // Only 0.5 exceeds 0.1 at first. A second argument of 0.02 brings in the cell with 0.01 as
    // well, but when no error reaches the first limit, as with 1, nothing is counted.
    EXPECT_EQ(m.count_refine_cells(0.1, 0, errors), 1);
    EXPECT_EQ(m.count_refine_cells(0.1, 0.02, errors), 2);
    EXPECT_EQ(m.count_refine_cells(1, 0.01, errors), 0);
}

} // namespace
