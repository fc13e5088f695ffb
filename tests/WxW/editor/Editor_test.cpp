// The script editor in the real program: colouring by text class (read back
// from the control's styles, and resumed after an edit exactly as a whole
// colouring gives it), tab expansion and the Tab and Enter keys, the backup
// and the save question, the error highlight and its end (screenshots), find
// and replace through the dialog, and printing to a PostScript file read back
// by ghostscript.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include <wx/cmndata.h>
#include <wx/dcprint.h>
#include <wx/dcps.h>
#include <wx/uiaction.h>

#include "dialogs/EditorStyle.h"
#include "editor/EditPage.h"
#include "editor/EditPrint.h"
#include "editor/FindReplaceDialog.h"
#include "editor/TabExpand.h"
#include "job/PDEThread.h"
#include "settings/Config.h"
#include "dialogs/PrintData.h"
#include "support/GuiProgram.h"
#include "support/TextLines.h"

using namespace gui_test;

namespace {

fs::path home;
Program program;

fs::path write_script(const std::string& name, const std::string& text) {
    const fs::path p = home / "edit" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
}

PageItem* open(const fs::path& p) {
    PageItem* item = stack()->GUIcreatejob(p.c_str(), job_script, false, false);
    EXPECT_NE(item, nullptr);
    EXPECT_TRUE(pump_until([&] { return item->code == 473; })) << item->code;
    stack()->SetSelection(stack()->page_index(item));
    pump(20);
    return item;
}

void close(PageItem* item) {
    item->edit_page->SetSavePoint();
    stack()->closefile(item, true);
    pump_until([&] { return stack()->page_index(item) < 0; });
}

bool idle(PageItem* item) {
    return item->thread && item->thread->state == PDEIdle && (item->mode & 8);
}

// The style of the n-th occurrence (from 0) of `word` in the editor's text,
// at the word's first character.
int style_of(EditPage* ed, const std::string& word, int n = 0) {
    const std::string text = ed->GetText().utf8_string();
    size_t at = text.find(word);
    for (int k = 0; k < n && at != std::string::npos; ++k)
        at = text.find(word, at + 1);
    EXPECT_NE(at, std::string::npos) << word;
    return at == std::string::npos ? -1 : ed->GetStyleAt(int(at));
}

std::string styles(EditPage* ed) {
    std::string s;
    for (int p = 0; p < ed->GetLength(); ++p)
        s.push_back(char('0' + ed->GetStyleAt(p)));
    return s;
}

void key_down(EditPage* ed, int code, int modifiers = 0) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    e.SetEventObject(ed);
    ed->GetEventHandler()->ProcessEvent(e);
}

class Editor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = fresh_home("editor");
        accept_agreement(home);
        ASSERT_TRUE(program.start({}));
    }
    static void TearDownTestSuite() { EXPECT_EQ(program.finish(), 0); }
};

} // namespace

// A sample opens coloured by class: keywords, comments (also holding a quote),
// strings, and numbers and other names in the default style.
TEST_F(Editor, ASampleOpensColouredByClass) {
    PageItem* item = open(sample_copy(home, "poisson_square.pde", "edit"));
    EditPage* ed = item->edit_page;
    ed->Colourise(0, -1);
    const struct {
        const char* word;
        int n, style;
    } rows[] = {
        {"{ Poisson's", 0, EditPage::style_comment},
        {"the whole", 0, EditPage::style_comment},
        {"TITLE", 0, EditPage::style_keyword},
        {"'Poisson square'", 0, EditPage::style_string},
        {"VARIABLES", 0, EditPage::style_keyword},
        {"u\n", 0, EditPage::style_default},
        {"f = 1", 0, EditPage::style_default},
        {"1\n", 0, EditPage::style_default},
        {"div", 0, EditPage::style_default},
        {"EQUATIONS", 0, EditPage::style_keyword},
        {"REGION", 0, EditPage::style_keyword},
        {"'outer'", 0, EditPage::style_string},
        {"VALUE", 0, EditPage::style_keyword},
        {"0)", 0, EditPage::style_default},
        {"CLOSE", 0, EditPage::style_keyword},
        {"END", 0, EditPage::style_keyword},
    };
    for (const auto& r : rows)
        EXPECT_EQ(style_of(ed, r.word, r.n), r.style) << r.word;

    // The classes' colours: the named defaults (red3, mediumblue, darkgreen
    // of the X11 colour names), or the preferences' five colours when set.
    const int classes[] = {EditPage::style_default, EditPage::style_keyword, EditPage::style_string,
                           EditPage::style_comment};
    const wxColour defaults[] = {{0, 0, 0}, {205, 0, 0}, {0, 0, 205}, {0, 100, 0}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ed->StyleGetForeground(classes[k]), defaults[k]) << k;
    EXPECT_EQ(ed->colours[4], wxColour(191, 191, 191)); // grey75
    Config& c = *global_data.config;
    c.colors_set = 1;
    for (int k = 0; k < 15; ++k)
        c.colors[k] = uint8_t(10 * k + 1);
    ed->initialize();
    c.colors_set = 0;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ed->StyleGetForeground(classes[k]),
                  wxColour(30 * k + 1, 30 * k + 11, 30 * k + 21))
            << k;
    EXPECT_EQ(ed->colours[4], wxColour(121, 131, 141));
    ed->initialize();
    close(item);
}

