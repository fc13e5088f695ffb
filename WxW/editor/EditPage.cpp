/*
 * Makes a styled text control into a script editor that colours its own text, answers its keys and
 * menus, and moves text between the control and the disk. The control asks for styles on demand:
 * on_style_needed widens the request to whole lines, and colour runs the scanner over them and
 * records a scanner state per line, so that a later request can start in mid-text. Loading
 * replaces the text, then clears the undo history and marks the text saved; oktoclose relies on
 * that mark.
 */
#include "editor/EditPage.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>

#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "dialogs/EditorStyle.h"
#include "dialogs/QuestionDialog.h"
#include "editor/FindReplaceDialog.h"
#include "editor/TabExpand.h"
#include "reader/ScriptTables.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

namespace {

// The keywords: the grammar's symbol names from the first that begins with a
// letter to the table's end (names in angle brackets never equal an
// identifier), in upper case.
const std::unordered_set<std::string>& keywords() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::unordered_set<std::string> names = [] {
        const ParserTables& t = ScriptGrammar::tables;
        std::unordered_set<std::string> s;
        bool listing = false;
        // The bound is inclusive: dims[9] serves as the index of the last name, not as a count.
        for (int k = 0; k <= t.dims[9]; ++k) {
            const char* n = t.names[k];
            // The flag latches: after one name has begun with a letter, the later ones are taken
            // whatever they begin with. The cast matters because isalpha is undefined for negative
            // values.
            listing = listing || std::isalpha((unsigned char)n[0]);
            if (!listing) continue;
            std::string u(n);
            for (char& c : u)
                c = char(std::toupper((unsigned char)c));
            s.insert(std::move(u));
        }
        return s;
    }();
    return names;
}

