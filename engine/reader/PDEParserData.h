// The working store of one script parse: the value stack of the parser, the
// lexer's character source, include stack and keyword table, the built-in names
// and the scopes of the script's own names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/BVector.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "trees/OperatorTable.h"
#include "trees/TreeVector.h"
#include "trees/PDESymTable.h"
#include "vocabulary/RepeatStack.h"
#include "reader/Switches.h"
#include "reader/PDEToken.h"
#include "text/SymTable.h"
#include "text/TextFile.h"

class CoordinateMetric;
class Domain;
class Formulas;
class HistoryPlot;
class Plot;
class PlotBase;
class ParseRecords;
class PDEData;
class IDRecord;
class PDEParser;
class ParseClasses;
class Table;
class TableNameScope;
class TableReader;
class Tree;

// One entry of the parser's value stack.  tree, tree2 and symbol are references
// that the consuming action hands on; list owns its trees.
struct PDEValue {
    PDEValue() = default;
    // Frees the trees still held: those of a parse that failed before an action took them.
    ~PDEValue();
    PDEValue(const PDEValue&) = delete;
    PDEValue& operator=(const PDEValue&) = delete;

    // Empty state; the text buffer and the list storage stay allocated, trees are not freed.
    void clear();
    // Takes over from's trees, text and list; copies its scalars (not integer2).
    void move_from(PDEValue& from);

    uint32_t kind = 0; // symbol number of the token
    char code = 0;     // the character of a one-character token
    uint8_t dimension = 0;
    TextLoc position;
    IDRecord* symbol = nullptr;
    Tree* tree = nullptr;
    Tree* tree2 = nullptr;
    BString text;
    double number = 0;
    int32_t integer = 0;
    int32_t integer2 = 0;
    double pair[2] = {0, 0};
    double number3 = 0;
    int32_t depth = 0; // levels of the expression the entry's trees were built in
    TreeVector list;
    TreeVectorList grid;                   // rows of a value grid, owned
    std::vector<double> numbers, numbers2; // the ranges of a tabulation
};

// What the parse needs of the problem it fills.  The problem object supplies these;
// tests and tools fill them directly.
struct ParseProblem {
    std::string folder;              // the script's folder, with a trailing '/' or empty
    std::string script_name;         // the script's name without folder and extension
    bool consolidate_output = false; // run files go to a folder named after the script
    int stage = 1;                   // current stage of a staged run
    bool stage_grid = false;         // set when an include name reads a staged parameter
    bool interactive = false;        // a user can answer dialogues
    // Value type (7 String, 8 Point, other) of the parameter of a kind 5 record.
    std::function<int(const IDRecord&)> parameter_type;
    // The text of a string parameter's definition.
    std::function<std::string(const IDRecord&)> parameter_text;
    // The value of a parameter's definition for the current stage.
    std::function<double(const IDRecord&, int stage)> parameter_value;
    // Saves an open editor page of the file before it is read (interactive program).
    std::function<void(const std::string& path)> save_open_file;
    // ASK USER: the number the user enters (title, prompt, default); null: no dialogue.
    std::function<double(const char* title, const char* prompt, double value)> ask_number;
    // The folder text of CURRENT_DIRECTORY (the process's folder when unset).
    std::function<std::string()> current_folder;
};

// A named material of a MATERIALS section: the parameters it sets and their values.
struct MaterialRecord {
    std::string name;
    TextLoc position; // where the set is first opened
    std::vector<int> params;
    TreeVector values; // parallel to params, owned
};

// A named group of boundary conditions: per condition its kind, variable and value.
struct BCGroupRecord {
    std::string name;
    TextLoc position; // where the group is first opened
    std::vector<int> kinds;
    std::vector<IDRecord*> variables;
    TreeVector values; // owned
};

