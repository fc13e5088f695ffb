// The preferences' font page: the editor font and the five editor colours
// (normal, keyword, string, comment, selection).
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>

class wxCheckBox;
class wxTextCtrl;

class FontTab : public wxPanel {
public:
    explicit FontTab(wxWindow* parent);

    wxFont font;
    wxColour colours[5];
    wxCheckBox* use_font = nullptr;
    wxCheckBox* use_colours = nullptr;
    wxTextCtrl* description = nullptr;
    wxTextCtrl* samples[5] = {};

    // Re-colours the samples from the page's colours.
    void show_colours();
    // The description field takes the page's font and its description.
    void show_font();

    void font_checked(wxCommandEvent&);
    void colours_checked(wxCommandEvent&);
    void choose_font(wxCommandEvent&);
    void choose_colour(wxCommandEvent&);

private:
    wxDECLARE_EVENT_TABLE();
};

// "%s%s%s %d": face (outside ASCII as "_"), " Light"/" Bold", " Slant"/" Italic", size.
wxString font_description(const wxFont& font);