// Looks up an upper-case copy, so the match ignores case: "Abc" is sought as "ABC". Only ASCII
// letters change; other bytes are compared as they are.
bool is_keyword(const BString& ident) {
    std::string u(ident.c_str(), size_t(ident.length));
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return keywords().count(u) != 0;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(EditPage, wxStyledTextCtrl)
    EVT_MENU(1015, EditPage::on_find)
    EVT_MENU(wxID_CUT, EditPage::on_edit_command)
    EVT_MENU(wxID_COPY, EditPage::on_edit_command)
    EVT_MENU(wxID_PASTE, EditPage::on_edit_command)
    EVT_MENU(wxID_SELECTALL, EditPage::on_edit_command)
    EVT_MENU(wxID_UNDO, EditPage::on_edit_command)
    EVT_MENU(wxID_REDO, EditPage::on_edit_command)
    EVT_STC_STYLENEEDED(wxID_ANY, EditPage::on_style_needed)
    EVT_STC_CHARADDED(wxID_ANY, EditPage::on_char_added)
    EVT_KEY_DOWN(EditPage::on_key_down)
    EVT_LEFT_DOWN(EditPage::on_left_down)
    EVT_SIZE(EditPage::on_size)
    EVT_CONTEXT_MENU(EditPage::on_context_menu)
wxEND_EVENT_TABLE()
    // clang-format on

    EditPage::EditPage(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                       long style)
    : wxStyledTextCtrl(parent, id, position, size, style, "stcwindow") {
    TRACE_FN("EditPage::Constructor");
    // Fills colours[] as well, which the key and mouse handlers read.
    initialize();
    SetScrollWidthTracking(true);
}

// The dialog is also a child window of this one. Left to the base class, it would be deleted only
// after the members, the find data among them, were gone. With no dialog open the delete does
// nothing.
EditPage::~EditPage() {
    // The dialog stores its fields into the find data: before the data goes.
    delete find_dialog;
    find_dialog = nullptr;
}

// Runs in the constructor and again after each load, so it must stay repeatable; a load thereby
// picks up the shared font and colours as they are then.
void EditPage::initialize() {
    TRACE_FN("EditPage::initialize");
    // Copies the default style as it stands now to all styles. What is set on the default style
    // further down does not spread, so the loops below give styles 0 to 9 their font and
    // background one by one.
    StyleClearAll();
    // With the container lexer the control colours nothing itself but raises the style-needed
    // event that on_style_needed answers.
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
    // Pairs style numbers with colours[] by place, as the two orders differ: colours[1] goes to
    // style 3 (keyword), colours[2] to style 1 (string).
    const int foreground[] = {style_default, style_keyword, style_string, style_comment};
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
    // Indentation is written as spaces, which lets on_char_added use a column count as a character
    // count.
    SetUseTabs(false);
    SetTabIndents(true);
    SetBackSpaceUnIndents(true);
    SetIndent(4);
    SetLexer(wxSTC_LEX_CONTAINER);
    SetVisiblePolicy(wxSTC_VISIBLE_STRICT | wxSTC_VISIBLE_SLOP, 1);
    SetXCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
    SetYCaretPolicy(wxSTC_CARET_SLOP | wxSTC_CARET_STRICT | wxSTC_CARET_EVEN, 1);
    // Tab reaches the key handler, which inserts a tab character.
    CmdKeyClear(WXK_TAB, 0);
    SetLayoutCache(wxSTC_CACHE_PAGE);
}

// --- colouring ---

void EditPage::on_style_needed(wxStyledTextEvent& e) {
    // The text before the first unstyled line keeps its colours: colouring
    // resumes at that line's start with the scanner state recorded there and
    // runs to the end of the line the control needs.
    const int length = GetLength();
    const int line = LineFromPosition(GetEndStyled());
    const int start = PositionFromLine(line);
    // The clamp keeps the request inside the text and not before the restart point. With lines
    // starting at 0, 10 and 20, text styled up to 13 and needed up to 15, the stretch coloured is
    // 10 to 20.
    const int need = LineFromPosition(std::clamp(e.GetPosition(), start, length));
    const int stop = need + 1 < GetLineCount() ? PositionFromLine(need + 1) : length;
    colour(start, stop);
}

// Styles are gathered in a buffer with one byte per text byte, then handed to the control in one
// call. Whatever no token claims, such as blanks, keeps the default style.
void EditPage::colour(int start, int stop) {
    if (stop <= start) return;
    const int line = LineFromPosition(start);
    // Raw bytes, not characters: the control counts positions in bytes, so offsets stay right in
    // text with multi-byte characters. The scanner reads from this buffer, which must live until
    // the loop ends.
    const wxCharBuffer bytes = GetTextRangeRaw(start, stop);
    std::string styles(size_t(stop - start), char(style_default));
    token.start(bytes.data(), stop - start, start, line > 0 ? GetLineState(line) : 0);
    while (token.next < stop) {
        const int code = token.next_token();
        if (code == BToken::tok_end) break;
        char style = style_default;
        if (code == BToken::tok_ident)
            style = is_keyword(token.ident) ? style_keyword : style_default;
        else if (code == BToken::tok_string)
            style = style_string;
        else if (code == BToken::tok_comment)
            style = style_comment;
        // Clips the token to the stretch before its positions become buffer indexes. With start
        // 10, a token at 12 to 14 fills entries 2 to 4.
        const int a = std::max(token.first_char, start),
                  b = std::min(token.last_char_pos, stop - 1);
        if (style != style_default && a <= b)
            std::fill(styles.begin() + (a - start), styles.begin() + (b - start) + 1, style);
    }
    // Also moves the control's end of styled text to stop, from where the next request resumes.
    StartStyling(start);
    SetStyleBytes(stop - start, styles.data());
    // Entry k belongs to line + k + 1; entries of -1 were not reached and leave the line's stored
    // state alone.
    for (size_t k = 0; k < token.line_states.size(); ++k)
        if (token.line_states[k] >= 0) SetLineState(line + int(k) + 1, token.line_states[k]);
}

// --- keys, mouse, menus ---

void EditPage::on_char_added(wxStyledTextEvent& e) {
    // Carries the indentation of the line above over to a new line: after a line indented by 8,
    // the new one gets 8 columns and the caret goes behind them.
    if (e.GetKey() != '\n') return;
    const int line = GetCurrentLine();
    if (line < 1) return;
    const int indent = GetLineIndentation(line - 1);
    if (indent == 0) return;
    SetLineIndentation(line, indent);
    GotoPos(PositionFromLine(line) + indent);
}

void EditPage::on_key_down(wxKeyEvent& e) {
    SetSelBackground(true, colours[4]);
    if (e.GetKeyCode() != WXK_TAB) {
        // Passes the key on to the control; without this, typing and caret keys would have no
        // effect.
        e.Skip();
        return;
    }
    const int from = GetSelectionStart();
    if (GetSelectionEnd() != from) ReplaceSelection(wxEmptyString);
    InsertText(from, "\t");
    // InsertText does not move a caret that stands at the insertion point, so it is set behind the
    // tab here.
    SetEmptySelection(from + 1);
}

void EditPage::on_left_down(wxMouseEvent& e) {
    SetSelBackground(true, colours[4]);
    e.Skip();
}

void EditPage::on_size(wxSizeEvent& e) {
    const int width = GetClientSize().GetWidth();
    // Starts again from the visible width; the tracking turned on in the constructor widens it as
    // longer lines are shown.
    if (width > 0) SetScrollWidth(width);
    e.Skip();
}

// The caller owns the menu returned. Id 1361 has no entry in this class's event table, so its
// event travels up to the parent windows.
wxMenu* EditPage::build_edit_menu() {
    auto* m = new wxMenu;
    m->Append(wxID_SELECTALL, "Select &All\tCtrl+A");
    m->Append(wxID_UNDO, "&Undo\tCtrl+Z");
    m->Append(wxID_REDO, "&Redo\tCtrl+Shift+Z");
    m->AppendSeparator();
    m->Append(wxID_CUT, "Cu&t\tCtrl+X");
    m->Append(wxID_COPY, "&Copy\tCtrl+C");
    m->Append(wxID_PASTE, "&Paste\tCtrl+V");
    m->AppendSeparator();
    m->Append(1015, "&Find\tCtrl+F");
    m->Append(1361, "F&ont");
    return m;
}

void EditPage::on_context_menu(wxContextMenuEvent&) {
    std::unique_ptr<wxMenu> menu(build_edit_menu());
    // PopupMenu returns when the menu is dismissed and does not take ownership, so the menu can be
    // freed on leaving.
    PopupMenu(menu.get());
}

void EditPage::on_edit_command(wxCommandEvent& e) {
    switch (e.GetId()) {
    case wxID_CUT:
        cut();
        break;
    case wxID_COPY:
        copy();
        break;
    case wxID_PASTE:
        paste();
        break;
    case wxID_SELECTALL:
        select_all();
        break;
    case wxID_UNDO:
        undo();
        break;
    case wxID_REDO:
        redo();
        break;
    default:
        break;
    }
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

// --- files ---

bool EditPage::loadfile(const char* path) {
    TRACE_FN("EditPage::loadfile");
    // Must come before the file is opened, since it rewrites the file that is read below.
    if (global_data.tab_expand && global_data.tab_width > 0)
        expand_tabs(path, global_data.tab_width);
    // Set before the read, so the name changes even when loading fails.
    file_name.set(path);
    wxFFile f;
    bool ok = false;
    wxString text;
    {
        wxLogNull quiet; // the result says it; the toolkit's box would stop a run
        ok = f.Open(wxString::FromUTF8(path), "rb") && f.ReadAll(&text, wxConvAuto());
    }
    SetText(ok ? text : wxString());
    // The order counts: with the history emptied after SetText, undo cannot bring back the
    // previous text, and the save point then makes the new text count as unmodified. A failed read
    // leaves an empty page.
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
    // Close is part of the test because buffered bytes may reach the disk only then, and that can
    // fail too.
    const bool ok = f.Write(bytes.data(), bytes.length()) == bytes.length() && f.Close();
    if (ok) SetSavePoint();
    return ok;
}

bool EditPage::backup(const char* path) {
    TRACE_FN("EditPage::backup");
    // False therefore also means that no backup was wanted, not only that writing failed.
    if (!global_data.config || !global_data.config->auto_backup) return false;
    return writefile((std::string(path) + ".bak").c_str());
}

// Answer 3 (Cancel) keeps the page open, and so does answer 1 (Yes) when the write fails, so the
// changes are not lost. Any other answer closes without saving.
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

void EditPage::getfont(BString& face, int& size, int& weight, int& italic) {
    EditorStyle::getfont(face, size, weight, italic);
}

// The font belongs to EditorStyle and not to one page; a page reads it in initialize().
void EditPage::setfont(const char* face, int size, int weight, int italic) {
    EditorStyle::setfont(face, size, weight, italic);
}
