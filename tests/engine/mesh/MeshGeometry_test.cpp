// Cell geometry: measures, centres, relative sizes and context loading.
#include <cmath>

#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

// Checks measures, centres, relative sizes and the loading of cells into a context against values
// worked out by hand. The curved cases build neighbours and side lists first, because a bulge is
// stored under a side number. One context serves several cells, and even several meshes, so a load
// must replace what the previous cell left behind.
TEST(MeshGeometry, RelativeSizeOfScaledTriangles) {
    const double s = 2.0, h = std::sqrt(3.0);
    struct Case {
        const char* name;
        double scales[3];
        double expect;
    };
    // Half of base 2 times height √3.
    const double area = h; // equilateral of side 2
    // In 2D the expected value is the area times a constant, divided by the square of the mean
    // scale. Only positive scales enter the mean: {1, 3, 0} gives (1 + 3) / 2 = 2 and a divisor of
    // 4, the same as three nodes at 2. With no positive scale the result is 0 and not a division
    // by zero.
    const Case cases[] = {
        {"all nodes at s", {s, s, s}, 2.3094688221709005 * std::sqrt(3.0) / 4},
        {"one node at s", {s, 0, 0}, 2.3094688221709005 * std::sqrt(3.0) / 4},
        {"mean of the positive scales", {1, 3, 0}, area * 2.3094688221709005 / 4},
        {"no positive scale", {0, 0, -1}, 0},
    };
    for (const Case& c : cases) {
        TestMesh m;
        m.keepscale = 1;
        make_triangles(m, {{0, 0, 0}, {s, 0, 0}, {s / 2, h, 0}}, {{1, 2, 3}});
        for (int k = 1; k <= 3; k++)
            m.nodescale[k] = c.scales[k - 1];
        CellContext cx;
        const double x = m.cell_measure(1, cx);
        EXPECT_NEAR(x, area, 1e-14);
        EXPECT_NEAR(m.relative_size(1, x), c.expect, 1e-14) << c.name;
    }
    TestMesh m;
    m.keepscale = 1;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}}, {{1, 2, 3}});
    for (int k = 1; k <= 3; k++)
        m.nodescale[k] = 1;
    // Side and scale are both halved from the table's first case, so the ratio is the same. The
    // tolerance is wider because the expected value is written to seven decimals only.
    EXPECT_NEAR(m.relative_size(1, std::sqrt(3.0) / 4), 1.0000293, 5e-8);
    // The scales are still set here, so it is the switch alone that turns the result to 0.
    m.keepscale = 0;
    EXPECT_EQ(m.relative_size(1, 1.0), 0);
}

TEST(MeshGeometry, RelativeSizeInOneAndThreeDimensions) {
    TestMesh line;
    line.keepscale = 1;
    line.set_element(1, 1, 1);
    line.new_node({0, 0, 0}, 0);
    line.new_node({3, 0, 0}, 0);
    line.new_segment(1, 2, 1);
    line.nodescale[1] = line.nodescale[2] = 1.5;
    // In 1D the divisor is the mean scale itself: 3 / 1.5 = 2.
    EXPECT_DOUBLE_EQ(line.relative_size(1, 3), 2);

    TestMesh tet;
    tet.keepscale = 1;
    tet.set_element(3, 1, 1);
    // Node 1 is the origin; nodes 2, 3 and 4 lie at distance 1 along x, y and z.
    for (int i = 0; i < 4; i++)
        tet.new_node({double(i == 1), double(i == 2), double(i == 3)}, 0);
    tet.new_tetrahedron(1, 2, 3, 4, 1);
    for (int k = 1; k <= 4; k++)
        tet.nodescale[k] = 2;
    // In 3D the divisor is the cube of the mean scale, 2³ = 8. The measure is the argument 1, not
    // the tetrahedron's own volume of 1/6.
    EXPECT_DOUBLE_EQ(tet.relative_size(1, 1), 8.485362749257531 / 8);
}

