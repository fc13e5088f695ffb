/*
 * Builds the window of one pane: a caption box with four inner windows, each painting one list of
 * the pane's pages, and an OpenGL canvas that takes the main window's place on demand. The member
 * current says which of the two stands in the sizer row. Double clicks, right clicks and the wheel
 * on an inner window go on to the pane's handlers, while a left press on the main one shows world
 * coordinates. An export asked for on another thread is passed to the user-interface thread as a
 * task.
 */
#include "views/PlotWindow.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "dialogs/ProgramFonts.h"
#include "export/ExportDevice.h"
#include "job/TaskList.h"
#include "lists/PageList.h"
#include "runtime/Platform.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "views/GLCanvas.h"
#include "views/PDEPanel.h"
#include "views/WPlayList.h"

// With a panel this may be called from any thread, as redraw_pane does the switching. A pane
// without a panel is refreshed only when the caller is on the user-interface thread; elsewhere the
// call does nothing.
void PaneLink::refresh() {
    if (!pane) return;
    if (panel) {
        panel->redraw_pane(pane->index, this);
    } else if (is_thread(thread_table.ui_thread)) {
        pane->page_list_ref = page_list_ref;
        pane->refresh_pictures();
    }
}

namespace {

// The coordinate read-out: the world point under the pointer while the left
// button is held on a plot's main drawing window.
class CoordinateLabel : public wxPanel {
public:
    // Starts at 2 x 2 pixels, because the size of the text is only measured in paint.
    CoordinateLabel(wxWindow* parent, const wxPoint& at, float x, float y)
        : wxPanel(parent, wxID_ANY, at, wxSize(2, 2), wxBORDER_NONE, "panel"), x(x), y(y) {
        Bind(wxEVT_PAINT, &CoordinateLabel::paint, this);
        Show();
        Raise();
    }
    float x, y;

private:
    void paint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxString text = wxString::Format("%g, %g", double(x), double(y));
        const wxSize extent = dc.GetTextExtent(text);
        // Resizing brings another paint, so it is done only when the size differs; otherwise
        // painting would go on without end.
        if (GetSize() != extent) SetSize(extent);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.DrawText(text, 0, 0);
    }
};

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(InnerPlotwin, wxWindow)
    EVT_PAINT(InnerPlotwin::OnPaint)
    EVT_LEFT_DOWN(InnerPlotwin::OnLeftDown)
    EVT_LEFT_UP(InnerPlotwin::OnLeftUp)
    EVT_LEFT_DCLICK(InnerPlotwin::OnLeftDClick)
    EVT_RIGHT_UP(InnerPlotwin::OnRightUp)
    EVT_MOUSEWHEEL(InnerPlotwin::OnMouseWheel)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(PlotWindow, wxWindow)
    EVT_LEFT_DCLICK(PlotWindow::left_dclick)
    EVT_RIGHT_UP(PlotWindow::right_up)
wxEND_EVENT_TABLE()
    // clang-format on

    InnerPlotwin::InnerPlotwin(PlotWindow* pane_, int kind_)
    : wxWindow(pane_->caption, wxID_ANY, wxDefaultPosition, wxSize(4, 4), wxWANTS_CHARS, "panel"),
      pane(pane_), kind(kind_) {
    // wxAutoBufferedPaintDC requires this style. It also stops the separate erasing of the
    // background, so OnPaint has to fill the whole window itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

void InnerPlotwin::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetTextBackground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    PageList* pages = pane->pages();
    if (!pages) return;
    const wxSize s = GetClientSize();
    WPlayList player(s.x, s.y, pane->line_width);
    player.replay(pages->list(kind), dc, true);
}

