// The stage steps: parse, grid, analyse, solve, final plots, next stage, stop
// and close.  Steps whose subsystem has not landed raise an error that names
// the step.
#include "job/Control.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "exports/GridExports.h"
#include "exports/DoPlot.h"
#include "histories/HistorySampling.h"
#include "histories/HistoryStore.h"
#include "job/GridDomain.h"
#include "job/GridImport.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/Plot.h"
#include "reader/ParseRecords.h"
#include "reconnect/Reconnect.h"
#include "solve/CGSolve.h"
#include "solve/SimplexOptimizer.h"
#include "solve/SolveMeasure.h"
#include "solve/SolveStep.h"
#include "timestep/TimeSolve.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "fieldplots/StatusView.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "system/BCTables.h"
#include "text/BFile.h"
#include "transfer/RestartFile.h"

namespace Control {

namespace {

void flush_logs(PDEData& pd) {
    if (pd.job && pd.job->job_log) std::fflush(pd.job->job_log);
    if (flush_switch) std::fflush(global_log_file());
}

FILE* thread_log(PDEData& pd) {
    ThreadContext* c = thread_context(pd.thread_number);
    return c ? c->log : nullptr;
}

// The new mesh as the initial-mesh file (traced as Control::mesh_dump by the
// writer); a file that cannot be written is reported and the run goes on.
void mesh_dump(PDEData& pd) {
    const std::string path = initial_mesh_path(pd);
    std::string error;
    if (write_initial_mesh(pd, path, error)) {
        pd.log_line(("Mesh dump written to " + path + "\n").c_str());
        return;
    }
    const std::string text = "Can't write the initial-mesh file: " + error + "\n";
    pd.log_line(text.c_str());
    ui_services().warning_message("Initial Mesh", text.c_str());
}

// The mesh takes the run's basis order. Coefficients numbered already are
// renumbered for the new element, and the solution a stage leaves is carried
// into it (the coefficients both elements share keep their values, the new
// ones start at 0); what was built on the old numbering is rebuilt.
void change_basis(PDEData& pd, CompMesh& mesh) {
    const BasisKind* old_kind = mesh.coefficients_built ? mesh.ubasis : nullptr;
    mesh.set_basis(mesh.dim, pd.effective_order, pd.geometric_order);
    if (!old_kind) {
        mesh.build_coefficients();
        return;
    }
    if (old_kind == mesh.ubasis) return;
    mesh.convert_coefficients(*old_kind, *mesh.ubasis);
    BCTables::invalidate(pd);
    pd.coefficient_maps_valid = 0;
    SolveMeasure::invalidate_fits(pd, 1);
    if (pd.plot_bases) pd.plot_bases->invalidate_plotmeshes();
}

} // namespace

void not_available(const char* what) {
    std::string text = std::string(what) + " is not available in this build";
    Fatal_Error(text.c_str());
}

void build_header(PDEData& pd) {
    TRACE_FN("Control::build_header");
    char when[64];
    TimeStamp now;
    if (pd.job) {
        pd.job->parse_time.set_now();
        now = pd.job->parse_time;
    }
    now.text(when, sizeof when);
    pd.parse_time_text.set(when);
    pd.title_line.set((std::string(pd.name.c_str()) + ".pde  " + when).c_str());
}

int do_parse(PDEData& pd) {
    TRACE_FN("Control::do_parse");
    build_header(pd);
    if (pd.stage == 1 && pd.job && pd.job->job_log) {
        std::fprintf(pd.job->job_log, "\nSTART %s%s\n", pd.folder.c_str(), pd.title_line.c_str());
        std::fflush(pd.job->job_log); // a run that ends abruptly still shows its start
    }
    int result = parse_file(pd);
    static const char* const magic_names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                               "ORDER",  "REGRID",  "CELL_LIMIT"};
    for (int i = 0; i < 6; i++)
        pd.magic[i] = find_magic(pd, magic_names[i]);
    if (pd.job && pd.job->batch_script) return PDEBatchrun;
    if (global_data.parse_only) {
        // An extrusion's parse is checked as far as its built domain.
        if (result == PDEParsed) show_extruded_domain(pd);
        return PDEDone;
    }
    if (result != PDEParsed) return result;
    {
        TRACE_FN("Control::aliases");
        for (int i = 0; i < 4; i++)
            if (pd.coordinate_names[i].empty() && i + 1 <= pd.name_lists[1].length)
                pd.coordinate_names[i].set(pd.name_lists[1][i + 1].c_str());
    }
    initialize_plots(pd);
    if (pd.stage == 1 && pd.job && pd.job->worker_count > global_data.thread_max)
        pd.job->worker_count = global_data.thread_max;
    return result;
}

