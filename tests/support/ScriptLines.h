// Test helper: reads script lines through a script parser and keeps the first
// script error with its position.  DEFINITIONS headers open their section
// directly (region and layer given per header), so that statements of that
// section can be read without the section-header actions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/RTException.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"

class HeaderParser : public PDEParser {
public:
    explicit HeaderParser(PDEParserData* d) : PDEParser(d) {}
    std::vector<std::pair<int, int>> blocks; // (region, layer) per DEFINITIONS header
    size_t headers = 0;

protected:
    void reduce(int action, int first, int extra) override {
        if (action != 66) {
            PDEParser::reduce(action, first, extra);
            return;
        }
        store->open_definitions();
        if (headers < blocks.size()) {
            store->current_region = blocks[headers].first;
            store->current_layer = blocks[headers].second;
        }
        ++headers;
    }
};

struct ParseOutcome {
    bool failed = false; // the store would not open or the parse raised
    int category = 0;    // of the raised exception
    std::string error;   // its message
    int line = 0, column = 0;
    std::string file; // of the error's position
};

// Parses the lines as the script named (by default "e.pde").
inline ParseOutcome parse_lines(PDEParserData& d, PDEParser& parser,
                                const std::vector<std::string>& lines, const char* name = "e.pde") {
    BStringVector v;
    for (const std::string& l : lines)
        v.append(l.c_str());
    ParseOutcome r;
    if (!d.initialize(name, &v)) {
        ADD_FAILURE() << "the store did not open " << name;
        r.failed = true;
        r.error = "cannot open";
        return r;
    }
    try {
        parser.parse();
    } catch (const RTException& e) {
        r.failed = true;
        r.category = e.category;
        r.error = e.message ? e.message : "";
        if (e.position) {
            r.line = e.position->start_line;
            r.column = e.position->start_column;
            r.file = e.position->file;
        }
    }
    return r;
}
