// A symbol table of IDRecords: the built-in table of the parse-time store
// (97 built-in functions and PI) and the scopes of the script's names.
#pragma once

#include "containers/BString.h"
#include "trees/IDRecord.h"
#include "text/SymTable.h"

class PDESymTable : public SymTable {
public:
    static constexpr int builtin_count = 97;

    PDESymTable();
    ~PDESymTable() override;

    // The record of a name as stored (upper case); null when absent.
    IDRecord* lookup(const char* name) const;
    // The record of a name, a new one (kind 0) inserted when absent.
    IDRecord* enter(const char* name);

    void install_builtins();
    void install_pi();
    IDRecord* install_operator(const char* name, int code, int tag1, int tag2, int arg_counts,
                               bool components, int kind);
    IDRecord* install_coordinate(const char* name, int number);

    // Deletes every record and the constant tree of PI.
    void reset();

    BString text;

private:
    Tree* pi_tree = nullptr; // owned
};
