// Timing of contour pictures on a plot mesh of 10^6 linear triangles (the
// linear pieces of a quadratic mesh of 250 000 triangles) carrying
// u = x^2 + y^2 on [-1, 1]^2: 32 levels traced, recorded into a fresh drawing
// and written as a serialised list and as an EPS page; the painted bands of
// the same levels likewise.  The nodal values are filled directly (the
// evaluator's share is not in these figures).  Medians with min and max.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/drawing_files.h"
#include "bench/timing.h"
#include "canvas/Drawing.h"
#include "contours/ContourTracer.h"
#include "fe/BasisTable.h"
#include "lists/DrawList.h"
#include "lists/PageList.h"
#include "plots/PlotMesh.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "text/BFile.h"

namespace {

// Builds one square mesh, then in each run fills the nodal values and draws them twice, first as
// contour lines and then as painted bands. Each picture gets its own Drawing, which is recorded,
// has its lists swapped, and is then written as a list file and as EPS, with a separate timer for
// each stage. Mesh, style and palette are shared by all runs, while values, levels and drawings
// are made anew. Timings collect one entry per run and are summarised at the end.
constexpr int side = 707; // 2 * 707^2 = 999 698 triangles
constexpr int level_count = 32;
constexpr int repeats = 5;

// Collects one time in seconds per run for a stage; the summary is worked out only when printed.
struct Figures {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char* what) const {
        const bench::Stats s = bench::summarize(v);
        std::printf("  %-34s median %8.3f  min %8.3f  max %8.3f s\n", what, s.median, s.min, s.max);
    }
};

void build(PlotMesh& m) {
    BasisTable::build();
    m.set_element(2, 1, 1);
    const int n = side;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            m.new_node({-1 + 2.0 * i / n, -1 + 2.0 * j / n, 0}, 0);
    // Matches the order in which the nodes were added, row by row and counted from 1. With n =
    // 707, id(0, 0) is 1, id(1, 0) is 2 and id(0, 1) is 709; changing the node loops means
    // changing this too.
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Both triangles of a square share the diagonal from (i, j) to (i + 1, j + 1) and list
            // their corners counterclockwise. The first square gives 1, 2, 710 and 1, 710, 709.
            m.new_triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), 1);
            m.new_triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), 1);
        }
    // Comes after the last triangle, when the cell list is complete.
    m.resolve_nabors2();
}

} // namespace

int main() {
    ColorNameTable::build_palette(palette, 7);
    PlotStyle style;
    PlotMesh m(nullptr, 2, nullptr);
    double t0 = bench::now();
    build(m);
    std::printf("plot mesh: %d triangles, %d nodes (built in %.2f s)\n", m.ncells, m.nnodes,
                bench::now() - t0);

    Figures evaluate, trace, write, eps, paint, paint_write, paint_eps;
    double bytes = 0, eps_bytes = 0, paint_bytes = 0, paint_eps_bytes = 0;
    int lines = 0;
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string list_path = (dir / "morvane_bench_contour.pg8").string();
    const std::string eps_base = (dir / "morvane_bench_contour").string();
    for (int run = 0; run < repeats; ++run) {
        DVector u;
        t0 = bench::now();
        // The vector is new in each run, so its allocation is part of the nodal values time.
        u.resize(m.nnodes, m.nnodes);
        for (int n = 1; n <= m.nnodes; n++)
            u[n] = m.pos[n].x * m.pos[n].x + m.pos[n].y * m.pos[n].y;
        evaluate.add(bench::now() - t0);
        DVector levels;
        // The range 0 to 2 spans the field: u is 0 at the centre and 2 at the corners of the
        // square.
        Drawing::linear_levels(0, 2, level_count, levels, false, false);

        {
            Drawing d(nullptr, &style);
            d.set_window(-1, -1, 1, 1, 0, true);
            // Starts after the drawing and its window are set up, so those are left out, while
            // constructing the tracer is counted.
            t0 = bench::now();
            ContourTracer tracer(m);
            DPoint2Vector taken;
            // Reset in each run, so the printed count is that of the last run and not a sum over
            // all five.
            lines = 0;
            tracer.keep_drawn = false;
            for (int i = 1; i <= levels.length(); i++) {
                const int c = PlotStyle::level_color(&style, i, levels.length());
                d.pen_color(c);
                d.text_color(c, false);
                char label[4] = {Drawing::level_letter(i), 0};
                tracer.draw_contour(d, u, levels[i], taken, label, nullptr);
                lines += tracer.labelled_open + tracer.labelled_closed;
            }
            trace.add(bench::now() - t0);
            // Must come before the list is written, and sits between two timers so that neither
            // stage is charged for it.
            d.page_list->swap_lists();
            t0 = bench::now();
            bytes = bench::write_main(d, list_path);
            write.add(bench::now() - t0);
            t0 = bench::now();
            d.export_drawing(eps_base.c_str(), 2, 800, 1);
            eps.add(bench::now() - t0);
            // The export is given the base name without a suffix, while the file is found under
            // that name plus .eps. Its size is read after the timer has stopped.
            eps_bytes = double(std::filesystem::file_size(eps_base + ".eps"));
        }
        {
            Drawing d(nullptr, &style);
            d.set_window(-1, -1, 1, 1, 0, true);
            t0 = bench::now();
            for (int c = 1; c <= m.ncells; c++) {
                DPoint3 p[3];
                for (int k = 0; k < 3; k++) {
                    const int n = m.nodix(c, k + 1);
                    // The third coordinate carries the field value, not a height: the node at (-1,
                    // -1) is passed as (-1, -1, 2). Gathering the corners counts towards the
                    // painting time.
                    p[k] = {m.pos[n].x, m.pos[n].y, u[n]};
                }
                d.paint_triangle(p[0], p[1], p[2], levels, false);
            }
            paint.add(bench::now() - t0);
            d.page_list->swap_lists();
            t0 = bench::now();
            // Writes to the same paths as the line picture, so the sizes of those files had to be
            // taken before this point.
            paint_bytes = bench::write_main(d, list_path);
            paint_write.add(bench::now() - t0);
            t0 = bench::now();
            d.export_drawing(eps_base.c_str(), 2, 800, 1);
            paint_eps.add(bench::now() - t0);
            paint_eps_bytes = double(std::filesystem::file_size(eps_base + ".eps"));
        }
    }
    std::filesystem::remove(list_path);
    std::filesystem::remove(eps_base + ".eps");
    std::printf("%d levels, %d labelled lines; list %.1f MB, EPS %.1f MB\n", level_count, lines,
                bytes / 1e6, eps_bytes / 1e6);
    evaluate.print("nodal values");
    trace.print("lines traced and recorded");
    write.print("list written");
    eps.print("EPS written");
    Figures lines_total;
    // Adds the stages run by run, so the median is that of whole pictures. Adding the medians
    // could differ: stage times 1, 2, 9 and 9, 2, 1 have medians 2 and 2, yet their sums 10, 4, 10
    // have median 10. The three vectors have equal length because each run adds one entry to each.
    for (size_t k = 0; k < trace.v.size(); k++)
        lines_total.add(trace.v[k] + write.v[k] + eps.v[k]);
    lines_total.print("lines traced, recorded, written");
    std::printf("painted: list %.1f MB, EPS %.1f MB\n", paint_bytes / 1e6, paint_eps_bytes / 1e6);
    paint.print("bands painted and recorded");
    paint_write.print("list written");
    paint_eps.print("EPS written");
    return 0;
}
