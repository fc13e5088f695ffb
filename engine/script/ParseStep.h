// The parse step of a run: the problem's parse-time store, parser, equation
// record and domain are created (once per problem), linked, and the script is
// read; the SELECT and DEBUG stores are then handed to the problem.
#pragma once

class PDEData;
class SymNode;
struct SelectorFields;

namespace ScriptParse {

// The parse hook of the job spine (engine_hooks.parse_script).
void parse_script(PDEData& pd);
// The symbol number of a script name (engine_hooks.symbol_number).
int symbol_number(const SymNode* node);
// Writes the immediate settings into the problem's fields, turns the deferred
// stores into the problem's deferred lists and files the debug requests.
void land_selectors(const SelectorFields& f, PDEData& pd);
// The immediate settings alone (the problem's fields, the program-wide settings, the
// font and the aliases): they take effect as the script is read, so that what the
// statements after a SELECT item build (plots, SAVE orders, LAMBDA) sees them.
void land_settings(const SelectorFields& f, PDEData& pd);
// A batch child of a parent with KEEPDB: the parent's DEBUG requests and switches.
void copy_debug_switches(const PDEData& from, PDEData& to);

} // namespace ScriptParse
