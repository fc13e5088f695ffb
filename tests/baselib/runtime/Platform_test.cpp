/*
 * Checks the layer between the program and the operating system: faults turned into exceptions,
 * floating-point traps, fatal fault reports, folders, process figures and heap reports. Small
 * functions provoke one fault each, and a wrapper records what the caller gets to see, on the main
 * thread, a second thread or a pool worker. Faults that end the program run in a child process,
 * whose exit code and error output are compared. A fixture sends the global log to a temporary
 * file so tests can search it. Tests that change the environment, the log or the trap state
 * restore it afterwards.
 */
#include "runtime/Platform.h"

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/thread.h>

#include "runtime/HeapDiagnostics.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_SANITIZED 1
#else
#define MORVANE_SANITIZED 0
#endif

namespace fs = std::filesystem;

namespace {

// Volatile, so the compiler has to do the arithmetic at run time. A folded constant would raise no
// fault.
volatile double zero = 0.0;
volatile double one = 1.0;
volatile double huge_value = 1e308;
volatile double tiny_value = 1e-308;
volatile int int_zero = 0;

double divide_by_zero() {
    TRACE_FN("PlatformTest::divide_by_zero");
    return one / zero;
}
double overflow() {
    TRACE_FN("PlatformTest::overflow");
    return huge_value * 10.0;
}
double invalid() {
    TRACE_FN("PlatformTest::invalid");
    return zero / zero;
}
// 1e-308 squared is far below the smallest double and rounds to zero.
double underflow() {
    return tiny_value * tiny_value;
}
double inexact() {
    return one / 3.0;
}
#if !MORVANE_SANITIZED
int int_divide() {
    TRACE_FN("PlatformTest::int_divide");
    return 7 / int_zero;
}
#endif

struct Outcome {
    bool thrown = false;
    int category = 0;
    std::string message;
    std::string traceback;
    bool armed_after = false;
};

// Runs one faulting function and copies the exception's texts into strings, so they can still be
// checked after the handler is left and on another thread.
template <class F> Outcome run_fault(F f) {
    Outcome o;
    try {
        volatile double r = f();
        (void)r;
    } catch (RTException& e) {
        o.thrown = true;
        o.category = e.category;
        o.message = e.message ? e.message : "";
        o.traceback = e.traceback ? e.traceback : "";
    }
    // Inexact is left out because ordinary rounding sets that flag. The remaining flags must be
    // clear and the traps on, which is the state the next fault needs.
    o.armed_after = fp_traps_armed() && !std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT);
    return o;
}

// A registered toolkit thread that sets up its traps on entry, as BThread does.
class TestThread : public wxThread {
public:
    // The slot is taken by the creating thread, so the caller can check the number before the
    // thread runs. It is given back in the destructor.
    TestThread(FILE* log, std::function<void()> body)
        : wxThread(wxTHREAD_JOINABLE), body_(std::move(body)) {
        slot = thread_table_allocate(log, nullptr);
    }
    ~TestThread() override { thread_table_release(slot); }
    ExitCode Entry() override {
        thread_table_set_id(slot);
        // The floating-point environment belongs to each thread, so the traps have to be set from
        // inside the thread.
        install_fp_traps();
        body_();
        return nullptr;
    }
    int slot = 0;

private:
    std::function<void()> body_;
};

// Returns after the thread has ended, so a body may capture the caller's locals by reference and
// the caller may read them without a lock. A failed assertion leaves this helper alone, not the
// calling test.
void run_on_thread(FILE* log, std::function<void()> body) {
    TestThread t(log, std::move(body));
    ASSERT_GT(t.slot, 0);
    ASSERT_EQ(t.Run(), wxTHREAD_NO_ERROR);
    t.Wait();
}

// The current position is taken as the length, so the stream must stand at its end, as it does
// after writing. A failing ftell yields an empty text.
std::string read_all(FILE* f) {
    std::fflush(f);
    long n = std::ftell(f);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    std::rewind(f);
    size_t got = std::fread(s.data(), 1, s.size(), f);
    s.resize(got);
    return s;
}

