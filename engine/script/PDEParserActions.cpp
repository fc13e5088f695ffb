#include "script/PDEParserActions.h"

#include <cstdint>

#include "expr/ScriptError.h"
#include "runtime/TraceStack.h"
#include "script/PDEParser.h"
#include "script/PDEParserData.h"
#include "script/ScriptTables.h"

namespace {

// Statement family of each action (index: action number; 0 none).
const uint8_t action_family[486] = {
    0,  10, 10, 10, 18, 17, 10, 0,  18, 18, 18, 18, 18, 10, 10, 0,  7,  9,  8,  17, 1,  1,  1,  1,
    1,  1,  1,  1,  14, 1,  12, 12, 12, 1,  1,  1,  1,  1,  1,  1,  1,  1,  5,  1,  10, 2,  1,  7,
    7,  7,  7,  7,  7,  17, 17, 4,  4,  17, 17, 17, 4,  4,  4,  4,  4,  4,  17, 0,  3,  3,  3,  3,
    14, 2,  3,  4,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  2,  3,  3,  3,
    3,  14, 14, 14, 2,  4,  4,  2,  2,  2,  2,  2,  4,  4,  4,  4,  4,  2,  4,  15, 15, 15, 15, 15,
    15, 15, 3,  15, 15, 4,  4,  4,  15, 15, 3,  3,  15, 15, 15, 15, 15, 15, 15, 10, 10, 3,  2,  17,
    7,  7,  4,  7,  7,  2,  7,  7,  7,  17, 7,  7,  7,  7,  7,  17, 17, 17, 17, 17, 7,  7,  7,  7,
    7,  7,  7,  7,  9,  9,  9,  9,  9,  9,  9,  2,  9,  9,  9,  17, 9,  9,  17, 9,  18, 18, 8,  8,
    8,  8,  17, 17, 17, 8,  8,  8,  17, 8,  17, 9,  9,  9,  17, 17, 14, 14, 7,  8,  8,  8,  17, 8,
    8,  8,  8,  17, 8,  8,  8,  8,  14, 8,  8,  14, 8,  14, 8,  8,  8,  8,  8,  8,  8,  14, 8,  8,
    8,  8,  17, 8,  8,  8,  2,  2,  2,  2,  2,  17, 8,  8,  2,  8,  8,  8,  8,  8,  8,  8,  8,  8,
    8,  8,  8,  2,  8,  8,  16, 16, 2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  5,  14, 14, 5,  5,  5,
    5,  17, 17, 7,  7,  7,  17, 17, 17, 17, 7,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 13, 13, 13,
    11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 11, 11,
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 5,  5,  16, 16, 2,  5,  16, 5,  16, 16,
    5,  5,  2,  2,  16, 16, 16, 16, 16, 16, 16, 16, 2,  5,  5,  16, 5,  4,  4,  0,  0,  5,  16, 16,
    5,  2,  5,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  16, 16, 16, 16, 5,  5,
    5,  5,  16, 16, 16, 16, 16, 16, 16, 5,  5,  5,  16, 5,  0,  5,  5,  16, 5,  5,  5,  5,  5,  19,
    19, 19, 19, 7,  7,  7,
};

const char* const family_text[] = {"",
                                   "SELECT and DEBUG items",
                                   "arc segments, arrays and small forms",
                                   "definitions",
                                   "variable, array and matrix declarations",
                                   "expressions",
                                   "built-in function calls",
                                   "coordinates, equations and solution controls",
                                   "boundary conditions, paths and regions",
                                   "extrusions, layers and surface functions",
                                   "script end and section boundaries",
                                   "plots, monitors and histories",
                                   "plot qualifiers",
                                   "exports",
                                   "staged values, materials and condition groups",
                                   "tables, value lists and transfers",
                                   "expression forms",
                                   "section headers and domain statements",
                                   "BATCH and IMPORT",
                                   "REPEAT loops"};

// An action whose statements this build cannot carry out yet.
[[noreturn]] void not_available(PDEParser& p, int action, int first) {
    const uint16_t* r = p.rules[p.rule() - 1];
    script_error(&p.store->value(first).position,
                 "The statement %s (%s, action %d) is not available in this build",
                 p.symbol_name(r[2]), PDEParserActions::family(action), action);
}

// The end-of-script checks at END.
void endup(PDEParserData& d, PDEValue& end) {
    TRACE_FN("PDEParserData::endup");
    if (!d.boundaries_seen) script_error(&end.position, "No BOUNDARIES Specified");
}

} // namespace

const char* PDEParserActions::family(int action) {
    return action >= 1 && action <= 485 ? family_text[action_family[action]] : "";
}

void PDEParserActions::run(PDEParser& p, int action, int first, int count) {
    TRACE_FN("PDEParserActions::run");
    PDEParserData& d = *p.store;
    auto at = [&](int k) -> PDEValue& { return d.value(first + k - 1); };
    (void)count;
    switch (action) {
    case 1: // <paragraphs> <end_key>
    case 2: // <paragraphs> <end_key> <junk>
        endup(d, at(2));
        return;
    case 3: // <paragraphs> <eof>
        if (d.eof_check) script_error(&at(2).position, "Unexpected End of File");
        return;
    case 6: // END <integer>
        d.end_position = at(1).position;
        at(1).integer = at(2).integer;
        return;
    case 13: // <paragraph>
    case 14: // <paragraphs> <paragraph>
        d.in_material = false;
        d.in_bc_group = false;
        return;
    case 15:
    case 67:
    case 427:
    case 428:
    case 470:
        return; // no effect
    default:
        not_available(p, action, first);
    }
}
