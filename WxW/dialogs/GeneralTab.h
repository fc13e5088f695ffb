// The preferences' general page: thread count, interpolation order and the
// five on/off settings.
#pragma once

#include <wx/panel.h>

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class GeneralTab : public wxPanel {
public:
    explicit GeneralTab(wxWindow* parent);

    wxTextCtrl* threads = nullptr;
    wxChoice* order = nullptr;
    // CONSOLIDATE_OUTPUT, REMEMBERWINDOW, AUTOLOADMESH, AUTOTRANSFER, AUTOBACKUP
    wxCheckBox* flags[5] = {};
};
