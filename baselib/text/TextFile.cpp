/*
 * Delivers the input of a parse character by character, from a file or from lines in memory, and
 * tracks the position of what was read. A TextFile holds a sliding window in which entry i is line
 * base + i and last is base + window.length. At the end of a line raw_char calls next_line, which
 * refills the window through read_lines when it runs out. A TextLoc points to its TextFile without
 * owning it. TextFileGroup owns the files and keeps the include stack, so locations must not be
 * used after its destruct.
 */
#include "text/TextFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "text/ParseError.h"

namespace {
constexpr int kept_lines = 5; // lines a refill keeps from the old window
}

// ---------------------------------------------------------------------------
// TextLoc

void TextLoc::extend(const TextLoc& other) {
    // A range cannot span two files, so a location from another file leaves this one unchanged.
    if (file != other.file) return;
    end_column = other.end_column;
    end_line = other.end_line;
}

void TextLoc::copy_start(const TextLoc& other) {
    file = other.file;
    start_column = other.start_column;
    start_line = other.start_line;
}

void TextLoc::set_start(const TextFile& f) {
    file = const_cast<TextFile*>(&f);
    // The column is already one past the last character read, and characters put back were counted
    // too. After reading columns 1 to 5 and putting one back, 6 - 1 - 1 gives 4, the last
    // character still consumed.
    start_column = f.column - f.pending_count() - 1;
    start_line = f.line;
}

void TextLoc::set_end(const TextFile& f) {
    file = const_cast<TextFile*>(&f);
    end_column = f.column - f.pending_count() - 1;
    end_line = f.line;
}

BString TextLoc::text() {
    return file ? file->text(*this) : BString();
}

void TextLocVector::resize(int n, int cap) {
    TRACE_FN("TextLocVector::resize");
    if (n < 0 || cap < 0) raise_length_error(n, cap, "TextLocVector::resize");
    cap = std::max(cap, n);
    // Storage only grows. One extra slot is allocated because entry 0 is unused, and the copy
    // covers the whole old capacity, not just the entries counted.
    if (!entries || cap > capacity) {
        TextLoc* grown = new TextLoc[cap + 1]();
        if (entries) std::copy(entries, entries + capacity + 1, grown);
        delete[] entries;
        entries = grown;
        capacity = cap;
    }
    count = n;
}

int TextLocVector::append(const TextLoc& loc) {
    if (count >= capacity) resize(count, capacity + 8);
    entries[++count] = loc;
    return count;
}

void TextLocVector::report(FILE* f, const TextLoc& loc) {
    if (!loc.file) {
        std::fprintf(f, "TextFile=%p\n", (void*)loc.file);
        return;
    }
    std::fprintf(f, "TextFile=%p (L%d,C%d) to (L%d,C%d) %s\n", (void*)loc.file, loc.start_line,
                 loc.start_column, loc.end_line, loc.end_column, loc.file->name.c_str());
}

// ---------------------------------------------------------------------------
// TextFile

TextFile::TextFile() {}

TextFile::~TextFile() {
    destruct();
}

// Reads lines into the window from entry first on, growing it by the step up to
// the maximum, until the input ends or the window is full.
void TextFile::read_lines(int first) {
    // Entries before first are lines kept by a refill; reading continues right behind them.
    int n = first - 1;
    while (!input.at_end()) {
        if (n >= window.capacity) {
            // Leaving with input unread sets more below, which tells next_line that a refill is
            // possible.
            if (window.capacity >= max_lines) break;
            window.resize(n, std::min(max_lines, window.capacity + step));
        }
        window.length = n + 1;
        // A false result marks a line that was cut. Its number is added only if it is above the
        // last one recorded, so reading lines again adds no duplicates and the list stays sorted
        // for the binary search in next_line.
        if (!input.read_line(window[n + 1]) &&
            (long_lines.empty() || long_lines.back() < base + n + 1))
            long_lines.push_back(base + n + 1);
        ++n;
    }
    window.length = n;
    last = base + n;
    if (input.at_end()) {
        input.close_read();
        more = 0;
        drop_trailing_empty();
    } else {
        more = 1;
    }
}

// Empty lines at the end of the input carry nothing; they are dropped only once
// the input has ended, so the numbering of later lines stays right.
void TextFile::drop_trailing_empty() {
    // With 10 lines of which the last two are empty, last becomes 8. It can fall below the current
    // line if that line was itself empty.
    while (window.length > 0 && window[window.length].length == 0)
        --window.length;
    last = base + window.length;
}

