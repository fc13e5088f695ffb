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
    TreeVectorList grid;                   // rows of a value grid, owned
    std::vector<double> numbers, numbers2; // the ranges of a tabulation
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
    // ASK USER: the number the user enters (title, prompt, default); null: no dialogue.
    std::function<double(const char* title, const char* prompt, double value)> ask_number;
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
    int sum_count = 0;        // open SUM( ... ) forms
    int column_length = 0;    // declared ARRAY size (0: none)
    int matrix_rows = 0;      // declared MATRIX size (0: none)
    int matrix_columns = 0;
    // The arguments of a tabulation over ranges (ARRAY or MATRIX VERSUS): the symbols of
    // the range names in the tabulation's scope, and the names they hide.
    int tab_count = 0;
    IDRecord* tab_args[3] = {};
    IDRecord* tab_outer[3] = {};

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
    std::vector<Tree*> new_leaves;
};
