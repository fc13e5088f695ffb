/*
 * Plays back a stored plot file on a thread of its own. The constructor starts the thread, post
 * stores a command and wakes run, and run carries it out. Loading scans the file once to index
 * where each group begins and which panes it fills; the view commands then pick a group number,
 * seek to its offset and read it again for display. Group numbers and pane slots count from 1, and
 * the index vectors for groups are read at number minus 1. Closing first detaches the panes, then
 * frees what they showed and hands the job over to the task list.
 */
#include "views/ViewThread.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "containers/BString.h"
#include "evaluation/Evaluator.h"
#include "fieldplots/MeshViews.h"
#include "job/TaskList.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "mesh/CompMesh.h"
#include "plots/GraphicsFile.h"
#include "problem/JobRecord.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TimeStamp.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "style/PlotStyle.h"
#include "style/ViewPoint.h"
#include "text/BFile.h"
#include "transfer/Transfer.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/Progress.h"
#include "views/SidePanel.h"
#include "views/StatusPad.h"

// Milliseconds between movie frames. It is atomic and read again for each frame, so a change takes
// effect during a running movie.
std::atomic<int> ViewThread::frame_delay{500};

namespace {

namespace fs = std::filesystem;

// The records of a group go into the panes: mode map, caption and the four
// lists of each plot, read into the viewer's page list of its slot.
class PaneLists : public GraphicsFile::ListReader {
public:
    PaneLists(PDEPanel* panel, std::vector<std::unique_ptr<PageList>>& pages, bool show)
        : panel(panel), pages(pages), show(show) {}
    void lists(GraphicsFile::Record& r, BFile& file) override {
        // Slots count from 1 and entry 0 of pages is null, so slot 0 or one beyond the vector is
        // treated as a corrupted file.
        PageList* p =
            r.slot >= 1 && r.slot < (int)pages.size() ? pages[(size_t)r.slot].get() : nullptr;
        if (!panel || !p) Exec_Error("CORRUPTED PLOTFILE");
        panel->setmodemap(r.slot, r.number, r.mode, r.sequence);
        panel->setcaption(r.slot, r.title.c_str());
        const int kind = r.kinds.empty() ? 0 : r.kinds[0];
        panel->readplot(file, r.slot, show, kind >= 20 && kind <= 22, p);
        // Kept in file order; scan stores this list as the panes that the group fills.
        slots.push_back(r.slot);
    }
    PDEPanel* panel;
    std::vector<std::unique_ptr<PageList>>& pages;
    bool show;
    std::vector<int> slots;
};

} // namespace

// Paths and log are set before start, because run uses them at once on the new thread.
ViewThread::ViewThread(const char* path_, JobPage* item_, PDEPanel* panel_, SidePanel* side_,
                       void* view_page_)
    : BThread(nullptr, nullptr), item(item_), panel(panel_), side(side_), view_page(view_page_),
      reader(std::make_unique<GraphicsFile::Reader>()) {
    std::string p = path_ ? path_ : "";
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t'))
        p.pop_back();
    path = p;
    const fs::path fp(p);
    // A path "runs/heat.pg6" gives folder "runs/", name "heat", extension ".pg6" and digit 6. A
    // bare file name gets "./", so the folder can be put before other names as it is.
    folder = fp.has_parent_path() ? fp.parent_path().string() + "/" : "./";
    name = fp.stem().string();
    extension = fp.extension().string();
    extension_digit = extension.size() >= 4 ? extension[3] - '0' : 0;
    debug_path = folder + name + "_view_debug.txt";
    // The log may fail to open, so each write to it tests the pointer first.
    debug_log = std::fopen(debug_path.c_str(), "w");
    if (context_) {
        context_->log = debug_log;
        context_->second_file = debug_log;
    }
    command = view_idle;
    // On failure the constructor must return without waiting, since run would never post the start
    // semaphore.
    if (start() != 0) {
        halt_message(nullptr, "The viewer thread could not be started.");
        return;
    }
    semaphore_wait(&start_semaphore, "ViewThread::constructor");
}

