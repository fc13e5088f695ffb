/*
 * Sets up the map from world to page coordinates for a picture, and writes or exports the page's
 * display lists. set_window orders, scales and widens the requested window, adds the margins, and
 * records the resulting map in the current list; set_extent sets the map alone. select_list
 * chooses both the list that receives records and the aspect correction, so it must come before
 * either of them. Writing passes through the task thread, and a vector export lays the page out
 * temporarily and restores it afterwards.
 */
#include "canvas/Drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "export/ExportDevice.h"
#include "lists/TaskThread.h"
#include "runtime/Constants.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "text/BFile.h"

std::atomic<int> drawing_debug_level{0};

Drawing::Drawing(DrawingOwner* window, PlotStyle* plot_style) {
    bounds.clear();
    page_list = new PageList();
    // A drawing that no window shows still draws into its main list.
    current = page_list->list(1);
    // connect hands out the address of page_list, so the lists must exist by now.
    connect(window);
    style = plot_style;
}

Drawing::~Drawing() {
    delete page_list;
    page_list = nullptr;
    current = nullptr;
    // The slot is cleared only if it still points here; another drawing may have connected to the
    // window since.
    if (owner && owner->page_list_ref == &page_list) owner->page_list_ref = nullptr;
}

void Drawing::refresh() {
    if (owner) owner->refresh();
}

void Drawing::message(const char*) {}

void Drawing::connect(DrawingOwner* window) {
    selector = 1;
    owner = window;
    if (owner) {
        owner->page_list_ref = &page_list;
        current = page_list->list(1);
    }
}

void Drawing::select_list(int n) {
    // A number outside 1 to 4 leaves current on the earlier list, and aspect_correction then
    // changes nothing.
    selector = n;
    if (n >= 1 && n <= 4) current = page_list->list(n);
}

const PlotStyle& Drawing::need_style() const {
    if (!style) raise_uncle("Drawing without a plot style");
    return *style;
}

void Drawing::aspect_correction() {
    // A larger span shrinks the picture along that axis: in region 3 an x span of 9 becomes 200,
    // so 9 units cover 0.045 of the page width instead of all of it. The spans must be freshly
    // set, because a second call would scale them again.
    switch (selector) {
    case 1:
        map_xspan *= 256.0 / 255.0;
        break;
    case 2:
        map_yspan /= 128.0 / 255.0;
        break;
    case 3:
        map_xspan *= 200.0 / 9.0;
        break;
    case 4:
        map_xspan *= 400.0 / 27.0;
        break;
    default:
        break;
    }
}

void Drawing::set_window(double x0, double y0, double x1, double y1, int log_flags, bool equal) {
    const PlotStyle& st = need_style();
    world = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    plot = world;
    xlog = 0;
    log_bits = 0;
    auto revert = [&](const char* text) {
        message(text);
        log_printf("%s\n", text);
    };
    // A logarithmic axis needs a positive lower bound, otherwise it falls back to linear with a
    // notice. log_bits collects what is really in effect: flags 3 with xmin 0 gives 2.
    if (log_flags & 1) {
        if (world.xmin > 0) {
            xlog = 1;
            log_bits = 1;
        } else {
            revert("Negative X reverts to linear scale");
        }
    }
    ylog = 0;
    if (log_flags & 2) {
        if (world.ymin > 0) {
            ylog = 1;
            log_bits = int16_t(log_bits + 2);
        } else {
            revert("Negative Y reverts to linear scale");
        }
    }
    if (xlog) {
        plot.xmin = std::log(plot.xmin);
        plot.xmax = std::log(plot.xmax);
    }
    if (ylog) {
        plot.ymin = std::log(plot.ymin);
        plot.ymax = std::log(plot.ymax);
    }
    centre_x = (plot.xmin + plot.xmax) / 2;
    centre_y = (plot.ymin + plot.ymax) / 2;
    auto span_of = [](double lo, double hi, bool log_axis) {
        // Keeps the span above zero, since the page map divides by it. A linear range 5 to 5 gets
        // 5e-9, and 0 to 0, where the minimum is zero too, gets 1.
        double least = log_axis ? math_ln10 : 1e-9 * std::max(std::fabs(lo), std::fabs(hi));
        double s = std::max(least, hi - lo);
        return s == 0 ? 1.0 : s;
    };
    span_x = span_of(plot.xmin, plot.xmax, xlog);
    span_y = span_of(plot.ymin, plot.ymax, ylog);
    // Equal scaling needs both axes linear or both logarithmic. With x 0 to 4 and y 0 to 2 both
    // spans become 4, and recentring turns y into -1 to 3.
    if (equal && xlog == ylog) span_x = span_y = std::max(span_x, span_y);
    plot = {centre_x - span_x / 2, centre_y - span_y / 2, centre_x + span_x / 2,
            centre_y + span_y / 2};
    // world is rebuilt from the widened plot, so both describe the same window again.
    world = plot;
    if (xlog) {
        world.xmin = std::exp(plot.xmin);
        world.xmax = std::exp(plot.xmax);
    }
    if (ylog) {
        world.ymin = std::exp(plot.ymin);
        world.ymax = std::exp(plot.ymax);
    }
    // Margins are fractions of the span, and both row counts are divisors that must not be zero.
    // With 50 title rows and 40 label rows, N is 0.02 and M 0.025: the left margin is 2M + 2N =
    // 0.09, or 0.14 with horizontal or logarithmic y labels.
    const double N = 1.0 / st.title_rows, M = 1.0 / st.label_rows;
    const double L = (st.y_labels_horizontal || ylog) ? 4 * M : 2 * M;
    const double J = (st.x_labels_vertical || xlog) ? 4 * M : 2 * M;
    frame = {plot.xmin - (L + 2 * N) * span_x, plot.ymin - (J + 2 * N) * span_y,
             plot.xmax + N * span_x, plot.ymax + N * span_y};
    map_x0 = frame.xmin;
    map_y0 = frame.ymin;
    map_xspan = frame.xmax - frame.xmin;
    map_yspan = frame.ymax - frame.ymin;
    aspect_correction();
    // Keeps the values within float range before the conversion; the map members themselves stay
    // unclamped doubles.
    auto clamped = [](double v) { return float(std::clamp(v, -1e37, 1e37)); };
    list().set_plot_map(log_bits, clamped(map_x0), clamped(map_y0), clamped(map_xspan),
                        clamped(map_yspan));
}

