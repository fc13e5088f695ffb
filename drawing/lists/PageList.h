// The five display lists of one plot page: 1 main plot area, 2 right-hand
// legend strip, 3 top title strip, 4 bottom strip, 5 spare.
#pragma once

#include "lists/DrawList.h"

class PageList {
public:
    static constexpr int count = 5;
    DrawList* lists[count] = {};

    PageList();
    // Frees the lists on the task thread: another thread hands the erasure
    // to it and waits.
    ~PageList();
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    // List n, 1-based; null when it does not exist.
    DrawList* list(int n) const { return n >= 1 && n <= count ? lists[n - 1] : nullptr; }

    // The operations of the swap, merge and erase tasks, on each list that exists.
    void swap_lists();
    void merge_lists();
    void erase_lists();

    // Regions of lists 1 to 4 while an export runs, and back to the whole page.
    void set_export_layout();
    void reset_layout();
};
