// The solution, measures and split history carried across splits and merges.
#include <cmath>

#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "support/RefineFixtures.h"

namespace {

double linear(const DPoint3& p) {
    return 1 + 2 * p.x + 3 * p.y;
}
double quadratic(const DPoint3& p) {
    return p.x * p.x + p.x * p.y;
}

// The cast matters because ~ promotes the mask to int; narrowed back to 16 bits, it clears these
// two marks and keeps the other flags of the cell.
void clear_split_bits(CompMesh& m) {
    for (int c = 1; c <= m.ncells; c++)
        m.cellflags[c] &= uint16_t(~(mesh_flag::split | mesh_flag::merged));
}

// Merges every recorded split whose cells lie below the limit, newest first,
// until nothing merges; the merges made.
int merge_all(CompMesh& m, double limit) {
    int total = 0;
    // Starting merged at 1 lets the first pass run, and the loop ends after a pass that merges
    // nothing. Several passes are needed for nested splits, because an older split can only be
    // undone once the newer ones inside it are gone.
    for (int merged = 1; merged > 0;) {
        merged = 0;
        clear_split_bits(m);
        for (int c = 1; c <= m.ncells; c++)
            merged += CompRefine_2d::merge_cell2(m, c, limit);
        total += merged;
    }
    return total;
}

// Each field lies in the polynomial space of its order (linear with 1, quadratic with 2), so
// interpolation adds no error of its own. A deviation above rounding therefore comes from the
// transfer.
TEST(Transfer, LinearAndQuadraticFieldsStayExact) {
    struct Case {
        int order;
        double (*f)(const DPoint3&);
    };
    for (const Case& c : {Case{1, linear}, Case{2, quadratic}}) {
        DomainMesh dm;
        lshape_mesh(dm, c.order, true);
        RefineMesh& m = dm.mesh;
        set_field(m, dm.u, c.f);
        // Must be on before the first split, since merging works from the recorded history.
        m.split_history = 1;
        const int cells = m.ncells, nodes = m.nnodes, sides = m.nsides, dof = m.meshdof;
        for (int round = 0; round < 3; round++) {
            // The count is frozen because subdivide2 appends cells; testing against m.ncells would
            // make the loop run on into cells created in the same round.
            const int n = m.ncells;
            for (int k = 1; k <= n; k += 2)
                CoreRefine::subdivide2(m, k, true);
        }
        EXPECT_GT(m.ncells, 4 * cells);
        EXPECT_LT(field_error(m, dm.u, c.f), 1e-12) << "order " << c.order;
        // With zero measures the limit of 1 holds back no merge, so the mesh can return to its
        // starting counts.
        m.measure.fill(0);
        EXPECT_GT(merge_all(m, 1), 0);
        EXPECT_LT(field_error(m, dm.u, c.f), 1e-12) << "order " << c.order;
        // The counts are compared only after compressing; until then the merged mesh may still
        // carry unused entries.
        m.mesh_compress(319, false);
        EXPECT_EQ(m.ncells, cells);
        EXPECT_EQ(m.nnodes, nodes);
        EXPECT_EQ(m.nsides, sides);
        EXPECT_EQ(m.meshdof, dof);
        EXPECT_LT(field_error(m, dm.u, c.f), 1e-12) << "order " << c.order;
        EXPECT_EQ(m.check_mesh("merged back", 319), nullptr);
    }
}

TEST(Transfer, MergingAnInteriorSplitRestoresTheParents) {
    DomainMesh dm;
    quarter_disc_mesh(dm, true);
    RefineMesh& m = dm.mesh;
    set_field(m, dm.u, quadratic);
    m.split_history = 1;
    // The arrays have four places so that k can run from 1 to 3 as in the mesh; place 0 stays
    // unused.
    struct Parent {
        int nodes[4], nabors[4], sides[4];
        std::vector<double> values;
    };
    CellContext cx;
    auto record = [&](int c) {
        Parent p;
        for (int k = 1; k <= 3; k++) {
            p.nodes[k] = m.nodix(c, k);
            p.nabors[k] = m.nabor(c, k);
            p.sides[k] = m.sidix(c, k);
        }
        // load_cell fills cx.ecofix with the positions of the cell's coefficients in dm.u. The
        // values themselves are stored, so the later comparison does not depend on those positions
        // staying the same.
        m.load_cell(cx, c);
        for (int l = 1; l <= cx.ecofix.length(); l++)
            p.values.push_back(dm.u[cx.ecofix[l]]);
        return p;
    };
    const Parent before[2] = {record(1), record(2)};
    std::vector<DPoint3> bulges;
    for (int s = 1; s <= m.nsides; s++)
        bulges.push_back(m.bulge[s]);
    // Different measures show whether the two parents are kept apart. Splitting leaves a quarter
    // in each half (8 becomes 2, 4 becomes 1), and merging adds two halves: 2 + 2 = 4 and 1 + 1 =
    // 2.
    m.measure[1] = 8;
    m.measure[2] = 4;

    // The shared diagonal is the longest side of both.
    const int n = CoreRefine::subdivide2(m, 1, true);
    ASSERT_EQ(m.nodecells[n].length(), 4);
    EXPECT_EQ(m.ncells, 4);
    EXPECT_DOUBLE_EQ(m.measure[1], 2);
    EXPECT_DOUBLE_EQ(m.measure[2], 1);
    // Entries: a tag 1, the neighbour tag 2, its new half tag 3, a's new half tag 4.
    for (int c = 1; c <= 4; c++) {
        ASSERT_EQ(m.splitnode[c].length(), 1);
        // An entry packs two numbers: the low four bits give the local corner where the split node
        // sits, the bits above them the tag. Cell 3 carries tag 4 and cell 4 tag 3, which is what
        // 7 - c yields.
        const int e = m.splitnode[c][1];
        EXPECT_EQ(m.nodix(c, e & 15), n);
        EXPECT_EQ(e >> 4, c <= 2 ? c : 7 - c) << "cell " << c;
    }

    clear_split_bits(m);
    // The merge is started from a new half, not a parent, and still undoes both sides of the
    // diagonal, hence the result 2. The largest measure is 2, well below the limit of 10.
    EXPECT_EQ(CompRefine_2d::merge_cell2(m, 3, 10), 2);
    for (int c = 1; c <= 2; c++) {
        const Parent after = record(c);
        for (int k = 1; k <= 3; k++) {
            EXPECT_EQ(after.nodes[k], before[c - 1].nodes[k]) << c;
            EXPECT_EQ(after.nabors[k], before[c - 1].nabors[k]) << c;
            EXPECT_EQ(after.sides[k], before[c - 1].sides[k]) << c;
        }
        ASSERT_EQ(after.values.size(), before[c - 1].values.size());
        for (size_t l = 0; l < after.values.size(); l++)
            EXPECT_NEAR(after.values[l], before[c - 1].values[l], 1e-12) << c << " " << l;
        EXPECT_EQ(m.splitnode[c].length(), 0);
        EXPECT_TRUE(m.cellflags[c] & mesh_flag::merged);
    }
    // Two quarters of each parent's measure.
    EXPECT_DOUBLE_EQ(m.measure[1], 4);
    EXPECT_DOUBLE_EQ(m.measure[2], 2);
    // Two triangles sharing a diagonal have 3 + 3 - 1 = 5 sides. bulges was filled from side 1 on,
    // so side s is found at s - 1.
    for (int s = 1; s <= 5; s++) {
        EXPECT_DOUBLE_EQ(m.bulge[s].x, bulges[size_t(s - 1)].x) << s;
        EXPECT_DOUBLE_EQ(m.bulge[s].y, bulges[size_t(s - 1)].y) << s;
    }
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, 2);
    EXPECT_EQ(m.nsides, 5);
    EXPECT_EQ(m.check_mesh("restored", 319), nullptr);
}

