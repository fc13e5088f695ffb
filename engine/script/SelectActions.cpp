#include <cstring>

#include "expr/Tree.h"
#include "script/IDRecord.h"
#include "script/ScriptActions.h"
#include "script/ScriptTables.h"
#include "script/Switches.h"

namespace {

bool is_error_limit(const PDEValue& item, bool with_equal) {
    const char* n = item.symbol ? item.symbol->name.c_str() : "";
    return !std::strcmp(n, "ERRLIM") ||
           (with_equal && (!std::strcmp(n, "XERRLIM") || !std::strcmp(n, "TERRLIM")));
}

} // namespace

bool ScriptActions::select_debug(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case 20: // SELECT
    case 21: // INITIAL SELECT
        d.section = a.action == 20 ? 1 : 2;
        return true;
    case 22: // SELECT name
    case 23: // SELECT name ON/OFF
        Switches::select_flags(d.selectors, (int)d.section, a.at(2),
                               a.action == 22 ? 1 : a.at(3).integer,
                               d.problem ? &d.problem->stage_grid : nullptr);
        return true;
    case 24:   // SELECT name = value
    case 27: { // SELECT name literal
        if (is_error_limit(a.at(2), a.action == 24)) not_available(a);
        double v = a.action == 24 ? constant(a.at(4)) : a.at(3).number;
        if (a.action == 24) Tree::free_tree(&a.at(4).tree);
        Switches::selectvalue(d.selectors, (int)d.section, a.at(2), v);
        return true;
    }
    case 26: // SELECT DELTAT = value
        d.selectors.settings["DELTAT"] = constant(a.at(4));
        Tree::free_tree(&a.at(4).tree);
        return true;
    case 33: // ALIGN_MESH
        d.selectors.settings["ALIGN_MESH"] = 1;
        return true;
    case 34: // DEBUG item
    case 35: // DEBUG item = level
        if (Switches::debug_switch(d.selectors, d.debug_name.c_str(),
                                   a.action == 34 ? 1 : a.at(4).integer))
            a.parser.debug = (uint8_t)(a.action == 34 ? 1 : a.at(4).integer);
        return true;
    case 36: // a DEBUG or PRINT name
        d.debug_name = a.at(1).symbol && a.at(1).kind == (uint32_t)ScriptGrammar::PDE_identifier
                           ? a.at(1).symbol->name.c_str()
                           : a.at(1).text.c_str();
        return true;
    case 37: // ( stage, level ) of a DEBUG item
        d.selectors.debug_names.push_back(d.debug_name);
        d.selectors.debug_levels.push_back({a.at(2).integer, a.at(4).integer});
        return true;
    case 38: // PRINT item
        Switches::print_item(d.selectors, d.debug_name.c_str());
        return true;
    case 43: // ON
        a.at(1).integer = 1;
        return true;
    default:
        return false;
    }
}