ViewThread::~ViewThread() {
    mesh.reset();
    pages.clear();
    // The context is detached before the file is closed, so it keeps no pointer to a closed file.
    // A context that logs elsewhere by now is left as it is.
    if (context_ && context_->log == debug_log) context_->log = context_->second_file = nullptr;
    if (debug_log) {
        std::fflush(debug_log);
        std::fclose(debug_log);
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        fs::remove(debug_path, ec);
    }
}

// The command is stored before the semaphore is posted, so run finds the new value when it wakes.
// A running movie notices the stored value even without the semaphore.
void ViewThread::post(int c, const char* label) {
    command = c;
    semaphore_post(&command_semaphore, label);
}

void ViewThread::show_error(const char* text) {
    halt_message("Error", text);
}

// Carries out one command per post until a close or end command returns. An exception ends the
// command, not the thread: it is logged, shown if it is of a kind for the user, and the loop goes
// on waiting.
void ViewThread::run() {
    TRACE_FN("ViewThread::run");
    semaphore_post(&start_semaphore, "ViewThread::run");
    while (command != view_end) {
        semaphore_wait(&command_semaphore, "ViewThread::run->goview");
        // Works on a copy, because another thread may replace the command during the switch. The
        // later comparisons with c tell whether that happened.
        const int c = command;
        // A command posted while this one ran (a close) is kept.
        try {
            switch (c) {
            case view_start:
                if (side) side->resizesidepanel(1, 0);
                [[fallthrough]];
            case view_load:
                loadview();
                // loadview sets the close command when there is nothing to view, and then the mesh
                // is not loaded either.
                if (command != view_close) loadmesh();
                break;
            case view_previous:
            case view_next:
                // get_view returns false when the current group did not change, as at either end
                // of the file.
                if (!get_view(c == view_previous ? 1 : 2))
                    Dialog::askok(global_data.program_name.c_str(), "No More Plot Data");
                break;
            case view_first:
                get_view(0);
                break;
            case view_last:
                get_view(3);
                break;
            case view_chosen:
                get_view(4);
                break;
            case view_movie: {
                void* g = side ? static_cast<void*>(side->gauge) : nullptr;
                ui_services().progress_start(g, "Movie...", groups, false);
                // Runs on from the current group and ends when no next one exists: from group 3 of
                // 5 it shows 4 and 5. Another command ends it at the next test, and that command's
                // post is still counted in the semaphore, so run picks it up next.
                while (command == view_movie && get_view(2)) {
                    ui_services().progress_update(g, current);
                    sleep_ms(frame_delay);
                }
                movie_export = false;
                ui_services().progress_idle(g);
                break;
            }
            case view_close:
                close_job();
                return;
            case view_end:
                return;
            default:
                break;
            }
            // Loading is left out here because loadview sets the following command itself, idle or
            // close.
            if (c == view_previous || c == view_next || c == view_first || c == view_movie ||
                c == view_last || c == view_chosen)
                if (command == c) command = view_idle;
        } catch (const RTException& e) {
            if (debug_log) {
                const unsigned long dbf = (unsigned long)reinterpret_cast<uintptr_t>(debug_log);
                std::fprintf(debug_log, "ViewThread Catches RTException (%d,%p,%p) (dbf=%#lx)\n",
                             e.category, static_cast<const void*>(e.message),
                             static_cast<const void*>(e.traceback), dbf);
                std::fprintf(debug_log, "errmsg: %s\n", e.message ? e.message : "");
                std::fprintf(debug_log, "Traceback: %s\n", e.traceback ? e.traceback : "");
            }
            // Category 1 is shown with its traceback and category 100 with the message alone.
            // Other categories go to the log only.
            if (e.category == 1) {
                std::string text = e.message ? e.message : "";
                if (e.traceback) text += std::string("\n") + e.traceback;
                show_error(text.c_str());
            } else if (e.category == 100) {
                show_error(e.message ? e.message : "");
            }
            if (command == c) command = view_idle;
        } catch (const GraphicsFile::Error& e) {
            if (debug_log) std::fprintf(debug_log, "ViewThread: %s\n", e.message.c_str());
            show_error(e.message.c_str());
            if (command == c) command = view_idle;
        } catch (int k) {
            if (debug_log) std::fprintf(debug_log, "PDEThread Catches INT %d\n", k);
            if (command == c) command = view_idle;
        } catch (...) {
            if (debug_log) std::fprintf(debug_log, "PDEThread Catches ...\n");
            if (command == c) command = view_idle;
        }
        // Flushed after each command, so the log on disk is current while the thread waits.
        if (debug_log) std::fflush(debug_log);
    }
}

