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
#include "containers/DVector.h"
#include "containers/NVector.h"
#include "expr/TreeVector.h"
#include "script/PDESymTable.h"
#include "script/RepeatStack.h"
#include "script/Switches.h"
#include "script/PDEToken.h"
#include "text/SymTable.h"
#include "text/TextFile.h"

class Domain;
class Formulas;
class PDEData;
class IDRecord;
class PDEParser;
class ParseClasses;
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
    TreeVector list;
    TreeVectorList grid; // rows of a grid of values
    DVector numbers;
    DVector numbers2;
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
    // The folder text of CURRENT_DIRECTORY (the process's folder when unset).
    std::function<std::string()> current_folder;
};

// A named material of a MATERIALS section: the parameters it sets and their values.
struct MaterialRecord {
    std::string name;
    std::vector<int> params;
    TreeVector values; // parallel to params, owned
};

// A named group of boundary conditions: per condition its kind, variable and value.
struct BCGroupRecord {
    std::string name;
    std::vector<int> kinds;
    std::vector<IDRecord*> variables;
    TreeVector values; // owned
};

class PDEParserData {
public:
    explicit PDEParserData(ParseProblem* problem);
    // A store whose script names go into the problem's own scopes (not owned).
    PDEParserData(ParseProblem* problem, symtab* problem_scopes);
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
    // Closes a function definition's argument level; the argument records stay
    // alive with the store, since the body's leaves name them.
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
    symtab own_scopes; // used when the problem supplies none
    std::unique_ptr<ParseProblem> own_problem;

public:
    symtab& scopes; // the script's names, innermost last
    // Takes over a problem description the store keeps alive.
    void own(std::unique_ptr<ParseProblem> p) {
        own_problem = std::move(p);
        problem = own_problem.get();
    }
    PDESymTable builtins;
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

    // Scratch text and the folder of a BATCH script.
    BString message;
    BString batch_folder;
    bool time_range_given = false;
    bool stage_geometry = false; // a geometric quantity reads a staged value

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

    // The state of the table, plot, extrusion and batch statements, set and reset
    // by their actions.
    class TableReader* table_reader = nullptr; // of a TABLE or TABULATE in progress
    class Table* table_entry = nullptr;        // the table being declared
    bool batch_pending = false;                // a BATCH list entry is being read
    bool surrogate_coordinates = false;        // TABULATE coordinates are being declared
    bool reconnect_pending = false;            // RECONNECT waits for the coordinate system
    double staged_definition = 0;              // working value of a STAGED definition
    int32_t batch_status_line = 0;
    void* current_plot = nullptr;      // the plot being assembled
    void* current_plot_base = nullptr; // its plot-domain record
    void* current_plot_time = nullptr; // the schedule record of its group
    uint32_t plot_section = 0;         // 1 MONITORS, 2 PLOTS and HISTORIES
    int32_t versus_clauses = 0;
    TreeVector plot_trees;
    BStringVector plot_labels;
    Tree* pending_tree = nullptr; // parked by a function call in EQUATIONS (not owned)
    NVector surface_bcs;          // BC records per variable of an imported surface mesh

    // Pending token of a directive that was not INCLUDE.
    bool pending = false;
    int pending_code = 0;
    TextLoc pending_loc;

    int keyword_base = 0;
    std::vector<int> keyword_lengths;        // by symbol number minus keyword_base
    std::unordered_set<IDRecord*> new_names; // records of undeclared names, owned until declared

private:
    int classify(PDEValue& v, const BString& name);
    int scan(int index);
    int directive(PDEValue& v);
    int get_next_char();
    void put_next_char(int c);
    // Owns a record made for an undeclared name.
    IDRecord* fresh_record(const BString& name, const TextLoc& at);
    std::unique_ptr<PDEValue[]> values;
    int capacity = -1;
    std::unique_ptr<ParseClasses> classes; // classification of definitions
    std::vector<Tree*> new_leaves;
    std::vector<std::unique_ptr<IDRecord>> retired; // argument records of closed functions
};
