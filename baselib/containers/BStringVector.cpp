/*
 * Keeps strings, and rows of strings, in arrays indexed from 1, with slot 0 as a spare so that a
 * result of 0 can mean not found. Growth allocates a larger array and moves the entries over,
 * which hands on their text buffers instead of copying characters. The recent-name ring sits on
 * top of the string array: it appends until its limit is reached, then overwrites the oldest entry
 * and marks the newest with head.
 */
#include "containers/BStringVector.h"

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

#include <algorithm>
#include <climits>

namespace {

// INT_MAX itself is refused because loops run up to and including the capacity with an int index,
// which could not step past it.
void check_counts(int n, int cap, const char* label) {
    if (n < 0 || cap < 0 || n >= INT_MAX || cap >= INT_MAX) raise_length_error(n, cap, label);
}

// A new array of entries 0..m holding entries 1..length of old, which is freed.
template <class T> T* grow_moving(T* old, int length, int m) {
    // Needs m >= length. Slot 0 and entries above length are not carried over; their texts go with
    // the old array.
    T* fresh = new T[size_t(m) + 1];
    for (int i = 1; i <= length; ++i)
        fresh[i].move(old[i]);
    delete[] old;
    return fresh;
}

} // namespace

// ---- BStringVector ----

BStringVector::BStringVector() : entries(new BString[1]) {}

BStringVector::BStringVector(const BStringVector& other) : entries(new BString[1]) {
    copy(other);
}

BStringVector::BStringVector(BStringVector&& other) noexcept
    : entries(other.entries), length(other.length), capacity(other.capacity) {
    other.entries = nullptr;
    other.length = other.capacity = 0;
}

BStringVector::~BStringVector() {
    delete[] entries;
    entries = nullptr;
}

void BStringVector::index_error(int i) const {
    raise_length_error(i, capacity, "BStringVector[]");
}

int BStringVector::grown_capacity(int capacity) {
    // Computed in 64 bits so the check sees the true value. Capacities run 0, 10, 22, 37.
    long long c = (long long)capacity * 5 / 4 + 10;
    if (c > INT_MAX - 1) raise_length_error(capacity, c, "BStringVector::append");
    return int(c);
}

void BStringVector::create(int n, int cap) {
    TRACE_FN("BStringVector::create");
    check_counts(n, cap, "BStringVector::create");
    int m = std::max(n, cap);
    // Allocated before the old array is freed, so a failed allocation leaves the vector as it was.
    BString* fresh = new BString[size_t(m) + 1];
    delete[] entries;
    entries = fresh;
    capacity = m;
    length = n;
}

// Never lowers the capacity. Entries cut off by a smaller n keep their texts, which show again if
// the length is raised within the same array.
void BStringVector::resize(int n, int cap) {
    TRACE_FN("BStringVector::resize");
    check_counts(n, cap, "BStringVector::resize");
    int m = std::max(n, cap);
    if (capacity == 0) {
        create(n, cap);
        return;
    }
    if (capacity < m) {
        entries = grow_moving(entries, length, m);
        capacity = m;
    }
    length = n;
}

void BStringVector::grow() {
    resize(length, grown_capacity(capacity));
}

int BStringVector::append(const BString& s) {
    TRACE_FN("BStringVector::append");
    if (length >= capacity) {
        // The source may be one of the entries, which the growth relocates.
        if (entries && &s >= entries && &s <= entries + capacity) {
            // The index outlives the growth, while the reference s would point into the freed
            // array.
            long at = &s - entries;
            grow();
            entries[length + 1].copy(entries[at]);
            return ++length;
        }
        grow();
    }
    entries[length + 1].copy(s);
    return ++length;
}

int BStringVector::append(const char* s) {
    TRACE_FN("BStringVector::append");
    // Entry texts keep their buffers when the array grows, so s stays valid.
    if (length >= capacity) grow();
    entries[length + 1].set(s);
    return ++length;
}

// Returns the index of an equal entry if there is one; otherwise fills the first empty entry, and
// appends only when none is empty. Existing entries keep their indexes.
int BStringVector::enter(const BString& s) {
    TRACE_FN("BStringVector::enter");
    int i = find(s);
    if (i) return i;
    for (i = 1; i <= length; ++i)
        if (entries[i].length == 0) {
            entries[i].copy(s);
            return i;
        }
    return append(s);
}

void BStringVector::merge(const BStringVector& other) {
    TRACE_FN("BStringVector::merge");
    for (int i = 1; i <= other.length; ++i)
        enter(other.entries[i]);
}

int BStringVector::find(const BString& s) const {
    for (int i = 1; i <= length; ++i)
        if (entries[i].compare(s) == 0) return i;
    return 0;
}

