// The problem object of one run: everything the parse, grid, analyse, solve,
// plot and export steps of one job share.  Members are grouped by concern in
// their order of construction; records of the higher rooms (trees, analysis,
// reader, domain, mesh, solution, plots) are owned through Owned slots that
// the room creating them fills (null until then).  Neither copyable nor movable: the
// deferred SELECT stores keep raw addresses into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/BVector.h"
#include "containers/BitVector.h"
#include "containers/DComplex.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "containers/IVector.h"
#include "containers/LDVector.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "containers/LoadVector.h"
#include "containers/NVector.h"
#include "containers/NVector2.h"
#include "containers/PVector.h"
#include "containers/PVector2.h"
#include "containers/WorkPool.h"
#include "fe/QuadratureRule.h"
#include "linalg/DMatrix.h"
#include "problem/JobRecord.h"
#include "problem/MaxError.h"
#include "problem/TimeState.h"
#include "problem/Owned.h"
#include "problem/TransferRequest.h"
#include "problem/VariableTable.h"
#include "runtime/NamedMutex.h"
#include "sparse/SolverControls.h"
#include "style/ViewPoint.h"
#include "sparse/SparseCG.h"
#include "text/SymTable.h"
#include "text/TextFile.h"

class Domain;
class CompMesh;
class OBJData;
class Formulas;
class CoordinateMetric;
class Tree;
class VariableSetList;
class PDEParserData;
class PDESymTable;
class PDEParser;
class SolutionSet;
class SolutionSetList;
class TreeVectorList;
class EquationSet;
class MeshCoefficients;
class RunList;
class Drawing;
class PlotStyle;
class SurfaceFaceSet;
struct DomainWire;
struct EigenPage;
class Plot;
class PlotBaseList;
class PlotList;
class PlotTimeList;
class PlotRecord;
class FSparseMatrix;
class MasterMatrix;
class Evaluator;
class FitLeaves;
class TransferList;
class DenseWork;
class EvaluatorSet;
class ParameterTable;
class TableList;
class Parameter;
class ParseRecords;

// What the job spine reads of one plot of the script: its pane and record
// numbers, kind code, mode number and title.  The plot room's records fill it.
struct PlotEntry {
    int16_t pane = 0;
    int32_t record = 0;
    int32_t kind = 0;
    int16_t mode = 0;
    BString title;
};

// Plot kinds that are exports (they get no pane and no graphics record).
inline bool is_export_kind(int kind) {
    return kind >= 13 && kind <= 18;
}

// The parsed problem's kind flags the job spine reads before the rooms that set
// them have landed.
enum PlotFont : int32_t { font_arial = 0, font_times = 1, font_courier = 2 };

class PDEData {
public:
    // 1. Identity and stop state.
    short thread_number = 0;
    short plot_display_state = 0;
    std::atomic<int32_t> stop_request{0}; // 102..108 from the Stop menu

    // 2. Texts.
    BString folder;
    BString name;
    BString title_line; // name, ".pde", two blanks, the parse time
    BString parse_time_text;
    BString run_texts[5];
    BString title; // TITLE of the script

    // 3. Links (not owned).
    JobRecord* job = nullptr;
    PDEData** handle = nullptr; // the job's problem-object field
    JobPage* page = nullptr;
    void* editor = nullptr;
    void* plot_panel = nullptr;
    void* side_panel = nullptr;
    void* gauge = nullptr;

    // 4. Run counters and integer controls.
    int32_t STAGES = 0;
    int32_t cycle_count = 0;
    int32_t SUBSPACE = 0;
    int32_t stage = 1;
    int32_t regrid_count = 0;
    int32_t ORDER = 0, INITGRIDLIMIT = 0, GRIDLIMIT = 0, NGRID = 0, NGRIDX = 0, NGRIDY = 0,
            NGRIDZ = 0, MODES = 0, ENORM = 0, HISTORYLIMIT = 0, DIGITS = 8, REGRID = 0,
            CELL_LIMIT = 0, FONT = 0;
    int32_t italic = 0;
    int32_t batch_delay = 0;
    int32_t variable_count = 0, global_count = 0, third_count = 0, equation_count = 0,
            region_count = 0, mode_count = 0;
    int32_t dimension = 0;
    int32_t effective_order = 0;
    int32_t geometric_order = 1;
    int32_t eigen_count = 0;  // eigenvalue working count
    int32_t magic[6] = {};    // symbol numbers of ERRLIM XERRLIM TERRLIM ORDER REGRID CELL_LIMIT
    int32_t cell_limit = 0;   // effective
    int32_t regrid_limit = 0; // working regrid limit
    int32_t dot_counter = 0;  // console progress dots
    int32_t second_word = 0;  // 16-bit in use

