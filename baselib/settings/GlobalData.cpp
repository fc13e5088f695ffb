/*
 * Holds the program-wide settings object and fills it in two stages. The constructor, which runs
 * before main, measures the floating-point epsilon and sets the fixed texts; get_params later
 * walks the command line from left to right and turns switches into members. The version texts are
 * built from one number by build_version_texts, which set_console_program runs again with a
 * changed number. Messages about unknown switches go through a replaceable handler shared by the
 * whole program, and the static helpers at the end measure and format time.
 */
#include "settings/GlobalData.h"

#include "runtime/UIServices.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

#if defined(__x86_64__) || defined(__aarch64__)
#define MORVANE_PLATFORM_TAG "L64"
#define MORVANE_BUILD_PLATFORM " Linux64  "
#else
#define MORVANE_PLATFORM_TAG "L32"
#define MORVANE_BUILD_PLATFORM " Linux32  "
#endif

GlobalData global_data;

namespace {

constexpr const char* version_number = "8.01";

// Unset, the messages go to the installed user-interface services' halt notice.
void default_message(const char* title, const char* message) {
    halt_message(title, message);
}

GlobalData::MessageHandler message_handler = default_message;

// Looks for the first power of two that is lost when added to 1. In double precision 1 + 2^-53
// rounds back to 1, so the loop stops at i = 53 and returns 2^-52. The volatile variables force
// each step to be rounded to a double instead of being kept in a wider register or folded away.
double compute_machine_epsilon() {
    for (int i = 20; i <= 64; ++i) {
        volatile double x = std::ldexp(1.0, -i);
        volatile double sum = 1.0 + x;
        volatile double back = sum - 1.0;
        if (back != x) return 2.0 * x;
    }
    return 0.0;
}

char upper(char c) {
    // toupper is undefined for negative values other than EOF, hence the cast.
    return char(std::toupper(static_cast<unsigned char>(c)));
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits at p (0 when none), clamped to INT_MAX.
int read_decimal(const char* p) {
    long long v = 0;
    for (; is_digit(*p); ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return int(v);
}

// Hexadecimal digits at p (0 when none), clamped to INT_MAX.
int read_hex(const char* p) {
    long long v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        int d = is_digit(*p) ? *p - '0' : upper(*p) - 'A' + 10;
        v = v * 16 + d;
        if (v > INT_MAX) return INT_MAX;
    }
    return int(v);
}

// An argument that begins with '-', or with '/' and is not a path: switch
// texts hold neither a further '/' nor a '.', and name no existing file.
bool is_switch(const char* arg) {
    if (arg[0] == '-') return true;
    if (arg[0] != '/') return false;
    if (std::strchr(arg + 1, '/') || std::strchr(arg, '.')) return false;
    bool writable, directory;
    long long size;
    return !file_status(arg, writable, directory, size);
}

// A command-line text bounded to max_argument characters.
void take_argument(BString& out, const char* arg, const char* what) {
    size_t n = std::strlen(arg);
    if (n > size_t(GlobalData::max_argument)) {
        log_printf("Command line %s of %zu characters truncated to %d: %.60s...\n", what, n,
                   GlobalData::max_argument, arg);
        n = GlobalData::max_argument;
    }
    std::string text(arg, n);
    out.set(text.c_str());
}

} // namespace

// A pure virtual call: report it with the thread's traceback; the program ends.
extern "C" void __cxa_pure_virtual() {
    log_printf("PureCall Trap!\n");
    ThreadContext* ctx = own_thread_context();
    FILE* global = global_log_file();
    if (ctx && ctx->trace && global) ctx->trace->dump_n(global, 10);
    if (global) std::fflush(global);
    std::abort();
}

GlobalData::GlobalData() {
    machine_epsilon = compute_machine_epsilon();
    program_name.set("Morvane");
    // Date and time are those of compiling this source file, so they change only when it is
    // compiled again.
    build_stamp.join(MORVANE_BUILD_PLATFORM, __TIME__, "  ", __DATE__);
    help_file.set("Morvane8.chm");
    tagline.set("Finite-element solutions of partial differential equations");
    notice.set("Provided as is, without warranty of any kind.");
    contact.set("Morvane8 project");
    script_ext.set(".pde");
    drawing_ext.set(".dxf");
    log_suffix.set("_log.txt");
    graphics_ext[0].set(".pg5");
    graphics_ext[1].set(".pg6");
    graphics_ext[2].set(".pg7");
    graphics_ext[3].set(".pg8");
    // Must follow program_name, which goes into banner and name_version.
    build_version_texts(version_number);
}

GlobalData::~GlobalData() = default;

// version comes first because the other texts are made from it, for example "8.01/L64" on a 64-bit
// build.
void GlobalData::build_version_texts(const char* number) {
    version.join(number, "/" MORVANE_PLATFORM_TAG);
    long_version.join("Version ", version.c_str(), "  ", __TIME__, " ", __DATE__);
    banner.join(program_name.c_str(), " ", long_version.c_str());
    name_version.join(program_name.c_str(), " ", version.c_str());
    plot_version.copy(version);
}

void GlobalData::set_console_program() {
    // Gives "8.01n/L64". Since version is rebuilt, a call after get_params would drop the "r" that
    // -RDB appends.
    std::string number = std::string(version_number) + "n";
    build_version_texts(number.c_str());
}

void GlobalData::set_message_handler(MessageHandler handler) {
    // Null restores the default, so message_handler can be called without a test.
    message_handler = handler ? handler : default_message;
}

void GlobalData::invalid_switch(const char* arg) {
    char text[128];
    // The precision bounds the argument: 16 characters of prefix plus 80 fit the buffer.
    std::snprintf(text, sizeof text, "Invalid Switch: %.80s", arg);
    message_handler(program_name.c_str(), text);
}

// Switches take effect in order, so -E after -R clears run and -R after -E sets it again. When
// several files are named, the last one stays in path.
short GlobalData::get_params(BString& path, int argc, const char* const* argv) {
    TRACE_FN("GlobalData::get_params");
    path.set(nullptr);
    if (argc < 2 || !argv) return 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (!is_switch(arg)) {
            take_argument(path, arg, "path");
            file_named = true;
            std::string lower(path.c_str());
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // The search starts at position 1, so a text that merely begins with ".pg" does not
            // count. "run.PG7" gives version 7, and a name ending in ".pg" reads the terminator
            // and gives 0.
            size_t at = lower.size() > 1 ? lower.find(".pg", 1) : std::string::npos;
            if (at != std::string::npos) {
                view = true;
                char d = lower.c_str()[at + 3];
                graphics_version = is_digit(d) ? short(d - '0') : 0;
            }
            continue;
        }
        // For a lone "-" this points past the terminator and must not be read; arg[1] is then 0
        // and leads to the default case.
        const char* rest = arg + 2;
        switch (upper(arg[1])) {
        case 'B':
            fault_level = read_hex(rest);
            break;
        case 'D':
            drawing = true;
            break;
        case 'E':
            run = false;
            break;
        case 'F':
            flush_switch = true;
            break;
        case 'M':
            end_if_missing = true;
            break;
        case 'N':
            switch (upper(rest[0])) {
            case 0:
                no_consolidate = true;
                no_preferences = true;
                break;
            case 'M':
                no_automesh = true;
                break;
            case 'C':
                no_consolidate = true;
                break;
            case 'I':
                no_preferences = true;
                break;
            default:
                invalid_switch(arg);
                break;
            }
            break;
        case 'P':
            // Only the whole word selects definitions; other switches beginning with P mean parse
            // only.
            if (strcasecmp(arg + 1, "param") == 0) {
                // name=value definitions up to the first argument that is not one
                while (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-' &&
                       argv[i + 1][0] != '/' && std::strchr(argv[i + 1], '=')) {
                    // Advancing i here keeps the outer loop from seeing the definition again. With
                    // "-param a=1 b=2 model.pde" two definitions are taken and model.pde becomes
                    // the path.
                    const char* def = argv[++i];
                    BString text;
                    take_argument(text, def, "parameter");
                    params.append(text);
                    // The name ends at the first '=', so "x=y=2" defines x. Both lists grow
                    // together, which keeps a name at the same index as its definition.
                    std::string name(def, std::strchr(def, '=') - def);
                    BString name_text;
                    take_argument(name_text, name.c_str(), "parameter name");
                    param_names.append(name_text);
                }
            } else {
                parse_only = true;
            }
            break;
        case 'Q':
            end_if_missing = true;
            run = true;
            no_notice = true;
            break;
        case 'R':
            if (rest[0] == 0) {
                file_named = true;
                run = true;
            } else if (upper(rest[0]) == 'D') {
                // -RD gives level 1, -RDB3 level 3. Only version receives the "r"; the texts built
                // from it earlier stay as they were.
                debug_level = 1;
                if (upper(rest[1]) == 'B') {
                    if (is_digit(rest[2])) debug_level = rest[2] - '0';
                    version.append("r");
                }
            }
            break;
        case 'S':
            end_if_missing = true;
            run = true;
            no_notice = true;
            silent = true;
            break;
        case 'T':
            // -TM turns timing on, -TX and -TXX select thread check 1 and 2, and -T8 sets eight
            // threads. A bare -T sets the count to 0.
            if (upper(rest[0]) == 'M') {
                timing_switch = true;
            } else if (upper(rest[0]) == 'X') {
                set_thread_check(upper(rest[1]) == 'X' ? 2 : 1);
            } else if (rest[0] == 0 || is_digit(rest[0])) {
                thread_count = read_decimal(rest);
            }
            break;
        case 'U':
            tab_width = read_decimal(rest);
            // A bare -U, -U0 and a text without digits all end up as 4.
            if (tab_width == 0) tab_width = 4;
            tab_expand = true;
            break;
        case 'V':
            view = true;
            break;
        case 'X':
            no_notice = true;
            break;
        default:
            invalid_switch(arg);
            break;
        }
    }
    // Keeps the conversion to short in range; max_argument already holds the path well below this
    // limit.
    return short(path.length > SHRT_MAX ? SHRT_MAX : path.length);
}

