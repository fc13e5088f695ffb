/*
 * The notebook runs the user-interface side of all jobs. Its idle handler drains the task list,
 * through which other threads hand over work: editmode, activetab, closejob and autoquit call
 * their GUI counterpart directly on the user-interface thread and queue a task elsewhere. The GUI
 * methods create, switch and delete page items, and the command code kept in each item is applied
 * to the main window while its tab is selected. Batch parents and children are tied together by
 * links and run semaphores.
 */
#include "shell/PageStack.h"

#include <string>

#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "dialogs/ProgramArt.h"
#include "dialogs/QuestionDialog.h"
#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PDEPage.h"
#include "shell/PageItem.h"
#include "shell/ViewPage.h"
#include "views/PDEPanel.h"
#include "views/SidePanel.h"
#include "views/ViewThread.h"

namespace {

constexpr int timer_id = 1201, close_tab_id = 1203;

MainWindow* frame() {
    return static_cast<MainWindow*>(global_data.main_window);
}

void apply_code(int code) {
    if (MainWindow* f = frame()) f->setbuttons(code);
}

} // namespace

int64_t PageStack::last_tick = 0;
bool PageStack::exit_guard = false;

// clang-format off
wxBEGIN_EVENT_TABLE(PageStack, wxNotebook)
    EVT_TIMER(timer_id, PageStack::OnTimer)
    EVT_IDLE(PageStack::OnIdle)
    EVT_CONTEXT_MENU(PageStack::contextmenu)
    EVT_MENU(close_tab_id, PageStack::closetab)
    EVT_NOTEBOOK_PAGE_CHANGED(wxID_ANY, PageStack::picktab)
wxEND_EVENT_TABLE()
    // clang-format on

    PageStack* page_stack() {
    return static_cast<PageStack*>(global_data.page_stack);
}

bool PageStackDrop::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) {
    return stack->OnDropFiles(x, y, names);
}

PageStack::PageStack(wxWindow* main)
    : wxNotebook(main, wxID_ANY, wxDefaultPosition, main->GetClientSize(), 0, "notebook"),
      tick_timer(this, timer_id) {
    creator = (short)::thread_number();
    // OnTimer is empty; the timer matters because its events wake the event loop, and idle
    // processing follows them. Without it a quiet program would leave queued tasks lying until the
    // next user input.
    tick_timer.Start(500);
    auto* images = new wxImageList(16, 16, true);
    // The order fixes the tab image numbers used below: 0 script not running, 1 script running, 2
    // text, 3 view.
    for (int i = 0; i < 4; ++i)
        images->Add(tab_icon(i));
    AssignImageList(images);
    // In this mode only windows with the extra style set on the next line get idle events. Without
    // that style OnIdle would not run and the task list would not be drained from it.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    SetExtraStyle(GetExtraStyle() | wxWS_EX_PROCESS_IDLE);
    last_tick = GlobalData::clock_ms();
    drop_target = new PageStackDrop(this);
}

PageStack::~PageStack() {
    tick_timer.Stop();
}

void PageStack::OnIdle(wxIdleEvent&) {
    task_list.drain(creator);
    if (!global_data.running) return;
    int64_t mark = GlobalData::clock_ms();
    // If the clock was set back, the negative difference becomes a huge unsigned number, so a
    // refresh is due at once instead of being put off until the clock catches up. Normally, with a
    // last tick at 1000, a call at 1150 does nothing and one at 1210 refreshes.
    const uint64_t since = (uint64_t)(mark - last_tick);
    if (since >= (uint64_t)tick_interval) {
        if (timing_switch && since > 201) log_printf("Tick delay=%d\n", (int)since);
        StatusUpdate();
        // The mark was taken before the refresh, so the interval runs from start to start.
        last_tick = mark;
        // Read again so that the time logged below covers the second drain and not the status
        // refresh.
        if (timing_switch) mark = GlobalData::clock_ms();
    }
    task_list.drain(creator);
    if (timing_switch) {
        const int64_t spent = GlobalData::clock_ms() - mark;
        if (spent != 0) log_printf("Task_Loop time = %d ms\n", (int)spent);
    }
}