    // 5. Real controls and run values.
    double ACTIVEDT = 0, ARCBREAK = 0, AREAWEIGHT = 0, OPTERRLIM = 0, VOLCHANGE = 0, SKEWCHANGE = 0,
           STARTTIME = 0, ENDTIME = 0, DELTAT = 0, XMERGEDIST = 0, YMERGEDIST = 0, ZMERGEDIST = 0,
           FUZZDIST = 0, DTCUTLIMIT = 0, MERGEDIST = 0, GROWDT = 0, CUTDT = 0, GROW2D = 0,
           GROW3D = 0, RESTART_DTCUT = 0, RECONNECT_PASSES = 0, BEND_FRACTION = 0, SMOOTHDIST = 0,
           SIDEFACTOR = 1, ZCURVATURE = 0, ERROR_WEIGHT = 0, ERROR_THRESHOLD = 0, GRIDARC = 0,
           ASPECT = 0, MIN_FEATURE = 0, HISTORY_WINDOW = 0, DEADSHARE = 0, BULGEMIN = 0,
           SPLITBULGE = 0, BULGESCALE = 0, SPCUTOFF = 1e-15;
    double problem_time = 0, rms_error = 0, max_error = 0;
    // Steady and eigenvalue drivers: the front and resolve errors of the last
    // pass, the residual merit of the last Newton update, the run-report row of
    // the set being solved (0 none, -1 the final set), the first-pass flag, the
    // monitor interval (ms), and the solves that stopped unconverged.
    double front_error = 0, resolve_error = 0, resnorm = 0;
    int32_t pde_set_row = 0, monitor_interval = 0, unconverged_solves = 0;
    uint32_t last_monitor_ms = 0; // wall clock at the end of the last monitors group
    // The monitors groups drawn; the iteration steps of the steady driver that asked
    // for them (DEADTIME paces them) and those at which they were drawn.
    int32_t monitor_displays = 0, monitor_steps = 0, monitor_step_displays = 0;
    // Which group the plot panel shows (both when it shows every pane).
    uint8_t plots_shown = 0, monitors_shown = 0;
    uint8_t first_pass = 0;
    // EQUATION ITERATION: the variables of the group's sets (the saved copy is
    // solution set 1, the solution itself set 0).
    NVector iteration_variables;
    double ERRLIM = 0, effective_errlim = 0, effective_xerrlim = 0, effective_terrlim = 0;
    double latest_time = 0;
    double center[5] = {};

    // 6. Status-pad line numbers.
    int32_t elapsed_line = 0;
    int32_t solver_lines[8] = {};

    // 7. Owned engine objects.
    Owned<Domain> domain = owned_null<Domain>();
    // The script's domain: the same record as domain, or, once an extrusion's
    // three-dimensional domain took that slot, the record held in description.
    Domain* domain_description = nullptr;
    Owned<Domain> description = owned_null<Domain>();
    Owned<CompMesh> mesh = owned_null<CompMesh>();
    Owned<OBJData> surface_mesh = owned_null<OBJData>(); // an imported OBJ surface mesh
    Owned<Formulas> formulas = owned_null<Formulas>();
    Owned<CoordinateMetric> metric = owned_null<CoordinateMetric>();
    // Variables, equation sets, constraints and solution controls filed by the parse.
    Owned<ParseRecords> records = owned_null<ParseRecords>();

    // 8. Expression trees of the parsed problem (not freed here).
    Tree* trees[7] = {};
    Tree* tree_groups[3][4] = {};

