// The program-wide settings: command-line switches, version and file-name
// texts, program-wide numbers, the main objects and the millisecond clocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/BString.h"
#include "containers/BStringVector.h"

class Config;

class GlobalData {
public:
    // Receives the messages of the command-line parser ("Invalid Switch"): the
    // halt message of the program, with the program name as title.
    using MessageHandler = void (*)(const char* title, const char* message);

    bool drawing = false;               // -D: missing files are tried with the drawing extension
    bool no_notice = false;             // -X, -Q, -S: no "DONE" notice
    bool file_named = false;            // a file was named (also -R)
    bool run = false;                   // run the named script: -R, -Q, -S; cleared by -E
    bool view = false;                  // open as a graphics file: -V, or ".pg" in the name
    std::atomic<bool> menu_flag{false}; // set by the main window's menu
    std::atomic<short> running{0};      // the main loop runs while it is set
    bool end_if_missing = false;        // -M, -Q, -S: a missing named file ends the program
    bool no_automesh = false;           // -NM
    bool no_consolidate = false;        // -NC, -N
    bool no_preferences = false;        // -NI, -N
    bool parse_only = false;            // -P
    bool silent = false;                // -S
    bool tab_expand = false;            // -U
    short minor_version = 1;
    short major_version = 8;
    short graphics_version = 0; // the digit after ".pg" in a named file
    int tab_width = 0;          // -U<n>; 4 when -U is given without a width
    int fault_level = 0;        // -B<hex>
    int side_panel_width = 180;
    int thread_count = 0; // -T<n>
    int thread_max = 128;
    // SELECT SPLITNEST: the depth below which three-dimensional subdivision
    // first splits the neighbours that prefer another leg.
    std::atomic<int> split_nest{2};
    // SELECT PLOTARCS (on after every preset): surface face sets draw quadratic faces
    // curved; read when a face set finishes.
    std::atomic<bool> plot_arcs{true};
    // SELECT MINTHREAD and RDEBUG: program-wide settings of those names (0 when not
    // given).
    std::atomic<int> min_thread{0}, rdebug{0};
    double machine_epsilon = 0;
    const char* initialmesh_suffix = "_initialmesh.xfr";
    const char* restart_suffix = "_restart.xfr";
    const char* output_suffix = "_output/";

    // Main objects, set by the application object.
    void* main_window = nullptr;
    void* page_stack = nullptr;
    void* about_box = nullptr;
    Config* config = nullptr;

    BStringVector params;      // -param: the texts name=value
    BStringVector param_names; // -param: the names
    BString program_name;
    BString build_stamp;
    BString version;
    BString banner;
    BString name_version; // "Morvane 8.01/L64": first string of the graphics file
    BString long_version;
    BString plot_version;
    BString help_file;
    BString tagline;
    BString notice;
    BString contact;
    BString script_ext;
    BString drawing_ext;
    BString log_suffix;
    BString graphics_ext[4]; // ".pg5" to ".pg8"
    BString program_folder;
    BString user_folder;

    // Longest path or parameter text taken from the command line.
    static constexpr int max_argument = 4095;

    GlobalData();
    ~GlobalData();
    GlobalData(const GlobalData&) = delete;
    GlobalData& operator=(const GlobalData&) = delete;

    // The console program's version text carries "n" after the version number.
    void set_console_program();

    // Parses the command line (argv[0] is the program); path receives the named
    // file.  Returns the path's length, 0 when none.
    short get_params(BString& path, int argc, const char* const* argv);

    static void set_message_handler(MessageHandler handler);

    // "%lld:%02lld:%02lld.%03lld" from one hour on, else "%lld:%02lld.%03lld".
    static void elapsed_text(BString& out, long long ms);
    // "%2lld:%02lld:%02lld" from one hour on, else "%5lld:%02lld".
    static void elapsed_text_short(BString& out, long long ms);
    // 32-bit wall clock in milliseconds minus start (the raw clock for start 0).
    static int elapsed_ms(int start);
    // Wall clock in milliseconds since 1970.
    static long long clock_ms();
    // Seconds since 1970 minus start.
    static long long elapsed_seconds(long long start);
    // 53-bit floating-point precision.
    static void set_precision();

private:
    void build_version_texts(const char* number);
    void invalid_switch(const char* arg);
};

// The program's settings object, built before main.
extern GlobalData global_data;
