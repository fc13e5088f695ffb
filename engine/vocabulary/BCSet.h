// Boundary conditions stored once and shared, and the boundary-condition sets
// of the domain's boundary entities: per variable the number of the record that
// applies (0 = none, the natural condition with value 0), stored once per
// content and referred to by number.
#pragma once

#include "containers/BString.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "trees/TreeVector.h"

#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class Tree;
class BStringVector;

// Record kinds; the listing's words are bc_kind_word().
enum BCKind : int {
    bc_none = 0,
    bc_nat = 1,   // NATURAL, LOAD
    bc_val = 2,   // VALUE
    bc_jmp = 3,   // CONTACT, POINT CONTACT
    bc_vel = 4,   // VELOCITY, or the time derivative of a mesh-moving variable
    bc_expl = 5,  // EXPLICIT
    bc_vpt = 6,   // POINT VALUE
    bc_lpt = 7,   // POINT LOAD, POINT NATURAL
    bc_velpt = 8, // POINT VELOCITY
    bc_equ = 9,
    bc_nrm = 10,
    bc_tan = 11,
    bc_fix = 12, // FREEZE
};

// The listing's word of a kind ("nat", "val", ...); "???" for any other value.
const char* bc_kind_word(int kind);

// Precedence levels of a record: along a boundary path, after a LAYER tag (or a
// SURFACE tag without a current path), after a SURFACE tag with a path, points.
enum BCOrder : int {
    bc_order_path = 0,
    bc_order_layer = 1,
    bc_order_surface = 2,
    bc_order_point = 3
};

class BCRecord {
public:
    BString text1, text2;
    Tree* value = nullptr; // owned
    LVector regions;       // domain regions the record touches (filled by the analysis)
    int kind = bc_none;
    int variable = 0; // variable number (component number for complex and vector variables)
    int order = 0;    // precedence level
    TreeVector terms1, terms2, terms3; // per listed region (filled by the analysis)
    TreeVectorList lists1, lists2;     // per listed region (filled by the analysis)
    NVector params;                    // parameters the value depends on

    BCRecord() = default;
    BCRecord(const BCRecord&) = delete;
    BCRecord& operator=(const BCRecord&) = delete;
    ~BCRecord();

    // 1-based position of the region in the region list.  An unlisted region logs
    // "UNLISTED REGION ..." to the calling thread's log and is an internal error.
    int region_index(int region) const;
};

class BCList {
public:
    BCList() = default;
    BCList(const BCList&) = delete;
    BCList& operator=(const BCList&) = delete;
    ~BCList();

    int count() const { return (int)records.size(); }
    // Record n (1 to count); any other n is an internal error.
    BCRecord& record(int n);
    const BCRecord& record(int n) const;

    // Takes the tree.  Returns the number of an existing record of the same kind,
    // variable and order whose tree is equal (the given tree is then freed), else of
    // a new record holding the tree.  Kind 0 frees the tree and returns 0.
    int add(Tree* tree, int kind, int variable, int order);
    // A new empty record (point conditions are never shared).
    int add_point();
    // Frees record n's tree and stores the new values (the tree is taken).
    void replace(int n, Tree* tree, int kind, int variable, int order);

    // Merges src into dest in place by the precedence of the kinds, growing dest to
    // src's length.  Returns 0, or the variable number of the last conflict (two
    // value-like conditions of one level with different values); the current entry
    // is kept on a conflict.
    int merge_sets(NVector& dest, const NVector& src) const;

    // Precedence of one variable: whether the incoming record replaces the current
    // entry (0 = none); sets conflict when they disagree and the current one stays.
    bool incoming_wins(int current, int incoming, bool& conflict) const;

    void clear();

private:
    struct Key {
        int kind, variable, order;
        bool operator<(const Key& o) const {
            if (kind != o.kind) return kind < o.kind;
            if (variable != o.variable) return variable < o.variable;
            return order < o.order;
        }
    };
    void index_insert(int n);
    void index_remove(int n);

    std::vector<std::unique_ptr<BCRecord>> records; // record n at n - 1
    // Shared records by kind, variable and order, numbers ascending (add_point's
    // records are not shared and stay out).
    std::map<Key, std::vector<int>> shared;
};

class BCSetTable {
public:
    BCList list;

    BCSetTable() = default;
    BCSetTable(const BCSetTable&) = delete;
    BCSetTable& operator=(const BCSetTable&) = delete;

    int set_count() const { return (int)sets.size(); }
    // Set n (1 to set count); any other n is an internal error.
    const NVector& set(int n) const;

    // 0 for a set without a non-zero entry; else the number of the stored set of
    // equal length and entries, appending a copy when there is none.
    int find_or_add(const NVector& s);
    // The number of the set of a merged into by b (precedence as merge_sets; b's
    // conflicting entries lose silently).  0 stands for the empty set.
    int merge(int a, int b);

    // The listing of every set, with the problem's variable names (1 to length).
    void print(FILE* f, const BStringVector& variable_names) const;

    void clear();

private:
    std::vector<NVector> sets; // set n at n - 1
    std::unordered_multimap<uint64_t, int> by_content;
};
