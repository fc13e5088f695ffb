/*
 * Keeps a page's grid of plot panes: creates them, packs them into the panel, enlarges one at a
 * time and hands them new drawings. Toolkit work runs on the UI thread only: a request such as
 * displayall() calls its GUI twin directly there, and from another thread queues a task that
 * run_task() turns into the same call. Slot 0 of the pane array is the side panel's mesh pane, 1
 * to n are the grid, and n + 1 is for the big pane that stands in for an enlarged one. A pane is
 * placed only while in_use, which the display calls derive from has_plot. The number in exploded
 * is the enlarged pane's, or -1.
 */
#include "views/PDEPanel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <wx/statbox.h>

#include "dialogs/QuestionDialog.h"
#include "job/TaskList.h"
#include "lists/DrawList.h"
#include "lists/PageList.h"
#include "plotrecords/Plot.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "text/BFile.h"
#include "views/GLCanvas.h"
#include "views/PlotPane.h"
#include "views/RotateControls.h"
#include "views/SidePanel.h"

bool PDEPanel::menu_open = false;

// clang-format off
wxBEGIN_EVENT_TABLE(PDEPanel, wxPanel)
    EVT_SIZE(PDEPanel::OnSize)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    bool on_ui() {
        return is_thread(thread_table.ui_thread);
    }

    // Queues a task under the calling thread's number. The meaning of first, second and the
    // pointer depends on the code; run_task() holds the matching decoding.
    void push_wait(int code, PDEPanel* panel, int first, void* second_pointer, int second,
                   const char* text, const char* name) {
        task_list.push_wait(code, panel, first, second_pointer, second, text, name,
                            thread_number());
    }

} // namespace

// The side panel's two panes outlive no link of their own to a page, so they are pointed at this
// panel here and again whenever a pane is created.
PDEPanel::PDEPanel(wxWindow* parent, SidePanel* side_, JobPage* job_, bool script_page_,
                   const BString* item_name_, const BString* item_folder_)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      side(side_), job(job_), script_page(script_page_), item_name(item_name_),
      item_folder(item_folder_) {
    owner_thread = (short)thread_number();
    SetBackgroundColour(*wxWHITE);
    // A handler that does not call Skip() ends the event, so key presses that reach the panel go
    // no further.
    Bind(wxEVT_KEY_DOWN, [](wxKeyEvent&) {});
    if (side)
        for (PlotPane* p : {side->mesh_pane, side->view_pane}) {
            p->panel = this;
            p->link.panel = this;
        }
}

PDEPanel::~PDEPanel() {
    // The big pane shows another pane's page list; the drawings own theirs.
    if (big) big->page_list_ref = nullptr;
}

// A held lock goes with the run it was taken for: a change of run forgets the pointer without
// unlocking it. GUIdetach() is where the lock is released.
void PDEPanel::set_problem(PDEData* run) {
    if (problem != run && held_lock) held_lock = nullptr;
    problem = run;
}

// ---- creating the panes ----

void PDEPanel::createplotpanel(int count, PDEData* run) {
    TraceEntry trace("PDEPanel::createplotpanel", owner_thread);
    owner_thread = (short)thread_number();
    hide_about_box();
    // The first pane's task makes the array for the count; the problem rides along.
    for (int i = 1; i <= count + 1; ++i) {
        // The big pane's test comes first, so a count of 0 still makes that one. A count of 3
        // gives Plot1, Plot2, Debug and BigPane.
        const std::string name = i == count + 1 ? "BigPane"
                                 : i == count   ? "Debug"
                                                : "Plot" + std::to_string(i);
        if (on_ui()) {
            if (i == 1) {
                // Two slots beyond the count: slot 0 for the mesh pane and the last for the big
                // pane. This must precede the first GUIcreatepane(), which ignores an index
                // outside the array.
                panes.assign((size_t)count + 2, nullptr);
                n = count;
                set_problem(run);
            }
            GUIcreatepane(i, name.c_str());
        } else {
            task_list.push_wait(CREATEPANE, this, i, i == 1 ? static_cast<void*>(run) : nullptr,
                                count, name.c_str(), "PDEPanel::createpane", thread_number());
        }
    }
}

void PDEPanel::createpane(int index, const char* name) {
    if (on_ui())
        GUIcreatepane(index, name);
    else
        push_wait(CREATEPANE, this, index, nullptr, n, name, "PDEPanel::createpane");
}

