/*
 * Asks the user a question from whichever thread needs the answer. The static helpers fill a
 * record on their own stack and call RunDialog, which shows the window directly on the
 * user-interface thread and otherwise goes through the task queue and a semaphore. The window
 * holds a pointer back to that record, so the tie must be cut before the record dies.
 */
#include "dialogs/QuestionDialog.h"

#include <wx/window.h>

#include "dialogs/InnerDialog.h"
#include "job/TaskList.h"
#include "runtime/NamedMutex.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

void hide_about_box() {
    if (auto* about = static_cast<wxWindow*>(global_data.about_box)) about->Hide();
}

wxWindow* main_window() {
    return static_cast<wxWindow*>(global_data.main_window);
}

QuestionDialog::QuestionDialog(wxWindow* parent_, const char* title_, const char* message_,
                               int icon_, bool on_parent_)
    : title(title_ && *title_ ? title_ : global_data.program_name.c_str()),
      message(message_ ? message_ : ""), on_parent(on_parent_), icon(icon_), parent(parent_) {}

QuestionDialog::~QuestionDialog() {
    delete shown; // its destructor clears the pointer
}

int QuestionDialog::RunDialog() {
    TRACE_FN("Dialog::RunDialog");
    if (is_thread(thread_table.ui_thread)) {
        hide_about_box();
        InnerDialog dialog(*this, true);
        dialog.ShowModal();
        return answer;
    }
    const int me = thread_number();
    // The tasks carry the record's address. The window is built first, the semaphore then holds
    // this thread until a button is pressed, and ENDDIALOG must be handled before the caller's
    // record goes out of scope.
    task_list.push_wait(DIALOG, this, 0, nullptr, 0, nullptr, "Dialog::RunDialog", me);
    semaphore_wait(&answered, "Dialog::RunDialog");
    task_list.push_wait(ENDDIALOG, this, 0, nullptr, 0, nullptr, "Dialog::RunDialog", me);
    return answer;
}

void QuestionDialog::GUIdialog(QuestionDialog* record) {
    if (!record) return;
    hide_about_box();
    auto* dialog = new InnerDialog(*record, false);
    dialog->Show();
    dialog->Raise();
}

void QuestionDialog::GUIenddialog(QuestionDialog* record) {
    if (!record || !record->shown) return;
    // The order matters: Destroy may delete the window later, when the record is gone. Clearing
    // the pointer keeps the record's destructor from deleting the window again.
    record->shown->release();
    record->shown->Destroy();
    record->shown = nullptr;
}

void QuestionDialog::askok(wxWindow* parent, const char* title, const char* message, int icon,
                           bool on_parent) {
    if (global_data.silent) return;
    QuestionDialog d(parent, title, message, icon, on_parent);
    d.labels[0] = "OK";
    d.RunDialog();
}

void QuestionDialog::warning(wxWindow* parent, const char* title, const char* message,
                             bool on_parent) {
    askok(parent, title, message, icon_warning, on_parent);
}

// Returns to the caller just as warning does; only the icon differs.
void QuestionDialog::halt(wxWindow* parent, const char* title, const char* message,
                          bool on_parent) {
    askok(parent, title, message, icon_error, on_parent);
}

bool QuestionDialog::askyesno(wxWindow* parent, const char* title, const char* message,
                              bool default_answer, int icon, bool on_parent) {
    if (global_data.silent) return default_answer;
    hide_about_box();
    QuestionDialog d(parent, title, message, icon, on_parent);
    d.labels[0] = "YES";
    d.labels[1] = "NO";
    // Closing the window answers 3 and so counts as no; the default answer serves the silent
    // switch alone.
    return d.RunDialog() == 1;
}

// Shown even with the silent switch. Closing the window continues, since only answer 2 throws.
void QuestionDialog::pause_quit(wxWindow* parent, const char* title, const char* message,
                                bool on_parent) {
    QuestionDialog d(parent, title, message, icon_question, on_parent);
    d.labels[0] = "Continue";
    d.labels[1] = "Edit";
    if (d.RunDialog() == 2) throw RTException(stop_quit);
}

int QuestionDialog::yesnodlg(wxWindow* parent, const char* title, const char* message,
                             const char* first, const char* second, const char* third,
                             bool on_parent) {
    if (global_data.silent) return 0;
    QuestionDialog d(parent, title, message, icon_question, on_parent);
    // A null label becomes empty, which leaves that button out.
    d.labels[0] = first ? first : "";
    d.labels[1] = second ? second : "";
    d.labels[2] = third ? third : "";
    const int a = d.RunDialog();
    // An answer of 0 is turned into 3, so that 0 keeps its single meaning of a silent run.
    return a == 1 || a == 2 ? a : 3;
}
