// The editor of a script or text page: the toolkit's styled text control,
// coloured by the script reader's own scanner and the grammar's keywords, with
// the file operations the pages use (load with tab expansion, write, save,
// backup, the save question), the Edit menu's commands, find and replace, and
// the shared editor font and colours.
#pragma once

#include <memory>

#include <wx/fdrepdlg.h>
#include <wx/stc/stc.h>

#include "containers/BString.h"
#include "editor/EditToken.h"

class FindReplaceDialog;
class wxMenu;

class EditPage : public wxStyledTextCtrl {
public:
    EditPage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
             long style);
    ~EditPage() override;

    // The styles of the text classes.
    enum { style_default = 0, style_string = 1, style_keyword = 3, style_comment = 4 };

    BString file_name;   // the path last loaded: the target of save
    bool script = false; // a script job's editor (a text page's is not)
    wxColour colours[5]; // normal, keyword, string, comment, selection

    // Applies colours, font and control settings.
    void initialize();
    // With the command line's tab width, the file's tabs are expanded on disk first.
    bool loadfile(const char* path);
    // Writes the whole text as UTF-8; on success the text counts as saved.
    bool writefile(const char* path);
    bool save() { return writefile(file_name.c_str()); }
    // With the preferences' auto-backup set: the text to path + ".bak".
    bool backup(const char* path);
    bool ismodified() const { return IsModified(); }
    // The save question for a modified text; false keeps the page open.
    bool oktoclose();

    // The Edit menu's commands on this editor.
    void cut();
    void copy();
    void paste();
    void select_all();
    void undo();
    void redo();
    // The Edit menu, as the main window and the editor's context menu show it.
    static wxMenu* build_edit_menu();

    // Find and replace: the Find command opens the dialog, or closes it.
    void findreplace_evt();
    // One search from the selection (flags: 1 forward, 2 whole words, 4 case);
    // the match is selected.
    bool find(const wxString& text, int flags);
    // find, and "No More Matches." when there is none.
    void findnext(const wxString& text, int flags);
    // Replaces the match the last search selected; nothing without one.
    void replace(const wxString& text);
    // Replaces every match from the selection on; says how many.
    void OnReplaceAll(const wxString& search, const wxString& replacement, int flags);
    FindReplaceDialog* find_dialog = nullptr;
    wxFindReplaceData* find_data() { return data.get(); }
    bool found = false; // the selection is the last search's match

    // Colours [start, stop) (line starts or the text's end).
    void colour(int start, int stop);

    static void getfont(BString& face, int& size, int& weight, int& italic);
    static void setfont(const char* face, int size, int weight, int italic);

private:
    EditToken token;
    std::unique_ptr<wxFindReplaceData> data;

    // The text positions a search runs over, from `from` (forward: to the end;
    // backward: matches that end at or before it); -1 for none.
    int search(const wxString& text, int flags, int from);
    void on_style_needed(wxStyledTextEvent& e);
    void on_char_added(wxStyledTextEvent& e);
    void on_key_down(wxKeyEvent& e);
    void on_left_down(wxMouseEvent& e);
    void on_size(wxSizeEvent& e);
    void on_context_menu(wxContextMenuEvent& e);
    void on_edit_command(wxCommandEvent& e);
    void on_find(wxCommandEvent&) { findreplace_evt(); }
    wxDECLARE_EVENT_TABLE();
};
