// The plot panel of a job's plot or view page: a grid of equal 4:3 plot panes,
// one per plot slot of the run or of the viewed graphics file, and one hidden
// big pane into which a pane is exploded.  Every operation that touches windows
// has a worker half (any thread; off the user-interface thread it pushes a task
// and, unless noted, waits) and a GUI half on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <wx/panel.h>

#include "containers/BString.h"

class BFile;
class JobPage;
class NamedMutex;
class PaneLink;
class PDEData;
class PageList;
class PlotPane;
class SidePanel;
struct Task;

class PDEPanel : public wxPanel {
public:
    PDEPanel(wxWindow* parent, SidePanel* side, JobPage* job, bool script_page,
             const BString* item_name, const BString* item_folder);
    ~PDEPanel() override;

    short owner_thread = 0;
    int n = -1;    // panes 1..n; -1 before the first createplotpanel
    int shown = 0; // the panes the grid is packed for
    // The pane shown in the big pane, -1 none (the viewer thread reads it).
    std::atomic<int> exploded{-1};
    int rows = 0, columns = 0, pane_width = 0, pane_height = 0, column_pitch = 0, row_pitch = 0;
    static constexpr int margin = 5, top_inset = 4;
    SidePanel* side;
    JobPage* job;
    bool script_page; // a script job's page (a view page has no problem)
    const BString* item_name;
    const BString* item_folder;
    PlotPane* big = nullptr;
    std::vector<PlotPane*> panes; // 0 .. n + 1; 0 is the side panel's mesh pane
    // The run's problem (user-interface thread only): set when the run creates
    // its panes, cleared when the panel is cleared for the next run.
    PDEData* problem = nullptr;
    bool big_sized = false;
    NamedMutex* held_lock = nullptr; // the problem's plot lock while a menu or rotation holds it
    // A pane menu is open: the status refresh waits.
    static bool menu_open;

    // Worker halves.
    void createplotpanel(int count, PDEData* run);
    void createpane(int index, const char* name);
    void clearplotpanel(bool relayout);
    void displayall();
    void displayplotgroup(const uint16_t* group, int count);
    void explode(int index); // no wait
    void implode(int index); // no wait
    // The four lists of a plot record, read from the file at its position into
    // the pane's page list, shown (refreshed when asked) and in OpenGL view when
    // asked.  The reading happens on the calling thread (the viewer's), into the
    // back chains; the swap on the user-interface thread.
    void readplot(BFile& file, int index, bool refresh, bool gl, PageList* pages);
    // Redraws pane index (or the big pane showing it); the link hands over what
    // a drawing bound to the pane.
    void redraw_pane(int index, PaneLink* link = nullptr);
    void setcaption(int index, const char* text);

    // Direct operations.
    PlotPane* getplot(int index) const;
    void setplotseq(int index, int sequence);
    void setmodemap(int index, int plot, int mode, int sequence);
    void setrotatable(int index, bool on);

    // GUI halves.
    void GUIcreatepane(int index, const char* name);
    void GUIclearplotpanel(bool relayout);
    // The run's problem goes: the panes let go of its drawings and its plot lock.
    void GUIdetach(bool reader_pages = false);
    void GUIdisplayall();
    void GUIdisplayplotgroup(const uint16_t* group, int count);
    void GUIexplode(int index);
    void GUIimplode(int index);
    void GUIreadplot(int index, bool refresh, bool gl, PageList* pages);
    void GUIredraw(int index, PaneLink* link);
    void GUIsetcaption(int index, const char* text);
    void GUIshowlayout();
    void GUIlayout(int w, int h);
    void packpanes(int m, int w, int h);
    // The big pane's 4:3 size within w x h.
    static wxSize big_size(int w, int h);

    // Runs the panel's tasks; false for another code.
    static bool run_task(Task& t);

private:
    void OnSize(wxSizeEvent&);
    void set_problem(PDEData* run);
    wxDECLARE_EVENT_TABLE();
};