int parse_file(PDEData& pd) {
    TRACE_FN("Control::parse_file");
    const char* path = pd.job ? pd.job->script_path.c_str() : "";
    FILE* f = std::fopen(path, "r");
    if (!f) {
        if (!pd.batch_child && !global_data.silent) {
            std::string text = std::string("Can't Open File: ") + path;
            warning_message("ERROR", text.c_str());
        }
        return PDEClose;
    }
    std::fclose(f);
    preset(pd);
    if (!engine_hooks.parse_script) not_available("Script parsing");
    pd.symbols.nest();
    engine_hooks.parse_script(pd);
    if (global_data.tab_expand) return pd.batch_child ? PDEClose : PDEDone;
    return PDEParsed;
}

void grid_settings(PDEData& pd) {
    pd.deferred_general.apply();
    pd.deferred_first.apply();
    check_select_override(pd);
    order_selection(pd);
    if (pd.effective_order <= 1) pd.CURVEGRID = pd.CURVEALL = 0;
    sizes(pd);
}

int do_gridgen(PDEData& pd) {
    TRACE_FN("Control::do_gridgen");
    // A parse that made no domain (a stand-in parse step) leaves nothing to build.
    if (!pd.domain) not_available("Grid generation");
    grid_settings(pd);
    // The stored initial mesh of an earlier run.
    load_initial_mesh(pd);
    int result = 0;
    try {
        result = build_mesh(pd);
    } catch (const RTException& e) {
        log_printf("do_gridgen Catches RTException (%d,%p,%p) (dbf=%p)\n", e.category,
                   (const void*)e.message, (const void*)e.traceback, (void*)thread_log(pd));
        pd.AUTOTRANSFER = 0;
        throw;
    } catch (...) {
        pd.AUTOTRANSFER = 0;
        throw;
    }
    const bool imported = pd.mesh_autoloaded || (pd.mesh_transfer && pd.mesh->dim == 2);
    pd.log_line(imported ? "Mesh Import Complete\n" : "Mesh Generation Complete\n");
    CompMesh& mesh = *pd.mesh;
    mesh.mesh_bounds();
    mesh.finder.build_finder(mesh, "Initial");
    ulinks(pd);
    mesh.set_basis(mesh.dim, pd.effective_order > 0 ? pd.effective_order : pd.ORDER,
                   pd.geometric_order);
    mesh.build_coefficients();
    if (mesh.dim >= 2) DoPlot::status_mesh(pd, mesh, 0, mesh.dim == 3 ? "Final 3D Mesh" : nullptr);
    // Without a stored or named mesh the new one is kept for the next run.
    if (!pd.initial_mesh && !pd.mesh_transfer) mesh_dump(pd);
    return result;
}

int do_analyze(PDEData& pd) {
    TRACE_FN("Control::do_analyze");
    if (!pd.formulas) not_available("Equation analysis of a problem without its analysis record");
    pd.formulas->analyze_eq();
    return PDEAnalyzed;
}

// Node reconnection: the regions' switches into the mesh's tables, the
// problem's insert, purge, split and swap switches derived from them (on
// where some region has them on, recentring raised likewise), and the
// reconnection services installed on the mesh.
void set_reconnection(PDEData& pd, CompMesh& mesh) {
    pd.reconnect_insert = pd.reconnect_purge = pd.reconnect_split = pd.reconnect_swap = 0;
    mesh.reconnect = pd.RECONNECT ? 1 : 0;
    if (!pd.RECONNECT) return;
    const Domain* d = pd.domain.get();
    const int regions = d ? d->regions.count : 0;
    struct Table {
        BVector& table;
        uint8_t Region::*flag;
        uint8_t PDEData::*problem;
    };
    const Table tables[] = {{mesh.splitlegs, &Region::split, &PDEData::reconnect_split},
                            {mesh.swaplegs, &Region::swap, &PDEData::reconnect_swap},
                            {mesh.insertnodes, &Region::insert, &PDEData::reconnect_insert},
                            {mesh.purgenodes, &Region::purge, &PDEData::reconnect_purge},
                            {mesh.recenternodes, &Region::recenter, &PDEData::reconnect_recenter}};
    for (const Table& t : tables)
        if (t.table.length() != regions) t.table.resize(regions, regions);
    if (mesh.anyreconnect.length() != regions) mesh.anyreconnect.resize(regions, regions);
    for (int r = 1; r <= regions; r++) {
        const Region* g = d->regions.items[r];
        uint8_t any = 0;
        for (const Table& t : tables) {
            const uint8_t v = g ? g->*t.flag : 0;
            t.table.elem[r] = v;
            any |= v;
            if (v) pd.*t.problem = 1;
        }
        mesh.anyreconnect.elem[r] = any;
    }
    CompRefine::install_reconnection(mesh, pd);
}

