// OBJ surface meshes opened in the real program: the starter script is written
// beside the file from its object and group names and opens as a script page;
// dropped again, the overwrite question decides; a file whose names cannot be
// read says so and opens nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/InnerDialog.h"
#include "editor/EditPage.h"
#include "support/GuiProgram.h"

using namespace gui_test;

namespace {

// The unit cube: one object, its bottom and the other sides as two groups (an
// object's name holds for the one block after it, so each group names it).
const char* const cube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "o block\ng bottom\nf 1 4 3 2\no block\ng walls\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\n"
    "f 3 4 8 7\nf 4 1 5 8\n";

bool drop(const fs::path& p) {
    wxArrayString names;
    names.Add(wxString::FromUTF8(p.string()));
    return stack()->OnDropFiles(0, 0, names);
}

} // namespace

TEST(ObjOpen, SurfaceMeshesOpenAsTheirStarterScripts) {
    const fs::path home = fresh_home("obj");
    accept_agreement(home);
    fs::create_directories(home / "meshes");
    const fs::path mesh = home / "meshes" / "block.obj";
    std::ofstream(mesh) << cube;
    const fs::path script = home / "meshes" / "block.pde";
    Program p;
    bool overwrite = true;
    ASSERT_TRUE(p.start({}, [&](wxDialog* d) {
        if (!dynamic_cast<InnerDialog*>(d)) return false; // the About box
        press(d,
              dialog_text(d).Find("Overwrite?") != wxNOT_FOUND && !overwrite ? wxID_NO : wxID_YES);
        return true;
    }));
    std::vector<std::string>& seen = p.answerer->seen;
    stack()->open_by_extension(mesh.c_str());
    ASSERT_TRUE(pump_until([&] { return stack()->find_item(script.c_str()) != nullptr; }));
    EXPECT_TRUE(seen.empty());
    PageItem* page = stack()->find_item(script.c_str());
    EXPECT_EQ(page->type, job_script);
    const std::string text = read(script);
    for (const char* line : {"  'block' : k = 1\n", "  'bottom' : value(u) = 1\n",
                             "  'walls' : value(u) = 2\n", "  Import OBJ 'block.obj'\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(text.find("  'block' : k = 1\n  'Default'"), text.find("  'block'")) << text;
    EXPECT_EQ(page->edit_page->GetText().utf8_string(), text);

    // Dropped again: No keeps the page and the script; Yes closes the page and
    // opens the script written anew.
    seen.clear();
    overwrite = false;
    std::ofstream(script, std::ios::app) << "{ kept }\n";
    EXPECT_FALSE(drop(mesh));
    pump(100);
    EXPECT_EQ(seen, std::vector<std::string>{"Morvane|Target PDE file exists :\n" +
                                             script.string() + "\nOverwrite?"});
    EXPECT_EQ(stack()->find_item(script.c_str()), page);
    EXPECT_NE(read(script).find("{ kept }"), std::string::npos);
    overwrite = true;
    EXPECT_TRUE(drop(mesh));
    ASSERT_TRUE(pump_until([&] {
        PageItem* now = stack()->find_item(script.c_str());
        return now && now != page;
    }));
    EXPECT_EQ(read(script), text);

    // A group without a name: the scan fails, through Open and dropped, and no
    // script is written.
    const fs::path broken = home / "meshes" / "broken.obj";
    std::ofstream(broken) << "v 0 0 0\nv 1 0 0\nv 0 1 0\ng\nf 1 2 3\n";
    seen.clear();
    stack()->open_by_extension(broken.c_str());
    pump(100);
    EXPECT_EQ(seen, std::vector<std::string>{"Morvane|Open file failed!"});
    seen.clear();
    EXPECT_FALSE(drop(broken));
    pump(100);
    EXPECT_EQ(seen, std::vector<std::string>{"Morvane|Open file failed :\n" + broken.string()});
    EXPECT_FALSE(fs::exists(home / "meshes" / "broken.pde"));
    EXPECT_EQ(p.finish(), 0);
}
