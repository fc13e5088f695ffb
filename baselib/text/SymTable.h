// Named nodes in balanced trees, and a stack of nested scopes.
#pragma once

#include <cstdint>

#include "containers/BString.h"

class SymNode {
public:
    SymNode(const char* name, int key);
    virtual ~SymNode();
    SymNode(const SymNode&) = delete;
    SymNode& operator=(const SymNode&) = delete;

    SymNode* right = nullptr; // greater names
    SymNode* left = nullptr;  // smaller names
    BString name;
    int32_t key = 0;     // the name's length
    uint8_t balance = 0; // 0 balanced, 1 left deeper, 2 right deeper
};

class SymTable {
public:
    SymTable();
    virtual ~SymTable();
    SymTable(const SymTable&) = delete;
    SymTable& operator=(const SymTable&) = delete;

    // Inserts node; when an equal name exists the new node is deleted and the existing returned.
    SymNode* insert(SymNode* node);
    SymNode* find(const char* name, int length) const;
    void clear();
    // Height of the tree (0 when empty).
    int height() const;

    SymNode* root = nullptr;
    int thread = 0;
};

class symtab {
public:
    symtab();
    ~symtab();
    symtab(const symtab&) = delete;
    symtab& operator=(const symtab&) = delete;

    // Opens an innermost scope and returns it.
    SymTable* nest();
    // Deletes the innermost scope; returns the table now innermost (none at depth 0).
    SymTable* pop();
    // Searches from the innermost scope outwards.
    SymNode* find(const char* name, int length) const;
    // Deletes every scope and the array; free false is not supported.
    void release(bool free);
    SymTable* innermost() const { return depth > 0 ? tables[depth] : nullptr; }

    int16_t depth = 0;
    int16_t capacity = 0;
    int16_t mark = 0;
    SymTable** tables = nullptr; // 1-based
    int thread = 0;
};