class PDEParserData {
public:
    explicit PDEParserData(ParseProblem* problem);
    // A store whose script names go into the problem's own scopes and whose built-in
    // names go into the problem's table, when given (neither owned).
    PDEParserData(ParseProblem* problem, symtab* problem_scopes,
                  PDESymTable* problem_builtins = nullptr);
    ~PDEParserData();
    PDEParserData(const PDEParserData&) = delete;
    PDEParserData& operator=(const PDEParserData&) = delete;

    // Opens the script (from lines when given, else from disk); false when it cannot.
    bool initialize(const char* path, const BStringVector* lines = nullptr);
    // Rewinds the include stack to the script's start with the given listing stream.
    void rewind(FILE* listing);
    // The symbol number of the next token (reclassify false) or the new class of the
    // identifier held in entry index (reclassify true); the token lands in that entry.
    int readsymbol(int index, bool reclassify);
    // The file name of an INCLUDE directive; true when it is not empty.
    bool get_include_name(BString& out);

    // Value stack: positions 0 to capacity.
    void resize_values(int capacity);
    void release_values();
    PDEValue& value(int i) { return values[i]; }
    int value_capacity() const { return capacity; }
    // Hands the record of an undeclared name to the table that declares it.
    void adopt(IDRecord* record);
    // Takes the records the store still owns out of the scopes (a parse that failed
    // inside a construct that lends one to a scope), so that each is deleted once.
    void drop_unadopted();
    // Enters a new name into the innermost scope (taking it over when undeclared).
    void enter(IDRecord* record);
    // The same into the global names: a definition outlives the REPEAT loop or
    // function header it is read in.
    void enter_global(IDRecord* record);
    // The record of a name among the global (outermost) names; null when absent.
    IDRecord* global_name(const char* name) const;

    // The store of the thread's current parse (null outside one).
    static PDEParserData* current();

    // The constant value of an expression; "A Constant value is required" at the
    // position when it is not constant.  Without keep the tree is freed (the entry's
    // tree is then null).
    double constize(PDEValue& v, bool keep = false);
    double constize(Tree*& tree, const TextLoc& position, bool keep = false);
    // True and the value when the expression (left unchanged) is constant.
    bool if_constant(const Tree* tree, double& out);
    // The constant value of a geometric quantity (the tree is freed); marks the
    // problem's geometry as stage dependent when the tree reads a staged value.
    double stageize(PDEValue& v);
    // Marks the geometry as stage dependent when the tree reads a staged value or a
    // parameter the run optimises.
    void mark_stage_geometry(const Tree* tree);
    // Classifies and simplifies a definition's tree in place; returns its value class.
    int classify_definition(Tree*& tree);
    // The built-in meaning of an undefined name used as a value: true and the entry's
    // tree set when it has one.
    bool default_names(PDEValue& v, IDRecord* record, const TextLoc& at);
    // Fails when a time-dependent problem has no time range yet.
    void tcheck(const TextLoc& at);
    // Pushes a text back into the lexer so that it is read next.
    void text_prelude(const char* text);
    // The start of a DEFINITIONS section: region 0, section word 3, and the
    // program-wide definition texts read first (the last text first).
    void open_definitions(const std::vector<std::string>& texts = {});
    // The variable number of an entry that must name a field variable.
    int forcevar(PDEValue& v);
    // The member of the variable array in name for the index entry (the entry's symbol
    // becomes it); null when name is no variable array.
    IDRecord* indexed_var(PDEValue& name, PDEValue& index);
    // Closes a function definition's argument level (or a tabulation's); the argument
    // records stay alive with the store, since the body's leaves and the parser's
    // lookahead token may name them.
    void close_function_scope();
    // Value type (7 String, 8 Point, other), text and stage value of a parameter.
    int parameter_type(const IDRecord& r) const;
    std::string parameter_text(const IDRecord& r) const;
    double parameter_value(const IDRecord& r, int stage);

