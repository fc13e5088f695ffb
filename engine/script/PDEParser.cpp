/*
 * Connects the generic table-driven parser to the parse-time store, which holds the lexer and the
 * value stack. The driver asks for tokens and stack moves through small overrides that pass
 * straight to the store. When a rule is complete, reduce runs its semantic action, widens the
 * source position, tests the floating-point flags and tracks how deep the expression tree has
 * become. Errors end in script_error or Tree::too_deep, neither of which returns.
 */
#include "script/PDEParser.h"

#include <algorithm>
#include <cfenv>
#include <string>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"
#include "script/PDEParserActions.h"
#include "reader/PDEParserData.h"
#include "reader/ScriptTables.h"

// The store gets a pointer back to its parser. The store is not owned and must outlive this
// object, whose destructor still reads it.
PDEParser::PDEParser(PDEParserData* s) : store(s) {
    name = "PDE";
    set_tables(ScriptGrammar::tables);
    store->parser = this;
}

PDEParser::~PDEParser() {
    // The back pointer is cleared only if it is still ours; a parser created later on the same
    // store keeps its own.
    if (store && store->parser == this) store->parser = nullptr;
}

int PDEParser::next_token(int index) {
    return store->readsymbol(index, false);
}

void PDEParser::syntax_error(int state, int token, const int16_t* expected, int count, int last) {
    TRACE_FN("PDEParser::syntax_error");
    log_printf("ERROR in state %d: GOT: %d(%s) WANTED: %d(%s)\n", state, token, symbol_name(token),
               count > 0 ? expected[0] : 0, symbol_name(count > 0 ? expected[0] : 0));
    ++store->syntax_errors;
    PDEValue& v = store->value(kept ? kept : top);
    std::string msg;
    if (token == ScriptGrammar::PDE_LBRACKET || token == ScriptGrammar::PDE_RBRACKET) {
        msg = std::string("Illegal symbol encountered in input:  ") + symbol_name(token) +
              "\nVersion 6 and later do not allow brackets in place of parens.";
    } else if (token == ScriptGrammar::PDE_func_ident || token == ScriptGrammar::PDE_ufunc_ident) {
        // A name that was resolved has its text in the symbol record; otherwise the text of the
        // entry is used.
        const char* text = v.symbol ? v.symbol->name.c_str() : v.text.c_str();
        msg = std::string(token == ScriptGrammar::PDE_func_ident ? "The built-in function "
                                                                 : "The user-defined function ") +
              text + " cannot be used here.";
    } else {
        msg = std::string("Morvane grammar does not allow '") + symbol_name(token) +
              "' in this location.\n";
        // The limit of 6 matches the loop below, which looks at five symbols at most: 5 candidates
        // are announced as the full list, 8 as "Some of the 8". Entries above the last terminal
        // are skipped, as they are not tokens.
        if (count < 6)
            msg += "Allowable symbols are:\n";
        else
            msg += "Some of the " + std::to_string(count) + " allowable symbols are:\n";
        for (int i = 0; i < count && i < 5; ++i)
            if (expected[i] <= last) msg += std::string(symbol_name(expected[i])) + "\n";
    }
    // The message goes through "%s" because it can contain a percent sign, which is itself a token
    // of the grammar.
    script_error(&v.position, "%s", msg.c_str());
}

void PDEParser::grow_values(int n) {
    // The entries move to a new array, so a reference obtained from store->value() is no longer
    // valid after this call.
    store->resize_values(n);
}

void PDEParser::free_values() {
    store->release_values();
}

void PDEParser::move_value(int to, int from) {
    store->value(to).move_from(store->value(from));
}

void PDEParser::clear_value(int index) {
    store->value(index).clear();
}

void PDEParser::merge_positions(int /*action*/, int first, int last) {
    if (first == last) return;
    TextLoc& a = store->value(first).position;
    const TextLoc& b = store->value(last).position;
    // Only the end is extended, and only within one file. A phrase that starts in one file and
    // ends in another keeps the position of its first entry.
    if (a.file && a.file == b.file) {
        a.end_line = b.end_line;
        a.end_column = b.end_column;
    }
}

void PDEParser::reclassify(int index) {
    // Only a plain identifier is looked up again, for a name that was read before its definition
    // took effect.
    if (store->value(index).kind == (uint32_t)ScriptGrammar::PDE_identifier)
        store->readsymbol(index, true);
}

// The reader runs with the floating-point traps masked (the parse step) and tests
// the flags after each action: an overflow, a division by zero or an invalid
// operation while a statement is read stops the script there.
static void test_fp_flags(const TextLoc& at) {
    const int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    if (!raised) return;
    // The flags are cleared before the error is raised, since script_error does not return. If
    // several are set, overflow is named first, then division by zero.
    std::feclearexcept(FE_ALL_EXCEPT);
    script_error(&at, "%s",
                 raised & FE_OVERFLOW    ? "Floating-point overflow in this statement"
                 : raised & FE_DIVBYZERO ? "Division by zero in this statement"
                                         : "Invalid floating-point operation in this statement");
}

void PDEParser::reduce(int action, int first, int extra) {
    if (action != 0) {
        // (Clearing the flags costs more than testing them: only raised ones are cleared.)
        if (std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID))
            std::feclearexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
        // The levels of the expression being built: an action that makes a new tree
        // adds one to the deepest of its operands; one that hands an operand's tree
        // on keeps its depth; a list keeps the depth of its deepest element.
        Tree* operands[8] = {};
        int deepest = 0;
        for (int i = 0; i <= extra; ++i) {
            const PDEValue& v = store->value(first + i);
            if (i < 8) operands[i] = v.tree;
            deepest = std::max(deepest, v.depth);
        }
        if (action <= ScriptGrammar::last_action)
            PDEParserActions::run(*this, action, first, extra + 1);
        merge_positions(action, first, first + extra);
        test_fp_flags(store->value(first).position);
        PDEValue& r = store->value(first);
        if (!r.tree && !r.tree2) {
            r.depth = r.list.count > 0 || r.grid.count > 0 ? deepest : 0;
        } else {
            int kept = -1;
            // Only the first eight operands can be recognised as handed on; a tree from a later
            // one counts as new and gets deepest + 1.
            for (int i = 0; i <= extra && i < 8; ++i)
                if (operands[i] == r.tree) kept = i;
            r.depth = kept >= 0 ? store->value(first + kept).depth : deepest + 1;
            // A tree that stays in entry 1 may have had operands hung into it, as with a further
            // call argument: a call of depth 2 that receives an argument of depth 5 then counts as
            // 5.
            if (kept == 0) r.depth = std::max(r.depth, deepest);
        }
        if (r.depth > max_tree_depth) Tree::too_deep(&store->value(first + extra).position);
    }
    // The operands are cleared last, as the depth and the message above still read them.
    for (int i = first + extra; i > first; --i)
        clear_value(i);
}

void PDEParser::nesting_exceeded(int index) {
    Tree::too_deep(&store->value(index).position);
}
