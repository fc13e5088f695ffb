// The side panel's status view: what the drawing holds for a two- and a
// three-dimensional mesh, the remembered view and its redraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "canvas/Drawing.h"
#include "fieldplots/StatusView.h"
#include "job/GridDomain.h"
#include "lists/DrawOps.h"
#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "support/BoxProblem.h"
#include "support/DrawRecords.h"

namespace {

struct StatusView : BoxProblem {
    std::unique_ptr<PlotStyle> style;
    void SetUp() override {
        BoxProblem::SetUp();
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    }
    // The problem's status drawing, as the interactive program gives it one.
    Drawing& give_drawing() {
        style = std::make_unique<PlotStyle>(0);
        pd->status_drawing = std::make_unique<Drawing>(nullptr, style.get());
        return *pd->status_drawing;
    }
    std::vector<DrawRecord> shown() {
        return shown_records(*pd->status_drawing->page_list->list(1));
    }
    size_t fills() { return of_op(shown(), DLpolyfill).size(); }
    bool captioned(const std::string& text) {
        const auto t = printed(shown());
        return std::find(t.begin(), t.end(), text) != t.end();
    }
};

int live_cells(const CompMesh& m) {
    int n = 0;
    for (int c = 1; c <= m.ncells; c++)
        n += m.is_live_cell(c) ? 1 : 0;
    return n;
}

} // namespace

// A 2 x 2 x 2 cube box of two layers: every outer face of the tetrahedra is a
// filled triangle, two per face square of the box's surface; a rotation redraws
// the same faces seen from elsewhere; a layer restriction draws that layer's
// boundary, and one that matches no region draws nothing.
TEST_F(StatusView, ThreeDimensionalViewDrawsTheBoundaryFaces) {
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    prepare_box(box_script("", box.surfaces), [](const DPoint3&) { return 0.0; });
    Drawing& d = give_drawing();
    DoPlot::redraw_status_mesh(*pd); // nothing remembered: nothing drawn
    EXPECT_EQ(fills(), 0u);

    CompMesh& m = *pd->mesh;
    DoPlot::status_mesh(*pd, m, 1, "none");
    EXPECT_EQ(pd->status_view.mesh, nullptr) << "kind 1 remembers nothing";
    EXPECT_EQ(fills(), 0u);

    DoPlot::status_mesh(*pd, m, 0, "Final 3D Mesh");
    const int nx = box.nx, ny = box.ny, nz = 2;
    const size_t outer = size_t(2 * (2 * nx * ny + 2 * nx * nz + 2 * ny * nz));
    EXPECT_EQ(pd->status_view.kind, 3);
    EXPECT_EQ(fills(), outer);
    EXPECT_TRUE(captioned("Final 3D Mesh"));
    const auto before = of_op(shown(), DLpolyfill);

    pd->status_view_point.set_angles(3, 20, 120);
    DoPlot::redraw_status_mesh(*pd);
    const auto after = of_op(shown(), DLpolyfill);
    EXPECT_EQ(after.size(), outer);
    bool moved = false;
    for (size_t i = 0; i < outer && !moved; i++)
        moved = after[i].words != before[i].words;
    EXPECT_TRUE(moved) << "the rotated view projects the faces anew";
    EXPECT_TRUE(captioned("Final 3D Mesh"));

    // Layer 1: its bottom, its top against layer 2 and its four walls.
    DoPlot::status_mesh(*pd, m, 3, nullptr, 0, 1);
    EXPECT_EQ(fills(), size_t(2 * nx * ny * 2 + 2 * (2 * nx + 2 * ny)));
    DoPlot::status_mesh(*pd, m, 3, nullptr, 2, 1); // no base region 2
    EXPECT_EQ(fills(), 0u);
    (void)d;
}

// The two-dimensional view fills each live cell once (PAINTGRID) within the
// mesh's box, and a redraw after a refinement holds the new cells.
TEST_F(StatusView, TwoDimensionalViewFillsEveryCell) {
    prepare(square_script("", "  PAINTGRID = ON\n"));
    give_drawing();
    CompMesh& m = *pd->mesh;
    DoPlot::status_mesh(*pd, m, 0, "Mesh");
    EXPECT_EQ(pd->status_view.kind, 2);
    EXPECT_EQ(fills(), size_t(live_cells(m)));
    EXPECT_TRUE(captioned("Mesh"));

    // Split every cell: the redraw shows the finer mesh.
    const int before = live_cells(m);
    for (int c = 1; c <= m.ncells; c++)
        m.measure[c] = m.is_live_cell(c) ? 1.0 : 0.0;
    ASSERT_GT(m.count_refine_cells(0.5, 0.0, m.measure), 0);
    ASSERT_GT(CompRefine::refine(m, 0.5, 0.0, 100000, 0), 0);
    ASSERT_GT(live_cells(m), before);
    DoPlot::redraw_status_mesh(*pd);
    EXPECT_EQ(fills(), size_t(live_cells(m)));
}

