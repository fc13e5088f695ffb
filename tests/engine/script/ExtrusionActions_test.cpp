// Extruded domains read through the parse step of a run: surfaces and layers of
// EXTRUSION and ROTATION sections, periodic extrusions, the layer blocks of regions,
// the surface functions, and the node reconnection settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "evaluation/EvaluatorSet.h"
#include "support/ScriptRun.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

constexpr double pi = std::numbers::pi;

// Four segments, counterclockwise from the origin. The trailing newline matters because extrude
// puts END straight after the regions.
const char* const square_path = "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

// Fixture for scripts that are read but not solved. extrude or read returns whether the script was
// accepted; after that the tests look at domain(), formulas() and pd, or at message when it was
// refused. A further read in the same test replaces what domain() shows, so it is fetched again
// each time.
struct Extrusions : ScriptRun {
    // A three-dimensional script: coordinates, the extrusion section, the regions.
    bool extrude(const std::string& extrusion, const std::string& regions,
                 const char* system = "CARTESIAN3", const std::string& definitions = "k = 1") {
        // The system text is pasted right after COORDINATES, so a caller may append more to it, as
        // ReconnectionSettings does with a SELECT. The definitions argument replaces the default k
        // = 1 entirely.
        return read(std::string("COORDINATES ") + system + "\nVARIABLES u v\nDEFINITIONS " +
                    definitions + "\nEQUATIONS u: div(grad(u)) = 0 v: div(grad(v)) = 0\n" +
                    extrusion + "\nBOUNDARIES\n" + regions + "END\n");
    }
    // The engine's vector counts from 1 to length, while the result counts from 0, so it can be
    // compared with a plain list in one check.
    std::vector<std::string> names(const BStringVector& v) {
        std::vector<std::string> out;
        for (int i = 1; i <= v.length; ++i)
            out.push_back(v[i].c_str());
        return out;
    }
    // The value of a surface function at (x, y).
    double surface_at(int s, double x, double y) {
        // The thread's evaluator set needs a three-dimensional problem bound to it before an
        // evaluator is fetched. The guard keeps that evaluator for the duration of the call.
        EvalProblem problem;
        problem.dimension = 3;
        EvaluatorSet::of_thread().bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(-1));
        // Only x and y are passed, so z counts as 0 and the result of a function z - f is -f.
        // Expected values in the tests below are therefore negated heights or angles.
        return e->eval_root_p2(domain().sheetfuns[s], x, y);
    }
};

TEST_F(Extrusions, ValuesGiveSurfacesAndLayers) {
    ASSERT_TRUE(extrude("EXTRUSION z = 0, 1, 2", "  REGION 1\n" + std::string(square_path)))
        << message;
    Domain& dom = domain();
    ASSERT_EQ(dom.sheetfuns.length(), 3);
    // Three surfaces enclose two layers, yet both layer counts are 3 for a plain value list. LAYER
    // 3 is still refused as a tag, as the error cases of the layer block test show.
    EXPECT_EQ(dom.layernames.length, 3);
    EXPECT_EQ(pd->layer_count, 3);
    EXPECT_EQ(dom.surface_count, 3); // BOUNDARIES sees them
    EXPECT_EQ(dom.sheetlocs.size(), 3u);
    EXPECT_EQ(dom.sheetfuns[2]->op, op::subop); // z - 1
    EXPECT_EQ(dom.sheetfuns[2]->c1()->op, op::coordop);
    EXPECT_EQ(dom.sheetfuns[2]->c1()->index, 3);

    ASSERT_TRUE(
        extrude("EXTRUSION z = 0 'middle' 1 'top' 2", "  REGION 1\n" + std::string(square_path)))
        << message;
    // In a value list a name belongs to the value that follows it: 'middle' names surface 2 and
    // also layer 2, and the first entry stays empty.
    EXPECT_EQ(names(domain().sheetnames), (std::vector<std::string>{"", "middle", "top"}));
    EXPECT_EQ(names(domain().layernames), (std::vector<std::string>{"", "middle", "top"}));

    // Named SURFACE statements, with a layer between them.
    ASSERT_TRUE(extrude("EXTRUSION SURFACE 'bottom' z = 0 LAYER 'slab' SURFACE 'roof' z = 1 + x/10",
                        "  REGION 1\n" + std::string(square_path)))
        << message;
    // With SURFACE and LAYER statements the two lists are named separately, so 'slab' appears only
    // among the layers.
    EXPECT_EQ(names(domain().sheetnames), (std::vector<std::string>{"bottom", "roof"}));
    EXPECT_EQ(names(domain().layernames), (std::vector<std::string>{"slab"}));
    EXPECT_DOUBLE_EQ(surface_at(2, 0.5, 0), -1.05); // z - f at z = 0

    // One surface encloses no layer, so the section is refused.
    EXPECT_FALSE(extrude("EXTRUSION z = 0", "  REGION 1\n" + std::string(square_path)));
    EXPECT_EQ(message, "3D Requires at least two surfaces\nin the EXTRUSION section");
}

