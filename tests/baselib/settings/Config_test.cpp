/*
 * Checks how preferences are read from a text file of bracketed keys and written back, including
 * damaged, unwritable and shared files. The fixture points the global user folder at a temporary
 * directory and catches warnings through a hook, so a test puts a file there, reads it into a
 * Config and compares the fields or the rewritten text. Reading starts from the defaults and
 * replaces what the file names. Writing depends on the earlier read: if nothing changed since, the
 * file is left alone.
 */
#include "settings/Config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/GlobalData.h"
#include "support/TempDirTest.h"

namespace {

// Globals, because the warning hook is a plain function pointer and cannot carry the fixture with
// it.
std::string warned_title, warned_text;
void capture(const char* title, const char* text) {
    // A null title is stored as a text of its own, so a test can tell it from a warning that never
    // came.
    warned_title = title ? title : "(none)";
    warned_text = text;
}

class ConfigTest : public TempDirTest {
protected:
    std::string path;
    void SetUp() override {
        TempDirTest::SetUp();
        // The base class must have set up dir first. The slash is needed because the file name is
        // appended to the folder directly.
        global_data.user_folder.set((dir.string() + "/").c_str());
        global_data.no_preferences = false;
        path = (dir / "morvane8.ini").string();
        warned_title.clear();
        warned_text.clear();
        Config::warning = capture;
    }
    void TearDown() override {
        Config::warning = nullptr;
        TempDirTest::TearDown();
    }
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before anything reads it.
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string get() {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads a file of the given text into a fresh object.
    void read(Config& c, const std::string& text) {
        put(text);
        c.read_config();
    }
};

// The complete file that a default Config writes, in the order of writing. Other tests replace
// single values in it to get the text they expect.
const char* defaults_file = "[CONSOLIDATE_OUTPUT] 1\n"
                            "[THREADS] 4\n"
                            "[DEFAULTORDER] 3\n"
                            "[REMEMBERWINDOW] 1\n"
                            "[WINDOW] 0 0 200 200\n"
                            "[AUTOLOADMESH] 1\n"
                            "[AUTOTRANSFER] 1\n"
                            "[AUTOBACKUP] 1\n"
                            "[RECENTFILES] 20\n";

TEST_F(ConfigTest, MissingFileKeepsDefaults) {
    Config c;
    // A value unlike the default shows that read_config resets the fields even when there is no
    // file: 9 becomes 4.
    c.threads = 9;
    c.read_config();
    EXPECT_EQ(c.file_read, 0);
    EXPECT_EQ(c.threads, 4);
    EXPECT_EQ(c.file_path.compare(path.c_str()), 0);
    c.write_config();
    EXPECT_EQ(get(), defaults_file);
}

TEST_F(ConfigTest, ReadsEachKey) {
    Config c;
    // The input covers the tolerant side of the reader: a key in lower case, values running on to
    // the next line, an unknown key whose values are skipped, and several keys on one line.
    read(c, "[threads] 8\n[WINDOW] -5 10\n100 900\n[Unknown] 1 2 'text' -3\n"
            "[EULA] [ATAN2] [TRANSFERMESHTIME] [DEFAULTORDER] 2 [AUTOBACKUP] 0\n"
            "[CONSOLIDATE_OUTPUT] 0 [AUTOLOADMESH] 0 [AUTOTRANSFER] 7 [REMEMBERWINDOW] 0\n"
            "[EDITFONT] 12 700 1 \"Mono Sans\"\n"
            "[EDITCOLORS] 1 2 3  4 5 6  7 8 9  10 11 12  255 0 128\n"
            "[COLORS] 3 1 1 1 2 2 2\n"
            "[DIR] \"/home/u/work\"\n");
    EXPECT_TRUE(warned_text.empty()) << warned_text;
    EXPECT_EQ(c.file_read, 1);
    EXPECT_EQ(c.threads, 8);
    // The position is raised to at least 0 and the size to at least 200, so -5 becomes 0 and the
    // width 100 becomes 200, while 10 and 900 stay.
    EXPECT_EQ(c.window_x, 0);
    EXPECT_EQ(c.window_y, 10);
    EXPECT_EQ(c.window_width, 200);
    EXPECT_EQ(c.window_height, 900);
    // This key and the next two carry no value; their presence alone sets the field to 1.
    EXPECT_EQ(c.agreement, 1);
    EXPECT_EQ(c.atan2_order, 1);
    EXPECT_EQ(c.transfer_mesh_time, 1);
    EXPECT_EQ(c.default_order, 2);
    EXPECT_EQ(c.auto_backup, 0);
    EXPECT_EQ(c.consolidate_output, 0);
    EXPECT_EQ(c.auto_load_mesh, 0);
    // The file says 7; a switch is stored as 0 or 1.
    EXPECT_EQ(c.auto_transfer, 1);
    EXPECT_EQ(c.remember_window, 0);
    EXPECT_EQ(c.font_set, 1);
    EXPECT_STREQ(c.font_face.c_str(), "Mono Sans");
    EXPECT_EQ(c.font_size, 12);
    EXPECT_EQ(c.font_weight, 700);
    EXPECT_EQ(c.font_italic, 1);
    EXPECT_EQ(c.colors_set, 1);
    const uint8_t colors[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 0, 128};
    EXPECT_EQ(std::memcmp(c.colors, colors, 15), 0);
    EXPECT_STREQ(c.last_folder.c_str(), "/home/u/work");

    // Nothing changed: the file stays as it was read.  A change writes it whole.
    const std::string as_read = get();
    c.write_config();
    EXPECT_EQ(get(), as_read);
    c.default_order = 1;
    c.write_config();
    // The rewrite is built from the fields and not from the old text. The unknown key and [COLORS]
    // are therefore gone, and the window has its corrected numbers.
    EXPECT_EQ(get(), "[EULA]\n[ATAN2]\n[TRANSFERMESHTIME]\n[CONSOLIDATE_OUTPUT] 0\n"
                     "[EDITFONT] 12 700 1 \"Mono Sans\"\n"
                     "[EDITCOLORS]\n  1 2 3\n  4 5 6\n  7 8 9\n  10 11 12\n  255 0 128\n"
                     "[THREADS] 8\n[DEFAULTORDER] 1\n[REMEMBERWINDOW] 0\n[WINDOW] 0 10 200 900\n"
                     "[DIR] \"/home/u/work\"\n[AUTOLOADMESH] 0\n[AUTOTRANSFER] 1\n[AUTOBACKUP] 0\n"
                     "[RECENTFILES] 20\n");
    // A font size of 0 leaves the font unset.
    Config d;
    read(d, "[EDITFONT] 0 1 1 'x'");
    EXPECT_EQ(d.font_set, 0);
}

TEST_F(ConfigTest, CorruptFileIsReportedAndRewritten) {
    // The code is the hexadecimal value reported in the warning; in the first row 3d is the ASCII
    // code of the stray '='.
    struct Case {
        const char* text;
        const char* code;
    } cases[] = {
        {"[DEFAULTORDER] 2\n[THREADS] = 8\n", "3d"},
        {"[DEFAULTORDER] 2\n[THREADS 8\n", "ffff"},
        {"[DEFAULTORDER] 2\n[THREADS] \"eight\"\n", "ffff"},
        {"[DEFAULTORDER] 2\n[WINDOW] 1 2 3\n", "ffff"},
        {"[DEFAULTORDER] 2\nstray", "ffff"},
    };
    for (const Case& k : cases) {
        Config c;
        // The warning texts are global, so the one from the previous case must not pass for this
        // one's.
        warned_text.clear();
        read(c, k.text);
        EXPECT_EQ(warned_title, "Error");
        EXPECT_EQ(warned_text, "Preference File \"" + path + "\" is Corrupt (err=" + k.code +
                                   ").\nIt will be discarded.")
            << k.text;
        EXPECT_EQ(c.default_order, 2); // what was read before the error stays
        std::string expect = defaults_file;
        // The 16 characters are the key, a space and one digit. The other values are the defaults,
        // even in the row with three window numbers: an incomplete window is not taken over in
        // part.
        expect.replace(expect.find("[DEFAULTORDER] 3"), 16, "[DEFAULTORDER] 2");
        EXPECT_EQ(get(), expect) << k.text;
    }
}

TEST_F(ConfigTest, RecentFilesRoundTrip) {
    std::string text =
        std::string(defaults_file) + "\"/a/one.pde\"\n\"/b/two.pde\"\n\"/c/three.pde\"\n";
    Config c;
    read(c, text);
    ASSERT_EQ(c.recent.length(), 3);
    // The file lists the oldest first, while recent(1) counts from the newest, so the order is
    // turned round between the two.
    EXPECT_STREQ(c.recent.recent(1).c_str(), "/c/three.pde"); // the last is the most recent
    c.write_config();
    EXPECT_EQ(get(), text);
}

TEST_F(ConfigTest, QuotesInPathsSurvive) {
    Config c;
    // A text holding one kind of quote can be enclosed in the other kind, so this one survives;
    // only a text with both has no form in the file.
    c.last_folder.set("/home/u/say \"hi\"");
    c.recent.push(BString("/x/it's.pde"));
    c.recent.push(BString("/x/\"q\".pde"));
    c.recent.push(BString("/x/both\"'.pde")); // no quoting holds it: left out
    c.font_set = 1;
    c.font_size = 10;
    c.font_face.set("Face \"B\"");
    c.write_config();
    Config d;
    d.read_config();
    EXPECT_TRUE(warned_text.empty()) << warned_text;
    EXPECT_STREQ(d.last_folder.c_str(), "/home/u/say \"hi\"");
    EXPECT_STREQ(d.font_face.c_str(), "Face \"B\"");
    // Two of the three pushed paths come back, and the one left out does not disturb the order of
    // the others.
    ASSERT_EQ(d.recent.length(), 2);
    EXPECT_STREQ(d.recent.recent(1).c_str(), "/x/\"q\".pde");
    EXPECT_STREQ(d.recent.recent(2).c_str(), "/x/it's.pde");
}

TEST_F(ConfigTest, PathsWithTabsOrLineEndsAreLeftOut) {
    // No quoting holds a control character: such texts are not written, and the
    // file reads back cleanly with the rest.
    Config c;
    c.last_folder.set("/home/u/tab\there");
    c.recent.push(BString("/x/good.pde"));
    c.recent.push(BString("/x/line\nend.pde"));
    c.recent.push(BString("/x/tab\t.pde"));
    c.recent.push(BString("/x/cr\r.pde"));
    c.recent.push(BString("/x/also good.pde"));
    c.font_set = 1;
    c.font_size = 11;
    c.font_face.set("Face\tTab");
    c.write_config();
    const std::string text = get();
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;
    EXPECT_EQ(text.find("[DIR]"), std::string::npos) << text;
    // A face that cannot be written drops the whole font entry, its size included, since the entry
    // would be incomplete without it.
    EXPECT_EQ(text.find("[EDITFONT]"), std::string::npos) << text;
    Config d;
    d.read_config();
    EXPECT_TRUE(warned_text.empty()) << warned_text;
    EXPECT_EQ(d.last_folder.length, 0);
    // Bad paths are left out one at a time: those pushed before and after them are kept, and a
    // plain space is no obstacle.
    ASSERT_EQ(d.recent.length(), 2);
    EXPECT_STREQ(d.recent.recent(1).c_str(), "/x/also good.pde");
    EXPECT_STREQ(d.recent.recent(2).c_str(), "/x/good.pde");
    EXPECT_EQ(d.threads, 4);
}

TEST_F(ConfigTest, NoPreferencesSwitchTouchesNothing) {
    put("[THREADS] 8\n");
    auto before = std::filesystem::last_write_time(path);
    global_data.no_preferences = true;
    Config c;
    // With the switch on, not even the reset to defaults takes place, so 2 survives the read. It
    // also differs from the file, which gives the write below something it would otherwise save.
    c.threads = 2;
    c.read_config();
    EXPECT_EQ(c.threads, 2);
    EXPECT_EQ(c.file_read, 0);
    c.write_config();
    // The switch is global, so it is turned off again before the checks.
    global_data.no_preferences = false;
    EXPECT_EQ(get(), "[THREADS] 8\n");
    // The time of the last write also catches a rewrite that would put back the same text.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// Two runs share the file: one that changed nothing leaves what the other saved
// meanwhile, and a rewrite replaces the file whole, so a reader that opened it
// before still reads the complete old file, never a cut one.
TEST_F(ConfigTest, ConcurrentRunsKeepEachOthersPreferences) {
    put(defaults_file);
    Config first, second;
    first.read_config();
    second.read_config();
    second.threads = 2;
    // Opened before the rewrite on purpose: it must go on reading the old content after the file
    // has been replaced under the same name.
    std::ifstream reader(path, std::ios::binary);
    second.write_config();
    std::ostringstream old;
    old << reader.rdbuf();
    EXPECT_EQ(old.str(), defaults_file);
    // This object still holds 4 threads from its own read. Writing here would undo the 2 saved by
    // the second run, but its fields are unchanged, so it writes nothing.
    first.write_config();
    std::string expect = defaults_file;
    expect.replace(expect.find("[THREADS] 4"), 11, "[THREADS] 2");
    EXPECT_EQ(get(), expect);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary left
}

TEST_F(ConfigTest, UnwritableFileIsReported) {
    // The subfolder doesn't exist, and the writer doesn't create it, so opening the file for
    // writing fails.
    global_data.user_folder.set((dir.string() + "/missing/").c_str());
    Config c;
    c.write_config();
    // This warning is sent with a null title, unlike the one for a corrupt file, which has the
    // title "Error".
    EXPECT_EQ(warned_title, "(none)");
    EXPECT_EQ(warned_text, "Create failed: " + dir.string() + "/missing/morvane8.ini\n");
}

} // namespace
