// The OBJ reader: points, faces (quadrilaterals cut about their centres),
// blocks with their object and group names, the faults it refuses with the
// file's line, and the name scan and starter script of the interactive Open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objimport/OBJData.h"
#include "runtime/RTException.h"
#include "support/ObjFiles.h"
#include "support/TempDirTest.h"

using namespace std::string_literals;

namespace {

struct Reader : TempDirTest {
    std::unique_ptr<OBJData> obj;
    bool read(const std::string& text) {
        obj = std::make_unique<OBJData>(nullptr);
        return obj->read_obj(write_file("part.obj", text).c_str(), TextLoc());
    }
    std::vector<std::string> names(const BStringVector& v) const {
        std::vector<std::string> out;
        for (int i = 1; i <= v.length; ++i)
            out.push_back(v[i].c_str());
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(Reader, ACubeOfQuadrilateralsBecomesTwentyFourTrianglesAboutTheSideCentres) {
    ObjText t;
    t.box("cube", box_groups(), {0, 1, 0, 1, 0, 1}, true);
    ASSERT_TRUE(read(t.text)) << obj->error;
    EXPECT_EQ(obj->file_vertices, 8);
    ASSERT_EQ(obj->vertices.length(), 14);
    // The centre of the x = 1 side, appended after the x = 0 side's.
    EXPECT_EQ(obj->vertices[10].x, 1);
    EXPECT_EQ(obj->vertices[10].y, 0.5);
    EXPECT_EQ(obj->vertices[10].z, 0.5);
    ASSERT_EQ(obj->blocks.length(), 6);
    EXPECT_EQ(obj->blocks[1].length(), 4);
    // (u, w, c, e) with centre m: (u, w, m), (w, c, m), (c, e, m), (e, u, m).
    const LPoint3& first = obj->blocks[1][1];
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 5);
    EXPECT_EQ(first.z, 9);
    EXPECT_EQ(obj->blocks[1][4].x, 3);
    EXPECT_EQ(obj->blocks[1][4].y, 1);
    EXPECT_EQ(names(obj->region_names), Names{"cube"});
    EXPECT_EQ(names(obj->surface_names), (Names{"x0", "x1", "y0", "y1", "z0", "z1"}));
    EXPECT_NEAR(obj->region_volume(1), 1, 1e-12);
    for (int g = 1; g <= 6; ++g)
        EXPECT_NEAR(obj->face_area(g), 1, 1e-12) << g;
}

TEST_F(Reader, BlocksTakeTheNamesOfTheLinesBeforeThem) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    struct Case {
        const char* text;
        Names objects, groups, regions, surfaces;
    } cases[] = {
        // No object or group line: one block of an unnamed group and object.
        {"f 1 2 3\nf 1 3 4\n", {""}, {"Unnamed_Group_1"}, {""}, {"Unnamed_Group_1"}},
        // The same group twice: two blocks, one surface.
        {"g top\nf 1 2 3\ng top\nf 1 3 4\n", {"", ""}, {"top", "top"}, {""}, {"top"}},
        // An object name is its words joined; it holds for the next block only.
        {"o part one\ng a\nf 1 2 3\ng b\nf 1 3 4\n",
         {"partone", ""},
         {"a", "b"},
         {"partone", ""},
         {"a", "b"}},
        // Unnamed blocks are numbered in order; a named block uses no number.
        {"o x\nf 1 2 3\ng named\nf 1 3 4\no y\nf 2 3 4\n",
         {"x", "", "y"},
         {"Unnamed_Group_1", "named", "Unnamed_Group_2"},
         {"x", "", "y"},
         {"Unnamed_Group_1", "named", "Unnamed_Group_2"}},
        // A "g" or "o" line without faces after it opens no block.
        {"g empty\ng full\nf 1 2 3\n", {""}, {"full"}, {""}, {"full"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(read(square + c.text)) << c.text << obj->error;
        EXPECT_EQ(names(obj->block_objects), c.objects) << c.text;
        EXPECT_EQ(names(obj->block_groups), c.groups) << c.text;
        EXPECT_EQ(names(obj->region_names), c.regions) << c.text;
        EXPECT_EQ(names(obj->surface_names), c.surfaces) << c.text;
    }
}

TEST_F(Reader, FacesTakeTheLeadingNumberOfEachIndexAndMayNameLaterPoints) {
    // Faces before their points, v/vt/vn indices, a fifth index ignored (the
    // quadrilateral of the first four), comments, texture lines, blank lines
    // and CRLF line ends.
    ASSERT_TRUE(read("# made by hand\r\nf 1/7/2 2//3 3\r\n\r\n   \r\nvt 0.5 0.5\r\n"
                     "f 1 2 3 4 1\r\nv 0 0 0\r\nv 2 0 0\r\nv 2 2 0\r\nv 0 2 0\r\n"))
        << obj->error;
    ASSERT_EQ(obj->blocks.length(), 1);
    const LPoint3Vector& tri = obj->blocks[1];
    ASSERT_EQ(tri.length(), 5);
    EXPECT_EQ(tri[1].x, 1);
    EXPECT_EQ(tri[1].y, 2);
    EXPECT_EQ(tri[1].z, 3);
    ASSERT_EQ(obj->vertices.length(), 5);
    EXPECT_EQ(obj->vertices[5].x, 1);
    EXPECT_EQ(obj->vertices[5].y, 1);
    EXPECT_EQ(obj->block_lines[1][1], 2);
    EXPECT_EQ(obj->block_lines[1][2], 6);
    EXPECT_EQ(obj->block_lines[1][5], 6);
}

TEST_F(Reader, FaultsAreRefusedWithTheFileAndLine) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"v 0 0 0\nv 1 0\n", "part.obj line 2: a vertex needs three coordinates"},
        {"v 0 0 0\nv 1 zero 0\n",
         "part.obj line 2: the vertex coordinate \"zero\" is not a number"},
        {"v 0 0 0\nv 1 0 nan\n", "part.obj line 2: the vertex coordinate \"nan\" is not a number"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n",
         "part.obj line 4: a face needs three vertex indices, this one has 2"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\ng\nf 1 2 3\n", "part.obj line 4: a group line needs a name"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\no   \nf 1 2 3\n",
         "part.obj line 4: an object line needs a name"},
        {"v 0 0 0\nv 1\0 0 0\n"s, "part.obj line 2: a NUL byte: this is not an OBJ text file"},
        {"solid part\nfacet normal 0 0 1\nendfacet\n",
         "part.obj line 1: \"solid\" is no OBJ statement, and the file holds no faces: it is not "
         "an OBJ surface mesh"},
        {"# only points\nv 0 0 0\n", "part.obj: the file holds no faces"},
        {"", "part.obj: the file holds no faces"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read(c.text)) << c.text;
        EXPECT_EQ(obj->error, (dir / c.error).string()) << c.text;
    }
    obj = std::make_unique<OBJData>(nullptr);
    EXPECT_FALSE(obj->read_obj((dir / "missing.obj").c_str(), TextLoc()));
    EXPECT_NE(obj->error.find("missing.obj: No such file"), std::string::npos) << obj->error;
}