// The scanner's classes at their edges: the grammar's first keyword and a
// keyword in lower case are keywords, a keyword with a digit after it is not;
// nested braces make one comment, a slash-star comment holding a brace ends
// at a star-slash after the closing brace; an unclosed string runs to its
// line's end; keywords in comments and strings keep those classes.
TEST_F(Editor, ClassesAtTheirEdges) {
    PageItem* item = open(write_script("edges.pde", ""));
    EditPage* ed = item->edit_page;
    ed->SetText("ACUMESH acumesh region1 Region 12.5e3\n"
                "{ outer { inner } still } after\n"
                "/* one { two */ three } four */ five\n"
                "'open string\n"
                "TITLE ! VALUE here\n"
                "\"VALUE\" x {TITLE}\n");
    ed->Colourise(0, -1);
    const struct {
        const char* word;
        int style;
    } rows[] = {
        {"ACUMESH", EditPage::style_keyword},  {"acumesh", EditPage::style_keyword},
        {"region1", EditPage::style_default},  {"Region", EditPage::style_keyword},
        {"12.5e3", EditPage::style_default},   {"inner", EditPage::style_comment},
        {"still", EditPage::style_comment},    {"after", EditPage::style_default},
        {"two", EditPage::style_comment},      {"three", EditPage::style_comment},
        {"four", EditPage::style_comment},     {"five", EditPage::style_default},
        {"string", EditPage::style_string},    {"TITLE !", EditPage::style_keyword},
        {"! VALUE", EditPage::style_comment},  {"VALUE here", EditPage::style_comment},
        {"\"VALUE\"", EditPage::style_string}, {"x {", EditPage::style_default},
        {"TITLE}", EditPage::style_comment},
    };
    for (const auto& r : rows)
        EXPECT_EQ(style_of(ed, r.word), r.style) << r.word;
    // The unclosed string takes its line's end and no more.
    const std::string text = ed->GetText().utf8_string();
    EXPECT_EQ(ed->GetStyleAt(int(text.find("string\n") + 6)), EditPage::style_string);
    close(item);
}

// Colouring resumes at the edited line: after each edit the styles are those
// a colouring of the whole text from its start gives.
TEST_F(Editor, ColouringResumedAfterAnEditIsTheWholeColouring) {
    std::string text;
    for (int k = 0; k < 200; ++k)
        text += "VALUE(u) = " + std::to_string(k) + " { note " + std::to_string(k) +
                " } 'text' ! end\n";
    PageItem* item = open(write_script("long.pde", text));
    EditPage* ed = item->edit_page;
    ed->Colourise(0, -1);
    const struct {
        int line;
        const char* insert; // at the line's start; empty: delete the line's first character
    } edits[] = {
        {50, "{"},      // opens a comment over the rest of the text
        {120, "}"},     // closes it again
        {80, "/* a {"}, // a slash-star comment with a brace inside
        {150, "} */"},  // and its ends
        {50, ""},       {20, "'"}, {10, "TITLE "}, {199, "{ { {"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.line);
        const int at = ed->PositionFromLine(e.line);
        if (*e.insert)
            ed->InsertText(at, e.insert);
        else
            ed->DeleteRange(at, 1);
        ed->Colourise(0, -1);
        const std::string resumed = styles(ed);
        ed->StartStyling(0); // everything counts as unstyled: coloured from the start
        ed->Colourise(0, -1);
        EXPECT_EQ(resumed, styles(ed));
    }
    close(item);
}

