// A growable list of numbered rows, each a number (as a rule a mesh
// coefficient) with a bit set over the problem's variables: column k of a row
// is bit k & 31 of its word k / 32, for k from 0 to the column count.
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/LVector.h"
#include "containers/UVector.h"

class VariableSetList {
public:
    VariableSetList();
    // n rows with clear bits and unset values, m columns.
    VariableSetList(int n, int m, const char* name);
    ~VariableSetList();
    VariableSetList(const VariableSetList&) = delete;
    VariableSetList& operator=(const VariableSetList&) = delete;

    int rows() const { return count_; }
    int columns() const { return columns_; }
    int capacity() const { return capacity_; }
    int words_per_row() const { return columns_ / 32 + 1; }
    const char* name() const { return name_.c_str(); }
    // The number of row r (1..rows).
    int value(int r) const { return values_[r]; }

    // Row r's value := r, its bits cleared, for every row.
    void number_rows();
    bool any_bit(int r) const;
    // The next set column after k in row r (start with k = 0); 0 when none.
    int next_bit(int r, int k) const;
    // A new row of value a with clear bits, growing a full list to 5/4 of its
    // capacity plus 8; returns its number.
    int append(int a);
    // n rows of m columns with room for max(c, n); the kept rows keep their bits
    // where the shape allows.
    void resize(int n, int m, int c);
    void reset(const char* name, int n, int m, int c = 0);
    // "Bad call to VariableSetList::set" for r outside 0..rows or k outside 0..columns.
    void set(int r, int k);
    bool test(int r, int k) const;
    void clear();

private:
    uint32_t* row_words(int r) { return bits_.data() + 1 + size_t(r) * words_per_row(); }
    const uint32_t* row_words(int r) const {
        return bits_.data() + 1 + size_t(r) * words_per_row();
    }

    int32_t count_ = 0, capacity_ = 0, columns_ = 0;
    BString name_;
    LVector values_; // 1..capacity
    UVector bits_;   // rows 0..capacity, words_per_row() words each
};
