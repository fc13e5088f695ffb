/*
 * Carries out the SELECT, ALIAS, DEBUG, PRINT and RECONNECT items of a script. Most settings are
 * gathered in the parse's selectors and then landed at once in the problem data, when there is
 * any. Error limits take another path and are filed as parameters. Items that span several
 * reductions pass state through the parse data: the section header sets the section number that
 * later items use, and a DEBUG or PRINT name is stored before the action that uses it.
 */
#include <cstring>

#include "problem/PDEData.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "trees/IDRecord.h"
#include "script/ParseStep.h"
#include "script/ScriptActions.h"
#include "reader/ScriptTables.h"
#include "reader/Switches.h"

namespace {

// XERRLIM and TERRLIM count as error limits only in the form with an equals sign; ERRLIM counts in
// both forms. An entry without a symbol compares as an empty name and matches none of them.
bool is_error_limit(const PDEValue& item, bool with_equal) {
    const char* n = item.symbol ? item.symbol->name.c_str() : "";
    return !std::strcmp(n, "ERRLIM") ||
           (with_equal && (!std::strcmp(n, "XERRLIM") || !std::strcmp(n, "TERRLIM")));
}

// Immediate settings take effect as the script is read.
void land_now(PDEParserData& d) {
    // Without problem data the settings simply stay in the selectors.
    if (d.pde) ScriptParse::land_settings(d.selectors, *d.pde);
}

} // namespace

bool ScriptActions::select_debug(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::select_head:         // SELECT
    case act::initial_select_head: // INITIAL SELECT
        // 1 marks SELECT and 2 INITIAL SELECT; the number holds for the items that follow until
        // another header changes it.
        d.section = a.action == act::select_head ? 1 : 2;
        return true;
    case act::select_flag:  // SELECT name
    case act::select_onoff: // SELECT name ON/OFF
        // A bare name counts as ON, so it passes 1; otherwise the ON/OFF entry supplies the
        // integer.
        Switches::select_flags(d.selectors, (int)d.section, a.at(2),
                               a.action == act::select_flag ? 1 : a.at(3).integer,
                               d.problem ? &d.problem->stage_grid : nullptr);
        land_now(d);
        return true;
    case act::select_value:     // SELECT name = value
    case act::select_literal: { // SELECT name literal
        // The equals sign takes up entry 3, which moves the value to entry 4.
        PDEValue& value = a.at(a.action == act::select_value ? 4 : 3);
        if (is_error_limit(a.at(2), a.action == act::select_value)) {
            // The error limits are parameters, so that they can vary by stage.
            if (a.action == act::select_literal)
                value.tree = new Tree(value.number, value.position);
            // define_parameter files the tree of the value, which is why a literal, carrying just
            // a number, is first given a leaf. The selectors are not touched, so nothing has to be
            // landed.
            define_parameter(d, nullptr, a.at(2), value);
            return true;
        }
        // An expression has to reduce to a constant here, while a literal already holds its
        // number.
        double v = a.action == act::select_value ? d.constize(value) : value.number;
        Switches::selectvalue(d.selectors, (int)d.section, a.at(2), v, d.staged_min_length,
                              &d.time_range_given);
        land_now(d);
        return true;
    }
    case act::select_text: { // SELECT name "text": only FONT
        const char* n = a.at(2).symbol ? a.at(2).symbol->name.c_str() : "";
        if (std::strcmp(n, "FONT") != 0) script_error(&a.at(2).position, "BAD SELECT ITEM");
        d.selectors.font_name = a.at(3).text.c_str();
        land_now(d);
        return true;
    }
    case act::select_alias: { // ALIAS(coordinate) = "name"
        const char* n = a.at(4).symbol ? a.at(4).symbol->name.c_str() : a.at(4).text.c_str();
        // The position in this table is the alias index: ALIAS(Y) = "R" stores R in aliases[1].
        static const char* const axes[4] = {"X", "Y", "Z", "T"};
        for (int i = 0; i < 4; ++i)
            if (!std::strcmp(n, axes[i])) d.selectors.aliases[i] = a.at(6).text.c_str();
        land_now(d);
        return true;
    }
    case act::select_deltat: // SELECT DELTAT = value
        d.selectors.settings["DELTAT"] = d.constize(a.at(4));
        land_now(d);
        return true;
    case act::select_align_mesh: // ALIGN_MESH
        d.selectors.settings["ALIGN_MESH"] = 1;
        land_now(d);
        return true;
    case act::debug_item:       // DEBUG item
    case act::debug_item_level: // DEBUG item = level
        // The switch works on the name left by the debug_name action. When debug_switch returns
        // true, the level also becomes the parser's own debug level, narrowed to 8 bits; an item
        // without a level uses 1.
        if (Switches::debug_switch(d.selectors, d.debug_name.c_str(),
                                   a.action == act::debug_item ? 1 : a.at(4).integer))
            a.parser.debug = (uint8_t)(a.action == act::debug_item ? 1 : a.at(4).integer);
        return true;
    case act::debug_name: // a DEBUG or PRINT name
        // Only a plain identifier is read through its symbol; any other token gives its text, even
        // if it has a symbol.
        d.debug_name = a.at(1).symbol && a.at(1).kind == (uint32_t)ScriptGrammar::PDE_identifier
                           ? a.at(1).symbol->name.c_str()
                           : a.at(1).text.c_str();
        return true;
    case act::debug_stage_level: // ( stage, level ) of a DEBUG item
        // Names and levels are parallel lists, so both must grow together for an index to match a
        // name with its stage and level pair.
        d.selectors.debug_names.push_back(d.debug_name);
        d.selectors.debug_levels.push_back({a.at(2).integer, a.at(4).integer});
        return true;
    case act::print_item: // PRINT item
        Switches::print_item(d.selectors, d.debug_name.c_str());
        return true;
    case act::reconnect_head: // RECONNECT(
        // Turning reconnection on also turns REGRID off in the selectors.
        d.selectors.settings["RECONNECT"] = 1;
        d.selectors.settings["REGRID"] = 0;
        if (d.pde) {
            d.pde->RECONNECT = 1;
            // With current_region at 0 the individual operations are cleared before the names in
            // the parentheses are read; for any other region number they keep their values.
            if (d.current_region == 0)
                d.pde->reconnect_insert = d.pde->reconnect_purge = d.pde->reconnect_split =
                    d.pde->reconnect_swap = d.pde->reconnect_recenter = 0;
        }
        return true;
    case act::reconnect_name: { // a reconnection name
        const PDEValue& v = a.at(2);
        BString word = v.symbol ? v.symbol->name : v.text;
        // Upper case makes the word match however the script spelled it.
        word.upper();
        d.reconnect(word.c_str());
        return true;
    }
    case act::reconnect_onoff: // ON or OFF
        // ON and OFF go through the same call as the reconnection names, as words.
        d.reconnect(a.at(2).integer ? "ON" : "OFF");
        return true;
    case act::on: // ON
        a.at(1).integer = 1;
        return true;
    case act::onoff_tree: // an ON/OFF value as a tree
        // The leaf holds the entry's integer as a number, so ON becomes 1 and can stand where a
        // value tree is expected.
        a.at(1).tree = new Tree((double)a.at(1).integer, a.at(1).position);
        return true;
    default:
        return false;
    }
}