int do_runjob(PDEData& pd) {
    TRACE_FN("Control::do_runjob");
    if (!pd.mesh) not_available("Solving a problem without its computational mesh");
    CompMesh& mesh = *pd.mesh;
    // A stage read afresh takes the stage histories and the open netCDF files of
    // the stages before it.
    if (auto* thread = dynamic_cast<PDEThread*>(pd.job)) {
        if (pd.stage > 1 && pd.STAGEGRID && pd.plots) {
            HistoryPlots::restore_histories(*pd.plots, thread->plot_vectors, pd.stage_history_list);
            thread->cdf_files.give(pd);
        } else {
            thread->cdf_files.close();
        }
    }
    set_reconnection(pd, mesh);
    const int old_order = pd.effective_order;
    check_select_override(pd);
    const int order = order_selection(pd);
    if (order > 0) pd.effective_order = order;
    if (pd.effective_order != old_order || mesh.ubasis == nullptr ||
        mesh.ubasis->order != pd.effective_order)
        change_basis(pd, mesh);
    if (pd.error_kind == 0) pd.error_kind = pd.effective_order >= 3 ? 2 : 1;
    SolveStep::set_quadratures(pd);
    // The SELECT stores that wait for the run: the general list, then the first section.
    pd.deferred_general.apply();
    pd.deferred_first.apply();
    log_options(pd);
    // Cells are merged back only in time runs: only then is the split history kept.
    mesh.split_history = pd.time_dependent ? 1 : 0;
    if (pd.time_dependent) return TimeSolve::run(pd, &check_select_override, &initial_equations);
    return SolveStep::run(pd);
}

void initial_equations(PDEData& pd, SolutionSet& u) {
    TRACE_FN("Control::initial_equations");
    if (!pd.records || pd.records->initial_set_numbers.length() == 0) return;
    // What the INITIAL SELECT stores overwrite, given back afterwards.
    const LoadVector& second = pd.deferred_second;
    std::vector<std::array<unsigned char, 8>> kept((size_t)second.length() + 1);
    auto width = [](int kind) { return kind == 1 ? 2 : kind == 2 ? 4 : kind == 4 ? 8 : 1; };
    for (int i = 1; i <= second.length(); i++) {
        const LoadEntry& s = second.entry(i);
        std::memcpy(kept[(size_t)i].data(), s.target, (size_t)width(s.kind));
    }
    second.apply();
    log_options(pd);
    CGSolve::ss_shell(pd, u, pd.records->initial_set_numbers, false);
    SolveStep::initial_pictures(pd, "EQUATION");
    for (int i = second.length(); i >= 1; i--) {
        const LoadEntry& s = second.entry(i);
        std::memcpy(s.target, kept[(size_t)i].data(), (size_t)width(s.kind));
    }
    pd.deferred_general.apply();
    pd.deferred_first.apply();
    log_options(pd);
}

int do_finalplots(PDEData& pd) {
    TRACE_FN("Control::do_finalplots");
    auto timed = [&](const char* label, auto step) {
        const long long start = clock_ms();
        step();
        if (timing_switch) {
            char line[80];
            std::snprintf(line, sizeof line, "Timing: %s ms=%d\n", label,
                          (int)(clock_ms() - start));
            if (FILE* f = thread_log(pd)) std::fputs(line, f);
        }
    };
    const bool optimising = pd.job && pd.job->optimising;
    if (pd.STAGES > 1) {
        timed("History_Point", [&] {
            if (pd.solution_sets[0])
                HistoryPlots::sample_histories(pd, *pd.solution_sets[0], pd.stage, 'S');
        });
        // A time run drew its plots in its time loop; its histories are shown here.
        if (pd.time_dependent && pd.history_list.length() > 0)
            DoPlot::show_plots(pd, pd.history_list);
    }
    // A time-dependent run draws its plots at its plot times.
    if (!pd.time_dependent && !optimising) {
        if (pd.eigenvalue)
            timed("Show_Eig_Plots", [&] { DoPlot::show_eig_plots(pd); });
        else
            timed("Show_Plots", [&] { DoPlot::show_plots(pd, pd.plots_list); });
        timed("Do_Exports", [&] { DoPlot::do_exports(pd, pd.export_list); });
    }
    // A staged run's netCDF files keep one record per stage until its last stage.
    if (pd.stage >= pd.STAGES) GridExports::close_cdf_files(pd);
    return PDEEndStage;
}