// Typed at the keyboard (the display's own key events): the text takes its
// classes as it is typed, Enter indents like the line above, and Tab over a
// selection puts one tab character in its place.
TEST_F(Editor, TypedTextIsColouredAndIndented) {
    PageItem* item = open(write_script("typed.pde", ""));
    EditPage* ed = item->edit_page;
    ed->SetFocus();
    wxUIActionSimulator keys;
    // Keys go to the window under the pointer when no window manager gives
    // out the focus.
    keys.MouseMove(ed->GetScreenRect().GetPosition() + wxPoint(200, 200));
    if (pump_until([&] { return wxWindow::FindFocus() == ed; }, 5000)) {
        keys.Text("  region 'a' { note }");
        keys.Char(WXK_RETURN);
        keys.Text("x");
        pump_until([&] { return ed->GetLength() >= 25; }, 10000);
        pump(50);
        EXPECT_EQ(ed->GetText().utf8_string(), "  region 'a' { note }\n  x");
        const struct {
            const char* word;
            int style;
        } rows[] = {{"region", EditPage::style_keyword},
                    {"'a'", EditPage::style_string},
                    {"note", EditPage::style_comment},
                    {"x", EditPage::style_default}};
        for (const auto& r : rows)
            EXPECT_EQ(style_of(ed, r.word), r.style) << r.word;
        ed->SetSelection(2, 8); // "region"
        keys.Char(WXK_TAB);
        EXPECT_TRUE(
            pump_until([&] { return ed->GetText().utf8_string().starts_with("  \t 'a'"); }, 5000))
            << ed->GetText();
        EXPECT_EQ(ed->GetCurrentPos(), 3);
    } else {
        ADD_FAILURE() << "the editor never had the focus";
    }
    close(item);
}

// Tab expansion on disk: blanks up to the next multiple of the width, lines
// kept; the copy beside the file; a file that cannot be read is left alone.
TEST_F(Editor, TabsExpandOnDisk) {
    const struct {
        const char* text;
        const char* expanded;
    } rows[] = {
        {"a\tb\n", "a   b\n"}, {"\tb\n", "    b\n"}, {"abcd\te\n", "abcd    e\n"},
        {"x\n\n", "x\n\n"},    {"ab\tc", "ab  c\n"}, {"", ""},
    };
    for (const auto& r : rows) {
        const fs::path p = write_script("tabs.pde", r.text);
        EXPECT_TRUE(expand_tabs(p.c_str(), 4)) << r.text;
        EXPECT_EQ(read(p), r.expanded) << r.text;
        EXPECT_FALSE(fs::exists(home / "edit" / "tabs.xtab"));
    }
    EXPECT_FALSE(expand_tabs((home / "edit" / "missing.pde").c_str(), 4));
    EXPECT_EQ(tab_copy_name("/a/b/s.pde"), "/a/b/s.xtab");
    EXPECT_EQ(tab_copy_name("/a/my.dir/script"), "/a/my.dir/script.xtab");
    EXPECT_EQ(tab_copy_name("/a/.hidden"), "/a/.hidden.xtab");
    EXPECT_EQ(tab_copy_name("s"), "s.xtab");
}

