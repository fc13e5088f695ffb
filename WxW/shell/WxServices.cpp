/*
 * Carries requests from job code to the wx windows by two routes. WxServices is the direct one:
 * its methods take windows as void* or JobPage pointers, cast them back and call the matching
 * object. gui_task is the queued one: it is installed as the handler of task_list and lets a
 * Task's code pick the GUI method to call. install_window_services puts both in place, and
 * remove_window_services takes the handler away before the services.
 */
#include "shell/WxServices.h"

#include <cstdio>
#include <memory>

#include <wx/app.h>

#include "dialogs/GetDouble.h"
#include "dialogs/QuestionDialog.h"
#include "job/DrawingTasks.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "runtime/ExecError.h"
#include "runtime/HeapDiagnostics.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PDEPage.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "shell/ViewPage.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/Progress.h"
#include "views/SidePanel.h"
#include "views/StatusPad.h"
#include "views/StatusPlot.h"

const char* const three_way_labels[3] = {"Continue", "Don't Ask Again", "Stop"};

namespace {

WxServices window_services;

const char* or_empty(const char* s) {
    return s ? s : "";
}

// dynamic_cast gives null both for a null page and for one that is not a PageItem, so a caller
// that uses the result itself must test it.
PageItem* item_of(JobPage* page) {
    return dynamic_cast<PageItem*>(page);
}

// Makes the event loop do an idle pass even without user input; installed as task_list.wake.
void wake_idle() {
    wxWakeUpIdle();
}

} // namespace

// Writes the error and a traceback to the logs, joins text, message and data into one string and
// raises it with stop_parse and the position. message and data may be null.
void WxServices::parse_error(const UIPosition& at, const char* text, const char* message,
                             const char* data) {
    char head[1200];
    std::snprintf(head, sizeof head, "Parse_Error at Line %d Col %d\n in file %s\n", at.line,
                  at.column, or_empty(at.file));
    log_printf("%s", head);
    ThreadContext* c = own_thread_context();
    FILE* own = c ? c->log : nullptr;
    // The thread's own log gets its copy only when it is a different file from the global one;
    // otherwise the same report would land there twice.
    if (own && own != global_log_file()) {
        std::fprintf(own, "Parse_Error at Line %d Cols %d-%d\n in file %s\n", at.line, at.column,
                     at.last_column, or_empty(at.file));
        std::fprintf(own, "%s\n%s\n", or_empty(text), c->trace ? c->trace->traceback10() : "");
    }
    log_printf("%s\n%s\n", or_empty(text), c && c->trace ? c->trace->traceback10() : "");
    // release gives the old buffer up to append_message, which returns the longer one. The
    // unique_ptr frees the last result even when raise_recorded leaves by an exception.
    std::unique_ptr<char[]> joined(append_message(nullptr, text));
    if (message) joined.reset(append_message(joined.release(), message));
    if (data) joined.reset(append_message(joined.release(), data));
    raise_recorded(joined.get(), stop_parse, "Parse_Error", false, &at);
}

void WxServices::askok(const char* title, const char* message) {
    QuestionDialog::askok(main_window(), title, message, icon_information, false);
}

void WxServices::warning_message(const char* title, const char* message) {
    QuestionDialog::warning(main_window(), title, message, false);
}

void WxServices::halt_message(const char* title, const char* message) {
    QuestionDialog::halt(main_window(), title, message, false);
}

bool WxServices::askyesno(const char* title, const char* message, bool default_answer) {
    return QuestionDialog::askyesno(main_window(), title, message, default_answer, icon_question,
                                    false);
}

void WxServices::pause_quit(const char* title, const char* message) {
    QuestionDialog::pause_quit(main_window(), title, message, false);
}

int WxServices::yesnodlg(const char* title, const char* message) {
    return QuestionDialog::yesnodlg(main_window(), title, message, three_way_labels[0],
                                    three_way_labels[1], three_way_labels[2], false);
}