    // 9. Boundary-condition lists.
    LVector vbcsides, nbcsides, pbcsides, xbcsides;
    LVector2 vbcsidemap, nbcsidemap, xbcsidemap;
    LVector vbclegs, nbclegs;
    LVector2 vbclegmap, nbclegmap;
    LVector pointbcnodes;
    LVector2 pointbcmap;
    // Per field variable and coefficient the value condition that fixes it
    // (0 none; built on request), the partners of the contact ties, and per
    // periodic map its coefficient pairs (master, image) in one flat row.
    NVector2 cofvbc;
    LVector nonjump_partners;
    LVector2 periodic_pairs;
    uint8_t bcs_tabulated = 0; // the tables above describe the current mesh

    // Per field variable a row of one byte per domain region: the variable is
    // active there ("varactive").  Filled by the domain build.
    BVector2 varactive;

    // 10. Variable sets: the value-condition coefficients, the contact ties and
    // the rigid coefficients.
    Owned<VariableSetList> variable_sets[3] = {owned_null<VariableSetList>(),
                                               owned_null<VariableSetList>(),
                                               owned_null<VariableSetList>()};

    // 11. Analysis work vectors.
    LVector analysis_ints;
    DVector2 analysis_values;
    NVector2 analysis_codes;
    NVector analysis_list;
    int32_t analysis_words[5] = {};

    // 12. Names.
    symtab symbols;
    BStringVector name_lists[4]; // [1] is the coordinate-name list
    BStringVector2 name_table;
    TextLoc positions[4];
    BString coordinate_names[4];
    // The built-in names (functions, PI, coordinate operators): the script reader
    // fills them, the analysis looks up names in them.
    Owned<PDESymTable> builtins = owned_null<PDESymTable>();
    Owned<PDEParserData> parse_store = owned_null<PDEParserData>();
    Owned<PDEParser> parser = owned_null<PDEParser>();