// With the command line's tab width the script opens expanded; Tab replaces
// the selection by one tab character (with Shift too); Enter after an
// indented line indents the new one as much, after a plain line not at all.
TEST_F(Editor, TabWidthTabKeyAndIndentation) {
    const fs::path p = write_script("keys.pde", "a\tb\n\tc\n");
    global_data.tab_expand = true;
    global_data.tab_width = 4;
    PageItem* item = open(p);
    global_data.tab_expand = false;
    global_data.tab_width = 0;
    EditPage* ed = item->edit_page;
    EXPECT_EQ(ed->GetText().utf8_string(), "a   b\n    c\n");
    EXPECT_EQ(read(p), "a   b\n    c\n");

    for (int modifiers : {0, int(wxMOD_SHIFT)}) {
        ed->SetText("one two three\n");
        ed->SetSelection(4, 7);
        key_down(ed, WXK_TAB, modifiers);
        EXPECT_EQ(ed->GetText().utf8_string(), "one \t three\n") << modifiers;
        EXPECT_EQ(ed->GetCurrentPos(), 5);
        EXPECT_EQ(ed->GetSelectionStart(), ed->GetSelectionEnd());
    }
    const struct {
        const char* line;
        const char* after;
    } rows[] = {{"    indented", "    indented\n    "}, {"plain", "plain\n"}};
    for (const auto& r : rows) {
        ed->SetText(r.line);
        ed->GotoPos(ed->GetLength());
        key_down(ed, WXK_RETURN);
        EXPECT_EQ(ed->GetText().utf8_string(), r.after) << r.line;
        EXPECT_EQ(ed->GetCurrentPos(), ed->GetLength()) << r.line;
    }
    close(item);
}