void PageStack::StatusUpdate() {
    if (pane_menu_open || PDEPanel::menu_open) return;
    PageItem* item = selected_item();
    if (!item) return;
    SidePanel* side = nullptr;
    // A script job is refreshed only while its plots are shown, which is bit 2 of the mode.
    if (item->type == job_script && (item->mode & 2) && item->plot_page)
        side = item->plot_page->side_panel;
    else if (item->type == job_view && item->view_page)
        side = item->view_page->side_panel;
    if (!side) return;
    side->check_refresh();
    ++status_updates;
}

PageItem* PageStack::item_at(int index) const {
    // This also covers wxNOT_FOUND, which GetSelection returns when no tab is selected.
    if (index < 0 || index >= (int)GetPageCount()) return nullptr;
    return dynamic_cast<PageItem*>(GetPage(index));
}

PageItem* PageStack::selected_item() const {
    return item_at(GetSelection());
}

int PageStack::page_index(wxWindow* window) const {
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (GetPage(i) == window) return (int)i;
    return -1;
}

// Compares spellings only, so another spelling of the same file is not found. A null path is
// treated as an empty one.
PageItem* PageStack::find_item(const char* path) const {
    for (PageItem* p = PageItem::head; p; p = p->next)
        if (std::string(p->path.c_str()) == (path ? path : "")) return p;
    return nullptr;
}

// Builds the item, its windows and its thread or viewer, adds the tab and selects it. The result
// is null for an illegal type or a job thread that failed to start. A batch job stays out of the
// recent files.
PageItem* PageStack::GUIcreatejob(const char* path, int type, bool show_plots, bool batch) {
    TraceEntry trace("PageStack::GUIcreatejob", creator);
    assert_thread("PageStack::GUIcreatejob");
    if (!batch && frame()) frame()->addrecent(path);
    if (type < job_script || type > job_text) {
        QuestionDialog::halt(main_window(), nullptr, "Illegal Job Type", false);
        return nullptr;
    }
    auto* item = new PageItem(this, path);
    item->SetWindowStyle(item->GetWindowStyle() | wxFULL_REPAINT_ON_RESIZE);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    item->SetSizer(sizer);
    item->type = type;
    const wxSize client = GetClientSize();
    const wxString name = wxString::FromUTF8(item->name.c_str());
    if (type == job_script) {
        auto* thread = new PDEThread(path, batch, item);
        // Tested before the windows and the tab exist, so deleting the item is enough to undo
        // everything.
        if (thread->start_failed) {
            delete item; // and its thread
            return nullptr;
        }
        item->plot_page = new PDEPage(item, wxDefaultPosition, client);
        item->edit_page = new EditPage(item, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxVSCROLL | wxBORDER_SUNKEN);
        item->edit_page->script = true;
        item->edit_page->SetDropTarget(new PageStackDrop(this));
        item->editor = item->edit_page;
        sizer->Add(item->edit_page, 1, wxEXPAND);
        sizer->Add(item->plot_page, 1, wxEXPAND);
        item->plot_page->editor = item->edit_page;
        AddPage(item, name, true, 0);
        item->edit_page->loadfile(path);
        item->edit_page->backup(path);
        // 10 is 2 + 8, plots shown and not running; 9 is 1 + 8, editor shown and not running.
        GUIeditmode(item, show_plots ? 10 : 9);
    } else if (type == job_view) {
        item->view_page = new ViewPage(item, wxDefaultPosition, client);
        sizer->Add(item->view_page, 1, wxEXPAND);
        AddPage(item, name, true, 3);
        item->code = 288;
        ViewPage* page = item->view_page;
        item->viewer = new ViewThread(path, item, page->plot_panel, page->side_panel, page);
        item->viewer->selector_semaphore = &page->selector_semaphore;
        // Posted last, when the viewer already has its panes and the selector semaphore it shares
        // with the page.
        item->viewer->post(view_start, "PageStack::GUIcreatejob->goview");
    } else {
        item->edit_page = new EditPage(item, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxVSCROLL | wxBORDER_SUNKEN);
        item->edit_page->SetDropTarget(new PageStackDrop(this));
        item->editor = item->edit_page;
        sizer->Add(item->edit_page, 1, wxEXPAND);
        item->edit_page->loadfile(path);
        item->mode = 1;
        item->code = 464;
        AddPage(item, name + wxString::FromUTF8(item->extension.c_str()), true, 2);
    }
    item->Layout();
    // For a view job the tab was selected before its code was set, so the code is applied once the
    // item is complete.
    apply_code(item->code);
    return item;
}

