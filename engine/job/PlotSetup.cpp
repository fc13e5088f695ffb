// The plot panel of a run, the header of its graphics file and the eigenvalue
// list written beside the script.
#include <cstdio>
#include <string>

#include "job/Control.h"
#include "job/PDEThread.h"
#include "canvas/Drawing.h"
#include "job/TaskList.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "style/PlotStyle.h"
#include "text/AtomicFile.h"
#include "text/BFile.h"

namespace Control {

namespace {

void sync(PDEData& pd) {
    if (ui_services().pages_stay())
        task_list.synchronize("Control::initialize_plots", pd.thread_number);
}

// Turns a plot number from the lists into its entry. Index 0 is valid and is the entry used for
// the eigenvalue summary; anything outside the array ends in an execution error instead of a stray
// reference.
PlotEntry& entry(PDEData& pd, int index) {
    if (index < 0 || index >= (int)pd.plot_entries.size())
        Exec_Error("Control::initialize_plots: plot index outside the plot array");
    return pd.plot_entries[index];
}

} // namespace

// A positive mode is appended to the title, so Stress with mode 3 becomes "Stress #3"; mode 0
// leaves the title alone. A null title counts as empty, and text beyond 299 characters is cut.
void eig_caption(PDEData& pd, int mode, int pane, const char* title) {
    char caption[300];
    if (mode > 0)
        snprintf(caption, sizeof caption, "%s #%d", title ? title : "", mode);
    else
        snprintf(caption, sizeof caption, "%s", title ? title : "");
    ui_services().setcaption(pd.plot_panel, pane, caption);
}

// Numbers the plots with two separate counters: pane is the place on the panel, record the slot in
// the graphics file. With 2 monitors and 3 plots, the monitors take panes 1 and 2 and the plots
// panes 3 to 5 with records 1 to 3. With HARDMONITOR the monitors take records 1 and 2 and the
// plots 3 to 5.
void initialize_plots(PDEData& pd) {
    TRACE_FN("Control::initialize_plots");
    UIServices& ui = ui_services();
    const int monitors = pd.monitors_list.length();
    const int plots = pd.plots_list.length();
    pd.pane_count = monitors + plots;
    pd.monitor_panes.resize(0, 0);
    pd.plot_panes.resize(0, 0);
    int record = 0, pane = 0;
    if (pd.stage == 1) {
        ui.progress_start(pd.gauge, "Create Plot Panel", 100, false);
        ui.createplotpanel(pd.plot_panel, pd.eigenvalue ? pd.pane_count + 1 : pd.pane_count, &pd);
        sync(pd);
    } else {
        ui.createplotpanel(pd.plot_panel, 0, &pd);
    }
    // The summary takes pane 1 and record 1, which is why the panel was created one pane larger.
    // It is entered in both pane lists, and all other numbers move up by one.
    if (pd.eigenvalue) {
        pd.monitor_panes.push(1);
        pd.plot_panes.push(1);
        if (!pd.plot_entries.empty()) entry(pd, 0).pane = 1;
        if (pd.summary_plot) {
            pd.summary_plot->pane = 1;
            ui.setplot(pd.plot_panel, 1, pd.summary_plot.get());
        }
        if (pd.HARDMONITOR) {
            ui.askok(nullptr, "HARDMONITOR is not supported in Eigenvalue problems.");
            // Cleared before the loop below and the header count, which both test it; otherwise
            // monitors would still claim file slots.
            pd.HARDMONITOR = 0;
        }
        record = pane = 1;
    }
    sync(pd);
    for (int i = 1; i <= monitors; i++) {
        PlotEntry& p = entry(pd, pd.monitors_list[i]);
        p.pane = (int16_t)++pane;
        if (pd.HARDMONITOR) p.record = ++record;
        if (pd.eigenvalue)
            eig_caption(pd, p.mode, p.pane, p.title.c_str());
        else
            ui.setcaption(pd.plot_panel, p.pane, p.title.c_str());
        pd.monitor_panes.push((uint16_t)p.pane);
    }
    sync(pd);
    for (int i = 1; i <= plots; i++) {
        PlotEntry& p = entry(pd, pd.plots_list[i]);
        // An export takes neither a pane nor a record, so the numbering has no gap: a contour, an
        // export and a surface get the contour record 1 and the surface record 2.
        if (is_export_kind(p.kind)) continue;
        p.record = ++record;
        p.pane = (int16_t)++pane;
        if (pd.eigenvalue)
            eig_caption(pd, p.mode, p.pane, p.title.c_str());
        else
            ui.setcaption(pd.plot_panel, p.pane, p.title.c_str());
        pd.plot_panes.push((uint16_t)p.pane);
    }
    pd.plot_count = record;
    // The plots carry their pane and graphics-file slot.
    if (pd.plots)
        for (int n = 1; n <= pd.plots->count && n < (int)pd.plot_entries.size(); n++) {
            // Plots and entries share their index from 1 on; entry 0 has no counterpart in this
            // loop.
            Plot* p = (*pd.plots)[n];
            p->pane = pd.plot_entries[(size_t)n].pane;
            p->slot = pd.plot_entries[(size_t)n].record;
        }
    sync(pd);
    // The side panel's status drawings: its mesh view and the orientation picture.
    if (pd.side_panel && !pd.status_drawing) {
        // Made once and kept for later stages. The style comes first because both drawings are
        // given its pointer.
        pd.status_style = std::make_unique<PlotStyle>(0);
        pd.status_style->color_count = 1;
        pd.status_drawing = std::make_unique<Drawing>(
            static_cast<DrawingOwner*>(ui.status_owner(pd.side_panel, 0)), pd.status_style.get());
        pd.view_drawing = std::make_unique<Drawing>(
            static_cast<DrawingOwner*>(ui.status_owner(pd.side_panel, 1)), pd.status_style.get());
        ui.status_drawing(pd.side_panel, 0, pd.status_drawing.get());
        ui.status_drawing(pd.side_panel, 1, pd.view_drawing.get());
    }
    // The header is written in the first stage only, as later stages continue the same file.
    if (pd.stage == 1) {
        sync(pd);
        if (!pd.graphics) Exec_Error("Control::initialize_plots: the run has no graphics file");
        // Repeats the rule by which records were handed out, so in this stage it equals
        // plot_count. An eigenvalue run with 4 plots, one of them an export, gives 1 + 3 = 4.
        int count = pd.eigenvalue ? 1 : 0;
        if (pd.HARDMONITOR) count += monitors;
        for (int i = 1; i <= plots; i++)
            if (!is_export_kind(entry(pd, pd.plots_list[i]).kind)) count++;
        BFile& f = *pd.graphics;
        // The order and width of these fields are the layout of the file's header, so a change
        // here has to be matched by whatever reads the file.
        f.write_string(global_data.name_version);
        f.write_string(pd.title_line);
        f.write_short((uint16_t)count);
        f.write_short((uint16_t)pd.MODES);
        f.write_short(pd.time_dependent ? 1 : 0);
        f.write_short((uint16_t)pd.STAGES);
        f.write_short(0);
    }
    ui.resizesidepanel(pd.side_panel, pd.monitor_bits, pd.job ? pd.job->worker_count : 1);
    sync(pd);
    ui.progress_idle(pd.gauge);
}

// Writes one row for each of the MODES modes. For a problem named beam, stage 0 gives
// beam_eigen.txt and stage 2 gives beam_eigen_2.txt. A failure is reported through output_failed
// and does not stop the run here.
void eig_write(PDEData& pd, int stage) {
    TRACE_FN("Control::eig_write");
    std::string path = pd.output_folder() + pd.name.c_str();
    if (stage <= 0)
        path += "_eigen.txt";
    else
        path += "_eigen_" + std::to_string(stage) + ".txt";
    AtomicFile out;
    if (!out.open(path)) {
        pd.log("Can't open Eigenvalue File\n");
        pd.output_failed(out.error());
        return;
    }
    FILE* f = out.stream();
    std::fprintf(f, "%s\n", pd.title_line.c_str());
    std::fprintf(f, "\nEIGENVALUES\n");
    BString re, im;
    for (int m = 1; m <= pd.MODES; m++) {
        // Modes without a computed value are written as 0: with MODES 5 and three eigenvalues,
        // rows 4 and 5 show 0.
        double r = m <= pd.eigvalr.length() ? pd.eigvalr[m] : 0;
        re.set(BString().format_double(r, pd.DIGITS, true, false));
        if (pd.complex_eigen) {
            double i = m <= pd.eigvali.length() ? pd.eigvali[m] : 0;
            im.set(BString().format_double(i, pd.DIGITS, true, false));
            std::fprintf(f, "%4d: (%s,%s)\n", m, re.c_str(), im.c_str());
        } else {
            std::fprintf(f, "%4d: %s\n", m, re.c_str());
        }
    }
    // Committing can still fail after every line was written, so its result is reported like that
    // of opening.
    if (!out.commit()) pd.output_failed(out.error());
}

} // namespace Control