// A rotation redraws the faces the view drew, not the mesh as it is now: after
// every cell of the block is split the turned view holds the old faces,
// and only the run's own redraw shows the new ones.
TEST_F(StatusView, ATurnRedrawsWhatTheViewDrewWhileTheMeshChanges) {
    box.surfaces = {0, 1};
    prepare_box(box_script("", box.surfaces), [](const DPoint3&) { return 0.0; });
    give_drawing();
    CompMesh& m = *pd->mesh;
    DoPlot::status_mesh(*pd, m, 0, "Final 3D Mesh");
    const size_t outer = fills();
    ASSERT_GT(outer, 0u);
    const auto before = of_op(shown(), DLpolyfill);

    const int cells = m.ncells;
    for (int c = 1; c <= cells; c++)
        if (m.is_live_cell(c)) CoreRefine::subdivide3(m, c, true);
    ASSERT_GT(live_cells(m), cells);

    pd->status_view_point.set_angles(3, 30, 200);
    DoPlot::turn_status_view(*pd);
    const auto turned = of_op(shown(), DLpolyfill);
    ASSERT_EQ(turned.size(), outer) << "the faces of the mesh as it was drawn";
    bool moved = false;
    for (size_t i = 0; i < outer && !moved; i++)
        moved = turned[i].words != before[i].words;
    EXPECT_TRUE(moved);
    EXPECT_TRUE(captioned("Final 3D Mesh"));

    DoPlot::redraw_status_mesh(*pd);
    EXPECT_GT(fills(), outer) << "the run's redraw shows the split faces";
}

// The layered view of an extruded domain of two regions side by side, three
// surfaces: every edge of the extrusion labelled once (seven base edges on each
// surface, a vertical edge per base joint in each layer), every joint once at
// the vertical edges, the surfaces in three pens; a turn moves the labels, and
// the mesh view that follows forgets the domain.
TEST_F(StatusView, ExtrudedDomainViewLabelsEveryEdgeAndJoint) {
    const std::string text = "TITLE 'layers'\nCOORDINATES CARTESIAN3\nSELECT ngrid = 4\n"
                             "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
                             "EXTRUSION z = 0, 0.5, 1\nBOUNDARIES\n"
                             "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                             "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
                             "END\n";
    ASSERT_TRUE(read(text)) << error;
    give_drawing();
    ASSERT_TRUE(attempt([&] { ASSERT_TRUE(Control::show_extruded_domain(*pd)); })) << error;
    const PDEData::StatusView& v = pd->status_view;
    EXPECT_TRUE(v.domain);
    EXPECT_EQ(v.kind, 3);
    EXPECT_EQ(v.mesh, nullptr);
    ASSERT_NE(v.wire, nullptr);

    const int base_joints = 6, base_edges = 7, surfaces = 3;
    auto labels = [&](char kind) {
        std::set<std::string> seen;
        size_t n = 0;
        for (const std::string& t : printed(shown()))
            if (t.size() > 1 && t[0] == kind && std::isdigit((unsigned char)t[1])) {
                seen.insert(t);
                n++;
            }
        EXPECT_EQ(seen.size(), n) << "each " << kind << " label once";
        return n;
    };
    EXPECT_EQ(labels('e'), size_t(surfaces * base_edges + (surfaces - 1) * base_joints));
    EXPECT_EQ(labels('j'), size_t(surfaces * base_joints));
    EXPECT_TRUE(captioned("Extruded Domain"));
    std::set<uint32_t> pens;
    for (const DrawRecord& r : of_op(shown(), DLpencolorop))
        pens.insert(r.words.at(0));
    EXPECT_GE(pens.size(), size_t(surfaces));

    const auto before = shown();
    pd->status_view_point.set_angles(3, 15, 45);
    DoPlot::turn_status_view(*pd);
    EXPECT_EQ(labels('e'), size_t(surfaces * base_edges + (surfaces - 1) * base_joints));
    const auto after = shown();
    bool moved = after.size() != before.size();
    for (size_t i = 0; i < after.size() && !moved; i++)
        moved = after[i].words != before[i].words;
    EXPECT_TRUE(moved) << "the turned view projects the edges anew";

    ASSERT_TRUE(attempt([&] { Control::do_gridgen(*pd); })) << error;
    EXPECT_FALSE(v.domain);
    EXPECT_EQ(v.mesh, pd->mesh.get());
    EXPECT_EQ(v.wire, nullptr);
    EXPECT_TRUE(captioned("Final 3D Mesh"));
}

// A plane domain is drawn by its edges with the marked point; the view does
// not turn, and the run's redraw repeats it.
TEST_F(StatusView, PlaneDomainViewMarksItsPoint) {
    ASSERT_TRUE(build(square_script("", "")));
    give_drawing();
    const DPoint3 p = {0.25, 0.5, 0};
    DoPlot::status_domain(*pd, "Domain", &p);
    EXPECT_EQ(pd->status_view.kind, 2);
    const auto drawn = shown();
    EXPECT_GT(of_op(drawn, DLline).size() + of_op(drawn, DLdraw).size(), 0u) << "its edges";
    EXPECT_TRUE(captioned("X"));
    EXPECT_TRUE(captioned("Domain"));
    pd->status_view_point.set_angles(3, 15, 45);
    DoPlot::turn_status_view(*pd);
    EXPECT_EQ(shown().size(), drawn.size());
    DoPlot::redraw_status_mesh(*pd);
    EXPECT_EQ(shown().size(), drawn.size());
    EXPECT_TRUE(captioned("X"));
}
