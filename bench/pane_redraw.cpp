// Timing of a pane's redraw: a painted contour of a quadratic field on 10^6
// triangles (a 708 x 708 grid, each square cut in two, painted in 20 bands as
// the contour plots record them) replayed on an 800 x 600 bitmap, as a pane
// paints its buffered picture.  Needs an X display (DISPLAY).  Medians with
// min and max over repeated runs.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include <cstdio>

#include "bench/timing.h"
#include "canvas/Drawing.h"
#include "containers/DVector.h"
#include "lists/PageList.h"
#include "views/WPlayList.h"

namespace {

class App : public wxApp {
public:
    bool OnInit() override { return true; }
};

double field(double x, double y) {
    return x * x - 0.5 * x * y + 0.8 * y * y + 0.3 * x; // a P2 field
}

} // namespace

int main(int, char** argv) {
    wxApp::SetInstance(new App);
    int wx_argc = 1;
    char* wx_argv[] = {argv[0], nullptr};
    if (!wxEntryStart(wx_argc, wx_argv) || !wxTheApp->CallOnInit()) return 1;
    {
        const int n = 708; // 2 * 707^2 = 999698 triangles
        Drawing d;
        d.select_list(1);
        d.set_extent(0, 0, 1, 1, true);
        DVector levels;
        Drawing::linear_levels(0, 1.6, 20, levels, false, false);
        const double t0 = bench::now();
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const double x0 = double(i) / (n - 1), x1 = double(i + 1) / (n - 1);
                const double y0 = double(j) / (n - 1), y1 = double(j + 1) / (n - 1);
                const DPoint3 a{x0, y0, field(x0, y0)}, b{x1, y0, field(x1, y0)},
                    c{x1, y1, field(x1, y1)}, e{x0, y1, field(x0, y1)};
                d.paint_triangle(a, b, c, levels, false);
                d.paint_triangle(a, c, e, levels, false);
            }
        std::printf("recorded %d triangles in %.2f s\n", 2 * (n - 1) * (n - 1), bench::now() - t0);
        d.page_list->swap_lists();
        DrawList* list = d.page_list->list(1);
        wxBitmap bitmap(800, 600, 24);
        wxMemoryDC dc(bitmap);
        const bench::Stats s = bench::repeat(
            [&] {
                dc.SetBackground(*wxWHITE_BRUSH);
                dc.Clear();
                WPlayList player(800, 600, 1);
                player.replay(list, dc, true);
            },
            {5, 7, 0.02});
        std::printf("pane redraw of the painted contour, s (goal 0.25): %s\n",
                    bench::text(s, "%.3f").c_str());
    }
    wxEntryCleanup();
    return 0;
}
