/*
 * Builds expression-tree nodes and edits them in place, keeping group and arity in step with the
 * operator by reading both from the operator table. Constructors go through init, which clamps the
 * code, while set_op takes the code as given. The node-copying helpers are shallow: children,
 * payload and symbol are shared afterwards until the caller settles which node owns them.
 */
#include "trees/Tree.h"

#include "containers/BString.h"
#include "trees/ScriptError.h"
#include "trees/TreeNames.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"

void Tree::init(int code) {
    op = clamp_op(code);
    const OperatorInfo& row = operator_table[op];
    group = row.group;
    arity = row.arity;
}

Tree::Tree(int code) {
    init(code);
}

Tree::Tree(int code, const TextLoc& position) : loc(position) {
    init(code);
}

// The cast wraps, so an idx of 40000 is stored as -25536; set_op_index and new_unary_index keep
// all 32 bits.
Tree::Tree(int code, int idx) : index((int16_t)idx) {
    init(code);
}

Tree::Tree(int code, int idx, IDRecord* rec) : index((int16_t)idx), symbol(rec) {
    init(code);
}

Tree::Tree(int code, IDRecord* rec) : symbol(rec) {
    init(code);
}

Tree::Tree(double v) {
    init(op::realval);
    set_value(v);
}

Tree::Tree(double v, const TextLoc& position) : loc(position) {
    init(op::realval);
    set_value(v);
}

Tree::Tree(double x, double y, double z) {
    init(op::vector);
    kids[0] = new Tree(x);
    kids[1] = new Tree(y);
    kids[2] = new Tree(z);
}

Tree::Tree(const DPoint3& p, const TextLoc& position) : loc(position) {
    init(op::pointval);
    kids[0] = new Tree(p.x);
    kids[1] = new Tree(p.y);
    kids[2] = new Tree(p.z);
}

Tree* Tree::CoordTag(int n) {
    Tree* t = new Tree(op::coordop, (int16_t)n);
    // The leaf borrows the table's entry, which must outlive it. With no names bound to this
    // thread the symbol stays null.
    if (const TreeNames* names = bound_tree_names())
        t->symbol = const_cast<BString*>(names->coordinate_entry(n));
    return t;
}

Tree* Tree::new_string(const char* text, const TextLoc& position) {
    Tree* t = new Tree(op::treestring, position);
    t->symbol = new BString(text ? text : "");
    return t;
}

const char* Tree::symbol_name() const {
    if (!symbol) return "";
    // The operator decides what the untyped symbol points to, so a change of op that leaves a
    // symbol of the other kind would be misread here.
    if (op == op::coordop || op == op::treestring) return text_symbol()->c_str();
    return record()->name.c_str();
}

void Tree::set_op(int code) {
    op = (uint8_t)code;
    const OperatorInfo& row = operator_info(code);
    group = row.group;
    arity = row.arity;
}

void Tree::set_op_index(int code, int32_t idx) {
    set_op(code);
    index = idx;
}

Tree* Tree::new_unary(Tree* c, int code) {
    Tree* t = new Tree(code);
    t->kids[0] = c;
    t->copy_classes(c);
    return t;
}

Tree* Tree::new_unary_index(Tree* c, int code, int32_t idx) {
    Tree* t = new_unary(c, code);
    t->index = idx;
    return t;
}

void Tree::copy_fields(Tree* t, const Tree* node) {
    t->op = node->op;
    t->group = node->group;
    t->arity = node->arity;
    t->flags = node->flags;
    t->rhs_class = node->rhs_class;
    t->value_class = node->value_class;
    t->space_order = node->space_order;
    t->time_order = node->time_order;
    t->index = node->index;
    std::memcpy(t->tags, node->tags, sizeof t->tags);
    t->loc = node->loc;
    t->symbol = node->symbol;
    std::memcpy(t->kids, node->kids, sizeof t->kids);
}

Tree* Tree::clone_node(const Tree* node) {
    Tree* t = new Tree(op::undef);
    copy_fields(t, node);
    return t;
}

void Tree::move_node(Tree* into, Tree* from) {
    if (into == from) return;
    // The slots of into are overwritten without being freed, so its old children must already be
    // detached, freed or held elsewhere.
    copy_fields(into, from);
    delete from; // the node alone: its children and symbol now belong to `into`
}

uint8_t Tree::angle_flags(Tree* root) {
    if (!root) return 0;
    uint8_t f = root->flags;
    for (int k = 0; k < root->arity; k++)
        if (root->kids[k]) f |= angle_flags(root->kids[k]);
    // Only the angle bits are stored upwards: above a child with flags 0x5, a root with flags 0
    // becomes 0x4, yet 0x5 is returned.
    root->flags |= (uint8_t)(f & (tree_degrees | tree_radians));
    return f;
}

void Tree::illegal_operator(const Tree* node, const char* caption) {
    const char* display = operator_info(node ? (int)node->op : (int)op::lastop).display;
    // The raiser writes the message to the thread's log.
    script_error_at(node, "%s has encountered\nan ILLEGAL OPERATOR (%s)", caption, display);
}