// Makes one pane, hidden until a layout shows it. The big pane is made once and kept; a grid pane
// starts with in_use and has_plot both set, so the next layout includes it.
void PDEPanel::GUIcreatepane(int index, const char* name) {
    if (index < 1 || index >= (int)panes.size()) return;
    if (index == n + 1) {
        if (!big) {
            big = new PlotPane(this, n + 1, name);
            big->Hide();
            panes[(size_t)index] = big;
        }
        big->panel = this;
    } else {
        auto* p = new PlotPane(this, index, name);
        p->Hide();
        p->panel = this;
        p->link.panel = this;
        p->in_use = p->has_plot = true;
        panes[(size_t)index] = p;
    }
    // Resizing the array for a new count empties slot 0, so it is filled again here.
    if (side && side->mesh_pane) {
        panes[0] = side->mesh_pane;
        for (PlotPane* p : {side->mesh_pane, side->view_pane}) {
            p->panel = this;
            p->link.panel = this;
        }
    }
}

// Cuts the panes loose from a run that is going away: first the lock, then each pointer to its
// data. With reader_pages false, a pane showing the page list its reader gave it keeps that
// picture, and only references to other lists are dropped.
void PDEPanel::GUIdetach(bool reader_pages) {
    if (held_lock) {
        if (side && side->rotating()) side->rotate->cancel();
        // Tested a second time because cancelling the rotation may already have let the lock go.
        if (held_lock) held_lock->unlock("PDEPanel::detach");
        held_lock = nullptr;
    }
    problem = nullptr;
    // Running this twice on one pane changes nothing more, which matters because the big pane can
    // be in the array and is also passed by name.
    auto forget = [&](PlotPane* p) {
        if (!p) return;
        if (reader_pages) {
            p->reader_pages = nullptr;
            p->page_list_ref = nullptr;
            p->link.drawing = nullptr;
        } else if (p->page_list_ref != &p->reader_pages) {
            p->page_list_ref = nullptr;
        }
        p->plot = nullptr;
    };
    for (PlotPane* p : panes)
        forget(p);
    forget(big);
    if (side) {
        forget(side->mesh_pane);
        forget(side->view_pane);
    }
    Refresh();
}

// ---- clearing, showing and packing ----

void PDEPanel::clearplotpanel(bool relayout) {
    if (on_ui())
        GUIclearplotpanel(relayout);
    else
        push_wait(CLEARPLOTPANEL, this, relayout ? 1 : 0, nullptr, 0, nullptr,
                  "PDEPanel::clearplotpanel");
}

// Takes the grid panes out of use but leaves has_plot alone, so GUIdisplayall() can bring them
// back.
void PDEPanel::GUIclearplotpanel(bool relayout) {
    for (int i = 1; i <= n; ++i)
        if (PlotPane* p = panes[(size_t)i]) {
            p->in_use = false;
            p->Hide();
        }
    shown = 0;
    if (relayout) GUIshowlayout();
}

void PDEPanel::displayall() {
    if (on_ui())
        GUIdisplayall();
    else
        push_wait(DISPLAYALL, this, 0, nullptr, 0, nullptr, "PDEPanel::displayall");
}

void PDEPanel::GUIdisplayall() {
    TRACE_FN("PDEPanel::displayall");
    for (int i = 1; i <= n; ++i)
        if (PlotPane* p = panes[(size_t)i]) p->in_use = p->has_plot;
    // Counts panes without a plot too. The grid may then have spare cells, but never too few.
    shown = std::max(n, 0);
    const wxSize s = GetSize();
    GUIlayout(s.x, s.y);
    GUIshowlayout();
}

void PDEPanel::displayplotgroup(const uint16_t* group, int count) {
    TraceEntry trace("PDEPanel::displayplotgroup", owner_thread);
    if (on_ui())
        GUIdisplayplotgroup(group, count);
    else
        push_wait(DISPLAYGROUP, this, count, const_cast<uint16_t*>(group), 0, nullptr,
                  "PDEPanel::displayplotgroup");
}

