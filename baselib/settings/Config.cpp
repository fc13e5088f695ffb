/*
 * Loads the preferences file into a Config and writes it back. read_config resets the members,
 * then a table-driven parser pulls tokens from the scanner, and its actions store the settings
 * directly in the Config. file_text turns the members back into the same syntax, and write_config
 * compares that text with saved_text to decide whether the disk is touched. The two directions
 * must agree on keywords, order of numbers and lower bounds, so a change to one needs the matching
 * change in the other.
 */
#include "settings/Config.h"

#include "runtime/UIServices.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text/AtomicFile.h"
#include "text/BToken.h"
#include "settings/ConfigTables.h"
#include "settings/GlobalData.h"
#include "runtime/Log.h"
#include "text/Parser.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

using namespace ConfigGrammar;

// These pointers are shared by all Config objects and are tested for null before use.
// set_editor_font runs in the middle of parsing, so it has to be installed before read_config for
// the saved font to reach the editor.
void (*Config::warning)(const char*, const char*) = nullptr;
void (*Config::set_editor_font)(const char*, int, int, int) = nullptr;
void (*Config::get_editor_font)(BString&, int&, int&, int&) = nullptr;

namespace {

// Action numbers of the preferences grammar.
enum {
    // The parser hands these numbers to reduce, so they must stay in step with the action numbers
    // in the grammar tables.
    act_eula = 1,
    act_atan2,
    act_transfer_time,
    act_font,
    act_colors,
    act_window,
    act_dir,
    act_threads,
    act_order,
    act_consolidate,
    act_automesh,
    act_autotransfer,
    act_autobackup,
    act_remember,
    act_recent,
    act_color,
    act_negate
};

// Clamps instead of cutting off high bits: 3000000000 becomes 2147483647 rather than a negative
// number.
int32_t to_int32(int64_t v) {
    return (int32_t)std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v));
}

// Drives one parse: next_token feeds the base class, values runs parallel to its stack, and reduce
// stores results in the Config. Failure leaves as a thrown int, which read_config catches. Scanner
// and Config are held by reference and must outlive the parser.
class ConfigParser : public Parser {
public:
    ConfigParser(ReadToken& token, Config& config) : token(token), config(config) {
        set_tables(tables);
    }

private:
    ReadToken& token;
    Config& config;
    // One element from the start, so index 0 is valid before the first grow_values.
    std::vector<int64_t> values{0};

    // Numbers are stored at the stack index the parser passes in. Strings are not stored there;
    // the actions fetch them from token.str.
    int next_token(int index) override {
        static const char* const keywords[] = {"EULA",
                                               "ATAN2",
                                               "TRANSFERMESHTIME",
                                               "EDITFONT",
                                               "EDITCOLORS",
                                               "WINDOW",
                                               "DIR",
                                               "THREADS",
                                               "DEFAULTORDER",
                                               "CONSOLIDATE_OUTPUT",
                                               "AUTOLOADMESH",
                                               "AUTOTRANSFER",
                                               "AUTOBACKUP",
                                               "REMEMBERWINDOW",
                                               "RECENTFILES",
                                               "COLORS"};
        for (;;) {
            switch (token.next_token()) {
            case BToken::tok_end:
                return CFG_end;
            case BToken::tok_ident:
                // The position is added to CFG_EULA, so the array must keep the order of the token
                // codes: THREADS at position 7 returns CFG_EULA + 7. A new keyword also needs the
                // loop bound raised.
                for (int k = 0; k < 16; ++k)
                    if (token.ident.icompare(keywords[k]) == 0) return CFG_EULA + k;
                return CFG_identifier;
            case BToken::tok_int:
                values[index] = token.ivalue;
                return CFG_integer;
            case BToken::tok_real: {
                double v = token.rvalue; // kept in range: the conversion must not trap
                // Reals are accepted as integers and lose their fraction, so 3.7 becomes 3. The
                // limits sit just inside 2^63, about 9.223e18, because converting a double beyond
                // the int64_t range is undefined.
                values[index] = std::isnan(v)  ? 0
                                : v >= 9.2e18  ? INT64_MAX
                                : v <= -9.2e18 ? INT64_MIN
                                               : (int64_t)v;
                return CFG_integer;
            }
            case BToken::tok_string:
                return CFG_string;
            case BToken::tok_comment:
                continue;
            default:
                switch (token.last_char) {
                case '-':
                    return CFG_MINUS;
                case '[':
                    return CFG_LBRACKET;
                case ']':
                    return CFG_RBRACKET;
                default:
                    // The character itself becomes the error code, so a stray '=' is reported as
                    // err=3d, while a syntax error gives err=ffff.
                    throw(int) token.last_char;
                }
            }
        }
    }
    void syntax_error(int, int, const int16_t*, int, int) override { throw 0xFFFF; }
    // One more than the capacity, so that the index equal to the capacity is valid too.
    void grow_values(int capacity) override { values.resize(capacity + 1); }
    // Nothing to do: the vector releases its storage with the parser, also after a throw.
    void free_values() override {}
    void move_value(int to, int from) override { values[to] = values[from]; }
    void clear_value(int index) override { values[index] = 0; }
    void merge_positions(int, int, int) override {}