// The press picks a point only on the main window; on the other three it just gives the focus to
// the current picture, so that the keys reach it.
void InnerPlotwin::OnLeftDown(wxMouseEvent& e) {
    if (kind != 1) {
        if (pane->current) pane->current->SetFocus();
        return;
    }
    SetCursor(wxCursor(wxCURSOR_BULLSEYE));
    SetFocus();
    PageList* pages = pane->pages();
    DrawList* l = pages ? pages->list(1) : nullptr;
    // Without a coordinate map there is no world point to show, and a zero scale would divide by
    // zero below.
    if (!l || l->map_flags == 0 || l->device_xscale == 0 || l->device_yscale == 0) return;
    // Pixel to fraction of the plotted area, then to world units: with device_x 100 and
    // device_xscale 400, pixel 300 gives 0.5, and a map from 0 with span 10 makes that 5. y is
    // subtracted the other way round since pixels count downwards. Presses outside the area show
    // nothing.
    const float fx = float(e.GetX() - l->device_x) / float(l->device_xscale);
    const float fy = float(l->device_y - e.GetY()) / float(l->device_yscale);
    if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return;
    float x = fx * l->map_xspan + l->map_x0;
    float y = fy * l->map_yspan + l->map_y0;
    // A flagged axis is mapped in natural logarithms, so a mapped x of 5 is shown as e^5, about
    // 148.4. Bit 1 stands for x, bit 2 for y.
    if (l->map_flags & 1) x = std::exp(x);
    if (l->map_flags & 2) y = std::exp(y);
    if (label) label->Destroy();
    // The label is a child of the pane, so the place is converted from this window's coordinates;
    // the offset keeps it clear of the pointer.
    const wxPoint at = pane->ScreenToClient(ClientToScreen(wxPoint(e.GetX() + 15, e.GetY() + 10)));
    label = new CoordinateLabel(pane, at, x, y);
}

void InnerPlotwin::OnLeftUp(wxMouseEvent&) {
    if (kind != 1) return;
    SetCursor(wxNullCursor);
    if (label) {
        label->Destroy();
        label = nullptr;
    }
}

void InnerPlotwin::OnLeftDClick(wxMouseEvent& e) {
    SetFocus();
    pane->OnLeftDClick(e);
}

void InnerPlotwin::OnRightUp(wxMouseEvent& e) {
    pane->OnRightUp(e);
}

void InnerPlotwin::OnMouseWheel(wxMouseEvent& e) {
    pane->OnMouseWheel(e);
}

PlotWindow::PlotWindow(wxWindow* parent, int index_, const char* name_, const char* window_name)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, window_name), index(index_) {
    name.set(name_);
    link.pane = this;
    SetBackgroundColour(*wxWHITE);
    // Must exist before the inner windows, which are created as children of it.
    caption = new wxStaticBox(this, wxID_ANY, wxString::FromUTF8(name_), wxDefaultPosition,
                              wxDefaultSize, 0, "groupBox");
    caption->SetFont(program_fonts.plot_window);
    // windows[k] gets kind k + 1, which is the number of the list it paints.
    for (int k = 0; k < 4; ++k)
        windows[k] = new InnerPlotwin(this, k + 1);
    current = windows[0];
    auto* box = new wxStaticBoxSizer(caption, wxVERTICAL);
    row = new wxBoxSizer(wxHORIZONTAL);
    // The proportions add up to 100 each way: 2 + 64 + 2 + 32 across the row, and 6 + 85 + 9 from
    // top to bottom. The spacers keep a small gap beside the main window.
    row->Add(2, 2, 2, wxEXPAND);
    row->Add(windows[0], 64, wxEXPAND);
    row->Add(2, 2, 2, wxEXPAND);
    row->Add(windows[1], 32, wxEXPAND);
    box->Add(windows[2], 6, wxEXPAND);
    box->Add(row, 85, wxEXPAND);
    box->Add(windows[3], 9, wxEXPAND);
    SetSizer(box);
}

PlotWindow::~PlotWindow() {
    TRACE_FN("plotwindow::destruct");
}

void PlotWindow::main_area_only() {
    for (int k = 1; k < 4; ++k) {
        if (!windows[k]) continue;
        // A window sits either in the outer sizer or in the row; Detach on the one that does not
        // hold it has no effect. The entry is then set to null, which refresh_pictures tests for.
        GetSizer()->Detach(windows[k]);
        row->Detach(windows[k]);
        windows[k]->Destroy();
        windows[k] = nullptr;
    }
    Layout();
}