TEST_F(Extrusions, RotationsAreCutBelowHalfATurn) {
    const std::string region = "  REGION 1\n    START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) "
                               "TO CLOSE\n";
    ASSERT_TRUE(extrude("ROTATION SURFACE z = 0 SURFACE z = 360", region, "YCYLINDER3")) << message;
    Domain& dom = domain();
    // One layer over the full 360 degrees is cut into three parts of 120, because two parts would
    // still be half a turn each. The two added surfaces get the names fake1 and fake2.
    ASSERT_EQ(dom.sheetfuns.length(), 4);
    EXPECT_EQ(names(dom.sheetnames), (std::vector<std::string>{"", "fake1", "fake2", ""}));
    ASSERT_EQ(dom.axiangle.length(), 4);
    // Angles are stored in radians from index 1, while this list is in degrees from index 0.
    const double degrees[] = {0, 120, 240, 360};
    for (int i = 1; i <= 4; ++i)
        EXPECT_NEAR(dom.axiangle[i] * 180 / pi, degrees[i - 1], 1e-9) << i;
    // The inserted surfaces sit at their angles.
    EXPECT_NEAR(surface_at(2, 0.7, 0.2), -120 * pi / 180, 1e-12);
    // The index counts the added surfaces too: the closing surface was second in the script and is
    // now fourth.
    EXPECT_EQ(pd->full_turn_surface, 4);
    EXPECT_EQ(dom.rotation_axis, 'y');
    EXPECT_EQ(dom.curved, 1);

    ASSERT_TRUE(extrude("ROTATION z = 0, 90, 180, 270, 360", region, "YCYLINDER3")) << message;
    // Steps of 90 degrees are already below half a turn, so nothing is inserted.
    EXPECT_EQ(domain().sheetfuns.length(), 5);
    ASSERT_TRUE(extrude("ROTATION z = 0, 6 RADIANS", region, "XCYLINDER3")) << message;
    // The last entry is read through length() so that the check does not depend on how many
    // surfaces were added. With RADIANS, 6 is accepted because it is below 2 pi, about 6.283; the
    // 7 in the cases below is above it.
    EXPECT_NEAR(domain().axiangle[domain().axiangle.length()], 6, 1e-12);

    struct Case {
        const char* extrusion;
        const char* system;
        const char* message;
    } cases[] = {
        {"ROTATION z = 0, 7 RADIANS", "YCYLINDER3",
         "Angle too large.\nProvide angle in radians or use a RADIANS conversion."},
        {"EXTRUSION z = 0, 1", "XCYLINDER3", "XCYLINDER3 or YCYLINDER3 require ROTATION"},
        {"ROTATION z = 0, 1", "CARTESIAN3", "Rotation allowed only in XCYLINDER3 or YCYLINDER3"},
        {"PERIODIC EXTRUSION z = 0, 1", "CARTESIAN2", "Illegal in 2D Geometry"},
        {"ROTATION z = 0, k", "YCYLINDER3", "A Constant value is required"},
    };
    for (const Case& c : cases) {
        // Here k = x varies with position, which is what makes "ROTATION z = 0, k" fail as not
        // constant. The other cases do not use k.
        EXPECT_FALSE(extrude(c.extrusion, region, c.system, "k = x")) << c.extrusion;
        EXPECT_EQ(message, c.message) << c.extrusion;
    }
}

TEST_F(Extrusions, PeriodicExtrusionsOpenTheirMap) {
    for (const char* kind : {"PERIODIC", "ANTIPERIODIC"}) {
        ASSERT_TRUE(extrude(std::string(kind) + " EXTRUSION z = 0, 1",
                            "  REGION 1\n" + std::string(square_path)))
            << message;
        Domain& dom = domain();
        // The extrusion alone adds this entry; the region's path has no periodic condition of its
        // own.
        ASSERT_EQ(dom.periodics.count, 1) << kind;
        EXPECT_EQ(dom.zperiodic, 1);
        const Periodic& p = dom.periodics.at(1);
        EXPECT_EQ(p.zperiodic, 1);
        ASSERT_NE(p.expression, nullptr);
        EXPECT_EQ(p.expression->op, op::vector);
        EXPECT_EQ(p.expression->arity, 3);
        EXPECT_EQ(p.expression->c3()->op, op::subop); // z - 0: the build sets the shift
        ASSERT_EQ(p.sign.length(), 2);
        // Signs are stored per variable from index 1, so entry 2 belongs to v. PERIODIC gives 1
        // and ANTIPERIODIC -1.
        EXPECT_EQ(p.sign[2], kind[0] == 'P' ? 1 : -1);
        EXPECT_EQ(p.variable_map[2], 2);
        // The map is closed after the header: the domain's edges are no images.
        for (int e = 1; e <= dom.edges.count; ++e)
            EXPECT_EQ(dom.edges[e]->flags & edge_periodic, 0u) << kind;
    }
}

