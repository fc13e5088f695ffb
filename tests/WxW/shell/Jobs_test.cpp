// Script jobs in the real program: two pages on two job threads, the
// command-state masks read back from the menus through a run, questions of a
// job thread answered by clicks (the regrid limit, ASK USER's number, Pause,
// Stop Now), a script error shown at its line and column, and Close.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <wx/textdlg.h>

#include <cstdlib>

#include "dialogs/QuestionDialog.h"
#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "support/GuiProgram.h"

using namespace gui_test;

namespace {

const char* const grid_script = "TITLE 'Grid limit'\n"
                                "SELECT\n"
                                "    ERRLIM = 1e-9\n"
                                "    GRIDLIMIT = 1\n"
                                "    NGRID = 3\n"
                                "VARIABLES\n"
                                "    u\n"
                                "EQUATIONS\n"
                                "    div(grad(u)) + x*y = 0\n"
                                "BOUNDARIES\n"
                                "    REGION 1\n"
                                "        START(0,0) VALUE(u) = 0\n"
                                "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                                "END\n";

const char* const ask_script = "TITLE 'Asked'\n"
                               "VARIABLES\n"
                               "    u\n"
                               "DEFINITIONS\n"
                               "    k = ASK USER('Boundary value', 1)\n"
                               "EQUATIONS\n"
                               "    div(grad(u)) = 0\n"
                               "BOUNDARIES\n"
                               "    REGION 1\n"
                               "        START(0,0) VALUE(u) = k\n"
                               "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                               "PLOTS\n"
                               "    SUMMARY EXPORT FILE = \"ask_summary.txt\"\n"
                               "        REPORT(val(u, 0.5, 0.5)) AS \"centre\"\n"
                               "END\n";

// Line 5, column 20: the '*' the grammar does not allow there.
const char* const bad_script = "TITLE 'Bad'\n"
                               "VARIABLES\n"
                               "    u\n"
                               "EQUATIONS\n"
                               "    div(grad(u)) + * 1 = 0\n"
                               "BOUNDARIES\n"
                               "    REGION 1\n"
                               "        START(0,0) VALUE(u) = 0\n"
                               "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                               "END\n";

fs::path home;
Program program;

fs::path write_script(const std::string& name, const char* text) {
    const fs::path p = home / "jobs" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
}

PageItem* open(const fs::path& p) {
    PageItem* item = stack()->GUIcreatejob(p.c_str(), job_script, false, false);
    EXPECT_NE(item, nullptr);
    EXPECT_TRUE(pump_until([&] { return item->code == 473; })) << item->code;
    return item;
}

void select(PageItem* item) {
    stack()->SetSelection(stack()->page_index(item));
    pump(20);
}

bool idle(PageItem* item) {
    return item->thread && item->thread->state == PDEIdle && (item->mode & 8);
}

// What the menus say, as the mask of the groups Run, Stop, Show Editor, Show
// Plots and Edit (bits 0 to 4).
int menu_mask() {
    return (enabled(1001) ? 1 : 0) | (top_enabled("Stop") ? 2 : 0) | (enabled(1004) ? 4 : 0) |
           (enabled(1005) ? 8 : 0) | (top_enabled("Edit") ? 16 : 0);
}

// Answers the next dialog whose message holds `text` with the button, and
// returns its title and message ("" when none came in time).
std::string answer(const std::string& text, int button, int timeout_ms = 30000) {
    std::string seen;
    pump_until(
        [&] {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<wxDialog*>(w);
                if (!d || !d->IsShown()) continue;
                const std::string m = dialog_text(d).utf8_string();
                if (m.find(text) == std::string::npos) continue;
                seen = d->GetTitle().utf8_string() + "|" + m;
                press(d, button);
                return true;
            }
            return false;
        },
        timeout_ms);
    pump(50);
    return seen;
}

std::string job_log(const fs::path& script) {
    const fs::path out = script.parent_path() / (script.stem().string() + "_output");
    return read(out / (script.stem().string() + "_log.txt"));
}

class Jobs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = fresh_home("jobs");
        accept_agreement(home);
        ASSERT_TRUE(program.start({}));
    }
    static void TearDownTestSuite() { EXPECT_EQ(program.finish(), 0); }
};

} // namespace