// False in a silent run. The question methods above do not look at silent, so a caller has to test
// this first.
bool WxServices::can_ask() const {
    return !global_data.silent;
}

void WxServices::editmode(JobPage* page, int mode) {
    if (PageStack* s = page_stack()) s->editmode(item_of(page), mode);
}

void WxServices::activetab(JobPage* page, bool running) {
    if (PageStack* s = page_stack()) s->activetab(item_of(page), running);
}

void WxServices::clearplotpanel(JobPage* page, bool relayout) {
    if (!page) return;
    if (auto* panel = static_cast<PDEPanel*>(page->plot_panel)) panel->clearplotpanel(relayout);
}

// gauge must really point to a Progress, as a static_cast from void* checks nothing. Null means no
// gauge and does nothing; the same holds for the other progress calls.
void WxServices::progress_start(void* gauge, const char* title, int total, bool percent) {
    if (auto* g = static_cast<Progress*>(gauge)) g->start(title, total, percent);
}

void WxServices::progress_update(void* gauge, int position) {
    if (auto* g = static_cast<Progress*>(gauge)) g->update(position);
}

void WxServices::progress_increment(void* gauge, int step) {
    if (auto* g = static_cast<Progress*>(gauge)) g->increment(step);
}

void WxServices::progress_idle(void* gauge) {
    if (auto* g = static_cast<Progress*>(gauge)) g->idle();
}

void WxServices::report(void* panel, int line, const char* label, const char* text, bool no_lock) {
    if (auto* s = static_cast<SidePanel*>(panel)) s->report(line, label, text, no_lock);
}

void WxServices::plot_residual(void* panel, double value) {
    auto* s = static_cast<SidePanel*>(panel);
    if (!s || !s->conv) return;
    s->conv->push_next(0, value);
    s->conv->sync();
}

void WxServices::setcaption(void* panel, int pane, const char* caption) {
    if (auto* p = static_cast<PDEPanel*>(panel)) p->setcaption(pane, caption);
}

// A positive count builds that many panes. Zero or less keeps the present n panes and sends the
// new problem along in a CREATEPANE task.
void WxServices::createplotpanel(void* panel, int panes, void* problem) {
    auto* p = static_cast<PDEPanel*>(panel);
    if (!p) return;
    auto* pd = static_cast<PDEData*>(problem);
    if (panes > 0) {
        p->createplotpanel(panes, pd);
        return;
    }
    // A later stage's problem: the panes stay.
    task_list.push_wait(CREATEPANE, p, 0, pd, p->n, nullptr, "PDEPanel::createplotpanel",
                        ::thread_number());
}

// On the user-interface thread the panel is detached directly: queued tasks are run there, so a
// push_wait from that thread would wait for itself. Other threads queue the work and wait for it.
void WxServices::detach_plots(JobPage* page) {
    if (!page || !page->plot_panel) return;
    auto* p = static_cast<PDEPanel*>(page->plot_panel);
    if (is_thread(thread_table.ui_thread))
        p->GUIdetach();
    else
        task_list.push_wait(CLEARPLOTPANEL, p, -1, nullptr, 0, nullptr, "PDEPanel::detach",
                            ::thread_number());
}

// Panes count from 1; a null panel or plot, or a pane that is not found, changes nothing. The link
// is connected first and then described field by field, and setplotseq comes last, once the link
// is complete.
void WxServices::setplot(void* panel, int pane, void* plot) {
    auto* p = static_cast<PDEPanel*>(panel);
    auto* pl = static_cast<Plot*>(plot);
    if (!p || !pl) return;
    PlotPane* w = p->getplot(pane);
    if (!w || pane < 1) return;
    // The drawing's thread binds the drawing to the pane's link; the pane takes it
    // over on the user-interface thread with the next redraw.
    PaneLink& link = w->link;
    pl->drawing.connect(&link);
    link.drawing = &pl->drawing;
    link.plot = pl;
    link.sequence = pl->sequence;
    // The conversion drops the fraction: a pen width of 2.7 gives 2.
    link.line_width = int(pl->penwidth);
    link.gl = pl->kind >= 20 && pl->kind <= 22 ? 1 : 0;
    p->setplotseq(pane, pl->sequence);
}

