// The modeless find and replace dialog of a script editor: the search and
// replacement texts, three options and five buttons that call the editor's
// searches.  Its fields and options go back into the editor's find data when
// it is destroyed, so the next dialog starts from them.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/fdrepdlg.h>
#include <wx/textctrl.h>

class EditPage;

class FindReplaceDialog : public wxDialog {
public:
    enum { id_find_next = 1352, id_replace = 1381, id_replace_all = 1382, id_find_replace = 1383 };

    FindReplaceDialog(EditPage* editor, wxFindReplaceData* data, const wxString& title);
    ~FindReplaceDialog() override;

    // 1 search down (unless "Search Backward"), 2 whole words, 4 case sensitive.
    int getflags() const;

    wxTextCtrl* search_field = nullptr;
    wxTextCtrl* replace_field = nullptr;
    wxCheckBox* whole_words = nullptr;
    wxCheckBox* match_case = nullptr;
    wxCheckBox* backward = nullptr;

private:
    EditPage* editor;
    wxFindReplaceData* data; // the editor's; null once stored for good
    void store();
    void on_find_next(wxCommandEvent&);
    void on_replace(wxCommandEvent&);
    void on_find_replace(wxCommandEvent&);
    void on_replace_all(wxCommandEvent&);
    void on_close(wxCommandEvent&);
    wxDECLARE_EVENT_TABLE();
};
