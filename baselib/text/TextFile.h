// Text sources of a parse: a window of lines from a file or from memory, the
// include stack of one parse, and source locations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "text/BFile.h"
#include "containers/BString.h"
#include "containers/BStringVector.h"

class TextFile;

// A source position: file, start column and line, end column and line.
class TextLoc {
public:
    TextLoc() = default;
    TextLoc(TextFile* file, int start_column, int start_line, int end_column, int end_line)
        : file(file), start_column(start_column), start_line(start_line), end_column(end_column),
          end_line(end_line) {}
    void clear() { *this = TextLoc(); }
    void extend(const TextLoc& other);
    void copy_start(const TextLoc& other);
    void set_start(const TextFile& f);
    void set_end(const TextFile& f);
    BString text();

    TextFile* file = nullptr;
    int32_t start_column = 0;
    int32_t start_line = 0;
    int32_t end_column = 0;
    int32_t end_line = 0;
};

class TextLocVector {
public:
    TextLocVector() = default;
    ~TextLocVector() { delete[] entries; }
    TextLocVector(const TextLocVector&) = delete;
    TextLocVector& operator=(const TextLocVector&) = delete;

    void resize(int count, int capacity);
    int append(const TextLoc& loc);
    TextLoc& operator[](int i) { return entries[i]; }
    static void report(FILE* f, const TextLoc& loc);

    int count = 0;
    int capacity = 0;
    TextLoc* entries = nullptr; // 1-based
};

class TextFile {
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool open(const char* path, int max_lines);
    bool open_lines(const char* name, const BStringVector& lines);
    // The next line (its index in the window; 0 after the last).  A line longer
    // than a text holds stops the parse there (positioned script error).
    int next_line();
    int rewind();
    int next_char();
    // Next character, white space included: a put-back character first, a line
    // feed after each line, 0 after the last line.
    int raw_char();
    // Reads on from the line and column; a line that has left the window is read
    // again from the file.
    void seek(int line, int column);
    TextLoc location() const;
    BString text(TextLoc& loc) const;
    void set_buffer_size(int n) { buffer_size = n; }
    void set_listing(FILE* f) { listing = f; }
    void set_escape(uint8_t byte) { input.set_escape(byte); }
    // Puts a character back; the next next_char returns it first.
    void put_char(int c);
    void clear_pending();
    void close();
    void destruct();

    // Text of line n (an empty text outside the window).
    const char* line_text(int n) const;
    int window_count() const { return window.length; }
    // Characters put back and not read again.
    int pending_count() const { return pending[0].length + pending[1].length; }

    int mode = 0;
    int buffer_size = 32768;
    BString name;
    int column = 0;
    int line = 0;
    int base = 0; // line number just before the window's first line
    int last = 0; // number of the window's last line
    BStringVector window;
    BFile input;
    BFile second;
    uint8_t open_flag = 0;
    uint8_t more = 0;
    uint8_t pending_mode = 0;
    BString pending[2];
    FILE* listing = nullptr;

private:
    void read_lines(int first_entry);
    void drop_trailing_empty();
    void reload_from(int line);
    std::vector<int> long_lines; // lines cut to the text limit, in order
    int max_lines = 0;
    int step = 100;
    uint8_t from_disk = 0;
};

// The include stack of one parse.
class TextFileGroup {
public:
    static constexpr int max_files = 100;
    static constexpr int max_depth = 100;

    TextFileGroup();
    ~TextFileGroup();
    TextFileGroup(const TextFileGroup&) = delete;
    TextFileGroup& operator=(const TextFileGroup&) = delete;

    bool nest_file(const char* name, const BStringVector* lines);
    bool pop_file();
    void reset(FILE* listing);
    void destruct();

    int depth = 0;
    int count = 0;
    int current_index = 0;
    int index_stack[max_depth + 1] = {};
    TextFile* files[max_files + 1] = {}; // 1-based
    TextFile* current = nullptr;
};