TEST(Transfer, OneDimensionalSplitAndMerge) {
    RefineMesh m;
    DVector u;
    // The mesh keeps a pointer to u and changes that vector in place, which is why a copy is taken
    // below before splitting.
    m.ucoflist.push(&u);
    BasisTable::build();
    m.set_basis(1, 2, 1);
    for (double x : {0.0, 0.5, 1.5})
        m.new_node({x, 0, 0}, 0);
    m.new_segment(1, 2, 1);
    m.new_segment(2, 3, 1);
    m.resolve_nabors1();
    m.build_coefficients();
    auto f = [](const DPoint3& p) { return 2 - p.x + 3 * p.x * p.x; };
    set_field(m, u, f);
    const DVector original = [&] {
        DVector v;
        v.copy(u);
        return v;
    }();
    m.split_history = 1;
    m.measure[2] = 1;
    const int p = CoreRefine::subdivide1(m, 2);
    ASSERT_EQ(m.ncells, 3);
    ASSERT_EQ(m.splitnode[2].length(), 1);
    // Same packing as in two dimensions: 18 = 1 * 16 + 2 is tag 1 with the new node at end 2, and
    // 33 = 2 * 16 + 1 is tag 2 with it at end 1.
    EXPECT_EQ(m.splitnode[2][1], 18);
    EXPECT_EQ(m.splitnode[3][1], 33);
    EXPECT_DOUBLE_EQ(m.measure[2], 0.25);
    EXPECT_DOUBLE_EQ(m.measure[3], 0.25);
    EXPECT_NEAR(u[m.nodecoflist[1][p]], f(m.pos[p]), 1e-14);
    EXPECT_LT(field_error(m, u, f), 1e-13);

    clear_split_bits(m);
    EXPECT_EQ(CompRefine::refine(m, 1, 0.5, 100, 1), 1);
    EXPECT_EQ(m.ncells, 2);
    EXPECT_EQ(m.nnodes, 3);
    EXPECT_EQ(m.meshdof, original.length());
    for (int g = 1; g <= m.meshdof; g++)
        EXPECT_NEAR(u[g], original[g], 1e-13) << g;
    // Two quarters of the original 1 are added up, so the measure does not return to its value
    // before the split.
    EXPECT_DOUBLE_EQ(m.measure[2], 0.5);
    EXPECT_EQ(m.splitnode[2].length(), 0);
    EXPECT_EQ(m.check_mesh("1d merged", 1 | 16 | 0x100), nullptr);
}

TEST(Transfer, APointOutsideEveryOldCellIsTakenFromTheNearestAndLogged) {
    DomainMesh dm;
    square_mesh(dm, 1, true);
    RefineMesh& m = dm.mesh;
    set_field(m, dm.u, linear);
    CellContextList old;
    m.push_one_cell(old, 2); // (0,0) (1,1) (0,1)
    // The old triangle covers x <= y, so this point lies beyond its diagonal. Its barycentric
    // coordinates there are 0.75, 1.5 and -1.25; the 1.25 expected in the log matches the negative
    // one, not the distance, which is about 0.88.
    const int p = m.new_node({1.5, 0.25, 0}, 0);
    const int c = m.new_triangle(2, p, 4, 1);
    LVector cells, masks;
    cells.push(c);
    masks.push(1 << 1);
    DVector measures;
    ThreadLog log;
    EXPECT_EQ(m.interpolate_split(cells, masks, measures, old, 0), 0);
    // Cell 2 extends the linear field exactly.
    EXPECT_NEAR(dm.u[m.nodecoflist[1][p]], linear(m.pos[p]), 1e-13);
    EXPECT_NE(log.text().find("lies 1.25 outside the old cells"), std::string::npos) << log.text();
}

} // namespace
