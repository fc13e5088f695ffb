// The window of a question record: icon, message and the record's buttons.
#pragma once

#include <wx/dialog.h>

class QuestionDialog;

class InnerDialog : public wxDialog {
public:
    // modal: shown by ShowModal on the user-interface thread; else the record
    // remembers the window, and a button posts the record's semaphore.
    InnerDialog(QuestionDialog& record, bool modal);
    ~InnerDialog() override;
    // Cuts the tie to the record, whose owner is about to go: the window is
    // destroyed later, on the toolkit's idle time.
    void release() { record = nullptr; }

private:
    QuestionDialog* record;
    bool modal;
    bool answered_once = false;

    void answer(int value);
    void yes(wxCommandEvent&) { answer(1); }
    void no(wxCommandEvent&) { answer(2); }
    void cancel(wxCommandEvent&) { answer(3); }
    // The title-bar box and Escape: answered as the third button, so that an
    // asking thread is never left waiting.
    void closed(wxCloseEvent&) { answer(3); }

    wxDECLARE_EVENT_TABLE();
};
