// A 1-based list of owned records whose pointer array grows by half its size (at
// least 32 entries), so that n appends copy O(n) pointers: the common storage of
// the domain's joint, edge, loop, region, face and domain lists.
#pragma once

template <class T> class OwnedList {
public:
    OwnedList() = default;
    ~OwnedList() { clear(); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

    int count = 0;
    int capacity = 0;
    T** items = nullptr; // entries 1..count; entry 0 stays empty

    // Record i, null outside 1..count.
    T* operator[](int i) const { return i >= 1 && i <= count ? items[i] : nullptr; }

    // Appends a record (taking it) and returns its number.
    int append(T* item) {
        if (count + 1 > capacity) {
            // Entries 0..capacity move, the rest start empty.
            const int grown = capacity + (capacity / 2 > 32 ? capacity / 2 : 32);
            T** a = new T*[grown + 1]();
            for (int i = 0; i <= capacity && items; ++i)
                a[i] = items[i];
            delete[] items;
            items = a;
            capacity = grown;
        }
        items[++count] = item;
        return count;
    }

    // Deletes record i; the later records move one number down.
    void remove(int i) {
        if (i < 1 || i > count) return;
        delete items[i];
        for (int k = i; k < count; ++k)
            items[k] = items[k + 1];
        items[count--] = nullptr;
    }

    // Deletes every record from number 1 up, then the array.
    void clear() {
        for (int i = 1; i <= count; ++i)
            delete items[i];
        delete[] items;
        items = nullptr;
        count = capacity = 0;
    }
};
