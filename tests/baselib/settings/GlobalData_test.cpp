/*
 * Checks how command-line arguments become settings in a GlobalData, the texts and clocks it
 * offers, and that a pure virtual call ends the process with a report. The fixture routes messages
 * into two vectors that tests read back, and resets the switches living outside GlobalData before
 * and after each test. Most parsing rules sit in one table, whose rows each run on a new
 * GlobalData. The pure-call test stands apart from the fixture and does its work in a child
 * process.
 */
#include "settings/GlobalData.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"

// Outside the anonymous namespace, so the call cannot be devirtualised.
struct PureBase;
// Volatile makes call_f load the pointer afresh, so the compiler can't conclude which object it
// refers to.
PureBase* volatile under_construction = nullptr;
void call_f();

struct PureBase {
    // While this constructor runs, the object's dynamic type is still PureBase, even inside a
    // PureDerived. The call to f therefore lands on the pure slot and not on the override.
    PureBase() {
        under_construction = this;
        call_f();
    }
    virtual ~PureBase() = default;
    virtual void f() = 0;
};
// The override exists only so that an object can be created; the call from the base constructor
// doesn't reach it.
struct PureDerived : PureBase {
    void f() override {}
};
// Kept out of line so that the constructor makes a real virtual call and the compiler can't fold
// it.
__attribute__((noinline)) void call_f() {
    under_construction->f();
}

namespace {

std::vector<std::string> messages;
std::vector<std::string> titles;

// Pushes to both vectors on each call, so titles[i] belongs to messages[i]. The texts are copied
// into strings and stay readable after the sender's buffers are gone.
void capture(const char* title, const char* message) {
    titles.push_back(title);
    messages.push_back(message);
}

// These switches are process-wide, so a new GlobalData isn't relied on to clear them.
void reset_switches() {
    flush_switch = false;
    timing_switch = false;
    debug_level = 0;
    set_thread_check(0);
}

// One row of the parsing table. The length of path doubles as the expected return value of
// get_params, and check looks at the remaining state after parsing.
struct Case {
    const char* name;
    std::vector<const char*> args; // after the program name
    const char* path;              // expected named path
    int invalid;                   // expected "Invalid Switch" messages
    std::function<void(const GlobalData&)> check;
};

// Joins a vector that counts from 1 up to and including length. Every entry gets a closing
// semicolon, so "a=1" and "b=2" give "a=1;b=2;" and an empty vector gives "".
std::string strings(const BStringVector& v) {
    std::string s;
    for (int i = 1; i <= v.length; ++i)
        s += std::string(v[i].c_str()) + ";";
    return s;
}

class GlobalDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        titles.clear();
        GlobalData::set_message_handler(capture);
        reset_switches();
    }
    void TearDown() override {
        // Takes capture out again so that code running after the fixture doesn't keep filling the
        // vectors.
        GlobalData::set_message_handler(nullptr);
        reset_switches();
    }
};