// Creates the canvas at first use, hidden and outside the sizer; setglmode puts it in place. Panes
// that never show OpenGL do without one.
GLCanvas* PlotWindow::gl_canvas() {
    if (!canvas) {
        // The software renderer raises floating-point flags of its own.
        FPTrapMask masked;
        canvas = new GLCanvas(this, wxID_ANY);
        canvas->Hide();
    }
    return canvas;
}

void PlotWindow::setglmode(bool on) {
    if (on) {
        GLCanvas* c = gl_canvas();
        if (current == c) return;
        windows[0]->Hide();
        // Replace swaps the sizer item and keeps its proportion; the window taken out is not
        // destroyed, so switching back only has to reverse the swap.
        row->Replace(windows[0], c);
        c->Show();
        current = c;
        const wxSize s = GetSize();
        // One pixel smaller and back again: the size ends as it was, but the pane goes through
        // real size changes with the canvas in place.
        SetSize(s.x - 1, s.y - 1);
        SetSize(s);
        Layout();
    } else {
        if (!canvas || current != canvas) return;
        canvas->Hide();
        row->Replace(canvas, windows[0]);
        windows[0]->Show();
        current = windows[0];
        Layout();
    }
}

void PlotWindow::refresh_pictures() {
    for (InnerPlotwin* w : windows)
        if (w) w->Refresh(false);
    if (canvas && current == canvas) canvas->Refresh(false);
}

void PlotWindow::exportplot(const char* file, int type, int width, int pen) {
    if (is_thread(thread_table.ui_thread)) {
        GUIexportplot(file, type, width, pen);
        return;
    }
    // Width and pen share one integer: width 800 and pen 2 give 800 * 256 + 2 = 204802. The masks
    // limit width to 65535 and pen to 255. The file pointer is passed uncopied, so the call has to
    // wait until the task is done.
    const int value = (width & 0xFFFF) * 256 + (pen & 0xFF);
    task_list.push_wait(EXPORTPLOT, this, type, const_cast<char*>(file), value, nullptr,
                        "PlotWindow::exportplot", thread_number());
}

void PlotWindow::GUIexportplot(const char* file, int type, int width, int pen) {
    PageList* p = pages();
    if (!p) return;
    const wxSize s = GetSize();
    // Keeps the pane's shape: a 400 x 300 pane exported 1200 wide becomes 900 high. A pane without
    // width falls back to 4:3. The product is formed in long long so that it cannot overflow.
    const int height = s.x > 0 ? int((long long)width * s.y / s.x) : 3 * width / 4;
    ExportDevice device(width, height, pen);
    p->set_export_layout();
    // The screen paints from the same page list, so the layout is put back however the export
    // ends.
    struct Restore {
        PageList* p;
        ~Restore() { p->reset_layout(); }
    } restore{p};
    switch (type) {
    case 1:
        device.export_emf(file, p);
        break;
    case 2:
        device.export_eps(file, p);
        break;
    case 3:
        device.export_svg(file, p);
        break;
    default:
        WPlayList::exportbitmap(file, type, p, gl_mode ? this : nullptr, width, height, pen);
        break;
    }
}

std::unique_ptr<wxBitmap> PlotWindow::grabglframe() {
    FPTrapMask masked;
    if (canvas) canvas->makecurrent();
    // The size is taken from the viewport, which is the area really drawn; an empty one gives a
    // null result.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int w = viewport[2], h = viewport[3];
    if (w < 1 || h < 1) return nullptr;
    std::vector<unsigned char> pixels((size_t)w * (size_t)h * 3);
    // Rows are packed without padding. With the default alignment of 4, a 101 pixel row of 303
    // bytes would take 304 and the read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    wxImage image(w, h, false);
    unsigned char* out = image.GetData();
    // OpenGL delivers the bottom row first and wxImage wants the top row first: of three rows, row
    // 0 goes to row 2.
    for (int j = 0; j < h; ++j)
        std::copy_n(pixels.data() + (size_t)j * (size_t)w * 3, (size_t)w * 3,
                    out + (size_t)(h - 1 - j) * (size_t)w * 3);
    return std::make_unique<wxBitmap>(image);
}