TEST_F(Extrusions, LayerBlocksFileTheirItemsPerLayer) {
    // Layer 2 of region 1 is tagged twice, by number and as 'Top', and both blocks must end up in
    // the same layer. The EXTRUSION line spells the name 'top', so the lookup has to ignore case.
    // In the path, a LAYER tag stands before the segment it applies to.
    const std::string regions =
        "  SURFACE 1 VALUE(u) = 0\n"
        "  REGION 1\n"
        "    LAYER 2 k = 2 USE MATERIAL 'steel' MESH_SPACING = 0.1 INACTIVE(v) EXPLICIT(u) = 3\n"
        "    LAYER 'Top' VOID ALIGN_MESH\n"
        "    LAYER 1 MERGE\n"
        "    START(0,0) LINE TO (1,0) LAYER 1 VALUE(u) = 1 LINE TO (1,1) LAYER 2 MERGE LINE TO "
        "(0,1)"
        " LINE TO CLOSE\n"
        "  LIMITED REGION 2\n"
        "    LAYER 1\n"
        "    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n";
    // The script is written out here instead of through extrude because it needs a MATERIALS
    // section.
    ASSERT_TRUE(read("COORDINATES CARTESIAN3\nVARIABLES u v\nDEFINITIONS k = 1 c = 0\n"
                     "MATERIALS 'steel': c = 45\n"
                     "EQUATIONS u: div(grad(u)) = 0 v: div(grad(v)) = 0\n"
                     "EXTRUSION z = 0 'top' 1, 2\nBOUNDARIES\n" +
                     regions + "END\n"))
        << message;
    Domain& dom = domain();
    Parameter& params = formulas().params;
    // Definitions of a layer block go to the region and layer.
    const Tree* k = params.lookup(symbol("K")->number, 1, 2);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value(), 2);
    // Layer 1 does not define k, so the lookup falls back to the value from DEFINITIONS.
    EXPECT_EQ(params.lookup(symbol("K")->number, 1, 1)->value(), 1);
    const Tree* c = params.lookup(symbol("C")->number, 1, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value(), 45); // the material, in layer 2 of region 1
    EXPECT_EQ(params.lookup(symbol("C")->number, 1, 1)->value(), 0);
    // Mind the argument order: these tables take the layer first and then the region, while
    // params.lookup above takes the region first. So value(2, 1) here and lookup(..., 1, 2) both
    // mean layer 2 of region 1.
    LayerTables& t = dom.layers;
    ASSERT_NE(t.layerregspaces.find(2, 1), nullptr);
    EXPECT_EQ(t.layerregspaces.find(2, 1)->size(), 1u);
    // The list holds variable numbers, and v is the second variable.
    EXPECT_EQ(t.layerreginactive.value(2, 1), (IndexList{2}));
    EXPECT_TRUE(t.layerreginactive.value(1, 1).empty());
    EXPECT_EQ(dom.regions[1]->varactive[2], 1); // still active in its other layers
    // These per-layer lists count layers from 0, unlike the tables above, so at(1) is layer 2 and
    // at(0) is layer 1. Their entry is the region number.
    EXPECT_EQ(t.voids.at(1), (IndexList{1}));   // LAYER 'Top': layer 2
    EXPECT_EQ(t.aligns.at(1), (IndexList{1}));
    EXPECT_EQ(t.merges.at(0), (IndexList{1})); // MERGE in a layer block also VOIDs there
    EXPECT_EQ(t.voids.at(0), (IndexList{1}));
    EXPECT_EQ(dom.layers_merged, 1);
    // An EXPLICIT equation of a layer is listed for it, with its value.
    EXPECT_EQ(t.layerregexplicit.value(2, 1), (IndexList{1}));
    // The size is asserted first because the next check reads element 0.
    ASSERT_EQ(t.explicit_values.size(), 1u);
    EXPECT_EQ(t.explicit_values[0].value->value(), 3);
    EXPECT_EQ(dom.regions[1]->varactive[1], 1); // not the whole region
    // MERGE on a segment merges its side wall in the tagged layer.
    EXPECT_EQ(t.bmerge.value(2, 3), 1);
    // Segments are numbered in path order: 1 to (1,0), 2 to (1,1), 3 to (0,1), 4 to the close.
    // LAYER 2 MERGE stands before the third, so its neighbours on both sides must stay 0.
    EXPECT_EQ(t.bmerge.value(2, 2), 0);
    EXPECT_EQ(t.bmerge.value(2, 4), 0); // the next segment is not merged
    EXPECT_EQ(dom.merged_walls, 1);
    // The side walls of the second segment carry u = 1 in layer 1 only.
    const BCSetTable& sets = formulas().bc_sets;
    // The table gives an index into bc_sets, where 0 stands for the empty set. Within a set the
    // entry at 1 belongs to u, and a nonzero entry means a condition is present.
    const int wall1 = t.layeredgebc.value(1, 2), wall2 = t.layeredgebc.value(2, 2);
    ASSERT_GT(wall1, 0);
    EXPECT_NE(sets.set(wall1)[1], 0);
    EXPECT_EQ(wall2, 0); // no condition: the empty set
    // The region's face on surface 1 takes the condition given before the regions.
    EXPECT_NE(sets.set(dom.regions[1]->surface_bcs[1])[1], 0);
    // A LIMITED region lives in the layers it names.
    EXPECT_TRUE(dom.regions[2]->layermap.test(1));
    // Region 1 is not LIMITED, so it also fills layer 2, whereas region 2 named only layer 1.
    EXPECT_FALSE(dom.regions[2]->layermap.test(2));
    EXPECT_TRUE(dom.regions[1]->layermap.test(2));

    // With three surfaces, layers 1 and 2 and surfaces 1 to 3 are valid, so each number here is
    // just outside its range. A bad surface number is reported with the layer message as well.
    struct Case {
        const char* tag;
        const char* message;
    } cases[] = {
        {"LAYER 0", "Bad Layer Number"},
        {"LAYER 3", "Bad Layer Number"},
        {"LAYER 'none'", "Unknown Layer Name"},
        {"SURFACE 4", "Bad Layer Number"},
    };
    for (const Case& cs : cases) {
        EXPECT_FALSE(extrude("EXTRUSION z = 0, 1, 2",
                             std::string("  REGION 1 ") + cs.tag + "\n" + square_path))
            << cs.tag;
        EXPECT_EQ(message, cs.message) << cs.tag;
    }
}

