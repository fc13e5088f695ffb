// What the semantic actions of the script grammar share: the reduced phrase, the
// helpers every family uses, and one entry point per statement family.  Each entry
// returns false for an action it does not carry out.
#pragma once

#include "script/PDEParser.h"
#include "reader/PDEParserData.h"
#include "reader/ScriptTables.h"
#include "symbolic/Simplifier.h"

class Config;
class Formulas;
class TextLoc;
class ClassifierContext;
class ParamRecord;
class Plot;
class Tree;

struct ActionArgs {
    PDEParser& parser;
    PDEParserData& data;
    int action;
    int first; // value-stack index of the phrase's first entry
    int count; // entries in the phrase
    // Entry k (1-based) of the phrase.
    PDEValue& at(int k) const { return data.value(first + k - 1); }
};

namespace ScriptActions {

// The actions by name: the constants lrgen makes from the tags of ScriptGrammar.lrg.
namespace act = ScriptGrammar::action;

// ARRAY and MATRIX sizes come from the script: beyond this many elements they are
// refused, not allocated.
constexpr int max_elements = 1000000;

// A positioned "not available in this build" error naming the statement.
[[noreturn]] void not_available(const ActionArgs& a);
// The entry's tree, which the entry no longer holds.
Tree* take(PDEValue& v);
// $2 passes up into $1, keeping $1's start.
void pass_up(PDEValue& a, PDEValue& b);
// $1 <op> $3 with the node at the operator.
void binary(PDEValue& a, PDEValue& o, PDEValue& b, int code);
// The number an operator's entry carries ('*', '-' or '/' of the operands' numbers):
// computed without a floating-point trap (an overflow is the folding's to report).
double carry(char op, double a, double b);
// A node of the code at `at` over the taken trees of up to three entries; the slot of a
// missing entry stays empty.
Tree* node_over(int code, const TextLoc& at, PDEValue* a, PDEValue* b = nullptr,
                PDEValue* c = nullptr);
// The same with `realzero` in the slots of the missing entries (points and vectors).
Tree* filled_node(int code, const TextLoc& at, PDEValue* a, PDEValue* b, PDEValue* c);
// A notice shown once per preferences file (the preference flag `shown` records it):
// the flag is set and the preferences written, then the notice fails the parse when
// a user reads the run (attended: the interactive program); any other run logs it and
// goes on.  Silent runs and runs without preferences skip it.  True when the notice
// was logged.
bool first_use_notice(const TextLoc& at, uint8_t Config::*shown, const char* message,
                      bool attended);
// The notice of the first ATAN2 call (preference flag Config::atan2_order).
extern const char* const atan2_notice;
// The constant value of an entry whose tree is then freed.
double take_constant(PDEValue& v);
// A leaf for a name used as a value, by the name's kind.
Tree* name_leaf(PDEParserData& d, PDEValue& v);
// A statement that files into the problem's records in a parse that has none (a reader
// run on its own): a positioned script error naming the statement.
[[noreturn]] void no_problem(const TextLoc& at, const char* what);
// The problem's classification (made on first use); null when the parse has no problem.
ClassifierContext* problem_classes(PDEParserData& d);
// The right-hand-side and value classes of a tree, when the problem's classification
// is at hand.
void classify(PDEParserData& d, Tree* t);
// The plain settings of the simplifications a parse makes (the argument of a fit
// record), with the expansion of vector operators of the problem when it is at hand,
// so that an operator over an explicit vector (a vector variable) folds.
SimplifySettings record_simplify(PDEParserData& d);
// The right-hand-side class of an ARRAY or MATRIX element, raising the placeholder's
// class to it; -1 without the problem's classification or without an element.
int classify_element(PDEParserData& d, Tree* e, Tree* placeholder);
// Declares an ARRAY, FUNC ARRAY or MATRIX name (kind 14, 15 or 18) with its parameter.
void declare_array(PDEParserData& d, PDEValue& name, int kind);
// The parameter record of an ARRAY or MATRIX name.
ParamRecord& parameter_of(PDEParserData& d, const PDEValue& v);
// VERSUS or FOR after an ARRAY or MATRIX name: the scope of the range names.
void open_tabulation(PDEParserData& d);
// The element of a tabulation at argument values a and b: a copy of the tree with the
// arguments replaced (simplified), and its right-hand-side class merged into the
// placeholder; `constant` is set when the element is a constant.
Tree* tabulated_element(PDEParserData& d, const Tree* tree, double a, double b, Tree* placeholder,
                        bool& constant);
// The end of a tabulation: its scope closes.
void close_tabulation(PDEParserData& d);
// A new plot or export of the kind: made the current plot (with no plot domain yet)
// and listed with the problem's plots.
Plot* new_plot(PDEParserData& d, int kind, const TextLoc& at);

} // namespace ScriptActions

// How definitions are filed into the problem's parameter table: shared by the
// definition, staged-value, SELECT, table and transfer actions.
// The problem's parameter record; a positioned error when the parse has none.
Formulas& definitions_record(PDEParserData& d, const PDEValue& at);
// name = value: a global, material or regional definition of the name in n with the
// tree of v (taken).  With a result slot, v moves into it naming the symbol (integer 0).
void define_parameter(PDEParserData& d, PDEValue* result, PDEValue& n, PDEValue& v);
// name = "text" (DEFINITIONS only); s's text is copied, s moves into n (integer 2).
void define_string(PDEParserData& d, PDEValue& n, PDEValue& s);

namespace ScriptActions {

bool select_debug(ActionArgs& a);      // SELECT and DEBUG items
bool small_forms(ActionArgs& a);       // arc segments, arrays and small forms
bool definitions(ActionArgs& a);       // definitions
bool declarations(ActionArgs& a);      // variable, array and matrix declarations
bool expressions(ActionArgs& a);       // expressions
bool builtin_calls(ActionArgs& a);     // built-in function calls
bool equations(ActionArgs& a);         // coordinates, equations and solution controls
bool boundaries(ActionArgs& a);        // boundary conditions, paths and regions
bool script_end(ActionArgs& a);        // script end and section boundaries
bool staged_materials(ActionArgs& a);  // staged values, materials and condition groups
bool expression_forms(ActionArgs& a);  // expression forms
bool domain_statements(ActionArgs& a); // section headers and domain statements
bool repeat_loops(ActionArgs& a);      // REPEAT loops
bool value_lists(ActionArgs& a);       // tables, value lists and transfers
bool extrusions(ActionArgs& a);        // extrusions, layers and surface functions
bool batch_import(ActionArgs& a);      // BATCH and IMPORT
bool plots(ActionArgs& a);             // plots, monitors and histories
bool plot_qualifiers(ActionArgs& a);   // plot qualifiers
bool exports(ActionArgs& a);           // exports

} // namespace ScriptActions