void GlobalData::elapsed_text(BString& out, long long ms) {
    // The call below needs its leading :: because the member of the same name would hide the
    // global function.
    char text[64];
    ::elapsed_text(ms, text, sizeof text);
    out.set(text);
}

void GlobalData::elapsed_text_short(BString& out, long long ms) {
    long long s = ms / 1000;
    // Fractions of a second are dropped. 3725000 ms gives " 1:02:05", and 125000 ms gives "
    // 2:05".
    long long h = s / 3600, m = (s / 60) % 60, sec = s % 60;
    char text[64];
    if (h > 0)
        std::snprintf(text, sizeof text, "%2lld:%02lld:%02lld", h, m, sec);
    else
        std::snprintf(text, sizeof text, "%5lld:%02lld", s / 60, sec);
    out.set(text);
}

int GlobalData::elapsed_ms(int start) {
    uint32_t now = uint32_t(::clock_ms());
    // Unsigned subtraction stays right when the 32-bit clock wraps: start -6 and now 10 give 16.
    // Intervals must stay below 2^31 ms, about 24 days, to come out positive.
    return int(now - uint32_t(start));
}

long long GlobalData::clock_ms() {
    return ::clock_ms();
}

long long GlobalData::elapsed_seconds(long long start) {
    return (long long)std::time(nullptr) - start;
}

void GlobalData::set_precision() {
    set_precision_53();
}