void PDEPanel::GUIdisplayplotgroup(const uint16_t* group, int count) {
    TRACE_FN("PDEPanel::GUIdisplayplotgroup");
    auto in_group = [&](int i) {
        return group && std::find(group, group + count, i) != group + count;
    };
    for (int i = 1; i <= n; ++i)
        if (PlotPane* p = panes[(size_t)i]) {
            // Only panes leaving the group are hidden at once; those that stay remain up until the
            // new layout moves them.
            if (p->in_use && !in_group(i)) p->Hide();
            p->in_use = false;
        }
    // At most n entries are read. Numbers outside 1 to n are skipped and a repeated one marks its
    // pane once, yet all count towards the grid: with 4 panes, the group 2, 2, 5 shows pane 2 in a
    // grid packed for three.
    const int m = std::min(n, count);
    for (int j = 0; j < m; ++j) {
        const int i = group[j];
        if (i < 1 || i > n) continue;
        if (PlotPane* p = panes[(size_t)i]) p->in_use = p->has_plot;
    }
    shown = std::max(m, 0);
    const wxSize s = GetClientSize();
    GUIlayout(s.x, s.y);
    GUIshowlayout();
}

// The largest 4:3 size within the margins. An area of 1000 by 600 is limited by its height and
// gives 800 by 600; one of 400 by 600 is limited by its width and gives 400 by 300.
wxSize PDEPanel::big_size(int w, int h) {
    const int W = w - 2 * margin, H = h - top_inset;
    if (3 * W > 4 * H) return {4 * H / 3, H};
    return {W, 3 * W / 4};
}

// Tries each column count and keeps the one with the largest 4:3 panes, 4u wide and 3u high. For 4
// panes in 800 by 600, two columns give u = min(98.75, 97) = 97, so panes of 388 by 291 at pitches
// of 393 and 300. If none fits, rows and columns end as 0.
void PDEPanel::packpanes(int m, int w, int h) {
    TraceEntry trace("PDEPanel::packpanes", owner_thread);
    float best = 0;
    int best_c = 0, best_r = 0;
    float best_u = 0;
    for (int c = 1; c <= m; ++c) {
        // Rows rounded up: 5 panes in 2 columns need 4 / 2 + 1 = 3.
        const int r = (m - 1) / c + 1;
        const float u =
            std::min((float(w) / float(c) - 5) * 0.25f, (float(h) / float(r) - 5 - 4) / 3);
        // The panes' total area with the sign of u, so a negative u can never beat the starting 0.
        // On a tie the smaller column count stays.
        const float score = std::fabs(u) * (12 * u) * float(m);
        if (score > best) {
            best = score;
            best_c = c;
            best_r = r;
            best_u = u;
        }
    }
    rows = best_r;
    columns = best_c;
    pane_width = int(4 * best_u);
    pane_height = int(3 * best_u);
    column_pitch = pane_width + 5;
    row_pitch = 4 + pane_height + 5;
}

// Sizes the big pane and places the grid panes in use, without showing any. It also ends an
// enlargement; GUIshowlayout() is the step that makes the result visible.
void PDEPanel::GUIlayout(int w, int h) {
    if (big) {
        const wxSize b = big_size(w, h);
        big->SetMinClientSize(b);
        big->SetClientSize(b);
        big->Layout();
        big->Hide();
    }
    exploded = -1;
    big_sized = true;
    if (shown <= 0) return;
    packpanes(shown, w, h);
    // This also keeps the divisions by columns below from dividing by zero.
    if (columns < 1) return; // too small for a pane: none is placed
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        PlotPane* p = panes[(size_t)i];
        if (!p || !p->in_use) continue;
        // k counts only panes in use, so they fill the cells without gaps. With 2 columns and
        // pitches of 393 and 300, the fourth (k = 3) lands at 398, 309.
        p->SetSize(5 + (k % columns) * column_pitch, 9 + (k / columns) * row_pitch, pane_width,
                   pane_height);
        p->Layout();
        ++k;
    }
    Layout();
}

void PDEPanel::GUIshowlayout() {
    assert_thread("PDEPanel::GUIshowlayout");
    if (n < 0) return;
    if (big) big->Hide();
    for (int i = 1; i <= n; ++i) {
        PlotPane* p = panes[(size_t)i];
        if (!p) continue;
        // With no columns the last packing found no room, so even panes in use stay hidden.
        if (p->in_use && columns > 0) {
            p->Layout();
            p->Show();
        } else {
            p->Hide();
        }
    }
    exploded = -1;
    if (!panes.empty() && panes[0]) panes[0]->Show(panes[0]->in_use);
    Show();
    // One repaint of the grid once every pane is placed: a pane brought up to
    // date while the next ones were still being shown was painted again for
    // each of them.
    Refresh();
    Update();
}

