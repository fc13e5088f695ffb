// The domain of an imported surface mesh: regions with the script's material
// sets and faces with its BC sets, matched by name; the questions, warnings
// and errors of names that do not match; the front meshes of the regions with
// their sizes, graded and refined alike on a surface two regions share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/FrontMesh.h"
#include "mesh/CompMesh.h"
#include "objimport/OBJData.h"
#include "reader/PDEParserData.h"
#include "trees/IDRecord.h"
#include "support/DomainScript.h"
#include "support/ObjFiles.h"
#include "support/RecordingServices.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

// Answers every question No.
struct Refusing : RecordingServices {
    bool askyesno(const char* t, const char* m, bool d) override {
        RecordingServices::askyesno(t, m, d);
        return false;
    }
};

const std::array<double, 6> left_box = {0, 0.5, 0, 1, 0, 1}, right_box = {0.5, 1, 0, 1, 0, 1};

// Two halves of the unit cube, "west" and "east" sides apart, sharing "middle".
ObjText halves(const char* left = "steel", const char* right = "copper") {
    ObjText t;
    t.box(left, {"west", "middle", "walls", "walls", "walls", "walls"}, left_box);
    t.box(right, {"middle", "east", "walls", "walls", "walls", "walls"}, right_box);
    return t;
}

const char* const two_materials = "COORDINATES CARTESIAN3\n"
                                  "VARIABLES u\n"
                                  "DEFINITIONS k\n"
                                  "MATERIALS\n"
                                  "  'steel': k = 1\n"
                                  "  'COPPER': k = 10\n"
                                  "EQUATIONS\n  u: div(k*grad(u)) = 0\n";

struct Regions : DomainScript {
    OBJData& obj() { return *pd->surface_mesh; }
    Formulas& formulas() { return *pd->formulas; }
    int parameter(const char* name) {
        const auto* r =
            static_cast<const IDRecord*>(pd->symbols.find(name, (int)std::strlen(name)));
        return r ? r->number : 0;
    }
    double value_in(int p, int region) {
        double v = -1;
        EXPECT_TRUE(ScriptActions::literal_value(formulas().params.lookup(p, region, 0), v));
        return v;
    }
    bool build_regions() {
        bool built = false;
        const bool ok = attempt([&] { built = obj().build_regions(context()); });
        return ok && built;
    }
    // Reads the script with the file written beside it.
    void read_with(const ObjText& t, const std::string& script) {
        write_file("part.obj", t.text);
        ASSERT_TRUE(read(script + "BOUNDARIES\n  IMPORT OBJ 'part.obj'\nEND\n")) << error;
        ASSERT_TRUE(pd->surface_mesh);
    }
    // The signed volume the front cells of region k enclose (negative: they
    // face into the region).
    double front_volume(int k) {
        const FrontMesh& m = *obj().fronts[size_t(k) - 1]->mesh;
        double sum = 0;
        for (int c = 1; c <= m.ncells; ++c)
            if (m.is_live_cell(c)) {
                const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                              &d = m.pos[m.nodix(c, 3)];
                sum += point_ops::dot(a, point_ops::cross(b, d)) / 6;
            }
        return sum;
    }
};

TEST_F(Regions, ObjectsAndGroupsTakeTheScriptsSetsOfTheirNames) {
    RecordingServices ui;
    read_with(halves(), std::string(two_materials) + "BOUNDARY CONDITIONS\n"
                                                     "  'west': value(u) = 0\n"
                                                     "  'East': value(u) = 1\n"
                                                     "  'walls': natural(u) = 0\n");
    ASSERT_TRUE(build_regions()) << error;
    Domain& d = domain();
    ASSERT_EQ(d.regions.count, 2);
    EXPECT_STREQ(d.regions[1]->name.c_str(), "steel");
    EXPECT_STREQ(d.regions[2]->name.c_str(), "copper");
    // The materials' definitions, "COPPER" matching "copper" ignoring case.
    const int k = parameter("K");
    EXPECT_EQ(value_in(k, 1), 1);
    EXPECT_EQ(value_in(k, 2), 10);
    EXPECT_NE(d.regions[1]->material, d.regions[2]->material);
    // The faces in the order of their names' first use, with their sets.
    ASSERT_EQ(d.faces.count, 4);
    const char* faces[] = {"west", "middle", "walls", "east"};
    for (int g = 1; g <= 4; ++g)
        EXPECT_STREQ(d.faces[g]->name.c_str(), faces[g - 1]);
    const BCSetTable& sets = formulas().bc_sets;
    auto kind = [&](int face) {
        const int set = d.faces[face]->bcset;
        if (set == 0) return -1;
        const int record = sets.set(set)[1];
        return record ? sets.list.record(record).kind : -1;
    };
    EXPECT_EQ(kind(1), bc_val);
    EXPECT_EQ(kind(4), bc_val);
    EXPECT_EQ(kind(3), bc_nat);
    EXPECT_EQ(d.faces[2]->bcset, 0);
    EXPECT_NE(d.faces[1]->bcset, d.faces[4]->bcset);
    // Only "middle" has no set: the one question, answered by its default.
    const auto asked = ui.calls_of("askyesno");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "OBJ mesh contains a group name \"middle\"\nthat does not correspond "
                             "to a defined BC Set name.\n\nContinue anyway?");
    // The front meshes attach the faces to the regions holding them.
    ASSERT_TRUE(attempt([&] {
        obj().validate_import();
        Control::new_problem_mesh(*pd).set_basis(3, 1, 1);
        obj().init_nodefronts();
        obj().build_frontmeshes();
    })) << error;
    EXPECT_EQ(d.faces[1]->left, 1);
    EXPECT_EQ(d.faces[1]->right, 0);
    EXPECT_EQ(d.faces[2]->left, 1);
    EXPECT_EQ(d.faces[2]->right, 2);
    EXPECT_EQ(d.faces[4]->left, 2);
    // Each front: the box's corners once (the shared side's twice, once in
    // each), twelve triangles facing into the region.
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(obj().fronts[size_t(r) - 1]->mesh->nnodes, 8);
        EXPECT_EQ(obj().fronts[size_t(r) - 1]->mesh->ncells, 12);
        EXPECT_NEAR(front_volume(r), -0.5, 1e-12) << r;
    }
}

