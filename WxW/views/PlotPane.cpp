/*
 * Turns mouse, key and menu input on one pane into zooming, exploding, export, printing and
 * rotation. Flat zooming changes the ZoomBox of list 1 of the pane's pages and then repaints;
 * while the OpenGL canvas is current, the keys and the menu's zoom items go to the canvas instead.
 * On a script page the pane menu takes the problem's plot lock and leaves it in the panel's
 * held_lock, where it stays as long as rotation controls are active, so rotate_status looks there
 * before taking the lock itself. Printing draws the page list the screen also uses, in the export
 * layout, and then puts the layout back.
 */
#include "views/PlotPane.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <wx/dcps.h>
#include <wx/dc.h>
#include <wx/filedlg.h>
#include <wx/printdlg.h>

#include "canvas/Drawing.h"
#include "dialogs/PrintData.h"
#include "dialogs/QuestionDialog.h"
#include "fieldplots/StatusView.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "style/ViewPoint.h"
#include "views/ExportDialog.h"
#include "views/GLCanvas.h"
#include "views/PDEPanel.h"
#include "views/RotateControls.h"
#include "views/SidePanel.h"
#include "views/WPlayList.h"

// The letters listed here belong to the OpenGL view. In the flat view OnKey gives L, R, U and D to
// scrolling instead.
const char* const PlotPane::command_list =
    "GL Window Keyboard Commands :\n-----------------------------\nL: Rotate Left   R: Rotate "
    "Right\nU: Rotate Up     D: Rotate Down\nArrow Keys  : Pan L/R/Up/Down\nShift-Mouse : Pan "
    "L/R/Up/Down\nSpace bar : start/stop spinning\n< : Slower spin rate\n> : Faster spin rate";

// clang-format off
wxBEGIN_EVENT_TABLE(PlotPane, PlotWindow)
    EVT_MENU_RANGE(pane_maximize, pane_commands, PlotPane::command)
    EVT_MENU(wxID_PREVIEW, PlotPane::command)
    EVT_CHAR_HOOK(PlotPane::OnKey)
wxEND_EVENT_TABLE()
    // clang-format on

    PlotPane::PlotPane(wxWindow* parent, int index_, const char* name_)
    : PlotWindow(parent, index_, name_, "PlotPane"), shown_index(index_), plot_number(index_) {
    // A handler that does not call Skip() ends the event, so a menu closing on the pane goes no
    // further.
    Bind(wxEVT_MENU_CLOSE, [](wxMenuEvent&) {});
    rotate_retry.SetOwner(this);
    // Bound to the timer's own id, so other timers of the window do not land here. The retry goes
    // through rotate_to, which checks the view again and, if the lock is still taken, arms the
    // timer once more.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { rotate_to(retry_angles[0], retry_angles[1]); },
        rotate_retry.GetId());
}

// Null when the pane has no panel, or the panel no side panel or controls; callers test the result
// before use.
RotateControls* rotation_of(PDEPanel* panel) {
    return panel && panel->side ? panel->side->rotate : nullptr;
}

// With nothing exploded, the clicked pane is exploded; with a pane exploded, the click brings the
// grid back. The exception is pane 0: clicked while another pane is exploded, it takes that pane's
// place.
void PlotPane::OnLeftDClick(wxMouseEvent& e) {
    if (!panel || !e.LeftDClick()) return;
    const int exploded = panel->exploded, k = shown_index;
    RotateControls* r = rotation_of(panel);
    if (exploded < 0) {
        // Rotation may go on when the controls already serve this pane; controls that serve
        // another pane are cancelled first.
        if (r && r->active && r->served != this) r->cancel();
        panel->explode(k);
    } else if (k == 0 && exploded != 0) {
        // Neither call waits, so the order of the two requests matters: the old pane has to leave
        // the big pane before pane 0 goes in.
        panel->implode(exploded);
        panel->explode(0);
    } else {
        if (r && r->active) r->cancel();
        panel->implode(k);
    }
}

void PlotPane::OnRightUp(wxMouseEvent& e) {
    // Set around the whole menu, and cleared here rather than in plotmenu, so that the early
    // returns there cannot leave the status refresh waiting.
    PDEPanel::menu_open = true;
    const wxPoint at =
        ScreenToClient(static_cast<wxWindow*>(e.GetEventObject())->ClientToScreen(e.GetPosition()));
    // Kept in the coordinates of the window that was clicked, for the zoom items of the menu; the
    // menu itself is placed in pane coordinates.
    last_x = e.GetX();
    last_y = e.GetY();
    plotmenu(at.x, at.y);
    PDEPanel::menu_open = false;
    if (gl_mode && canvas) canvas->makecurrent();
}