TEST_F(Extrusions, ARegionWithoutALayerDefinitionStopsAtItsEnd) {
    // Only layer 1 gets a value for d, and the scripts below declare d in DEFINITIONS without one,
    // so there is no default to fall back on in layer 2.
    const std::string region = "  REGION 1\n    LAYER 1 d = 1\n";
    EXPECT_FALSE(extrude("EXTRUSION z = 0, 1, 2", region + square_path, "CARTESIAN3", "d"));
    EXPECT_EQ(message, "D is undefined in Layer 2   Region 1\nProvide a definition in that "
                       "region/layer,or declare a default value in Definitions");
    // Giving layer 2 its own value is enough; a default in DEFINITIONS is not needed once every
    // layer of the region has one.
    ASSERT_TRUE(extrude("EXTRUSION z = 0, 1, 2", region + "    LAYER 2 d = 2\n" + square_path,
                        "CARTESIAN3", "d"))
        << message;
}

TEST_F(Extrusions, SurfaceFunctions) {
    ASSERT_TRUE(extrude("EXTRUSION SURFACE 'a' z = PLANE((0,0,0), (1,0,0), (0,1,0))\n"
                        "  SURFACE 'b' z = PLANE((0,0,1), (1,0,2), (0,1,1))\n"
                        "  SURFACE 'c' z = CYLINDER((0,0,0), (1,0,1), 1)\n"
                        "  SURFACE 'd' z = SPHERE((0,0,4), 2)",
                        "  REGION 1\n" + std::string(square_path)))
        << message;
    // Surface functions are z - f, read here at z = 0: -f.
    EXPECT_NEAR(surface_at(1, 0.3, 0.7), 0, 1e-12);          // z = 0
    EXPECT_NEAR(surface_at(2, 0.3, 0.7), -(1 + 0.3), 1e-12); // z = 1 + x
    // The surface function is z - f, so its second operand is the cylinder expression itself.
    const Tree* cyl = domain().sheetfuns[3]->c2();
    ASSERT_EQ(cyl->op, op::cylspec);
    // The axis runs from (0,0,0) to (1,0,1), rising 1 over a horizontal run of 1, so t is 1 and s
    // is sqrt(1 + 1*1).
    EXPECT_NEAR(cyl->c3()->c2()->value(), 1, 1e-12);              // t
    EXPECT_NEAR(cyl->c3()->c3()->value(), std::sqrt(2.0), 1e-12); // s
    // At (0.3, 0.6) the axis is at height 0.3. The point lies 0.6 to the side of it, which leaves
    // sqrt(1 - 0.36) = 0.8 of the radius, stretched by sqrt(2) because the axis is tilted. The
    // height is about 1.431.
    EXPECT_NEAR(surface_at(3, 0.3, 0.6), -(0.3 + std::sqrt(2.0) * std::sqrt(1 - 0.36)), 1e-12);
    // The upper half of the sphere is used: at (1, 1) the height above the centre is sqrt(4 - 1 -
    // 1), added to 4.
    EXPECT_NEAR(surface_at(4, 1, 1), -(4 + std::sqrt(2.0)), 1e-12);
    EXPECT_EQ(domain().curved, 1);

    // The first plane has its points on one line. The second stands upright on y = 0, so it gives
    // no single z for an (x, y). The upright cylinder axis has no horizontal run to take a slope
    // from.
    struct Case {
        const char* function;
        const char* message;
    } cases[] = {
        {"PLANE((0,0,0), (1,1,0), (2,2,0))",
         "PLANE Declaration is Invalid.\nPlane is vertical or points are co-linear."},
        {"PLANE((0,0,0), (1,0,0), (0,0,1))",
         "PLANE Declaration is Invalid.\nPlane is vertical or points are co-linear."},
        {"CYLINDER((0,0,0), (1,0,1), 0)", "CYLINDER declaration is Invalid.\nRadius is zero."},
        {"CYLINDER((1,1,0), (1,1,3), 1)",
         "CYLINDER declaration is Invalid.\nThe axis is vertical or of zero length."},
        {"SPHERE((0,0,0), 0)", "SPHERE declaration is Invalid.\nRadius is zero."},
    };
    for (const Case& c : cases) {
        // The faulty function is in the second surface, so the first one is read normally and the
        // message can only come from the function under test.
        EXPECT_FALSE(
            extrude(std::string("EXTRUSION SURFACE 'a' z = 0 SURFACE 'b' z = ") + c.function,
                    "  REGION 1\n" + std::string(square_path)))
            << c.function;
        EXPECT_EQ(message, c.message) << c.function;
    }
}

