/*
 * Keeps the variable table, whose numbers start at 1, and frees the expression trees the records
 * own.
 */
#include "script/ParseRecords.h"

#include "expr/Tree.h"

ParseRecords::ParseRecords() {
    // Fills the unused entry 0, so the first add_variable returns 1 and a variable number indexes
    // the vector directly.
    variables.resize(1);
    gvaractive.name = "gvaractive";
}

ParseRecords::~ParseRecords() {
    Tree::free_tree(&halt_condition);
    Tree::free_tree(&eigen_guess);
    Tree::free_tree(&optimisation.objective);
}

// A number out of range, 0 included, gives an empty string, not null.
const char* ParseRecords::variable_name(int v) const {
    return v >= 1 && v <= last_variable ? variables[(size_t)v].name.c_str() : "";
}

void ParseRecords::variable_names(BStringVector& out) const {
    out.resize(0, last_variable);
    for (int v = 1; v <= last_variable; v++)
        out.append(variables[(size_t)v].name);
}

int ParseRecords::add_variable(const char* name, IDRecord* symbol, uint8_t kind) {
    VariableRecord r;
    r.name.set(name);
    r.symbol = symbol;
    r.kind = kind;
    variables.push_back(std::move(r));
    last_variable = (int)variables.size() - 1;
    return last_variable;
}