void ViewThread::loadview() {
    TRACE_FN("ViewThread::loadview");
    if (debug_log) {
        TimeStamp now;
        char when[64];
        now.text(when, sizeof when);
        std::fprintf(debug_log,
                     "\n================================================================\n");
        std::fprintf(debug_log, "===  %s  %s\n", global_data.banner.c_str(),
                     global_data.notice.c_str());
        std::fprintf(debug_log, "===  %s%s%s %s\n", folder.c_str(), name.c_str(), extension.c_str(),
                     when);
        std::fprintf(debug_log,
                     "================================================================\n");
    }
    try {
        reader->open(path.c_str());
    } catch (const GraphicsFile::Error& e) {
        // The cases are told apart by the message text, so these strings must match the reader's
        // wording exactly. Both end in a notice and a close; other errors go on to the handlers in
        // run.
        if (e.message.rfind("Can't open file ", 0) == 0) {
            warning_message(nullptr, e.message.c_str());
            command = view_close;
            return;
        }
        if (e.message == "Empty Plot File") {
            Dialog::askok(global_data.program_name.c_str(), "Empty Plot File");
            command = view_close;
            return;
        }
        throw;
    }
    const GraphicsFile::Header& h = reader->header;
    file_size = reader->size();
    slots = h.slots;
    modes = h.modes;
    time_dependent = h.time_dependent != 0;
    staged = h.stages != 0;
    pages.clear();
    // One entry more than there are slots, so a slot number indexes directly: three slots give
    // four entries, and entry 0 stays null.
    pages.resize((size_t)slots + 1);
    for (int i = 1; i <= slots; ++i)
        pages[(size_t)i] = std::make_unique<PageList>();
    slot_groups.assign((size_t)slots + 1, {});
    // The panes must exist before the scan, which already reads each record into them.
    if (panel) panel->createplotpanel(slots, nullptr);
    if (side) side->resizesidepanel(1, 0);
    void* g = side ? static_cast<void*>(side->gauge) : nullptr;
    ui_services().progress_start(g, "Reading...", 100, false);
    scan();
    // The selector lists the groups read; the user-interface thread builds it
    // while this thread waits.
    if (view_page && selector_semaphore) {
        task_list.push(BUILDSELECTOR, view_page, 0, nullptr, 0, nullptr, nullptr, thread_num());
        semaphore_wait(selector_semaphore, "ViewThread::run->selectsem");
    }
    ui_services().progress_idle(g);
    if (groups > 0 && slots > 0) {
        command = view_idle;
        // The scan leaves current at the last group it read. Showing the first group starts again
        // from zero.
        current = 0;
        get_view(0);
    } else {
        command = view_close;
        Dialog::askok(global_data.program_name.c_str(), "Empty Plot File");
    }
}

