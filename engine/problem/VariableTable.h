// The solution variables of a problem: per variable its name, symbol, kind
// (field or global) and the attributes the equation analysis reads.  Numbers
// run from 1; the field variables come first, the globals after them.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/BString.h"
#include "containers/DVector.h"
#include "text/TextFile.h"

class SymNode;

enum VariableKind : uint8_t {
    variable_field = 1,
    variable_global = 2,
};

struct VariableRecord {
    BString name;
    SymNode* symbol = nullptr; // the script's symbol record (not owned)
    TextLoc position;          // of the declaration
    uint8_t kind = variable_field;
    uint8_t time_dependent = 0; // the variable has a time derivative in its equation
    uint8_t mode = 0;           // mode bits of its equations
    // Parts of a complex variable: the real part's number and the imaginary part's.
    int32_t real_part = 0, imag_part = 0;
    uint8_t complex_member = 0;
    uint8_t moves = 0;          // coordinate (1-3) the variable moves; 0 for none
    uint8_t has_initial_dt = 0; // an initial time derivative was given
    uint8_t component = 0;      // component index of a vector variable
    // Qualifiers of the declaration.
    double threshold = 0;
    uint8_t threshold_given = 0;
    double error_weight = 1;   // ERRWEIGHT: the factor of its cell errors
    uint8_t no_error = 0;      // the variable takes no part in the cell errors
    int32_t order = 0;         // ORDER = n
    uint8_t interpolation = 0; // 1 linear, 2 quadratic, 3 cubic; 0 not given
    // The basis order the run gives it (its declared one, else the problem's);
    // 0 until the order selection runs.
    uint8_t effective_order = 0;
    DVector values;
    double factor = 1.0;
    // The error scale: a zero range is a script error when the check is on; the
    // mean magnitude, the smallest and largest value and the range the last
    // range computation found.
    uint8_t range_check = 0;
    double mean = 0, minimum = 0, maximum = 0, range = 0;

    bool is_field() const { return kind == variable_field; }
    bool is_global() const { return kind == variable_global; }
};

class VariableTable {
public:
    // Appends a variable declared at the position; returns its number.
    int add(const char* name, SymNode* symbol, uint8_t kind, const TextLoc& at = TextLoc());
    void clear() { records.clear(); }

    int count() const { return (int)records.size(); }
    int field_count() const;
    bool valid(int v) const { return v >= 1 && v <= count(); }
    // Variable v (1 to count); any other v is an Exec_Error naming it.
    VariableRecord& operator[](int v);
    const VariableRecord& operator[](int v) const;
    // Name of variable v; null outside 1..count.
    const char* name(int v) const { return valid(v) ? records[v - 1].name.c_str() : nullptr; }
    bool is_global(int v) const { return valid(v) && records[v - 1].kind == variable_global; }
    // The first variable that moves coordinate c (1 to 3); 0 for none.
    int mover(int c) const;
    // The interpolation order class of variable v: the order the selection gave
    // it, else its declaration, else the problem's basis order.
    int order_class(int v, int basis_order) const {
        if (!valid(v)) return basis_order;
        const VariableRecord& r = records[v - 1];
        if (r.effective_order) return r.effective_order;
        if (r.order >= 1 && r.order <= 3) return r.order;
        return r.interpolation ? r.interpolation : basis_order;
    }

private:
    std::vector<VariableRecord> records; // variable v at v - 1
};
