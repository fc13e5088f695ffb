/*
 * Edits the program's configuration through two notebook pages. The controls are compared with the
 * shared Config record in has_changes and copied into it by apply, so closing can offer to save
 * what differs. Both functions must cover the same settings, or an edit would be lost without a
 * question. Font data lives in EditorStyle rather than in the record, which holds just the switch
 * for it.
 */
#include "dialogs/Preferences.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "dialogs/EditorStyle.h"
#include "dialogs/FontTab.h"
#include "dialogs/GeneralTab.h"
#include "dialogs/QuestionDialog.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

int Preferences::remembered_page = 0;

// clang-format off
wxBEGIN_EVENT_TABLE(Preferences, wxDialog)
    EVT_BUTTON(wxID_OK, Preferences::on_apply)
    EVT_BUTTON(wxID_CLOSE, Preferences::on_close)
wxEND_EVENT_TABLE()
    // clang-format on

    bool parse_unsigned(const wxString& text, unsigned long long& value) {
    // The value is written only on success, so a caller's variable survives bad text. Once past
    // 1000000000000 the number stops growing, which keeps it far from 64-bit overflow, but later
    // characters are still checked to be digits.
    if (text.empty()) return false;
    unsigned long long v = 0;
    for (wxUniChar ch : text) {
        const auto c = ch.GetValue();
        if (c < '0' || c > '9') return false;
        v = v > 1000000000000ULL ? v : v * 10 + (c - '0');
    }
    value = v;
    return true;
}

namespace {

// Gives apply and has_changes one shared order for the flags; it has to match the order of the
// check boxes in GeneralTab. The index must be 0 to 4 and is not tested.
uint8_t* flag_fields(Config& c, int i) {
    uint8_t* const fields[5] = {&c.consolidate_output, &c.remember_window, &c.auto_load_mesh,
                                &c.auto_transfer, &c.auto_backup};
    return fields[i];
}

} // namespace

Preferences::Preferences(wxWindow* parent, const wxString& title, int first_page,
                         std::function<void()> restyle_editors)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      restyle(std::move(restyle_editors)) {
    TRACE_FN("Preferences::Preferences");
    auto* column = new wxBoxSizer(wxVERTICAL);
    notebook = new wxNotebook(this, wxID_ANY);
    general = new GeneralTab(notebook);
    fonts = new FontTab(notebook);
    notebook->AddPage(general, "General Settings");
    notebook->AddPage(fonts, "Font Settings");
    // Any page number other than 1 opens the general page.
    notebook->SetSelection(first_page == 1 ? 1 : 0);
    column->Add(notebook, 1, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    cancel->SetDefault();
    row->Add(cancel, 0, wxLEFT, 25);
    row->AddStretchSpacer();
    // The handler for wxID_OK does not skip the event, so wxDialog's own closing does not run and
    // the dialog stays open after Apply. Cancel has no handler here and ends the dialog by the
    // toolkit's default.
    row->Add(new wxButton(this, wxID_OK, "Apply"));
    row->AddStretchSpacer();
    row->Add(new wxButton(this, wxID_CLOSE, "Close"), 0, wxRIGHT, 25);
    column->Add(row, 0, wxEXPAND | wxBOTTOM | wxTOP, 10);
    SetSizer(column);
    Layout();
    Fit();
}

void Preferences::apply() {
    TRACE_FN("Preferences::apply");
    Config* c = global_data.config;
    if (!c) return;
    unsigned long long n = 0;
    // Text that is no number leaves the stored count alone; a number is held to 1 to 128, so 0
    // gives 1 and 500 gives 128.
    if (parse_unsigned(general->threads->GetValue(), n))
        c->threads = n == 0 ? 1 : n > 128 ? 128 : (int)n;
    // The list counts from 0, the record from 1.
    c->default_order = general->order->GetSelection() + 1;
    for (int i = 0; i < 5; ++i)
        *flag_fields(*c, i) = general->flags[i]->GetValue() ? 1 : 0;
    if (fonts->use_colours->GetValue()) {
        c->colors_set = 1;
        for (int i = 0; i < 5; ++i) {
            // Three bytes per colour: colour 2 fills entries 6, 7 and 8. Switching colours off
            // leaves the stored bytes as they were.
            c->colors[3 * i] = fonts->colours[i].Red();
            c->colors[3 * i + 1] = fonts->colours[i].Green();
            c->colors[3 * i + 2] = fonts->colours[i].Blue();
        }
    } else {
        c->colors_set = 0;
    }
    c->font_set = fonts->use_font->GetValue() ? 1 : 0;
    if (fonts->font.IsOk()) {
        EditorStyle::font_text() = fonts->font.GetNativeFontInfoDesc();
        EditorStyle::font().SetNativeFontInfo(EditorStyle::font_text());
    }
    if (restyle) restyle();
    c->write_config();
}

bool Preferences::has_changes() const {
    const Config* c = global_data.config;
    if (!c) return false;
    unsigned long long n = 0;
    // Unreadable text counts as a change too.
    if (!parse_unsigned(general->threads->GetValue(), n) || n != (unsigned long long)c->threads)
        return true;
    if (general->order->GetSelection() + 1 != c->default_order) return true;
    for (int i = 0; i < 5; ++i)
        if (general->flags[i]->GetValue() != (*flag_fields(const_cast<Config&>(*c), i) != 0))
            return true;
    if (fonts->use_colours->GetValue() != (c->colors_set != 0)) return true;
    // The switches are equal by now, so colours are compared only while they are in use.
    if (c->colors_set)
        for (int i = 0; i < 5; ++i)
            if (fonts->colours[i] !=
                wxColour(c->colors[3 * i], c->colors[3 * i + 1], c->colors[3 * i + 2]))
                return true;
    if (fonts->use_font->GetValue() != (c->font_set != 0)) return true;
    if (c->font_set && EditorStyle::font() != fonts->font) return true;
    return false;
}

void Preferences::on_close(wxCommandEvent&) {
    // With the silent switch the question returns its default, true, and the changes are applied
    // unasked.
    if (has_changes() &&
        QuestionDialog::askyesno(main_window(), nullptr,
                                 "There are unsaved changes.\n Do you want to apply them?", true,
                                 icon_question, true))
        apply();
    remembered_page = notebook->GetSelection();
    EndModal(1);
}
