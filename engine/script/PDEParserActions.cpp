/*
 * Routes a grammar action to the group of functions that carries it out. PDEParser::reduce calls
 * run, which packs the parser, its store and the range of stack entries into one ActionArgs and
 * picks a function by the action's family. That function selects the single action itself and
 * reports whether it knew it; if not, run ends in not_available.
 */
#include "script/PDEParserActions.h"

#include <cstdint>

#include "runtime/TraceStack.h"
#include "script/ScriptActions.h"

namespace {

// The families come from the tags of the grammar (ScriptGrammar.lrg).
namespace family = ScriptGrammar::family;

} // namespace

const char* PDEParserActions::family(int action) {
    // The family number is used directly as the index, so the text table must keep the order of
    // the family numbers.
    return ScriptGrammar::family_text[ScriptGrammar::family_of(action)];
}

void PDEParserActions::run(PDEParser& p, int action, int first, int count) {
    TRACE_FN("PDEParserActions::run");
    ActionArgs a{p, *p.store, action, first, count};
    using namespace ScriptActions;
    bool done = false;
    switch (ScriptGrammar::family_of(action)) {
    // An action without a family has nothing to run and counts as done, so it is not reported.
    case family::none:
        done = true;
        break;
    case family::select_debug:
        done = select_debug(a);
        break;
    case family::small_forms:
        done = small_forms(a);
        break;
    case family::definitions:
        done = definitions(a);
        break;
    case family::declarations:
        done = declarations(a);
        break;
    case family::expressions:
        done = expressions(a);
        break;
    case family::builtin_calls:
        done = builtin_calls(a);
        break;
    case family::equations:
        done = equations(a);
        break;
    case family::boundaries:
        done = boundaries(a);
        break;
    case family::script_end:
        done = script_end(a);
        break;
    case family::staged_materials:
        done = staged_materials(a);
        break;
    case family::expression_forms:
        done = expression_forms(a);
        break;
    case family::domain_statements:
        done = domain_statements(a);
        break;
    case family::repeat_loops:
        done = repeat_loops(a);
        break;
    case family::value_lists:
        done = value_lists(a);
        break;
    case family::extrusions:
        done = extrusions(a);
        break;
    case family::batch_import:
        done = batch_import(a);
        break;
    case family::plots:
        done = plots(a);
        break;
    case family::plot_qualifiers:
        done = plot_qualifiers(a);
        break;
    case family::exports:
        done = exports(a);
        break;
    default:
        // A family without a case leaves done false and is reported like an action that its family
        // does not know.
        break;
    }
    if (!done) not_available(a);
}