    // 13. Selector flags, then the DEBUG switches.
    uint8_t batch_child = 0;
    uint8_t AUTOHIST = 0, AUTOSTAGE = 0, CDFDOUBLE = 0, COMPRESS_HISTORY = 0, CSE = 0, VOLERROR = 0,
            DBMERGE = 0, DIVTRAP = 0, AUTOTRANSFER = 0, CHECK_DUP_REGIONS = 0, CHECK_TABLES = 0,
            CHECK_STEPERROR = 0, CURVEALL = 0, CURVEGRID = 0, DODIVDIV = 0, EXTRAPOLATE = 0,
            FULLBMATRIX = 0, DOFULLBORDER = 0, GHOST_BOUNDARIES = 0;
    uint8_t run_mode = 0;
    uint8_t NOMINMAX = 0, DOMULMUL = 0, DONTSIMPLIFY = 0, DOPLOTTHREADS = 0, POINTEQS = 0,
            PROXIMITY = 0, AUTOMESH = 0, RELAX2 = 0, RELAX3 = 0, SMOOTHINIT = 0, TMOVEJ = 0,
            VTK_VECTORS = 0, EQUILIBRATE = 0, FIRSTPARTS = 0, FIXDT = 0, FORCE_RGG = 0,
            FULLTREES = 0, GROUPLOAD = 0, HARDMONITOR = 0, INDIVIDUAL_DIDCELL = 0, MATRIXLABELS = 0,
            CELLMERGE = 0, MERGECONTOURS = 0, MOVEJAC = 0, MOVING = 0, NOTAGS = 0, NOTIFY_DONE = 0,
            NOTIPS = 0, ONEINIT = 0, PAINTED = 0, PAINTGRID = 0, PAUSEPLOTS = 0, PLOTINTEGRATE = 0,
            PREPLOT = 0, PRINTMERGE = 0, PAINTMATERIALS = 0, REBORDER = 0, REFINEOBJ = 0,
            REGULAR_MESH = 0, REINITIALIZE = 0, REJECT_FACELINK = 0, REPORT_DISCONTINUITIES = 0,
            SCALERANGE = 0, SHEETLINKS = 0, STAGEGRID = 0, STAGGER = 0, STARTUPREGRID = 0,
            SURFTAGS = 0;
    uint8_t time_dependent = 0;
    // The script gives CONTACT, EXPLICIT conditions or INACTIVE variables.
    uint8_t contact_conditions = 0, explicit_conditions = 0, inactive_variables = 0;
    uint8_t TRIGINIT = 0, TUNNELOBJ = 0;
    uint8_t front_volume = 0;
    // Further selector flags of the presets.
    uint8_t BUSYMON = 0, NONLINEAR = 0, NONSYMMETRIC = 0, THERMAL_COLORS = 0, SPECTRAL_COLORS = 0,
            UPWIND = 0, RENORMALIZE = 0, PREFER_SPEED = 0, PREFER_STABILITY = 0, NRUPFIT = 0,
            REMATRIX = 0, CHECK_SS = 0, DIRECT = 0, MKL = 0, KEEP_MINMAX = 0, SYMMETRIZE = 0;
    uint8_t CELLSCALE_given = 0;
    // SELECT RANDOM_SEED: given, and its value (the job's generator is reseeded with it
    // when the script is read); SELECT TRACKCELL, handed to the computational mesh.
    uint8_t random_seed_given = 0;
    uint32_t random_seed = 0;
    int32_t TRACKCELL = 0;
    // PRINT(MATRIX) and PRINT(MATRIX15): the matrix print request and its digits.
    uint8_t print_matrix = 0;
    // PRINT(GRID) or PRINT(MESH), and PRINT(DOMAIN): the final mesh and domain reports.
    uint8_t print_mesh = 0, print_domain = 0;
    int32_t print_digits = 10;
    uint8_t eigenvalue = 0, complex_eigen = 0, effective_regrid = 0, staged_histories = 0,
            region_mesh_control = 0, mixed_order = 0;
    // Node reconnection (SELECT RECONNECT): the flags and the operations in order
    // (1 SWAP, 2 SPLIT, 3 INSERT, 4 PURGE, 5 RECENTER).
    uint8_t RECONNECT = 0, reconnect_insert = 0, reconnect_purge = 0, reconnect_split = 0,
            reconnect_swap = 0, reconnect_recenter = 0;
    NVector reconnect_operations;
    // Extrusions: layers, the surface that closes a full turn, SURFACE statements given.
    int32_t layer_count = 0, full_turn_surface = 0;
    uint8_t surface_extrusion = 0;
    uint8_t obj_import = 0; // the boundaries come from an OBJ surface mesh
    std::string obj_path;   // its file
    // DEBUG switches.
    uint8_t BCS = 0, BUILDEQ = 0, COUPLING = 0, EXTRA = 0, FAILMODES = 0, FEAT = 0, HISTORY = 0,
            IMPORTER = 0, INIT = 0, LAYERS = 0, LOADING = 0, MAP = 0, MEASURE = 0, DB_MODES = 0,
            DB_MOVING = 0, MXCOND = 0, MXMODES = 0, PERIODICS = 0, READ = 0, RESIDUAL = 0,
            RESOLVER = 0, SIDEWALLS = 0, SOLVE = 0, TIMEDEP = 0, DB_UPWIND = 0, VARWISE = 0,
            MATRICES = 0; // also set by "MMX"
    uint8_t KEEPDB = 0;
    int32_t relax2_passes = 0, relax3_passes = 0;

    // 14. Solver report and selector records.
    NVector solver_report;
    NVector2 counter_groups; // per solver group its iteration counts
    LoadVector deferred_general, deferred_first, deferred_second;
    BStringVector report_names;
    Owned<PlotRecord> plot_record = owned_null<PlotRecord>();
    void* plot_pointer = nullptr;
    BVector report_bytes[4];

    // 15. Solution sets.
    Owned<SolutionSet> solution_sets[5] = {owned_null<SolutionSet>(), owned_null<SolutionSet>(),
                                           owned_null<SolutionSet>(), owned_null<SolutionSet>(),
                                           owned_null<SolutionSet>()};