class Platform : public ::testing::Test {
protected:
    // The toolkit is started once for the whole suite, since its threads need it. The log file is
    // new for each test.
    static void SetUpTestSuite() { wxInitialize(); }
    static void TearDownTestSuite() { wxUninitialize(); }
    void SetUp() override {
        global = std::tmpfile();
        set_log_file(global, true);
    }
    void TearDown() override {
        // The log is moved away first, so nothing can be written to the closed file.
        set_log_file(stdout, true);
        std::fclose(global);
    }
    FILE* global = nullptr;
};

TEST_F(Platform, FaultTableMessages) {
    struct Row {
        uint32_t code;
        const char* message;
    } rows[] = {
        {fault_access_violation, "Memory Protection Fault"},
        {fault_fp_divide_by_zero, "Floating-Point Divide by Zero"},
        {fault_fp_invalid, "Invalid Floating-Point Operation"},
        {fault_fp_overflow, "Floating-Point Overflow"},
        {fault_fp_underflow, "Floating-Point Underflow"},
        {fault_int_divide_by_zero, "Integer Divide by Zero"},
        {fault_stack_overflow, "Stack Overflow"},
        {0x12345678, "Unknown Error"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(fault_message(r.code), r.message) << std::hex << r.code;
}

// Faults on a second thread become category 1 exceptions with the fault's
// message and the thread's traceback; the thread goes on and a later fault is
// caught as well.  Underflow and inexact results do not trap.
TEST_F(Platform, FloatingPointFaultsOnSecondThread) {
    FILE* own = std::tmpfile();
    Outcome div, div_again, ovf, inv, und, inx;
    // Starting at -1 tells a real result of 0.0 from a function that never delivered one.
    double und_value = -1, inx_value = -1;
    int thread = -1;
    run_on_thread(own, [&] {
        thread = thread_number();
        div = run_fault(divide_by_zero);
        ovf = run_fault(overflow);
        inv = run_fault(invalid);
        und = run_fault([&] { return und_value = underflow(); });
        inx = run_fault([&] { return inx_value = inexact(); });
        // Repeated last, to show that the traps still work after three caught faults and two
        // results that do not trap.
        div_again = run_fault(divide_by_zero);
    });
    EXPECT_GT(thread, 0);
    struct Row {
        const char* what;
        const Outcome& o;
        const char* message;
        const char* trace;
    } rows[] = {
        {"divide", div, "Floating-Point Divide by Zero", "PlatformTest::divide_by_zero"},
        {"overflow", ovf, "Floating-Point Overflow", "PlatformTest::overflow"},
        {"invalid", inv, "Invalid Floating-Point Operation", "PlatformTest::invalid"},
        {"divide again", div_again, "Floating-Point Divide by Zero",
         "PlatformTest::divide_by_zero"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(r.o.thrown);
        EXPECT_EQ(r.o.category, stop_exec);
        EXPECT_EQ(r.o.message, r.message);
        EXPECT_NE(r.o.traceback.find(std::string("Called from ") + r.trace), std::string::npos)
            << r.o.traceback;
        EXPECT_TRUE(r.o.armed_after);
    }
    EXPECT_FALSE(und.thrown);
    EXPECT_EQ(und_value, 0.0);
    EXPECT_FALSE(inx.thrown);
    EXPECT_NEAR(inx_value, 1.0 / 3.0, 1e-15);

    std::string own_log = read_all(own);
    std::string global_log = read_all(global);
    char line[96];
    // The same kind of report goes to two places: the thread's own log under the prefix "dbf:" and
    // the global log under "bconsole:". The division is looked up in the first, the overflow in
    // the second.
    std::snprintf(line, sizeof line, "dbf:SEHmapper(c000008e) in thread %d at 0x", thread);
    EXPECT_NE(own_log.find(line), std::string::npos) << own_log;
    EXPECT_NE(own_log.find("Floating-Point Divide by Zero\n-----Called from "
                           "PlatformTest::divide_by_zero"),
              std::string::npos)
        << own_log;
    std::snprintf(line, sizeof line, "bconsole:SEHmapper(c0000091) in thread %d at 0x", thread);
    EXPECT_NE(global_log.find(line), std::string::npos) << global_log;
    EXPECT_NE(global_log.find("Floating-Point Overflow\n"), std::string::npos);
    std::fclose(own);
}

// A division by zero in a pool worker's callback reaches the pool's caller.
int divide_items(void* data, int first, int last, int, int) {
    TRACE_FN("PlatformTest::divide_items");
    auto* values = static_cast<double*>(data);
    // The range includes its last index.
    for (int i = first; i <= last; ++i)
        values[i] = 1.0 / values[i];
    return 0;
}

TEST_F(Platform, DivideByZeroInPoolWorker) {
    // Index 40 is processed too, so a count of 40 needs 41 elements.
    double values[41];
    for (double& v : values)
        v = 2.0;
    ServiceThreadVector pool(4, global, nullptr);
    // The second round shows that the pool still works after it has passed on an exception.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        values[30 + round] = 0.0; // worker 3's range of 11-item chunks
        try {
            pool.parallel_service(divide_items, values, 40, "divide");
            ADD_FAILURE() << "no exception";
        } catch (RTException& e) {
            EXPECT_EQ(e.category, stop_exec);
            EXPECT_STREQ(e.message, "Floating-Point Divide by Zero");
            ASSERT_TRUE(e.traceback);
            EXPECT_NE(std::strstr(e.traceback, "PlatformTest::divide_items"), nullptr)
                << e.traceback;
        }
        // Removes the zero, or what the division left in its place, so the next round meets one
        // faulty element and no more.
        values[30 + round] = 1.0;
    }
    // The workers go on.
    for (double& v : values)
        v = 4.0;
    // The fresh fours give a known answer, 1 / 4 = 0.25, in the last element as well.
    pool.parallel_service(divide_items, values, 40, "divide");
    EXPECT_EQ(values[40], 0.25);
}

TEST_F(Platform, FaultsOnMainThreadAndTrapMask) {
    // Called here because the test thread does not pass through a thread entry that would arm the
    // traps.
    install_fp_traps();
    EXPECT_TRUE(fp_traps_armed());
    Outcome div = run_fault(divide_by_zero);
    EXPECT_TRUE(div.thrown);
    EXPECT_EQ(div.message, "Floating-Point Divide by Zero");
    {
        // Masked: the IEEE results, no exception; the flags are set meanwhile.
        FPTrapMask mask;
        EXPECT_FALSE(fp_traps_armed());
        EXPECT_TRUE(std::isinf(divide_by_zero()));
        EXPECT_TRUE(std::isnan(invalid()));
        EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
        {
            FPTrapMask nested;
            // Overflow is provoked nowhere else under the outer mask, so finding its flag after
            // this scope shows that it came from the nested one.
            EXPECT_TRUE(std::isinf(overflow()));
        }
        // A nested mask leaves the flags raised in it for the outer scope to test.
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
        EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
        EXPECT_FALSE(fp_traps_armed());
        EXPECT_TRUE(std::isnan(std::log(-1.0 * one)));
    }
    // Restored with clean flags: the next fault traps again.
    EXPECT_TRUE(fp_traps_armed());
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
    // The mask gave the traps back armed, so the same overflow that returned infinity above throws
    // here.
    Outcome ovf = run_fault(overflow);
    EXPECT_TRUE(ovf.thrown);
    EXPECT_EQ(ovf.message, "Floating-Point Overflow");
    // Leave the main thread as the test framework expects it.
    std::feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
}

#if defined(__x86_64__)
TEST_F(Platform, Precision53) {
    unsigned short saved;
    asm volatile("fnstcw %0" : "=m"(saved));
    // 1 + 2^-60 needs 61 bits of mantissa. It differs from 1 with 64 bits and rounds back to 1
    // with 53.
    volatile long double base = 1.0L, step = std::ldexp(1.0L, -60);
    EXPECT_NE(base + step, base); // 64-bit mantissa by default
    set_precision_53();
    unsigned short cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    // Bits 8 and 9 of the x87 control word select the precision: 0x300 is 64 bits, 0x200 is 53
    // bits.
    EXPECT_EQ(cw & 0x300, 0x200);
    EXPECT_EQ(base + step, base);
    // The control word is state of the thread and would otherwise carry over into later tests.
    asm volatile("fldcw %0" : : "m"(saved));
}
#endif

#if !MORVANE_SANITIZED
// The undefined-behaviour sanitizer stops an integer division by zero first.
TEST_F(Platform, IntegerDivideByZero) {
    Outcome o;
    run_on_thread(nullptr, [&] { o = run_fault([] { return double(int_divide()); }); });
    EXPECT_TRUE(o.thrown);
    EXPECT_EQ(o.category, stop_exec);
    EXPECT_EQ(o.message, "Integer Divide by Zero");
}
#endif

// A fault inside the C library cannot be unwound: the library's own result
// stands, the thread keeps its traps and a later fault in own code is caught.
TEST_F(Platform, FaultInsideLibraryCode) {
    double values[4] = {};
    Outcome lib, after;
    bool armed_between = false;
    run_on_thread(nullptr, [&] {
        lib = run_fault([&] {
            // Volatile arguments keep the compiler from working out the results itself. The four
            // calls cover an invalid argument, a pole, an overflow and a pole of pow.
            volatile double m = -1.0, z = 0.0, big = 1000.0, e = -1.5;
            values[0] = std::sqrt(m);
            values[1] = std::log(z);
            values[2] = std::exp(big);
            values[3] = std::pow(z, e);
            return values[0];
        });
        // Read between the two runs, on the same thread, so it shows the state the library faults
        // left behind.
        armed_between = fp_traps_armed();
        after = run_fault(divide_by_zero);
    });
    EXPECT_FALSE(lib.thrown) << lib.message;
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], -HUGE_VAL);
    EXPECT_EQ(values[2], HUGE_VAL);
    EXPECT_EQ(values[3], HUGE_VAL);
    EXPECT_TRUE(armed_between);
    EXPECT_TRUE(after.thrown);
    EXPECT_EQ(after.message, "Floating-Point Divide by Zero");
}

