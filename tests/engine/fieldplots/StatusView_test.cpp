// The side panel's status view: what the drawing holds for a two- and a
// three-dimensional mesh, the remembered view and its redraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "canvas/Drawing.h"
#include "fieldplots/StatusView.h"
#include "lists/DrawOps.h"
#include "refine/CompRefine.h"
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
