// The agreement dialog: the end-user agreement as an HTML page with the
// buttons Accept, Print and Cancel.
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxHtmlWindow;

class ShowEula : public wxDialog {
public:
    ShowEula(wxWindow* parent, const wxString& title);

    wxButton* accept = nullptr;
    wxButton* cancel = nullptr;
    wxButton* print = nullptr;
    wxHtmlWindow* html = nullptr;

    // The agreement page.
    static const char* const page;

private:
    void OnPrint(wxCommandEvent&);
    wxDECLARE_EVENT_TABLE();
};

// Runs the dialog modally on the main window titled "License Agreement"; true
// exactly when it was closed with Accept.
bool Show_Eula();
