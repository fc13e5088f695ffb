/*
 * Checks the log's line prefix, its flushing, its fallbacks and its behaviour under many threads.
 * Time is replaced by a fake clock, so prefixes can be compared as fixed text. Flushing is judged
 * by the size of the file on disk, which text still in the stream's buffer does not change. The
 * log file is a process-wide setting, so tests that change it set it back to standard output.
 */
#include "runtime/Log.h"

#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

long long fake_now = 0;
long long fake_clock() {
    return fake_now;
}

// Makes the elapsed time an exact number for one scope: the base is 1000000 and the clock stands
// at the base plus the given milliseconds. The destructor passes a null clock and a zero base, so
// the next test does not inherit them.
class FakeClock {
public:
    explicit FakeClock(long long elapsed) {
        set_log_time_base(1000000);
        fake_now = 1000000 + elapsed;
        set_log_clock(fake_clock);
    }
    ~FakeClock() {
        set_log_clock(nullptr);
        set_log_time_base(0);
    }
};

long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

} // namespace

TEST(Log, ElapsedText) {
    struct Case {
        long long ms;
        const char* text;
    } cases[] = {{0, "0:00.000"},
                 {59999, "0:59.999"},
                 {60000, "1:00.000"},
                 {3599999, "59:59.999"},
                 {3600000, "1:00:00.000"},
                 {3723456, "1:02:03.456"},
                 {360000000, "100:00:00.000"},
                 {-1500, "-0:01.500"}};
    for (const Case& c : cases) {
        char buf[64];
        elapsed_text(c.ms, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.ms;
    }
    // Five bytes hold four characters and the terminator, so "1:02:03.456" is cut to "1:02".
    char small[5];
    elapsed_text(3723456, small, sizeof small);
    EXPECT_STREQ(small, "1:02");
}

TEST(Log, LinePrefix) {
    LogCapture log;
    {
        FakeClock clock(3723456);
        log_printf_thread(2, "first %d\n", 1);
    }
    {
        FakeClock clock(59999);
        log_printf_thread_noflush(2, "second\n");
        EXPECT_EQ(log_printf("third\n"), 0);
    }
    EXPECT_EQ(log.text(),
              "[T 2] 1:02:03.456 first 1\n[T 2] 0:59.999 second\n[T 0] 0:59.999 third\n");
}

TEST(Log, FlushRules) {
    std::string path = testing::TempDir() + "log_flush_test.txt";
    FILE* f = open_log_file(path.c_str());
    ASSERT_NE(f, stdout);
    set_log_file(f, true);
    log_printf_noflush("kept in the buffer\n");
    log_printf_thread_noflush(1, "also kept\n");
    EXPECT_EQ(file_size(path), 0);
    log_printf("flushed\n");
    long long after = file_size(path);
    EXPECT_GT(after, 0);
    set_log_file(f, false);
    log_printf("not flushed with the flag off\n");
    log_printf_thread(3, "nor this\n");
    EXPECT_EQ(file_size(path), after);
    // The log has to let go of the file before fclose, or later lines would go to a closed stream.
    set_log_file(stdout, false);
    fclose(f);
    // Closing writes out what the stream still held, which shows the unflushed lines were delayed
    // and not lost.
    EXPECT_GT(file_size(path), after);
    remove(path.c_str());
}

TEST(Log, NoLogAndFallbackFile) {
    set_log_file(nullptr, true);
    EXPECT_EQ(global_log_file(), nullptr);
    EXPECT_EQ(log_printf("nowhere\n"), 0);
    log_printf_thread(1, "nowhere\n");
    log_write_raw(true, "nowhere\n");
    set_log_file(stdout, false);
    EXPECT_EQ(global_log_file(), stdout);
    EXPECT_EQ(open_log_file("/nonexistent-dir/sub/log.txt"), stdout);
}

TEST(Log, LinesNeverInterleave) {
    LogCapture log;
    const int threads = 8, lines = 400;
    std::string pad(150, 'p');
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &pad] {
            for (int i = 0; i < lines; ++i)
                log_printf("worker %d line %d %s end\n", t, i, pad.c_str());
        });
    for (auto& th : pool)
        th.join();
    std::istringstream in(log.text());
    // The worker number is matched as one digit, which is enough for 0 to 7. A line broken into by
    // another thread would not match the form.
    std::regex form(R"(\[T 0\] \d+(:\d\d)+\.\d{3} worker (\d) line (\d+) p{150} end)");
    std::vector<int> next(threads, 0);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        int t = std::stoi(m[2]), i = std::stoi(m[3]);
        EXPECT_EQ(i, next[t]) << "lines of one thread keep their order";
        next[t] = i + 1;
        ++n;
    }
    EXPECT_EQ(n, threads * lines);
}
