// The user's preferences and their file "morvane8.ini".
#pragma once

#include <cstdint>
#include <string>

#include "containers/BString.h"
#include "containers/BStringVector.h"

class Config {
public:
    static constexpr const char* file_name = "morvane8.ini";
    static constexpr int recent_limit = 20;

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Resets the defaults and reads the file in the per-user folder.
    void read_config();
    // Rewrites the whole file from the members when they differ from what was
    // last read or written (always when no file was read).
    void write_config();
    // The file's content as the members give it.
    std::string file_text();
    void set_defaults();

    uint8_t file_read = 0;
    uint8_t agreement = 0;
    uint8_t consolidate_output = 1;
    uint8_t remember_window = 1;
    uint8_t auto_load_mesh = 1;
    uint8_t auto_transfer = 1;
    uint8_t transfer_mesh_time = 0;
    uint8_t auto_backup = 1;
    uint8_t atan2_order = 0;
    int32_t threads = 4;
    int32_t default_order = 3;
    BString file_path;
    BString last_folder;
    BString font_face;
    RecentList recent{recent_limit};
    int32_t font_size = 0, font_weight = 0, font_italic = 0;
    uint8_t font_set = 0;
    uint8_t colors_set = 0;
    uint8_t colors[15] = {}; // five colours: red, green, blue
    int32_t window_x = 0, window_y = 0, window_width = 0, window_height = 0;

    // Services of the interactive program; the console program leaves them unset.
    // A warning box (title null for none); unset, the installed user-interface
    // services give the warning notice.
    static void (*warning)(const char* title, const char* text);
    // The editor font: set after [EDITFONT] is read, fetched before it is written.
    static void (*set_editor_font)(const char* face, int size, int weight, int italic);
    static void (*get_editor_font)(BString& face, int& size, int& weight, int& italic);

private:
    void make_path();
    std::string saved_text; // the content last read or written
};