void PageStack::GUIclosejob(PageItem* item) {
    TraceEntry trace("PageStack::GUIclosejob", creator);
    try {
        // Fetched first, because deleting the item also deletes the thread that holds the link.
        PDEThread* parent = nullptr;
        if (item->thread) parent = static_cast<PDEThread*>(item->thread->batch_parent_link);
        const int index = page_index(item);
        if (index < 0) Exec_Error("TAB NOT FOUND");
        // RemovePage takes the tab out but leaves the window alive, so the item is deleted exactly
        // once, below.
        if (!RemovePage(index)) Exec_Error("DeletePage FAILED!");
        delete item;
        // Queued and not called, since GUIexitall may itself be the caller here.
        if (global_data.no_notice && !PageItem::head)
            task_list.push(EXITALL, nullptr, 0, nullptr, 0, nullptr, nullptr, creator);
        // The batch parent goes on only after the child's tab and thread are gone.
        if (parent) semaphore_post(&parent->run_semaphore, "PageStack::GUIclosejob->gopde");
    } catch (RTException& e) {
        ThreadContext* c = thread_context(creator);
        FILE* log = c ? c->log : nullptr;
        if (log) {
            char head[1200];
            std::snprintf(
                head, sizeof head, "Caught RTException in GUIclosejob (dbf=%p): %s\nItem=%p\n",
                static_cast<void*>(log), e.message ? e.message : "", static_cast<void*>(item));
            std::fputs(head, log);
            std::fprintf(log, "%s\n", e.traceback ? e.traceback : "");
        }
        throw;
    }
}

// Bits 1 and 2 choose editor or plots, bits 4 and 8 running or not running; a pair left out is
// taken from the item's present mode. With mode 9, flags 4 become 5: the editor stays, the job
// counts as running, and a script page gets code 474.
void PageStack::GUIeditmode(PageItem* item, int flags) {
    if (!item) return;
    if (!(flags & 3)) flags |= item->mode & 3;
    if (!(flags & 12)) flags |= item->mode & 12;
    PDEPage* plots = item->plot_page;
    if (plots && plots->side_panel) plots->side_panel->hidestatushelp();
    wxSizer* sizer = item->GetSizer();
    int code;
    if (flags & 1) {
        code = 472;
        if (plots) {
            sizer->Show(plots, false);
            code = flags & 4 ? 474 : 473;
        }
        if (item->edit_page && !global_data.silent) {
            sizer->Show(item->edit_page, true);
            item->edit_page->SetFocus();
        }
        // The editor wins when both views are asked for, so the stored mode names just one.
        flags &= ~2;
    } else if (flags & 2) {
        code = 388;
        if (plots) {
            if (!global_data.silent) sizer->Show(plots, true);
            code = flags & 4 ? 390 : 389;
        }
        if (item->edit_page) sizer->Show(item->edit_page, false);
    } else {
        code = 0;
    }
    item->code = code;
    item->mode = flags;
    // The main window shows the state of the selected tab only; picktab applies the stored code
    // when another tab is chosen.
    if (selected_item() == item) apply_code(code);
    item->Layout();
    item->Refresh();
}

