/*
 * Feeds the base scanner from a byte range of the editor's text, counting positions as the control
 * does, and packs the comment nesting into an int so that a scan can resume at a line start.
 */
#include "editor/EditToken.h"

EditToken::EditToken() {
    init_classes();
    set_script_syntax();
}

// Keeps the pointer without copying, so the caller's buffer must outlive the scan.
void EditToken::start(const char* t, int length, int o, int s) {
    text = t;
    origin = o;
    next = o;
    last = o + length;
    newlines = 0;
    line_states.clear();
    unget = 0;
    error = err_none;
    // The state: the depth in the low three bits, then one bit a level (set for
    // the bracket comment "/**/").
    depth = s & 7;
    for (int k = 0; k < depth; ++k)
        comment_stack[k] = (s >> (3 + k)) & 1 ? 2 : 1;
}

int EditToken::state() const {
    int s = depth;
    for (int k = 0; k < depth; ++k)
        if (comment_stack[k] == 2) s |= 1 << (3 + k);
    return s;
}

void EditToken::note_line_start() {
    if (next <= origin || text[next - 1 - origin] != '\n') return;
    if (line_states.size() < size_t(newlines)) line_states.resize(size_t(newlines), -1);
    line_states[size_t(newlines) - 1] = state();
}

int EditToken::get_char() {
    if (next > last) {
        ++next;
        return ' ';
    }
    // Comes before the end test, so a final newline still records the next line's state.
    note_line_start();
    if (next == last) {
        ++next;
        return 0;
    }
    const unsigned char c = (unsigned char)text[next - origin];
    ++next;
    if (c == '\n') ++newlines;
    // 0 is reserved for the end, so a zero byte in the text reads as a blank.
    return c ? c : ' ';
}

void EditToken::put_back(int) {
    --next;
    if (next >= origin && next < last && text[next - origin] == '\n') --newlines;
}

void EditToken::mark_start() {
    first_char = next - 1 < origin ? origin : next - 1;
}

void EditToken::mark_end() {
    last_char_pos = next - 1;
}
