// The problem-wide table of common subexpressions: the `subdef` nodes that
// Tree::link_common makes, numbered 1 to at most 32766.  The problem owns one;
// it holds no trees of its own.
#pragma once

#include <unordered_map>

#include "containers/PVector.h"

class Tree;

class CSETable {
public:
    static constexpr int max_entries = 32766;

    CSETable() = default;
    CSETable(const CSETable&) = delete;
    CSETable& operator=(const CSETable&) = delete;

    int count() const { return entries.length(); }
    Tree* entry(int i) const { return static_cast<Tree*>(entries[i]); }
    // Position of node, 0 when it is not in the table.
    int find(const Tree* node) const;
    // Position of node; when absent it is appended and *added set.  The position of a new
    // entry may be max_entries + 1: the caller refuses it (nothing is stored then).
    int enter(Tree* node, bool* added);
    void clear();

private:
    PVector entries;
    std::unordered_map<const Tree*, int> positions;
};