// The backup holds the script as opened (none with auto-backup off); Close of
// an edited page asks the save question and Cancel keeps it open and edited;
// Run then saves the edit without asking, and the backup keeps the original.
TEST_F(Editor, BackupSaveQuestionAndRun) {
    const std::string text = "TITLE 'saved'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n"
                             "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0\n"
                             "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
    global_data.config->auto_backup = 0;
    const fs::path none = write_script("nobackup.pde", text);
    PageItem* quiet = open(none);
    EXPECT_FALSE(fs::exists(none.string() + ".bak"));
    EXPECT_FALSE(quiet->edit_page->backup(none.c_str()));
    close(quiet);
    global_data.config->auto_backup = 1;

    const fs::path p = write_script("saved.pde", text);
    PageItem* item = open(p);
    EXPECT_EQ(read(p.string() + ".bak"), text);
    item->edit_page->InsertText(0, "{ edited }\n");
    std::vector<std::string> asked;
    {
        Answerer a([&](wxDialog* d) {
            if (dialog_text(d).Find("has been modified") == wxNOT_FOUND) return false;
            press(d, wxID_CANCEL);
            return true;
        });
        command(1013);
        pump_until([&] { return !a.seen.empty(); }, 5000);
        pump(50);
        asked = a.seen;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Morvane|saved has been modified.\nDo you want to save the changes?");
    EXPECT_GE(stack()->page_index(item), 0) << "Cancel keeps the page";
    EXPECT_TRUE(item->edit_page->ismodified());

    Answerer none_asked([&](wxDialog* d) {
        if (dialog_text(d).Find("has been modified") != wxNOT_FOUND) ADD_FAILURE() << "asked";
        return false;
    });
    command(1001);
    ASSERT_TRUE(pump_until([&] { return idle(item) && item->code != 473; }));
    EXPECT_EQ(read(p), "{ edited }\n" + text);
    EXPECT_EQ(read(p.string() + ".bak"), text);
    EXPECT_FALSE(item->edit_page->ismodified());
    close(item);
}

// Closing an edited text page, by each answer to the save question: Cancel
// keeps it open and edited, No closes it and leaves the file, Yes writes the
// file and closes it; a Yes whose write fails keeps the page open and edited.
TEST_F(Editor, TheSaveQuestionOfATextPage) {
    const struct {
        const char* name;
        int button;
        bool unwritable, closed;
        const char* file; // the file's text afterwards
    } rows[] = {
        {"cancel", wxID_CANCEL, false, false, "first\n"},
        {"no", wxID_NO, false, true, "first\n"},
        {"yes", wxID_YES, false, true, "edited first\n"},
        {"yes, unwritable", wxID_YES, true, false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path p = home / "notes" / r.name / "notes.txt";
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "first\n";
        PageItem* item = stack()->GUIcreatejob(p.c_str(), job_text, false, false);
        ASSERT_NE(item, nullptr);
        pump(20);
        ASSERT_EQ(item->edit_page->GetText().utf8_string(), "first\n");
        item->edit_page->InsertText(0, "edited ");
        if (r.unwritable) fs::remove_all(p.parent_path());
        std::vector<std::string> asked;
        {
            Answerer a([&](wxDialog* d) {
                if (dialog_text(d).Find("has been modified") == wxNOT_FOUND) return false;
                press(d, r.button);
                return true;
            });
            stack()->closefile(item, false);
            pump_until([&] { return !a.seen.empty(); }, 5000);
            pump(50);
            asked = a.seen;
        }
        EXPECT_EQ(asked, std::vector<std::string>{"Morvane|" + p.string() +
                                                  " has been modified.\nDo you want to save "
                                                  "the changes?"});
        EXPECT_EQ(stack()->page_index(item) < 0, r.closed);
        if (r.file) {
            EXPECT_EQ(read(p), r.file);
        }
        if (!r.closed) {
            EXPECT_TRUE(item->edit_page->ismodified());
            close(item);
        }
    }
}

namespace {

// Pixels near the colour in the rectangle of the image.
long pixels_near(const wxImage& image, const wxRect& r, const wxColour& c) {
    long n = 0;
    for (int y = std::max(r.y, 0); y < std::min(r.GetBottom() + 1, image.GetHeight()); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.GetRight() + 1, image.GetWidth()); ++x)
            n += std::abs(image.GetRed(x, y) - c.Red()) +
                     std::abs(image.GetGreen(x, y) - c.Green()) +
                     std::abs(image.GetBlue(x, y) - c.Blue()) <
                 12;
    return n;
}

} // namespace

// A script error selects its span at its line and column in the error colour
// (screenshot); the next key press gives the selection its own colour back.
TEST_F(Editor, AnErrorIsHighlightedUntilTheNextKey) {
    PageItem* item = open(write_script("bad.pde", "TITLE 'Bad'\nVARIABLES\n    u\nEQUATIONS\n"
                                                  "    div(grad(u)) + * 1 = 0\nBOUNDARIES\n"
                                                  "    REGION 1 START(0,0) VALUE(u) = 0\n"
                                                  "    LINE TO (1,0) TO (1,1) TO (0,1) TO "
                                                  "CLOSE\nEND\n"));
    EditPage* ed = item->edit_page;
    Answerer ok([&](wxDialog* d) {
        if (dialog_text(d).Find("(see highlighted item)") == wxNOT_FOUND) return false;
        press(d, wxID_YES);
        return true;
    });
    command(1001);
    ASSERT_TRUE(pump_until([&] { return !ok.seen.empty() && idle(item); }));
    pump(100);
    const int start = ed->GetSelectionStart();
    EXPECT_EQ(ed->LineFromPosition(start), 4);
    EXPECT_EQ(ed->GetColumn(start), 19);
    EXPECT_EQ(ed->GetCurrentPos(), ed->GetSelectionEnd());
    const wxColour error = EditorStyle::error_colour(), own = ed->colours[4];
    // The selected span's line on the screen, a little wider than the span.
    const wxPoint a = ed->PointFromPosition(start),
                  b = ed->PointFromPosition(ed->GetSelectionEnd());
    const wxRect span(a.x - 4, a.y, b.x - a.x + 8, ed->TextHeight(4));
    const wxImage marked = screenshot(ed, home / "error_highlight.png");
    EXPECT_GT(pixels_near(marked, span, error), 20);
    EXPECT_EQ(pixels_near(marked, span, own), 0);
    key_down(ed, WXK_SHIFT, wxMOD_SHIFT);
    ed->Refresh();
    const wxImage restored = screenshot(ed, home / "error_restored.png");
    EXPECT_EQ(ed->GetSelectionStart(), start) << "the key changed nothing else";
    EXPECT_EQ(pixels_near(restored, span, error), 0);
    EXPECT_GT(pixels_near(restored, span, own), 20);
    close(item);
}

namespace {

// The dialog of the selected page's editor, opened by the Find command.
FindReplaceDialog* open_find(EditPage* ed) {
    if (!ed->find_dialog) command(1015);
    pump(20);
    return ed->find_dialog;
}

} // namespace

// Find and replace through the dialog's buttons on one script: a table of
// searches from a given selection (options, direction) with the selection
// each leaves, and of replacements with their counts; the messages; the
// dialog's title and its fields kept from one dialog to the next.
TEST_F(Editor, FindAndReplace) {
    const std::string text = "alpha beta Alpha alphabet\nbeta alpha gamma\n";
    PageItem* item = open(write_script("find.pde", text));
    EditPage* ed = item->edit_page;
    FindReplaceDialog* d = open_find(ed);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetTitle(), "Find and Replace <find>");
    std::vector<std::string> messages;
    Answerer boxes([&](wxDialog* box) {
        if (box->GetTitle() != "Message") return false;
        messages.push_back(dialog_text(box).utf8_string());
        press(box, wxID_YES);
        return true;
    });
    // Presses a button; with `says`, until its message box has been answered.
    auto push = [&](int id, bool says = false) {
        const size_t before = messages.size();
        press(d, id);
        if (says)
            pump_until([&] { return messages.size() > before; }, 5000);
        else
            pump(20);
    };
    auto set = [&](const char* search, const char* replacement, bool whole, bool match, bool back) {
        d->search_field->ChangeValue(search);
        d->replace_field->ChangeValue(replacement);
        d->whole_words->SetValue(whole);
        d->match_case->SetValue(match);
        d->backward->SetValue(back);
    };

    // Searches: the starts of the matches found in turn, then "No More Matches.".
    const struct {
        const char* name;
        int from_start, from_end; // the selection the searches start from
        bool whole, match, back;
        std::vector<int> found;
    } searches[] = {
        {"forward", 0, 0, false, false, false, {0, 11, 17, 31}},
        {"whole words", 0, 0, true, false, false, {0, 11, 31}},
        {"case", 0, 0, false, true, false, {0, 17, 31}},
        {"whole words and case", 0, 0, true, true, false, {0, 31}},
        {"backward from a match", 31, 36, false, false, true, {17, 11, 0}},
        {"forward from the middle", 12, 12, false, false, false, {17, 31}},
    };
    for (const auto& s : searches) {
        SCOPED_TRACE(s.name);
        ed->SetSelection(s.from_start, s.from_end);
        set("alpha", "", s.whole, s.match, s.back);
        messages.clear();
        for (int at : s.found) {
            push(FindReplaceDialog::id_find_next);
            EXPECT_EQ(ed->GetSelectionStart(), at);
            EXPECT_EQ(ed->GetSelectionEnd(), at + 5);
            EXPECT_TRUE(ed->found);
        }
        EXPECT_TRUE(messages.empty());
        push(FindReplaceDialog::id_find_next, true);
        EXPECT_EQ(messages, std::vector<std::string>{"No More Matches."});
        EXPECT_FALSE(ed->found);
        EXPECT_EQ(ed->GetSelectionStart(), s.found.back()) << "the selection stays";
    }
    // An empty search text does nothing and says nothing.
    messages.clear();
    set("", "", false, false, false);
    ed->SetSelection(3, 3);
    push(FindReplaceDialog::id_find_next);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ed->GetSelectionStart(), 3);

    // Replace: nothing before a search; the match once after one; a second
    // Replace nothing; Find->Replace finds and replaces at once.
    ed->SetSelection(0, 0);
    ed->found = false;
    set("beta", "BETA", true, true, false);
    press(d, FindReplaceDialog::id_replace);
    pump(20);
    EXPECT_EQ(ed->GetText().utf8_string(), text);
    push(FindReplaceDialog::id_find_next);
    press(d, FindReplaceDialog::id_replace);
    press(d, FindReplaceDialog::id_replace);
    pump(20);
    EXPECT_EQ(ed->GetText().utf8_string(), "alpha BETA Alpha alphabet\nbeta alpha gamma\n");
    EXPECT_EQ(ed->GetSelectedText(), "BETA");
    push(FindReplaceDialog::id_find_replace);
    EXPECT_EQ(ed->GetText().utf8_string(), "alpha BETA Alpha alphabet\nBETA alpha gamma\n");

    // Replace All: its count from the selection on (a match just found counts
    // too), backward with a replacement holding the search text, and none.
    const struct {
        const char* name;
        int from; // the caret, or -1: after a Find Next from 0
        const char *search, *replacement;
        bool whole, back;
        int count;
        const char* after;
    } all[] = {
        {"from the middle", 26, "alpha", "A", false, false, 1,
         "alpha beta Alpha alphabet\nbeta A gamma\n"},
        {"after a find", -1, "alpha", "A", true, false, 3, "A beta A alphabet\nbeta A gamma\n"},
        {"backward, holding itself", 26, "a", "aa", false, true, 7,
         "aalphaa betaa aalphaa aalphaabet\nbeta alpha gamma\n"},
        {"none", 0, "zeta", "x", false, false, 0, "alpha beta Alpha alphabet\nbeta alpha gamma\n"},
    };
    for (const auto& r : all) {
        SCOPED_TRACE(r.name);
        ed->SetText(text);
        ed->found = false;
        set(r.search, r.replacement, r.whole, false, r.back);
        messages.clear();
        if (r.from < 0) {
            ed->SetSelection(0, 0);
            push(FindReplaceDialog::id_find_next);
            ASSERT_TRUE(ed->found);
        } else {
            ed->SetSelection(r.from, r.from);
        }
        push(FindReplaceDialog::id_replace_all, true);
        EXPECT_EQ(messages,
                  std::vector<std::string>{std::to_string(r.count) + " Matches replaced."});
        EXPECT_EQ(ed->GetText().utf8_string(), r.after);
        EXPECT_FALSE(ed->found);
    }

    // The next dialog starts from the last one's texts and options.
    set("gamma", "delta", true, false, true);
    command(1015); // closes it
    EXPECT_EQ(ed->find_dialog, nullptr);
    d = open_find(ed);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->search_field->GetValue(), "gamma");
    EXPECT_EQ(d->replace_field->GetValue(), "delta");
    EXPECT_TRUE(d->whole_words->GetValue());
    EXPECT_FALSE(d->match_case->GetValue());
    EXPECT_TRUE(d->backward->GetValue());
    EXPECT_EQ(d->getflags(), wxFR_WHOLEWORD);
    press(d, wxID_CLOSE);
    pump_until([&] { return ed->find_dialog == nullptr; });
    EXPECT_EQ(ed->find_data()->GetFindString(), "gamma");
    close(item);
}

