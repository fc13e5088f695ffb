// Files and preferences in the real program: New from the template, Open by
// extension, Save with its backup, the preferences dialog's Apply stored and
// read at the next start, THREADS and DEFAULTORDER reaching a run, and a
// screenshot of the main window after a finished run.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "dialogs/GeneralTab.h"
#include "dialogs/Preferences.h"
#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "settings/Config.h"
#include "shell/ViewPage.h"
#include "support/GuiProgram.h"
#include "views/PDEPanel.h"

using namespace gui_test;

namespace {

bool idle(PageItem* item) {
    return item->thread && item->thread->state == PDEIdle && (item->mode & 8);
}

} // namespace

TEST(Files, NewOpenSave) {
    const fs::path home = fresh_home("files");
    accept_agreement(home);
    Program p;
    // The viewer's message on the graphics file below is answered with its button.
    ASSERT_TRUE(p.start({}, [](wxDialog* d) {
        if (!d->FindWindow(wxID_YES)) return false;
        press(d, wxID_YES);
        return true;
    }));
    // New Script writes the template and opens it as a script page.
    // (The toolkit's file dialogs run a loop of their own: the steps after
    // them are driven here.)
    const fs::path made = home / "made.pde";
    stack()->newfile_at(made.c_str());
    std::string want;
    for (const char* line : PageStack::new_script_lines)
        want += line;
    EXPECT_EQ(read(made), want);
    ASSERT_EQ(stack()->GetPageCount(), 1u);
    EXPECT_EQ(stack()->selected_item()->type, job_script);
    EXPECT_EQ(global_data.config->last_folder.c_str(), home.string() + "/");

    // Open by extension: script, graphics file (a view page), anything else
    // (a text page); an open file is selected, not opened again.
    std::ofstream(home / "plots.pg8") << "no graphics file";
    std::ofstream(home / "notes.txt") << "some notes\n";
    const struct {
        const char* name;
        int type;
        const char* tab;
    } cases[] = {{"plots.pg8", job_view, "plots"},
                 {"notes.txt", job_text, "notes.txt"},
                 {"made.pde", job_script, "made"}};
    for (const auto& c : cases) {
        const fs::path f = home / c.name;
        if (!stack()->select_open(f.c_str())) stack()->open_by_extension(f.c_str());
        PageItem* item = stack()->selected_item();
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->type, c.type) << c.name;
        EXPECT_EQ(stack()->GetPageText(stack()->GetSelection()), c.tab);
    }
    EXPECT_EQ(stack()->GetPageCount(), 3u) << "made.pde was open already";
    PageItem* view = stack()->find_item((home / "plots.pg8").c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->code, 288);
    EXPECT_NE(view->viewer, nullptr) << "a view page has its graphics-file viewer";
    // The file is no graphics file: the viewer's message is answered; closing the
    // page ends the viewer.
    const size_t open = stack()->GetPageCount();
    pump(500);
    stack()->closefile(view, false);
    EXPECT_TRUE(pump_until([&] { return stack()->GetPageCount() == open - 1; }));

    // Save writes the edited text; the backup holds the text as opened.
    PageItem* script = stack()->find_item(made.c_str());
    script->edit_page->InsertText(0, "{ saved }\n");
    stack()->SetSelection(stack()->page_index(script));
    command(1010);
    EXPECT_EQ(read(made), "{ saved }\n" + want);
    EXPECT_EQ(read(made.string() + ".bak"), want);
    EXPECT_FALSE(script->edit_page->ismodified());
    EXPECT_EQ(p.finish(), 0);
}

// Preferences: Apply stores the values (thread count clamped) at once; they are
// read at the next start and THREADS and DEFAULTORDER reach a run.
TEST(Files, PreferencesReachTheNextStartAndARun) {
    const fs::path home = fresh_home("prefs");
    accept_agreement(home);
    const fs::path ini = user_folder(home) / "morvane8.ini";
    Program p;
    ASSERT_TRUE(p.start({}));
    const struct {
        const char* text;
        int stored;
    } threads[] = {{"0", 1}, {"1000", 128}, {"abc", 128}, {"3", 3}};
    bool asked_on_close = false;
    {
        Answerer a([&](wxDialog* d) {
            auto* prefs = dynamic_cast<Preferences*>(d);
            if (prefs) {
                for (const auto& t : threads) {
                    prefs->general->threads->ChangeValue(t.text);
                    prefs->general->order->SetSelection(1);    // Quadratic (2)
                    prefs->general->flags[4]->SetValue(false); // no backups
                    prefs->apply();
                    EXPECT_EQ(global_data.config->threads, t.stored) << t.text;
                    EXPECT_NE(read(ini).find("[THREADS] " + std::to_string(t.stored)),
                              std::string::npos);
                }
                EXPECT_FALSE(prefs->has_changes());
                prefs->general->threads->ChangeValue("7");
                press(d, wxID_CLOSE);
                return true;
            }
            if (dialog_text(d).Find("There are unsaved changes") != wxNOT_FOUND) {
                asked_on_close = true;
                press(d, wxID_NO); // not applied
                return true;
            }
            return false;
        });
        command(1037);
    }
    EXPECT_TRUE(asked_on_close);
    EXPECT_EQ(global_data.config->threads, 3);
    EXPECT_EQ(global_data.config->default_order, 2);
    EXPECT_NE(read(ini).find("[DEFAULTORDER] 2"), std::string::npos);
    EXPECT_NE(read(ini).find("[AUTOBACKUP] 0"), std::string::npos);
    EXPECT_EQ(p.finish(), 0);

    const fs::path script = sample_copy(home, "poisson_square.pde");
    ASSERT_TRUE(p.start({script.string()}));
    EXPECT_EQ(global_data.config->threads, 3);
    EXPECT_EQ(global_data.config->default_order, 2);
    EXPECT_FALSE(fs::exists(script.string() + ".bak")) << "AUTOBACKUP 0 read back";
    PageItem* item = stack()->selected_item();
    ASSERT_TRUE(pump_until([&] { return idle(item); }));
    command(1001);
    ASSERT_TRUE(pump_until([&] { return idle(item) && item->code == 389; }));
    EXPECT_EQ(item->thread->worker_count, 3) << "THREADS";
    const std::string log =
        read(script.parent_path() / "poisson_square_output" / "poisson_square_log.txt");
    EXPECT_NE(log.find("Quadratic"), std::string::npos) << log.substr(0, 2000);

    // The main window after the finished run, as the display shows it.
    frame()->SetSize(0, 0, 1100, 700);
    command(1004); // Show Editor
    const wxImage shot = screenshot(frame(), home / "main_window.png");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(shot.GetWidth(), frame()->GetSize().x);
    // The editor's area shows the script's text (ink on the white page); the
    // tab strip carries the page's label.
    const wxRect editor = item->edit_page->GetScreenRect();
    const wxPoint origin = frame()->GetScreenPosition();
    const wxRect inside(editor.x - origin.x, editor.y - origin.y, editor.width / 2,
                        editor.height / 2);
    const double ink = ink_fraction(shot, inside, *wxWHITE);
    EXPECT_GT(ink, 0.005);
    EXPECT_LT(ink, 0.3);
    if (const char* keep = std::getenv("MORVANE_KEEP_SCREENSHOT"))
        fs::copy_file(home / "main_window.png", keep, fs::copy_options::overwrite_existing);
    EXPECT_EQ(p.finish(), 0);
}