    // 16. Further vectors.
    DVector2 further_values2;
    DVector further_values;
    // The coefficient-activity maps of the field variables (rows by variable,
    // bits by mesh coefficient), the cells with explicit coefficients, the
    // explicit definitions by variable and coefficient, and the active counts.
    BitVector explicit_cell;
    BitVector2 active_coefficients, inactive_coefficients, explicit_coefficients;
    PVector2 explicit_eq;
    LVector cofcount;
    uint8_t all_coefficients_active = 1; // no maps: every coefficient is a candidate
    uint8_t coefficient_maps_valid = 0;
    Owned<TreeVectorList> tree_vectors = owned_null<TreeVectorList>();
    LVector further_ints;
    Owned<SolutionSetList> solution_set_list = owned_null<SolutionSetList>();
    DVector2 further_values2b[2];
    DVector bige, rnorm, gval, kval, uav;
    // Per field variable the range and the mean magnitude of the last range
    // computation, and the same of the global variables (the scaling reads them).
    DVector ranges, means, global_ranges, global_means;
    // Per variable the numbers of cells whose diagonal block of its equation has
    // a positive and a non-positive dominant eigenvalue (the sign of "bige").
    LVector pose, nege;
    // Assembly: the progress step (a power of two minus one), the expression whose
    // evaluation failed on a worker and the expression around it (for the script
    // error the calling thread raises; cleared before every cell loop), and the
    // residual modes: time terms included, and the whole residual (clear: the
    // operator terms of the cells alone, as the eigenvalue passes want).
    int32_t progress_mask = 31;
    std::atomic<const Tree*> failing_tree{nullptr}, failing_context{nullptr};
    uint8_t transient_residual = 0, full_residual = 1;
    // The eigenvalue passes' right side B y: the cells' source terms alone (the
    // LAMBDA terms with LAMBDA = 1), no boundary terms.
    uint8_t eigen_residual = 0;
    // Per contact tie (row of "nonjumpcofs") and field variable the weight of the
    // tie that the matrix assembly made.
    DVector2 nonjump_weights;
    BVector vorder, vcofnum, vbasisid;
    NVector movevar;
    NVector time_extremes;        // fit records updated at every time step
    NVector jacobian_records;     // fit records of JACOBIAN calls
    NVector space_error_requests; // variables whose SPACE_ERROR the script reads
    uint8_t space_error_used = 0; // SPACE_ERROR() appears in the script
    BStringVector sum_names;      // SUM index names

    // 17. Equation sets, and the variables of the set being solved, in order.
    int32_t equation_set_count = 0;
    NVector current_variables;
    // The equation of each of them (same positions); empty: each variable's last equation.
    NVector current_equations;
    Owned<EquationSet> equation_sets[10] = {owned_null<EquationSet>(), owned_null<EquationSet>(),
                                            owned_null<EquationSet>(), owned_null<EquationSet>(),
                                            owned_null<EquationSet>(), owned_null<EquationSet>(),
                                            owned_null<EquationSet>(), owned_null<EquationSet>(),
                                            owned_null<EquationSet>(), owned_null<EquationSet>()};

    // 18. Mesh-coefficient work vectors and the byte matrix.
    Owned<MeshCoefficients> coefficients = owned_null<MeshCoefficients>();
    BVector2 byte_rows;
    BMatrix bmatrix;

    // 19. Run-wide lists with their names.
    Owned<RunList> run_lists[2] = {owned_null<RunList>(), owned_null<RunList>()};
    BStringVector run_list_names[2];

    // 20. Solver and time-step controls.
    double OVERSHOOT = 0, UPFACTOR = 0, MERGERR = 0, DEGRADECG = 0, TPOWER = 0, CELLSCALE = 0,
           CONTROL2 = 0, TGROWTH = 0, OVERSPLIT = 0, CHANGELIM = 0, CHANGECLAMP = 0, NRSLOPE = 0,
           NRMINSTEP = 0, INSERTTRIGGER = 0, PURGETRIGGER = 0, SWAPTRIGGER = 0, SPLITTRIGGER = 0;
    int32_t ITERATE = 0, EIGITERATE = 0, TORDER = 0, SCALING = 0, LINUPDATE = 0, NEWTON = 0,
            DIRECT_LIMIT = 0, DIRECT_BLIMIT = 0, step_preference = 0, error_kind = 0,
            RESOLVETYPE = 0, gray_code = 0;

    // 21. Global variables: numbers and, in parallel, their block positions.
    NVector global_numbers;
    NVector global_positions;
    NVector global_more;
    LVector global_ints;

    // 22. Error maxima.
    MaxError max_errors[2];
    // The time levels of a time-dependent stage.
    TimeState timestate;

    // 23. Table-range error.
    int32_t table_error_dimension = 0;
    double table_error_point[3] = {};
    const void* table_error_table = nullptr; // the table's file name (const char*)
    const TextLoc* table_error_at = nullptr; // position of the expression to blame

