// The plots of a steady run on screen in the real program: one pane per plot,
// each drawn; a pane's PNG and JPEG exports against its EPS export rasterised
// by Ghostscript at the same size (one display list behind all three); the
// export names; explode and implode; zoom; the printed page read by
// Ghostscript.
#include <gtest/gtest.h>

#include <wx/cmndata.h>
#include <wx/prntbase.h>
#include <wx/generic/prntdlgg.h>

#include "lists/PageList.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "support/ExportReaders.h"
#include "support/PlotPanes.h"
#include "views/WPlayList.h"

using namespace gui_test;

namespace {

fs::path home;
Program program;
PageItem* steady = nullptr;

class Plots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = fresh_home("plots");
        accept_agreement(home);
        ASSERT_TRUE(program.start({}, answer_notices));
        steady = open_script(sample_copy(home, "plots_steady.pde"));
        ASSERT_NE(steady, nullptr);
        run_script(steady);
        ASSERT_TRUE(pump_until([] { return job_idle(steady) && steady->code == 389; }, 120000));
        pump(300);
    }
    static void TearDownTestSuite() { EXPECT_EQ(program.finish(), 0); }
};

// The pane of the nth plot of a kind in the PLOTS list.
PlotPane* pane_of_plot(int kind, int nth = 1) {
    PDEData* pd = steady->thread->problem;
    if (!pd || !pd->plots) return nullptr;
    int seen = 0;
    for (int i = 1; i <= pd->plots_list.length(); ++i) {
        Plot* p = (*pd->plots)[pd->plots_list[i]];
        if (p->kind == kind && p->pane > 0 && ++seen == nth)
            return panel_of(steady)->getplot(p->pane);
    }
    return nullptr;
}

} // namespace

TEST_F(Plots, EveryPlotOfTheRunHasAPaneThatShowsIt) {
    PDEPanel* panel = panel_of(steady);
    PDEData* pd = steady->thread->problem;
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(panel->n, pd->pane_count) << "one pane per monitor and plot";
    const std::vector<PlotPane*> shown = shown_panes(panel);
    EXPECT_EQ((int)shown.size(), pd->plot_panes.length()) << "the PLOTS group is shown";
    int drawn_panes = 0;
    for (PlotPane* p : shown) {
        const std::string file = (home / ("pane" + std::to_string(p->index) + ".png")).string();
        const wxImage shot = screenshot(p->windows[0], file);
        if (!drawn(p)) continue; // a kind this build does not draw (the log says so)
        ++drawn_panes;
        EXPECT_GT(ink_fraction(shot, wxRect(0, 0, shot.GetWidth(), shot.GetHeight()), *wxWHITE),
                  0.003)
            << "pane " << p->index << " (" << p->caption->GetLabel() << ") is blank: " << file;
        EXPECT_EQ(p->caption->GetLabel().IsEmpty(), false);
    }
    EXPECT_GE(drawn_panes, (int)shown.size() - 2) << "only the OpenGL kinds may be missing";
    // The grid packs the shown panes without overlap, inside the panel.
    const wxSize s = panel->GetClientSize();
    for (PlotPane* p : shown) {
        const wxRect r = p->GetRect();
        EXPECT_TRUE(wxRect(s).Contains(r)) << p->index;
        for (PlotPane* q : shown) {
            if (q == p) continue;
            EXPECT_FALSE(r.Intersects(q->GetRect())) << p->index << " " << q->index;
        }
    }
}

// The bitmap exports replay the same lists as the EPS export: rasterised by
// Ghostscript at the same size they differ only by the fonts' rendering and the
// smoothing of edges.
TEST_F(Plots, BitmapExportsMatchTheEpsExportOfTheSamePane) {
    REQUIRE_PROGRAM("gs");
    PlotPane* pane = pane_of_plot(plot_kind::contour);
    ASSERT_NE(pane, nullptr);
    const int width = 640;
    const wxSize s = pane->GetSize();
    const int height = width * s.y / s.x;
    const fs::path base = home / "compare";
    pane->exportplot(base.c_str(), 2, width, 1);
    pane->exportplot(base.c_str(), 4, width, 1);
    pane->exportplot((base.string() + ".JPG").c_str(), 5, width, 1);
    ASSERT_TRUE(fs::exists(base.string() + ".eps"));
    ASSERT_TRUE(fs::exists(base.string() + ".png"));
    ASSERT_TRUE(fs::exists(base.string() + ".JPG")) << "an extension in the name is kept";
    const std::string raster = (home / "compare_eps.png").string();
    ASSERT_EQ(run_program({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                           "-sDEVICE=png16m", "-sOutputFile=" + raster, base.string() + ".eps"},
                          (home / "gs.log").string()),
              0)
        << read(home / "gs.log");
    const wxImage eps = load_image(raster), png = load_image(base.string() + ".png");
    wxImage jpg;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    ASSERT_TRUE(jpg.LoadFile(base.string() + ".JPG", wxBITMAP_TYPE_JPEG));
    ASSERT_EQ(png.GetWidth(), width);
    ASSERT_EQ(png.GetHeight(), height);
    ASSERT_EQ(eps.GetWidth(), width);
    ASSERT_EQ(eps.GetHeight(), height);
    // Mean absolute difference per channel, in 0..255.
    constexpr double bound = 12;
    EXPECT_LT(mean_difference(png, eps), bound);
    EXPECT_LT(mean_difference(jpg, eps), bound);
    // A picture of another plot is far from it.
    PlotPane* other = pane_of_plot(plot_kind::surface);
    ASSERT_NE(other, nullptr);
    other->exportplot((home / "other").c_str(), 4, width, 1);
    wxImage other_png = load_image(home / "other.png");
    other_png.Rescale(width, height);
    EXPECT_GT(mean_difference(other_png, eps), 2 * bound / 3);
}

