// The editor of a script or text page: the toolkit's styled text control with
// the file operations the pages use (load, write, save, backup, the save
// question), the Edit menu's clipboard and undo commands and the shared editor
// font and colours.
#pragma once

#include <wx/stc/stc.h>

#include "containers/BString.h"

class EditPage : public wxStyledTextCtrl {
public:
    EditPage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
             long style);
    ~EditPage() override;

    BString file_name;   // the path last loaded: the target of save
    bool script = false; // a script job's editor (colouring is for scripts)
    wxColour colours[5]; // normal, keyword, string, comment, selection

    // Applies colours, font and control settings.
    void initialize();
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

    static void getfont(BString& face, int& size, int& weight, int& italic);
    static void setfont(const char* face, int size, int weight, int italic);
};
