#pragma once

#include <cstdint>

// Constant tables of one grammar, as written by the table generator (tools/lrgen).
// All numbers are 1-based in the tables: state 1 is the start state, rule r is
// rules[r - 1], entry e is entry_symbols[e - 1], lookahead set k starts at
// lookahead[(k - 1) * words per set].
struct ParserTables {
    const char* name;
    // states, rules, states + rules, nonterminals, list entries, lookahead sets,
    // words per set, actions, last terminal symbol, last symbol
    int32_t dims[10];
    const char (*names)[41];    // one per symbol: terminals, then nonterminals
    const uint16_t (*rules)[3]; // action (0: none), right-hand side length, left-hand side
    const uint16_t (
        *states)[5]; // entries, shift-reduce entries, default set, default rule, first entry
    const int16_t* entry_symbols;  // symbol of each entry
    const uint16_t* entry_targets; // rule (shift-reduce entries; 0 accepts) or state (shifts)
    const uint32_t* lookahead;     // sets of 32-bit words, most significant bit first
};
