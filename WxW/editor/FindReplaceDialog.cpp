/*
 * Drives an editor's searches from a window that stays open beside the text. The constructor fills
 * the fields from the find data, the search and replace buttons pass the current field contents to
 * the editor, and store writes them back when the window goes. The editor owns the data and also
 * points to the dialog, so closing has to settle both links before the window is destroyed.
 */
#include "editor/FindReplaceDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "editor/EditPage.h"

// clang-format off
wxBEGIN_EVENT_TABLE(FindReplaceDialog, wxDialog)
    EVT_BUTTON(FindReplaceDialog::id_find_next, FindReplaceDialog::on_find_next)
    EVT_BUTTON(FindReplaceDialog::id_replace, FindReplaceDialog::on_replace)
    EVT_BUTTON(FindReplaceDialog::id_find_replace, FindReplaceDialog::on_find_replace)
    EVT_BUTTON(FindReplaceDialog::id_replace_all, FindReplaceDialog::on_replace_all)
    EVT_BUTTON(wxID_CLOSE, FindReplaceDialog::on_close)
wxEND_EVENT_TABLE()
    // clang-format on

    FindReplaceDialog::FindReplaceDialog(EditPage* editor_, wxFindReplaceData* data_,
                                         const wxString& title)
    : wxDialog(editor_, wxID_ANY, title), editor(editor_), data(data_) {
    // The field comes in by reference, so building a row also sets the member that points to its
    // text control.
    auto row = [this](const char* label, const wxString& text, wxTextCtrl*& field) {
        auto* s = new wxBoxSizer(wxHORIZONTAL);
        s->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxSize(75, -1)), 0, wxALL,
               5);
        field = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxSize(150, -1));
        s->Add(field, 0, wxALL, 5);
        return s;
    };
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(row("Find text :", data->GetFindString(), search_field), 0, wxALL, 5);
    left->Add(row("Replace with :", data->GetReplaceString(), replace_field), 0, wxALL, 5);
    auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Options : ");
    const int flags = data->GetFlags();
    whole_words = new wxCheckBox(this, wxID_ANY, "Whole words only");
    whole_words->SetValue((flags & wxFR_WHOLEWORD) != 0);
    match_case = new wxCheckBox(this, wxID_ANY, "Case sensitive");
    match_case->SetValue((flags & wxFR_MATCHCASE) != 0);
    backward = new wxCheckBox(this, wxID_ANY, "Search Backward");
    // The box is the inverse of the flag: data with wxFR_DOWN set opens it unticked.
    backward->SetValue((flags & wxFR_DOWN) == 0);
    for (wxCheckBox* b : {whole_words, match_case, backward})
        options->Add(b, 0, wxALL, 5);
    left->Add(options, 1, wxEXPAND | wxALL, 25);

    auto* right = new wxBoxSizer(wxVERTICAL);
    auto button = [&](int id, const char* label) {
        right->Add(new wxButton(this, id, label, wxDefaultPosition, wxSize(100, -1)), 0, wxALL, 5);
    };
    button(id_find_next, "Find Next");
    button(id_replace, "Replace");
    right->AddSpacer(5);
    button(id_find_replace, "Find->Replace");
    button(id_replace_all, "Replace All");
    right->AddSpacer(5);
    button(wxID_CLOSE, "Close");

    auto* all = new wxBoxSizer(wxHORIZONTAL);
    all->Add(left, 0, 0, 0);
    all->Add(right, 0, 0, 0);
    SetSizerAndFit(all);
    Fit();
    // Escape does nothing; the title bar's box hides the dialog.
    SetEscapeId(wxID_NONE);
}

// The child controls still exist in this body, so their values can be read. After on_close the
// data pointer is null and nothing is stored twice.
FindReplaceDialog::~FindReplaceDialog() {
    store();
}

void FindReplaceDialog::store() {
    if (!data) return;
    data->SetFindString(search_field->GetValue());
    data->SetReplaceString(replace_field->GetValue());
    data->SetFlags(getflags());
}

// Whole words ticked and the other boxes clear gives 2 | 1 = 3.
int FindReplaceDialog::getflags() const {
    return (whole_words->GetValue() ? wxFR_WHOLEWORD : 0) |
           (match_case->GetValue() ? wxFR_MATCHCASE : 0) | (backward->GetValue() ? 0 : wxFR_DOWN);
}

void FindReplaceDialog::on_find_next(wxCommandEvent&) {
    editor->findnext(search_field->GetValue(), getflags());
}

// Acts only on a match the editor has marked as found, and uses that mark up: a second click
// without a new search changes nothing.
void FindReplaceDialog::on_replace(wxCommandEvent&) {
    editor->replace(replace_field->GetValue());
}

// When the search finds nothing, findnext leaves the found mark off, so the replace that follows
// does nothing.
void FindReplaceDialog::on_find_replace(wxCommandEvent&) {
    editor->findnext(search_field->GetValue(), getflags());
    editor->replace(replace_field->GetValue());
}

void FindReplaceDialog::on_replace_all(wxCommandEvent&) {
    editor->OnReplaceAll(search_field->GetValue(), replace_field->GetValue(), getflags());
}

void FindReplaceDialog::on_close(wxCommandEvent&) {
    // The toolkit deletes the dialog when idle: its fields go into the find
    // data now, while the editor surely holds it.
    store();
    // The destructor may run after the editor and its data are gone; null keeps its store away
    // from them.
    data = nullptr;
    // Lets the next Find command open a new dialog instead of deleting this one a second time.
    if (editor->find_dialog == this) editor->find_dialog = nullptr;
    Destroy();
}