// Returns without a menu when the plot lock cannot be had at once. PopupMenu runs until the menu
// is dismissed, so the code after it sees what the chosen command did.
void PlotPane::plotmenu(int x, int y) {
    if (!panel) return;
    char owner[32];
    std::snprintf(owner, sizeof owner, "Pane%d", shown_index);
    // If held_lock is set already, rotation controls still hold the lock from an earlier menu, and
    // taking it a second time is skipped.
    if (panel->script_page && panel->problem && !panel->held_lock) {
        NamedMutex& lock = panel->problem->plot_lock;
        if (!lock.try_lock(owner, 0)) return; // a plot group is being drawn
        panel->held_lock = &lock;
    }
    RotateControls* r = rotation_of(panel);
    wxMenu menu;
    menu.Append(pane_maximize, "Maximize");
    menu.Append(pane_restore, "Restore");
    menu.Append(pane_print, "Print");
    menu.Append(wxID_PREVIEW, "Preview");
    menu.Append(pane_export, "Export");
    menu.Append(pane_rotate, "Rotate");
    menu.Append(pane_zoom_in, "Zoom In (Z)");
    menu.Append(pane_zoom_out, "Zoom Out (M)");
    menu.Append(pane_zoom_cancel, "Cancel Zoom (0)");
    menu.Append(pane_commands, "Show Command List");
    menu.Enable(pane_restore, panel->exploded >= 0);
    menu.Enable(pane_maximize, panel->exploded < 0);
    menu.Enable(pane_rotate, rotatable && !(r && r->active));
    PopupMenu(&menu, x, y);
    // When Rotate has left the controls active, the lock stays in held_lock beyond this call;
    // otherwise it is given back and the pointer cleared, since a stale pointer would make the
    // next menu skip the locking.
    if (panel->held_lock && !(r && r->active)) {
        panel->held_lock->unlock("plotpane::plotmenu");
        panel->held_lock = nullptr;
    }
}

// Runs on the user-interface thread, so the GUI halves of explode and implode are called directly,
// without a task.
void PlotPane::command(wxCommandEvent& e) {
    // Null unless the canvas is the picture now shown; a canvas that was created but has been
    // swapped out does not receive the zoom.
    GLCanvas* gl = canvas && current == canvas ? canvas : nullptr;
    switch (e.GetId()) {
    case pane_maximize:
        if (panel) panel->GUIexplode(shown_index);
        break;
    case pane_restore:
        if (panel) panel->GUIimplode(shown_index);
        break;
    case pane_print:
        print();
        break;
    case wxID_PREVIEW:
        preview();
        break;
    case pane_export:
        gexport();
        break;
    case pane_rotate:
        rotate();
        break;
    case pane_zoom_in:
    case pane_zoom_out:
        if (gl)
            gl->zoom(e.GetId() == pane_zoom_in ? 1 : -1);
        else
            zoom_at(last_x, last_y, e.GetId() == pane_zoom_in);
        break;
    case pane_zoom_cancel:
        if (gl) {
            gl->zoom(0);
        } else if (PageList* p = pages()) {
            p->list(1)->zoom.reset();
            refresh_pictures();
        }
        break;
    case pane_commands:
        QuestionDialog::askok(main_window(), nullptr, command_list, icon_information, true);
        break;
    default:
        break;
    }
}

// Undoes the flat view's mapping: window pixel to fraction of the drawing region, then to page
// units through the zoom box. With a region of 0 to 1, span 0.5 and both origins 0.25, pixel (200,
// 75) in a 400 x 300 window gives u = 0.5 * 0.5 + 0.25 = 0.5 and v = 0.75 * 0.5 + 0.25 = 0.625. On
// false, u and v are left unset.
bool PlotPane::page_point(int x, int y, float& u, float& v) {
    PageList* p = pages();
    DrawList* l = p ? p->list(1) : nullptr;
    if (!l || !windows[0]) return false;
    const wxSize s = windows[0]->GetClientSize();
    // An empty window or a region without extent would lead to a division by zero below.
    if (s.x <= 0 || s.y <= 0) return false;
    const float w = float(s.x), h = float(s.y);
    const float dx = l->region_x1 - l->region_x0, dy = l->region_y1 - l->region_y0;
    if (dx == 0 || dy == 0) return false;
    const ZoomBox& z = l->zoom;
    u = (float(x) / w - l->region_x0) / dx * z.span + z.origin_x;
    // Window y grows downwards and page y upwards, hence the 1 - y / h.
    v = (1 - float(y) / h - l->region_y0) / dy * z.span + z.origin_y;
    return true;
}

