// The question record of the window form: one small modal dialog with up to
// three buttons, filled by whichever thread asks.  On the user-interface
// thread it runs modally at once; any other thread has it built and destroyed
// there through the task queue (tasks DIALOG and ENDDIALOG) and waits for the
// answer.
#pragma once

#include <atomic>
#include <string>

#include <wx/thread.h>

class wxWindow;
class InnerDialog;

// Icon kinds of a question.
enum QuestionIcon { icon_information = 1, icon_warning = 2, icon_question = 3, icon_error = 4 };

class QuestionDialog {
public:
    std::string title; // the product name when the caller gives none
    std::string message;
    std::string labels[3];  // a button exists only for a non-empty label; answers 1, 2, 3
    bool on_parent = false; // centre on the parent; else on the screen, shifted
    int icon = icon_information;
    wxWindow* parent = nullptr;
    InnerDialog* shown = nullptr; // a dialog built for another thread, while it exists
    std::atomic<int> answer{0};
    wxSemaphore answered{0}; // posted by the buttons of a dialog built for another thread

    QuestionDialog(wxWindow* parent, const char* title, const char* message, int icon,
                   bool on_parent);
    ~QuestionDialog();
    QuestionDialog(const QuestionDialog&) = delete;
    QuestionDialog& operator=(const QuestionDialog&) = delete;

    // Shows the dialog and returns the answer (0 until a button was pressed).
    int RunDialog();

    static void askok(wxWindow* parent, const char* title, const char* message, int icon,
                      bool on_parent);
    static void warning(wxWindow* parent, const char* title, const char* message, bool on_parent);
    static void halt(wxWindow* parent, const char* title, const char* message, bool on_parent);
    static bool askyesno(wxWindow* parent, const char* title, const char* message,
                         bool default_answer, int icon, bool on_parent);
    // Returns on Continue; Edit throws category 255 (stop_quit).
    static void pause_quit(wxWindow* parent, const char* title, const char* message,
                           bool on_parent);
    // 1, 2 or 3 for the button pressed (3 for any other end); 0 with the silent switch.
    static int yesnodlg(wxWindow* parent, const char* title, const char* message, const char* first,
                        const char* second, const char* third, bool on_parent);

    // The task halves on the user-interface thread: build and show the dialog of
    // a record without blocking (DIALOG), and destroy it (ENDDIALOG).
    static void GUIdialog(QuestionDialog* record);
    static void GUIenddialog(QuestionDialog* record);
};

// Hides the about box when it exists.
void hide_about_box();
// The main window (the parent of the program's dialogs), null before it exists.
wxWindow* main_window();