    // first is the stack index of the rule's leftmost symbol. In a setting, v[0] to v[2] are the
    // bracket, keyword and bracket, so the first argument is v[3]. A value for the enclosing rule
    // goes back into values[first].
    void reduce(int action, int first, int) override {
        const int64_t* v = &values[first];
        Config& c = config;
        switch (action) {
        case act_eula:
            c.agreement = 1;
            break;
        case act_atan2:
            c.atan2_order = 1;
            break;
        case act_transfer_time:
            c.transfer_mesh_time = 1;
            break;
        case act_font: // [ EDITFONT ] size weight italic face
            // A size of zero or less leaves font_set at 0, and file_text then omits the entry.
            if (v[3] > 0) {
                c.font_set = 1;
                // The face comes from the scanner, not the value stack, so this action must run
                // before another string is scanned.
                c.font_face.set(token.str.c_str());
                c.font_size = to_int32(v[3]);
                c.font_weight = to_int32(v[4]);
                c.font_italic = to_int32(v[5]);
                if (Config::set_editor_font)
                    Config::set_editor_font(c.font_face.c_str(), c.font_size, c.font_weight,
                                            c.font_italic);
            }
            break;
        case act_colors:
            c.colors_set = 1;
            for (int i = 0; i < 5; ++i) {
                // Takes the packed colour apart again, lowest byte first: 1971210 yields 10, 20
                // and 30.
                int64_t rgb = v[3 + i];
                c.colors[3 * i] = (uint8_t)(rgb & 0xff);
                c.colors[3 * i + 1] = (uint8_t)((rgb >> 8) & 0xff);
                c.colors[3 * i + 2] = (uint8_t)((rgb >> 16) & 0xff);
            }
            break;
        case act_window:
            // file_text applies the same floors, so a window given as 50 -20 100 400 is kept and
            // written as 50 0 200 400.
            c.window_x = std::max(0, to_int32(v[3]));
            c.window_y = std::max(0, to_int32(v[4]));
            c.window_width = std::max(200, to_int32(v[5]));
            c.window_height = std::max(200, to_int32(v[6]));
            break;
        case act_dir:
            c.last_folder.set(token.str.c_str());
            break;
        case act_threads:
            c.threads = to_int32(v[3]);
            break;
        case act_order:
            c.default_order = to_int32(v[3]);
            break;
        case act_consolidate:
            // Any nonzero number counts as on, and file_text writes it back as 1.
            c.consolidate_output = v[3] != 0;
            break;
        case act_automesh:
            c.auto_load_mesh = v[3] != 0;
            break;
        case act_autotransfer:
            c.auto_transfer = v[3] != 0;
            break;
        case act_autobackup:
            c.auto_backup = v[3] != 0;
            break;
        case act_remember:
            c.remember_window = v[3] != 0;
            break;
        case act_recent:
            c.recent.push(token.str, true);
            break;
        case act_color: // red + 256 green + 65536 blue, wrapping instead of overflowing
            // Red 10, green 20 and blue 30 pack to 10 + 5120 + 1966080 = 1971210.
            values[first] =
                (int64_t)((uint64_t)v[0] + 256 * (uint64_t)v[1] + 65536 * (uint64_t)v[2]);
            break;
        case act_negate:
            // Unsigned because negating INT64_MIN as a signed number would overflow; here it stays
            // INT64_MIN.
            values[first] = (int64_t)(0 - (uint64_t)v[1]);
            break;
        default:
            break;
        }
    }
};