// Reads the whole file once without displaying it, and records for each group its offset, caption,
// step and panes. Those vectors grow together, one entry per complete group.
void ViewThread::scan() {
    groups = 0;
    positions.clear();
    labels.clear();
    steps.clear();
    group_slots.clear();
    void* g = side ? static_cast<void*>(side->gauge) : nullptr;
    while (halt != 4) {
        if ((int)positions.capacity() <= groups) {
            positions.reserve((size_t)groups + 100);
            labels.reserve((size_t)groups + 100);
        }
        // Taken before the group is read, as show_group later seeks to this offset.
        const int64_t at = reader->position();
        GraphicsFile::Group group;
        group.index = groups + 1;
        PaneLists lists(panel, pages, false);
        // Stays false when next_group throws, so a group cut short is not counted and the loop
        // ends.
        bool complete = false;
        try {
            complete = reader->next_group(group, lists);
        } catch (const GraphicsFile::Error& e) {
            // A group cut short by the end of the file (a run still writing it)
            // ends the scan; the groups before it stay.
            if (!reader->at_end() || groups == 0) throw;
            if (debug_log) std::fprintf(debug_log, "ViewThread: %s\n", e.message.c_str());
        }
        if (!complete) break;
        ++groups;
        positions.push_back(at);
        labels.push_back(group.caption);
        steps.push_back(group.step);
        group_slots.push_back(lists.slots);
        // Group numbers are appended in rising order, and the searches in get_view depend on that.
        for (int s : lists.slots)
            if (s >= 1 && s <= slots) slot_groups[(size_t)s].push_back(groups);
        nodes = group.nodes;
        cells = group.cells;
        rms_error = group.rms_error;
        time = group.time;
        step = group.step;
        stage = group.stage;
        grid = group.grid;
        plot_count = (int)group.records.size();
        // Moves along with the scan, so readers of current can follow the progress of loading.
        current = groups.load();
        // The test avoids dividing by zero. Position 3000 in a file of 12000 reports 25 percent.
        if (file_size > 0)
            ui_services().progress_update(g, int(reader->position() * 100 / file_size));
        viewstatus();
        if (reader->at_end()) break;
    }
}

// Reads from wherever the reader stands, so the caller has to seek first; the number merely labels
// the group. Returns the count of plots, or 0 if no group could be read.
int ViewThread::read_group(int number, bool show) {
    GraphicsFile::Group group;
    group.index = number;
    PaneLists lists(panel, pages, show);
    if (!reader->next_group(group, lists)) return 0;
    nodes = group.nodes;
    cells = group.cells;
    rms_error = group.rms_error;
    time = group.time;
    step = group.step;
    elapsed = group.elapsed_ms;
    stage = group.stage;
    grid = group.grid;
    plot_count = (int)group.records.size();
    return plot_count;
}

// Rereads a group and displays it. A pane below 1 means all panes of the group, otherwise just
// that pane is redrawn. A number outside the scanned groups is ignored.
void ViewThread::show_group(int g, int pane) {
    if (g < 1 || g > groups) return;
    reader->seek(positions[(size_t)g - 1]);
    // The scan has already read this group in full, so finding no plots now is treated as
    // corruption.
    if (read_group(g, true) == 0) Exec_Error("CORRUPTED PLOTFILE");
    if (!panel) return;
    if (pane < 1) {
        const std::vector<int>& s = group_slots[(size_t)g - 1];
        std::vector<uint16_t> list(s.begin(), s.end());
        panel->displayplotgroup(list.data(), (int)list.size());
        return;
    }
    // Reached with a single pane only, since the display of a whole group returns above. Each
    // movie frame is exported before its redraw is requested.
    if (movie_export)
        if (PlotPane* p = panel->getplot(pane)) {
            const std::string file = p->exportname(movie_base);
            p->exportplot(file.c_str(), movie_format, movie_width, movie_pen);
        }
    panel->redraw_pane(pane);
}

