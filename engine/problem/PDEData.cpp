/*
 * Builds and tears down the shared state of one run. The constructor links the object and its job
 * to each other, copies the front end's panel pointers, clears the status plots and sets the
 * defaults that differ from the member initialisers. The Owned slots start null and are filled
 * later by others. The destructor frees the records that depend on one another in a fixed order,
 * and the remaining members follow in reverse order of declaration.
 */
#include "problem/PDEData.h"

#include "canvas/Drawing.h"
#include "runtime/UIServices.h"
#include "style/PlotStyle.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

PDEData::PDEData(JobRecord* job_, const char* name_, const char* folder_, int stage_,
                 bool batch_child_) {
    TRACE_FN("PDEData::constructor");
    // Without a job the calling thread's own number is used.
    thread_number = job_ ? job_->job_thread_number : (short)::thread_number();
    plot_display_state = 0;
    stop_request = 0;
    folder.set(folder_);
    name.set(name_);

    job = job_;
    if (job) {
        // The handle is the address of the job's field, not of this object, so it stays usable
        // when the job changes problems.
        handle = &job->problem;
        job->problem = this;
        page = job->page;
    }
    if (page) {
        editor = page->editor;
        plot_panel = page->plot_panel;
        side_panel = page->side_panel;
        gauge = page->gauge;
    }
    StatusPlotOp clear;
    clear.code = StatusPlotOp::clear;
    // Runs without a page too; side_panel is then null.
    for (int k : {status_convergence, status_nodes, status_error, status_timestep})
        ui_services().status_plot(side_panel, k, clear);

    stage = stage_;
    DIGITS = 8;
    SIDEFACTOR = 1;
    SPCUTOFF = 1e-15;

    // The domain, mesh, equation analysis and coordinate system are created by
    // their rooms into the slots above; the domain is kept in both roles.
    domain_description = domain.get();

    batch_child = batch_child_ ? 1 : 0;
    CHECK_STEPERROR = 1;
    REFINEOBJ = 1;
    TUNNELOBJ = 1;
    CURVEGRID = 1;
    AUTOSTAGE = 1;
    graphics = nullptr;

    clear_table_error();
    FEATUREPLOT = 255;

    if (double_pool.capacity() < 100) double_pool.reserve(100);
    if (int_pool.capacity() < 100) int_pool.reserve(100);

    BStringVector& coords = name_lists[1];
    // Names are stored by coordinate number, counted from 1: X, Y and Z at 1 to 3, T at 6.
    coords.resize(10, 10);
    coords[1].set("X");
    coords[2].set("Y");
    coords[3].set("Z");
    coords[6].set("T");

    // These names label the vectors only; no sizes are set here.
    vbcsides.name = "vbcsides";
    nbcsides.name = "nbcsides";
    pbcsides.name = "pbcsides";
    xbcsides.name = "xbcsides";
    vbcsidemap.name = "vbcsidemap";
    nbcsidemap.name = "nbcsidemap";
    xbcsidemap.name = "xbcsidemap";
    vbclegs.name = "vbclegs";
    nbclegs.name = "nbclegs";
    vbclegmap.name = "vbclegmap";
    nbclegmap.name = "nbclegmap";
    pointbcnodes.name = "pointbcnodes";
    pointbcmap.name = "pointbcmap";
    cofvbc.name = "cofvbc";
    nonjump_partners.name = "nonjumpcofs partners";
    periodic_pairs.name = "periodic pairs";
    active_coefficients.name = "active_coefficients";
    inactive_coefficients.name = "inactive_coefficients";
    explicit_coefficients.name = "explicit_coefficients";
    explicit_cell.name = "explicit_cell";
    explicit_eq.name = "explicit_eq";
    cofcount.name = "cofcount";
    current_variables.name = "current set";
}

PDEData::~PDEData() {
    TRACE_FN("PDEData::destructor");
    // The parse-time store points into the equation record and the domain.
    parser.reset();
    parse_store.reset();
    builtins.reset();
    surface_mesh.reset();
    // A plain pointer to a record that domain or description owns, so it is cleared before either
    // is freed.
    domain_description = nullptr;
    domain.reset();
    description.reset();
    mesh.reset();
    formulas.reset();
    plot_drawing.reset();
    status_drawing.reset();
    view_drawing.reset();
    status_style.reset();
    for (auto& t : fit_trees)
        t.reset();
    tree_vectors.reset();
    // If a newer problem has already registered with the job, its link must survive this
    // destructor.
    if (job && job->problem == this) job->problem = nullptr;
}