    int16_t thread = 0;
    PDEToken token;
    PDEParser* parser = nullptr;
    ParseProblem* problem = nullptr;
    // The records the statements fill; the parse step links them, tests set what they use.
    PDEData* pde = nullptr;
    Formulas* formulas = nullptr;
    Domain* domain = nullptr;
    TextFileGroup files;
    FILE* listing = nullptr;

private:
    symtab own_scopes;        // used when the problem supplies none
    PDESymTable own_builtins; // the same for the built-in names
    std::unique_ptr<ParseProblem> own_problem;

public:
    symtab& scopes; // the script's names, innermost last
    // Takes over a problem description the store keeps alive.
    void own(std::unique_ptr<ParseProblem> p) {
        own_problem = std::move(p);
        problem = own_problem.get();
    }
    PDESymTable& builtins;
    int syntax_errors = 0;
    bool eof_check = false; // the end of the file without END is an error
    bool boundaries_seen = false;
    uint32_t section = 0;
    TextLoc end_position; // where END stands
    bool in_material = false;
    bool in_bc_group = false;
    bool time_dependent = false; // the script uses the time coordinate
    RepeatStack repeats;
    SelectorFields selectors; // taken over by the problem object
    std::string debug_name;   // the DEBUG or PRINT item being read
    int sum_count = 0;        // open SUM( ... ) forms
    int column_length = 0;    // declared ARRAY size (0: none)
    int matrix_rows = 0;      // declared MATRIX size (0: none)
    int matrix_columns = 0;
    // The arguments of a tabulation over ranges (ARRAY or MATRIX VERSUS): the symbols of
    // the range names in the tabulation's scope, and the names they hide.
    int tab_count = 0;
    IDRecord* tab_args[3] = {};
    IDRecord* tab_outer[3] = {};

    // ---- tables, tabulations and transfers (ParseTables.cpp) ----
    // TABLE( "file" and TABLEDEF( "file": a new table of the file's name, read when the
    // construct ends; its number.  "Missing TABLE File %s" when the file cannot be opened.
    int start_table(PDEValue& file);
    // , name after TABLE( "file": the name's dependency code takes the first free
    // coordinate slot of the construct (a fourth name is ignored).
    void table_override(PDEValue& name);
    // , name after TABLEDEF( "file": the next data block of the file is the name's table;
    // the name is defined as its value (entry `construct` counts the names).
    void tabledef_name(PDEValue& construct, PDEValue& name);
    // TABULATE: an inner table named "Internal" whose coordinates follow.
    void start_tabulate(PDEValue& entry);
    // A coordinate name of a tabulation (TABULATE, ARRAY or MATRIX VERSUS): it becomes
    // the next table argument in the tabulation's scope; under TABULATE it must name a
    // coordinate, variable or parameter, whose code becomes the table's key.
    void tabulation_arg(PDEValue& name);
    // VS name(values) after TABULATE: the values (ascending) of the next coordinate.
    void start_tabulate_vs(PDEValue& range);
    // The TABULATE table filled from an expression, a LIST of values or a LIST of rows;
    // `mods` carries the table modifiers (integer kind, tree and tree2).
    void process_tabulate(PDEValue& mods, PDEValue& expression);
    void process_tabulatelist(PDEValue& mods, PDEValue& list);
    void process_tabulategrid(PDEValue& mods, PDEValue& grid);
    // The end of a TABLE or TABLEDEF construct: its file read into its tables, which
    // take the modifiers.
    void read_tables(PDEValue& mods);
    // Whether a tree refers to a staged value or staged parameter, directly or
    // through parameter definitions (with optimised, also to a parameter the run
    // optimises).
    bool stage_dependent(const Tree* tree, bool optimised = false) const;
    // The dependency code of a name used as a table coordinate: its coordinate number (4
    // for time), 4 + a variable's number, 100 + a parameter's number; 0 for any other.
    static int dependency_code(const IDRecord* r);
    // TRANSFER, TRANSFERMESH, TRANSFERMESHTIME and RESTART: the file is found, filed
    // (kind as in TransferRequest) and read into the problem's transfer readers
    // (EngineHooks::read_transfer); returns its number.
    int transfer_file(PDEValue& entry, int kind, const char* what);
    // , name after a transfer: the name stands for the file's next data item ("No Data
    // For This Name" past the file's items).
    void transfer_name(PDEValue& transfer, PDEValue& name);
    // Evaluates a constant tree that does not fold, with the problem's evaluator.
    double evaluate_constant(const Tree* tree, const TextLoc& at);

