/*
 * Builds a message box with up to three buttons from a QuestionDialog record and puts the user's
 * choice back into that record. A modal box ends its own loop with the answer, while a non-modal
 * one posts the record's semaphore to wake the thread that asked. The record also points back at a
 * non-modal box through shown, which the destructor clears.
 */
#include "dialogs/InnerDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "dialogs/QuestionDialog.h"
#include "runtime/NamedMutex.h"

// clang-format off
wxBEGIN_EVENT_TABLE(InnerDialog, wxDialog)
    EVT_BUTTON(wxID_YES, InnerDialog::yes)
    EVT_BUTTON(wxID_NO, InnerDialog::no)
    EVT_BUTTON(wxID_CANCEL, InnerDialog::cancel)
    EVT_CLOSE(InnerDialog::closed)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    wxArtID icon_art(int kind) {
        switch (kind) {
        case icon_warning:
            return wxART_WARNING;
        case icon_question:
            return wxART_QUESTION;
        case icon_error:
            return wxART_ERROR;
        default:
            return wxART_INFORMATION;
        }
    }

} // namespace

InnerDialog::InnerDialog(QuestionDialog& r, bool modal_)
    : wxDialog(r.parent, wxID_ANY, wxString::FromUTF8(r.title), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "dialog"),
      record(&r), modal(modal_) {
    // Only a non-modal box registers itself here; a modal one is ended through EndModal.
    if (!modal) r.shown = this;
    // Placement uses the size before the dialog is fitted to its contents.
    if (r.on_parent) {
        CentreOnParent(wxBOTH);
    } else {
        CentreOnScreen(wxBOTH);
        if (r.parent) {
            const wxSize p = r.parent->GetSize();
            const wxPoint at = GetPosition();
            // Shifts the box from the screen centre by a share of the parent's size: a 900 x 500
            // parent moves it 300 right and 100 up.
            Move(at.x + p.x / 3, at.y - p.y / 5);
        }
    }
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap icon = wxArtProvider::GetBitmap(icon_art(r.icon), wxART_MESSAGE_BOX);
    if (icon.IsOk())
        row->Add(new wxStaticBitmap(this, wxID_ANY, icon, wxDefaultPosition, wxDefaultSize, 0,
                                    "staticBitmap"),
                 0, wxLEFT | wxRIGHT | wxTOP, 10);
    row->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(r.message), wxDefaultPosition,
                              wxDefaultSize, 0, "staticText"),
             0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
    main->Add(row, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const wxWindowID ids[3] = {wxID_YES, wxID_NO, wxID_CANCEL};
    // Labels and ids run in the same order, yes, no, cancel. An empty label leaves its button out.
    for (int i = 0; i < 3; ++i)
        if (!r.labels[i].empty())
            buttons->Add(new wxButton(this, ids[i], wxString::FromUTF8(r.labels[i]),
                                      wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                      "button"),
                         0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
    main->Add(buttons, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
    SetSizerAndFit(main);
    Layout();
}

InnerDialog::~InnerDialog() {
    // Clears the back pointer only if it still refers to this box, so a newer box on the same
    // record stays registered.
    if (record && record->shown == this) record->shown = nullptr;
}

void InnerDialog::answer(int value) {
    // A box detached from its record ignores the press.
    if (!record) return;
    // Stored before the loop ends or the semaphore is posted, so the asker finds the answer as
    // soon as it continues.
    record->answer = value;
    if (modal) {
        EndModal(value);
        return;
    }
    // A second press before the asking thread took the dialog down changes nothing.
    static const char* const names[] = {"innerDialog::yes", "innerDialog::no",
                                        "innerDialog::cancel"};
    if (!answered_once) {
        answered_once = true;
        // The value must be 1 to 3, since it also picks the name: 2 gives "innerDialog::no".
        semaphore_post(&record->answered, names[value - 1]);
    }
}
