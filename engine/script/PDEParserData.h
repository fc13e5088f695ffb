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
#include "expr/TreeVector.h"
#include "script/PDESymTable.h"
#include "script/RepeatStack.h"
#include "script/Switches.h"
#include "script/PDEToken.h"
#include "text/SymTable.h"
#include "text/TextFile.h"

class ClassifierContext;
class CoordinateMetric;
class Domain;
class Formulas;
class ParseRecords;
class PDEData;
class IDRecord;
class PDEParser;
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
};

// What the parse needs of the problem it fills.  The problem object supplies these;
// tests and tools fill them directly.
struct ParseProblem {
    std::string folder;       // the script's folder, with a trailing '/' or empty
    int stage = 1;            // current stage of a staged run
    bool stage_grid = false;  // set when an include name reads a staged parameter
    bool interactive = false; // a user can answer dialogues
    // Value type (7 String, 8 Point, other) of the parameter of a kind 5 record.
    std::function<int(const IDRecord&)> parameter_type;
    // The text of a string parameter's definition.
    std::function<std::string(const IDRecord&)> parameter_text;
    // The value of a parameter's definition for the current stage.
    std::function<double(const IDRecord&, int stage)> parameter_value;
    // Saves an open editor page of the file before it is read (interactive program).
    std::function<void(const std::string& path)> save_open_file;
};

class PDEParserData {
public:
    explicit PDEParserData(ParseProblem* problem);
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
    symtab scopes; // the script's names, innermost last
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

    // Pending token of a directive that was not INCLUDE.
    bool pending = false;
    int pending_code = 0;
    TextLoc pending_loc;

    int keyword_base = 0;
    std::vector<int> keyword_lengths;        // by symbol number minus keyword_base
    std::unordered_set<IDRecord*> new_names; // records of undeclared names, owned until declared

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
    // The member of a variable array named by a constant index (the entry's symbol
    // becomes it); null for a name that is not a variable array.
    IDRecord* indexed_var(PDEValue& name, PDEValue& index);
    // The variable number of an entry that must name a variable.
    int forcevar(PDEValue& v);
    // Files the equation left - right for variable v, wrapped in the operator `part`
    // when non-zero; copy keeps the entries' trees, vector demands a vector equation.
    void nexteq(int v, PDEValue& left, PDEValue& right, const TextLoc& at, int part, bool copy,
                bool vector);
    void defeq(int v, int equation, bool time_dependent);
    // One boundary condition of kind `kind` on the variable of `variable` (value taken).
    void applybc(int kind, IDRecord* variable, Tree* value, const TextLoc& at);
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
    char rotation_axis = 0;       // 'x' or 'y' in the three-dimensional cylinders
    bool second_equation = false; // inside START_ITERATION .. END_ITERATION
    bool time_derivative = false; // the current equation holds a time derivative
    int32_t current_set = 0;
    BVector equation_assigned;
    uint8_t equation_mode = 0;
    uint32_t component_ops[4] = {0, 167, 168, 169}; // vxcomp, vycomp, vzcomp
    uint32_t bc_target = 0; // 0 path, 1 layer or surface, 2 surface edge of a path
    // Files one condition (variable, BC record) in the boundary work arrays; set by the
    // domain building.
    std::function<void(int variable, int record, const TextLoc& at)> file_bc;
    // Classification at parse time; the store's own when null.
    ClassifierContext* classes = nullptr;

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
    std::vector<Tree*> new_leaves;
};