    std::unique_ptr<TableReader> table_reader; // of the construct being read
    std::unique_ptr<TableNameScope> table_names;
    bool surrogate = false; // TABULATE coordinates must be known names
    int tabulate_table = 0; // the TABULATE table being declared
    int transfer_count = 0; // names after the current transfer

    // ---- BATCH (ParseBatch.cpp) ----
    std::string batch_folder; // the folder of the batch script, with a trailing '/'
    bool batch_pending = false;
    int batch_line = 0; // the side-panel line of the script being checked

    // Scratch text.
    BString message;
    bool time_range_given = false;

    // Where a definition is filed: 0 outside region blocks (redefinition mode inside).
    int32_t current_region = 0;
    int32_t current_layer = 0;

    // Definitions and user functions.
    std::vector<int> awaiting_default; // parameters named without a global value
    int32_t function_number = 0;       // parameter number of the open function header
    int32_t argument_count = 0;
    IDRecord* arguments[11] = {}; // 1-based formal arguments of that header
    bool in_function = false;     // a function definition is being read
    bool user_functions = false;  // the script defines user functions
    std::vector<std::string> function_names;
    std::vector<std::vector<std::string>> function_arguments; // per user function
    std::vector<int> function_numbers;

    // STAGED lists: values of the list being read, and the shortest list so far.
    int32_t staged_count = 0;
    int32_t staged_min_length = 0;
    int32_t staged_lists = 0;

    // Materials: the open material (1-based; 0 none) and the DEFAULT flags.
    bool in_default_material = false;
    bool default_material_given = false;
    int32_t current_material = 0;
    std::vector<std::unique_ptr<MaterialRecord>> materials;

    // Named boundary-condition groups.
    int32_t current_group = 0;
    std::vector<std::unique_ptr<BCGroupRecord>> bc_groups;

    NVector surface_bcs; // BC records per variable of an imported surface mesh
    // While set, conditions are filed in surface_bcs (a face of an imported
    // surface mesh) instead of the boundary path's rows.
    bool surface_target = false;

    // Pending token of a directive that was not INCLUDE.
    bool pending = false;
    int pending_code = 0;
    TextLoc pending_loc;

    std::unordered_set<IDRecord*> new_names; // records of undeclared names, owned until declared

