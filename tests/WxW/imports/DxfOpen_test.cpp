// Drawings opened in the real program: a .dxf named on the command line is
// converted after the merge question and its script opens as a script page;
// dropped again, the overwrite question decides; a broken drawing opened
// through Open says so and opens what was written, dropped it opens nothing.
#include <gtest/gtest.h>

#include <wx/textdlg.h>

#include "dialogs/InnerDialog.h"
#include "editor/EditPage.h"
#include "support/GuiProgram.h"

using namespace gui_test;

namespace {

fs::path drawing_copy(const fs::path& home, const std::string& name) {
    fs::create_directories(home / "drawings");
    const fs::path to = home / "drawings" / (name + ".dxf");
    fs::copy_file(fs::path(MORVANE_TEST_DATA) / "dxf" / (name + ".dxf"), to,
                  fs::copy_options::overwrite_existing);
    return to;
}

// The script pages open, by path.
std::vector<std::string> script_pages() {
    std::vector<std::string> paths;
    for (size_t k = 0; k < stack()->GetPageCount(); ++k)
        if (PageItem* item = stack()->item_at(int(k)); item && item->type == job_script)
            paths.push_back(item->path.c_str());
    return paths;
}

bool drop(const fs::path& p) {
    wxArrayString names;
    names.Add(wxString::FromUTF8(p.string()));
    return stack()->OnDropFiles(0, 0, names);
}

} // namespace

TEST(DxfOpen, DrawingsOpenAsTheirScripts) {
    const fs::path home = fresh_home("dxf");
    accept_agreement(home);
    const fs::path drawing = drawing_copy(home, "square_hole");
    const fs::path script = home / "drawings" / "square_hole.pde";
    Program p;
    // Every question answered: the merge distance with its offered value, the
    // overwrite question as `overwrite` says, notices with their button.
    bool overwrite = true;
    ASSERT_TRUE(p.start({drawing.string()}, [&](wxDialog* d) {
        if (auto* entry = dynamic_cast<wxTextEntryDialog*>(d)) {
            press(entry, wxID_OK);
            return true;
        }
        if (!dynamic_cast<InnerDialog*>(d)) return false; // the About box
        press(d,
              dialog_text(d).Find("Overwrite?") != wxNOT_FOUND && !overwrite ? wxID_NO : wxID_YES);
        return true;
    }));
    std::vector<std::string>& seen = p.answerer->seen;
    ASSERT_TRUE(pump_until([&] { return script_pages().size() == 1; }));
    EXPECT_EQ(seen, std::vector<std::string>{"Input|Enter a minimum separation for "
                                             "merging points:"});
    EXPECT_EQ(script_pages()[0], script.string());
    PageItem* page = stack()->find_item(script.c_str());
    ASSERT_NE(page, nullptr);
    const std::string text = read(script);
    EXPECT_NE(text.find("SELECT MERGEDIST=0.0001\nBOUNDARIES\n"), std::string::npos) << text;
    EXPECT_EQ(page->edit_page->GetText().utf8_string(), text);

    // Dropped again: No keeps everything; Yes closes the open script page and
    // opens the new script.
    seen.clear();
    overwrite = false;
    EXPECT_FALSE(drop(drawing));
    pump(100);
    EXPECT_EQ(seen, std::vector<std::string>{"Morvane|Target PDE file exists :\n" +
                                             script.string() + "\nOverwrite?"});
    EXPECT_EQ(stack()->find_item(script.c_str()), page);
    // The closed page's memory may hold the new page, so the old one is told
    // by a name it alone carries.
    page->SetName("replaced");
    overwrite = true;
    EXPECT_TRUE(drop(drawing));
    ASSERT_TRUE(pump_until([&] {
        PageItem* now = stack()->find_item(script.c_str());
        return now && now->GetName() != "replaced" && script_pages().size() == 1;
    }));

    // A drawing without its EOF pair, through Open: the error at its line (the
    // file's last), the merge question, the failure, and the script as written
    // opens; dropped, it opens nothing.
    const fs::path broken = drawing_copy(home, "cases_no_eof");
    const fs::path broken_script = home / "drawings" / "cases_no_eof.pde";
    seen.clear();
    stack()->open_by_extension(broken.c_str());
    ASSERT_TRUE(pump_until([&] { return stack()->find_item(broken_script.c_str()) != nullptr; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "DXF ERROR|Illegal Group ID\nat line 2962");
    EXPECT_EQ(seen[1], "Input|Enter a minimum separation for merging points:");
    EXPECT_EQ(seen[2], "Morvane|DXF Conversion Failed!");
    stack()->closefile(stack()->find_item(broken_script.c_str()), true);
    ASSERT_TRUE(pump_until([&] { return stack()->find_item(broken_script.c_str()) == nullptr; }));
    fs::remove(broken_script);
    seen.clear();
    EXPECT_FALSE(drop(broken));
    pump(100);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "Morvane|DXF conversion failed :\n" + broken.string());
    EXPECT_EQ(stack()->find_item(broken_script.c_str()), nullptr);
    EXPECT_EQ(p.finish(), 0);
}
