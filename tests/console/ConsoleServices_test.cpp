#include "console/ConsoleServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/FDrawing.h"
#include "job/TaskList.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "text/TextFile.h"

namespace {

// Captures what the console prints on standard output while it lives.
class Stdout {
public:
    Stdout() : file(tmpfile()) {
        std::fflush(stdout);
        saved = dup(1);
        dup2(fileno(file), 1);
    }
    ~Stdout() {
        restore();
        fclose(file);
    }
    std::string text() {
        restore();
        return LogCapture::read_all(file);
    }

private:
    void restore() {
        if (saved < 0) return;
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    FILE* file;
    int saved = -1;
};

struct Services : ::testing::Test {
    LogCapture log;
    ConsoleServices ui;
    void SetUp() override {
        global_data.silent = true;
        install_ui_services(&ui);
    }
    void TearDown() override {
        install_ui_services(nullptr);
        global_data.silent = false;
        thread_context()->pending_error.clear();
    }
};

TEST_F(Services, NoticesAndSilentQuestions) {
    Stdout out;
    ui.warning_message(nullptr, "alone");
    ui.warning_message("Title", "text");
    ui.halt_message("Error", "stop");
    ui.askok("Note", "read");
    bool yes = ui.askyesno("Q", "go", true);
    bool no = ui.askyesno("Q", "go", false);
    ui.pause_quit("P", "wait");
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    EXPECT_EQ(ui.yesnodlg("A", "B"), 1);
    EXPECT_EQ(out.text(), "Warning: alone\nWarning: Title: text\nHalt: Error: stop\n"
                          "Note: read: OK to continue? \nQ: go:\nContinue(y/n)? \n"
                          "Q: go:\nContinue(y/n)? \nP: wait:\nContinue(y/n)? \n");
}

TEST_F(Services, EveryFiftiethDotStartsANumberedLine) {
    Stdout out;
    int counter = 0;
    for (int i = 0; i < 101; i++)
        ui.progress_dot(counter);
    EXPECT_EQ(counter, 101);
    EXPECT_EQ(out.text(), std::string(50, '.') + "\n(50)" + std::string(50, '.') + "\n(100).");
}

TEST_F(Services, ParseErrorsNameTheirLineAndColumn) {
    TextLoc at;
    at.start_line = 12;
    at.start_column = 7;
    struct Row {
        bool positioned;
        const char* message;
        const char* expected;
    } rows[] = {
        {true, nullptr, "Line 12 Col 7: Missing ')' \n"},
        {false, nullptr, "Line 0 Col 0: Missing ')' \n"},
        {true, "x", "Line 12 Col 7: Missing ')' x\n"},
    };
    for (const Row& r : rows) {
        UIPosition p;
        if (r.positioned) {
            p.line = at.start_line;
            p.column = at.start_column;
            p.origin = &at;
        }
        try {
            ui.parse_error(p, "Missing ')'", r.message, nullptr);
            ADD_FAILURE();
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_parse);
            EXPECT_STREQ(e.message, r.expected);
            EXPECT_EQ(e.position, r.positioned ? &at : nullptr);
        }
    }
}

TEST_F(Services, TheTaskPumpLeavesNumbersAndRefusesUnknownCodes) {
    Stdout out;
    double value = 2.5;
    Task t;
    t.code = GETDOUBLE;
    t.first_pointer = &value;
    console_task(t);
    EXPECT_EQ(value, 2.5);
    t.code = CREATEPANEL;
    console_task(t);
    unsigned char key = 'z';
    t.code = KEYBOARD;
    t.first_pointer = &key;
    console_task(t); // standard input is no terminal here: no key
    EXPECT_EQ(key, 0);
    EXPECT_EQ(out.text(), "Error: Illegal Task: OK to continue? \n");
}

TEST_F(Services, TheTaskPumpRunsTheDrawingListTasks) {
    ColorNameTable::build_palette(palette, 7);
    FDrawing d;
    d.pen_color(4);
    Task t;
    t.code = MERGELISTS;
    t.first_pointer = d.page_list;
    console_task(t);
    EXPECT_FALSE(DrawList::is_empty(d.page_list->list(1)));
    d.pen_color(5);
    t.code = SWAPLISTS;
    console_task(t);
    d.page_list->list(1)->start_replay();
    uint32_t n;
    EXPECT_EQ(d.page_list->list(1)->next_record(n), DLpencolorop);
    EXPECT_EQ(d.page_list->list(1)->read_word(), 5u);
    PageList* erased = new PageList();
    t.code = ERASELISTS;
    t.first_pointer = erased;
    console_task(t);
    EXPECT_EQ(erased->list(1), nullptr);
    delete erased;
    // The exports are another matter: a clear error, not a silent skip.
    t.code = EXPORTDRAWING;
    t.first_pointer = &d;
    try {
        console_task(t);
        ADD_FAILURE();
    } catch (RTException& e) {
        EXPECT_NE(std::string(e.message).find(drawing_exports_missing), std::string::npos);
    }
}

TEST_F(Services, AConsoleDrawingShowsItsPageOnTheTaskThreadAtOnce) {
    ColorNameTable::build_palette(palette, 7);
    FDrawing d;
    EXPECT_EQ(d.creator, thread_number());
    d.pen_color(2);
    d.swap_redraw();
    EXPECT_FALSE(DrawList::is_empty(d.page_list->list(1)));
    d.pen_color(3);
    d.merge_redraw();
    EXPECT_EQ(d.page_list->list(1)->back_head, nullptr);
    EXPECT_EQ(task_list.count, 0);
    d.exportplot("x.png", 4, 800, 1); // no bitmap exports in the console
    EXPECT_THROW(d.exportplot("x.svg", 3, 800, 1), RTException);
}

} // namespace
