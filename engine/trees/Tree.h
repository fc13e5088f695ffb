// The expression-tree node, its constructors and in-place edits, the whole-tree
// operations (copy, equality, freeing, common subexpressions), the printers and
// the small rewriting steps shared by simplification, differentiation and the
// equation analysis.
//
// A node owns the children in its first `arity` slots; the only non-owning link
// is a `subref` node's payload, which points at its definition in the same tree.
// Symbol records are never owned, except the text of a `treestring` leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "containers/DPoint.h"
#include "containers/NVector.h"
#include "trees/OperatorTable.h"
#include "text/TextFile.h"

class BString;
class CSETable;
class IDRecord;

// Bits of Tree::flags.
constexpr uint8_t tree_keep_as_written = 0x1;
constexpr uint8_t tree_degrees = 0x4;
constexpr uint8_t tree_radians = 0x8;

// The kind of value a node yields (Tree::value_class).
enum class ValueClass : uint8_t {
    Scalar = 0,
    Vector = 1,
    Complex = 2,
    CxVector = 3,
    Array = 4,
    Matrix = 5,
    Tensor = 6,
    String = 7,
    Point = 8,
    Unknown = 9,
};

// The deepest expression tree the engine works on: the reader refuses deeper
// expressions, the analysis deeper definitions once they are written out, and the
// recursive walks stop there with the positioned "Expression too deeply nested".
constexpr int max_tree_depth = 2000;

// Derivative-tag code of time.
constexpr uint8_t time_tag = 6;
// Function number of a table argument in a `fargop` index.
constexpr int table_function_number = 2047;

class Tree {
public:
    uint8_t op = op::undef;  // operator code, 0 .. 211
    uint8_t group = 0;       // from the operator table
    uint8_t arity = 0;       // child slots in use, from the operator table
    uint8_t flags = 0;       // tree_keep_as_written, tree_degrees, tree_radians
    uint8_t rhs_class = 0;   // 0 .. 4, set by classification
    uint8_t value_class = 0; // a ValueClass, set by classification
    uint8_t space_order = 0;
    uint8_t time_order = 0;
    int32_t index = 0;
    uint8_t tags[4] = {0, 0, 0, 0}; // derivative tags 1 to 3, then the Jacobian variable
    TextLoc loc;                    // source position; empty for engine-made nodes
    // IDRecord* for named leaves and calls, const BString* (an entry of the coordinate-name
    // table) for `coordop`, an owned BString* for `treestring`.
    void* symbol = nullptr;
    // Child slots 1 to 3; slot 1 doubles as the payload (a double, a subref's target, or a
    // second number in its low half), slot 2 holds the second number of `nodexyz`.
    Tree* kids[3] = {nullptr, nullptr, nullptr};

    // Constructors; a code above 210 becomes lastop, group and arity come from the table.
    explicit Tree(int code);
    Tree(int code, const TextLoc& position);
    // The index is a signed 16-bit number: it is stored sign-extended from its low 16 bits.
    Tree(int code, int index);
    Tree(int code, int index, IDRecord* record);
    Tree(int code, IDRecord* record);
    // `realval` leaves (code 2 also for 0).
    explicit Tree(double value);
    Tree(double value, const TextLoc& position);
    // A `vector` node over three `realval` children.
    Tree(double x, double y, double z);
    // A `pointval` node over three `realval` children; only the parent carries the position.
    Tree(const DPoint3& point, const TextLoc& position);
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // A `coordop` leaf of coordinate n naming entry n of the bound coordinate-name table.
    static Tree* CoordTag(int n);
    // A `treestring` leaf owning a copy of the text.
    static Tree* new_string(const char* text, const TextLoc& position);

    // Child k (1 to 3) and its slot.
    Tree* child(int k) const { return kids[k - 1]; }
    Tree*& slot(int k) { return kids[k - 1]; }
    Tree* c1() const { return kids[0]; }
    Tree* c2() const { return kids[1]; }
    Tree* c3() const { return kids[2]; }
    uint8_t tag(int k) const { return tags[k - 1]; }
    bool has_tags() const { return (tags[0] | tags[1] | tags[2] | tags[3]) != 0; }
    bool has_time_tag() const { return tags[0] == time_tag || tags[1] == time_tag; }

    // Payload views.
    double value() const {
        double v;
        std::memcpy(&v, &kids[0], sizeof v);
        return v;
    }
    void set_value(double v) { std::memcpy(&kids[0], &v, sizeof v); }
    int32_t second() const { return half(kids[0], 0); }
    void set_second(int32_t n) { set_half(kids[0], 0, n); }
    int32_t payload_high() const { return half(kids[0], 1); }
    void set_payload_high(int32_t n) { set_half(kids[0], 1, n); }
    int32_t node_second() const { return half(kids[1], 0); } // nodexyz
    void set_node_second(int32_t n) { set_half(kids[1], 0, n); }
    Tree* target() const { return kids[0]; } // subref
    void set_target(Tree* t) { kids[0] = t; }