    // ---- domain description building (BOUNDARIES) ----
    // Opens the BOUNDARIES section.
    void boundstart(const TextLoc& at);
    // Opens a region of kind 0 REGION, 1 EXCLUDE or 2 FEATURE; returns its number.
    int nextregion(int kind, const TextLoc& at);
    // Closes the current region.
    void endregion(const TextLoc& at);
    // The BC set of an entity whose set was existing (0 none) with the row merged in;
    // the domain's conflict error at the position when two conditions disagree.
    int merged_set(int existing, const NVector& row, const TextLoc& at);
    // Records edge e (signed) made in the current path.
    void log_seg(int e, const TextLoc& at);
    // LINE LIST through the points of two ARRAYs or the columns of a two-row MATRIX.
    void bdryarray(PDEValue& xname, PDEValue& yname, bool spline);
    void bdrymatrix(PDEValue& name, bool spline);
    void list_segments(const std::vector<DPoint2>& points, bool spline, const TextLoc& at);
    // Rounds (kind 32) or bevels (kind 64) the last joint.
    void bevlet(double size, int kind, const TextLoc& at);
    // Refuses a negative radius in cylindrical geometry.
    void check_joint(double x, double y, const TextLoc& at);
    // The joint at a point of the path (found or added), after check_joint.
    int path_joint(double x, double y, double z, const TextLoc& at);
    // Resets the BC work arrays for a new region.
    void clear_bc(int surfaces);
    // Opens a periodic map (sign 1) or an antiperiodic one (-1) whose image of
    // (x, y, z) is (x map, y map, z map) (the trees are taken); returns its number.
    int new_periodic(double sign, Tree* x_map, Tree* y_map, Tree* z_map, const TextLoc& at);
    // Files BC record bc (0 removes) for variable v in the current context.
    void setbc(int v, int bc, const TextLoc& at);
    // A pending POINT condition of the given kind on variable record var (the tree is taken).
    void pointbc(int kind, IDRecord* var, Tree* value, PDEValue& entry);
    // Gives the joint the pending POINT conditions.
    void apply_pointbcs(int joint);
    // LABEL and ENDLABEL; the numbered form closes an open label.
    void start_loopalias(const BString& name, const TextLoc* at = nullptr);
    void end_loopalias(const BString& name, const TextLoc* at = nullptr);
    void end_loopalias(int label);
    // Refuses a domain component name already in use.
    void uniquename(const BString& name, const TextLoc& at);
    // The field-variable count and the coordinate system's geometry code.
    int field_variables() const;
    int geometry_code() const;
    // The SELECT ARCBREAK value in force.
    double arc_break() const;

    // ---- extrusions: surfaces, layers, periodic maps, reconnection (ParseLayers.cpp) ----
    // Appends a layer (name possibly empty); returns its number.
    int addlayer(const BString& name);
    // Appends a surface with its function (taken); returns its number.
    int addsheet(Tree* surface, const BString& name, const TextLoc& at);
    // One value of an EXTRUSION (or ROTATION) list: a surface and the layer above it.
    void add_extrusion_value(const BString& name, PDEValue& value);
    // The surface of a value (taken) already in the section's angle unit: a ROTATION
    // surface about the axis, else an extrusion surface z = value.
    void add_surface_value(Tree* value, const BString& name, const TextLoc& at);
    // A surface of a ROTATION: surface function and angle value (both taken), with the
    // surfaces that subdivide a step of half a turn or more.
    void add_rotation_surface(Tree* surface, Tree* value, const BString& name, const TextLoc& at);
    // EXTRUSION or ROTATION with periodicity 0, 1 (PERIODIC) or -1 (ANTIPERIODIC).
    void extrux(int periodicity, const TextLoc& at);
    // One name of RECONNECT( ... ), and the default reconnection settings.
    void reconnect(const char* name);
    void reconnect_defaults();
    // The entry's tree brought to the wanted angle unit (tree_radians or tree_degrees)
    // after its parameters are expanded; an unmarked tree counts as the default unit.
    void angle_convert(PDEValue& v, int wanted, int default_unit);
    // The surface function of an EXTRUSION value: the third coordinate minus the value.
    Tree* surface_function(Tree* value, const TextLoc& at);
    // A region's layer lists and per-layer flags, sized to the region count.
    void extend_layer_lists(int region);

    bool reconnect_pending = false;  // RECONNECT(ON) before the coordinates were fixed
    bool extrusion_surfaces = false; // the extrusion is given by SURFACE statements

    int32_t current_surface = 0;
    int32_t surface_count = 0;
    int32_t current_map = 0;
    int32_t map_source = 0; // the variable the current MAP statement is about
    int32_t current_loop = 0;
    int32_t start_joint = 0;
    int32_t last_joint = 0;
    int32_t mesh_spacing = 0;
    int32_t pending_point_bcs = 0;
    uint32_t bc_target = 0; // 0 segment, 1 layer or surface of the region, 2 surface edge
    uint8_t rotation_axis = 0;
    bool spline_path = false;
    bool arc_degrees = true;
    bool path_closed = false;
    bool in_loop = false;
    bool in_feature = false;
    LVector spline_joints, spline_edges;
    BString path_name;
    NVector mergbcid, merge_layers, layerspace, sheetspace;
    // BC work rows, index 1 to the surface count (entry 0 spare); one entry per variable.
    std::vector<NVector> curbcid, curpvalid, curdurfbcid, gsurfbcid, cursheetbcid;
    BStringVector label_names;
    NVector label_loops;
    std::vector<bool> label_open; // by label number - 1