// Does the work of setplot for a drawing that comes without a Plot. plot and gl are reset because
// the link belongs to the pane and may still describe an earlier plot.
void WxServices::connect_drawing(void* panel, int pane, void* drawing) {
    auto* p = static_cast<PDEPanel*>(panel);
    auto* d = static_cast<Drawing*>(drawing);
    PlotPane* w = p && d ? p->getplot(pane) : nullptr;
    if (!w || pane < 1) return;
    d->connect(&w->link);
    w->link.drawing = d;
    w->link.plot = nullptr;
    w->link.gl = 0;
}

void WxServices::displayplotgroup(void* panel, const uint16_t* panes, int count) {
    if (auto* p = static_cast<PDEPanel*>(panel)) p->displayplotgroup(panes, count);
}

void WxServices::displayall(void* panel) {
    if (auto* p = static_cast<PDEPanel*>(panel)) p->displayall();
}

// which 0 means the mesh pane, any other value the view pane. The link is cast to DrawingOwner
// before it becomes void*, because a base class may lie at another address and the receiver must
// cast back to the type that went in.
void* WxServices::status_owner(void* side_panel, int which) {
    auto* s = static_cast<SidePanel*>(side_panel);
    if (!s) return nullptr;
    PlotPane* pane = which == 0 ? s->mesh_pane : s->view_pane;
    return pane ? static_cast<DrawingOwner*>(&pane->link) : nullptr;
}

void WxServices::status_drawing(void* side_panel, int which, void* drawing) {
    auto* s = static_cast<SidePanel*>(side_panel);
    if (!s) return;
    PlotPane* pane = which == 0 ? s->mesh_pane : s->view_pane;
    if (pane) pane->link.drawing = static_cast<Drawing*>(drawing);
}

void WxServices::setrotatable(void* panel, int pane, bool on) {
    if (auto* p = static_cast<PDEPanel*>(panel)) p->setrotatable(pane, on);
}

// True says that the pane exists and exportplot was called, not that a file was written.
bool WxServices::exportbitmap(void* panel, int pane, const char* file, int format, int width,
                              int pen) {
    auto* p = static_cast<PDEPanel*>(panel);
    PlotPane* w = p ? p->getplot(pane) : nullptr;
    if (!w || pane < 1) return false;
    w->exportplot(file, format, width, pen);
    return true;
}

void WxServices::resizesidepanel(void* side_panel, int bits, int picture) {
    if (auto* s = static_cast<SidePanel*>(side_panel)) s->resizesidepanel(bits, picture);
}

// One entry for many status-plot operations: op carries a code and the fields that code needs.
// push_xy reads curve, v[0] and v[1]; setup_two_bars reads four values and curves. An unknown code
// or a missing plot is ignored.
void WxServices::status_plot(void* side_panel, int plot, const StatusPlotOp& op) {
    auto* s = static_cast<SidePanel*>(side_panel);
    StatusPlot* p = s ? s->status_plot(plot) : nullptr;
    if (!p) return;
    switch (op.code) {
    case StatusPlotOp::push_xy:
        p->push_xy(op.curve, op.v[0], op.v[1]);
        break;
    case StatusPlotOp::push_pair:
        p->push_pair(op.v[0], op.v[1]);
        break;
    case StatusPlotOp::push_beside:
        p->push_beside(op.curve, op.v[0]);
        break;
    case StatusPlotOp::sync:
        p->sync();
        break;
    case StatusPlotOp::clear:
        p->clear();
        break;
    case StatusPlotOp::reset:
        p->reset(op.curves);
        break;
    case StatusPlotOp::rename:
        p->rename(op.name);
        break;
    case StatusPlotOp::setup_convergence:
        p->setup_convergence(op.v[0], op.curves);
        break;
    case StatusPlotOp::setup_bar:
        p->setup_bar(op.v[0], op.v[1], op.curves);
        break;
    case StatusPlotOp::setup_two_bars:
        p->setup_bars(op.v[0], op.v[1], op.v[2], op.v[3], op.curves);
        break;
    case StatusPlotOp::setup_plain:
        p->setup_plain(op.curves);
        break;
    default:
        break;
    }
}