TEST(MeshGeometry, CentreAndMeasureOfCurvedTriangle) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}}, 2, 2);
    m.resolve_nabors2();
    m.build_side_lists(false);
    CellContext cx;
    DPoint3 c;
    m.global_point(c, 1, cx);
    EXPECT_NEAR(c.x, 1.0 / 3, 1e-15);
    EXPECT_NEAR(c.y, 1.0 / 3, 1e-15);
    EXPECT_NEAR(m.cell_measure(1, cx), 0.5, 1e-15);

    // Side 1 (the hypotenuse) bulged outwards by b: the parabolic cap adds
    // 2/3 of base times height to the area.
    const DPoint3 b = {0.1, 0.1, 0};
    m.cellflags[1] |= mesh_flag::curved;
    m.bulge[m.sidix(1, 1)] = b;
    m.global_point(c, 1, cx);
    // A quadratic side function 4·λa·λb has the value 4/9 at the centre, where each λ is 1/3. A
    // bulge of 0.1 therefore moves the centre from 0.3333 to 0.3778.
    EXPECT_NEAR(c.x, 1.0 / 3 + 4.0 / 9 * b.x, 1e-15);
    EXPECT_NEAR(c.y, 1.0 / 3 + 4.0 / 9 * b.y, 1e-15);
    EXPECT_NEAR(c.z, 0, 1e-15);
    // The bulge is perpendicular to the hypotenuse, so its length √0.02 is the height of the cap.
    // The added area is 2/3 · √2 · √0.02 = 0.1333, which makes 0.6333 in all.
    const double base = std::sqrt(2.0), height = std::sqrt(0.02);
    EXPECT_NEAR(m.cell_measure(1, cx), 0.5 + 2.0 / 3 * base * height, 1e-13);
}

TEST(MeshGeometry, AStraightCellOfACurvedMeshInvertsStraight) {
    // Cell 1 curved at its hypotenuse, cell 2 straight; one context loads both.
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{1, 2, 3}, {1, 4, 2}}, 2, 2);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.cellflags[1] |= mesh_flag::curved;
    m.bulge[m.sidix(1, 1)] = {0.2, 0.2, 0};
    CellContext cx;
    // The curved cell is loaded first on purpose: if its curvature stayed in the context,
    // inverting a point of cell 2 would give other coordinates.
    m.load_cell(cx, 1);
    m.load_cell(cx, 2);
    // The centroid of cell 2 has local coordinates 1/3.
    cx.point.set_global({1.0 / 3, -1.0 / 3, 0});
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(cx.point.local.lam[k], 1.0 / 3, 1e-14) << k;
}

TEST(MeshGeometry, MeasuresAreSigned) {
    TestMesh m;
    // Both cells use the same nodes; swapping the last two reverses the winding and so the sign of
    // the area.
    make_triangles(m, {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 2}});
    CellContext cx;
    EXPECT_DOUBLE_EQ(m.cell_measure(1, cx), 1);
    EXPECT_DOUBLE_EQ(m.cell_measure(2, cx), -1);

    TestMesh tet;
    tet.set_element(3, 2, 2);
    for (int i = 0; i < 4; i++)
        tet.new_node({double(i == 1), double(i == 2), double(i == 3)}, 0);
    tet.new_tetrahedron(1, 2, 3, 4, 1);
    tet.new_tetrahedron(1, 3, 2, 4, 1);
    tet.resolve_nabors3(0);
    tet.build_side_lists(false);
    tet.build_leg_lists(false);
    EXPECT_NEAR(tet.cell_measure(1, cx), 1.0 / 6, 1e-15);
    EXPECT_NEAR(tet.cell_measure(2, cx), -1.0 / 6, 1e-15);
    // A curved tetrahedron without bulges has the straight volume.
    tet.cellflags[1] |= mesh_flag::curved;
    EXPECT_NEAR(tet.cell_measure(1, cx), 1.0 / 6, 1e-14);
    DPoint3 c;
    tet.global_point(c, 1, cx);
    // The mean of the four corners: one of them has x = 1 and the others 0, hence 1/4.
    EXPECT_NEAR(c.x, 0.25, 1e-15);
    EXPECT_NEAR(c.z, 0.25, 1e-15);
}

TEST(MeshGeometry, LoadCell) {
    TestMesh a, b;
    make_square(a, 1);
    make_square(b, 1);
    a.resolve_nabors2();
    a.build_side_lists(false);
    CellContext cx;
    a.load_cell(cx, 2);
    EXPECT_EQ(cx.mesh, &a);
    EXPECT_EQ(cx.cell, 2);
    EXPECT_EQ(cx.region, 1);
    for (int k = 1; k <= 3; k++) {
        EXPECT_EQ(cx.vertex_nodes[k], a.nodix(2, k));
        EXPECT_EQ(cx.nabors[k], a.nabor(2, k));
        EXPECT_EQ(cx.sides[k], a.sidix(2, k));
    }
    EXPECT_DOUBLE_EQ(cx.straight, 0.5);
    // Cell numbers start at 1, so 0 names no cell. The context must still switch to the new mesh
    // and drop the old cell number.
    b.load_cell(cx, 0);
    EXPECT_EQ(cx.mesh, &b);
    EXPECT_EQ(cx.cell, 0);
}

} // namespace
