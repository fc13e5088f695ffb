// The console's page record of one running job, kept in a doubly linked list.
// It owns its job thread and deletes it with itself.
#pragma once

#include "containers/BString.h"
#include "problem/JobRecord.h"

class PageItem : public JobPage {
public:
    explicit PageItem(const char* script_path);
    ~PageItem() override;
    PageItem(const PageItem&) = delete;
    PageItem& operator=(const PageItem&) = delete;

    // Unlinks the page (task thread only); the page, or null on a link error.
    PageItem* remove();

    short creator = 0;
    BString path, folder, name, extension;
    PageItem* next = nullptr;
    PageItem* prior = nullptr;
    bool linked = false;

    static PageItem* head;
    static int count();
};