void WxServices::clearreport(void* panel, int first, bool no_lock) {
    if (auto* s = static_cast<SidePanel*>(panel)) s->clearreport(first, no_lock);
}

// Taking and releasing are separate calls, so a caller that takes the pad's lock must call again
// with take false, on error paths too, or others cannot get it.
void WxServices::lock_status(void* side_panel, bool take, const char* holder) {
    auto* s = static_cast<SidePanel*>(side_panel);
    if (!s) return;
    if (take)
        s->pad->lock.lock(holder);
    else
        s->pad->lock.unlock(holder);
}

void WxServices::closejob(JobPage* page, PDEThread* thread) {
    if (PageStack* s = page_stack()) s->closejob(item_of(page), thread);
}

void WxServices::autoquit() {
    if (PageStack* s = page_stack()) s->autoquit();
}

void WxServices::batch_run(const char* entry, PDEThread* parent) {
    if (PageStack* s = page_stack()) s->batch_run(entry, parent);
}

void WxServices::catch_parserror(JobPage* page, const UIPosition& at, const char* message) {
    PageItem* item = item_of(page);
    if (item && item->plot_page) item->plot_page->catch_parserror(at, message);
}

// Runs one queued task. run_drawing_task and PDEPanel::run_task look first and return true for a
// task they have handled; the switch sees the rest. A Task's pointers and integers mean something
// different for each code, so a case must cast to the type its sender stored.
void gui_task(Task& t) {
    PageStack* stack = page_stack();
    if (run_drawing_task(t)) return;
    if (PDEPanel::run_task(t)) return;
    switch (t.code) {
    case NEWFILE:
        if (stack) stack->newfile();
        break;
    case OPENFILE:
        if (stack) stack->openfile(t.first);
        break;
    case SAVEFILE:
        if (stack) stack->savefile(static_cast<PageItem*>(t.first_pointer));
        break;
    case SAVEASFILE:
        if (stack) stack->saveasfile(static_cast<PageItem*>(t.first_pointer));
        break;
    case CLOSEFILE:
        if (stack) stack->closefile(static_cast<PageItem*>(t.first_pointer), false);
        break;
    case VIEWFILE:
        if (stack) stack->viewfile();
        break;
    case RUNJOB:
        if (stack) stack->runjob(static_cast<PageItem*>(t.first_pointer), t.first > 0);
        break;
    case CLOSEJOB: {
        // First integer 1: a graphics-file viewer's thread.
        BThread* thread = t.first == 1 ? static_cast<BThread*>(t.second_pointer)
                                       : static_cast<PDEThread*>(t.second_pointer);
        // Without a thread there is nothing to wait for, so the error is shown and the page is
        // left open.
        if (!thread) {
            QuestionDialog::askok(main_window(), "Error", "NULL BThread in TaskList",
                                  icon_information, false);
            break;
        }
        // The thread must have ended before GUIclosejob removes the page it works with.
        thread->wait();
        // A viewer names its page by its job-page record, a job by its page item.
        PageItem* item = t.first == 1 ? item_of(static_cast<JobPage*>(t.first_pointer))
                                      : static_cast<PageItem*>(t.first_pointer);
        if (stack) stack->GUIclosejob(item);
        break;
    }
    case EDITMODE:
        if (stack) stack->GUIeditmode(static_cast<PageItem*>(t.first_pointer), t.first);
        break;
    case SETBUTTON:
        if (stack) stack->GUIsetbutton(static_cast<PageItem*>(t.first_pointer), t.first);
        break;
    case EXITALL:
        // GUIexitall is asked only while the program counts as running, and its refusal keeps the
        // main loop going. running is cleared before ExitMainLoop, so a second EXITALL does
        // nothing.
        if (global_data.running && stack && stack->GUIexitall()) {
            global_data.running = 0;
            if (wxTheApp) wxTheApp->ExitMainLoop();
        }
        break;
    case HIDEPANEL: // the job's close step hands over its page record
        if (stack) stack->GUIhidetab(item_of(static_cast<JobPage*>(t.first_pointer)));
        break;
    case BATCHRUN:
        if (stack)
            stack->GUIbatchrun(static_cast<const char*>(t.first_pointer),
                               static_cast<PDEThread*>(t.second_pointer));
        break;
    case ACTIVETAB:
        if (stack) stack->GUIactivetab(static_cast<PageItem*>(t.first_pointer), t.first > 0);
        break;
    case PARSERROR:
        // The position is read through the sender's pointer, so the sender has to keep it alive
        // until the task has run.
        if (auto* page = static_cast<PDEPage*>(t.first_pointer))
            page->GUIcatch_parserror(*static_cast<const UIPosition*>(t.second_pointer), t.text);
        break;
    case BUILDSELECTOR:
        ViewPage::build_selector(static_cast<ViewPage*>(t.first_pointer));
        break;
    case STOPMENU:
        Exec_Error("StopMenu Task");
    case HEAPSUMMARY: {
        const bool r = HeapSummary(static_cast<FILE*>(t.first_pointer),
                                   static_cast<const char*>(t.second_pointer));
        // text is the way back here: the sender passes the address of a writable byte, which
        // receives 1 or 0.
        if (t.text) *const_cast<char*>(t.text) = r ? 1 : 0;
        break;
    }
    case HEAPDUMP:
        gHeapDump(static_cast<FILE*>(t.first_pointer), static_cast<const char*>(t.second_pointer),
                  t.first > 0);
        break;
    case DIALOG:
        QuestionDialog::GUIdialog(static_cast<QuestionDialog*>(t.first_pointer));
        break;
    case ENDDIALOG:
        QuestionDialog::GUIenddialog(static_cast<QuestionDialog*>(t.first_pointer));
        break;
    case GETDOUBLE:
        // The number entered goes back through first_pointer, so the sender's double must live
        // until the task has run.
        if (t.first_pointer)
            Get_Double(main_window(), *static_cast<double*>(t.first_pointer),
                       static_cast<const char*>(t.second_pointer), t.text);
        break;
    // Has no work of its own; a sender that waits for it learns that the list has got as far as
    // this task.
    case SYNCHRONIZE:
        break;
    case SIDEPANELRESIZE:
        if (auto* s = static_cast<SidePanel*>(t.first_pointer))
            s->GUIresizesidepanel(t.first, t.second);
        break;
    case PROGRESS:
        if (auto* g = static_cast<Progress*>(t.first_pointer))
            g->GUIprogress(t.first, static_cast<const char*>(t.second_pointer), t.second);
        break;
    default:
        illegal_task(t);
        break;
    }
}

void install_window_services() {
    install_ui_services(&window_services);
    // No semaphore is set, because a new task is announced to the event loop through wake instead.
    task_list.task_semaphore = nullptr;
    task_list.wake = wake_idle;
    task_list.handler = gui_task;
    install_drawing_task_hook();
}

// The handler goes first, so that no task is passed to gui_task while the rest is taken down.
void remove_window_services() {
    task_list.handler = nullptr;
    task_list.wake = nullptr;
    install_ui_services(nullptr);
}