// One job waits for the answer to its regrid-limit question while the other
// page is edited and run on its own thread; the masks follow each page.
TEST_F(Jobs, TwoPagesTwoThreadsAndTheRegridQuestion) {
    PageItem* grid = open(write_script("grid.pde", grid_script));
    PageItem* other = open(sample_copy(home, "poisson_square.pde", "jobs"));
    EXPECT_NE(grid->thread->thread_num(), other->thread->thread_num());
    EXPECT_EQ(menu_mask(), 1 | 8 | 16) << "idle script page, editor shown (473)";

    select(grid);
    command(1001);
    ASSERT_TRUE(pump_until([&] { return find_dialog() != nullptr; }));
    EXPECT_TRUE(grid->code == 474 || grid->code == 390) << grid->code;
    EXPECT_EQ(menu_mask() & 3, 2) << "running: Stop, no Run";

    // The question waits on the job thread; the other page is edited and run.
    select(other);
    EXPECT_EQ(menu_mask(), 1 | 8 | 16);
    other->edit_page->InsertText(0, "{ edited while the other job waits }\n");
    EXPECT_TRUE(other->edit_page->ismodified());
    command(1001);
    EXPECT_TRUE(pump_until([&] { return idle(other) && other->code == 389; }));
    EXPECT_EQ(menu_mask(), 1 | 4) << "finished, plots shown (389)";
    EXPECT_FALSE(other->edit_page->ismodified()) << "Run saved the script first";
    EXPECT_NE(read(other->path.c_str()).find("edited while"), std::string::npos);
    EXPECT_FALSE(idle(grid));

    // Yes goes on gridding until the limit is met again; No ends the gridding.
    EXPECT_NE(answer("Regrid Limit (1) has been reached", wxID_YES).find("Do you want to continue"),
              std::string::npos);
    EXPECT_NE(answer("Regrid Limit (2) has been reached", wxID_NO), "");
    EXPECT_TRUE(pump_until([&] { return idle(grid); }));
    EXPECT_NE(job_log(grid->path.c_str()).find("GRID LIMIT"), std::string::npos);
    select(grid);
    EXPECT_EQ(grid->code, 389);
    EXPECT_EQ(menu_mask(), 1 | 4);
    command(1004); // Show Editor
    EXPECT_EQ(grid->code, 473);
    EXPECT_EQ(menu_mask(), 1 | 8 | 16);
}

// ASK USER: a text that is no number is asked again; the typed number reaches
// the run.  The dialog is modal on this thread: a timer types and presses OK.
TEST_F(Jobs, AskUserTakesTheTypedNumber) {
    const fs::path script = write_script("ask.pde", ask_script);
    PageItem* item = open(script);
    const std::vector<std::string> typed{"abc", "2.5e3"};
    size_t next = 0;
    bool typing = false;
    std::vector<std::string> shown; // the proposed text of each showing
    Answerer typist([&](wxDialog* d) {
        auto* entry = dynamic_cast<wxTextEntryDialog*>(d);
        if (!entry || next >= typed.size()) return false;
        wxTextCtrl* text = nullptr;
        for (wxWindow* c : d->GetChildren())
            if ((text = dynamic_cast<wxTextCtrl*>(c))) break;
        if (!text) return false;
        if (!typing) {
            // Real key presses (xdotool's XTest input) at the field, which the
            // pointer's click gives the focus.
            shown.push_back(text->GetValue().utf8_string());
            const wxRect r = text->GetScreenRect();
            const std::string keys = "xdotool mousemove " + std::to_string(r.x + r.width / 2) +
                                     " " + std::to_string(r.y + r.height / 2) +
                                     " click 1 key ctrl+a type '" + typed[next] + "'";
            EXPECT_EQ(std::system(keys.c_str()), 0) << keys;
            typing = true;
        } else if (text->GetValue() == typed[next]) {
            press(d, wxID_OK);
            typing = false;
            ++next;
        }
        return false;
    });
    command(1001);
    ASSERT_TRUE(pump_until([&] { return idle(item) && next == typed.size(); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "abc"}))
        << "the default first, then the same dialog again";
    const fs::path out = script.parent_path() / "ask_output" / "ask_summary.txt";
    const std::string summary =
        read(fs::exists(out) ? out : script.parent_path() / "ask_summary.txt");
    EXPECT_NE(summary.find("centre= 2500"), std::string::npos) << summary;
}

