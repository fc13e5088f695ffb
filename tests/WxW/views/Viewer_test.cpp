// The graphics-file viewer in the real program: a file the console program
// wrote opens as a view page; stepping, the selector's choice, the movie with
// its numbered frames and an export; truncated, damaged and foreign files show
// the reader's message and leave the program running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <wx/listbox.h>

#include "plots/GraphicsFile.h"
#include "shell/SelectList.h"
#include "shell/ViewPage.h"
#include "support/PlotPanes.h"
#include "views/ExportDialog.h"
#include "views/StatusPad.h"
#include "views/ViewThread.h"

using namespace gui_test;

namespace {

fs::path home, pg8;
Program program;
std::vector<std::string> messages; // the dialogs answered, "title|text"

// Answers every message box with its first button and the group selector with
// its second row.
bool answer(wxDialog* d) {
    if (auto* s = dynamic_cast<SelectList*>(d)) {
        s->list->SetSelection(1);
        wxCommandEvent e(wxEVT_LISTBOX_DCLICK, s->list->GetId());
        e.SetEventObject(s->list);
        e.SetInt(1);
        s->list->GetEventHandler()->AddPendingEvent(e);
        return true;
    }
    for (int id : {wxID_OK, wxID_YES})
        if (d->FindWindow(id)) {
            messages.push_back((d->GetTitle() + "|" + dialog_text(d)).utf8_string());
            press(d, id);
            return true;
        }
    return false;
}

class Viewer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = fresh_home("viewer");
        accept_agreement(home);
        // The console program writes the file.
        // The sample's first four seconds on a coarse fixed mesh with a coarse
        // contour grid: its plot groups at t = 1, 2, 3, 4 and the monitors
        // between them, quick to draw.
        const fs::path script = sample_copy(home, "plots_transient.pde");
        std::string text = read(script);
        const size_t span = text.find("TIME 0 TO 10");
        ASSERT_NE(span, std::string::npos);
        text.replace(span, 12, "TIME 0 TO 4");
        const size_t vars = text.find("VARIABLES");
        ASSERT_NE(vars, std::string::npos);
        text.insert(vars, "SELECT NGRID = 5  REGRID = OFF  CONTOURGRID = 31  PAINTGRID = OFF\n");
        std::ofstream(script) << text;
        const std::string cmd = "cd '" + script.parent_path().string() + "' && '" +
                                MORVANE_CONSOLE_PROGRAM +
                                "' -S plots_transient.pde > console.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read(script.parent_path() / "console.log");
        pg8 = script.parent_path() / "plots_transient_output" / "plots_transient.pg8";
        ASSERT_TRUE(fs::exists(pg8));
        ASSERT_TRUE(program.start({}, answer));
    }
    static void TearDownTestSuite() { EXPECT_EQ(program.finish(), 0); }

    static PageItem* view(const fs::path& file) {
        messages.clear();
        PageItem* item = stack()->GUIcreatejob(file.c_str(), job_view, false, false);
        EXPECT_NE(item, nullptr);
        if (item && item->viewer)
            pump_until(
                [&] {
                    return !messages.empty() ||
                           (item->viewer->command == view_idle && item->viewer->current > 0);
                },
                30000);
        pump(200);
        return item;
    }
    static void close(PageItem* item) {
        const size_t pages = stack()->GetPageCount();
        stack()->closefile(item, false);
        EXPECT_TRUE(pump_until([&] { return stack()->GetPageCount() == pages - 1; }));
    }
};

bool at_group(ViewThread* v, int g) {
    return pump_until([&] { return v->current == g && v->command == view_idle; }, 30000);
}

} // namespace