TEST_F(Platform, FaultInject) {
    // Level 0 never raises.
    for (int i = 0; i < 2000; ++i)
        EXPECT_NO_THROW(fault_inject(0));
    // Level 256 raises on every call; the byte's parity picks the fault.
    for (unsigned seed : {1u, 2u, 3u, 17u, 99u, 12345u}) {
        // The generator is seeded twice with the same number: the first draw tells the test which
        // byte is coming, and the second seeding lets fault_inject draw that same byte.
        std::srand(seed);
        int b = std::rand() & 0xff;
        std::srand(seed);
        try {
            fault_inject(256);
            ADD_FAILURE() << "no exception for seed " << seed;
        } catch (RTException& e) {
            EXPECT_EQ(e.category, stop_exec);
            // An odd byte gives the memory fault, an even one the invalid operation.
            EXPECT_STREQ(e.message,
                         b & 1 ? "Memory Protection Fault" : "Invalid Floating-Point Operation")
                << "seed " << seed << " byte " << b;
        }
    }
    // A level between raises exactly for the bytes below it.
    for (unsigned seed = 1; seed < 40; ++seed) {
        std::srand(seed);
        int b = std::rand() & 0xff;
        std::srand(seed);
        bool raised = false;
        try {
            // At level 128 a byte of 127 raises and a byte of 128 does not. The byte is at most
            // 255, which is why level 256 cannot miss.
            fault_inject(128);
        } catch (RTException&) {
            raised = true;
        }
        EXPECT_EQ(raised, b < 128) << "seed " << seed;
    }
    std::string log = read_all(global);
    EXPECT_NE(log.find("bconsole:SEHmapper(c0000005) in thread 0"), std::string::npos);
    EXPECT_NE(log.find("bconsole:SEHmapper(c0000090) in thread 0"), std::string::npos);
}

