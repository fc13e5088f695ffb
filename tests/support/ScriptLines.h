// Test helper: reads script lines through a script parser and keeps the first
// script error with its position.  DEFINITIONS headers open their section
// directly (region and layer given per header), so that statements of that
// section can be read without the section-header actions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/RTException.h"
#include "script/PDEParser.h"
#include "script/PDEParserData.h"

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
    std::string error;
    int line = 0, column = 0;
};

// Parses the lines as the script "e.pde".
inline ParseOutcome parse_lines(PDEParserData& d, PDEParser& parser,
                                const std::vector<std::string>& lines) {
    BStringVector v;
    for (const std::string& l : lines)
        v.append(l.c_str());
    ParseOutcome r;
    if (!d.initialize("e.pde", &v)) {
        r.error = "cannot open";
        return r;
    }
    try {
        parser.parse();
    } catch (const RTException& e) {
        r.error = e.message ? e.message : "";
        if (e.position) {
            r.line = e.position->start_line;
            r.column = e.position->start_column;
        }
    }
    return r;
}