// A script error: the "Error" box with the message, the span selected in the
// editor at its line and column, and the page open and idle.
TEST_F(Jobs, ScriptErrorAtItsLineAndColumn) {
    PageItem* item = open(write_script("bad.pde", bad_script));
    const size_t pages = stack()->GetPageCount();
    // The box is modal on this thread: a timer reads and answers it.
    int selection_start = -1;
    std::string selected;
    Answerer ok([&](wxDialog* d) {
        if (dialog_text(d).Find("(see highlighted item)") == wxNOT_FOUND) return false;
        selection_start = item->edit_page->GetSelectionStart();
        selected = item->edit_page->GetSelectedText().utf8_string();
        press(d, wxID_YES);
        return true;
    });
    command(1001);
    ASSERT_TRUE(pump_until([&] { return !ok.seen.empty(); }));
    const std::string seen = ok.seen[0];
    EXPECT_EQ(seen.rfind("Error|", 0), 0u) << seen;
    EXPECT_NE(seen.find("does not allow '<times>'"), std::string::npos) << seen;
    EXPECT_TRUE(pump_until([&] { return idle(item); }));
    EXPECT_EQ(stack()->GetPageCount(), pages);
    EXPECT_EQ(item->code, 473) << "the editor is shown";
    EXPECT_NE(job_log(item->path.c_str()).find("***** Line 5 ERROR"), std::string::npos);
    EditPage* ed = item->edit_page;
    EXPECT_EQ(ed->LineFromPosition(selection_start), 4);
    EXPECT_EQ(ed->GetColumn(selection_start), 19);
    EXPECT_EQ(selected, "*");
}

// Pause and its two answers, Stop Now and its two answers, then Close of a
// running page (refused) and of an idle one.
TEST_F(Jobs, PauseResumeStopAndClose) {
    PageItem* item = open(write_script("pause.pde", grid_script));
    struct Case {
        int command;          // Pause or Stop Now, while the regrid question waits
        const char* question; // what that command asks
        int reply;
        bool goes_on; // the run asks its next regrid question
    };
    const Case cases[] = {
        {1033, "Do you want to Continue running", wxID_YES, true}, // Continue
        {1033, "Do you want to Continue running", wxID_NO, false}, // Edit
        {1026, "Halt pause?", wxID_NO, true},
        {1026, "Halt pause?", wxID_YES, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.question) + (c.reply == wxID_YES ? " - first" : " - second"));
        select(item);
        command(1001);
        ASSERT_TRUE(pump_until([] {
            wxDialog* d = find_dialog();
            return d && dialog_text(d).Find("Regrid Limit (1)") != wxNOT_FOUND;
        }));
        {
            Answerer reply([&](wxDialog* d) {
                if (dialog_text(d).Find(c.question) == wxNOT_FOUND) return false;
                press(d, c.reply);
                return true;
            });
            command(c.command); // its question is modal: answered by the timer
            ASSERT_EQ(reply.seen.size(), 1u);
        }
        answer("Regrid Limit (1)", wxID_YES);
        // Going on, the run meets its limit again; stopped, it ends (a stop
        // inside a step says so).
        std::string next;
        pump_until([&] {
            for (const char* t : {"Regrid Limit (2)", "Program Stopped by User!"})
                if (wxDialog* d = find_dialog(); d && dialog_text(d).Find(t) != wxNOT_FOUND) {
                    next = t;
                    press(d, t[0] == 'R' ? wxID_NO : wxID_YES);
                    return true;
                }
            return idle(item);
        });
        EXPECT_EQ(next == "Regrid Limit (2)", c.goes_on) << next;
        ASSERT_TRUE(pump_until([&] { return idle(item); }));
        EXPECT_EQ(item->thread->request, 0);
    }

    // Close while the job runs asks; No keeps the page and its job.
    select(item);
    command(1001);
    ASSERT_TRUE(pump_until([] { return find_dialog() != nullptr; }));
    {
        Answerer reply([](wxDialog* d) {
            if (dialog_text(d).Find("Do you want to interrupt\n pause?") == wxNOT_FOUND)
                return false;
            press(d, wxID_NO);
            return true;
        });
        command(1013);
        EXPECT_EQ(reply.seen.size(), 1u);
    }
    const size_t pages = stack()->GetPageCount();
    answer("Regrid Limit (1)", wxID_NO);
    ASSERT_TRUE(pump_until([&] { return idle(item); }));
    EXPECT_EQ(stack()->GetPageCount(), pages);
    // Idle and unchanged: closes without a question, once its thread has ended.
    select(item);
    command(1013);
    EXPECT_TRUE(pump_until([&] { return stack()->GetPageCount() == pages - 1; }));
    EXPECT_EQ(stack()->find_item((home / "jobs" / "pause.pde").c_str()), nullptr);
}
