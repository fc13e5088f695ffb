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
#include "views/PDEPanel.h"

const char* const three_way_labels[3] = {"Continue", "Don't Ask Again", "Stop"};

namespace {

WxServices window_services;

const char* or_empty(const char* s) {
    return s ? s : "";
}

PageItem* item_of(JobPage* page) {
    return dynamic_cast<PageItem*>(page);
}

void wake_idle() {
    wxWakeUpIdle();
}

// The tasks of the plot panel and its views, which this build lacks.
void missing_view_task(Task& t) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s needs the plot views, which are not available in this build",
                  t.code >= 0 && t.code < task_code_count ? task_names[t.code] : "task");
    log_printf("%s\n", text);
}

} // namespace

void WxServices::parse_error(const UIPosition& at, const char* text, const char* message,
                             const char* data) {
    char head[1200];
    std::snprintf(head, sizeof head, "Parse_Error at Line %d Col %d\n in file %s\n", at.line,
                  at.column, or_empty(at.file));
    log_printf("%s", head);
    ThreadContext* c = own_thread_context();
    FILE* own = c ? c->log : nullptr;
    if (own && own != global_log_file()) {
        std::fprintf(own, "Parse_Error at Line %d Cols %d-%d\n in file %s\n", at.line, at.column,
                     at.last_column, or_empty(at.file));
        std::fprintf(own, "%s\n%s\n", or_empty(text), c->trace ? c->trace->traceback10() : "");
    }
    log_printf("%s\n%s\n", or_empty(text), c && c->trace ? c->trace->traceback10() : "");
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
    // The panel's panes come with the plot views; the placeholder has none to clear.
    (void)page;
    (void)relayout;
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

void gui_task(Task& t) {
    PageStack* stack = page_stack();
    if (run_drawing_task(t)) return;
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
        auto* thread = static_cast<PDEThread*>(t.second_pointer);
        if (!thread) {
            QuestionDialog::askok(main_window(), "Error", "NULL BThread in TaskList",
                                  icon_information, false);
            break;
        }
        thread->wait();
        if (stack) stack->GUIclosejob(static_cast<PageItem*>(t.first_pointer));
        break;
    }
    case EDITMODE:
        if (stack) stack->GUIeditmode(static_cast<PageItem*>(t.first_pointer), t.first);
        break;
    case SETBUTTON:
        if (stack) stack->GUIsetbutton(static_cast<PageItem*>(t.first_pointer), t.first);
        break;
    case EXITALL:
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
        if (t.first_pointer)
            Get_Double(main_window(), *static_cast<double*>(t.first_pointer),
                       static_cast<const char*>(t.second_pointer), t.text);
        break;
    case SYNCHRONIZE:
        break;
    case EXPLODE:
    case IMPLODE:
    case CREATEPANE:
    case DISPLAYGROUP:
    case DISPLAYALL:
    case REDRAWPANE:
    case SHOWLAYOUT:
    case CLEARPLOTPANEL:
    case READPLOT:
    case EXPORTPLOT:
    case ROTATE:
    case SIDEPANELRESIZE:
    case SETCAPTION:
    case PROGRESS:
        missing_view_task(t);
        break;
    default:
        illegal_task(t);
        break;
    }
}

void install_window_services() {
    install_ui_services(&window_services);
    task_list.task_semaphore = nullptr;
    task_list.wake = wake_idle;
    task_list.handler = gui_task;
    install_drawing_task_hook();
}

void remove_window_services() {
    task_list.handler = nullptr;
    task_list.wake = nullptr;
    install_ui_services(nullptr);
}