// ---- explode and implode ----

void PDEPanel::explode(int index) {
    if (on_ui())
        GUIexplode(index);
    else
        task_list.push(EXPLODE, this, index, nullptr, 0, nullptr, nullptr, owner_thread);
}

void PDEPanel::implode(int index) {
    if (on_ui())
        GUIimplode(index);
    else
        task_list.push(IMPLODE, this, index, nullptr, 0, nullptr, nullptr, owner_thread);
}

namespace {

// Hands the view from one canvas to the other, along with the spin: the source's timer stops once
// the target's has started, so the plot does not go on turning in a hidden canvas. The pan is not
// carried over.
void copy_view(GLCanvas* from, GLCanvas* to) {
    to->view_scale = from->view_scale;
    to->turn = from->turn;
    to->tilt = from->tilt;
    to->spin_interval = from->spin_interval;
    if (from->spin_timer.IsRunning()) {
        to->spin_timer.Start(int(to->spin_interval));
        from->spin_timer.Stop();
    }
}

} // namespace

// Shows pane i enlarged by lending its state to the big pane, which then draws from the same page
// list. Index 0, the mesh pane, is accepted too; a pane not in use is refused before anything is
// hidden.
void PDEPanel::GUIexplode(int i) {
    TRACE_FN("PDEPanel::GUIexplode");
    hide_about_box();
    if (i < 0 || i > n || !big) return;
    PlotPane* p = panes[(size_t)i];
    if (!p || !p->in_use) return;
    // When another pane is already enlarged, the grid is hidden as it is.
    if (exploded < 0)
        for (int k = 1; k <= n; ++k)
            if (panes[(size_t)k]) panes[(size_t)k]->Hide();
    big->has_plot = p->has_plot;
    big->in_use = p->in_use;
    // A reference, not a copy of the pages: the pane keeps its list, and the big pane must let go
    // of it when the run is detached.
    big->page_list_ref = p->page_list_ref;
    big->line_width = p->line_width;
    big->caption->SetLabel(p->caption->GetLabel());
    big->shown_index = i;
    big->plot_number = p->plot_number.load();
    big->plot = p->plot;
    big->mode_number = p->mode_number.load();
    big->sequence = p->sequence.load();
    big->rotatable = p->rotatable.load();
    big->gl_mode = p->gl_mode;
    big->link.view_kind = p->link.view_kind;
    // False only after OnSize() found a pane enlarged; otherwise GUIlayout() has already set the
    // size.
    if (!big_sized) {
        const wxSize s = GetClientSize();
        const wxSize b = big_size(s.x, s.y);
        big->SetMinClientSize(b);
        big->SetClientSize(b);
        big->Layout();
        big_sized = true;
    }
    big->Move(0, 0);
    if (p->gl_mode) {
        big->setglmode(true);
        if (p->canvas) copy_view(p->canvas, big->gl_canvas());
    } else {
        big->setglmode(false);
    }
    big->Show();
    big->Update();
    big->refresh_pictures();
    exploded = i;
    if (!global_data.silent && big->current) big->current->SetFocus();
}

// Only the pane now enlarged can be put back; any other index leaves the display as it is.
void PDEPanel::GUIimplode(int i) {
    TRACE_FN("PDEPanel::GUIimplode");
    if (i < 0 || i > n) return;
    hide_about_box();
    if (i != exploded || !big) return;
    exploded = -1;
    PlotPane* p = panes[(size_t)i];
    if (p && p->gl_mode) {
        big->setglmode(false);
        // The view goes back with its spin, so turns and zooms made while enlarged are kept in the
        // grid.
        if (big->canvas) copy_view(big->canvas, p->gl_canvas());
    }
    big->Hide();
    GUIshowlayout();
    if (!global_data.silent && p && p->current) p->current->SetFocus();
}

// ---- reading, redrawing, captions ----

void PDEPanel::readplot(BFile& file, int index, bool refresh, bool gl, PageList* pages) {
    if (index < 0 || index > n || !pages) return;
    // The back chains belong to the reading thread until the swap.
    for (int k = 0; k < 4; ++k)
        DrawList::read_list(pages->list(k + 1), file, 4 * index + k);
    if (on_ui())
        GUIreadplot(index, refresh, gl, pages);
    else
        push_wait(READPLOT, this, index, pages, (gl ? 1 : 0) + 2 * (refresh ? 1 : 0), nullptr,
                  "PDEPanel::readplot");
}