TEST_F(Plots, ExportNamesFollowTheScriptThePlotAndTheFormat) {
    PlotPane* pane = panel_of(steady)->getplot(7);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->print_title(), "plots_steady_07");
    pane->mode_number = 2;
    EXPECT_EQ(pane->exportname("base"), "base_02");
    pane->mode_number = 0;
    pane->sequence = 12;
    EXPECT_EQ(pane->exportname("base"), "base_012");
    pane->sequence = 0;
    EXPECT_EQ(pane->exportname("base"), "base");
    const struct {
        const char* chosen;
        const char* kept;
    } paths[] = {{"/d/heat_07.png", "/d/heat_07"},
                 {"/d/a.png.old", "/d/a.png.old"},
                 {"/d/heat_07", "/d/heat_07"}};
    for (const auto& p : paths)
        EXPECT_EQ(PlotPane::cut_extension(p.chosen, ".png"), p.kept) << p.chosen;
    EXPECT_EQ(WPlayList::bitmap_name("plot", 4), "plot.png");
    EXPECT_EQ(WPlayList::bitmap_name("plot.PNG", 4), "plot.PNG");
    EXPECT_EQ(WPlayList::bitmap_name("plot", 5), "plot.jpg");
    // The script's own PNG request (PNG(1024, 2)) is written beside its other files.
    bool found = false;
    for (const auto& e : fs::directory_iterator(home / "run" / "plots_steady_output"))
        found = found || e.path().extension() == ".png";
    EXPECT_TRUE(found) << "the PNG the script asks for";
}

TEST_F(Plots, ExplodeZoomAndImplodeAPane) {
    PDEPanel* panel = panel_of(steady);
    PlotPane* pane = pane_of_plot(plot_kind::contour);
    ASSERT_NE(pane, nullptr);
    // A double click on the pane's picture explodes it.
    wxMouseEvent click(wxEVT_LEFT_DCLICK);
    click.SetEventObject(pane->windows[0]);
    pane->windows[0]->GetEventHandler()->ProcessEvent(click);
    pump(100);
    ASSERT_EQ(panel->exploded, pane->index);
    PlotPane* big = panel->big;
    EXPECT_TRUE(big->IsShown());
    EXPECT_FALSE(pane->IsShown());
    EXPECT_EQ(big->page_list_ref, pane->page_list_ref) << "the big pane shows the pane's lists";
    const wxSize bs = big->GetClientSize(), ps = panel->GetClientSize();
    EXPECT_EQ(bs, PDEPanel::big_size(ps.x, ps.y)) << "the largest 4:3 area";
    const wxImage before = screenshot(big->windows[0], home / "big.png");
    EXPECT_GT(ink_fraction(before, wxRect(before.GetSize()), *wxWHITE), 0.01);
    // Zoom in about the middle of the picture: twice the scale, a changed picture.
    const wxSize m = big->windows[0]->GetClientSize();
    big->zoom_at(m.x / 2, m.y / 2, true);
    pump(100);
    EXPECT_EQ(big->pages()->list(1)->zoom.zoom, 2.0f);
    const wxImage zoomed = screenshot(big->windows[0], home / "zoomed.png");
    EXPECT_GT(changed_fraction(before, zoomed), 0.05);
    wxCommandEvent cancel(wxEVT_MENU, pane_zoom_cancel);
    big->GetEventHandler()->ProcessEvent(cancel);
    EXPECT_EQ(big->pages()->list(1)->zoom.zoom, 1.0f);
    // A double click in the big pane implodes it: the grid comes back.
    click.SetEventObject(big->windows[0]);
    big->windows[0]->GetEventHandler()->ProcessEvent(click);
    pump(100);
    EXPECT_EQ(panel->exploded, -1);
    EXPECT_FALSE(big->IsShown());
    EXPECT_TRUE(pane->IsShown());
}

// The pane's printout on a PostScript printer writing a file: one landscape
// page that Ghostscript reads.
TEST_F(Plots, APrintedPaneIsAPageGhostscriptReads) {
    REQUIRE_PROGRAM("gs");
    PlotPane* pane = pane_of_plot(plot_kind::contour);
    ASSERT_NE(pane, nullptr);
    const fs::path file = home / "printed.ps";
    wxPrintData data;
    data.SetOrientation(wxLANDSCAPE);
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(file.string());
    wxPrintDialogData dialog(data);
    dialog.SetFromPage(1);
    dialog.SetToPage(1);
    wxPostScriptPrinter printer(&dialog);
    mrvnPrintout printout(pane->print_title(), pane);
    ASSERT_TRUE(printer.Print(pane, &printout, false));
    ASSERT_TRUE(fs::exists(file));
    const std::string ps = read(file);
    size_t pages = 0;
    for (size_t at = ps.find("%%Page: "); at != std::string::npos; at = ps.find("%%Page: ", at + 1))
        ++pages;
    EXPECT_EQ(pages, 1u);
    EXPECT_NE(ps.find("%%Orientation: Landscape"), std::string::npos);
    EXPECT_NE(ps.find("plots_steady"), std::string::npos) << "the print title";
    const std::string out = (home / "printed.png").string();
    ASSERT_EQ(run_program({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-r40", "-sDEVICE=png16m",
                           "-sOutputFile=" + out, file.string()},
                          (home / "gs_print.log").string()),
              0)
        << read(home / "gs_print.log");
    const wxImage page = load_image(out);
    EXPECT_GT(ink_fraction(page, wxRect(page.GetSize()), *wxWHITE), 0.01)
        << "the page has the plot";
}
