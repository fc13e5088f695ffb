// The preferences dialog: a notebook with the general and the font page, and
// the buttons Cancel, Apply and Close.  Apply writes the record and the file
// at once and restyles the open editors.
#pragma once

#include <functional>

#include <wx/dialog.h>

class wxNotebook;
class GeneralTab;
class FontTab;

class Preferences : public wxDialog {
public:
    // restyle_editors re-applies the editor settings to every open editor.
    Preferences(wxWindow* parent, const wxString& title, int first_page,
                std::function<void()> restyle_editors = {});

    wxNotebook* notebook = nullptr;
    GeneralTab* general = nullptr;
    FontTab* fonts = nullptr;

    void apply();
    bool has_changes() const;

    // The page the dialog was last closed on with Close (0 at program start;
    // kept in memory only).
    static int remembered_page;

private:
    std::function<void()> restyle;
    void on_apply(wxCommandEvent&) { apply(); }
    void on_close(wxCommandEvent&);
    wxDECLARE_EVENT_TABLE();
};

// An unsigned decimal number (digits only; very long ones saturate); false when
// the text is not one.
bool parse_unsigned(const wxString& text, unsigned long long& value);
