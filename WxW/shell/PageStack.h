// The notebook of job pages that fills the main window: the user-interface
// thread's task pump (its idle handler), the job-control tasks' halves, the
// tabs, and the File menu's commands.
#pragma once

#include <cstdint>

#include <wx/dnd.h>
#include <wx/notebook.h>
#include <wx/timer.h>

#include "runtime/UIServices.h"

class PageItem;
class PDEThread;
class EditPage;

class PageStack;

// Files dropped on the main window or an editor open as if chosen in Open.
class PageStackDrop : public wxFileDropTarget {
public:
    explicit PageStackDrop(PageStack* stack) : stack(stack) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    PageStack* stack;
};

class PageStack : public wxNotebook {
public:
    explicit PageStack(wxWindow* main_window);
    ~PageStack() override;

    short creator = 0;
    wxTimer tick_timer;
    PageItem* context_page = nullptr;
    bool pane_menu_open = false;
    PageStackDrop* drop_target = nullptr; // handed to the main window

    // Program-wide values of the notebook.
    static int64_t last_tick;
    static bool exit_guard;
    static const char* const file_filters[5];
    static constexpr int tick_interval = 200;
    // Ticks that refreshed the selected page's status.
    int status_updates = 0;

    // User-interface thread only.
    PageItem* GUIcreatejob(const char* path, int type, bool show_plots, bool batch);
    void GUIclosejob(PageItem* item);
    void GUIeditmode(PageItem* item, int flags);
    void GUIsetbutton(PageItem* item, int code);
    void GUIactivetab(PageItem* item, bool running);
    void GUIhidetab(PageItem* item);
    bool GUIexitall();
    void GUIbatchrun(const char* path, PDEThread* parent);
    void initialize_editors();
    PageItem* find_item(const char* path) const;
    int page_index(wxWindow* window) const;
    PageItem* selected_item() const;
    PageItem* item_at(int index) const;
    void reorder_itemlist();

    // Any thread (worker halves).
    void editmode(PageItem* item, int flags);
    void activetab(PageItem* item, bool running);
    void closejob(PageItem* item, PDEThread* thread);
    void autoquit();
    void batch_run(const char* path, PDEThread* parent);

    // File and run commands (user-interface thread).
    void newfile();
    void openfile(int mode);
    void viewfile() { openfile(1); }
    void importdxf() { openfile(2); }
    void importobj() { openfile(3); }
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names);
    void savefile(PageItem* item);
    void saveasfile(PageItem* item);
    void savecopyas(PageItem* item);
    void closefile(PageItem* item, bool forced);
    void printscript();
    void printpreview();
    void runjob(PageItem* item, bool domain_review);
    void stopbutton(wxCommandEvent& event);
    void pausebutton(wxCommandEvent& event);
    static int stop_code(int id);

    // The template of New Script, 21 lines.
    static const char* const new_script_lines[21];
    // New Script's and Open File's steps after their dialogs: the template
    // written to path and opened; a file opened by its extension; an open
    // file's tab selected (false when it is not open).
    void newfile_at(const char* path);
    void open_by_extension(const char* path);
    bool select_open(const char* path);

    void StatusUpdate();

private:
    void OnIdle(wxIdleEvent&);
    void OnTimer(wxTimerEvent&) {}
    void contextmenu(wxContextMenuEvent&);
    void closetab(wxCommandEvent&);
    void picktab(wxBookCtrlEvent&);
    void show_children(PageItem* item, bool show);
    wxDECLARE_EVENT_TABLE();
};

// The one notebook, null before it exists.
PageStack* page_stack();
