#include "script/PDEParser.h"

#include <string>

#include "trees/ScriptError.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"
#include "script/PDEParserActions.h"
#include "reader/PDEParserData.h"
#include "reader/ScriptTables.h"

PDEParser::PDEParser(PDEParserData* s) : store(s) {
    name = "PDE";
    set_tables(ScriptGrammar::tables);
    store->parser = this;
}

PDEParser::~PDEParser() {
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
        const char* text = v.symbol ? v.symbol->name.c_str() : v.text.c_str();
        msg = std::string(token == ScriptGrammar::PDE_func_ident ? "The built-in function "
                                                                 : "The user-defined function ") +
              text + " cannot be used here.";
    } else {
        msg = std::string("Morvane grammar does not allow '") + symbol_name(token) +
              "' in this location.\n";
        if (count < 6)
            msg += "Allowable symbols are:\n";
        else
            msg += "Some of the " + std::to_string(count) + " allowable symbols are:\n";
        for (int i = 0; i < count && i < 5; ++i)
            if (expected[i] <= last) msg += std::string(symbol_name(expected[i])) + "\n";
    }
    script_error(&v.position, "%s", msg.c_str());
}

void PDEParser::grow_values(int n) {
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
    if (a.file && a.file == b.file) {
        a.end_line = b.end_line;
        a.end_column = b.end_column;
    }
}

void PDEParser::reclassify(int index) {
    if (store->value(index).kind == (uint32_t)ScriptGrammar::PDE_identifier)
        store->readsymbol(index, true);
}

void PDEParser::reduce(int action, int first, int extra) {
    if (action != 0) {
        if (action <= ScriptGrammar::last_action)
            PDEParserActions::run(*this, action, first, extra + 1);
        merge_positions(action, first, first + extra);
    }
    for (int i = first + extra; i > first; --i)
        clear_value(i);
}
