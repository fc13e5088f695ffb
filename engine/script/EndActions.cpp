#include <filesystem>
#include <string>
#include <system_error>

#include "problem/PDEData.h"
#include "trees/ScriptError.h"
#include "runtime/TraceStack.h"
#include "script/ScriptActions.h"

namespace {

// The end-of-script checks at END.
void endup(PDEParserData& d, PDEValue& end) {
    TRACE_FN("PDEParserData::endup");
    d.tcheck(end.position);
    if (!d.boundaries_seen) script_error(&end.position, "No BOUNDARIES Specified");
    if (d.repeats.depth()) script_error(&d.repeats.top().header, "Unclosed REPEAT loop");
}

// RESTART or RESTART("name"): the restart file, looked for beside the script, gives
// the mesh and the solution to start from.
void restart(PDEParserData& d, PDEValue& at, const char* given) {
    TRACE_FN("PDEParserActions::restart");
    std::string name;
    if (given) {
        name = given;
    } else {
        std::string base = d.problem ? d.problem->script_name : std::string();
        name = d.problem && d.problem->consolidate_output ? base + "_output/" + base : base;
        name += "_restart.xfr";
    }
    PDEValue file;
    file.kind = ScriptGrammar::PDE_string;
    file.text.set(name.c_str());
    file.position = at.position;
    d.transfer_file(file, TransferRequest::restart, "Restart");
}

} // namespace

bool ScriptActions::script_end(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::paragraphs_end:      // <paragraphs> <end_key>
    case act::paragraphs_end_junk: // <paragraphs> <end_key> <junk>
        endup(d, a.at(2));
        return true;
    case act::paragraphs_eof: // <paragraphs> <eof>
        if (d.eof_check) script_error(&a.at(2).position, "Unexpected End of File");
        return true;
    case act::end_numbered: // END <integer>
        d.end_position = a.at(1).position;
        a.at(1).integer = a.at(2).integer;
        return true;
    case act::first_paragraph: // <paragraph>
    case act::next_paragraph:  // <paragraphs> <paragraph>
        d.in_material = false;
        d.in_bc_group = false;
        return true;
    case act::restart: // RESTART
        restart(d, a.at(1), nullptr);
        return true;
    case act::restart_named: // RESTART( "name" )
        restart(d, a.at(1), a.at(3).text.c_str());
        return true;
    case act::off: // OFF
        a.at(1).integer = 0;
        return true;
    default:
        return false;
    }
}
