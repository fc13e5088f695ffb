/*
 * Keeps named nodes in height-balanced binary trees and stacks such trees as nested scopes. A
 * SymTable owns the nodes given to insert, which rebalances after each addition so that find has a
 * short path to walk. A symtab owns an array of these tables: nest opens an innermost one, pop
 * deletes it, and find searches outwards, so an inner name hides an equal outer one. A node
 * pointer is good only until its scope is popped or released.
 */
#include "text/SymTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

SymNode::SymNode(const char* name, int key) : name(name), key(key) {}

SymNode::~SymNode() {}

SymTable::SymTable() : thread(thread_number()) {}

SymTable::~SymTable() {
    clear();
}

// Order: by key (length), then by the bytes of the names.
static int compare_names(int key, const char* name, const SymNode* n) {
    // Shorter names sort first whatever their letters: "zz" (2) comes before "aaa" (3). Equal keys
    // also guarantee that the comparison below reads the same number of bytes on both sides.
    if (key != n->key) return key < n->key ? -1 : 1;
    return std::memcmp(name, n->name.c_str(), (size_t)key);
}

SymNode* SymTable::insert(SymNode* node) {
    TRACE_FN_HINT("SymTable::insert", thread);
    if (!root) {
        root = node;
        return node;
    }
    // The walk down remembers the critical node, the deepest one on the path that already leans,
    // or the root when none does. Only the subtree there can need a rotation, so neither parent
    // links nor recursion are needed.
    const char* name = node->name.c_str();
    SymNode* critical = root;
    SymNode* critical_parent = nullptr;
    SymNode* parent = nullptr;
    SymNode* p = root;
    int dir = 0;
    while (p) {
        int c = compare_names(node->key, name, p);
        if (c == 0) {
            // A duplicate shows up before any link or balance has changed, so the tree stays as it
            // was.
            delete node;
            return p;
        }
        if (p->balance != 0) {
            critical = p;
            critical_parent = parent;
        }
        parent = p;
        dir = c < 0 ? 1 : 2;
        p = dir == 1 ? p->left : p->right;
    }
    (dir == 1 ? parent->left : parent->right) = node;

    // Balances on the path below the critical node.
    int d = compare_names(node->key, name, critical) < 0 ? 1 : 2;
    // Nodes below the critical one were all level, so each now leans towards the side taken. The
    // loop ends at the new node, which must already be linked.
    for (SymNode* q = d == 1 ? critical->left : critical->right; q != node;) {
        int qd = compare_names(node->key, name, q) < 0 ? 1 : 2;
        q->balance = (uint8_t)qd;
        q = qd == 1 ? q->left : q->right;
    }

    SymNode* subtree = critical;
    // Zero here means the whole path was level and critical is the root: the tree just grows by
    // one level.
    if (critical->balance == 0) {
        critical->balance = (uint8_t)d;
        return node;
    }
    // The node went to the shallower side, so the subtree keeps its height and nothing above it
    // changes.
    if (critical->balance != d) {
        critical->balance = 0;
        return node;
    }
    SymNode* child = d == 1 ? critical->left : critical->right;
    // Inserting "a", "b", "c" ends here: "a" is critical, and its child "b" moves up between the
    // two.
    if (child->balance == d) { // single rotation
        if (d == 1) {
            critical->left = child->right;
            child->right = critical;
        } else {
            critical->right = child->left;
            child->left = critical;
        }
        critical->balance = 0;
        child->balance = 0;
        subtree = child;
    } else { // double rotation
        // Inserting "c", "a", "b" ends here: the grandchild "b" rises above "a" and "c".
        SymNode* g = d == 1 ? child->right : child->left;
        if (d == 1) {
            child->right = g->left;
            critical->left = g->right;
            g->left = child;
            g->right = critical;
        } else {
            child->left = g->right;
            critical->right = g->left;
            g->right = child;
            g->left = critical;
        }
        int opposite = 3 - d;
        // The halves of g are shared between child and critical; whichever gets the shallower half
        // leans the other way. If g is the new node, both end level.
        critical->balance = (uint8_t)(g->balance == d ? opposite : 0);
        child->balance = (uint8_t)(g->balance == opposite ? d : 0);
        g->balance = 0;
        subtree = g;
    }
    // A rotation restores the subtree's former height, so only the link from above has to change.
    if (!critical_parent)
        root = subtree;
    else if (critical_parent->left == critical)
        critical_parent->left = subtree;
    else
        critical_parent->right = subtree;
    return node;
}

SymNode* SymTable::find(const char* name, int length) const {
    SymNode* p = root;
    while (p) {
        // Only length bytes of name are read, so it may point into a longer text without a
        // terminator.
        int c = compare_names(length, name, p);
        if (c == 0) return p;
        p = c < 0 ? p->left : p->right;
    }
    return nullptr;
}

// Deletes the tree iteratively, so a degenerate tree cannot exhaust the stack.
void SymTable::clear() {
    std::vector<SymNode*> pending;
    if (root) pending.push_back(root);
    root = nullptr;
    while (!pending.empty()) {
        SymNode* n = pending.back();
        pending.pop_back();
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
        delete n;
    }
}

int SymTable::height() const {
    struct Item {
        const SymNode* n;
        int h;
    };
    std::vector<Item> pending;
    int best = 0;
    if (root) pending.push_back({root, 1});
    while (!pending.empty()) {
        Item it = pending.back();
        pending.pop_back();
        best = std::max(best, it.h);
        if (it.n->left) pending.push_back({it.n->left, it.h + 1});
        if (it.n->right) pending.push_back({it.n->right, it.h + 1});
    }
    return best;
}

symtab::symtab() : thread(thread_number()) {}

symtab::~symtab() {
    release(true);
}

SymTable* symtab::nest() {
    TRACE_FN_HINT("symtab::nest", thread);
    if (depth >= capacity) {
        // Slot 0 is unused, hence one slot more than the capacity: the first call allocates 11 for
        // 10 scopes, the eleventh 21 for 20.
        SymTable** grown = new SymTable*[capacity + 11]();
        for (int i = 0; i <= depth && tables; ++i)
            grown[i] = tables[i];
        delete[] tables;
        tables = grown;
        capacity = (int16_t)(capacity + 10);
    }
    mark = 1;
    ++depth;
    tables[depth] = new SymTable();
    return tables[depth];
}

SymTable* symtab::pop() {
    TRACE_FN_HINT("symtab::pop", thread);
    if (depth > 0) {
        delete tables[depth];
        tables[depth] = nullptr;
        --depth;
    }
    return depth > 0 ? tables[depth] : nullptr;
}

SymNode* symtab::find(const char* name, int length) const {
    for (int i = depth; i >= 1; --i)
        if (SymNode* n = tables[i]->find(name, length)) return n;
    return nullptr;
}

void symtab::release(bool free) {
    if (!tables) return;
    if (!free) raise_uncle("SymTable release no-subfree is not implemented");
    for (int i = 1; i <= depth; ++i)
        delete tables[i];
    delete[] tables;
    // With the fields reset, a second release does nothing and nest can start again.
    tables = nullptr;
    depth = 0;
    capacity = 0;
}
