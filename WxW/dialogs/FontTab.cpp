/*
 * Builds the page and lets the user edit its own copies of the editor font and the five colours.
 * The handlers change only these copies and the controls, then redraw through show_font or
 * show_colours; they do not write to EditorStyle or the settings. The chosen values and both check
 * boxes are public members, so the code that owns the page can read them.
 */
#include "dialogs/FontTab.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/fontdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "dialogs/EditorStyle.h"
#include "dialogs/ProgramFonts.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

namespace {

// The check box and the Set button of the font share one id, and the event table separates them by
// event type. The colour buttons take five consecutive ids, 1363 to 1367.
constexpr int font_id = 1361, colours_id = 1362, first_colour_id = 1363;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(FontTab, wxPanel)
    EVT_CHECKBOX(font_id, FontTab::font_checked)
    EVT_CHECKBOX(colours_id, FontTab::colours_checked)
    EVT_BUTTON(font_id, FontTab::choose_font)
    EVT_BUTTON(first_colour_id, FontTab::choose_colour)
    EVT_BUTTON(first_colour_id + 1, FontTab::choose_colour)
    EVT_BUTTON(first_colour_id + 2, FontTab::choose_colour)
    EVT_BUTTON(first_colour_id + 3, FontTab::choose_colour)
    EVT_BUTTON(first_colour_id + 4, FontTab::choose_colour)
wxEND_EVENT_TABLE()
    // clang-format on

    wxString font_description(const wxFont& f) {
    wxString face;
    for (wxUniChar ch : f.GetFaceName())
        face += ch.GetValue() < 128 ? wxString(ch) : wxString("_");
    // Only weights 300 and 700 add a word: an italic "Sans" of weight 700 at 12 points gives "Sans
    // Bold Italic 12", while weight 500 shows no weight at all.
    const int w = f.GetNumericWeight();
    const char* weight = w == 300 ? " Light" : w == 700 ? " Bold" : "";
    const char* style = f.GetStyle() == wxFONTSTYLE_SLANT    ? " Slant"
                        : f.GetStyle() == wxFONTSTYLE_ITALIC ? " Italic"
                                                             : "";
    return wxString::Format("%s%s%s %d", face, weight, style, f.GetPointSize());
}

FontTab::FontTab(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    const Config* c = global_data.config;
    font = EditorStyle::font();
    // The shared font may not have been set yet, and the description and chooser need a valid one.
    if (!font.IsOk()) system_font(font, 400, 10);
    for (int i = 0; i < 5; ++i)
        colours[i] = c && c->colors_set ? EditorStyle::colour(i) : EditorStyle::default_colour(i);

    auto* column = new wxBoxSizer(wxVERTICAL);
    use_font = new wxCheckBox(this, font_id, "   Use custom editor font");
    // With no settings object both boxes start unticked.
    use_font->SetValue(c && c->font_set);
    column->Add(use_font, 0, wxLEFT | wxRIGHT | wxTOP, 20);
    auto* font_box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Editor Font : ");
    description = new wxTextCtrl(font_box->GetStaticBox(), wxID_ANY, "", wxDefaultPosition,
                                 wxSize(260, -1), wxTE_READONLY | wxBORDER_NONE);
    font_box->Add(description, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
    font_box->AddStretchSpacer();
    font_box->Add(new wxButton(font_box->GetStaticBox(), font_id, "Set"), 0, wxALL, 5);
    column->Add(font_box, 0, wxALL | wxEXPAND, 10);

    use_colours = new wxCheckBox(this, colours_id, "   Use custom editor colors");
    use_colours->SetValue(c && c->colors_set);
    column->Add(use_colours, 0, wxLEFT | wxRIGHT | wxTOP, 20);
    auto* colour_box = new wxStaticBoxSizer(wxVERTICAL, this, "Editor Colors : ");
    auto* grid = new wxGridSizer(5, 5, 5);
    const char* const names[5] = {"   Normal", "  Keyword", "   String", " Comment",
                                  "    Select   "};
    for (int i = 0; i < 5; ++i) {
        samples[i] =
            new wxTextCtrl(colour_box->GetStaticBox(), wxID_ANY, names[i], wxDefaultPosition,
                           wxSize(80, 20), wxTE_READONLY | wxBORDER_NONE);
        grid->Add(samples[i]);
    }
    // The grid fills row by row with five columns, so all samples must be added before the buttons
    // for each button to sit under its sample.
    for (int i = 0; i < 5; ++i)
        grid->Add(new wxButton(colour_box->GetStaticBox(), first_colour_id + i, "Set",
                               wxDefaultPosition, wxSize(80, 20)));
    colour_box->Add(grid, 0, wxALL, 5);
    column->Add(colour_box, 0, wxALL | wxEXPAND, 10);
    SetSizer(column);
    // These use the controls created above, so they come last.
    show_font();
    show_colours();
}

void FontTab::show_font() {
    description->SetFont(font);
    description->SetValue(font_description(font));
}

void FontTab::show_colours() {
    wxFont sample;
    system_font(sample, 700, 10);
    for (int i = 0; i < 5; ++i) {
        samples[i]->SetFont(sample);
        // Entry 4 is a background colour. Its sample shows the normal text colour on it, so
        // changing the normal colour changes two samples; the others show their colour on the page
        // background.
        samples[i]->SetForegroundColour(i == 4 ? colours[0] : colours[i]);
        samples[i]->SetBackgroundColour(i == 4 ? colours[4] : GetBackgroundColour());
        samples[i]->Refresh();
    }
}

void FontTab::font_checked(wxCommandEvent& e) {
    if (e.IsChecked()) {
        // Ticking the box opens the chooser as if Set had been pressed. SetValue sends no event,
        // so ticking it from code does not come back here.
        wxCommandEvent pick(wxEVT_BUTTON, font_id);
        choose_font(pick);
        use_font->SetValue(true); // a cancelled chooser leaves the box checked
        return;
    }
    // Unticking drops the chosen font for the system default.
    system_font(font, 400, 10);
    show_font();
}

void FontTab::colours_checked(wxCommandEvent& e) {
    // Ticking alone changes no colour; unticking restores all five defaults.
    if (e.IsChecked()) return;
    for (int i = 0; i < 5; ++i)
        colours[i] = EditorStyle::default_colour(i);
    show_colours();
}

void FontTab::choose_font(wxCommandEvent&) {
    const wxFont chosen = wxGetFontFromUser(this, font, "Select a new Editor Font");
    // A cancelled chooser returns an invalid font, and the page keeps the old one.
    if (!chosen.IsOk()) return;
    font = chosen;
    show_font();
    // Picking a font counts as wanting a custom one, so the box follows.
    use_font->SetValue(true);
}

void FontTab::choose_colour(wxCommandEvent& e) {
    // The button id gives the colour index: 1365 - 1363 = 2, the string colour.
    const int i = e.GetId() - first_colour_id;
    if (i < 0 || i > 4) return;
    const wxColour chosen = wxGetColourFromUser(this, colours[i], "Select a new Editor Color");
    // Cancelling gives an invalid colour, which leaves the colours and the check box as they were.
    if (!chosen.IsOk()) return;
    colours[i] = chosen;
    show_colours();
    use_colours->SetValue(true);
}