void PDEPanel::GUIreadplot(int index, bool refresh, bool gl, PageList* pages) {
    if (index < 0 || index > n) return;
    PlotPane* p = panes[(size_t)index];
    if (!p) return;
    // Brings the lists just read to the front, so it must come before any refresh below.
    pages->swap_lists();
    if (!p->page_list_ref || *p->page_list_ref != pages) {
        // The pane shows the reader's page list of its slot.
        p->reader_pages = pages;
        p->page_list_ref = &p->reader_pages;
    }
    // The enlarged copy holds its own reference, which must follow the pane's.
    if (exploded == index && big) big->page_list_ref = p->page_list_ref;
    if (gl) {
        p->gl_mode = true;
        p->setglmode(true);
    }
    if (refresh) {
        p->refresh_pictures();
        if (exploded == index && big) big->refresh_pictures();
    }
}

void PDEPanel::redraw_pane(int index, PaneLink* link) {
    if (on_ui()) {
        GUIredraw(index, link);
        return;
    }
    push_wait(REDRAWPANE, this, index, link, 0, nullptr, "PDEPanel::redraw_pane");
}

// Applies what the link carries to its pane, then redraws what the user can see of it. In the link
// a negative line_width, sequence or gl means unchanged; a line width of 0 becomes 1.
void PDEPanel::GUIredraw(int index, PaneLink* link) {
    const auto start = std::chrono::steady_clock::now();
    PlotWindow* target = nullptr;
    if (link && link->pane) {
        // What the drawing's thread bound to the pane reaches it here.
        PlotWindow* w = link->pane;
        w->page_list_ref = link->page_list_ref;
        if (link->line_width >= 0) w->line_width = std::max(1, link->line_width);
        // The link may name a plain PlotWindow, which takes the page list and line width but has
        // no plot or sequence to set here.
        if (auto* pp = dynamic_cast<PlotPane*>(w)) {
            if (link->plot) pp->plot = link->plot;
            if (link->sequence >= 0) pp->sequence = link->sequence;
        }
        if (link->gl >= 0) {
            w->gl_mode = link->gl > 0;
            w->setglmode(w->gl_mode);
        }
        target = w;
    }
    // The enlarged pane's grid twin is hidden, so the big pane is redrawn in its place. The mesh
    // pane belongs to the side panel, so for index 0 it is redrawn as well.
    if (index == exploded && big) {
        if (link && index >= 1) {
            big->page_list_ref = link->page_list_ref;
            big->line_width = link->pane->line_width;
        }
        big->refresh_pictures();
        if (index == 0 && !panes.empty() && panes[0]) panes[0]->refresh_pictures();
    } else if (target) {
        target->refresh_pictures();
    } else if (index >= 0 && index <= n && panes[(size_t)index]) {
        panes[(size_t)index]->refresh_pictures();
    }
    if (timing_switch)
        if (ThreadContext* c = own_thread_context(); c && c->log)
            std::fprintf(c->log, "GUIredraw = %d ms\n",
                         (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
}

void PDEPanel::setcaption(int index, const char* text) {
    TraceEntry trace("PDEPanel::setcaption", owner_thread);
    if (on_ui())
        GUIsetcaption(index, text);
    else
        push_wait(SETCAPTION, this, index, const_cast<char*>(text), 0, nullptr,
                  "PDEPanel::setcaption");
}

void PDEPanel::GUIsetcaption(int index, const char* text) {
    TRACE_FN("PDEPanel::setcaption");
    if (index < 1 || index > n || !panes[(size_t)index]) return;
    // Each byte becomes one character, whatever the locale; a null text clears the caption.
    panes[(size_t)index]->caption->SetLabel(wxString::From8BitData(text ? text : ""));
}

// ---- direct operations ----

PlotPane* PDEPanel::getplot(int index) const {
    // Slot 0 counts, but the big pane at n + 1 is not handed out. The size test covers an array
    // not yet made.
    if (index < 0 || index > n || index >= (int)panes.size()) return nullptr;
    return panes[(size_t)index];
}

void PDEPanel::setplotseq(int index, int sequence) {
    if (index < 1 || index > n) return;
    if (PlotPane* p = panes[(size_t)index]) p->sequence = sequence;
    // The big pane took its own copy when the pane was enlarged, so that copy is set as well.
    if (index == exploded && big) big->sequence = sequence;
}

// Sets the pane and, while it is enlarged, the big pane's copy. No task is queued: the values are
// written on the calling thread.
void PDEPanel::setmodemap(int index, int plot, int mode, int sequence) {
    if (index < 1 || index > n) return;
    for (PlotPane* p : {panes[(size_t)index], index == exploded ? big : nullptr})
        if (p) {
            p->plot_number = plot;
            p->mode_number = mode;
            p->sequence = sequence;
        }
}

void PDEPanel::setrotatable(int index, bool on) {
    // Pane 0 is the side panel's mesh pane, also on a page without plot panes.
    if (index == 0 && side && side->mesh_pane) side->mesh_pane->rotatable = on;
    if (index < 0 || index > n) return;
    if (PlotPane* p = panes[(size_t)index]) p->rotatable = on;
    if (index == exploded && big) big->rotatable = on;
}

// ---- size ----

void PDEPanel::OnSize(wxSizeEvent& e) {
    e.Skip();
    if (n < 0) return;
    const wxSize s = GetClientSize();
    if (exploded < 0) {
        GUIlayout(s.x, s.y);
        GUIshowlayout();
    } else {
        // Makes GUIexplode() work out the big pane's size again. Clearing exploded first means
        // that no pane counts as enlarged if the call declines.
        big_sized = false;
        const int i = exploded;
        exploded = -1;
        GUIexplode(i);
    }
}

// ---- tasks ----

bool PDEPanel::run_task(Task& t) {
    auto* panel = static_cast<PDEPanel*>(t.first_pointer);
    switch (t.code) {
    case CREATEPANE:
        if (!panel) return true;
        // Index 0 creates nothing and only changes the run. Index 1 also makes the array, so it
        // has to come before the other panes' tasks.
        if (t.first == 0) {
            panel->set_problem(static_cast<PDEData*>(t.second_pointer));
            return true;
        }
        if (t.first == 1) {
            panel->panes.assign((size_t)std::max(t.second, 0) + 2, nullptr);
            panel->n = t.second;
            panel->set_problem(static_cast<PDEData*>(t.second_pointer));
        }
        panel->GUIcreatepane(t.first, t.text);
        return true;
    case CLEARPLOTPANEL:
        // Negative values ask for a detach instead of a clear: -2 drops the readers' pages too,
        // and other negative values keep them.
        if (panel && t.first < 0)
            panel->GUIdetach(t.first == -2);
        else if (panel)
            panel->GUIclearplotpanel(t.first > 0);
        return true;
    case DISPLAYALL:
        if (panel) panel->GUIdisplayall();
        return true;
    case DISPLAYGROUP:
        if (panel)
            panel->GUIdisplayplotgroup(static_cast<const uint16_t*>(t.second_pointer), t.first);
        return true;
    case EXPLODE:
        if (panel) panel->GUIexplode(t.first);
        return true;
    case IMPLODE:
        if (panel) panel->GUIimplode(t.first);
        return true;
    case READPLOT:
        // Undoes the packing in readplot(): 3 gives refresh and OpenGL, 2 refresh alone, 1 OpenGL
        // alone.
        if (panel)
            panel->GUIreadplot(t.first, t.second > 1, (t.second & 1) != 0,
                               static_cast<PageList*>(t.second_pointer));
        return true;
    case REDRAWPANE:
        if (panel) panel->GUIredraw(t.first, static_cast<PaneLink*>(t.second_pointer));
        return true;
    case SHOWLAYOUT:
        if (panel) panel->GUIshowlayout();
        return true;
    case SETCAPTION:
        if (panel) panel->GUIsetcaption(t.first, static_cast<const char*>(t.second_pointer));
        return true;
    case EXPORTPLOT:
        // Here the first pointer is a plot window, not a panel. The second number holds two
        // values, the lower in its low 8 bits: 0x203 gives 2 and 3.
        if (auto* w = static_cast<PlotWindow*>(t.first_pointer))
            w->GUIexportplot(static_cast<const char*>(t.second_pointer), t.first, t.second >> 8,
                             t.second & 0xFF);
        return true;
    case ROTATE:
        if (panel)
            if (PlotPane* p = panel->getplot(t.first)) p->rotate();
        return true;
    default:
        return false;
    }
}
