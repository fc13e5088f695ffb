/*
 * The page stands between the user and a job thread that sleeps on its run semaphore. runjob and
 * force_close write the thread's state or request and then wake it, and oktoclose picks its
 * question by that state. A parse error goes from the worker through the task list to
 * GUIcatch_parserror, which puts the thread back to idle and selects the faulty text.
 */
#include "shell/PDEPage.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "dialogs/EditorStyle.h"
#include "dialogs/QuestionDialog.h"
#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "views/RotateControls.h"
#include "views/SidePanel.h"

namespace {

// Equal spellings match without a look at the disk, two empty ones included. Otherwise the file
// system decides, and an error such as a missing file counts as different instead of throwing.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

} // namespace

PDEPage::PDEPage(PageItem* owner_, const wxPoint& position, const wxSize& size)
    : GUIPage(owner_, 1, position, size) {
    // The member hides the global function of the same name, hence the leading colons.
    thread_number = (short)::thread_number();
    SetName("PDEPage");
    Show();
}

PDEPage::~PDEPage() {
    try {
        assert_thread("PDEPage::destruct");
    } catch (...) {
    }
}

void PDEPage::runjob(int run_mode) {
    thread_number = (short)::thread_number();
    PDEThread* t = owner->thread;
    if (!t) return;
    // State, mode and request are set before the post, since the thread may go on as soon as it is
    // woken. Clearing the request keeps an old close or pause out of the new run.
    t->state = PDENamed;
    t->run_mode = (uint8_t)run_mode;
    t->request = 0;
    semaphore_post(&t->run_semaphore, "PDEPage::runjob");
}

void PDEPage::force_close() {
    PDEThread* t = owner->thread;
    if (!t) return;
    t->request = request_close;
    if (t->state == PDEStart || t->state == PDEIdle)
        semaphore_post(&t->run_semaphore, "PDEPage::force_close");
}

bool PDEPage::oktoclose() {
    PDEThread* t = owner->thread;
    if (!t) return true;
    if (side_panel && side_panel->rotating()) side_panel->rotate->cancel();
    // Read once, so that all comparisons below judge the same value even if the job thread changes
    // its state meanwhile.
    const int s = t->state;
    const char* product = global_data.program_name.c_str();
    char text[4200];
    if (s == PDEStart || s == PDEIdle || s == PDEDone || s == PDEClose || s == PDEEnded) {
        TraceEntry trace("PDEPage::check_save", thread_number);
        if (!editor || !editor->ismodified()) return true;
        std::snprintf(text, sizeof text, "%s has been modified.\nDo you want to save the changes?",
                      owner->name.c_str());
        const int a = QuestionDialog::yesnodlg(owner, product, text, "Yes", "No", "Cancel", true);
        // Cancel is answer 3 and keeps the page open; after Yes the result of the save decides; No
        // lets the page close without saving.
        if (a == 3) return false;
        if (a == 1) return editor->save();
        return true;
    }
    if (s == PDEBatchrun)
        std::snprintf(text, sizeof text, "Do you want to terminate BATCH run\n %s?",
                      t->name.c_str());
    else
        std::snprintf(text, sizeof text, "Do you want to interrupt\n %s?", t->name.c_str());
    return QuestionDialog::askyesno(owner, product, text, true, icon_question, true);
}

void PDEPage::catch_parserror(const UIPosition& at, const char* message) {
    if (is_thread(thread_table.ui_thread)) {
        GUIcatch_parserror(at, message);
        return;
    }
    // The wait keeps the caller's position and message alive until the user-interface half has
    // used them. The user-interface thread itself must not come here, because it is the one that
    // drains the list.
    task_list.push_wait(PARSERROR, this, 0, const_cast<UIPosition*>(&at), 0, message,
                        "PDEPage::catch_parserror", ::thread_number());
}

void PDEPage::GUIcatch_parserror(const UIPosition& given, const char* message) {
    TraceEntry trace("PDEPage::GUIcatch_parserror", thread_number);
    PDEThread* t = owner->thread;
    UIPosition at = given;
    char line[4200];
    std::snprintf(line, sizeof line, "***** Line %d ERROR: %s", at.line, message ? message : "");
    if (t) t->log_message(line);
    // A batch child or a silent run has nobody to answer a dialog, so the error is only logged and
    // the job is asked to close.
    if ((t && t->batch_child) || global_data.silent) {
        if (t) t->request = request_close;
        return;
    }
    // A position without a file is taken in this page's script.
    if (!at.file || !*at.file) at.file = owner->path.c_str();
    if (t) t->state = PDEIdle;
    PageStack* stack = page_stack();
    if (stack) stack->GUIeditmode(owner, 1);
    EditPage* chosen = editor;
    const std::string file = at.file ? at.file : "";
    if (!file.empty() && !same_file(file, owner->path.c_str()) && stack) {
        if (PageItem* other = stack->find_item(file.c_str())) {
            const int index = stack->page_index(other);
            if (index >= 0) stack->ChangeSelection(index);
            chosen = other->edit_page;
        } else if (PageItem* opened = stack->GUIcreatejob(file.c_str(), job_text, false, false)) {
            chosen = opened->edit_page;
        }
    }
    if (chosen) {
        if (!global_data.silent) chosen->SetFocus();
        const int l = at.line > 0 ? at.line - 1 : 0;
        const int start = chosen->FindColumn(l, at.column > 0 ? at.column - 1 : 0);
        const int end = chosen->FindColumn(l, at.last_column > 0 ? at.last_column : at.column);
        chosen->SetCurrentPos(end);
        chosen->SetSelBackground(true, EditorStyle::error_colour());
        chosen->SetSelection(start, end);
        chosen->EnsureCaretVisible();
    }
    std::snprintf(line, sizeof line, "%s\n\n(see highlighted item)", message ? message : "");
    QuestionDialog::warning(chosen ? static_cast<wxWindow*>(chosen) : owner, "Error", line, true);
}
