#include "editor/EditPage.h"

#include <cstdio>
#include <string>

#include <wx/ffile.h>
#include <wx/log.h>

#include "dialogs/EditorStyle.h"
#include "dialogs/QuestionDialog.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

EditPage::EditPage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                   long style)
    : wxStyledTextCtrl(parent, id, position, size, style, "stcwindow") {
    TRACE_FN("EditPage::Constructor");
    initialize();
    SetScrollWidthTracking(true);
}

EditPage::~EditPage() = default;

void EditPage::initialize() {
    TRACE_FN("EditPage::initialize");
    StyleClearAll();
    SetLexer(wxSTC_LEX_CONTAINER);
    for (int i = 0; i < 5; ++i)
        colours[i] = EditorStyle::colour(i);
    SetViewEOL(false);
    SetIndentationGuides(0);
    SetEdgeMode(wxSTC_EDGE_NONE);
    SetViewWhiteSpace(wxSTC_WS_INVISIBLE);
    SetOvertype(false);
    SetReadOnly(false);
    SetWrapMode(wxSTC_WRAP_NONE);
    const wxFont& font = EditorStyle::font();
    if (font.IsOk()) StyleSetFont(wxSTC_STYLE_DEFAULT, const_cast<wxFont&>(font));
    StyleSetForeground(wxSTC_STYLE_DEFAULT, *wxBLACK);
    StyleSetBackground(wxSTC_STYLE_DEFAULT, *wxWHITE);
    StyleSetForeground(wxSTC_STYLE_LINENUMBER, wxColour("DARK GREY"));
    StyleSetBackground(wxSTC_STYLE_LINENUMBER, *wxWHITE);
    StyleSetForeground(wxSTC_STYLE_INDENTGUIDE, wxColour("DARK GREY"));
    const int foreground[] = {0, 3, 1, 4};
    for (int k = 0; k < 4; ++k)
        StyleSetForeground(foreground[k], colours[k]);
    for (int s = 5; s <= 9; ++s)
        StyleSetForeground(s, colours[3]);
    for (int s = 0; s <= 9; ++s) {
        StyleSetBackground(s, *wxWHITE);
        if (font.IsOk()) StyleSetFont(s, const_cast<wxFont&>(font));
    }
    SetSelBackground(true, colours[4]);
    SetTabWidth(4);
    SetUseTabs(false);
    SetTabIndents(true);
    SetBackSpaceUnIndents(true);
    SetIndent(4);
    SetVisiblePolicy(wxSTC_VISIBLE_STRICT | wxSTC_VISIBLE_SLOP, 1);
    SetXCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
    SetYCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
    SetLayoutCache(wxSTC_CACHE_PAGE);
}

bool EditPage::loadfile(const char* path) {
    TRACE_FN("EditPage::loadfile");
    file_name.set(path);
    wxFFile f;
    bool ok = false;
    wxString text;
    {
        wxLogNull quiet; // the result says it; the toolkit's box would stop a run
        ok = f.Open(wxString::FromUTF8(path), "rb") && f.ReadAll(&text, wxConvAuto());
    }
    SetText(ok ? text : wxString());
    EmptyUndoBuffer();
    SetSavePoint();
    initialize();
    return ok;
}

bool EditPage::writefile(const char* path) {
    TRACE_FN("EditPage::writefile");
    wxFFile f;
    {
        wxLogNull quiet;
        if (!f.Open(wxString::FromUTF8(path), "wb")) return false;
    }
    const wxString text = GetText(); // the buffer below may point into it
    const wxScopedCharBuffer bytes = text.utf8_str();
    const bool ok = f.Write(bytes.data(), bytes.length()) == bytes.length() && f.Close();
    if (ok) SetSavePoint();
    return ok;
}

bool EditPage::backup(const char* path) {
    TRACE_FN("EditPage::backup");
    if (!global_data.config || !global_data.config->auto_backup) return false;
    return writefile((std::string(path) + ".bak").c_str());
}

bool EditPage::oktoclose() {
    if (!IsModified()) return true;
    char text[4200];
    std::snprintf(text, sizeof text, "%s has been modified.\nDo you want to save the changes?",
                  file_name.c_str());
    const int a = QuestionDialog::yesnodlg(this, global_data.program_name.c_str(), text, "Yes",
                                           "No", "Cancel", true);
    if (a == 3) return false;
    if (a == 1) return writefile(file_name.c_str());
    return true;
}

void EditPage::cut() {
    if (!GetReadOnly() && GetSelectionStart() != GetSelectionEnd()) Cut();
}

void EditPage::copy() {
    if (GetSelectionStart() != GetSelectionEnd()) Copy();
}

void EditPage::paste() {
    if (CanPaste()) Paste();
}

void EditPage::select_all() {
    SetSelection(0, GetTextLength());
}

void EditPage::undo() {
    if (CanUndo()) Undo();
}

void EditPage::redo() {
    if (CanRedo()) Redo();
}

void EditPage::getfont(BString& face, int& size, int& weight, int& italic) {
    EditorStyle::getfont(face, size, weight, italic);
}

void EditPage::setfont(const char* face, int size, int weight, int italic) {
    EditorStyle::setfont(face, size, weight, italic);
}