    // ---- plots, monitors, histories and exports (ParsePlots.cpp) ----
    // Registers a displayed plot (export false) or an export in the problem's plot table
    // and lists, at the position; returns its number.  The store's VS count and label
    // list are cleared.  "No Plot Time Specified" in a time-dependent problem without a
    // FOR item.
    int list_plot(Plot* plot, const TextLoc& at, bool is_export = false);
    // Plot numbers are 16-bit: a script (a REPEAT loop) may list at most this many.
    static constexpr int max_plots = 32000;
    // The same for a HISTORY, also listed as a history (and a stage history for 'S').
    int list_history(HistoryPlot* plot, const TextLoc& at);
    // A new plot domain, current, with the first grid count and the field-values flag.
    PlotBase* new_plotbase(int grid_count, const TextLoc& at, int field_values);
    // Opens a plot-time record, current; returns its number.
    int new_plottime();
    // Appends a time to the current plot-time record (raising the latest plot time).
    void add_plot_time(double t, const TextLoc& at);
    // The current plot's expressions become the one tree, both label lists the label.
    void start_plotlist(Tree* tree, const BString& label);
    // CONTOUR(e), FIELDMAP(e), SURFACE(e): the argument (taken) split by value class.
    void start_2d_plot(PDEValue& keyword, PDEValue& argument);
    // The plot domain and expressions of a two-dimensional plot (trees taken).
    void plot2d_spec(Tree* first, Tree* second, const BString& label, const TextLoc& at);
    // Adds one plotted expression (taken) with its label, split by value class.
    void list_plot_arg(Tree* tree, const BString& label, const TextLoc& at);
    // Adds a REPORT entry named by the text (taken with take); returns its number.
    int repstr(BString& text, bool take, bool strip);
    // Adds an AT point; returns the count.
    int nextat(PDEValue& point);
    // The current plot domain becomes a flat view of one surface.
    void flatplot();
    // name(value [, flag]): a picture-export modifier; false when name is one of them.
    bool exportmods(const BString& name, PDEValue& value, PDEValue* flag);
    // The source text an entry covers.
    static BString source_text(const PDEValue& v);
    // A plot setting: the script's SELECT value when given, else the problem's (its
    // preset), else the fallback.
    double plot_setting(const char* name, double problem_value) const;

    Plot* current_plot = nullptr;     // owned by the problem's plot table once listed
    PlotBase* current_base = nullptr; // owned by the problem's plot-domain list
    int32_t current_time = 0;         // plot-time record (0: none)
    int32_t plot_section = 0;         // 1 MONITORS, 2 PLOTS or HISTORIES
    int32_t vs_count = 0;
    TreeVector plot_trees;     // the statement's expressions, owned
    BStringVector plot_labels; // and their texts
    BString selection_label;   // ON REGION, ON LAYER: the label being built
    char history_tag = 'X';
    Plot* unlisted_plot = nullptr; // a dropped SUMMARY being read (owned)
    int32_t selection_title = 0;   // the plot's title line of ON REGION or ON LAYER