    IDRecord* record() const { return static_cast<IDRecord*>(symbol); }
    const BString* text_symbol() const { return static_cast<const BString*>(symbol); }
    // The name a printer shows: the record's name (coordop, treestring: the text); "" for none.
    const char* symbol_name() const;

    // Copies the classes, orders and source position of another node (none for null).
    void copy_classes(const Tree* from) {
        if (!from) return;
        rhs_class = from->rhs_class;
        value_class = from->value_class;
        space_order = from->space_order;
        time_order = from->time_order;
        loc = from->loc;
    }

    // Sets the code, group and arity (the code is not clamped; children are the caller's).
    void set_op(int code);
    void set_op_index(int code, int32_t idx);

    // Node edits and small builders.
    static Tree* new_unary(Tree* child, int code);
    static Tree* new_unary_index(Tree* child, int code, int32_t idx);
    static Tree* clone_node(const Tree* node);
    // `into` takes over everything of `from` (operator, fields, symbol, children);
    // from's node is freed.  A rewrite that must leave its caller's root node in place
    // moves its result there.
    static void move_node(Tree* into, Tree* from);
    static uint8_t angle_flags(Tree* root);
    [[noreturn]] static void illegal_operator(const Tree* node, const char* caption);

    // Whole trees.
    static Tree* copy(const Tree* tree);
    static bool equal(const Tree* a, const Tree* b);
    static void free_tree(Tree** slot);
    static void free_children(Tree* node);
    static Tree* free_node(Tree* node);
    static Tree* take_child(Tree* node, int k);
    static void set_constant(Tree* node, double value);
    static int count_nodes(const Tree* tree);
    // The number of levels of the tree (0 for none), counted without recursion.
    static int depth(const Tree* tree);
    // Raises "Expression too deeply nested" at the position (the root's when null)
    // when the tree is deeper than max_tree_depth levels.
    static void check_depth(const Tree* tree, const TextLoc* position = nullptr);
    [[noreturn]] static void too_deep(const TextLoc* position);
    static Tree* find_variable(Tree* tree, const NVector& variables);
    static int vector_size(const Tree* tree);

    // Common subexpressions: merge over a formula (called as (T, T)), then link into the table.
    static void merge_common(Tree* root, Tree* node);
    static Tree* find_equal(Tree* p, const Tree* target);
    static void link_common(Tree* tree, CSETable& table);

    // Printing.
    static void pretty_print(const Tree* tree, FILE* f, const char* prefix = nullptr,
                             const char* suffix = nullptr);
    static void dlabel(char* dest, size_t size, const char* prefix, int t1, int t2, int t3, int v);
    static void dump(const Tree* tree, FILE* f, const char* message = nullptr);

    // Rewriting steps.
    static Tree* distribute_left(Tree* p);
    static Tree* distribute_right(Tree* p);
    static Tree* sum_components(Tree* p);
    static bool convert_time_derivatives(Tree* node);
    static bool keep_plain_basis_terms(Tree* node);
    static bool strip_time_derivative(Tree* node);
    static bool coefficient_of(Tree* node, int variable, int t1, int t2);
    static void eigenvalues_to_unit(Tree* tree);
    static void basis_to_unit(Tree* tree);
    static Tree* find_coordinate_derivative(Tree* p, int variable);

private:
    static int32_t half(const Tree* w, int which) {
        int32_t h[2];
        std::memcpy(h, &w, sizeof h);
        return h[which];
    }
    static void set_half(Tree*& w, int which, int32_t n) {
        int32_t h[2];
        std::memcpy(h, &w, sizeof h);
        h[which] = n;
        std::memcpy(&w, h, sizeof h);
    }
    void init(int code);
    static void copy_fields(Tree* to, const Tree* from);
    static void release(Tree* node); // frees the node alone (and a string's text)
    static void free_slot(Tree*& slot, int depth);
    static void link_walk(Tree* node, CSETable& table, int depth);
    static void print_leaf_name(const Tree* node, const char* name, int index, FILE* f);
    static void dump_node(const Tree* node, FILE* f, int indent, int width);
    static void dump_leaf_label(const Tree* node, FILE* f, int width, int number, const char* name,
                                const char* text);
};

static_assert(sizeof(void*) == 8, "the node payload needs 64-bit pointers");