int do_nextstage(PDEData& pd) {
    TRACE_FN("Control::do_nextstage");
    UIServices& ui = ui_services();
    char when[64];
    TimeStamp now;
    now.text(when, sizeof when);
    JobRecord* job = pd.job;
    const bool optimising = job && job->optimising;
    if (pd.STAGES > 1) {
        char line[128];
        if (optimising) {
            const PDEThread* t = dynamic_cast<const PDEThread*>(job);
            const SimplexOptimizer* o = t ? t->optimiser.get() : nullptr;
            snprintf(line, sizeof line, "End Optimization Step %d  Fmin=%g Fmax=%g\n", pd.stage,
                     o ? o->lowest_value() : 0.0, o ? o->highest_value() : 0.0);
        } else {
            snprintf(line, sizeof line, "END STAGE %d\n", pd.stage);
        }
        pd.log(line);
    }
    bool next = false;
    if (pd.stage < pd.STAGES && pd.stop_request < stop_stages) {
        pd.test_interrupt(pd.thread_number);
        bool automatic = pd.AUTOSTAGE || pd.batch_child || global_data.silent;
        if (automatic) {
            if (ui.pages_stay())
                for (int i = 0; job && i < job->batch_delay; i++)
                    sleep_ms(1000);
            next = true;
        } else if (ui.pages_stay()) {
            next = ui.askyesno(pd.name.c_str(), "Start Next Stage?", true);
        }
    }
    if (pd.eigenvalue) eig_write(pd, pd.STAGES < pd.stage ? pd.STAGES : pd.stage);
    if (next && optimising) next = next_optimize(pd);
    if (next) {
        pd.stage += 1;
        if (pd.STAGEGRID) {
            // The stage is read and meshed again: the job thread makes its problem afresh
            // (the optimiser's proposal is applied again once it is gridded).
            // The stage histories and the netCDF files go on in the new problem
            // (do_runjob restores them).
            if (auto* thread = dynamic_cast<PDEThread*>(job); thread && pd.plots) {
                HistoryPlots::save_histories(*pd.plots, thread->plot_vectors,
                                             pd.stage_history_list);
                thread->cdf_files.take(pd);
            }
            return PDEDefined;
        }
        // Staged histories alone keep the problem object, and with it their samples.
        const int result = PDEGridded;
        if (pd.formulas) pd.formulas->fits.invalidate_fits(1);
        // Plot meshes come with the plots room; the table modifiers of a stage
        // are applied by the reader's tables.
        if (pd.formulas)
            pd.formulas->params.tables.apply_modifiers(&pd.formulas->bound_evaluator());
        return result;
    }
    // An optimisation run draws its plots once, when the search ends.
    if (optimising) {
        DoPlot::show_plots(pd, pd.plots_list);
        DoPlot::do_exports(pd, pd.export_list);
    }
    GridExports::close_cdf_files(pd);
    DoPlot::close_graphics(pd);
    std::string done = std::string("--DONE-- ") + when + "\n";
    pd.log(done.c_str());
    if (!ui.pages_stay()) {
        std::printf("%s", done.c_str());
        std::fflush(stdout);
    }
    ui.report(pd.side_panel, 0, "--DONE--", "", false);
    flush_logs(pd);
    ui.progress_idle(pd.gauge);
    if (pd.NOTIFY_DONE && !pd.batch_child && !global_data.no_notice)
        ui.askok(global_data.program_name.c_str(), "DONE\nClick to continue");
    return PDEDone;
}

int do_stop(PDEData& pd, int) {
    TRACE_FN("Control::do_stop");
    if (global_data.parse_only) return PDEDone;
    if (pd.eigenvalue) eig_write(pd, pd.STAGES < pd.stage ? pd.STAGES : pd.stage);
    GridExports::close_cdf_files(pd);
    pd.log("--STOP--\n");
    flush_logs(pd);
    return PDEEndStage;
}

int do_close(PDEData& pd) {
    TRACE_FN("Control::do_close");
    char when[64];
    TimeStamp now;
    now.text(when, sizeof when);
    std::string text = std::string("END ") + pd.name.c_str() + " " + when + "\n";
    pd.log(text.c_str());
    if (FILE* f = thread_log(pd)) std::fputs(text.c_str(), f);
    flush_logs(pd);
    if (!global_data.parse_only) {
        if (ui_services().pages_stay() && pd.job)
            task_list.push_wait(HIDEPANEL, pd.page, 0, nullptr, 0, nullptr, "Control::do_close",
                                pd.thread_number);
        DoPlot::close_graphics(pd);
    }
    return PDEIdle;
}

int16_t find_magic(PDEData& pd, const char* name) {
    TRACE_FN("Control::find_magic");
    const SymNode* node = nullptr;
    try {
        SymTable* scope = pd.symbols.innermost();
        if (scope) node = scope->find(name, (int)std::strlen(name));
    } catch (...) {
        Dialog::askok(nullptr, "find_magic crash");
        return 0;
    }
    if (!node) return 0;
    if (!engine_hooks.symbol_number) not_available("Script symbols");
    return (int16_t)engine_hooks.symbol_number(node);
}

} // namespace Control