TEST_F(GlobalDataTest, CommandLineSwitches) {
    using G = const GlobalData&;
    // Switches match in either case and may start with '-' or '/', though /work/plate.pde and /tmp
    // must come out as paths. Numbers too large saturate at INT_MAX. The -B level is hexadecimal:
    // 1f is 1 * 16 + 15 = 31. A -T followed by an unknown letter leaves an earlier count alone, so
    // -T6 -TQ keeps 6.
    const std::vector<Case> cases = {
        {"nothing",
         {},
         "",
         0,
         [](G g) {
             EXPECT_FALSE(g.file_named || g.run || g.silent || g.view);
             EXPECT_EQ(g.params.length, 0);
         }},
        {"silent run",
         {"-s", "/work/plate.pde"},
         "/work/plate.pde",
         0,
         [](G g) {
             EXPECT_TRUE(g.silent && g.end_if_missing && g.no_notice && g.run && g.file_named);
             EXPECT_FALSE(g.view);
         }},
        {"slash switches",
         {"/nm", "/X"},
         "",
         0,
         [](G g) {
             EXPECT_TRUE(g.no_automesh && g.no_notice);
             EXPECT_FALSE(g.no_consolidate || g.no_preferences);
         }},
        {"bad N letter",
         {"-NX"},
         "",
         1,
         [](G g) { EXPECT_FALSE(g.no_automesh || g.no_consolidate || g.no_preferences); }},
        {"N alone",
         {"-N"},
         "",
         0,
         [](G g) { EXPECT_TRUE(g.no_consolidate && g.no_preferences && !g.no_automesh); }},
        {"NC and ni",
         {"-NC", "-ni"},
         "",
         0,
         [](G g) { EXPECT_TRUE(g.no_consolidate && g.no_preferences); }},
        {"threads", {"-T8"}, "", 0, [](G g) { EXPECT_EQ(g.thread_count, 8); }},
        {"threads alone", {"-T"}, "", 0, [](G g) { EXPECT_EQ(g.thread_count, 0); }},
        {"threads unknown letter",
         {"-T6", "-TQ"},
         "",
         0,
         [](G g) { EXPECT_EQ(g.thread_count, 6); }},
        {"threads huge",
         {"-T99999999999999999999"},
         "",
         0,
         [](G g) { EXPECT_EQ(g.thread_count, INT_MAX); }},
        {"timing", {"-tm"}, "", 0, [](G) { EXPECT_TRUE(timing_switch); }},
        {"thread check",
         {"-TX"},
         "",
         0,
         [](G) { EXPECT_TRUE(thread_table.check && !thread_table.strict); }},
        {"strict thread check",
         {"-txx"},
         "",
         0,
         [](G) { EXPECT_TRUE(thread_table.check && thread_table.strict); }},
        {"tabs default", {"-U"}, "", 0, [](G g) { EXPECT_TRUE(g.tab_expand && g.tab_width == 4); }},
        {"tabs 8", {"-u8"}, "", 0, [](G g) { EXPECT_TRUE(g.tab_expand && g.tab_width == 8); }},
        {"tabs 0", {"-U0"}, "", 0, [](G g) { EXPECT_EQ(g.tab_width, 4); }},
        {"parameters then switch",
         {"-param", "a=1", "b=2", "-S", "x.pde"},
         "x.pde",
         0,
         [](G g) {
             // The list after -param ends at the next switch, here -S, which is still obeyed.
             EXPECT_EQ(strings(g.params), "a=1;b=2;");
             EXPECT_EQ(strings(g.param_names), "a;b;");
             EXPECT_TRUE(g.silent && g.file_named);
         }},
        {"parameters then path",
         {"-param", "a=1", "x.pde"},
         "x.pde",
         0,
         [](G g) {
             // An argument without '=' also ends the list and is then taken as the path. The word
             // param must not be mistaken for the parse-only switch -P.
             EXPECT_EQ(strings(g.params), "a=1;");
             EXPECT_EQ(strings(g.param_names), "a;");
             EXPECT_FALSE(g.parse_only);
         }},
        {"parameters with '=' in value, empty list",
         {"-PARAM", "k=x=y", "-param"},
         "",
         0,
         [](G g) {
             // The name stops at the first '=', so k=x=y is named k. A second -param with nothing
             // after it keeps the entries already stored.
             EXPECT_EQ(strings(g.params), "k=x=y;");
             EXPECT_EQ(strings(g.param_names), "k;");
         }},
        {"parse only", {"-P"}, "", 0, [](G g) { EXPECT_TRUE(g.parse_only && !g.params.length); }},
        {"parse only, not param",
         {"-parameter", "a=1"},
         "a=1",
         0,
         [](G g) { EXPECT_TRUE(g.parse_only && g.file_named); }},
        {"graphics file upper case",
         {"plot.PG8"},
         "plot.PG8",
         0,
         [](G g) { EXPECT_TRUE(g.view && g.file_named && g.graphics_version == 8); }},
        {"graphics file 6 in folder",
         {"/data/runs/heat.pg6"},
         "/data/runs/heat.pg6",
         0,
         [](G g) { EXPECT_TRUE(g.view && g.graphics_version == 6); }},
        {"pg at first character", {".pg8"}, ".pg8", 0, [](G g) { EXPECT_FALSE(g.view); }},
        {"pg without digit",
         {"a.pgx"},
         "a.pgx",
         0,
         [](G g) { EXPECT_TRUE(g.view && g.graphics_version == 0); }},
        {"later path replaces",
         {"a.pde", "b.pde"},
         "b.pde",
         0,
         [](G g) { EXPECT_TRUE(g.file_named); }},
        {"existing folder is a path", {"/tmp"}, "/tmp", 0, [](G g) { EXPECT_TRUE(g.file_named); }},
        {"fault level", {"-B1f"}, "", 0, [](G g) { EXPECT_EQ(g.fault_level, 31); }},
        {"fault level none", {"-B", "-bzz"}, "", 0, [](G g) { EXPECT_EQ(g.fault_level, 0); }},
        {"fault level huge",
         {"-Bfffffffffff"},
         "",
         0,
         [](G g) { EXPECT_EQ(g.fault_level, INT_MAX); }},
        {"run", {"-R"}, "", 0, [](G g) { EXPECT_TRUE(g.file_named && g.run); }},
        {"debug",
         {"-RD"},
         "",
         0,
         [](G g) {
             // -RD starts with the run letter but must not set run.
             EXPECT_EQ(debug_level, 1);
             EXPECT_STREQ(g.version.c_str(), "8.01/L64");
             EXPECT_FALSE(g.run);
         }},
        {"debug B",
         {"-rdb"},
         "",
         0,
         [](G g) {
             EXPECT_EQ(debug_level, 1);
             EXPECT_STREQ(g.version.c_str(), "8.01/L64r");
         }},
        {"debug B digit",
         {"-RDB7"},
         "",
         0,
         [](G g) {
             // A digit after B replaces the level 1 that plain -RDB gives.
             EXPECT_EQ(debug_level, 7);
             EXPECT_STREQ(g.version.c_str(), "8.01/L64r");
         }},
        {"R other",
         {"-RZ"},
         "",
         0,
         [](G g) { EXPECT_TRUE(!g.run && !g.file_named && debug_level == 0); }},
        {"quit",
         {"-Q"},
         "",
         0,
         [](G g) { EXPECT_TRUE(g.end_if_missing && g.run && g.no_notice && !g.silent); }},
        {"edit after silent", {"-S", "-E"}, "", 0, [](G g) { EXPECT_TRUE(g.silent && !g.run); }},
        {"simple letters",
         {"-D", "-M", "-V", "-F", "-X"},
         "",
         0,
         [](G g) {
             EXPECT_TRUE(g.drawing && g.end_if_missing && g.view && g.no_notice);
             EXPECT_TRUE(flush_switch);
         }},
        {"invalid letters",
         {"-", "-9", "-?", "-Zebra", "-K"},
         "",
         5,
         [](G g) { EXPECT_FALSE(g.file_named); }},
        {"invalid then more",
         {"-W", "-S", "p.pde"},
         "p.pde",
         1,
         [](G g) { EXPECT_TRUE(g.silent && g.file_named); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        titles.clear();
        // Needed per row: the -tm row, for one, sets timing_switch, which would otherwise still be
        // on for the rows after it.
        reset_switches();
        GlobalData g;
        std::vector<const char*> argv = {"Morvane8n"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Starts non-empty to prove that get_params clears the path when no argument names one.
        BString path("stale");
        // The count includes the program name, so the row with -s and a path passes 3.
        short n = g.get_params(path, int(argv.size()), argv.data());
        EXPECT_STREQ(path.c_str(), c.path);
        EXPECT_EQ(n, short(std::strlen(c.path)));
        // A mismatch here leaves the whole test, so later rows don't run.
        ASSERT_EQ(int(messages.size()), c.invalid);
        for (size_t i = 0; i < messages.size(); ++i) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(messages[i].rfind("Invalid Switch", 0), 0u) << messages[i];
            EXPECT_EQ(titles[i], "Morvane");
        }
        c.check(g);
    }
}

// A rejected switch is quoted in its message and doesn't stop the parsing: -Q after it still sets
// run.
TEST_F(GlobalDataTest, MessagesNameTheSwitch) {
    GlobalData g;
    const char* argv[] = {"M", "-NX", "-Q"};
    BString path;
    g.get_params(path, 3, argv);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Invalid Switch: -NX");
    EXPECT_TRUE(g.run);
}

// Overlong arguments are cut to max_argument characters, and a null entry is skipped without a
// message. The strings must outlive argv, which only points into them.
TEST_F(GlobalDataTest, OutsideTextIsBounded) {
    GlobalData g;
    std::string long_path = "/data/" + std::string(20000, 'p') + ".pde";
    std::string long_switch = "-Z" + std::string(20000, 'z');
    std::string long_param = "name=" + std::string(20000, 'v');
    const char* argv[] = {
        "M", nullptr, long_switch.c_str(), "-param", long_param.c_str(), long_path.c_str()};
    BString path;
    short n = g.get_params(path, 6, argv);
    EXPECT_EQ(n, GlobalData::max_argument);
    EXPECT_EQ(path.length, GlobalData::max_argument);
    EXPECT_EQ(std::string(path.c_str()), long_path.substr(0, GlobalData::max_argument));
    ASSERT_EQ(messages.size(), 1u);
    // The switch has 20002 characters, so the message can carry only a part of it.
    EXPECT_LT(messages[0].size(), 128u);
    ASSERT_EQ(g.params.length, 1);
    EXPECT_EQ(g.params[1].length, GlobalData::max_argument);
    EXPECT_STREQ(g.param_names[1].c_str(), "name");
    // No arguments, or none at all.
    BString p("x");
    // With a count of 0 the null argv must not be read, and the old path is still cleared.
    EXPECT_EQ(g.get_params(p, 0, nullptr), 0);
    EXPECT_STREQ(p.c_str(), "");
}

TEST_F(GlobalDataTest, DefaultsAndVersionTexts) {
    GlobalData g;
    EXPECT_EQ(g.major_version, 8);
    EXPECT_EQ(g.minor_version, 1);
    EXPECT_EQ(g.side_panel_width, 180);
    EXPECT_EQ(g.thread_max, 128);
    EXPECT_EQ(g.machine_epsilon, DBL_EPSILON);
    EXPECT_STREQ(g.version.c_str(), "8.01/L64");
    EXPECT_STREQ(g.name_version.c_str(), "Morvane 8.01/L64");
    // "Morvane " takes 8 characters, so the version starts at index 8.
    EXPECT_EQ(g.name_version.c_str()[8], '8');
    EXPECT_EQ(std::string(g.long_version.c_str()).rfind("Version 8.01/L64  ", 0), 0u);
    EXPECT_EQ(std::string(g.banner.c_str()), std::string("Morvane ") + g.long_version.c_str());
    EXPECT_STREQ(g.plot_version.c_str(), "8.01/L64");
    EXPECT_STREQ(g.output_suffix, "_output/");
    EXPECT_STREQ(g.graphics_ext[3].c_str(), ".pg8");
    EXPECT_STREQ(g.help_file.c_str(), "Morvane8.chm");
    // Changes the version texts in place, so the default texts have to be checked before this
    // call.
    g.set_console_program();
    EXPECT_STREQ(g.version.c_str(), "8.01n/L64");
    EXPECT_STREQ(g.name_version.c_str(), "Morvane 8.01n/L64");
    EXPECT_STREQ(g.plot_version.c_str(), "8.01n/L64");
    // The static object exists before main.
    EXPECT_STREQ(global_data.program_name.c_str(), "Morvane");
}

TEST_F(GlobalDataTest, ElapsedTextsAndClocks) {
    BString t;
    // 3725004 ms is 1 h, 2 min, 5 s and 4 ms. Below one hour the hour field disappears and the
    // minutes lose their leading zero.
    GlobalData::elapsed_text(t, 3600000LL + 2 * 60000 + 5004);
    EXPECT_STREQ(t.c_str(), "1:02:05.004");
    GlobalData::elapsed_text(t, 65004);
    EXPECT_STREQ(t.c_str(), "1:05.004");
    // The short form drops the milliseconds and is padded on the left to 8 characters.
    GlobalData::elapsed_text_short(t, 3600000LL + 2 * 60000 + 5004);
    EXPECT_STREQ(t.c_str(), " 1:02:05");
    GlobalData::elapsed_text_short(t, 65004);
    EXPECT_STREQ(t.c_str(), "    1:05");
    long long now = (long long)std::time(nullptr) * 1000;
    // time() counts whole seconds and can lag by almost 1000 ms, hence the wide tolerance.
    EXPECT_NEAR(double(GlobalData::clock_ms()), double(now), 2000.0);
    // The raw clock is the 32-bit wall clock.
    int start = GlobalData::elapsed_ms(0);
    // Unsigned subtraction stays right when the 32-bit clock wraps between the readings: 0x10
    // minus 0xFFFFFFF0 gives 32.
    EXPECT_LT(uint32_t(GlobalData::clock_ms()) - uint32_t(start), 1000u);
    int d = GlobalData::elapsed_ms(start);
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 1000);
    // Allows 1 because a second boundary may pass between the two readings.
    EXPECT_LE(GlobalData::elapsed_seconds((long long)std::time(nullptr)), 1);
}

TEST(GlobalDataDeathTest, PureCallIsReported) {
    // This style runs the test binary anew for the child instead of continuing from a bare fork,
    // which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is matched against the child's stderr, so the log is sent there first.
    // That redirection happens in the child and leaves the parent's log as it was.
    EXPECT_DEATH(
        {
            set_log_file(stderr, true);
            PureDerived d;
        },
        "PureCall Trap!");
}

} // namespace