int BStringVector::ifind(const BString& s) const {
    for (int i = 1; i <= length; ++i)
        if (entries[i].icompare(s) == 0) return i;
    return 0;
}

void BStringVector::copy(const BStringVector& other) {
    TRACE_FN("BStringVector::copy");
    if (&other == this) return;
    if (capacity < other.length) resize(other.length, other.capacity);
    for (int i = 1; i <= other.length; ++i)
        entries[i].copy(other.entries[i]);
    length = other.length;
}

void BStringVector::remove(int i) {
    TRACE_FN("BStringVector::remove");
    if (i < 1 || i > length) return;
    // Matters for the last entry, where the loop does not run and the text would otherwise stay
    // allocated.
    entries[i].release();
    for (int k = i; k < length; ++k)
        entries[k].move(entries[k + 1]);
    --length;
}

void BStringVector::release(bool free_texts) {
    TRACE_FN("BStringVector::release");
    if (capacity > 0) {
        // Detaching first keeps the destructors run by delete[] from freeing texts that belong to
        // someone else.
        if (!free_texts)
            for (int i = 0; i <= capacity; ++i)
                entries[i].detach();
        delete[] entries;
        entries = nullptr;
    }
    length = capacity = 0;
}

void BStringVector::move(BStringVector& other) noexcept {
    if (&other == this) return;
    delete[] entries;
    entries = other.entries;
    length = other.length;
    capacity = other.capacity;
    other.entries = nullptr;
    other.length = other.capacity = 0;
}

// ---- BStringVector2 ----

void BStringVector2::index_error(int i) const {
    raise_length_error(i, capacity, "BStringVector2[]");
}

void BStringVector2::Create(int n, int cap) {
    TRACE_FN("BStringVector2::Create");
    check_counts(n, cap, "BStringVector2::Create");
    int m = std::max(n, cap);
    BStringVector* fresh = new BStringVector[size_t(m) + 1];
    // Release zeroes length and capacity, so the new values are set after it.
    Release(true);
    rows = fresh;
    capacity = m;
    length = n;
}

void BStringVector2::Resize(int n, int cap) {
    TRACE_FN("BStringVector2::Resize");
    check_counts(n, cap, "BStringVector2::Resize");
    int m = std::max(n, cap);
    if (capacity == 0) {
        Create(n, cap);
        return;
    }
    if (capacity < m) {
        rows = grow_moving(rows, length, m);
        capacity = m;
    }
    length = n;
}

void BStringVector2::Release(bool free_texts) {
    TRACE_FN("BStringVector2::Release");
    if (capacity > 0 || rows) {
        for (int i = 0; i <= capacity; ++i)
            rows[i].release(free_texts);
        delete[] rows;
        rows = nullptr;
    }
    length = capacity = 0;
}

// ---- RecentList ----

RecentList::RecentList(int limit_, int n, int cap) : limit(limit_ < 1 ? 1 : limit_) {
    TRACE_FN("RecentList::RecentList");
    list.create(n, cap);
}

int RecentList::push(const BString& name_in, bool allow_duplicates) {
    TRACE_FN("RecentList::push");
    BString name(name_in); // the name may be one of the entries
    BString* e = list.entries;
    if (!allow_duplicates) {
        int i = list.find(name);
        if (i > limit) {
            // Beyond the ring: not one of the kept names.
            list.remove(i);
            i = 0;
        }
        if (i > 0) {
            if (i == head) return head;
            // A ring created full (head 0) has no head to rotate into.
            if (list.length >= limit && head >= 1 && head != list.length) {
                // Closes the gap at i by shifting the entries up to head, across the wrap if
                // needed, so the others keep their order of age. With limit 4, head 2 and A B C D,
                // pushing D gives B D C A.
                if (i < head) {
                    for (int k = i; k < head; ++k)
                        e[k].move(e[k + 1]);
                } else {
                    for (int k = i; k < limit; ++k)
                        e[k].move(e[k + 1]);
                    e[limit].move(e[1]);
                    for (int k = 1; k < head; ++k)
                        e[k].move(e[k + 1]);
                }
                e[head].move(name);
                return head;
            }
            // With head at the end, the entries already run from oldest to newest, so removing and
            // appending keeps that order.
            list.remove(i);
        }
    }
    if (list.length < limit) {
        head = list.append(name);
    } else {
        // The slot after head holds the oldest name. With limit 4, head 4 wraps to 1.
        head = head % limit + 1;
        list.entries[head].move(name);
    }
    return head;
}

const BString& RecentList::recent(int i) const {
    if (i < 1 || i > list.length) raise_length_error(i, list.length, "RecentList::recent");
    // Steps back from head and wraps below 1: with limit 4 and head 2, i = 3 gives 0 and so entry
    // 4.
    int k = head - i + 1;
    if (k < 1) k += limit;
    return list[k];
}
