// The script parser: the table-driven driver on the script grammar's tables,
// with the parse-time store's lexer and value stack and the semantic actions.
#pragma once

#include <cstdint>

#include "trees/Tree.h"
#include "text/Parser.h"

class PDEParserData;

class PDEParser : public Parser {
public:
    explicit PDEParser(PDEParserData* store);
    ~PDEParser() override;

    uint8_t debug = 0; // DEBUG PARSER
    PDEParserData* store;

    // The rule being reduced (for the actions' messages).
    int rule() const { return current_rule; }

protected:
    int next_token(int index) override;
    [[noreturn]] void syntax_error(int state, int token, const int16_t* expected, int count,
                                   int last_terminal) override;
    void grow_values(int new_capacity) override;
    void free_values() override;
    void move_value(int to, int from) override;
    void clear_value(int index) override;
    void merge_positions(int action, int first, int last) override;
    int growth_increment() override { return 200; }
    // Three stack entries per level cover the deepest nesting of the grammar.
    int stack_limit() const override { return 3 * max_tree_depth; }
    [[noreturn]] void nesting_exceeded(int index) override;
    void reclassify(int index) override;
    void reduce(int action, int first, int extra) override;
};