// A text in quotes that the scanner reads back unchanged: double quotes, or
// single quotes when the text holds a double quote.  Empty when no quoting can
// hold it (both quotes, or a control character that would end the string).
std::string quoted(const BString& text) {
    const char* s = text.c_str();
    bool dq = std::strchr(s, '"') != nullptr, sq = std::strchr(s, '\'') != nullptr;
    // The cast keeps bytes from 128 up, as in UTF-8 names, from counting as negative and being
    // refused as control characters.
    for (const char* p = s; *p; ++p)
        if ((unsigned char)*p < 32) return std::string();
    if (dq && sq) return std::string();
    // O'Neil goes into double quotes and a"b into single ones. An empty text gives two quote
    // characters, so an empty result still means failure alone.
    char q = dq ? '\'' : '"';
    return q + std::string(s) + q;
}

// To the global log and to the thread's own debug log.
void log_both(const char* text) {
    log_printf("%s", text);
    ThreadContext* c = thread_context();
    // The comparison keeps a thread that logs to the global file from writing the text twice.
    if (c && c->log && c->log != global_log_file()) {
        std::fputs(text, c->log);
        std::fflush(c->log);
    }
}

} // namespace

Config::Config() {
    set_defaults();
}

Config::~Config() {}

// read_config calls this too, so a setting absent from the file gets its default rather than the
// value of an earlier read. saved_text is left alone.
void Config::set_defaults() {
    file_read = 0;
    agreement = 0;
    consolidate_output = 1;
    remember_window = 1;
    auto_load_mesh = 1;
    auto_transfer = 1;
    transfer_mesh_time = 0;
    auto_backup = 1;
    atan2_order = 0;
    threads = 4;
    default_order = 3;
    last_folder.set("");
    font_face.set("");
    recent.list.release(true);
    recent.head = 0;
    font_size = font_weight = font_italic = 0;
    font_set = colors_set = 0;
    std::memset(colors, 0, sizeof colors);
    window_x = window_y = window_width = window_height = 0;
    // Recomputed on each reset, so read_config picks up a user folder that was set after this
    // object was constructed.
    make_path();
}

void Config::make_path() {
    const BString& folder = global_data.user_folder;
    // The length test also guards the index: with an empty folder the path is the bare file name,
    // relative to the current directory.
    if (folder.length && folder.text[folder.length - 1] != '/')
        file_path.join(folder.c_str(), "/", file_name);
    else
        file_path.join(folder.c_str(), file_name);
}

void Config::read_config() {
    TRACE_FN("Config::read_config");
    // Returns before set_defaults, so the members keep the values they had.
    if (global_data.no_preferences) return;
    ReadToken token('N');
    ConfigParser parser(token, *this);
    set_defaults();
    // On failure file_read stays 0 from the reset, which makes the next write_config create the
    // file even with unchanged defaults.
    if (!token.open(file_path.c_str())) {
        char text[1200];
        std::snprintf(text, sizeof text, "Can't Open %s\n", file_path.c_str());
        log_both(text);
        return;
    }
    file_read = 1;
    try {
        parser.parse();
    } catch (int code) {
        token.close();
        char text[1300];
        std::snprintf(text, sizeof text,
                      "Preference File \"%s\" is Corrupt (err=%x).\nIt will be discarded.",
                      file_path.c_str(), (unsigned)code);
        log_both((std::string(text) + "\n").c_str());
        if (warning)
            warning("Error", text);
        else
            warning_message("Error", text);
        // Actions that ran before the error have already changed the members, so the new file
        // holds those settings and defaults for the rest.
        write_config();
        return;
    }
    token.close();
    // Keeps the text the members produce, not the bytes on disk. A file with other spacing or
    // comments but the same settings is therefore not rewritten.
    saved_text = file_text();
}

