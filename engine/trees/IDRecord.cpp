/*
 * Gives symbol kinds their message text and decides from a bit mask which argument counts a
 * built-in takes.
 */
#include "trees/IDRecord.h"

#include <cstring>

// Indexed by sym::Kind, so the order must follow that enum.
static const char* const kind_texts[sym::kind_count] = {
    "Nullid",
    "Literal",
    "Coordinate",
    "Variable",
    "Global",
    "Parameter",
    "StagedParameter",
    "FunctionParameter",
    "Function Argument",
    "String",
    "Function",
    "Fit",
    "DifferentialOp",
    "DifferentialFunc",
    "ArrayName",
    "RepeatVariable",
    "SumVariable",
    "MatrixName",
    "VariableArray",
    "GlobalArray",
    "ComplexVariable",
    "VectorVariable",
    "Illegal",
};

const char* symbol_kind_text(int kind) {
    return kind >= 0 && kind < sym::kind_count ? kind_texts[kind] : "Illegal";
}

IDRecord::IDRecord(const char* name) : SymNode(name, (int)std::strlen(name)) {}

IDRecord::~IDRecord() = default;

bool IDRecord::accepts(int n) const {
    if (n == 0) return (arg_counts & args_none) != 0;
    // Without the upper limit, n = 5 would test 1 << 4 = 0x10, which is args_none.
    if (n < 1 || n > 4) return false;
    return (arg_counts & (1u << (n - 1))) != 0;
}
