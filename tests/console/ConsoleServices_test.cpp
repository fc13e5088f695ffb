/*
 * Exercises the console's UI services and its task pump, `console_task`, and checks them by their
 * output, the exceptions they throw and the files they write. The `Services` fixture installs one
 * `ConsoleServices` object in silent mode for each test, and `Stdout` diverts a file descriptor so
 * that printed text can be compared exactly. The pump tests hand `console_task` a filled `Task`
 * directly. The last two drive the same work through `FDrawing`, first from a job thread whose
 * tasks the main thread drains, then on the test's own thread, where the queue stays empty.
 */
#include "console/ConsoleServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/FDrawing.h"
#include "job/DrawingTasks.h"
#include "job/TaskList.h"
#include "lists/TaskThread.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "settings/GlobalData.h"
#include "support/LogCapture.h"
#include "support/RegisteredThread.h"
#include "text/TextFile.h"

namespace {

// A fresh folder, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/morvane_console_XXXXXX";
        path = mkdtemp(t) ? t : "/tmp";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// search in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Captures what the console prints on standard output (or error) while it lives.
class Stdout {
public:
    // Both streams are flushed before the switch, so text buffered earlier goes to the real output
    // and not into the capture.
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
    // Ends the capture: the descriptor is put back first, and whatever is printed afterwards goes
    // to the real output.
    std::string text() {
        restore();
        return LogCapture::read_all(file);
    }

private:
    // Runs from both `text()` and the destructor; `saved` = -1 marks the work as done, so the
    // second call does nothing. The flush has to precede `dup2`, or text still buffered would miss
    // the temporary file.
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

// The UI services and the silent flag are globals, so `TearDown` resets them before `ui` is
// destroyed. It also clears the thread's pending error, which would otherwise carry over into the
// next test.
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
    // In silent mode the question is still printed, but the answer is the default passed in: true
    // here, false in the next call.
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
    // 101 dots cross two boundaries: 50 dots, a new line with (50), 50 more, a new line with
    // (100), then the last dot.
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
            // An assertion, not an expectation, because the lines below dereference the position.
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
    // Starts as a nonzero value, so the 0 checked below must have been written by the task.
    unsigned char key = 'z';
    t.code = KEYBOARD;
    t.first_pointer = &key;
    console_task(t); // standard input is no terminal here: no key
    EXPECT_EQ(key, 0);
    // The number entry keeps its default, says so and never waits.
    EXPECT_EQ(out.text(), ": : 2.5 (the default is kept)\nError: Illegal Task: OK to continue? \n");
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
    // Replay begins with colour 5, not 4: the swap replaced the merged content, where a second
    // merge would have left 4 in front.
    d.page_list->list(1)->start_replay();
    uint32_t n;
    EXPECT_EQ(d.page_list->list(1)->next_record(n), DLpencolorop);
    EXPECT_EQ(d.page_list->list(1)->read_word(), 5u);
    // The task empties the page list but leaves the object itself to its owner, who deletes it
    // below.
    PageList* erased = new PageList();
    t.code = ERASELISTS;
    t.first_pointer = erased;
    console_task(t);
    EXPECT_EQ(erased->list(1), nullptr);
    delete erased;
}

// A drawing with a blue square in its main list, shown.
void blue_square(FDrawing& d) {
    d.colors(palette.black, palette.blue);
    d.page_list->list(1)->rect(0.25f, 0.25f, 0.75f, 0.75f, DLrectfill);
    d.swap_redraw();
}

TEST_F(Services, TheTaskPumpExportsADrawing) {
    ColorNameTable::build_palette(palette, 7);
    TempDir dir;
    FDrawing d;
    blue_square(d);
    const std::string name = dir.path + "/plot";
    Task t;
    t.code = EXPORTDRAWING;
    t.first_pointer = &d;
    t.second_pointer = const_cast<char*>(name.c_str());
    t.first = 2;
    // Packs two numbers: 801 x 256 + 3 = 205059, with the width above the low byte and the pen
    // width in it. The bounding box shows the width again: 841 - 40 = 801.
    t.second = 801 * 256 + 3;
    console_task(t);
    const std::string eps = read_file(name + ".eps");
    EXPECT_NE(eps.find("%%BoundingBox: 40 40 841 640\n"), std::string::npos);
    EXPECT_NE(eps.find("gsave\n2 setlinewidth\n"), std::string::npos); // 3 x 801.5 / 1024
    EXPECT_NE(eps.find("0.00 0.00 1.00 C\n"), std::string::npos);
}

TEST_F(Services, AJobThreadsExportRunsOnTheMainThread) {
    ColorNameTable::build_palette(palette, 7);
    TempDir dir;
    wxSemaphore wake(0);
    // Semaphore, handler and hook are all set before the thread starts, since its first redraw may
    // already queue a task.
    task_list.task_semaphore = &wake;
    task_list.handler = console_task;
    install_drawing_task_hook();
    std::atomic<bool> done{false};
    FDrawing* d = nullptr;
    const std::string name = dir.path + "/job";
    std::thread job([&] {
        run_on_registered_thread([&] {
            d = new FDrawing();
            blue_square(*d);
            d->exportplot(name.c_str(), 3, 800, 1);
            // Back on the job thread the file is complete.
            EXPECT_NE(read_file(name + ".svg").find("fill=\"#0000ff\""), std::string::npos);
            d->exportplot(name.c_str(), 5, 800, 1); // bitmaps: nothing in the console
            delete d;
        });
        done = true;
    });
    // The main thread has to keep draining while the job runs, because the job's exports are
    // carried out here. The 50 ms limit lets the loop notice `done` even when nothing wakes it.
    while (!done)
        if (wake.WaitTimeout(50) == wxSEMA_NO_ERROR) task_list.drain(0);
    job.join();
    // Takes what was queued after the loop's last drain, while the handler is still installed.
    task_list.drain(0);
    // The queue must not keep a pointer to `wake`, which is local to this test.
    set_task_thread_hook(nullptr);
    task_list.handler = nullptr;
    task_list.task_semaphore = nullptr;
    EXPECT_TRUE(std::filesystem::exists(name + ".svg"));
    // Exactly one entry, the .svg: the request with type 5 left no file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);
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
    // The merge has already moved the new records to the front, so no back list remains.
    EXPECT_EQ(d.page_list->list(1)->back_head, nullptr);
    EXPECT_EQ(task_list.count, 0);
    // Exports too; the console writes no bitmaps.
    TempDir dir;
    const std::string name = dir.path + "/x";
    d.exportplot(name.c_str(), 4, 800, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    d.exportplot(name.c_str(), 1, 800, 1);
    // An EMF header carries its signature at byte 40. `substr` throws on a file shorter than that,
    // so a missing file fails the test too.
    EXPECT_EQ(read_file(name + ".emf").substr(40, 4), " EMF");
    EXPECT_EQ(task_list.count, 0);
}

} // namespace
