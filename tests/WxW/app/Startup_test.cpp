// The program's start-up and shutdown: the per-user folder and its files, the
// main window with the script's page, the agreement of a first start, the
// recent files and the window geometry across a restart, and Exit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <wx/menu.h>

#include "dialogs/About.h"
#include "editor/EditPage.h"
#include "settings/Config.h"
#include "support/GuiProgram.h"

using namespace gui_test;

namespace {

// The Open Recent submenu's labels, top down.
std::vector<std::string> recent_labels() {
    std::vector<std::string> out;
    for (wxMenuItem* item : frame()->recent_menu->GetMenuItems())
        out.push_back(item->GetItemLabelText().utf8_string());
    return out;
}

} // namespace

TEST(Startup, ScriptPageFolderPreferencesAndExit) {
    const fs::path home = fresh_home("start");
    accept_agreement(home);
    const fs::path script = sample_copy(home, "poisson_square.pde");
    Program p;
    ASSERT_TRUE(p.start({script.string()}));
    ASSERT_NE(frame(), nullptr);
    EXPECT_TRUE(frame()->IsShown());
    EXPECT_EQ(frame()->GetTitle(), "Morvane8");
    ASSERT_EQ(stack()->GetPageCount(), 1u);
    EXPECT_EQ(stack()->GetPageText(0), "poisson_square");
    PageItem* item = stack()->selected_item();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, job_script);
    ASSERT_NE(item->edit_page, nullptr);
    EXPECT_NE(item->edit_page->GetText().Find("Poisson"), wxNOT_FOUND);
    // The job thread is idle on its page: editor shown, not running.
    EXPECT_TRUE(pump_until([&] { return item->code == 473; }));
    EXPECT_TRUE(enabled(1001));
    EXPECT_FALSE(top_enabled("Stop"));

    const fs::path user = user_folder(home);
    EXPECT_TRUE(fs::exists(user / "Morvane8_debug.txt"));
    EXPECT_TRUE(fs::exists(user / "M8console_debug.txt"));
    EXPECT_TRUE(fs::exists(fs::path(script.string() + ".bak"))) << "the backup of the script";
    EXPECT_NE(read(user / "M8console_debug.txt").find("Create MAINWIN"), std::string::npos);

    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(global_data.main_window, nullptr);
    const std::string ini = read(user / "morvane8.ini");
    EXPECT_NE(ini.find("[EULA]"), std::string::npos);
    EXPECT_NE(ini.find("[THREADS] 4"), std::string::npos);
    EXPECT_NE(ini.find("[RECENTFILES] 20\n\"" + script.string() + "\""), std::string::npos) << ini;
    EXPECT_NE(read(user / "M8console_debug.txt").find("Final WMEM="), std::string::npos);
}

// A first start shows the agreement; Cancel goes on and asks again at the next
// start, Accept writes the preferences at once.
TEST(Startup, AgreementAtFirstStart) {
    const fs::path home = fresh_home("eula");
    const fs::path ini = user_folder(home) / "morvane8.ini";
    for (int button : {wxID_CANCEL, wxID_OK}) {
        int shown = 0;
        bool written_when_asked = true;
        Program p;
        ASSERT_TRUE(p.start({}, [&](wxDialog* d) {
            if (d->GetTitle() != "License Agreement") return false;
            ++shown;
            written_when_asked = fs::exists(ini) && read(ini).find("[EULA]") != std::string::npos;
            press(d, button);
            return true;
        }));
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(written_when_asked);
        EXPECT_EQ(global_data.config->agreement, button == wxID_OK ? 1 : 0);
        if (button == wxID_OK) {
            EXPECT_NE(read(ini).find("[EULA]"), std::string::npos);
        }
        // The about box is shown again after the agreement.
        EXPECT_TRUE(static_cast<About*>(global_data.about_box)->IsShown());
        EXPECT_EQ(p.finish(), 0);
    }
    Program p;
    ASSERT_TRUE(p.start({}, [](wxDialog* d) { return d->GetTitle() == "License Agreement"; }));
    EXPECT_TRUE(p.answerer->seen.empty()) << "accepted once, never asked again";
    EXPECT_EQ(p.finish(), 0);
}

// The 20 newest of 21 opened files, newest first, kept across a restart; an
// entry opened again moves to the top.  The window's place and size come back
// as they were left.
TEST(Startup, RecentFilesAndGeometryAcrossRestart) {
    const fs::path home = fresh_home("recent");
    accept_agreement(home);
    std::vector<std::string> files;
    for (int i = 1; i <= 21; ++i) {
        files.push_back((home / ("note" + std::to_string(i) + ".txt")).string());
        std::ofstream(files.back()) << "note " << i << "\n";
    }
    Program p;
    ASSERT_TRUE(p.start({}));
    for (const std::string& f : files)
        stack()->GUIcreatejob(f.c_str(), job_text, false, false);
    stack()->GUIcreatejob(files[4].c_str(), job_text, false, false); // note5 again
    std::vector<std::string> want{files[4]};
    for (int i = 20; i >= 1; --i)
        if (i != 4) want.push_back(files[i]);
    EXPECT_EQ(recent_labels(), want);
    frame()->SetSize(40, 50, 900, 700);
    pump(200);
    const wxRect placed = frame()->GetRect();
    while (stack()->GetPageCount() > 0)
        stack()->GUIclosejob(stack()->item_at(0));
    EXPECT_EQ(p.finish(), 0);

    ASSERT_TRUE(p.start({}));
    EXPECT_EQ(recent_labels(), want);
    EXPECT_EQ(frame()->GetSize(), placed.GetSize());
    EXPECT_EQ(p.finish(), 0);
}

// A named file that does not exist: the error box, and with -S no main loop.
TEST(Startup, MissingNamedFile) {
    const fs::path home = fresh_home("missing");
    accept_agreement(home);
    const std::string missing = (home / "nothere.pde").string();
    {
        Program p;
        ASSERT_TRUE(p.start({missing}, [](wxDialog* d) {
            if (d->GetTitle() != "Error") return false;
            press(d, wxID_YES);
            return true;
        }));
        ASSERT_EQ(p.answerer->seen.size(), 1u);
        EXPECT_EQ(p.answerer->seen[0], "Error|File " + missing + " Does not exist!");
        EXPECT_EQ(stack()->GetPageCount(), 0u);
        EXPECT_EQ(p.finish(), 0);
    }
    Program p;
    EXPECT_FALSE(p.start({"-S", missing}));
    p.finish();
}
