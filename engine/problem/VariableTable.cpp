/*
 * Keeps the variables in a vector and numbers them from 1, so variable v sits at index v - 1. The
 * index operators stop on a number out of range.
 */
#include "problem/VariableTable.h"

#include <cstdio>

#include "runtime/ExecError.h"

int VariableTable::add(const char* name, SymNode* symbol, uint8_t kind, const TextLoc& at) {
    VariableRecord r;
    r.name.set(name);
    r.symbol = symbol;
    r.position = at;
    r.kind = kind;
    r.values.name = "variable values";
    records.push_back(std::move(r));
    return count();
}

int VariableTable::field_count() const {
    int n = 0;
    for (const VariableRecord& r : records)
        n += r.kind == variable_field;
    return n;
}

int VariableTable::mover(int c) const {
    for (int v = 1; v <= count(); v++)
        if (records[v - 1].moves == c) return v;
    return 0;
}

VariableRecord& VariableTable::operator[](int v) {
    // Casting the const away is allowed because this overload runs only on a non-const table; the
    // range check stays in one place.
    return const_cast<VariableRecord&>(static_cast<const VariableTable&>(*this)[v]);
}

const VariableRecord& VariableTable::operator[](int v) const {
    if (!valid(v)) {
        char text[96];
        snprintf(text, sizeof text, "Variable %d out of range (1 to %d)", v, count());
        Exec_Error(text);
    }
    return records[v - 1];
}
