// The surface of a two-dimensional domain: its curved-surface flag, the
// regular-mesh flag of a table-given surface with REGULAR_MESH, and the grid a
// regular mesh follows (the table's lines inside the bounds, wide gaps divided,
// close lines thinned) with the surface heights at its points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/Domain.h"
#include "geometry/SurfaceFunctions.h"
#include "support/DomainScript.h"

namespace {

// heights h = x + 2 y + x y on the lines x = 0, 0.5, 1, 1.6, 2 and y = 0, 0.3, 1.
const char* const height_table = " X 5\n 0 0.5 1 1.6 2\n Y 3\n 0 0.3 1\n DATA { h }\n"
                                 " 0 0.5 1 1.6 2\n 0.6 1.25 1.9 2.68 3.2\n 2 3 4 5.2 6\n";

double height(double x, double y) {
    return x + 2 * y + x * y;
}

struct Surfaces : DomainScript {
    // The script's domain built with the surface of its SURFACE statement.
    bool surface(const std::string& select, const std::string& surface,
                 const std::string& regions) {
        write_file("height.tbl", height_table);
        const std::string text = "TITLE 's'\nSELECT " + select +
                                 "\nDEFINITIONS h = TABLE(\"height.tbl\", x, y)\n"
                                 "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nSURFACE z = " +
                                 surface + "\nBOUNDARIES\n" + regions + "END\n";
        return build(text) &&
               attempt([&] { SurfaceFunctions(domain(), context()).sheet_fun_2d(); });
    }
};

const std::string plate = "  REGION 1\n    START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n";
const std::string halves = "  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                           "  REGION 2\n    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n";

TEST_F(Surfaces, TheFlagsOfTheSurface) {
    struct Case {
        const char* select;
        std::string surface, regions;
        bool curved, regular;
    } cases[] = {
        {"NGRID = 2", "2*x + y", plate, false, false},
        {"NGRID = 2", "x^2", plate, true, false},
        // A table's derivatives are no constants: its surface counts as curved.
        {"NGRID = 2", "h", plate, true, false}, // a table, but no REGULAR_MESH
        {"REGULAR_MESH NGRID = 2", "h", plate, true, true},
        {"REGULAR_MESH NGRID = 2", "2*h", halves, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.surface + " " + k.select);
        ASSERT_TRUE(surface(k.select, k.surface, k.regions)) << error;
        EXPECT_EQ(domain().curved_surface != 0, k.curved);
        EXPECT_EQ(domain().regular_mesh != 0, k.regular);
        EXPECT_EQ(domain().surface, 1);
    }
    // A region whose surface is no table keeps the front.
    write_file("height.tbl", height_table);
    ASSERT_TRUE(
        build("TITLE 's'\nSELECT REGULAR_MESH\nDEFINITIONS h = TABLE(\"height.tbl\", x, y)"
              "\n  z1 = h\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nSURFACE z = z1\n"
              "BOUNDARIES\n  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO "
              "CLOSE\n  REGION 2 z1 = x\n    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
              "END\n"))
        << error;
    ASSERT_TRUE(attempt([&] { SurfaceFunctions(domain(), context()).sheet_fun_2d(); })) << error;
    EXPECT_EQ(domain().tablesurface[1], 1);
    EXPECT_EQ(domain().tablesurface[2], 0);
    EXPECT_EQ(domain().regular_mesh, 0);
}

TEST(SurfaceGrid, AnAxisKeepsItsLinesInsideRefinesWideGapsAndThinsCloseOnes) {
    struct Case {
        const char* name;
        std::vector<double> inside;
        double cell;
        std::vector<double> axis;
    } cases[] = {
        {"the ends alone, the gap cut into equal parts", {}, 0.25, {0, 0.25, 0.5, 0.75, 1}},
        {"lines outside the bounds left out", {-1, 0, 0.4, 1, 3}, 1, {0, 0.4, 1}},
        {"of three close lines the middle one dropped", {0.5, 0.52, 0.54}, 1, {0, 0.5, 0.54, 1}},
        {"two close lines between wide gaps both kept", {0.5, 0.55}, 1, {0, 0.5, 0.55, 1}},
        {"a wide gap between table lines divided",
         {0.1, 0.9},
         0.25,
         {0, 0.1, 0.1 + 0.8 / 3, 0.1 + 1.6 / 3, 0.9, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<double> axis = SurfaceFunctions::grid_axis(0, 1, k.inside, k.cell);
        ASSERT_EQ(axis.size(), k.axis.size());
        for (size_t i = 0; i < axis.size(); i++)
            EXPECT_NEAR(axis[i], k.axis[i], 1e-15) << i;
    }
}

// With NGRID 2 on the plate [0,2] x [0,1] (cells 1 by 0.5) the grid holds the
// table's lines, its gap 0.3..1 divided once; the heights are the table's.
TEST_F(Surfaces, TheGridOfARegularMeshHoldsTheTablesLinesAndHeights) {
    ASSERT_TRUE(surface("REGULAR_MESH NGRID = 2", "h", plate)) << error;
    ASSERT_TRUE(attempt([&] { SurfaceFunctions(domain(), context()).table_sheets(); })) << error;
    const TableGrid& g = domain().table_grid;
    const std::vector<double> X = {0, 0.5, 1, 1.6, 2}, Y = {0, 0.3, 0.65, 1};
    ASSERT_EQ(g.x.length(), (int)X.size());
    ASSERT_EQ(g.y.length(), (int)Y.size());
    ASSERT_EQ(g.f2.length(), (int)Y.size());
    for (size_t j = 0; j < Y.size(); j++) {
        EXPECT_NEAR(g.y[(int)j + 1], Y[j], 1e-15);
        for (size_t l = 0; l < X.size(); l++) {
            EXPECT_NEAR(g.x[(int)l + 1], X[l], 1e-15);
            EXPECT_NEAR(g.f2[(int)j + 1][(int)l + 1], height(X[l], Y[j]), 1e-12) << l << " " << j;
        }
    }
}

} // namespace
