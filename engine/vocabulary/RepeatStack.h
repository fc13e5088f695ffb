// The open REPEAT loops of a parse, innermost last.
#pragma once

#include <vector>

#include "containers/BString.h"
#include "text/TextFile.h"

struct RepeatRecord {
    BString name;
    double current = 0;
    double first = 0;
    double step = 1;
    double last = 0;
    TextLoc resume; // the header's last value: each pass reads on after it
    TextLoc header; // the REPEAT keyword, for the unclosed-loop message
};

class RepeatStack {
public:
    // The most passes one loop may make, and all loops of a parse together.
    static constexpr double max_passes = 1e6;
    static constexpr double max_total_passes = 1e6;

    // The passes a loop from first to last by step makes (its test of the last value
    // allows a rounding of 1e-5 steps); a huge number when the step does not move
    // every value of the range, which no loop may make.
    static double passes(double first, double step, double last);

    // The new record's number (1-based); current starts at first.
    int push(const char* name, double first, double step, double last, const TextLoc& resume,
             const TextLoc& header);
    void pop();
    void clear() { records.clear(); }
    int depth() const { return (int)records.size(); }
    RepeatRecord& operator[](int n) { return records[(size_t)n - 1]; }
    RepeatRecord& top() { return records.back(); }
    // Advances the top loop by its step; true when it has run its last pass.
    bool advance();
    // Passes begun by all loops of the parse.
    double total_passes = 0;

private:
    std::vector<RepeatRecord> records;
};