// A fault that becomes an exception is shown with it: the console echo adds nothing.
TEST_F(Platform, ConsoleEchoOfFaultReports) {
    set_fault_console_echo(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(fault_inject(256), RTException);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    // The switch outlives the test, so it is turned off before anything is compared.
    set_fault_console_echo(false);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

#if !defined(__SANITIZE_THREAD__)
// The thread sanitizer delivers signals its own way.
void protected_write() {
    TRACE_FN("PlatformTest::protected_write");
    // A page mapped without any access rights is a valid address that faults on the first write,
    // so the fault does not depend on what else lies in memory.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    *static_cast<volatile int*>(page) = 1;
}

// Volatile and never cleared: the compiler cannot conclude that the recursion has no end, and at
// run time it goes on until the stack is used up.
volatile bool keep_going = true;
int recurse(int depth) {
    TRACE_FN("PlatformTest::recurse");
    volatile char pad[4096];
    pad[0] = char(depth);
    if (!keep_going) return pad[0];
    // Adding to the result after the call keeps this from becoming a loop that needs no stack.
    // Each level takes at least the 4096 bytes of the pad.
    return recurse(depth + 1) + pad[0];
}

using PlatformDeathTest = Platform;

// The address sanitizer keeps SIGSEGV to itself when told so.
bool segv_handler_refused() {
    // Without the variable the answer is false, and the tests run.
    const char* options = std::getenv("ASAN_OPTIONS");
    return options && std::strstr(options, "allow_user_segv_handler=0");
}

TEST_F(PlatformDeathTest, MemoryFaultIsReportedAndEndsTheProgram) {
    if (segv_handler_refused()) GTEST_SKIP() << "SIGSEGV owned by the address sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process alone, so redirecting the log there does not touch this
    // one. The log goes to standard error because that is the stream the pattern is matched
    // against.
    EXPECT_EXIT(
        {
            set_log_file(stderr, true);
            install_fp_traps();
            protected_write();
        },
        ::testing::ExitedWithCode(fault_exit_code),
        "SEHmapper\\(c0000005\\) in thread 0(.|\n)*Memory Protection "
        "Fault\n-----Called from PlatformTest::protected_write");
}

// With the console echo the message of a fault that ends the program reaches
// standard error alone; the report with its traceback goes to the logs.
TEST_F(PlatformDeathTest, ConsoleEchoShowsAFatalFaultWithoutItsReport) {
    if (segv_handler_refused()) GTEST_SKIP() << "SIGSEGV owned by the address sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the log sent to /dev/null, the echo is what remains on standard error. The anchors at
    // both ends make any further output a failure.
    EXPECT_EXIT(
        {
            set_log_file(std::fopen("/dev/null", "w"), true);
            set_fault_console_echo(true);
            install_fp_traps();
            protected_write();
        },
        ::testing::ExitedWithCode(fault_exit_code),
        "^Memory Protection Fault: the program ends \\(the report is in its debug log\\)\n$");
}

TEST_F(PlatformDeathTest, StackOverflowIsReported) {
    if (segv_handler_refused()) GTEST_SKIP() << "SIGSEGV owned by the address sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A handler cannot run on a stack that is used up, so the report depends on a separate signal
    // stack. That is set up per thread, hence one case on a second thread and one on the main
    // thread.
    EXPECT_EXIT(
        {
            set_log_file(stderr, true);
            run_on_thread(nullptr, [] { recurse(0); });
        },
        ::testing::ExitedWithCode(fault_exit_code),
        "SEHmapper\\(c00000fd\\)(.|\n)*Stack Overflow\n\\(.*\\)Called from "
        "PlatformTest::recurse");
    // On the main thread as well.
    EXPECT_EXIT(
        {
            set_log_file(stderr, true);
            install_fp_traps();
            recurse(0);
        },
        ::testing::ExitedWithCode(fault_exit_code), "SEHmapper\\(c00000fd\\) in thread 0");
}
#endif

// Environment variables set for one test and restored afterwards.
class EnvGuard {
public:
    // Saves the old value before changing it. A null value removes the variable.
    void set(const char* name, const char* value) {
        save(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        // A variable that did not exist before is removed again, not set to an empty text.
        for (auto& [name, value] : saved_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void save(const char* name) {
        // The first saved value is kept. A test that sets HOME three times still gets back the one
        // from before the test.
        for (auto& s : saved_)
            if (s.first == name) return;
        const char* v = std::getenv(name);
        saved_.push_back({name, {v != nullptr, v ? v : ""}});
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

class Folders : public Platform {
protected:
    void SetUp() override {
        Platform::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char templ[] = "/tmp/morvane_home_XXXXXX";
        ASSERT_TRUE(mkdtemp(templ));
        root = templ;
        // Settings of the user who runs the tests would otherwise decide which folder is found. A
        // test then sets just the variables it is about.
        env.set("XDG_DOCUMENTS_DIR", nullptr);
        env.set("XDG_CONFIG_HOME", nullptr);
        env.set("TMPDIR", nullptr);
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code the removal does not throw, so the base class still gets to close its
        // log file.
        fs::remove_all(root, ec);
        Platform::TearDown();
    }
    std::string home(const char* sub = "Morvane8user") {
        char buf[4096];
        int n = home_dir(buf, sub, sizeof buf);
        // The returned count is the length of the text without its terminator, checked on each
        // call that succeeds.
        EXPECT_EQ(n, int(std::strlen(buf)));
        return buf;
    }
    std::string root;
    EnvGuard env;
};

TEST_F(Folders, HomeDirInDocumentsFolder) {
    env.set("HOME", root.c_str());
    std::string expected = root + "/Documents/Morvane8user/";
    EXPECT_EQ(home(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // An existing folder is fine.
    EXPECT_EQ(home(), expected);
    // The user-dirs file names the documents folder.
    fs::create_directories(root + "/.config");
    // The comment and the desktop line have to be skipped. $HOME in the value stands for the HOME
    // set above.
    FILE* f = std::fopen((root + "/.config/user-dirs.dirs").c_str(), "w");
    std::fprintf(f, "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/"
                    "Papers\"\n");
    std::fclose(f);
    EXPECT_EQ(home(), root + "/Papers/Morvane8user/");
    // The environment variable comes first.
    fs::create_directories(root + "/env docs");
    // The value ends in a slash, and the result must not contain a double one.
    env.set("XDG_DOCUMENTS_DIR", (root + "/env docs/").c_str());
    EXPECT_EQ(home(), root + "/env docs/Morvane8user/");
    // No sub-folder: the documents folder itself.
    EXPECT_EQ(home(nullptr), root + "/env docs/");
    // HOME unset or pointing nowhere does not matter when the folder is named.
    env.set("HOME", nullptr);
    EXPECT_EQ(home(), root + "/env docs/Morvane8user/");
    env.set("HOME", "relative/home");
    EXPECT_EQ(home(), root + "/env docs/Morvane8user/");
    // The message of the fallback to a temporary folder is absent, so each folder above was found
    // in the regular way.
    EXPECT_EQ(read_all(global).find("GetFolderPath Failed"), std::string::npos);
}

TEST_F(Folders, UserDirsFileIsReadByWholeLines) {
    env.set("HOME", root.c_str());
    fs::create_directories(root + "/.config");
    auto user_dirs = [&](const std::string& text) {
        FILE* f = std::fopen((root + "/.config/user-dirs.dirs").c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    // The tail of a long comment is part of the comment, also where it starts
    // at a multiple of 1023 bytes (the piece a 1024-byte line buffer reads).
    for (size_t head : {size_t(1023), size_t(2046), size_t(1100)}) {
        // The "#" and head - 1 letters fill exactly head bytes, so the name starts at offset 1023,
        // 2046 (twice 1023) or 1100. A reader that took each piece for a line would accept the
        // first two.
        user_dirs("#" + std::string(head - 1, 'c') + "XDG_DOCUMENTS_DIR=\"$HOME/Tail\"\n");
        EXPECT_EQ(home(), root + "/Documents/Morvane8user/") << head;
    }
    // An unclosed quote names no folder; a later good line still counts.
    user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Open\n");
    EXPECT_EQ(home(), root + "/Documents/Morvane8user/");
    // If the open quote were accepted, the line end would become part of the folder's name.
    EXPECT_FALSE(fs::exists(root + "/Open\n"));
    user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Open\nXDG_DOCUMENTS_DIR=\"$HOME/Good\"\n");
    EXPECT_EQ(home(), root + "/Good/Morvane8user/");
}

TEST(UserDirs, DocumentsLine) {
    const std::string long_comment = "#" + std::string(1022, 'x') + "XDG_DOCUMENTS_DIR=/tail\n";
    struct Case {
        std::string text, want;
    };
    // The last usable line wins, and an unusable one after it does not cancel it: "/first" stays
    // when "/open" lacks its closing quote. An escaped quote does not close the value. Relative
    // paths and values with a zero byte are refused.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Docs"},
        {"  \tXDG_DOCUMENTS_DIR=\"/abs/a b\"", "/abs/a b"},
        {"XDG_DOCUMENTS_DIR=/plain/x\r\n", "/plain/x"},
        {"XDG_DOCUMENTS_DIR=\"/q/\\\"x\\\\y\"\n", "/q/\"x\\y"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/open\n", "/first"},
        {"XDG_DOCUMENTS_DIR=\"/open\\\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"/nul" + std::string(1, '\0') + "x\"\n", ""},
        {"#XDG_DOCUMENTS_DIR=\"/commented\"\n", ""},
        {long_comment, ""},
        {"XDG_DOCUMENTS_DIR=\"/ok\"\n" + long_comment, "/ok"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_dirs_documents(c.text, "/h"), c.want) << testing::PrintToString(c.text);
    // Without a home folder the line names nothing. Plain substitution would give "/x", a folder
    // at the root.
    EXPECT_EQ(user_dirs_documents("XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", ""), "");
}

TEST_F(Folders, HomeDirFallsBackToTemporaryFolder) {
    // HOME and the named documents folder both point at nothing, so TMPDIR is the first place left
    // that exists.
    env.set("HOME", (root + "/nowhere").c_str());
    env.set("XDG_DOCUMENTS_DIR", (root + "/missing/docs").c_str());
    env.set("TMPDIR", root.c_str());
    EXPECT_EQ(home(), root + "/Morvane8user/");
    EXPECT_NE(read_all(global).find("GetFolderPath Failed\n"), std::string::npos);
    // A temporary folder that does not exist either: the system's.
    env.set("TMPDIR", (root + "/missing").c_str());
    std::string p = home("morvane_platform_test");
    EXPECT_EQ(p, "/tmp/morvane_platform_test/");
    // This folder lies outside the test's own root, so TearDown would not remove it.
    fs::remove("/tmp/morvane_platform_test");
}

TEST_F(Folders, HomeDirErrors) {
    env.set("XDG_DOCUMENTS_DIR", root.c_str());
    try {
        // The parents "no/such" do not exist and are not created on the way, so making the folder
        // fails and the message names the full path's beginning.
        home("no/such/parent");
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, stop_exec);
        EXPECT_EQ(std::string(e.message).rfind("Can't create Home Dir " + root, 0), 0u)
            << e.message;
    }
    char small[8] = "xxxxxxx";
    // Eight bytes cannot hold the path. The call throws, and the buffer is left as an empty text,
    // not a cut path that could be used by mistake.
    EXPECT_THROW(home_dir(small, "Morvane8user", sizeof small), RTException);
    EXPECT_EQ(small[0], 0);
}

TEST_F(Folders, ProgramAndCurrentFolders) {
    char buf[4096];
    int n = program_dir(buf, sizeof buf);
    // The link /proc/self/exe gives the program's real path, independent of the current folder and
    // of how it was started.
    std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(n, int(exe.size()));
    EXPECT_EQ(buf, exe);
    n = current_dir(buf, sizeof buf);
    EXPECT_EQ(buf, fs::current_path().string() + "/");
    EXPECT_EQ(n, int(std::strlen(buf)));
    // A buffer too small: nothing written beyond it, an empty text.
    char small[4] = "abc";
    // Unlike home_dir, this reports a small buffer by returning 0 and does not throw.
    EXPECT_EQ(program_dir(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST_F(Platform, ProcessAndSystem) {
    long long start = cpu_time_ms();
    volatile double sink = 0;
    // Works until 30 ms of processor time are used, however long that takes by the clock. The
    // volatile sink keeps the loop from being optimised away.
    while (cpu_time_since(start) < 30) {
        FPTrapMask mask;
        for (int i = 0; i < 100000; ++i)
            sink = sink + std::sqrt(double(i));
    }
    EXPECT_GE(cpu_time_since(start), 30);
    EXPECT_GT(working_set_kib(), 100);
    const char* ver = os_version_text();
    EXPECT_EQ(std::strchr(ver, '\n'), nullptr);
    EXPECT_NE(std::strstr(ver, "Linux"), nullptr) << ver;
    // Set directly before the calls. The second check also shows that reading the number leaves
    // errno as it was.
    errno = ENOENT;
    EXPECT_EQ(last_error_number(), ENOENT);
    EXPECT_STREQ(system_error_text(), std::strerror(ENOENT));
}

TEST_F(Platform, FileStatus) {
    char templ[] = "/tmp/morvane_status_XXXXXX";
    int fd = mkstemp(templ);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    // The starting values are the opposite of what is expected, so each one must really be written
    // by the call.
    bool writable = false, directory = true;
    long long size = -1;
    EXPECT_TRUE(file_status(templ, writable, directory, size));
    EXPECT_TRUE(writable);
    EXPECT_FALSE(directory);
    EXPECT_EQ(size, 5);
    chmod(templ, 0444);
    EXPECT_TRUE(file_status(templ, writable, directory, size));
    EXPECT_FALSE(writable);
    EXPECT_TRUE(file_status("/tmp", writable, directory, size));
    EXPECT_TRUE(directory);
    unlink(templ);
    EXPECT_FALSE(file_status(templ, writable, directory, size));
    EXPECT_FALSE(file_status(nullptr, writable, directory, size));
}

TEST_F(Platform, HeapDiagnostics) {
    std::vector<char*> blocks;
    for (int i = 0; i < 200; ++i)
        blocks.push_back(static_cast<char*>(std::malloc(1000 + i)));
    // Freeing every second block leaves holes between blocks in use, so the dump below has both
    // free and active entries to show.
    for (size_t i = 0; i < blocks.size(); i += 2)
        std::free(blocks[i]);
    FILE* f = std::tmpfile();
    // The switch adds the " Time=" part to the summary. It is turned off at once because it is a
    // global.
    timing_switch = true;
    bool ok = HeapSummary(f, "probe");
    timing_switch = false;
    std::string text = read_all(f);
    EXPECT_NE(text.find("Enter HeapSummary\n"), std::string::npos);
#if !MORVANE_SANITIZED
    // The sanitizers replace the allocator, whose statistics are then empty.
    EXPECT_TRUE(ok);
    EXPECT_NE(text.find("probe: Heap OK.  Used="), std::string::npos) << text;
    EXPECT_NE(text.find(" Time="), std::string::npos);
#else
    (void)ok;
#endif
    std::fclose(f);

    f = std::tmpfile();
    gHeapDump(f, "dump", true);
    text = read_all(f);
    EXPECT_NE(text.find("======= MS heapdump (dump)\n"), std::string::npos);
    EXPECT_NE(text.find("<-gHeapDump"), std::string::npos) << text;
    EXPECT_NE(text.find("TOTAL USED SPACE = "), std::string::npos);
#if !MORVANE_SANITIZED
    EXPECT_NE(text.find(" ACTIVE block of "), std::string::npos);
    EXPECT_NE(text.find("dump:OK - end of heap\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" FREE block of "), std::string::npos);
#endif
    std::fclose(f);
    // Frees the odd-numbered blocks, which had to stay in use until the dump was taken.
    for (size_t i = 1; i < blocks.size(); i += 2)
        std::free(blocks[i]);
}

} // namespace
