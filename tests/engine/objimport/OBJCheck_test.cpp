// The checks of an imported surface before meshing: each object's surface
// closed and consistently oriented, each closed part facing out of the region
// (turned round when it faces the other way), with the file lines of the
// faults; the volumes of the regions and the areas of the faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "objimport/OBJData.h"
#include "support/ObjFiles.h"
#include "support/TempDirTest.h"

namespace {

struct Check : TempDirTest {
    std::unique_ptr<OBJData> obj;
    // Reads and checks the file; the check's result.
    bool check(const ObjText& t) {
        obj = std::make_unique<OBJData>(nullptr);
        const std::string path = write_file("part.obj", t.text);
        if (!obj->read_obj(path.c_str(), TextLoc())) {
            ADD_FAILURE() << obj->error;
            return false;
        }
        return obj->validate_import();
    }
    std::string error() const {
        std::string e = obj->error;
        const std::string folder = dir.string() + "/";
        for (size_t at; (at = e.find(folder)) != std::string::npos;)
            e.erase(at, folder.size());
        return e;
    }
};

const std::array<double, 6> unit = {0, 1, 0, 1, 0, 1};

TEST_F(Check, ACavityIsTakenOutOfTheVolumeWhicheverWayItsFacesWereWritten) {
    // The cavity is a closed part of the object inside its outer surface.
    for (bool inward : {true, false}) {
        ObjText t;
        t.box("solid", box_groups(), unit);
        t.box("solid", box_groups("hole_"), {0.25, 0.75, 0.25, 0.5, 0.5, 0.75}, false, inward);
        ASSERT_TRUE(check(t)) << error();
        EXPECT_NEAR(obj->region_volume(1), 1 - 0.5 * 0.25 * 0.25, 1e-12) << inward;
        for (int g = 1; g <= 6; ++g)
            EXPECT_NEAR(obj->face_area(g), 1, 1e-12);
        EXPECT_NEAR(obj->face_area(7), 0.25 * 0.25, 1e-12); // hole_x0: 0.25 x 0.25
        EXPECT_NEAR(obj->face_area(11), 0.5 * 0.25, 1e-12); // hole_z0: 0.5 x 0.25
    }
    // A whole object written inside out is turned round.
    ObjText t;
    t.box("solid", box_groups(), {0, 2, 0, 1, 0, 1}, true, true);
    ASSERT_TRUE(check(t)) << error();
    EXPECT_NEAR(obj->region_volume(1), 2, 1e-12);
}

TEST_F(Check, ASurfaceThatIsNotClosedOrConsistentlyOrientedIsRefusedWithItsLines) {
    struct Case {
        const char* what;
        std::string faces; // after the eight corners of the unit cube
        const char* error;
    } cases[] = {
        {"a side missing", "o c\nf 1 5 7 3\nf 2 4 8 6\nf 1 2 6 5\nf 3 7 8 4\nf 1 3 4 2\n",
         "part.obj line 10: the edge (0,0,1)-(0,1,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"
         "part.obj line 11: the edge (1,0,1)-(1,1,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"
         "part.obj line 12: the edge (0,0,1)-(1,0,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"
         "part.obj line 13: the edge (0,1,1)-(1,1,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"},
        {"a side turned round",
         "o c\nf 1 5 7 3\nf 2 4 8 6\nf 1 2 6 5\nf 3 7 8 4\nf 1 3 4 2\nf 5 7 8 6\n",
         "part.obj lines 10 and 15: two faces of object 'c' run along their common edge "
         "(0,0,1)-(0,1,1) the same way: its faces are not consistently oriented\n"
         "part.obj lines 11 and 15: two faces of object 'c' run along their common edge "
         "(1,0,1)-(1,1,1) the same way: its faces are not consistently oriented\n"
         "part.obj lines 12 and 15: two faces of object 'c' run along their common edge "
         "(0,0,1)-(1,0,1) the same way: its faces are not consistently oriented\n"
         "part.obj lines 13 and 15: two faces of object 'c' run along their common edge "
         "(0,1,1)-(1,1,1) the same way: its faces are not consistently oriented\n"},
        {"a face with two coincident points",
         "o c\nf 1 5 7 3\nf 2 4 8 6\nf 1 2 6 5\nf 3 7 8 4\nf 1 3 4 2\nf 5 6 8 7\nf 1 1 2\n",
         "part.obj line 16: a face of object 'c' has two coincident vertices\n"},
        {"an edge of three faces",
         "o c\nf 1 5 7 3\nf 2 4 8 6\nf 1 2 6 5\nf 3 7 8 4\nf 1 3 4 2\nf 5 6 8 7\nf 1 2 8\n",
         "part.obj line 12: the edge (0,0,0)-(1,0,0) of this face is shared by 3 faces of object "
         "'c': its surface is not closed\n"
         "part.obj line 16: the edge (0,0,0)-(1,1,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"
         "part.obj line 16: the edge (1,0,0)-(1,1,1) of this face of object 'c' belongs to no "
         "other face of it: its surface is not closed\n"},
        {"a sheet written on both sides", "o c\nf 1 2 4\nf 1 4 2\n",
         "part.obj line 10: the closed surface of object 'c' that this face belongs to encloses "
         "no volume\n"},
    };
    for (const Case& c : cases) {
        ObjText t;
        for (int k = 0; k < 8; ++k)
            t.v(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        t.text += c.faces;
        EXPECT_FALSE(check(t)) << c.what;
        EXPECT_EQ(error(), c.error) << c.what;
    }
}

TEST_F(Check, PointsWithinTheToleranceAreOneAndEachObjectIsCheckedAlone) {
    // Two boxes written with their own corners, sharing the side x = 1 (each
    // object's own copy facing out of it), the second's corners off by less
    // than 1e-6 of the extent: both close.
    ObjText t;
    t.box("left", {"west", "middle", "walls", "walls", "walls", "walls"}, unit);
    t.box("right", {"middle", "east", "walls", "walls", "walls", "walls"},
          {1 + 4e-7, 2, -1e-7, 1, 0, 1 + 1e-7});
    ASSERT_TRUE(check(t)) << error();
    EXPECT_NEAR(obj->region_volume(1), 1, 1e-12);
    EXPECT_NEAR(obj->region_volume(2), (1 - 4e-7) * (1 + 1e-7) * (1 + 1e-7), 1e-12);
    // "middle" as its first object holds it; "walls" gathers four sides of each.
    EXPECT_NEAR(obj->face_area(2), 1, 1e-12);
    EXPECT_NEAR(obj->face_area(3), 4, 1e-12);
}

TEST_F(Check, ASphereWrittenByAnotherToolEnclosesTheBallUpToItsChordError) {
    // tests/data/obj/make_sphere.py: gmsh's surface mesh of the unit sphere,
    // written by meshio.
    obj = std::make_unique<OBJData>(nullptr);
    ASSERT_TRUE(obj->read_obj(MORVANE_TEST_DATA "/obj/sphere.obj", TextLoc())) << obj->error;
    ASSERT_TRUE(obj->validate_import()) << obj->error;
    EXPECT_EQ(obj->region_names.length, 1);
    EXPECT_STREQ(obj->surface_names[1].c_str(), "Unnamed_Group_1");
    // The polyhedron lies inside the ball and holds the ball of radius d, the
    // least distance of its faces' planes from the centre.
    double d = 1;
    const LPoint3Vector& tri = obj->blocks[1];
    for (int i = 1; i <= tri.length(); ++i) {
        const DPoint3 &a = obj->vertices[tri[i].x], &b = obj->vertices[tri[i].y],
                      &c = obj->vertices[tri[i].z];
        const DPoint3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, w = {c.x - a.x, c.y - a.y, c.z - a.z};
        const DPoint3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        d = std::min(d, std::fabs(n.x * a.x + n.y * a.y + n.z * a.z) /
                            std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    }
    const double ball = 4 * M_PI / 3;
    EXPECT_GT(d, 0.95);
    EXPECT_LE(obj->region_volume(1), ball);
    EXPECT_GE(obj->region_volume(1), ball * d * d * d);
}

} // namespace