namespace {

// The toolkit's PostScript device measures no partial text extents (every
// width comes out 0), and the control's page formatter lays its lines out by
// them: this device measures each prefix of the text instead.
class MeasuredPostScript : public wxPostScriptDCImpl {
public:
    MeasuredPostScript(wxPrinterDC* owner, const wxPrintData& data)
        : wxPostScriptDCImpl(owner, data) {}
    bool DoGetPartialTextExtents(const wxString& text, wxArrayInt& widths) const override {
        widths.clear();
        for (size_t k = 1; k <= text.length(); ++k) {
            wxCoord w = 0, h = 0;
            DoGetTextExtent(text.Left(k), &w, &h);
            widths.push_back(w);
        }
        return true;
    }
};

// A printer device drawing into a PostScript file, as printers without the
// system's print dialog do.
class PostScriptFile : public wxPrinterDC {
public:
    explicit PostScriptFile(const wxPrintData& data)
        : wxPrinterDC(new MeasuredPostScript(this, data)) {}
};

wxPrintData to_file(const fs::path& file) {
    wxPrintData data(*print_data().print);
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(file.string());
    return data;
}

// The printout on a PostScript device as a printer prepares it.
void prepare(EditPrint& p, wxDC& dc) {
    int w = 0, h = 0;
    dc.GetSize(&w, &h);
    p.SetDC(&dc);
    p.SetPPIScreen(96, 96);
    p.SetPPIPrinter(dc.GetPPI().x, dc.GetPPI().y);
    p.SetPageSizePixels(w, h);
}

// Prints every page of the editor's text into a PostScript file, as the
// toolkit's printers run a printout; the page count.
int print_to(EditPage* ed, const fs::path& file, const wxPageSetupDialogData& setup) {
    PostScriptFile dc(to_file(file));
    EditPrint p(ed, &setup);
    prepare(p, dc);
    p.OnPreparePrinting();
    int lo = 0, hi = 0, first = 0, last = 0;
    p.GetPageInfo(&lo, &hi, &first, &last);
    EXPECT_TRUE(dc.StartDoc("script"));
    EXPECT_TRUE(p.OnBeginDocument(first, last));
    for (int k = first; k <= last && p.HasPage(k); ++k) {
        dc.StartPage();
        EXPECT_TRUE(p.OnPrintPage(k));
        dc.EndPage();
    }
    p.OnEndDocument();
    dc.EndDoc();
    return int(p.page_ends().size());
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

} // namespace

// Printing to a PostScript file: ghostscript reads every page, and the pages
// carry the script's lines in order; an empty script has no pages, a short
// one a single page ending at its length, and a page area too small for a
// line still ends the measuring.
TEST_F(Editor, PrintingWritesThePagesInOrder) {
    if (std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ghostscript";
    std::string text;
    for (int k = 1; k <= 150; ++k)
        text += "REPORT(line" + std::to_string(k) + ")\n";
    PageItem* item = open(write_script("printed.pde", text));
    EditPage* ed = item->edit_page;
    const wxPageSetupDialogData setup(*print_data().page_setup);
    const fs::path ps = home / "printed.ps";
    const int pages = print_to(ed, ps, setup);
    EXPECT_GE(pages, 2);
    const std::string counted = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" +
                                    ps.string() + "' 2>&1 | grep -c '^%%BoundingBox'");
    EXPECT_EQ(std::atoi(counted.c_str()), pages);
    const std::string words = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite "
                                  "-sOutputFile=- '" +
                                  ps.string() + "'");
    std::vector<int> order;
    static const std::regex line_word(R"(line(\d+))");
    for (auto m = std::sregex_iterator(words.begin(), words.end(), line_word);
         m != std::sregex_iterator(); ++m)
        order.push_back(std::stoi((*m)[1]));
    std::vector<int> want(150);
    for (int k = 0; k < 150; ++k)
        want[size_t(k)] = k + 1;
    EXPECT_EQ(order, want);