// Chooses the group by kind: 0 first, 1 previous, 2 next, 3 last, anything else the chosen one.
// With an exploded pane, stepping visits just the groups that hold that pane. Returns whether the
// current group changed, which the movie loop and the "No More Plot Data" message rely on.
bool ViewThread::get_view(int kind) {
    const int before = current;
    const int pane = panel ? panel->exploded.load() : -1;
    if (pane <= 0) {
        int g = current;
        switch (kind) {
        case 0:
            g = 1;
            break;
        case 1:
            // Clamped, so going back from group 1 stays at 1. The test below then skips the
            // redraw, and the result is false.
            g = std::max(current - 1, 1);
            break;
        case 2:
            g = std::min(current + 1, groups.load());
            break;
        case 3:
            g = groups;
            break;
        default:
            g = chosen;
            break;
        }
        // First and chosen redraw even if the group is already current; the other kinds read the
        // file only for a real move.
        if (g >= 1 && g <= groups && (g != current || kind == 0 || kind == 4)) {
            current = g;
            show_group(g, 0);
        }
    } else {
        const std::vector<int>& holding =
            pane < (int)slot_groups.size() ? slot_groups[(size_t)pane] : std::vector<int>();
        int g = current;
        switch (kind) {
        case 0:
            g = holding.empty() ? current.load() : holding.front();
            break;
        case 1:
        case 3: {
            // Previous and last share one backward search and differ in where it starts. With
            // groups 1, 4 and 7 holding the pane and 7 current, previous starts at 6 and finds 4,
            // while last starts at the total and finds 7.
            const int from = kind == 1 ? current - 1 : groups.load();
            for (auto it = holding.rbegin(); it != holding.rend(); ++it)
                if (*it <= from) {
                    g = *it;
                    break;
                }
            break;
        }
        case 2:
            // Takes the first group above the current one. If there is none, g stays unchanged and
            // get_view returns false.
            for (int h : holding)
                if (h > current) {
                    g = h;
                    break;
                }
            break;
        default: {
            g = chosen;
            if (g < 1 || g > groups) break;
            const std::vector<int>& s = group_slots[(size_t)g - 1];
            // The chosen group has no plot for the exploded pane, so the pane is imploded and the
            // whole group shown instead.
            if (std::find(s.begin(), s.end(), pane) == s.end()) {
                panel->implode(pane);
                current = g;
                show_group(g, 0);
                viewstatus();
                return current != before;
            }
            break;
        }
        }
        if (g >= 1 && g <= groups && (g != current || kind == 0 || kind == 4)) {
            current = g;
            show_group(g, pane);
        }
    }
    viewstatus();
    return current != before;
}

void ViewThread::viewstatus() {
    if (!side || !side->pad) return;
    StatusPad& pad = *side->pad;
    // The pad's lock is held from the clearing to the last line, so another holder of the lock
    // does not see a half-written report.
    MutexLocker hold(pad.lock, "ViewThread::viewstatus", thread_num());
    pad.clearreport(0, true);
    pad.report(0, (name + extension).c_str(), "", true);
    auto integer = [&](const char* label, int v) {
        pad.report(0, label, std::to_string(v).c_str(), true);
    };
    auto real = [&](const char* label, double v) {
        BString text;
        pad.report(0, label, text.format_double(v, 7, false, false), true);
    };
    // Stage, grid and modes appear only when above zero, and step and time only for time-dependent
    // problems.
    if (stage > 0) integer("STAGE", stage);
    if (grid > 0) integer("GRID", grid);
    if (modes > 0) integer("MODES", modes);
    if (time_dependent) {
        integer("STEP", step);
        real("TIME", time);
    }
    integer("NODES", nodes);
    integer("CELLS", cells);
    real("RMS Error", rms_error);
}

// The extent is set to the unit square so that (0.5, 0.5) is its middle. Centring is switched off
// again at the end, so text drawn later is not affected. mesh_drawing must exist already.
void ViewThread::draw_mesh_text(const char* text) {
    Drawing& d = *mesh_drawing;
    d.select_list(1);
    d.set_extent(0, 0, 1, 1, false);
    d.text_center(0.5, 0.5);
    d.set_font(20, 0, 0);
    d.text_xy(0.5, 0.5, text);
    d.text_center(0, 0);
}