void PlotPane::zoom_at(int x, int y, bool in) {
    float u, v;
    if (!page_point(x, y, u, v)) return;
    // Needs no null test: page_point has just succeeded, which proves that the pages and list 1
    // exist.
    ZoomBox& z = pages()->list(1)->zoom;
    if (in)
        z.zoom_in(u, v);
    else
        z.zoom_out(u, v);
    refresh_pictures();
}

void PlotPane::OnMouseWheel(wxMouseEvent& e) {
    // The wheel event may come from any of the inner windows, with coordinates relative to that
    // one, so the pointer is taken from the screen and converted to the main window that
    // page_point measures in.
    const wxPoint at =
        windows[0] ? windows[0]->ScreenToClient(wxGetMousePosition()) : e.GetPosition();
    zoom_at(at.x, at.y, e.GetWheelRotation() > 0);
}

// Hooked ahead of the focused child window, so the pane's keys work whichever inner window has the
// focus. Keys that are not used must be skipped, or they would be lost to the rest of the program.
void PlotPane::OnKey(wxKeyEvent& e) {
    if (canvas && current == canvas) {
        canvas->keydown(e);
        return;
    }
    // Ctrl and Alt combinations are left to menus and accelerators; otherwise Ctrl+Z, for one,
    // would zoom.
    if (e.ControlDown() || e.AltDown()) {
        e.Skip();
        return;
    }
    PageList* p = pages();
    if (!p || !windows[0]) {
        e.Skip();
        return;
    }
    ZoomBox& z = p->list(1)->zoom;
    const wxPoint at = windows[0]->ScreenToClient(wxGetMousePosition());
    const int k = e.GetKeyCode();
    switch (k) {
    case '0':
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        z.reset();
        break;
    case 'Z':
    case 'z':
    case 'I':
    case 'i':
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        // zoom_at repaints by itself, so the zoom keys return instead of reaching the refresh at
        // the end, which serves the scrolling and reset keys.
        zoom_at(at.x, at.y, true);
        return;
    case 'M':
    case 'm':
    case 'O':
    case 'o':
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        zoom_at(at.x, at.y, false);
        return;
    case 'L':
    case 'l':
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        z.scroll_left();
        break;
    case 'R':
    case 'r':
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        z.scroll_right();
        break;
    case 'U':
    case 'u':
    case WXK_UP:
    case WXK_NUMPAD_UP:
        z.scroll_up();
        break;
    case 'D':
    case 'd':
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        z.scroll_down();
        break;
    default:
        e.Skip();
        return;
    }
    refresh_pictures();
}

// Falls back to "NoName" when there is no panel, no name or an empty BString. Plot 3 of an item
// called beam gives "beam_03".
std::string PlotPane::print_title() const {
    const BString* n = panel ? panel->item_name : nullptr;
    std::string title = n && n->c_str() ? n->c_str() : "NoName";
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d", plot_number.load());
    return title + suffix;
}

// A mode number wins over a sequence number: mode 2 with sequence 7 gives "_02", mode 0 with
// sequence 7 gives "_007", and with both 0 the base comes back unchanged.
std::string PlotPane::exportname(const std::string& base) const {
    char suffix[16] = "";
    if (mode_number > 0)
        std::snprintf(suffix, sizeof suffix, "_%02d", mode_number.load());
    else if (sequence > 0)
        std::snprintf(suffix, sizeof suffix, "_%03d", sequence.load());
    return base + suffix;
}