TEST_F(Regions, NamesThatDoNotMatchAskWarnOrStop) {
    const std::string bcs = "BOUNDARY CONDITIONS\n  'west': value(u) = 0\n";
    const std::string one_material = "COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS k = 5\n"
                                     "MATERIALS 'steel': k = 1\nEQUATIONS\n"
                                     "  u: div(k*grad(u)) = 0\n" +
                                     bcs;
    struct Case {
        const char* what;
        ObjText file;
        std::string script;
        bool refuse;   // answer the questions No
        bool built;    // build_regions' result
        int questions; // how many were asked
        int warnings;
        const char* error; // a script error's text (its start), else ""
        int error_line;
    } cases[] = {
        {"an object no material names, answered Yes", halves("steel", "brass"), one_material, false,
         true, 4, 0, "", 0},
        {"an object no material names, answered No", halves("steel", "brass"), one_material, true,
         false, 1, 0, "", 0},
        {"a DEFAULT material stands for a missing one", halves("steel", "brass"),
         "COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS k\nMATERIALS\n  'steel': k = 1\n"
         "  'default': k = 2\n  'copper': k = 3\nEQUATIONS\n  u: div(k*grad(u)) = 0\n" +
             bcs,
         false, false, 3, 0, "The material set \"copper\" names no object", 7},
        {"a group no BC set names, answered No", halves(), std::string(two_materials) + bcs, true,
         false, 1, 0, "", 0},
        {"a BC set naming no group", halves(),
         std::string(two_materials) + bcs + "  'inlet': value(u) = 1\n", false, false, 3, 0,
         "The BC set \"inlet\" names no group of the OBJ file", 11},
        {"a parameter without a value in an object", halves("steel", "lead"),
         std::string(two_materials) + bcs, false, false, 1, 1, "", 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RecordingServices> ui(c.refuse ? new Refusing : new RecordingServices);
        read_with(c.file, c.script);
        EXPECT_EQ(build_regions(), c.built);
        EXPECT_EQ((int)ui->calls_of("askyesno").size(), c.questions);
        EXPECT_EQ((int)ui->calls_of("warning").size(), c.warnings);
        if (*c.error) {
            EXPECT_EQ(error.find(c.error), 0u) << error;
            EXPECT_EQ(error_line, c.error_line);
        } else {
            EXPECT_EQ(error, "");
        }
    }
    // The warning names the parameter and the object.
    RecordingServices ui;
    read_with(halves("steel", "lead"), std::string(two_materials) + bcs);
    EXPECT_FALSE(build_regions());
    ASSERT_EQ(ui.calls_of("warning").size(), 1u);
    EXPECT_EQ(ui.calls_of("warning")[0].text,
              "K is undefined in material \"lead\"\nProvide a definition in that material or a "
              "default material");
    // Unnamed groups never ask.
    ObjText t;
    t.box("steel", {"", "", "", "", "", ""}, left_box);
    for (size_t at; (at = t.text.find("g \n")) != std::string::npos;)
        t.text.erase(at, 3);
    read_with(t, "COORDINATES CARTESIAN3\nVARIABLES u\nMATERIALS 'steel': k = 1\n"
                 "EQUATIONS\n  u: div(k*grad(u)) = 0\n");
    const size_t asked = ui.calls_of("askyesno").size();
    EXPECT_TRUE(build_regions()) << error;
    EXPECT_EQ(ui.calls_of("askyesno").size(), asked);
    EXPECT_EQ(domain().faces.count, 6);
    EXPECT_STREQ(domain().faces[6]->name.c_str(), "Unnamed_Group_6");
}

TEST_F(Regions, AThirdObjectOnASharedGroupIsRefused) {
    RecordingServices ui;
    ObjText t = halves();
    t.box("lead", {"middle", "x", "x", "x", "x", "x"}, {2, 3, 0, 1, 0, 1});
    read_with(t, "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS\n  u: div(grad(u)) = 0\n");
    ASSERT_TRUE(build_regions()) << error;
    EXPECT_FALSE(attempt([&] {
        obj().validate_import();
        Control::new_problem_mesh(*pd).set_basis(3, 1, 1);
        obj().init_nodefronts();
        obj().build_frontmeshes();
    }));
    EXPECT_NE(error.find("Too many regions on face!"), std::string::npos) << error;
}

} // namespace
