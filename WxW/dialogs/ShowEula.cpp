/*
 * Shows the licence text in a modal dialog and reports whether it was accepted. The same page
 * string feeds the window and the printer, so both carry the same wording. Accept and Cancel use
 * standard identifiers and end the dialog through wxDialog's own handling, while Print has its own
 * identifier and handler and leaves the dialog open.
 */
#include "dialogs/ShowEula.h"

#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/html/htmprint.h>
#include <wx/sizer.h>

#include "dialogs/QuestionDialog.h"
#include "runtime/TraceStack.h"

namespace {

// Must differ from the standard identifiers, or wxDialog could take the button for one of its own.
constexpr int print_id = 1341;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ShowEula, wxDialog)
    EVT_BUTTON(print_id, ShowEula::OnPrint)
wxEND_EVENT_TABLE()
    // clang-format on

    const char* const ShowEula::page =
        "<html><body>"
        "<h3>Morvane8 End-User License Agreement</h3>"
        "<p>Morvane8 solves systems of partial differential equations by the finite element "
        "method. By accepting this agreement you confirm that you use the program and the "
        "results it produces at your own risk.</p>"
        "<p><b>1. Use.</b> You may install the program on any number of machines and run it for "
        "any purpose.</p>"
        "<p><b>2. Results.</b> The solutions, plots and data files the program writes are "
        "approximations. Check them against what you know of the problem before you rely on "
        "them.</p>"
        "<p><b>3. No warranty.</b> The program is provided as is, without warranty of any kind, "
        "express or implied, including the warranties of merchantability and fitness for a "
        "particular purpose.</p>"
        "<p><b>4. Liability.</b> In no event shall the authors be liable for any damage arising "
        "from the use of the program or of its results.</p>"
        "<p>Choose <i>Accept</i> to accept the agreement, <i>Print</i> to print it, or "
        "<i>Cancel</i> to be asked again at the next start.</p>"
        "</body></html>";

ShowEula::ShowEula(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(500, 500), wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    auto* column = new wxBoxSizer(wxVERTICAL);
    html = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(500, 500),
                            wxHW_SCROLLBAR_AUTO, "htmlWindow");
    html->SetPage(page);
    column->Add(html, 0, wxALL | wxALIGN_CENTRE, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    accept = new wxButton(this, wxID_OK, "Accept", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button");
    accept->SetDefault();
    print = new wxButton(this, print_id, "Print", wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "button");
    cancel = new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button");
    // The order in the braces is the order on screen, from left to right.
    for (wxButton* b : {accept, print, cancel})
        row->Add(b, 0, wxALL | wxALIGN_CENTRE, 5);
    column->Add(row, 0, wxALL | wxALIGN_CENTRE, 5);
    SetSizer(column);
    // Makes the size the contents need the smallest size of the window, so the buttons are not cut
    // off.
    column->SetSizeHints(this);
    Fit();
}

// The printing object lives for this call only, so printer settings chosen in it are not carried
// to the next press.
void ShowEula::OnPrint(wxCommandEvent&) {
    wxHtmlEasyPrinting printing("Morvane End-User License Agreement", this);
    printing.PrintText(page, "");
}

// True only for Accept; Cancel gives false. The choice is not stored here, so a caller that wants
// to stop asking has to remember it. The dialog is a local object and is gone when the function
// returns.
bool Show_Eula() {
    TRACE_FN("Show_Eula");
    ShowEula dialog(main_window(), "License Agreement");
    return dialog.ShowModal() == wxID_OK;
}
