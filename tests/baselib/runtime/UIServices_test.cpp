/*
 * Checks how errors, warnings and questions reach the user interface, and what happens when no
 * form is installed. The raisers throw an RTException with a category, and a fatal error is also
 * logged and kept as pending in the thread's context. Messages go to the form installed at the
 * time: a RecordingServices object takes the calls while it exists, and the log gets them again
 * afterwards.
 */
#include "runtime/UIServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <filesystem>
#include <string>

#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "support/RecordingServices.h"

namespace {

// Takes a plain function pointer, so the lambdas passed to it cannot capture anything. ADD_FAILURE
// marks the test as failed but lets it go on, so a raiser that returns doesn't hide the remaining
// rows.
std::string caught_message(void (*raise)(), int* category = nullptr) {
    try {
        raise();
    } catch (const RTException& e) {
        if (category) *category = e.category;
        return e.message ? e.message : "";
    }
    ADD_FAILURE() << "nothing thrown";
    return "";
}

TEST(UIServices, RaisersThrowTheirCategoryWithTheirTexts) {
    LogCapture log;
    struct Row {
        void (*raise)();
        int category;
        const char* message;
    } rows[] = {
        {[] { Fatal_Error("No mesh"); }, stop_exec, "Error: \nNo mesh\nRun Halted."},
        {[] { Parse_Error("Bad name", " X", " here"); }, stop_parse, "Bad name X here"},
        {[] { Parse_Error("Alone"); }, stop_parse, "Alone"},
        {[] { raise_stop_close(); }, stop_close, ""},
        {[] { raise_stop_now(); }, stop_now, ""},
        {[] { under_construction(); }, stop_exec, "UNDER CONSTRUCTION"},
    };
    for (const Row& r : rows) {
        int category = 0;
        std::string m = caught_message(r.raise, &category);
        EXPECT_EQ(category, r.category) << r.message;
        // The row's text only has to be a part of the message, so a raiser may add to it.
        EXPECT_NE(m.find(r.message), std::string::npos) << m;
    }
    // The main thread's context outlives the test, and Fatal_Error leaves its error pending there,
    // so it is cleared for the tests that follow.
    thread_context()->pending_error.clear();
}

TEST(UIServices, FatalErrorRecordsThePendingErrorAndLogsGlobally) {
    LogCapture log;
    caught_message([] { Fatal_Error("Grid too fine"); });
    ThreadContext* c = thread_context();
    EXPECT_EQ(c->pending_error.category, stop_exec);
    EXPECT_STREQ(c->pending_error.message, "Error: \nGrid too fine\nRun Halted.");
    EXPECT_NE(log.text().find("Grid too fine"), std::string::npos);
    EXPECT_NE(log.text().find("Fatal_Error Catches RTException"), std::string::npos);
    c->pending_error.clear();
}

TEST(UIServices, AppendMessageJoinsOrStartsACopy) {
    std::unique_ptr<char[]> m(append_message(nullptr, "abc"));
    EXPECT_STREQ(m.get(), "abc");
    // append_message takes over its first argument, so the pointer must be released before the
    // call; the result becomes the new owner's. Keeping it in m during the call would have reset
    // free the old text a second time.
    m.reset(append_message(m.release(), "def"));
    EXPECT_STREQ(m.get(), "abcdef");
    char* same = m.get();
    // With nothing to add, the same pointer comes back and m still owns it, so it is not released
    // here.
    EXPECT_EQ(append_message(m.get(), nullptr), same);
    // Two nulls still give an allocated, empty text, so the caller can use and delete the result
    // without a test for null.
    std::unique_ptr<char[]> empty(append_message(nullptr, nullptr));
    EXPECT_STREQ(empty.get(), "");
}

// An installed form receives the calls of the raisers and of the landed hooks.
TEST(UIServices, InstalledServicesReceiveTheHooksOfSettingsAndPreferences) {
    LogCapture log;
    RecordingServices ui;
    const char* argv[] = {"prog", "-Zq"};
    BString path;
    // The count of 2 includes the program name. The recorded halt returns to its caller, so the
    // test can go on and look at the call.
    global_data.get_params(path, 2, argv);
    auto halts = ui.calls_of("halt");
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_NE(halts[0].text.find("Invalid Switch"), std::string::npos);

    Dialog::askok("T", "M");
    // The recording form answers with the third argument, so both outcomes can be asked for.
    EXPECT_TRUE(Dialog::askyesno("T", "Q", true));
    EXPECT_FALSE(Dialog::askyesno("T", "Q", false));
    EXPECT_EQ(ui.calls_of("askok").size(), 1u);
    EXPECT_EQ(ui.calls_of("askyesno").size(), 2u);
}

TEST(UIServices, TheLogFormIsBackAfterTheInstalledFormIsRemoved) {
    LogCapture log;
    {
        RecordingServices ui;
        warning_message("W", "one");
        EXPECT_EQ(ui.calls_of("warning").size(), 1u);
    }
    warning_message("W", "two");
    EXPECT_NE(log.text().find("Warning: W: two"), std::string::npos);
}

// Without its own hook, the preferences' warning reaches the installed services.
TEST(UIServices, ACorruptPreferenceFileWarnsThroughTheServices) {
    LogCapture log;
    RecordingServices ui;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/morvane_ui_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The file name is appended to the user folder as it stands, so the folder needs its closing
    // slash.
    const std::string folder = std::string(tmpl) + "/";
    BString saved = global_data.user_folder;
    global_data.user_folder.set(folder.c_str());
    global_data.no_preferences = false;
    {
        FILE* f = std::fopen((folder + "morvane8.ini").c_str(), "w");
        // The missing bracket after the key is what makes the file corrupt.
        std::fputs("[THREADS 8\n", f);
        std::fclose(f);
    }
    Config c;
    c.read_config();
    // Put back before the assertions, because a failing ASSERT returns at once and would leave the
    // global folder pointing at a deleted directory.
    global_data.user_folder = saved;
    std::filesystem::remove_all(tmpl);
    auto w = ui.calls_of("warning");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].title, "Error");
    EXPECT_NE(w[0].text.find("is Corrupt"), std::string::npos) << w[0].text;
}

} // namespace
