#include "console/ConsoleServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "job/TaskList.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "text/TextFile.h"

namespace {

// Captures what the console prints on standard output (or error) while it lives.
class Stdout {
public:
    explicit Stdout(int fd = 1) : file(tmpfile()), fd(fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved = dup(fd);
        dup2(fileno(file), fd);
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
        std::fflush(stderr);
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }
    FILE* file;
    int fd;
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

// Warnings and halts are errors (standard error); questions stay on standard output.
TEST_F(Services, NoticesAndSilentQuestions) {
    Stdout out, err(2);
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
    EXPECT_EQ(err.text(), "Warning: alone\nWarning: Title: text\nHalt: Error: stop\n");
    EXPECT_EQ(out.text(), "Note: read: OK to continue? \nQ: go:\nContinue(y/n)? \n"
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
            p.file = "run.pde";
            p.line = at.start_line;
            p.column = at.start_column;
            p.given = true;
        }
        try {
            ui.parse_error(p, "Missing ')'", r.message, nullptr);
            ADD_FAILURE();
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_parse);
            EXPECT_STREQ(e.message, r.expected);
            ASSERT_EQ(e.position != nullptr, r.positioned);
            if (r.positioned) {
                EXPECT_EQ(e.position->file, "run.pde");
                EXPECT_EQ(e.position->start_line, 12);
                EXPECT_EQ(e.position->start_column, 7);
            }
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

} // namespace