TEST_F(Viewer, StepsChoosesPlaysAndExportsTheGroupsOfAFile) {
    PageItem* item = view(pg8);
    ASSERT_NE(item, nullptr);
    ViewThread* v = item->viewer;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_GT(v->groups, 3);
    EXPECT_EQ(v->current, 1);
    EXPECT_EQ(item->code, 288);
    PDEPanel* panel = item->view_page->plot_panel;
    const std::vector<PlotPane*> first = shown_panes(panel);
    EXPECT_EQ(first.size(), v->group_slots[0].size()) << "the first group's panes";
    for (PlotPane* p : first) {
        EXPECT_TRUE(drawn(p)) << p->index;
        const wxImage shot =
            screenshot(p->windows[0], home / ("view" + std::to_string(p->index) + ".png"));
        EXPECT_GT(ink_fraction(shot, wxRect(shot.GetSize()), *wxWHITE), 0.01) << p->index;
    }
    // The status lines name the file and the group's values.
    EXPECT_EQ(item->view_page->side_panel->pad->labels.front(), "plots_transient.pg8");

    command(1016); // Next Frame
    EXPECT_TRUE(at_group(v, 2));
    command(1017); // Back
    EXPECT_TRUE(at_group(v, 1));
    command(1017); // past the first group
    EXPECT_TRUE(pump_until([&] { return !messages.empty(); }));
    EXPECT_NE(messages.back().find("No More Plot Data"), std::string::npos);
    EXPECT_TRUE(at_group(v, 1));
    command(1019); // Last Frame
    EXPECT_TRUE(at_group(v, v->groups));
    command(1018); // Restart
    EXPECT_TRUE(at_group(v, 1));
    // Select Frame: the selector lists every group; the second row is chosen.
    ASSERT_NE(item->view_page->selector, nullptr);
    EXPECT_EQ((int)item->view_page->selector->list->GetCount(), v->groups);
    command(1020);
    EXPECT_TRUE(at_group(v, 2));

    // One pane exploded: the movie steps through the groups that hold it and
    // exports each frame under a numbered name.
    const int slot = v->group_slots[0].front();
    panel->GUIexplode(slot);
    ASSERT_EQ(panel->exploded, slot);
    command(1018);
    EXPECT_TRUE(at_group(v, 1));
    v->frame_delay = 10;
    const fs::path frames = home / "frames";
    fs::create_directories(frames);
    ExportDialog::settings.format = 4;
    ExportDialog::settings.width = 320;
    frame()->movie_export_to((frames / "movie").string());
    ASSERT_TRUE(pump_until([&] { return v->command == view_idle && !v->movie_export; }, 60000));
    int written = 0;
    for (const auto& e : fs::directory_iterator(frames))
        written += e.path().extension() == ".png";
    EXPECT_EQ(written, (int)v->slot_groups[(size_t)slot].size())
        << "a frame per group holding the pane";
    EXPECT_EQ(v->current, v->slot_groups[(size_t)slot].back());
    // An export of the shown pane.
    PlotPane* big = panel->big;
    big->exportplot((home / "viewed").c_str(), 4, 400, 0);
    const wxImage exported = load_image(home / "viewed.png");
    EXPECT_EQ(exported.GetWidth(), 400);
    EXPECT_GT(ink_fraction(exported, wxRect(exported.GetSize()), *wxWHITE), 0.01);
    panel->GUIimplode(slot);
    const fs::path log = pg8.parent_path() / "plots_transient_view_debug.txt";
    EXPECT_TRUE(fs::exists(log));
    close(item);
    EXPECT_FALSE(fs::exists(log)) << "closing the view deletes its log";
}

// Damaged files: the reader's message, the groups before the damage, no crash.
TEST_F(Viewer, DamagedFilesShowTheReadersMessage) {
    const std::string whole = read(pg8);
    ASSERT_GT(whole.size(), 2000u);
    std::string tagged = whole; // the version text's digit (after its 16-bit length)
    tagged[2 + 8] = '7';
    const struct {
        const char* name;
        std::string bytes;
        const char* message; // empty: no message, some groups
    } cases[] = {
        {"cut.pg8", whole.substr(0, whole.size() * 2 / 3), ""},
        {"empty.pg8", "", "Empty Plot File"},
        {"tiny.pg8", std::string(1, '\x05'), "Empty View File."},
        {"old.pg7", tagged, "Morvane version 8 cannot display"},
        {"other.pg7", whole, "Internal version tag (8) does not match file extension (7)"},
        {"tag.pg8", tagged, "Internal version tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / c.name;
        std::ofstream(file, std::ios::binary) << c.bytes;
        PageItem* item = view(file);
        ASSERT_NE(item, nullptr);
        pump_until([&] { return !messages.empty() || (item->viewer && item->viewer->current > 0); },
                   30000);
        if (*c.message) {
            ASSERT_FALSE(messages.empty());
            EXPECT_NE(messages.front().find(c.message), std::string::npos) << messages.front();
        } else {
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_GT(item->viewer->groups, 0);
        }
        if (stack()->page_index(item) >= 0) close(item);
    }
    // A record naming a slot beyond the header's count.
    std::string bad = whole;
    GraphicsFile::Reader r;
    r.open(pg8.c_str());
    const int64_t at = r.position(); // the first group
    // Group header: 4 + 4 + 8 + 8 + 4 + 4 + 2 + 2 + 2 + 2 bytes, then the slot.
    bad[(size_t)at + 40] = char(0x7f);
    std::ofstream(home / "slot.pg8", std::ios::binary) << bad;
    PageItem* item = view(home / "slot.pg8");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); }, 30000));
    EXPECT_NE(messages.front().find("CORRUPTED PLOTFILE"), std::string::npos) << messages.front();
    if (stack()->page_index(item) >= 0) close(item);
}