bool PlotPane::exportfile(std::string& path, const char* extension) {
    std::string folder;
    if (panel && panel->item_folder && panel->item_folder->c_str()) {
        folder = panel->item_folder->c_str();
        // A job with consolidate set has its output folder appended to the item's folder as it
        // stands; no separator is put in between.
        if (panel->job && panel->job->consolidate && panel->job->output_folder.c_str())
            folder += panel->job->output_folder.c_str();
    }
    const std::string name = print_title();
    const wxString wildcard = wxString("*") + extension;
    wxFileDialog dialog(this, "Create Graphic Export File", wxString::FromUTF8(folder.c_str()),
                        wxString::FromUTF8(name.c_str()), wildcard,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    // On cancel, path keeps what the caller had in it.
    if (dialog.ShowModal() == wxID_CANCEL) return false;
    path = cut_extension(dialog.GetPath().utf8_string(), extension);
    return true;
}

// With ".png", "plot_01.png" is found at 7, and 7 + 5 is not less than the length 11, so "plot_01"
// is returned. A path without the extension, or a null or empty extension, comes back whole.
std::string PlotPane::cut_extension(const std::string& path, const char* extension) {
    const size_t at = path.find(extension ? extension : "");
    if (at == std::string::npos || !extension || !*extension || at + 5 < path.size()) return path;
    return path.substr(0, at);
}

void PlotPane::gexport() {
    ExportDialog dialog(this, "Graphic Export");
    // The OpenGL picture exists only as pixels, so the vector formats are turned off before the
    // dialog is shown.
    if (gl_mode) dialog.vector_formats(false);
    if (dialog.ShowModal() <= 0) return;
    std::string path;
    // The format dialog comes first because its extension sets the filter of the file dialog and
    // is what gets cut from the chosen name.
    if (!exportfile(path, ExportDialog::settings.extension.c_str())) return;
    exportplot(path.c_str(), ExportDialog::settings.format, ExportDialog::settings.width,
               ExportDialog::settings.pen);
}

namespace {

// Works on a copy of the stored print settings, or on defaults when none are stored, so that
// forcing landscape does not alter what the program keeps.
wxPrintDialogData landscape_data() {
    PrintData& p = print_data();
    wxPrintData data = p.print ? *p.print : wxPrintData();
    data.SetOrientation(wxLANDSCAPE);
    wxPrintDialogData dialog(data);
    // The one page of a pane.
    dialog.SetMinPage(1);
    dialog.SetMaxPage(1);
    dialog.SetFromPage(1);
    dialog.SetToPage(1);
    return dialog;
}

} // namespace

void PlotPane::print() {
    if (!pages()) return;
    wxPrintDialogData data = landscape_data();
    wxPrinter printer(&data);
    mrvnPrintout printout(print_title(), this);
    // The last argument brings up the printer dialog. Print also returns false when the user
    // cancels there, which is why the other branch reports only wxPRINTER_ERROR.
    if (printer.Print(this, &printout, true)) {
        PrintData& p = print_data();
        if (p.print) {
            // The user's choices in the dialog are kept for next time, except for the orientation:
            // landscape was forced for this page only, so the stored one is saved and put back.
            const wxPrintOrientation kept = p.print->GetOrientation();
            *p.print = printer.GetPrintDialogData().GetPrintData();
            p.print->SetOrientation(kept);
        }
    } else if (wxPrinter::GetLastError() == wxPRINTER_ERROR) {
        QuestionDialog::askok(this, "Printing",
                              "Printing error. Check your settings and your printer.",
                              icon_information, true);
    }
}

void PlotPane::preview() {
    if (!pages()) return;
    wxPrintDialogData data = landscape_data();
    // One printout draws the preview, the other prints from the preview window. The wxPrintPreview
    // owns both and deletes them, so deleting it after a failed start frees everything.
    auto* p = new wxPrintPreview(new mrvnPrintout(print_title(), this),
                                 new mrvnPrintout(print_title(), this), &data);
    if (!p->IsOk()) {
        delete p;
        QuestionDialog::askok(
            this, "Previewing",
            "There was a problem with previewing.\n                                  "
            "Perhaps your current printer is not set correctly?",
            icon_information, true);
        return;
    }
    wxWindow* frame_of = main_window();
    // The frame takes over the preview and frees it when it closes. It is a child of the pane,
    // which the printouts point to, and so does not outlive it.
    auto* f = new wxPreviewFrame(p, this, "Print Preview",
                                 frame_of ? frame_of->GetPosition() : wxDefaultPosition,
                                 frame_of ? frame_of->GetSize() : wxDefaultSize,
                                 wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "frame");
    f->Initialize();
    f->Show();
}

mrvnPrintout::mrvnPrintout(const std::string& title, PlotPane* pane_)
    : wxPrintout(wxString::FromUTF8(title.c_str())), pane(pane_) {}

void mrvnPrintout::GetPageInfo(int* min_page, int* max_page, int* from, int* to) {
    *min_page = *max_page = *from = *to = 1;
}

bool mrvnPrintout::OnPrintPage(int page) {
    TRACE_FN("PlotPane::OnPrintPage");
    wxDC* dc = GetDC();
    if (!dc || page < 1) return false;
    PageList* p = pane->pages();
    // A pane without pages prints an empty sheet; returning false here would stop the whole job as
    // cancelled.
    if (!p) return true;
    int W = 0, H = 0;
    dc->GetSize(&W, &H);
    // The toolkit's PostScript page turns a landscape page about its corner
    // without moving it back: the origin goes where the turned page lies.
    if (auto* ps = wxDynamicCast(dc, wxPostScriptDC); ps && W > H) ps->SetDeviceOrigin(0, H);
    // The page takes the export layout: the picture at the left, the legend at
    // the right, the title strip above and the status strip below.
    p->set_export_layout();
    // Puts the layout back on every way out, exceptions included; the screen paints from the same
    // page list and would otherwise keep the print layout.
    struct Restore {
        PageList* p;
        ~Restore() { p->reset_layout(); }
    } restore{p};
    // The pane is handed over only in OpenGL view, where the picture cannot come from the page
    // list alone.
    WPlayList::replay_page(*dc, W, H, pane->line_width, p, pane->gl_mode ? pane : nullptr);
    return true;
}

// Starts rotation from the pane menu: picks the view point to turn, shows the controls with its
// present angles, and applies those angles once through rotate_to.
void PlotPane::rotate() {
    if (!panel) return;
    SidePanel* s = panel->side;
    RotateControls* r = rotation_of(panel);
    if (!s || !r) return;
    PlotPane* served = this;
    // The big pane only stands in for a grid pane, so the controls serve the grid pane it shows.
    if (this == panel->big && panel->exploded >= 0) served = panel->getplot(panel->exploded);
    if (!served) served = this;
    r->served = served;
    if (!panel->problem) return;
    s->show_view_pane();
    ViewPoint* v = nullptr;
    // A plot turns its own view; without one, a pane of view kind 2 turns the run's status view,
    // and others the run's default view.
    if (plot_number != 0 && plot)
        v = &static_cast<Plot*>(plot)->view;
    else if (link.view_kind == 2)
        v = &panel->problem->status_view_point;
    else
        v = &panel->problem->default_view;
    // Both panes get the view, so rotate_to works whether it is called on the big pane or on the
    // served one.
    view = served->view = v;
    double polar = v->polar, azimuth = v->azimuth;
    // Brings an azimuth that is at most one turn off into -180 to 180 degrees for the controls:
    // 3.5 rad becomes about -2.783 rad, which is truncated to -159 degrees.
    if (azimuth > math_pi)
        azimuth -= 2 * math_pi;
    else if (azimuth < -math_pi)
        azimuth += 2 * math_pi;
    const int p_deg = int(polar * 180 / math_pi), a_deg = int(azimuth * 180 / math_pi);
    r->activate(p_deg, a_deg);
    rotate_to(p_deg, a_deg);
}

// The status view point and the status drawing are the run's too: both are
// changed under the plot lock, which this thread holds already while rotation
// controls opened from the pane menu are up.
void PlotPane::rotate_status(int polar, int azimuth) {
    if (!panel || !panel->problem) return;
    PDEData& pd = *panel->problem;
    // Tells whether the panel holds the lock already; in that case it is neither taken nor
    // released here, since its release belongs to whoever set held_lock.
    const bool held = panel->held_lock == &pd.plot_lock;
    if (!held && !pd.plot_lock.try_lock("rotate_to")) {
        // Only the newest angles are stored, so a quick series of turns ends in one redraw at the
        // last position. A timer already running is not restarted, or steady turning would put the
        // retry off again and again.
        retry_angles[0] = polar;
        retry_angles[1] = azimuth;
        if (!rotate_retry.IsRunning()) rotate_retry.StartOnce(100);
        return;
    }
    // These angles are newer than the ones a pending retry holds, and that retry would turn the
    // view back.
    rotate_retry.Stop();
    view->set_angles(3, polar, azimuth);
    DoPlot::turn_status_view(pd);
    if (!held) pd.plot_lock.unlock("rotate_to");
}

// The entry for both the controls and the retry timer; does nothing until rotate has set a view.
void PlotPane::rotate_to(int polar, int azimuth) {
    if (!view) return;
    // The view kind and the plot are read from the grid pane that the big pane is showing.
    const PlotPane* source = this;
    if (panel && this == panel->big && panel->exploded >= 0)
        if (PlotPane* p = panel->getplot(panel->exploded)) source = p;
    const int kind = source->link.view_kind;
    // Split off before set_angles, because the status view point may change only under the plot
    // lock.
    if (kind == 2) {
        rotate_status(polar, azimuth);
        return;
    }
    view->set_angles(3, polar, azimuth);
    const char* missing = nullptr;
    switch (kind) {
    case 1:
    case 3:
    case 4:
        missing = "The debug-mesh views are redrawn by the mesh generator's debug viewer, "
                  "which is not available in this build";
        break;
    case 5:
        if (!source->plot) return;
        missing = "Redrawing a plot from a new viewpoint (Plot::redo_plot) is not available in "
                  "this build";
        break;
    default:
        QuestionDialog::askok(main_window(), "Message", "Bad Rotation Selector", icon_information,
                              true);
        return;
    }
    QuestionDialog::askok(main_window(), "Rotate", missing, icon_information, true);
}