    // 24. Byte vectors of the solution.
    BVector solution_bytes[6];

    // 25. Quadrature rules: cell, side, edge.
    const QuadratureRule* rules[3] = {};
    QuadratureRule rule_store[3]; // the rules the solve step selects

    // 26. Further vectors of solution and plots.
    DVector eigvalr, eigvali;

    // 27. Plot records.
    Tree* plot_trees[3] = {};
    // The plot table: every plot and export, numbered from 1 (plot_entries and the
    // lists below index it); the plot domains; the summary page of an eigenvalue
    // problem (a SUMMARY not in the table).
    Owned<PlotList> plots = owned_null<PlotList>();
    Owned<PlotBaseList> plot_bases = owned_null<PlotBaseList>();
    Owned<Plot> summary_plot = owned_null<Plot>();
    NVector export_list, history_list, stage_history_list;
    DVector history_times; // the time of every time sample of the histories
    double latest_plot_time = 0;
    DVector export_only;    // EXPORT ONLY values of every plot, ascending, once each
    ViewPoint default_view; // SELECT VIEWPOINT and VIEWANGLE
    // The side panel's two status drawings (its "Mesh" and "View" panes, in a
    // program that shows them) and their style.
    std::unique_ptr<PlotStyle> status_style;
    std::unique_ptr<Drawing> status_drawing, view_drawing;
    // The last status view, repeated by a redraw: a domain view, or a mesh view
    // of its mesh (none: nothing to redraw); view kind (3 three-dimensional),
    // caption, face-set choices and a domain view's marked point.  A
    // three-dimensional view also keeps what it drew (the faces of a mesh, the
    // wire of a domain) so that a rotation redraws it without reading the mesh
    // or the domain the job thread may be changing.  All of it is written and
    // read under the plot lock.
    struct StatusView {
        bool domain = false;
        CompMesh* mesh = nullptr;
        int kind = 0, region = 0, layer = 0, count = 0, fixed = 0;
        bool cull = false, marked = false;
        DPoint3 point = {0, 0, 0};
        std::string message;
        std::shared_ptr<SurfaceFaceSet> faces;
        std::shared_ptr<DomainWire> wire;
    } status_view;
    ViewPoint status_view_point;
    int32_t current_mode = 0; // the eigenmode being plotted
    double DEADTIME = 0, PENWIDTH = 0;
    class BFile* graphics = nullptr;
    Owned<PlotTimeList> plot_times = owned_null<PlotTimeList>();
    int32_t CONTOURGRID = 0, SURFACEGRID = 0, VECTORGRID = 0, ELEVATIONGRID = 0, EXPORTGRID = 0,
            CDFGRID = 0, CONTOURS = 0, LOGLIMIT = 0, STATUS_WINDOW = 0;
    Owned<Drawing> plot_drawing = owned_null<Drawing>();
    // The eigenvalue page's drawing when there is no eigenvalue SUMMARY (made on
    // first use by plot scheduling).
    Owned<EigenPage> eigen_page = owned_null<EigenPage>();
    int16_t FEATUREPLOT = 255;
    // The fewest cells a windowed three-dimensional plot mesh selects before its window
    // stops doubling.
    int32_t minimum_plot_cells = 20;
    std::vector<PlotEntry> plot_entries; // 1-based: entry 0 is the eigenvalue summary
    NVector monitors_list, plots_list;   // indices into plot_entries
    NVector monitor_panes, plot_panes;
    int32_t pane_count = 0, plot_count = 0, monitor_bits = 0;

    // 28. The global system.
    Owned<FSparseMatrix> system_matrix = owned_null<FSparseMatrix>();
    DVector system_vectors[3];
    Owned<MasterMatrix> master = owned_null<MasterMatrix>();
    SolverControls solver_controls[2]; // main system, initial equations

    // 29. Further work vectors.
    LVector2 work_ints2[2];
    DComplexVector2 work_complex2[2];
    DComplexVector work_complex[2];

    // 30. DEBUG list: names, and per name a cycle number and a value.
    BStringVector debug_names;
    LVector debug_cycles;
    LVector debug_values;

