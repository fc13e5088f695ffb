// One tab of the job notebook: the windows and the thread of one open file
// (script job, view job or text file), linked into the program-wide list of
// page items.
#pragma once

#include <wx/panel.h>

#include "containers/BString.h"
#include "problem/JobRecord.h"
#include "runtime/NamedMutex.h"

class EditPage;
class PDEPage;
class ViewPage;
class ViewThread;

enum JobType { job_script = 1, job_view = 2, job_text = 3 };

class PageItem : public wxPanel, public JobPage {
public:
    PageItem(wxWindow* notebook, const char* path);
    ~PageItem() override;
    PageItem(const PageItem&) = delete;
    PageItem& operator=(const PageItem&) = delete;

    // Unlinks the item (user-interface thread only); the item, or null when a
    // link was broken.
    PageItem* remove();

    short creator = 0;
    BString path, folder, name, extension;
    int type = 0;
    int code = 0; // command state applied to the main window while selected
    int mode = 0; // 1 editor shown, 2 plots shown, 4 running, 8 not running
    bool hidden = false;
    PDEPage* plot_page = nullptr;
    ViewPage* view_page = nullptr;
    EditPage* edit_page = nullptr;
    ViewThread* viewer = nullptr; // a view job's graphics-file viewer
    PageItem* next = nullptr;
    PageItem* prior = nullptr;

    static PageItem* head;
    static NamedMutex list_lock; // "PageItem"
    static int count();
    // Moves the item to the end of the list.
    void append_last();

private:
    bool linked = false;
    void link_last();
};
