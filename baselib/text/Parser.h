// Table-driven LR parser driver.  A subclass supplies the tables, the token
// source, the value stack and the semantic actions.
#pragma once

#include <cstdint>
#include <vector>

#include "text/ParserTables.h"

class Parser {
public:
    Parser();
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // One parse of the whole input; ends on acceptance or after the first syntax error.
    void parse();
    bool failed() const { return error_flag != 0; }

    const char* name = "empty";
    // states, rules, states + rules (unused), nonterminals, list entries, lookahead sets,
    // words per set, actions, last terminal, last symbol
    int32_t dims[10] = {};
    const char (*symbol_names)[41] = nullptr;
    const uint16_t (*rules)[3] = nullptr;
    const uint16_t (*states)[5] = nullptr;
    const int16_t* entry_symbols = nullptr;
    const uint16_t* entry_targets = nullptr;
    const uint32_t* lookahead = nullptr;

    // Installs generated tables (name, dimensions and the six tables).
    void set_tables(const ParserTables& t);

    int num_states() const { return dims[0]; }
    int num_rules() const { return dims[1]; }
    int last_terminal() const { return dims[8]; }
    int last_symbol() const { return dims[9]; }
    int capacity() const { return stack_capacity; }
    // Symbol name for reports; "?" outside the table.
    const char* symbol_name(int symbol) const;
    // Whether terminal t is in lookahead set k (1-based).
    bool in_set(int set, int t) const;

protected:
    // Slot 0: reads the next token, stores its value at index, returns its terminal code.
    virtual int next_token(int index) = 0;
    // Slot 1: reports a syntax error; expected points to the state's entry symbols.
    virtual void syntax_error(int state, int token, const int16_t* expected, int count,
                              int last_terminal) = 0;
    // Slots 2 to 6: the value stack.
    virtual void grow_values(int new_capacity) = 0;
    virtual void free_values() = 0;
    virtual void move_value(int to, int from) = 0;
    virtual void clear_value(int index) = 0;
    virtual void merge_positions(int action, int first, int last) = 0;
    // Slot 7: stack growth increment.
    virtual int growth_increment() { return 100; }
    // Slot 8: re-classifies a kept token moved to index.
    virtual void reclassify(int /*index*/) {}
    // Slot 9: semantic action of a reduced rule over entries first .. first + extra.
    virtual void reduce(int action, int first, int extra) = 0;
    // Slot 10: loads the tables when none are installed.
    virtual void load_tables() {}
    // The deepest stack a parse may build (0: no limit), and the report of input
    // nested deeper, at the entry of the last token read; it must raise.
    virtual int stack_limit() const { return 0; }
    virtual void nesting_exceeded(int index);

    std::vector<uint16_t> symbol_stack; // 1-based
    std::vector<uint16_t> state_stack;  // 1-based
    int stack_capacity = 0;
    int top = 0;
    int kept = 0; // index of a token read but not consumed
    int current_rule = 0;
    int current_token = 0;
    int current_state = 0;
    uint8_t reduced = 0;
    uint8_t error_flag = 0;

private:
    void reduce_rule(int rule, int first);
    void release_stacks();
};