// Draws the initial mesh stored beside the plot file, or a short text saying why there is none.
// The side panel supplies the owners of both drawings, so without it nothing is done.
void ViewThread::loadmesh() {
    TRACE_FN("ViewThread::loadmesh");
    if (!side) return;
    UIServices& ui = ui_services();
    // The styles come first because each drawing is given a pointer to its style.
    mesh_style = std::make_unique<PlotStyle>();
    view_style = std::make_unique<PlotStyle>();
    mesh_drawing = std::make_unique<Drawing>(static_cast<DrawingOwner*>(ui.status_owner(side, 0)),
                                             mesh_style.get());
    view_drawing = std::make_unique<Drawing>(static_cast<DrawingOwner*>(ui.status_owner(side, 1)),
                                             view_style.get());
    ui.status_drawing(side, 0, mesh_drawing.get());
    ui.status_drawing(side, 1, view_drawing.get());
    mesh_drawing->select_list(1);
    if (panel) panel->setrotatable(0, false);
    // For "runs/heat.pg6" this is "runs/heat_initialmesh.xfr".
    const std::string file = folder + name + "_initialmesh.xfr";
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        draw_mesh_text("No Mesh File Found");
    } else if (!std::ifstream(file)) {
        draw_mesh_text("Mesh File Read Error");
    } else {
        mesh = std::make_unique<Transfer>(nullptr);
        if (!mesh->read_file(file) || !mesh->mesh) {
            // Copied out before the reset below, which frees the transfer object that holds the
            // error text.
            const std::string text = mesh->error_text.empty() ? "Version Error" : mesh->error_text;
            mesh.reset();
            draw_mesh_text(text.c_str());
        } else {
            CompMesh& m = *mesh->mesh;
            if (m.dim == 1) {
                draw_mesh_text("1D Mesh Not Shown");
            } else if (m.dim == 2) {
                // Called ahead of reading m.bounds, which the box for the drawing is made from.
                m.mesh_bounds();
                const DRect2 box = {m.bounds[0].x, m.bounds[0].y, m.bounds[1].x, m.bounds[1].y};
                const auto& n = mesh->dimension_names;
                m.show_mesh(*mesh_drawing, box, n.size() > 0 ? n[0].c_str() : "x",
                            n.size() > 1 ? n[1].c_str() : "y", m.cellreg, true);
            } else {
                // The boundary faces by region, from the default view point.
                const auto& n = mesh->dimension_names;
                // These pointers refer to strings inside mesh, which stays alive through the
                // drawing call. Axes without a name fall back to x, y and z.
                const char* names[3] = {n.size() > 0 ? n[0].c_str() : "x",
                                        n.size() > 1 ? n[1].c_str() : "y",
                                        n.size() > 2 ? n[2].c_str() : "z"};
                SurfaceFaceSet faces;
                Evaluator e;
                ViewPoint view;
                DoPlot::show_3d_mesh(*mesh_drawing, faces, m, view, e, names, true, true, 0, 0, 0,
                                     0, false);
            }
        }
    }
    // The swap is first offered to the task thread. If that returns false it is done directly
    // here, so the lists are swapped in both cases before the refresh.
    if (!run_on_task_thread(swaplists_task, mesh_drawing->page_list, 0, nullptr, 0,
                            "FDrawing::swap_redraw"))
        mesh_drawing->page_list->swap_lists();
    mesh_drawing->refresh();
}

void ViewThread::close_job() {
    reader.reset();
    // The panes let go of the page lists and drawings before they are freed.
    if (panel)
        task_list.push_wait(CLEARPLOTPANEL, panel, -2, nullptr, 0, nullptr, "ViewThread::close",
                            thread_num());
    mesh_drawing.reset();
    view_drawing.reset();
    pages.clear();
    // Comes last because it passes this thread object on with the job. Nothing here touches a
    // member afterwards, and run returns right after the call.
    task_list.push(CLOSEJOB, item, 1, static_cast<BThread*>(this), 0, nullptr, nullptr,
                   thread_num());
}
