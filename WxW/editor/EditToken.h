// The script editor's colouring scanner: the base scanner configured as the
// script reader's (quotes ' and ", nested "{}" and "/**/" comments, "!" line
// comments), reading the bytes of a stretch of the editor's text.  A stretch
// starts at a line start with the scanner state recorded there, so colouring
// can resume anywhere; the state at every line start it passes is recorded.
#pragma once

#include <vector>

#include "text/BToken.h"

class EditToken : public BToken {
public:
    EditToken();

    // Scans text[0, length), the control's positions origin ... origin +
    // length; the position origin + length reads as the end of the input.
    // state: the scanner state at origin (0 at the start of the text).
    void start(const char* text, int length, int origin, int state);

    int next = 0;                          // the next position to read
    int last = 0;                          // the position that reads as the end
    int first_char = 0, last_char_pos = 0; // the current token's first and last positions

    // The state at the start of each line after origin's, in order: entry k
    // belongs to the line k + 1 after origin's line; -1 where not reached.
    std::vector<int> line_states;

    // The state of the scanner: the nesting of the comments it is inside.
    int state() const;

protected:
    int get_char() override;
    void put_back(int c) override;
    void mark_start() override;
    void mark_end() override;

private:
    const char* text = nullptr;
    int origin = 0;
    int newlines = 0; // line ends in [origin, next)
    void note_line_start();
};