// Not a pure conversion: it may refresh the font members from the editor and logs each text it has
// to leave out.
std::string Config::file_text() {
    std::string out, q;
    // Holds only fixed text and numbers. Names and paths of any length are appended through the
    // string instead.
    char line[256];
    auto dropped = [&](const char* key, const BString& s) {
        log_printf("Preference %s not written, it cannot be quoted: %s\n", key, s.c_str());
    };
    if (agreement) out += "[EULA]\n";
    if (atan2_order) out += "[ATAN2]\n";
    if (transfer_mesh_time) out += "[TRANSFERMESHTIME]\n";
    std::snprintf(line, sizeof line, "[CONSOLIDATE_OUTPUT] %d\n", consolidate_output ? 1 : 0);
    out += line;
    if (get_editor_font) get_editor_font(font_face, font_size, font_weight, font_italic);
    if (font_set) {
        if (!(q = quoted(font_face)).empty()) {
            std::snprintf(line, sizeof line, "[EDITFONT] %d %d %d ", font_size, font_weight,
                          font_italic);
            out += line + q + "\n";
        } else {
            dropped("EDITFONT", font_face);
        }
    }
    if (colors_set) {
        out += "[EDITCOLORS]\n";
        for (int i = 0; i < 5; ++i) {
            std::snprintf(line, sizeof line, "  %d %d %d\n", colors[3 * i], colors[3 * i + 1],
                          colors[3 * i + 2]);
            out += line;
        }
    }
    std::snprintf(line, sizeof line, "[THREADS] %d\n[DEFAULTORDER] %d\n[REMEMBERWINDOW] %d\n",
                  threads, default_order, remember_window ? 1 : 0);
    out += line;
    std::snprintf(line, sizeof line, "[WINDOW] %d %d %d %d\n", std::max(0, window_x),
                  std::max(0, window_y), std::max(200, window_width), std::max(200, window_height));
    out += line;
    if (last_folder.length) {
        if (!(q = quoted(last_folder)).empty())
            out += "[DIR] " + q + "\n";
        else
            dropped("DIR", last_folder);
    }
    std::snprintf(line, sizeof line,
                  "[AUTOLOADMESH] %d\n[AUTOTRANSFER] %d\n[AUTOBACKUP] %d\n[RECENTFILES] %d\n",
                  auto_load_mesh ? 1 : 0, auto_transfer ? 1 : 0, auto_backup ? 1 : 0, recent.limit);
    out += line;
    // Runs from the highest index down to 1 because reading pushes entries in file order; entry 1
    // is thus pushed last.
    for (int i = recent.length(); i >= 1; --i) {
        if (!(q = quoted(recent.recent(i))).empty())
            out += q + "\n";
        else
            dropped("RECENTFILES", recent.recent(i));
    }
    return out;
}

void Config::write_config() {
    TRACE_FN("Config::write_config");
    if (global_data.no_preferences) return;
    const std::string text = file_text();
    // Unchanged preferences are not written again: a run that changed nothing
    // never overwrites what another run saved meanwhile.
    if (file_read && text == saved_text) return;
    // Written whole under a temporary name and renamed into place, so a run that
    // starts meanwhile reads the old file or the new one, never a cut one.
    AtomicFile f;
    if (!f.open(file_path.c_str())) {
        char message[1400];
        std::snprintf(message, sizeof message, "Create failed: %s\n", file_path.c_str());
        log_printf("%s\n", f.error().c_str());
        if (warning)
            warning(nullptr, message);
        else
            warning_message(nullptr, message);
        return;
    }
    f.put(text.data(), text.size());
    // saved_text changes only after a successful commit, so a failed write is tried again on the
    // next call.
    if (!f.commit()) {
        log_printf("Write failed: %s\n", f.error().c_str());
        return;
    }
    saved_text = text;
    // From here on the file counts as read, so further calls without changes write nothing.
    file_read = 1;
}
