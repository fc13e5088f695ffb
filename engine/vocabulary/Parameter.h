// The script's parameters: every name defined by value (DEFINITIONS, STAGED
// lists, named points, user functions, ARRAY and MATRIX definitions), each
// with a default definition and per-region, per-layer and per-region-and-layer
// redefinitions, the expressions locked per domain region by the analysis,
// and the dependency order with recursion reported.
#pragma once

#include "containers/NVector.h"
#include "trees/TreeVector.h"
#include "vocabulary/Table.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class IDRecord;
class TextLoc;
class Tree;

class ParamRecord {
public:
    Tree* def = nullptr;    // global definition, owned
    Tree* locked = nullptr; // expanded global expression (analysis), owned
    int32_t value_type = 9; // a ValueClass; 9 Unknown until classified
    bool regional = false;
    bool layered = false;
    bool values_given = false;
    bool constant_elements = false;
    bool optimise = false;
    bool movable_point = false;
    int32_t number = 0;
    NVector deps;                    // ascending, no repeats: the parameters its definitions name
    IDRecord* symbol = nullptr;      // not owned
    TreeVector per_region;           // by script region number
    TreeVector per_layer;            // by layer number
    TreeVectorList per_layer_region; // per layer, by region number
    TreeVector locked_region;        // by domain region (analysis)
    TreeVector elements;             // ARRAY element definitions
    TreeVectorList locked_elements;  // per domain region (analysis)
    TreeVectorList rows;             // MATRIX rows, by column
    TreeVectorTable locked_matrix;   // per domain region a list of rows (analysis)

    ParamRecord() = default;
    ParamRecord(const ParamRecord&) = delete;
    ParamRecord& operator=(const ParamRecord&) = delete;
    ~ParamRecord();

    bool is_array() const;
    bool is_matrix() const;
    bool is_function() const;
    const char* name() const;
};

// What the dependency scan needs from the rest of the problem: the constant test
// of an index expression.
class ParamScan {
public:
    virtual ~ParamScan() = default;
    // Whether the index expression is constant; then value is its integer part.
    virtual bool constant_index(const Tree* index, int& value) = 0;
};

class Parameter {
public:
    // Trees name a parameter by a signed 16-bit index.
    static constexpr int max_count = 32767;

    int32_t self_region = 0; // region, layer or element of the last self-reference
    int32_t self_param = 0;  // its parameter
    uint32_t longest_name = 0;
    NVector order; // parameter numbers in dependency order
    NVector used;  // parameters the analysed problem uses
    // The constant test, wired by the problem (not owned).  Without it the scan handles
    // literal indices only.
    ParamScan* scan = nullptr;
    // The problem's data tables (TABLE, TABLEDEF, TABULATE); a coordinate key above 100
    // names parameter key - 100.
    TableList tables;

    Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;
    ~Parameter();

    int count() const { return (int)records.size(); }
    // Record n (1 to count); any other n is "UNDEFINED PARAM".
    ParamRecord& record(int n);
    const ParamRecord& record(int n) const;

    // Appends a record without definitions for the symbol; returns its number.
    // A new record for the symbol; more than max_count records is a script error at
    // the position given (an internal error without one).
    int add(IDRecord* symbol, const TextLoc* at = nullptr);
    // Stores the tree (taken) as the default (0, 0), per region (r, 0), per layer (0, l)
    // or per layer and region (r, l).  Returns whether a definition was replaced (never
    // for the default).
    bool define(int n, int region, int layer, Tree* tree);
    // The script definition that applies at a region and layer: region-and-layer over
    // layer over region over the default.
    Tree* lookup(int n, int region, int layer) const;
    // The expression to evaluate in a domain region (0 = global): the locked expression
    // there, else the script's region entry, else the locked global, else the default.
    Tree* get(int n, int domain_region) const;
    // Region 0: the locked global tree; else the locked entry of the domain region.
    void set_locked(int n, int domain_region, Tree* tree);

    // Builds the dependency sets (what each definition names), marks parameters that
    // depend on regional ones directly or through others, raises "Recursive definition
    // of ..." for indirect recursion and fills the order.  Returns self region * 65536 +
    // self parameter (0 when no definition refers to its own parameter directly).
    int param_dependencies();
    // Every parameter p depends on directly or through others, ascending.
    void dependency_closure(int p, NVector& out) const;
    // The dependency scan of one definition of `param` (region argument `region`,
    // element `element`, column `column`), adding to deps.  Returns false when it met a
    // self-reference (and recorded it).
    bool get_modifier(const Tree* tree, NVector& deps, int region, int param, int element,
                      int column);
    // Adds to set every parameter the tree refers to, with everything it depends on.
    void mark_dependencies(const Tree* tree, NVector& set) const;

    void summarize(FILE* f, bool detail) const;
    // One name in a list of ten a line.
    void list_name(FILE* f, int n, int indent, int& running) const;

    void clear();

private:
    bool scan_walk(const Tree* t, NVector& deps, int region, int param, int element, int column);
    bool constant_index(const Tree* index, int& value) const;
    void add_table_params(const Tree* t, NVector& set, bool with_deps) const;
    // Appends to out the parameters reachable from p not yet seen (seen: one flag
    // per parameter, sized on first use), marking them seen.
    void reach(int p, std::vector<char>& seen, std::vector<uint16_t>& out) const;
    // Adds p's closure to the ascending set.
    void merge_closure(int p, NVector& set) const;
    void mark_walk(const Tree* t, NVector& set, std::vector<char>& seen,
                   std::vector<uint16_t>& members) const;
    // set = set + members, ascending without repeats (members is used up).
    static void merge_into(NVector& set, std::vector<uint16_t>& members);
    void order_by_dependencies();
    void print_tree(FILE* f, const Tree* t) const;

    std::vector<std::unique_ptr<ParamRecord>> records; // record n at n - 1
};