bool TextFile::open(const char* path, int max) {
    TRACE_FN("TextFile::open");
    close();
    long_lines.clear();
    if (!input.open(buffer_size, path)) return false;
    name.set(path);
    max_lines = std::max(max, kept_lines + 1); // a refill must make room for new lines
    // One entry per 30 bytes of input, at least 100 and at most max_lines: 30000 bytes give 1000
    // entries and a step of 200.
    int cap = (int)std::min<int64_t>(std::max<int64_t>(input.size_at_open / 30, 100), max_lines);
    step = std::max(cap / 5, 100);
    window.release(true);
    window.create(0, cap);
    base = 0;
    read_lines(1);
    open_flag = 1;
    from_disk = 1;
    column = 1;
    line = 0;
    pending_mode = 0;
    next_line();
    return true;
}

bool TextFile::open_lines(const char* given, const BStringVector& lines) {
    close();
    name.set(given);
    window.copy(lines);
    open_flag = 1;
    from_disk = 0;
    more = 0;
    base = 0;
    last = window.length; // every given line is in the window
    column = 1;
    line = 0;
    return true;
}

int TextFile::next_line() {
    // Tested again after each refill, since the rest of the input may hold nothing but empty
    // lines, which are dropped.
    while (line + 1 > last) {
        if (!more) return 0;
        // Refill: keep the window's last lines, then read on.
        int keep = std::min(kept_lines, window.length);
        int from = window.length - keep;
        for (int i = 1; i <= keep; ++i)
            window[i].move(window[from + i]);
        base = last - keep;
        read_lines(keep + 1);
    }
    ++line;
    column = 1;
    // A cut line is reported only when the parse reaches it, not when the window reads it ahead.
    if (std::binary_search(long_lines.begin(), long_lines.end(), line)) {
        char text[96];
        std::snprintf(text, sizeof text, "Line longer than %d characters", BString::max_chars);
        Parse_Error(TextLoc(this, BString::max_chars, line, BString::max_chars, line), text);
    }
    // A line is listed whenever it becomes current, so lines passed again after a rewind are
    // listed again.
    if (listing) {
        std::fprintf(listing, "%5d| %s\n", line, line_text(line));
        std::fflush(listing);
    }
    return line - base;
}

int TextFile::rewind() {
    TRACE_FN("TextFile::rewind");
    if (from_disk && base > 0) {
        // The first lines have left the window: read the file again from its start.
        BString path(name);
        // open does not empty the put-back buffers, so that happens here. The path is a copy
        // because open sets name from it.
        clear_pending();
        if (!open(path.c_str(), max_lines)) raise_fmt(stop_parse, "Can't reopen %s", path.c_str());
        return line ? line - base : 0;
    }
    line = base;
    last = base + window.length;
    column = 1;
    clear_pending();
    return next_line();
}

const char* TextFile::line_text(int n) const {
    int i = n - base;
    // The pointer leads into the window and must not be kept across a refill or reload.
    if (i < 1 || i > window.length) return "";
    return window.entries[i].c_str();
}

int TextFile::raw_char() {
    if (pending[0].length) return (unsigned char)pending[0].pop_char();
    for (;;) {
        int i = line - base;
        if (line > 0 && i >= 1 && i <= window.length) {
            const BString& s = window.entries[i];
            if (column <= s.length) return (unsigned char)s.text[column++ - 1];
            // The line feed is not stored but produced one column past the text. For "ab", columns
            // 1 and 2 give the letters, column 3 the line feed, and column 4 leads to the next
            // line; an empty line gives just a line feed.
            if (column == s.length + 1) {
                ++column;
                return '\n';
            }
        }
        if (!next_line()) return 0;
    }
}

int TextFile::next_char() {
    int c;
    // The 0 at the end of input is not white space, so it ends the loop and reaches the caller.
    do
        c = raw_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    return c;
}

void TextFile::put_char(int c) {
    pending[pending_mode ? 1 : 0].append_char((char)c);
}

void TextFile::clear_pending() {
    pending_mode = 0;
    pending[0].set("");
    pending[1].set("");
}

void TextFile::seek(int to_line, int to_column) {
    // Lines given in memory cannot be reloaded, and a reload past the end of the input finds
    // nothing; both then fail the second check.
    if ((to_line <= base || to_line > last) && from_disk && to_line >= 1) reload_from(to_line);
    if (to_line <= base || to_line > last) raise_uncle("SEEK outside buffer.");
    line = to_line;
    column = to_column;
}

