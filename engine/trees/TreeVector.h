// Growable 1-based containers of trees that own their trees: a vector, a list
// of vectors (rows) and a table of lists.
#pragma once

#include <cstdint>

class Tree;

// Copying is deleted because two vectors holding the same pointers would both free them; copy_from
// duplicates the trees and take transfers them instead.
class TreeVector {
public:
    TreeVector() = default;
    ~TreeVector() { clear(true); }
    TreeVector(const TreeVector&) = delete;
    TreeVector& operator=(const TreeVector&) = delete;
    // The default member initialisers have already made this vector empty, as move_from requires.
    TreeVector(TreeVector&& o) noexcept { move_from(o); }

    void create(int count, int capacity);
    void resize(int count, int capacity);
    int push(Tree* tree);
    void set(int i, Tree* tree);
    void clear(bool free_trees = true);
    void copy_from(const TreeVector& src);
    void take(TreeVector& src);

    // An index outside 1..count yields null, so callers may probe past the end; row() and list()
    // of the classes below raise an error instead.
    Tree* get(int i) const { return i >= 1 && i <= count ? trees[i] : nullptr; }
    Tree* operator[](int i) const { return get(i); }
    int length() const { return count; }

    int32_t count = 0;
    int32_t capacity = 0;
    Tree** trees = nullptr; // capacity + 1 slots; slot 0 unused

private:
    // Lets TreeVectorList::grow hand its rows to the new array through move_from.
    friend class TreeVectorList;
    void move_from(TreeVector& o) noexcept; // takes o's storage without freeing anything
};

class TreeVectorList {
public:
    TreeVectorList() = default;
    ~TreeVectorList() { clear(true); }
    TreeVectorList(const TreeVectorList&) = delete;
    TreeVectorList& operator=(const TreeVectorList&) = delete;
    TreeVectorList(TreeVectorList&& o) noexcept { move_from(o); }

    int add_row();
    void resize(int count, int capacity);
    void clear(bool free_trees = true);
    void copy_from(const TreeVectorList& src);
    void take(TreeVectorList& src);

    TreeVector& row(int i);
    // The const_cast just shares the bounds check; the non-const row() changes nothing.
    const TreeVector& row(int i) const { return const_cast<TreeVectorList*>(this)->row(i); }
    int length() const { return count; }

    int32_t count = 0;
    int32_t capacity = 0;
    TreeVector* rows = nullptr; // capacity + 1 rows; row 0 unused

private:
    friend class TreeVectorTable;
    void move_from(TreeVectorList& o) noexcept;
    // The new capacity must not be below the current one, since every existing row is moved
    // across.
    void grow(int capacity);
};

// Neither copyable nor movable: the deleted copy constructor also suppresses the implicit move.
class TreeVectorTable {
public:
    TreeVectorTable() = default;
    ~TreeVectorTable() { clear(true); }
    TreeVectorTable(const TreeVectorTable&) = delete;
    TreeVectorTable& operator=(const TreeVectorTable&) = delete;

    void resize(int count, int capacity);
    void clear(bool free_trees = true);

    TreeVectorList& list(int i);
    const TreeVectorList& list(int i) const { return const_cast<TreeVectorTable*>(this)->list(i); }
    int length() const { return count; }

    int32_t count = 0;
    int32_t capacity = 0;
    TreeVectorList* lists = nullptr; // capacity + 1 lists; list 0 unused
};
