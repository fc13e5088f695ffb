// The viewer of a saved graphics file: one thread per view job that indexes
// the file's plot groups once, shows them in the view page's plot panel, draws
// the run's initial mesh into the side panel and then waits for commands
// (first, previous, next, last or chosen group, movie, close).  Everything that
// reads the file runs here; windows are reached through the panels' worker
// halves and the task queue.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/thread.h>

#include "runtime/BThread.h"

class Drawing;
class JobPage;
class PageList;
class PDEPanel;
class PlotStyle;
class SidePanel;
class Transfer;
namespace GraphicsFile {
class Reader;
struct Group;
} // namespace GraphicsFile

enum ViewCommand : int {
    view_start = 0,
    view_idle = 1,
    view_load = 2,
    view_previous = 3,
    view_next = 4,
    view_first = 5,
    view_movie = 6,
    view_close = 7,
    view_end = 8,
    view_last = 9,
    view_chosen = 10,
};

class ViewThread : public BThread {
public:
    // Starts the thread (waiting until it runs); the page's windows are given,
    // view_page is the page that the selector task names.
    ViewThread(const char* path, JobPage* item, PDEPanel* panel, SidePanel* side, void* view_page);
    ~ViewThread() override;

    void run() override;

    JobPage* item;
    PDEPanel* panel;
    SidePanel* side;
    void* view_page;
    std::atomic<int> command{view_idle};
    std::atomic<int> halt{0}; // 4 stops the group scan
    wxSemaphore start_semaphore{0}, command_semaphore{0};
    std::string path, folder, name, extension;
    int extension_digit = 0;

    // Per group (0-based): its byte position, label, STEP and slots.
    std::vector<int64_t> positions;
    std::vector<std::string> labels;
    std::vector<int> steps;
    std::vector<std::vector<int>> group_slots;
    // Per slot (1-based): the groups that hold it (1-based).
    std::vector<std::vector<int>> slot_groups;
    // Written by the viewer's thread, read by the user-interface thread.
    std::atomic<int> groups{0}, current{0};
    // The group chosen in the selector (1-based), written by the user-interface
    // thread before it posts command 10.
    std::atomic<int> chosen{0};
    // The view page's selector semaphore, posted once the selector exists.
    wxSemaphore* selector_semaphore = nullptr;
    // The current group's record.
    int nodes = 0, cells = 0, step = 0, elapsed = 0, stage = 0, grid = 0, plot_count = 0;
    double rms_error = 0, time = 0;
    // The movie export (set by the main window's Export Movie).
    std::atomic<bool> movie_export{false};
    int movie_format = 4, movie_width = 2048, movie_pen = 0;
    std::string movie_base;
    int movie_start = 0;
    // The frame delay (the main window's Frame Delay).
    static std::atomic<int> frame_delay;

    // Posts a command (user-interface thread).
    void post(int c, const char* name);

    // The steps of the command loop.
    void loadview();
    void loadmesh();
    // Reads one group at the file's position (shown: refreshed); its plot count,
    // 0 at the end.
    int read_group(int number, bool show);
    void show_group(int g, int pane);
    bool get_view(int kind);
    void viewstatus();

private:
    FILE* debug_log = nullptr;
    std::string debug_path;
    std::unique_ptr<GraphicsFile::Reader> reader;
    std::vector<std::unique_ptr<PageList>> pages; // per slot, 1-based
    std::unique_ptr<PlotStyle> mesh_style, view_style;
    std::unique_ptr<Drawing> mesh_drawing, view_drawing;
    std::unique_ptr<Transfer> mesh;
    int slots = 0, modes = 0;
    bool time_dependent = false, staged = false;
    int64_t file_size = 0;

    void scan();
    void close_job();
    void show_error(const char* text);
    void draw_mesh_text(const char* text);
};