    // 31. Engine workspace.
    int32_t work_int = 0;
    BString work_text;
    DVectorPool double_pool;
    LVectorPool int_pool;
    SparseCG solver;
    Owned<Evaluator> evaluator = owned_null<Evaluator>();
    // What evaluators read of the fit and integral records (engine/fits makes it).
    Owned<FitLeaves> fit_leaves = owned_null<FitLeaves>();
    PVector pointers;

    // 32. Prebuilt trees of the fit error measures.
    Owned<Tree> fit_trees[8] = {owned_null<Tree>(), owned_null<Tree>(), owned_null<Tree>(),
                                owned_null<Tree>(), owned_null<Tree>(), owned_null<Tree>(),
                                owned_null<Tree>(), owned_null<Tree>()};

    // 33. Export vectors.
    DVector2 export_values2[4];
    DVector export_values[8];

    // 34. Locks.
    NamedMutex plot_lock;
    NamedMutex table_error_lock;

    // 35. Transfer readers of the run.
    Owned<TransferList> transfers = owned_null<TransferList>();
    // The transfer files the script names, and the one that gives the mesh (0: none).
    std::vector<TransferRequest> transfer_requests;
    int32_t mesh_transfer = 0;
    // The reader of the automatically read initial-mesh file (0: none), and
    // whether the grid step took its mesh.
    int32_t initial_mesh = 0;
    uint8_t mesh_autoloaded = 0;
    uint8_t staged_transfer = 0; // a transfer file name read a staged string

    // 36. Dense work.
    Owned<DenseWork> dense_work = owned_null<DenseWork>();
    BVector dense_bytes;
    DVector dense_values;

    // 37. The solution variables (field variables first, then the globals).
    VariableTable variables;

    PDEData(JobRecord* job, const char* name, const char* folder, int stage, bool batch_child);
    ~PDEData();
    PDEData(const PDEData&) = delete;
    PDEData& operator=(const PDEData&) = delete;
    PDEData(PDEData&&) = delete;
    PDEData& operator=(PDEData&&) = delete;

    // Interrupt poll of long loops: refreshes the times, asks the keyboard (console
    // form), acts on the request word (3: category 101, 4: category 108).
    void test_interrupt();
    // The light form for pool workers: keyboard and request word only.
    void test_interrupt(int thread);
    void show_times(int line, bool no_lock);
    void pause_quit(const char* message, bool may_continue);
    // An output file that could not be written (the reason names the file): a
    // warning, a job-log line and a mark in the run's result; where the user can
    // be asked, the pause question follows.  The run goes on.
    void output_failed(const std::string& reason);
    std::atomic<int32_t> failed_outputs{0};
    // Whether questions are put to the user (not in a batch child or a silent run).
    bool asks_questions() const;
    void set_table_error(int dimension, const double* point, const char* table_file,
                         const TextLoc* at);
    void check_table_error(const char* caller);
    void clear_table_error();
    int global_index(int number) const;
    int getdbflag(const char* name) const;
    // Coordinate name k (1 to 6): its alias when one is set, else the
    // coordinate system's name; "" when there is none.
    const char* coordinate_name(int k) const;
    // The folder the run's files go to: the script's folder, with the page's
    // output sub-folder when the page consolidates its output.
    std::string output_folder() const;
    void log_cg_counts(const char* solver_label);
    void log(const char* text);
    void log_line(const char* text);
    // The grid-step log line; with put_group it reads the mesh counts, so both are
    // defined with them (meshtools/ProblemMeshCounts.cpp).
    void log_gridstep();
    void namedfont(const char* font_name);
    // The tree's value at the evaluator's current point as text: a scalar, or
    // "(" x "," y ")" of a vector or complex value (meshshape/ProblemPointValue.cpp).
    void point_value_text(BString& result, const Tree* tree, Evaluator* evaluator);
    void put_group(int plot_records);
    // A group of one record, the drawing's picture under the title (the grid
    // step's debug pictures), once the mesh has nodes; nothing without a
    // graphics file.
    void put_picture(Drawing& drawing, const char* title);
    void progress_dot();

    // Node and cell counts and unknowns of the computational mesh (0 without
    // one); defined with the mesh services (meshtools/ProblemMeshCounts.cpp).
    int mesh_nodes() const;
    int mesh_cells() const;
    int mesh_unknowns() const;

private:
    void request_poll();
    void keyboard_poll(int thread);
};