// Reads the file again from its start and fills the window from the line on.
void TextFile::reload_from(int to_line) {
    TRACE_FN("TextFile::reload_from");
    BString path(name);
    int size = buffer_size;
    input.close_read();
    if (!input.open(size, path.c_str())) raise_fmt(stop_parse, "Can't reopen %s", path.c_str());
    BString skipped;
    for (int n = 1; n < to_line && !input.at_end(); ++n)
        input.read_line(skipped);
    // The wanted line becomes entry 1. If the input ended while skipping, the window stays empty
    // and last equals base, which seek rejects.
    base = to_line - 1;
    window.length = 0;
    read_lines(1);
}

TextLoc TextFile::location() const {
    // This is the next character to be read, hence no further 1 is taken off as in set_start.
    int c = column - pending_count();
    return TextLoc(const_cast<TextFile*>(this), c, line, c, line);
}

BString TextFile::text(TextLoc& loc) const {
    // The clipped end line is written back into the caller's location.
    if (loc.end_line > last) loc.end_line = std::max(last, 0);
    int l = loc.end_line;
    int from = loc.start_line == loc.end_line ? loc.start_column : 1;
    const char* s = line_text(l);
    int len = (int)std::strlen(s);
    BString out;
    for (int c = std::max(from, 1); c <= loc.end_column; ++c) {
        if (c > len) { // past the line's end: one blank
            out.append_char(' ');
            break;
        }
        out.append_char(s[c - 1]);
    }
    return out;
}

void TextFile::close() {
    // read_lines closes the input as soon as it has ended, hence the check. The window stays, so
    // texts can still be fetched until destruct.
    if (input.state != BFile::closed) input.close_read();
    open_flag = 0;
    more = 0;
}

void TextFile::destruct() {
    close();
    window.release(true);
    base = last = line = 0;
}

// ---------------------------------------------------------------------------
// TextFileGroup

TextFileGroup::TextFileGroup() {}

TextFileGroup::~TextFileGroup() {
    destruct();
}

bool TextFileGroup::nest_file(const char* name, const BStringVector* lines) {
    TRACE_FN("TextFileGroup::nest_file");
    int found = 0;
    for (int i = 1; i <= count; ++i)
        if (files[i]->name.compare(name) == 0) found = i;
    if (depth >= max_depth)
        raise_fmt(stop_parse, "INCLUDE nested deeper than %d files at \"%s\"", max_depth, name);
    if (found) {
        // A file still being read would include itself again and again.
        bool active = found == current_index;
        // Slots 1 to depth - 1 hold the files waiting outside the current one. If file 1 includes
        // file 2, slot 1 holds 1, so file 2 naming file 1 again is caught here.
        for (int d = 1; d < depth && !active; ++d)
            active = index_stack[d] == found;
        if (active) raise_fmt(stop_parse, "File \"%s\" includes itself", name);
    } else if (count >= max_files) {
        raise_fmt(stop_parse, "More than %d INCLUDE files at \"%s\"", max_files, name);
    }
    index_stack[depth] = current_index;
    ++depth;
    if (found) {
        current_index = found;
        // A file that was finished earlier is reused from its first line; lines passed by the
        // caller are not looked at in this case.
        current = files[found];
        current->rewind();
        return true;
    }
    // Owned here until it is stored, so a read failure that throws frees it too.
    std::unique_ptr<TextFile> f(new TextFile());
    bool ok = lines ? f->open_lines(name, *lines) : f->open(name, 65536);
    if (!ok) return false;
    files[++count] = f.release();
    current_index = count;
    current = files[count];
    return true;
}

bool TextFileGroup::pop_file() {
    // The outermost file is never popped.
    if (depth < 2) return false;
    --depth;
    current_index = index_stack[depth];
    // The outer file goes on where it stopped, since line and column are its own. The popped file
    // stays in files, so locations in it remain usable.
    current = files[current_index];
    return true;
}

void TextFileGroup::reset(FILE* listing) {
    TRACE_FN("TextFileGroup::reset");
    // The listing must be set before the rewind, which already lists the first line. Included
    // files do not get it here.
    if (count > 0) files[1]->set_listing(listing);
    for (int i = 1; i <= count; ++i)
        files[i]->rewind();
    current = count > 0 ? files[1] : nullptr;
    depth = 1;
    current_index = 1;
}

void TextFileGroup::destruct() {
    for (int i = count; i >= 1; --i) {
        delete files[i];
        files[i] = nullptr;
    }
    count = 0;
    depth = 0;
    current_index = 0;
    current = nullptr;
}