void PageStack::GUIsetbutton(PageItem* item, int code) {
    if (!item) return;
    item->code = code;
    if (selected_item() == item) apply_code(code);
}

void PageStack::GUIactivetab(PageItem* item, bool running) {
    const int index = page_index(item);
    if (index >= 0) SetPageImage(index, running ? 1 : 0);
}

void PageStack::GUIhidetab(PageItem* item) {
    if (!item) return;
    item->Hide();
    if (selected_item() != item) return;
    PageItem* chosen = nullptr;
    // Only the direct neighbours in the item list are tried, the prior one first. If neither can
    // be shown, the selection stays.
    if (item->prior && !item->prior->hidden)
        chosen = item->prior;
    else if (item->next && !item->next->hidden)
        chosen = item->next;
    if (chosen) {
        const int index = page_index(chosen);
        if (index >= 0) ChangeSelection(index);
    }
    item->hidden = true;
}

// Puts the selected item last, so that GUIexitall, which walks the list from its head, comes to it
// after the others.
void PageStack::reorder_itemlist() {
    PageItem* item = selected_item();
    if (item && item->next) item->append_last();
}

bool PageStack::GUIexitall() {
    TraceEntry trace("PageStack::GUIexitall", creator);
    // The drain at the end can run another exit task while this call is still waiting; that inner
    // call returns here.
    if (exit_guard) return false;
    exit_guard = true;
    for (PageItem* p = PageItem::head; p; p = p->next)
        if (p->type == job_script && p->thread) {
            // Jobs are paused while the user is being asked. The old request is kept so that a job
            // the user does not let go can carry on as before; for the others force_close replaces
            // the pause.
            p->thread->saved_request = p->thread->request;
            p->thread->request = request_pause;
        }
    reorder_itemlist();
    bool result = true;
    int remain = 0;
    for (PageItem* p = PageItem::head; p;) {
        PageItem* next = p->next; // a text page closes at once
        if (p->type == job_script) {
            if (p->plot_page && p->plot_page->oktoclose()) {
                // Script and view jobs are only asked to close here. Their tabs disappear later,
                // in the loop below.
                p->plot_page->force_close();
            } else {
                if (p->thread) p->thread->request = p->thread->saved_request;
                result = false;
                ++remain;
            }
        } else if (p->type == job_view) {
            ViewPage::force_close(p->view_page);
        } else if (p->edit_page && !p->edit_page->oktoclose()) {
            result = false;
            ++remain;
        } else {
            GUIclosejob(p);
        }
        p = next;
    }
    // The idle handler cannot run while this loop holds the thread, so the tasks that close the
    // pages are drained here. With five tabs and two refusals, remain is 2 and the loop ends when
    // three tabs are gone.
    while ((int)GetPageCount() > remain) {
        wxMilliSleep(50);
        task_list.drain(creator);
    }
    exit_guard = false;
    if (!result)
        wxMessageBox("Some Jobs need user attention before closing", "Notice", wxOK | wxCENTRE,
                     main_window());
    return result;
}

void PageStack::GUIbatchrun(const char* path, PDEThread* parent) {
    PageItem* item = GUIcreatejob(path, job_script, true, true);
    if (!item || !item->thread) {
        // The parent waits for a child that will never close: it goes on now.
        if (parent) semaphore_post(&parent->run_semaphore, "PageStack::GUIbatchrun->gopde");
        return;
    }
    PDEThread* child = item->thread;
    // The links and the state must be complete before the child is woken at the end. GUIclosejob
    // later follows batch_parent_link to wake the parent.
    child->batch_child = 1;
    child->batch_delay = parent ? parent->batch_delay : 0;
    child->state = PDENamed;
    child->batch_parent_link = parent;
    if (parent) parent->batch_child_link = child;
    semaphore_post(&child->run_semaphore, "PageStack::GUIbatchrun->gopde");
}

