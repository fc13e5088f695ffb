// The defaults of the solution controls before every parse, the batch child's
// inherited controls, the stage overrides of the magic parameters, the basis
// order per variable, the array sizing and the option line of the job log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/Formulas.h"
#include "evaluation/Evaluator.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "trees/Tree.h"
#include "trees/TreeNames.h"
#include "job/PDEThread.h"
#include "problem/PDEData.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "script/ParseStep.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "front/NodeFront.h"
#include "text/ParseError.h"

namespace Control {

// Scales the effective error limit into the optimiser's tolerance when OPTERRLIM is 0: a limit of
// 0.002 gives 2e-7, and do_optimize passes the square, 4e-14, as the second tolerance.
double optimiser_factor = 1e-4;
// Like optimiser_factor, this is one variable for the whole program, and preset repeats its
// starting value; change both places together.
double eigen_overshoot = 1e-6;

namespace {

// Copies field by field, so nothing else of the source comes along: the pools and random generator
// that preset passed to init belong to the receiving problem. A new solver setting has to be added
// here to reach batch children.
void copy_settings(SolverControls& d, const SolverControls& s) {
    d.method = s.method, d.precon = s.precon, d.shadow = s.shadow;
    d.tolerance = s.tolerance, d.tolerance2 = s.tolerance2, d.abort_factor = s.abort_factor;
    d.iteration_limit = s.iteration_limit, d.band_width = s.band_width, d.direct = s.direct;
    d.block_size = s.block_size;
    d.mkl = s.mkl, d.direct_limit = s.direct_limit, d.direct_blimit = s.direct_blimit;
    d.spare_flag = s.spare_flag;
    d.set_names(s.names);
}

} // namespace

// Returns the problem to its defaults so that nothing set by an earlier parse survives. Some
// controls get 0 or -1 as a mark for "not given", which size_defaults later replaces. Settings
// from the configuration have a fixed fallback for running without one, and a batch child's
// inherited values are laid over everything at the end.
void preset(PDEData& pd) {
    TRACE_FN("Control::preset");
    Config* cfg = global_data.config;
    JobRecord* job = pd.job;

    // 1. Kind flags, coordinate names, moving-variable map.
    pd.second_word = 0;
    pd.eigenvalue = 0;
    pd.time_dependent = 0;
    for (BString& s : pd.coordinate_names)
        s.set(nullptr);
    pd.movevar.name = "movevar";
    // The map is indexed from 1 to 3, so it must have its three entries before the loop clears
    // them.
    if (pd.movevar.length() != 3) pd.movevar.resize(3, 3);
    for (int i = 1; i <= 3; i++)
        pd.movevar[i] = 0;

    // 2. Integers.
    pd.STAGES = 0;
    pd.dimension = 0;
    pd.variable_count = pd.global_count = pd.third_count = 0;
    pd.equation_count = pd.region_count = 0;
    // Without a configuration the order is 3, which log_options prints as Cubic. Both order fields
    // start out equal.
    pd.ORDER = pd.effective_order = cfg ? cfg->default_order : 3;
    pd.INITGRIDLIMIT = 5;
    pd.GRIDLIMIT = 10;
    pd.MODES = 0;
    pd.eigen_count = 0;
    pd.SUBSPACE = 0;
    pd.CELL_LIMIT = pd.cell_limit = 40000000;
    pd.HISTORYLIMIT = 100000;
    pd.DIGITS = 8;
    // Zero means not given; size_defaults chooses the number once the dimension is known.
    pd.NGRID = 0;
    // The configured thread count, or 4 without a configuration; batch_presets replaces it by the
    // parent's count.
    if (job) job->worker_count = cfg ? cfg->threads : 4;

    // 3. Doubles.
    pd.ERRLIM = 0.002;
    // The effective limits start at -1, which is no usable tolerance. do_optimize multiplies by
    // effective_errlim, so that one has to be set before an optimisation starts.
    pd.effective_errlim = pd.effective_xerrlim = pd.effective_terrlim = -1;
    pd.ARCBREAK = 0.6;
    pd.AREAWEIGHT = 1;
    pd.ENDTIME = 0;
    pd.latest_time = 0;
    pd.FUZZDIST = -1;
    pd.DELTAT = 0;
    pd.DTCUTLIMIT = 1e-9;
    pd.RESTART_DTCUT = 0.01;
    pd.CUTDT = 0.98;
    pd.GROWDT = 1.02;
    pd.ACTIVEDT = 0.2;
    pd.SPCUTOFF = 1e-15;
    pd.DEADSHARE = 0;
    // This and the next three stay at 0 for size_defaults to fill. A script that sets one of them
    // to 0 therefore gets the default as well.
    pd.GRIDARC = 0;
    pd.ASPECT = 0;
    pd.GROW2D = 0;
    pd.GROW3D = 0;
    pd.HISTORY_WINDOW = 0;
    pd.BULGEMIN = 1e-6;
    pd.SPLITBULGE = 0.05;
    pd.SIDEFACTOR = 1.25;
    pd.ERROR_WEIGHT = 1;
    pd.ERROR_THRESHOLD = 0.3;
    pd.SMOOTHDIST = -1;
    pd.BEND_FRACTION = 0.25;
    pd.ZCURVATURE = 1;
    pd.VOLCHANGE = 0.3;
    pd.SKEWCHANGE = 1;
    pd.RECONNECT_PASSES = 3;
    pd.BULGESCALE = 0.1;

    // 4. The domain's and the mesh's run flags are reset by their rooms when they
    // exist.
    pd.initial_mesh = 0, pd.mesh_autoloaded = 0;
    if (pd.mesh) pd.mesh->split_history = 0;

    // 5. Every symbol scope of the script.
    pd.symbols.release(true);

    // 6. Flags.
    pd.AUTOHIST = 1, pd.AUTOSTAGE = 1, pd.MOVEJAC = 1, pd.BUSYMON = 0, pd.CDFDOUBLE = 0;
    pd.CSE = 1, pd.DBMERGE = 0, pd.CURVEALL = 0, pd.CURVEGRID = 1, pd.CHECK_DUP_REGIONS = 1;
    pd.CHECK_TABLES = 1, pd.EXTRAPOLATE = 1, pd.FULLBMATRIX = 0, pd.KEEP_MINMAX = 1;
    pd.NOMINMAX = 0, pd.DOPLOTTHREADS = 1;
    // The program-wide no_automesh switch wins over the configuration; with neither, automatic
    // loading is on.
    pd.AUTOMESH = global_data.no_automesh ? 0 : (cfg ? cfg->auto_load_mesh : 1);
    pd.AUTOTRANSFER = 1, pd.RELAX2 = 1, pd.RELAX3 = 1, pd.SMOOTHINIT = 0, pd.TMOVEJ = 0;
    pd.RECONNECT = pd.reconnect_insert = pd.reconnect_purge = pd.reconnect_split = 0;
    pd.reconnect_swap = pd.reconnect_recenter = 0;
    pd.region_mesh_control = 0, pd.VTK_VECTORS = 1, pd.NONLINEAR = 0, pd.NONSYMMETRIC = 0;
    pd.FORCE_RGG = 0, pd.EQUILIBRATE = 0, pd.FIRSTPARTS = 0, pd.FIXDT = 0;
    pd.CHECK_STEPERROR = 1, pd.THERMAL_COLORS = 1, pd.SPECTRAL_COLORS = 0, pd.HARDMONITOR = 0;
    pd.INDIVIDUAL_DIDCELL = 0, pd.NOTIFY_DONE = 0, pd.NOTIPS = 0, pd.MATRIXLABELS = 1;
    pd.CELLMERGE = 1, pd.MOVING = 0, pd.PAINTED = 0, pd.PAINTGRID = 1, pd.PAUSEPLOTS = 0;
    pd.PLOTINTEGRATE = 1, pd.PRINTMERGE = 0, pd.PAINTMATERIALS = 0, pd.effective_regrid = 1;
    pd.REGRID = 1, pd.REINITIALIZE = 0, pd.REJECT_FACELINK = 1, pd.SHEETLINKS = 1;
    pd.STAGEGRID = 0, pd.staged_histories = 0, pd.STAGGER = 1, pd.STARTUPREGRID = 0;
    pd.SURFTAGS = 1, pd.TRIGINIT = 0, pd.UPWIND = 1, pd.GHOST_BOUNDARIES = 0;
    pd.RENORMALIZE = 1, pd.DOMULMUL = 1, pd.DODIVDIV = 0, pd.PREFER_SPEED = 1;
    pd.PREFER_STABILITY = 0, pd.NRUPFIT = 0, pd.SCALERANGE = 1, pd.GROUPLOAD = 1;
    pd.REMATRIX = 0, pd.POINTEQS = 0, pd.PROXIMITY = 1, pd.PREPLOT = 1, pd.CHECK_SS = 1;
    pd.DIVTRAP = 1;
    pd.SYMMETRIZE = 0, pd.CELLSCALE_given = 0, pd.print_matrix = 0, pd.print_digits = 10;
    pd.print_mesh = pd.print_domain = 0;
    pd.MATRICES = 0;
    // The boundary-condition tables and the coefficient-activity maps are rebuilt.
    pd.bcs_tabulated = 0, pd.coefficient_maps_valid = 0;
    pd.BCS = pd.BUILDEQ = pd.COUPLING = pd.EXTRA = pd.FAILMODES = pd.FEAT = pd.HISTORY = 0;
    pd.IMPORTER = pd.INIT = pd.LAYERS = pd.LOADING = pd.MAP = pd.MEASURE = pd.DB_MODES = 0;
    pd.DB_MOVING = pd.MXCOND = pd.MXMODES = pd.PERIODICS = pd.READ = pd.RESIDUAL = 0;
    pd.RESOLVER = pd.SIDEWALLS = pd.SOLVE = pd.TIMEDEP = pd.DB_UPWIND = pd.VARWISE = 0;

    // 7. Solver settings and numeric controls.
    for (SolverControls& s : pd.solver_controls)
        s.init(&pd.double_pool, job ? &job->pool : nullptr, job ? &job->random : nullptr);
    pd.OVERSHOOT = -1, pd.DEGRADECG = -1, pd.UPFACTOR = 1, pd.ITERATE = 0, pd.LINUPDATE = 5;
    pd.NEWTON = 40, pd.step_preference = 1, pd.TORDER = 2, pd.ENORM = 3, pd.SCALING = 11;
    pd.DIRECT = 0, pd.DIRECT_LIMIT = 20000, pd.EIGITERATE = 20, pd.CHANGELIM = -1;
    // MERGERR uses a negative mark instead of 0, so a script can ask for exactly 0 and keep it
    // through size_defaults.
    pd.CHANGECLAMP = 10, pd.MERGERR = -1, pd.NRSLOPE = 0.01, pd.NRMINSTEP = 0.019;
    // TGROWTH is the twentieth root of 10, about 1.122, so twenty successive factors of it
    // multiply to 10.
    pd.TPOWER = 4, pd.error_kind = 0, pd.TGROWTH = std::pow(10.0, 1.0 / 20), pd.OVERSPLIT = 0.2;
    pd.CONTROL2 = std::sqrt(2.0), pd.CELLSCALE = 1;
    pd.INSERTTRIGGER = pd.PURGETRIGGER = pd.SWAPTRIGGER = pd.SPLITTRIGGER = 1;
    pd.DEADTIME = 30000, pd.CONTOURGRID = 101, pd.SURFACEGRID = 101, pd.VECTORGRID = 71;
    pd.ELEVATIONGRID = 401, pd.CDFGRID = 101, pd.CONTOURS = 32, pd.LOGLIMIT = 15;
    pd.gray_code = 0, pd.FEATUREPLOT = 255, pd.STATUS_WINDOW = -1, pd.RESOLVETYPE = 0;
    pd.minimum_plot_cells = 20;
    pd.relax2_passes = 3, pd.relax3_passes = 6;
    // From here to the coordinate-suffix switch the settings lie outside the problem object. They
    // are reset too, or a value changed for one script would carry over to the next.
    optimiser_factor = 1e-4;
    eigen_overshoot = 1e-6;
    front_settings = FrontSettings();
    global_data.plot_arcs = true;
    global_data.min_thread = 0;
    global_data.rdebug = 0;
    TreePrintSwitches::coord_suffix = false;
    pd.random_seed_given = 0;
    pd.TRACKCELL = 0;

    // 8-9. A batch child takes its parent's controls.  (The program-wide DEBUG
    // switches live with the script reader, which clears them unless KEEPDB.)
    PDEData* parent = job && job->batch_parent_link ? job->batch_parent_link->problem : nullptr;
    // Has to stay last, since the assignments above would overwrite what the child inherits. A
    // parent that has no problem object at this moment leaves the child with the plain defaults.
    if (pd.batch_child && parent) batch_presets(pd, *parent);
}

// Gives a batch child its parent's current values as starting points, before the child's own
// script is parsed. Only the controls named here are inherited: DIGITS, for example, is not among
// them and stays at preset's 8.
void batch_presets(PDEData& pd, const PDEData& p) {
    TRACE_FN("Control::batch_presets");
    if (pd.job && p.job) pd.job->worker_count = p.job->worker_count;
    pd.ERRLIM = p.ERRLIM, pd.effective_errlim = p.effective_errlim;
    pd.effective_xerrlim = p.effective_xerrlim, pd.effective_terrlim = p.effective_terrlim;
    pd.effective_order = p.effective_order, pd.ORDER = p.ORDER, pd.UPWIND = p.UPWIND;
    // A size the parent has already filled in arrives nonzero, and size_defaults then leaves it
    // alone: a 3D child whose 2D parent has NGRID 20 keeps 20 and does not get 12.
    pd.NGRID = p.NGRID, pd.GRIDARC = p.GRIDARC, pd.ASPECT = p.ASPECT, pd.GROW2D = p.GROW2D;
    pd.GROW3D = p.GROW3D, pd.AUTOMESH = p.AUTOMESH, pd.AUTOTRANSFER = p.AUTOTRANSFER;
    pd.RELAX2 = p.RELAX2, pd.RELAX3 = p.RELAX3, pd.NOTIPS = p.NOTIPS, pd.PAINTED = p.PAINTED;
    pd.PAINTGRID = p.PAINTGRID, pd.PAINTMATERIALS = p.PAINTMATERIALS, pd.PREPLOT = p.PREPLOT;
    pd.DOPLOTTHREADS = p.DOPLOTTHREADS, pd.PREFER_SPEED = p.PREFER_SPEED;
    pd.PREFER_STABILITY = p.PREFER_STABILITY, pd.REMATRIX = p.REMATRIX, pd.STAGGER = p.STAGGER;
    pd.NRUPFIT = p.NRUPFIT, pd.NEWTON = p.NEWTON, pd.step_preference = p.step_preference;
    pd.ERROR_THRESHOLD = p.ERROR_THRESHOLD, pd.ERROR_WEIGHT = p.ERROR_WEIGHT;
    // Only the first set of solver controls is inherited; the others keep what init gave them.
    copy_settings(pd.solver_controls[0], p.solver_controls[0]);
    pd.OVERSHOOT = p.OVERSHOOT, pd.DEGRADECG = p.DEGRADECG, pd.UPFACTOR = p.UPFACTOR;
    pd.ITERATE = p.ITERATE, pd.LINUPDATE = p.LINUPDATE, pd.TORDER = p.TORDER;
    pd.ENORM = p.ENORM, pd.CONTOURGRID = p.CONTOURGRID, pd.SURFACEGRID = p.SURFACEGRID;
    pd.VECTORGRID = p.VECTORGRID, pd.ELEVATIONGRID = p.ELEVATIONGRID, pd.CONTOURS = p.CONTOURS;
    pd.gray_code = p.gray_code, pd.LOGLIMIT = p.LOGLIMIT, pd.DIRECT = p.DIRECT;
    pd.DIRECT_LIMIT = p.DIRECT_LIMIT, pd.FULLBMATRIX = p.FULLBMATRIX;
    if (p.KEEPDB) ScriptParse::copy_debug_switches(p, pd);
}

// Accepts whole numbers only: 2.0 returns 2, while 2.5 is an error. The finite test is needed for
// infinity, which equals its own floor. The range is not checked, so -1 or 7 is returned unchanged
// and limits are up to the caller.
int order_parameter(double value, const TextLoc* at) {
    if (!std::isfinite(value) || value != std::floor(value)) {
        if (at) Parse_Error(*at, "Illegal Polynomial Order");
        Parse_Error("Illegal Polynomial Order");
    }
    return (int)value;
}

// Replaces the "not given" marks left by preset and keeps every other value, so a second call
// changes nothing. The dimension must be known by now, because two of the defaults depend on it.
void size_defaults(PDEData& pd) {
    if (pd.ASPECT == 0) pd.ASPECT = 2;
    // Must precede GROW2D, which takes this value in 3D: a script that sets only GROW3D to 0.5
    // gets 0.5 for both in a 3D problem, but 0.25 for GROW2D in a 2D one.
    if (pd.GROW3D == 0) pd.GROW3D = 0.25;
    if (pd.GROW2D == 0) pd.GROW2D = pd.dimension == 3 ? pd.GROW3D : 0.25;
    if (pd.GRIDARC == 0) pd.GRIDARC = 25;
    // Gives 100 in 1D, 20 in 2D and 12 otherwise; a dimension still at 0 would also give 12.
    if (pd.NGRID == 0) pd.NGRID = pd.dimension == 1 ? 100 : pd.dimension == 2 ? 20 : 12;
    if (pd.MERGERR < 0) pd.MERGERR = 0.01;
}

// Reports the options twice: a line of key and value pairs to the thread's log, if it has one, and
// a readable line through log_line. Four workers with two cubic variables give " 4 Threads  Cubic
// (3,3) " followed by the time and solver words.
void log_options(PDEData& pd) {
    TRACE_FN("Control::log_options");
    int workers = pd.job ? pd.job->worker_count : 1;
    if (FILE* f = thread_context(pd.thread_number)->log)
        std::fprintf(f, "LOG Threads=%d Order=%d Speed=%d Stability=%d\n", workers, pd.ORDER,
                     pd.PREFER_SPEED, pd.PREFER_STABILITY);
    static const char* const order_names[4] = {"Null", "Linear", "Quadratic", "Cubic"};
    // An order outside 0 to 3 is shown as Null, which keeps the index inside the table of names.
    int o = pd.effective_order >= 0 && pd.effective_order <= 3 ? pd.effective_order : 0;
    char b[128];
    snprintf(b, sizeof b, " %d Threads  %s ", workers, order_names[o]);
    std::string line = b;
    if (pd.variable_count == 0) {
        line += "No Variables!";
    } else {
        // The second bound matters when vorder holds fewer entries than there are variables; only
        // the existing ones are listed.
        for (int i = 1; i <= pd.variable_count && i <= pd.vorder.length(); i++) {
            snprintf(b, sizeof b, i == 1 ? "(%d" : ",%d", (int)pd.vorder[i]);
            line += b;
        }
        line += ") ";
    }
    line += " ";
    // The choice between speed and stability is printed for time-dependent problems only.
    line += pd.time_dependent ? (pd.PREFER_STABILITY ? "stability " : "speed ") : "";
    if (pd.DIRECT) line += std::string(" Direct ") + (pd.MKL ? "MKL" : " ");
    line += "\n";
    pd.log_line(line.c_str());
}

} // namespace Control