TEST_F(Reader, AnIndexOutsideTheFilesPointsStopsTheRun) {
    const std::string points = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    struct Case {
        const char* face;
        const char* detail;
    } cases[] = {
        {"f 0 1 2\n", "line 5: index 0, the file has 4 vertices"},
        {"f 1 -2 3\n", "line 5: index -2, the file has 4 vertices"},
        {"f 1 2 5\n", "line 5: index 5, the file has 4 vertices"},
        {"f 1 2 3 -1\n", "line 5: index -1, the file has 4 vertices"},
        {"f x 2 3\n", "line 5: index x, the file has 4 vertices"},
        // The centre of a quadrilateral is no point of the file.
        {"f 1 2 3 4\nf 1 2 5\n", "line 6: index 5, the file has 4 vertices"},
    };
    for (const Case& c : cases) {
        try {
            read(points + c.face);
            ADD_FAILURE() << c.face;
        } catch (const RTException& e) {
            const std::string m = e.message;
            EXPECT_NE(m.find("OBJ face definition uses illegal vertex index\n"), std::string::npos)
                << m;
            EXPECT_NE(m.find((dir / "part.obj").string() + " " + c.detail), std::string::npos) << m;
        }
    }
}

TEST_F(Reader, TheScanListsTheNamesAndTheStarterScriptNamesThemAll) {
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\no A\ng inlet\nf 1 2 3\no B\nf 1 3 2\n";
    BStringVector regions, surfaces;
    ASSERT_FALSE(OBJData::scan_names(write_file("part.obj", text).c_str(), regions, surfaces));
    EXPECT_EQ(names(regions), (Names{"A", "B"}));
    EXPECT_EQ(names(surfaces), (Names{"inlet", "Unnamed_Group_1"}));
    const std::string script = (dir / "part.pde").string();
    ASSERT_FALSE(OBJData::write_script(script.c_str(), "part", regions, surfaces));
    EXPECT_EQ(read_text(script),
              "Title \"Import OBJ mesh 'part.obj'\"\n\n"
              "Coordinates Cartesian3\n\n"
              "Variables U\n\n"
              "Materials\n  'A' : k = 1\n  'B' : k = 2\n  'Default' : k = 0.1\n\n"
              "Boundary Conditions\n  'inlet' : value(u) = 1\n"
              "  'Unnamed_Group_1' : nobc(u) ! this group was not named explicitly in the OBJ "
              "file\n  'Default' : nobc(u)\n\n"
              "Equations\n  u: div(k*grad(u))=0\n\n"
              "Boundaries\n  Import OBJ 'part.obj'\n\n"
              "Plots\n  grid(x,y,z)\n  contour(u) on x=0\n\n"
              "End\n");
    // An "o" line without a name ends the scan with empty lists; a "g" line
    // without one, or a file that cannot be read, fails it.
    BStringVector r2, s2;
    EXPECT_FALSE(OBJData::scan_names(write_file("a.obj", text + "o\nf 1 2 3\n").c_str(), r2, s2));
    EXPECT_EQ(r2.length + s2.length, 0);
    EXPECT_TRUE(OBJData::scan_names(write_file("b.obj", text + "g\n").c_str(), r2, s2));
    EXPECT_TRUE(OBJData::scan_names((dir / "none.obj").c_str(), r2, s2));
    EXPECT_TRUE(OBJData::write_script((dir / "no/such/folder.pde").c_str(), "x", r2, s2));
}

} // namespace
