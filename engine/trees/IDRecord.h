// The symbol record of a script name, a built-in function or a constant.
#pragma once

#include <cstdint>

#include "text/SymTable.h"

class Tree;

// Symbol kinds (IDRecord::kind).
namespace sym {
enum Kind : int32_t {
    new_name = 0,
    literal = 1,
    coordinate = 2,
    variable = 3,
    global = 4,
    parameter = 5,
    staged_parameter = 6,
    user_function = 7,
    function_argument = 8,
    string = 9,
    builtin = 10,
    builtin_fit = 11,
    differential_op = 12,
    differential_function = 13,
    array = 14,
    function_array = 15,
    repeat_variable = 16,
    sum_variable = 17,
    matrix = 18,
    variable_array = 19,
    global_array = 20,
    complex_variable = 21,
    vector_variable = 22,
};
constexpr int kind_count = 23;
} // namespace sym

// The text by which messages name a kind ("Illegal" outside 0..22).
const char* symbol_kind_text(int kind);

// Bits of IDRecord::arg_counts: the accepted argument counts of a built-in.
constexpr uint8_t args_1 = 0x1;
constexpr uint8_t args_2 = 0x2;
constexpr uint8_t args_3 = 0x4;
constexpr uint8_t args_4 = 0x8;
constexpr uint8_t args_none = 0x10;

class IDRecord : public SymNode {
public:
    // A new record of the name (kind 0, no tree, every number 0); the key is its length.
    explicit IDRecord(const char* name);
    ~IDRecord() override;

    // Whether a call with n arguments (0 to 4) is accepted.
    bool accepts(int n) const;

    Tree* tree = nullptr; // not owned
    uint16_t number = 0;  // operator code, coordinate number, parameter number, ...
    uint16_t second = 0;
    int32_t kind = sym::new_name;
    uint8_t tag1 = 0; // first derivative tag of a call; the argument count of a user function
    uint8_t tag2 = 0;
    uint8_t arg_counts = 0;
    uint8_t components = 0; // two or three arguments are the components of one vector
};
