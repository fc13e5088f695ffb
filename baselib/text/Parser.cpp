/*
 * Runs a table-driven shift-reduce parser over the tokens next_token delivers. The symbol and
 * state stacks share the index top with the values handled by grow_values, move_value and
 * free_values, so all of them must grow and move together. Each reduction calls reduce with the
 * rule's data and then treats the left-hand side as the current symbol.
 */
#include "text/Parser.h"

#include <cstdio>

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

Parser::Parser() {}

Parser::~Parser() {}

void Parser::set_tables(const ParserTables& t) {
    name = t.name;
    for (int i = 0; i < 10; ++i)
        dims[i] = t.dims[i];
    symbol_names = t.names;
    rules = t.rules;
    states = t.states;
    entry_symbols = t.entry_symbols;
    entry_targets = t.entry_targets;
    lookahead = t.lookahead;
}

const char* Parser::symbol_name(int symbol) const {
    if (!symbol_names || symbol < 0 || symbol > dims[9]) return "?";
    return symbol_names[symbol];
}

// Sets count from 1 and bits from the high end of each word. With 3 words per set, symbol 33 of
// set 2 is in word 3 + 1 = 4 under mask 0x40000000.
bool Parser::in_set(int set, int t) const {
    int words = dims[6];
    if (set < 1 || set > dims[5] || t < 0 || t >= words * 32) return false;
    uint32_t w = lookahead[(set - 1) * words + t / 32];
    return (w & (0x80000000u >> (t % 32))) != 0;
}

void Parser::nesting_exceeded(int) {
    char text[128];
    std::snprintf(text, sizeof text, "Parser %s: input nested deeper than %d stack entries", name,
                  stack_limit());
    raise_fmt(stop_parse, "%s", text);
}

void Parser::release_stacks() {
    // Swapping with an empty vector frees the memory, which clear would not promise.
    std::vector<uint16_t>().swap(symbol_stack);
    std::vector<uint16_t>().swap(state_stack);
    stack_capacity = 0;
}

// Replaces the rule's right-hand side, starting at first, by its left-hand side.
void Parser::reduce_rule(int rule, int first) {
    const uint16_t* r = rules[rule - 1];
    current_rule = rule;
    top = first;
    reduce(r[0], first, r[1] - 1);
    // The state saved at this index is the one in which the right-hand side began, so the
    // left-hand side is looked up from there.
    current_state = state_stack[top];
    symbol_stack[top] = r[2];
    reduced = 0;
}

void Parser::parse() {
    TRACE_FN("Parser::parse");
    error_flag = 0;
    // A parse ended by an exception from a slot leaves its stacks: start afresh,
    // so the value stack is grown again as well.
    release_stacks();
    current_state = 1;
    top = 0;
    kept = 0;
    if (!states) load_tables();
    if (!states || !rules || !entry_symbols || !entry_targets || dims[0] < 1) {
        char text[128];
        std::snprintf(text, sizeof text, "Parser %s has no tables", name);
        raise_uncle(text);
    }
    for (;;) {
        // Read step.
        ++top;
        // A nonzero kept is the index of a token read but not yet shifted. After a three-symbol
        // rule at 4 to 6 is reduced, the token at 7 moves down to 5.
        if (kept) {
            if (kept != top) {
                symbol_stack[top] = symbol_stack[kept];
                state_stack[top] = state_stack[kept];
                move_value(top, kept);
                reclassify(top);
            }
            kept = 0;
        } else {
            if (stack_limit() > 0 && top > stack_limit()) nesting_exceeded(top - 1);
            if (top > stack_capacity) {
                stack_capacity += growth_increment();
                // Index 0 stays unused because top is at least 1 here, hence the extra element.
                symbol_stack.resize(stack_capacity + 1);
                state_stack.resize(stack_capacity + 1);
                grow_values(stack_capacity);
            }
            state_stack[top] = (uint16_t)current_state;
            symbol_stack[top] = (uint16_t)next_token(top);
        }
        // Action step, repeated after each reduction.
        for (;;) {
            state_stack[top] = (uint16_t)current_state;
            current_token = symbol_stack[top];
            const uint16_t* st = states[current_state - 1];
            int n = st[0], m = st[1], start = st[4];
            int found = -1;
            // The first m entries hold rule numbers and the rest hold next states. With n = 3 and
            // m = 1, entry 0 reduces and entries 1 and 2 shift.
            for (int i = 0; i < n; ++i)
                if (entry_symbols[start - 1 + i] == current_token) {
                    found = i;
                    break;
                }
            if (found >= m) { // shift
                current_state = entry_targets[start - 1 + found];
                break;
            }
            if (found >= 0) { // shift and reduce
                int rule = entry_targets[start - 1 + found];
                if (rule == 0) { // accept
                    release_stacks();
                    free_values();
                    return;
                }
                // The current symbol is the last of the right-hand side: with top at 6 and length
                // 3, the rule starts at 4.
                reduce_rule(rule, top - (rules[rule - 1][1] - 1));
                continue;
            }
            kept = top;
            --top;
            // With no matching entry, the state's default rule applies if its lookahead set
            // contains the token, which is not part of the right-hand side.
            if (st[2] && in_set(st[2], current_token)) {
                int rule = st[3];
                reduce_rule(rule, kept - rules[rule - 1][1]);
                continue;
            }
            // There is no recovery: parse returns normally, so the caller must check error_flag.
            error_flag = 1;
            // The offending token stays at the kept index while it is reported.
            syntax_error(current_state, current_token, entry_symbols + start - 1, n, dims[8]);
            kept = 0;
            release_stacks();
            free_values();
            return;
        }
    }
}