void Drawing::set_window_padded(const DRect2& box, int log_flags, bool equal) {
    // Padded in logarithms only where the axis can be logarithmic; set_window
    // reverts the others with its notice.
    auto pad = [](double lo, double hi, bool log_axis, double& a, double& b) {
        if (log_axis) {
            // Equal factors on both sides: 1 to 100 becomes about 0.79 to 126, where the linear
            // branch turns 0 to 10 into -0.5 to 10.5.
            double l0 = std::log(lo), l1 = std::log(hi), d = 0.05 * (l1 - l0);
            a = std::exp(l0 - d);
            b = std::exp(l1 + d);
        } else {
            double d = 0.05 * (hi - lo);
            a = lo - d;
            b = hi + d;
        }
    };
    double x0, x1, y0, y1;
    pad(box.xmin, box.xmax, (log_flags & 1) && std::min(box.xmin, box.xmax) > 0, x0, x1);
    pad(box.ymin, box.ymax, (log_flags & 2) && std::min(box.ymin, box.ymax) > 0, y0, y1);
    set_window(x0, y0, x1, y1, log_flags, equal);
}

void Drawing::set_window_framed(const DRect2& box, int log_flags, bool equal, const char* x_title,
                                const char* y_title) {
    set_window_padded(box, log_flags, equal);
    draw_frame(x_title, y_title);
}

void Drawing::set_box(const DRect2& box, bool aspect) {
    set_extent(box.xmin, box.ymin, box.xmax, box.ymax, aspect);
}

void Drawing::set_extent(double x0, double y0, double x1, double y1, bool aspect) {
    map_x0 = x0;
    map_y0 = y0;
    // The corners are not ordered here, so reversed ones flip the axis. They must differ, because
    // page_x and page_y divide by the spans. No record is written to the list.
    map_xspan = x1 - x0;
    map_yspan = y1 - y0;
    if (aspect) aspect_correction();
}

void Drawing::writeplot(BFile* file, int n) {
    // True means that the task thread has the work; otherwise the caller does it directly below.
    if (run_on_task_thread(writeplot_task, this, n, file, 0, "Drawing::writeplot")) return;
    GUIwriteplot(file, n);
}

void Drawing::GUIwriteplot(BFile* file, int n) {
    // A file whose write failed is written no more; its writer reports the loss.
    if (!page_list || !file || file->write_errno) return;
    try {
        // Each picture takes four consecutive ids, so n = 2 writes 8 to 11.
        for (int i = 0; i < 4; ++i)
            DrawList::write_list(page_list->list(i + 1), *file, 4 * n + i);
    } catch (const RTException&) {
        // An exception is swallowed only when the file has recorded a write error; any other goes
        // on to the caller.
        if (!file->write_errno) throw;
    }
}

void Drawing::export_drawing(const char* file, int format, int width, int base_line_width) {
    export_error.clear();
    if (!page_list || !file || format < 1 || format > 3) return;
    // The width keeps its low 16 bits, and the height is three quarters of it: 1024 gives 768.
    width = width & 0xFFFF;
    ExportDevice device(width, 3 * width / 4, base_line_width & 0xFF);
    // An OpenGL scene goes out as its projected picture, beside the page's other lists.
    Drawing picture(nullptr, style);
    PageList* page = page_list;
    if (DrawList* main = page_list->list(1); main && picture.project_gl_scene(*main, gl_view)) {
        picture.page_list->list(1)->swap();
        page = picture.page_list;
    }
    // The remaining lists are lent to the projected page, so that one page holds the whole export.
    // When no scene was projected, page is page_list and the loop does not run.
    for (int i = 1; i < PageList::count && page != page_list; ++i)
        std::swap(page->lists[i], page_list->lists[i]);
    page->set_export_layout();
    // Has to run on success and on exception alike: otherwise the layout would stay changed and
    // the lent lists would remain in picture, which is destroyed on return.
    auto done = [&] {
        page->reset_layout();
        for (int i = 1; i < PageList::count && page != page_list; ++i)
            std::swap(page->lists[i], page_list->lists[i]);
    };
    try {
        bool written;
        if (format == 3)
            written = device.export_svg(file, page);
        else if (format == 2)
            written = device.export_eps(file, page);
        else
            written = device.export_emf(file, page);
        // The reason is copied now because the device ends with this call.
        if (!written) export_error = device.error;
    } catch (...) {
        done();
        throw;
    }
    done();
}

void Drawing::set_pane_kind(int kind) {
    // Drawings that no window shows record no pane kind.
    if (owner) owner->view_kind = kind;
}