TEST_F(Extrusions, ReconnectionSettings) {
    // RECONNECT(ON) before the coordinates are fixed takes effect when they are.
    ASSERT_TRUE(read("SELECT RECONNECT(ON)\nVARIABLES u\nEQUATIONS u: div(grad(u)) = 0\n" +
                     std::string(unit_square()) + "END\n"))
        << message;
    // Copied into a plain vector so that the order of the operations is compared as well as their
    // number.
    std::vector<int> ops;
    for (int i = 1; i <= pd->reconnect_operations.length(); ++i)
        ops.push_back(pd->reconnect_operations[i]);
    EXPECT_EQ(ops, (std::vector<int>{4, 1, 3}));
    EXPECT_EQ(pd->RECONNECT, 1);
    // INSERT is the one switched on here; the three-dimensional script below must show the two
    // flags the other way round.
    EXPECT_EQ(pd->reconnect_insert, 1);
    EXPECT_EQ(pd->reconnect_split, 0);

    // In three dimensions SPLIT replaces INSERT; a region's layer takes its own flags.
    ASSERT_TRUE(extrude("EXTRUSION z = 0, 1, 2",
                        "  REGION 1\n    LAYER 2 RECONNECT(OFF) RECONNECT(SWAP)\n" +
                            std::string(square_path),
                        "CARTESIAN3 SELECT RECONNECT(ALL PURGE)"))
        << message;
    EXPECT_EQ(pd->reconnect_split, 1);
    EXPECT_EQ(pd->reconnect_insert, 0);
    LayerTables& t = domain().layers;
    // The layer's settings apply in order: OFF drops what the problem passed down, then SWAP turns
    // on that one operation, so the swap flag is 1 and purge is 0.
    EXPECT_EQ(t.layerregswap.value(2, 1), 1);
    EXPECT_EQ(t.layerregpurge.value(2, 1), 0);
    EXPECT_EQ(t.layerregpurge.value(1, 1), 1); // from the problem's settings
}

} // namespace
