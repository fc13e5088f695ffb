#include "expr/ScriptError.h"
#include "runtime/TraceStack.h"
#include "script/ScriptActions.h"

namespace {

// The end-of-script checks at END.
void endup(PDEParserData& d, PDEValue& end) {
    TRACE_FN("PDEParserData::endup");
    if (!d.boundaries_seen) script_error(&end.position, "No BOUNDARIES Specified");
    if (d.repeats.depth()) script_error(&d.repeats.top().header, "Unclosed REPEAT loop");
}

} // namespace

bool ScriptActions::script_end(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case 1: // <paragraphs> <end_key>
    case 2: // <paragraphs> <end_key> <junk>
        endup(d, a.at(2));
        return true;
    case 3: // <paragraphs> <eof>
        if (d.eof_check) script_error(&a.at(2).position, "Unexpected End of File");
        return true;
    case 6: // END <integer>
        d.end_position = a.at(1).position;
        a.at(1).integer = a.at(2).integer;
        return true;
    case 13: // <paragraph>
    case 14: // <paragraphs> <paragraph>
        d.in_material = false;
        d.in_bc_group = false;
        return true;
    case 44: // OFF
        a.at(1).integer = 0;
        return true;
    default:
        return false;
    }
}