    int lo = -1, hi = -1, first = -1, last = -1;
    ed->SetText("TITLE 'short'\n");
    EXPECT_EQ(print_to(ed, home / "short.ps", setup), 1);
    PostScriptFile dc(to_file(home / "probe.ps"));
    EditPrint p(ed, &setup);
    prepare(p, dc);
    p.GetPageInfo(&lo, &hi, &first, &last);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(1, 1));
    EXPECT_EQ(p.page_ends(), std::vector<int>{ed->GetLength()});
    for (int page : {0, 2}) {
        EXPECT_FALSE(p.HasPage(page));
        EXPECT_FALSE(p.OnPrintPage(page));
    }
    ed->SetText("");
    p.GetPageInfo(&lo, &hi, &first, &last);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 0));
    EXPECT_FALSE(p.OnPrintPage(1));
    // Margins wider than the paper: no page takes a line, and measuring ends.
    ed->SetText(text);
    wxPageSetupDialogData cramped(setup);
    cramped.SetMarginTopLeft(wxPoint(200, 200));
    cramped.SetMarginBottomRight(wxPoint(200, 200));
    EditPrint none(ed, &cramped);
    prepare(none, dc);
    none.GetPageInfo(&lo, &hi, &first, &last);
    EXPECT_EQ(hi, 0);
    close(item);
}
// Print Preview shows the script's pages in a frame of its own, in the
// editor's font and colours (a screenshot of the frame holds the keyword
// and string colours).
TEST_F(Editor, PrintPreviewShowsThePages) {
    PageItem* item = open(write_script("preview.pde", "TITLE 'previewed'\nREPORT(value)\n"));
    stack()->printpreview();
    wxFrame* preview = nullptr;
    pump_until([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetLabel() == "Print Preview" && w->IsShown())
                preview = dynamic_cast<wxFrame*>(w);
        return preview != nullptr;
    });
    ASSERT_NE(preview, nullptr);
    pump(300);
    const wxImage shot = screenshot(preview, home / "preview.png");
    const wxRect all(0, 0, shot.GetWidth(), shot.GetHeight());
    EXPECT_GT(pixels_near(shot, all, item->edit_page->colours[1]), 10) << "keywords";
    EXPECT_GT(pixels_near(shot, all, item->edit_page->colours[2]), 10) << "strings";
    preview->Close();
    pump_until([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (w == preview) return false;
        return true;
    });
    close(item);
}
