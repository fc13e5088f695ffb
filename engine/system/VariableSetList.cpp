/*
 * Stores one number and one bit row per list entry, with the bit rows packed end to end in a
 * single word array. Every change of shape goes through resize, which rebuilds that array when the
 * capacity or column count changes and clears the rows that come into use. Row 0 has bits but no
 * value, and counts in neither rows nor capacity.
 */
#include "system/VariableSetList.h"

#include <algorithm>
#include <cstring>

#include "runtime/ExecError.h"

VariableSetList::VariableSetList() {
    values_.name = "VariableSetList values";
    bits_.name = "VariableSetList bits";
}

VariableSetList::VariableSetList(int n, int m, const char* name) : VariableSetList() {
    name_.set(name);
    resize(n, m, 0);
}

VariableSetList::~VariableSetList() {
    clear();
}

void VariableSetList::clear() {
    count_ = capacity_ = columns_ = 0;
    values_.release();
    bits_.release();
}

void VariableSetList::resize(int n, int m, int c) {
    if (n < 0) n = 0;
    if (m < 0) m = 0;
    const int cap = std::max(c, n);
    // The length test makes the first call allocate even for a 0 by 0 shape, so row 0 exists
    // afterwards.
    if (cap != capacity_ || m != columns_ || bits_.length() == 0) {
        const int old_w = words_per_row(), new_w = m / 32 + 1;
        UVector fresh;
        fresh.name = bits_.name;
        fresh.resize((cap + 1) * new_w, 0);
        const int keep = std::min(count_, cap), w = std::min(old_w, new_w);
        for (int r = 0; r <= keep && bits_.length() > 0; r++)
            std::memcpy(fresh.data() + 1 + size_t(r) * new_w, row_words(r), w * sizeof(uint32_t));
        if (m < columns_) // columns past the new count go
            for (int r = 0; r <= keep; r++) {
                uint32_t* words = fresh.data() + 1 + size_t(r) * new_w;
                // With m = 40 a row has 2 words and bit is 9, so the mask keeps columns 32 to 40.
                // With m = 31 bit is 0 and the last word is kept whole.
                const int bit = (m + 1) & 31;
                if (bit) words[new_w - 1] &= (1u << bit) - 1;
            }
        bits_.move(fresh);
        values_.resize(cap, cap);
        capacity_ = cap;
        columns_ = m;
    }
    for (int r = count_ + 1; r <= n; r++) {
        values_.data()[r] = 0;
        std::memset(row_words(r), 0, words_per_row() * sizeof(uint32_t));
    }
    count_ = n;
}

void VariableSetList::reset(const char* name, int n, int m, int c) {
    name_.set(name);
    // Makes resize treat rows 1..n as new and clear them.
    count_ = 0;
    resize(n, m, c);
}

void VariableSetList::number_rows() {
    for (int r = 1; r <= count_; r++) {
        values_.data()[r] = r;
        std::memset(row_words(r), 0, words_per_row() * sizeof(uint32_t));
    }
}

bool VariableSetList::any_bit(int r) const {
    if (r < 0 || r > count_) return false;
    const uint32_t* w = row_words(r);
    for (int i = 0; i < words_per_row(); i++)
        if (w[i]) return true;
    return false;
}

int VariableSetList::next_bit(int r, int k) const {
    if (r < 0 || r > count_) return 0;
    const uint32_t* w = row_words(r);
    for (int c = k + 1; c <= columns_;) {
        const uint32_t word = w[c >> 5] >> (c & 31);
        if (word == 0) {
            // Jumps to the next word: from c = 6 to 32. If column 40 is the next one set, ctz then
            // gives 8.
            c = (c | 31) + 1;
            continue;
        }
        c += __builtin_ctz(word);
        return c <= columns_ ? c : 0;
    }
    return 0;
}

int VariableSetList::append(int a) {
    if (count_ >= capacity_) resize(count_, columns_, capacity_ * 5 / 4 + 8);
    // Passing the capacity stops resize from shrinking the list to count_ + 1.
    resize(count_ + 1, columns_, capacity_);
    values_.data()[count_] = a;
    return count_;
}

void VariableSetList::set(int r, int k) {
    if (r < 0 || r > count_ || k < 0 || k > columns_)
        Exec_Error("Bad call to VariableSetList::set");
    row_words(r)[k >> 5] |= 1u << (k & 31);
}

bool VariableSetList::test(int r, int k) const {
    if (r < 0 || r > count_ || k < 0 || k > columns_) return false;
    return (row_words(r)[k >> 5] >> (k & 31)) & 1u;
}
