/*
 * Manages 1-based arrays of owned tree pointers at three nested levels, each allocating capacity +
 * 1 slots and leaving slot 0 idle. Growth allocates a larger array and hands the old contents
 * over, by copying pointers in a vector and through move_from for rows and lists, so the trees
 * themselves are not duplicated. copy_from and take clear the destination first, which frees its
 * trees, and so they return early when source and destination are the same object.
 */
#include "trees/TreeVector.h"

#include <algorithm>
#include <utility>

#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"

// ---- TreeVector ----

void TreeVector::move_from(TreeVector& o) noexcept {
    // Overwrites the fields without freeing anything, so this object must be empty beforehand.
    // Emptying o keeps its destructor from freeing the trees that moved.
    count = o.count;
    capacity = o.capacity;
    trees = o.trees;
    o.count = o.capacity = 0;
    o.trees = nullptr;
}

void TreeVector::create(int n, int cap) {
    if (capacity != 0) Exec_Error("NEW treeVECTOR ALREADY ALLOCATED");
    capacity = std::max(std::max(n, cap), 0);
    trees = new Tree*[capacity + 1]();
    count = std::max(n, 0);
}

void TreeVector::resize(int n, int cap) {
    int target = std::max(n, cap);
    if (target > capacity) {
        // The trailing () nulls the new slots, so an index that was not filled yet reads as null.
        Tree** grown = new Tree*[target + 1]();
        if (trees) std::copy(trees, trees + capacity + 1, grown);
        delete[] trees;
        trees = grown;
        capacity = target;
    }
    count = std::max(n, 0);
}

// Takes the tree and returns its index. From an empty vector the first push allocates 10 slots and
// the 11th grows them to 20; resize sets count itself, hence the separate increment.
int TreeVector::push(Tree* tree) {
    // Doubling from 10 slots keeps pushes amortised constant.
    if (count + 1 > capacity)
        resize(count + 1, capacity < 10 ? 10 : 2 * capacity);
    else
        count++;
    trees[count] = tree;
    return count;
}

void TreeVector::set(int i, Tree* tree) {
    if (i < 1 || i > count) return;
    Tree::free_tree(&trees[i]);
    trees[i] = tree;
}

void TreeVector::clear(bool free_trees) {
    if (trees) {
        if (free_trees)
            for (int i = 1; i <= count; i++)
                Tree::free_tree(&trees[i]);
        delete[] trees;
    }
    trees = nullptr;
    count = capacity = 0;
}

void TreeVector::copy_from(const TreeVector& src) {
    if (&src == this) return;
    clear(true);
    int n = std::max(src.count, 0);
    trees = new Tree*[n + 1]();
    count = capacity = n;
    for (int i = 1; i <= n; i++)
        trees[i] = Tree::copy(src.trees[i]);
}

void TreeVector::take(TreeVector& src) {
    if (&src == this) return;
    clear(true);
    move_from(src);
}

// ---- TreeVectorList ----

void TreeVectorList::move_from(TreeVectorList& o) noexcept {
    count = o.count;
    capacity = o.capacity;
    rows = o.rows;
    o.count = o.capacity = 0;
    o.rows = nullptr;
}

void TreeVectorList::grow(int cap) {
    TreeVector* grown = new TreeVector[cap + 1];
    // Runs to capacity, not count, because rows past a reduced count may still hold trees. The
    // sources are left empty, so the delete[] below frees no tree.
    for (int i = 1; i <= capacity; i++)
        grown[i].move_from(rows[i]);
    delete[] rows;
    rows = grown;
    capacity = cap;
}

int TreeVectorList::add_row() {
    int n = count + 1;
    // Rows added one at a time take the capacity from 0 to 8, 18 and then 30.
    if (n > capacity) grow(std::max(capacity * 5 / 4 + 8, n));
    count = n;
    return count;
}

void TreeVectorList::resize(int n, int cap) {
    int target = std::max(n, cap);
    if (target > capacity) grow(target);
    count = std::max(n, 0);
}

TreeVector& TreeVectorList::row(int i) {
    if (i < 1 || i > count) raise_fmt(stop_exec, "TreeVectorList row %d outside 1..%d", i, count);
    return rows[i];
}

void TreeVectorList::clear(bool free_trees) {
    if (rows) {
        // Rows are cleared by hand because delete[] runs ~TreeVector, which would free the trees
        // even when free_trees is false.
        for (int i = 1; i <= capacity; i++)
            rows[i].clear(free_trees);
        delete[] rows;
    }
    rows = nullptr;
    count = capacity = 0;
}

void TreeVectorList::copy_from(const TreeVectorList& src) {
    if (&src == this) return;
    clear(true);
    int n = std::max(src.count, 0);
    rows = new TreeVector[n + 1];
    count = capacity = n;
    for (int i = 1; i <= n; i++)
        rows[i].copy_from(src.rows[i]);
}

void TreeVectorList::take(TreeVectorList& src) {
    if (&src == this) return;
    clear(true);
    move_from(src);
}

// ---- TreeVectorTable ----

void TreeVectorTable::resize(int n, int cap) {
    int target = std::max(n, cap);
    if (target > capacity) {
        TreeVectorList* grown = new TreeVectorList[target + 1];
        for (int i = 1; i <= capacity; i++)
            grown[i].move_from(lists[i]);
        delete[] lists;
        lists = grown;
        capacity = target;
    }
    count = std::max(n, 0);
}

TreeVectorList& TreeVectorTable::list(int i) {
    if (i < 1 || i > count) raise_fmt(stop_exec, "TreeVectorTable list %d outside 1..%d", i, count);
    return lists[i];
}

void TreeVectorTable::clear(bool free_trees) {
    if (lists) {
        for (int i = 1; i <= capacity; i++)
            lists[i].clear(free_trees);
        delete[] lists;
    }
    lists = nullptr;
    count = capacity = 0;
}