void PageStack::initialize_editors() {
    for (size_t i = 0; i < GetPageCount(); ++i)
        if (PageItem* item = item_at((int)i))
            if (item->edit_page) item->edit_page->initialize();
}

void PageStack::editmode(PageItem* item, int flags) {
    if (!item) return;
    if (is_thread(thread_table.ui_thread)) {
        GUIeditmode(item, flags);
        return;
    }
    task_list.push_wait(EDITMODE, item, flags, nullptr, 0, nullptr, "PageStack::editmode",
                        ::thread_number());
}

void PageStack::activetab(PageItem* item, bool running) {
    if (!item) return;
    if (is_thread(thread_table.ui_thread)) {
        GUIactivetab(item, running);
        return;
    }
    task_list.push_wait(ACTIVETAB, item, running ? 1 : 0, nullptr, 0, nullptr,
                        "PageStack::activetab", ::thread_number());
}

// On the user-interface thread the job thread must have ended before GUIclosejob deletes it with
// the item. Other threads queue the task without waiting, because a job thread that waited for its
// own closing could not end.
void PageStack::closejob(PageItem* item, PDEThread* thread) {
    if (is_thread(thread_table.ui_thread)) {
        if (thread) thread->wait();
        if (item) GUIclosejob(item);
        return;
    }
    task_list.push(CLOSEJOB, item, 0, thread, 0, nullptr, nullptr, ::thread_number());
}

void PageStack::autoquit() {
    if (is_thread(thread_table.ui_thread)) {
        GUIexitall();
        return;
    }
    // Not waited for: GUIexitall waits until jobs are gone, and a job waiting for it in turn would
    // block both.
    task_list.push(EXITALL, nullptr, 0, nullptr, 0, nullptr, nullptr, ::thread_number());
}

// For worker threads only, as it has no direct path for the user-interface thread. The wait keeps
// path valid and ends when the child has been started, not when it has finished.
void PageStack::batch_run(const char* path, PDEThread* parent) {
    task_list.push_wait(BATCHRUN, const_cast<char*>(path), 0, parent, 0, nullptr,
                        "PageStack::batch_run", ::thread_number());
}

void PageStack::show_children(PageItem* item, bool show) {
    if (!item) return;
    for (wxWindow* child : item->GetChildren()) {
        // Which of these page windows is visible is up to the sizer and GUIeditmode. Other
        // children of the item are shown and hidden along with its tab.
        if (child == item->plot_page || child == item->view_page || child == item->edit_page)
            continue;
        child->Show(show);
    }
}

void PageStack::picktab(wxBookCtrlEvent& e) {
    PageItem* now = item_at(e.GetSelection());
    if (now) apply_code(now->code);
    show_children(now, true);
    // There may be no old tab, and it may equal the new one, whose children must then stay
    // visible.
    if (PageItem* old = item_at(e.GetOldSelection()); old && old != now) {
        if (old->plot_page && old->plot_page->side_panel)
            old->plot_page->side_panel->hidestatushelp();
        show_children(old, false);
    }
    e.Skip();
}

void PageStack::contextmenu(wxContextMenuEvent& e) {
    // The event carries screen coordinates, while HitTest and PopupMenu expect those of the
    // notebook.
    const wxPoint at = ScreenToClient(e.GetPosition());
    long flags = 0;
    const int tab = HitTest(at, &flags);
    if (tab == wxNOT_FOUND || !(flags & (wxBK_HITTEST_ONICON | wxBK_HITTEST_ONLABEL))) return;
    // The menu command does not say which tab was clicked, so the item is remembered for closetab.
    context_page = item_at(tab);
    wxMenu menu;
    menu.Append(close_tab_id, "Close");
    PopupMenu(&menu, at);
}

void PageStack::closetab(wxCommandEvent&) {
    if (context_page) closefile(context_page, false);
    // Cleared so that no pointer remains to an item that may have just been deleted.
    context_page = nullptr;
}
