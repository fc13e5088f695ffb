// 1-based growable arrays of BString, arrays of them, and the ring of recent names.
#pragma once

#include "containers/BString.h"

class BStringVector {
public:
    BString* entries = nullptr; // entries 1 to capacity; entry 0 is a spare
    int length = 0;
    int capacity = 0;

    BStringVector();
    BStringVector(const BStringVector& other);
    BStringVector(BStringVector&& other) noexcept;
    BStringVector& operator=(const BStringVector& other) {
        copy(other);
        return *this;
    }
    BStringVector& operator=(BStringVector&& other) noexcept {
        if (this != &other) move(other);
        return *this;
    }
    ~BStringVector();

    // Checked access, 0 to capacity.
    BString& operator[](int i) {
        if (unsigned(i) > unsigned(capacity) || !entries) index_error(i);
        return entries[i];
    }
    const BString& operator[](int i) const {
        if (unsigned(i) > unsigned(capacity) || !entries) index_error(i);
        return entries[i];
    }

    void create(int length, int capacity);
    void resize(int length, int capacity);
    int append(const BString& s);
    int append(const char* s);
    int enter(const BString& s);
    void merge(const BStringVector& other);
    int find(const BString& s) const;
    int ifind(const BString& s) const;
    void copy(const BStringVector& other);
    void remove(int i);
    // Without free_texts the entries are forgotten, for texts owned elsewhere.
    void release(bool free_texts);
    // Takes over the other's entries, length and capacity; the other is left empty.
    void move(BStringVector& other) noexcept;

    // The capacity an append gives a full vector.
    static int grown_capacity(int capacity);

private:
    [[noreturn]] void index_error(int i) const;
    void grow();
};

class BStringVector2 {
public:
    BStringVector* rows = nullptr; // rows 1 to capacity; row 0 is a spare
    int length = 0;
    int capacity = 0;

    BStringVector2() = default;
    BStringVector2(const BStringVector2&) = delete;
    BStringVector2& operator=(const BStringVector2&) = delete;
    ~BStringVector2() { Release(true); }

    BStringVector& operator[](int i) {
        if (unsigned(i) > unsigned(capacity) || !rows) index_error(i);
        return rows[i];
    }
    const BStringVector& operator[](int i) const {
        if (unsigned(i) > unsigned(capacity) || !rows) index_error(i);
        return rows[i];
    }

    void Create(int length, int capacity);
    void Resize(int length, int capacity);
    void Release(bool free_texts);

private:
    [[noreturn]] void index_error(int i) const;
};

// Ring of the most recently used names in entries 1 to limit.
class RecentList {
public:
    BStringVector list;
    int limit = 0;
    int head = 0; // index of the most recent name; 0 while empty

    explicit RecentList(int limit, int length = 0, int capacity = 0);

    int length() const { return list.length; }
    // Makes the name the most recent; returns the new head.
    int push(const BString& name, bool allow_duplicates = false);
    // The i-th most recent name, 1 being the head; i from 1 to the length.
    const BString& recent(int i) const;
};
