#include "script/PDEParserActions.h"

#include <cstdint>

#include "runtime/TraceStack.h"
#include "script/ScriptActions.h"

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

// The family of an action number; 0 for one outside the table.
int family_of(int action) {
    return action >= 1 && action <= 485 ? action_family[action] : 0;
}

} // namespace

const char* PDEParserActions::family(int action) {
    return family_text[family_of(action)];
}

void PDEParserActions::run(PDEParser& p, int action, int first, int count) {
    TRACE_FN("PDEParserActions::run");
    ActionArgs a{p, *p.store, action, first, count};
    using namespace ScriptActions;
    bool done = false;
    switch (family_of(action)) {
    case 0:
        // Actions with no effect of their own.
        done = action == 15 || action == 67 || action == 427 || action == 428 || action == 470;
        break;
    case 1:
        done = select_debug(a);
        break;
    case 2:
        done = small_forms(a);
        break;
    case 3:
        done = definitions(a);
        break;
    case 4:
        done = declarations(a);
        break;
    case 5:
        done = expressions(a);
        break;
    case 6:
        done = builtin_calls(a);
        break;
    case 7:
        done = equations(a);
        break;
    case 8:
        done = boundaries(a);
        break;
    case 10:
        done = script_end(a);
        break;
    case 14:
        done = staged_materials(a);
        break;
    case 16:
        done = expression_forms(a);
        break;
    case 17:
        done = domain_statements(a);
        break;
    case 19:
        done = repeat_loops(a);
        break;
    case 15:
        done = value_lists(a);
        break;
    default: // extrusions, plots, exports, BATCH and IMPORT
        break;
    }
    if (!done) not_available(a);
}