    // --- coordinates, variables, equations and boundary-condition values ---
    // The problem records these operations fill; the records and the metric are
    // created in the problem on first use.
    ParseRecords& records();
    CoordinateMetric& metric();
    // The linked problem and its analysis record; an internal error when not linked.
    PDEData& problem_object();
    Formulas& analysis_record();
    // COORDINATES: the system named by the entry with up to three coordinate names.
    void dometric(PDEValue& system, const BStringVector& names);
    // Fixes the coordinate system unless it is fixed already.
    void build_coords();
    bool coords_fixed() const;
    // The script uses the time coordinate.
    void set_timedep(const TextLoc& at);
    // Declares the entry's name (already entered in a scope) as a field variable, or a
    // global one in GLOBAL VARIABLES; returns its number.
    int newvar(PDEValue& name, const TextLoc& at);
    // name = VECTOR(c1 [, c2 [, c3]]) after name was declared; null entries are skipped.
    void vectorvar(PDEValue& vector, PDEValue* c1, PDEValue* c2, PDEValue* c3);
    // name = COMPLEX(re, im) after name was declared.
    void complexvars(PDEValue& complex, PDEValue& re, PDEValue& im);
    // Files the equation left - right for variable v, wrapped in the operator `part`
    // when non-zero; copy keeps the entries' trees, vector demands a vector equation.
    void nexteq(int v, PDEValue& left, PDEValue& right, const TextLoc& at, int part, bool copy,
                bool vector);
    void defeq(int v, int equation, bool time_dependent);
    // One boundary condition of kind `kind` on the variable of `variable` (value taken).
    void applybc(int kind, const IDRecord* variable, Tree* value, const TextLoc& at);
    // Every condition of a named group filed in the current context (NOBC clears
    // the variable's condition), its errors reporting the position.
    void apply_group(const BCGroupRecord& group, const TextLoc& at);
    // A sum or difference of integrals.
    static bool integral_only(const Tree* t);
    // Opens an equation set of the kind (1, 2, 4, 8) and makes it current; EQUATIONS and
    // INITIAL EQUATIONS also clear the equation marks.  Returns its number.
    int open_equation_set(int kind, const TextLoc& at);
    void clear_equation_marks();
    bool has_equation(int v) const;
    // Component variable k (1 to 3) of a vector variable's symbol; 0 when absent.
    static int vector_component(const IDRecord& r, int k);
    static void set_vector_component(IDRecord& r, int k, int v);
    // Enters the entry's new name in the script's global scope ("Name has already been
    // defined" for a name that is not new there); returns its record.
    IDRecord* enter_global(PDEValue& name);
    // The value class of a tree, classified now.
    uint8_t value_class(Tree* t);

    int32_t name_count = 0;       // coordinate names given in COORDINATES
    bool second_equation = false; // inside START_ITERATION .. END_ITERATION
    bool time_derivative = false; // the current equation holds a time derivative
    int32_t current_set = 0;
    BVector equation_assigned;
    // The operator that takes component k (1 to 3) of a vector.
    static constexpr uint32_t component_ops[4] = {0, op::vxcomp, op::vycomp, op::vzcomp};

private:
    int classify(PDEValue& v, const BString& name);
    int scan(int index);
    int directive(PDEValue& v);
    int get_next_char();
    void put_next_char(int c);
    // Owns a record made for an undeclared name.
    IDRecord* fresh_record(const BString& name, const TextLoc& at);
    // The value of a copied expression that is not a literal (work is taken): folded,
    // with the definitions expanded when the store has them.
    double fold_constant(Tree* work, const TextLoc& position);
    std::unique_ptr<PDEValue[]> values;
    int capacity = -1;
    std::unique_ptr<ParseClasses> classes; // classification of definitions
    std::vector<Tree*> new_leaves;
    std::vector<std::unique_ptr<IDRecord>> retired; // argument records of closed functions
};

// Statement helpers that the store uses itself (the others are in ScriptActions.h).
namespace ScriptActions {

// The value of an entry that must be a constant (the entry keeps its tree).
double constant(PDEValue& v);
// The constant value of a copy of a tree, errors at the position.
double constant_of(const Tree* t, const TextLoc& at);
// The value of a literal number, signed or not; false for any other tree.
bool literal_value(const Tree* t, double& out);
// The problem's dimension (1 to 3); 2 before the coordinate system is fixed.
int problem_dimension(const PDEParserData& d);

} // namespace ScriptActions
