/*
 * Turns the text of a script and its include files into classified symbols for the parser, and
 * keeps the values and names the parse works on. readsymbol fills one value entry through scan,
 * which passes identifiers to classify and '#' to directive; an included file is pushed there and
 * popped by scan at its end. A name seen for the first time gets a record the store owns until it
 * is adopted into a scope. The constize family folds expressions to numbers, expanding definitions
 * when formulas are attached. initialize must come before reading, as it opens the script and
 * makes this store the thread's current one.
 */
#include "reader/PDEParserData.h"

#include "plotrecords/PlotKinds.h"
#include "reader/TableParser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>
#include <unordered_map>

#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "trees/NodeBuild.h"
#include "reader/ParseClasses.h"
#include "reader/ScriptTables.h"

namespace {
// One store per thread: initialize sets it, and the destructor clears it only if it still points
// to the store being destroyed, so a newer store is not lost.
thread_local PDEParserData* active_store = nullptr;

// The nodes of a scope's tree, each once (a parent before its children).
std::vector<SymNode*> tree_nodes(SymNode* root) {
    // An explicit stack replaces recursion, so a deep tree costs heap and not call stack.
    std::vector<SymNode*> nodes, pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        SymNode* n = pending.back();
        pending.pop_back();
        nodes.push_back(n);
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
    }
    return nodes;
}

// Empties the scope and unlinks its nodes, which the caller then owns.
void unlink_nodes(SymTable& level, const std::vector<SymNode*>& nodes) {
    level.root = nullptr;
    // The nodes must have been collected beforehand, since the links that lead to them are erased
    // here. Links and balance are cleared so that each node can be inserted into a tree again as a
    // new leaf.
    for (SymNode* n : nodes) {
        n->left = n->right = nullptr;
        n->balance = 0;
    }
}

std::vector<SymNode*> take_nodes(SymTable& level) {
    std::vector<SymNode*> nodes = tree_nodes(level.root);
    unlink_nodes(level, nodes);
    return nodes;
}
} // namespace

// An entry owns its two trees, so code that takes a tree over must set the entry's pointer to null
// or the tree is freed twice.
PDEValue::~PDEValue() {
    Tree::free_tree(&tree);
    Tree::free_tree(&tree2);
}

// Resets the entry for reuse. Unlike the destructor it drops the tree pointers without freeing
// them, so a tree still needed or still owned must be passed on or freed before this call.
void PDEValue::clear() {
    kind = 0;
    code = 0;
    dimension = 0;
    position.clear();
    symbol = nullptr;
    tree = tree2 = nullptr;
    text.length = 0;
    if (text.text) text.text[0] = 0;
    number = 0;
    integer = integer2 = 0;
    pair[0] = pair[1] = 0;
    number3 = 0;
    depth = 0;
    list.count = 0;
    grid.clear(true);
    numbers.clear();
    numbers2.clear();
}

// Hands the contents over without copying trees. The trees this entry held before are overwritten,
// not freed, so the target should be empty, as the new entries in resize_values are.
void PDEValue::move_from(PDEValue& from) {
    kind = from.kind;
    code = from.code;
    dimension = from.dimension;
    position = from.position;
    symbol = from.symbol;
    number = from.number;
    integer = from.integer;
    pair[0] = from.pair[0];
    pair[1] = from.pair[1];
    number3 = from.number3;
    depth = from.depth;
    tree = from.tree;
    tree2 = from.tree2;
    // Without this both entries would own the same trees and the second destructor would free them
    // again.
    from.tree = from.tree2 = nullptr;
    text.move(from.text);
    list.take(from.list);
    grid.take(from.grid);
    numbers.swap(from.numbers);
    numbers2.swap(from.numbers2);
    from.numbers.clear();
    from.numbers2.clear();
}

PDEParserData::PDEParserData(ParseProblem* p) : PDEParserData(p, nullptr) {}

// Scopes and built-ins are the problem's tables when given and the store's own otherwise. A global
// level is opened only if there is none, so names already in a shared table stay visible.
PDEParserData::PDEParserData(ParseProblem* p, symtab* problem_scopes, PDESymTable* problem_builtins)
    : problem(p), scopes(problem_scopes ? *problem_scopes : own_scopes),
      builtins(problem_builtins ? *problem_builtins : own_builtins) {
    builtins.install_builtins();
    builtins.install_pi();
    if (scopes.depth == 0) scopes.nest(); // the script's global names
    classes = std::make_unique<ParseClasses>(*this);
}

PDEParserData::~PDEParserData() {
    if (active_store == this) active_store = nullptr;
    delete unlisted_plot;
    release_values();
    // Records still owned by the store must leave the scope trees before they are deleted below;
    // otherwise the scopes would keep pointers to freed nodes.
    drop_unadopted();
    // A stop inside a SUM, REPEAT or function level leaves the level open: free its
    // records once, the store's own ones below.
    for (; scopes.depth > 1; scopes.pop())
        for (SymNode* n : take_nodes(*scopes.innermost()))
            if (!new_names.count(static_cast<IDRecord*>(n))) delete n;
    for (IDRecord* r : new_names)
        delete r;
    for (Tree* t : new_leaves)
        Tree::free_tree(&t);
    files.destruct();
    // Scopes lent by the problem outlive this store and are left alone; only the store's own are
    // released.
    if (&scopes == &own_scopes) own_scopes.release(true);
}

PDEParserData* PDEParserData::current() {
    return active_store;
}

// Ends the store's ownership of the record, so that the destructor no longer deletes it. The
// placeholder leaf made with it stays in new_leaves.
void PDEParserData::adopt(IDRecord* record) {
    new_names.erase(record);
}

// A record can sit in a scope without being adopted. Each level holding such a record is taken
// apart and rebuilt from the other nodes, while the unadopted ones stay with new_names. A level
// without any is not touched.
void PDEParserData::drop_unadopted() {
    if (new_names.empty()) return;
    for (int i = 1; i <= scopes.depth; ++i) {
        SymTable* level = scopes.tables[i];
        if (!level) continue;
        std::vector<SymNode*> nodes = tree_nodes(level->root);
        bool lent = false;
        for (SymNode* n : nodes)
            lent = lent || new_names.count(static_cast<IDRecord*>(n)) > 0;
        if (!lent) continue;
        unlink_nodes(*level, nodes);
        for (SymNode* n : nodes)
            if (!new_names.count(static_cast<IDRecord*>(n))) level->insert(n);
    }
}

void PDEParserData::enter(IDRecord* record) {
    adopt(record);
    scopes.innermost()->insert(record);
}

// Level 1 is the script's global level, so the name outlives any inner level open at the moment;
// enter uses the innermost level instead.
void PDEParserData::enter_global(IDRecord* record) {
    adopt(record);
    scopes.tables[1]->insert(record);
}

IDRecord* PDEParserData::global_name(const char* name) const {
    if (scopes.depth < 1) return nullptr;
    SymNode* n = scopes.tables[1]->find(name, (int)std::strlen(name));
    return static_cast<IDRecord*>(n);
}

double PDEParserData::constize(PDEValue& v, bool keep) {
    return constize(v.tree, v.position, keep);
}

// Gives the value of a constant expression or raises a script error at the position. With keep the
// caller's tree is left as it was; without it the tree is freed on success and on failure of the
// folding alike.
double PDEParserData::constize(Tree*& tree, const TextLoc& position, bool keep) {
    TRACE_FN("PDEParserData::constize");
    double value = 0;
    if (!tree) script_error(&position, "A Constant value is required");
    if (ScriptActions::literal_value(tree, value)) {
        if (!keep) Tree::free_tree(&tree);
        return value;
    }
    // Folding rewrites and frees the tree it gets, so it works on a copy. The caller's tree is
    // released before folding starts, because an error there leaves this function by an exception.
    Tree* work = Tree::copy(tree);
    if (!keep) Tree::free_tree(&tree);
    return fold_constant(work, position);
}

// Takes ownership of the tree. Without a modifier only the simplifier is tried. With one,
// parameters are expanded first, then the result is simplified, and what is still not a number is
// evaluated if it classifies as constant. With A defined as 3, 2*A is expanded to 2*3 and folds to
// 6.
double PDEParserData::fold_constant(Tree* tree, const TextLoc& position) {
    node_build::Held work(tree); // freed however the folding ends
    double value = 0;
    if (!formulas || !formulas->modifier) {
        // No definitions to expand: folding alone decides.
        Simplifier simplifier{SimplifySettings{}};
        uint8_t changed = 0;
        work.t = simplifier.simplify(work.t, changed);
        if (!ScriptActions::literal_value(work.t, value))
            script_error(&position, "A Constant value is required");
        return value;
    }
    Modifier& m = *formulas->modifier;
    // The region has to be set before copy_params expands the tree, so that the expansion is done
    // for the region being read.
    m.region = current_region;
    // What the value reads is fixed before the analysis.
    formulas->params.mark_dependencies(work.t, formulas->params.used);
    work.t = m.copy_params(work.t);
    // Folding decides; a constant that does not fold (a division by zero) is refused at
    // its position like any other value that is not a number.
    SimplifySettings settings = formulas->modifier_context.simplify;
    // Folding is needed here even when the run's settings turn simplification off. The settings
    // are a local copy, so the run's own stay unchanged.
    settings.dont_simplify = false;
    Simplifier simplifier(settings);
    uint8_t changed = 0;
    work.t = simplifier.simplify(work.t, changed);
    if (ScriptActions::literal_value(work.t, value)) return value;
    // A constant the simplifier cannot fold (a table lookup, a sum) is evaluated.
    if (Classifier(*classes).classify_rhs(work.t) == RhsConstant)
        return evaluate_constant(work.t, position);
    script_error(&position, "A Constant value is required");
}

// The asking form of constize: the tree is left alone, and a tree that is not constant gives false
// with out unchanged.
bool PDEParserData::if_constant(const Tree* tree, double& out) {
    TRACE_FN("PDEParserData::if_constant");
    if (!tree) return false;
    if (ScriptActions::literal_value(tree, out)) return true;
    try {
        out = fold_constant(Tree::copy(tree), tree->loc);
        return true;
    } catch (const RTException& e) {
        // Only a script error means "not constant"; a stop of any other category, such as a user
        // interrupt, has to travel on to the caller.
        if (e.category != stop_parse) throw;
        return false;
    }
}

double PDEParserData::stageize(PDEValue& v) {
    // The marking must come first, since constize frees the tree.
    mark_stage_geometry(v.tree);
    return constize(v, false);
}

void PDEParserData::mark_stage_geometry(const Tree* tree) {
    // A shape that changes with the stage needs each stage read and meshed afresh.
    if (problem && stage_dependent(tree, true)) problem->stage_grid = true;
}

// Returns the value class of the simplified definition, or 9 when there is none. The caller's
// pointer is updated, because simplifying may return a different tree; for the same reason the
// tree is classified again afterwards.
int PDEParserData::classify_definition(Tree*& tree) {
    TRACE_FN("PDEParserData::classify_definition");
    if (!tree) return 9;
    Classifier c(*classes);
    SimplifySettings settings;
    if (formulas) settings = formulas->modifier_context.simplify;
    c.classify_value(tree, 0);
    Simplifier s(settings);
    uint8_t changed = 0;
    tree = s.simplify(tree, changed);
    c.classify_rhs(tree);
    return c.classify_value(tree, 0);
}

void PDEParserData::tcheck(const TextLoc& at) {
    if (time_dependent && !time_range_given) script_error(&at, "No Time Range Has been Specified");
}

void PDEParserData::text_prelude(const char* text) {
    TextFile* f = token.source();
    if (!f || !text) return;
    // Characters are pushed back last one first, so the reader gets them in their order: for "ab"
    // the b goes in first, then the a, and a is read first. The cast keeps bytes above 127 from
    // turning negative.
    for (size_t i = std::strlen(text); i-- > 0;)
        f->put_char((unsigned char)text[i]);
}

// Makes entries 0 to n usable, hence n + 1 of them; capacity is the highest index and not the
// count. Going from 4 to 8 moves entries 0 to 4 and leaves 5 to 8 fresh. When shrinking, entries
// above n are destroyed with their trees.
void PDEParserData::resize_values(int n) {
    std::unique_ptr<PDEValue[]> fresh(new PDEValue[(size_t)n + 1]);
    for (int i = 0; i <= capacity && i <= n; ++i)
        fresh[i].move_from(values[i]);
    values = std::move(fresh);
    capacity = n;
}

void PDEParserData::release_values() {
    values.reset();
    // With -1 the copying loop of resize_values runs zero times, so it never touches the released
    // array.
    capacity = -1;
}

// Returns false if the script cannot be opened. The store becomes the thread's current one before
// that is known, and files of an earlier parse are closed first. A folder is refused here; the
// error code form keeps that test from throwing.
bool PDEParserData::initialize(const char* path, const BStringVector* lines) {
    TRACE_FN("PDEParserData::initialize");
    files.destruct();
    pending = false;
    active_store = this;
    std::error_code ec;
    if (!lines && std::filesystem::is_directory(path, ec)) return false;
    if (!files.nest_file(path, lines)) return false;
    token.set_source(files.current, listing);
    return true;
}

void PDEParserData::rewind(FILE* list) {
    listing = list;
    files.reset(list);
    token.set_source(files.current, list);
    // A token held back belongs to the old reading position and must not appear after the restart.
    pending = false;
}

// Makes a record for an unknown name and notes it in new_names, so it is deleted with the store
// unless adopted. It is not entered in any scope here.
IDRecord* PDEParserData::fresh_record(const BString& name, const TextLoc& at) {
    IDRecord* r = new IDRecord(name.c_str());
    new_names.insert(r);
    // The zero leaf gives the record a tree from the start. It is listed separately in new_leaves,
    // so it is still freed after r->tree has been pointed at a real definition.
    Tree* leaf = new Tree(op::realzero, at);
    new_leaves.push_back(leaf);
    r->tree = leaf;
    return r;
}

namespace {

// The grammar's keywords by name: the terminals from the first whose name starts
// with a capital letter to the last terminal (every terminal when none does); a
// name listed twice is its first symbol.
const std::unordered_map<std::string_view, int>& keyword_symbols() {
    // Built once, on first use. The keys are views into the grammar's static name table, so no
    // names are copied.
    static const std::unordered_map<std::string_view, int> symbols = [] {
        const ParserTables& t = ScriptGrammar::tables;
        const int last = t.dims[8];
        int first = 1;
        for (int s = 1; s <= last; ++s)
            if (t.names[s][0] >= 'A' && t.names[s][0] <= 'Z') {
                first = s;
                break;
            }
        std::unordered_map<std::string_view, int> m;
        m.reserve(size_t(last - first + 1));
        for (int s = first; s <= last; ++s)
            m.emplace(t.names[s], s);
        return m;
    }();
    return symbols;
}

} // namespace

// The order of the searches decides which meaning hides another: keywords, then tabulation
// arguments, built-ins and the scopes. The name must already be in upper case. An unknown name
// gets a new record each time until one is entered in a scope.
int PDEParserData::classify(PDEValue& v, const BString& name) {
    const int n = name.length;
    const auto& keywords = keyword_symbols();
    if (auto k = keywords.find(std::string_view(name.c_str(), (size_t)n)); k != keywords.end()) {
        v.text = ScriptGrammar::tables.names[k->second];
        return k->second;
    }
    // The coordinate names of a tabulation (ARRAY, MATRIX or TABULATE VERSUS x) stand
    // for its arguments inside it, also where they name coordinates.
    if (tab_count > 0)
        for (int k = 0; k < tab_count; ++k)
            if (tab_args[k] && tab_args[k]->name.compare(name.c_str()) == 0) {
                v.symbol = tab_args[k];
                return ScriptGrammar::PDE_identifier;
            }
    // Kinds from builtin to differential_function form one range of the enumeration and are called
    // like functions, so the order of the kinds matters; other built-ins are plain identifiers.
    if (IDRecord* r = builtins.lookup(name.c_str())) {
        v.symbol = r;
        return r->kind >= sym::builtin && r->kind <= sym::differential_function
                   ? ScriptGrammar::PDE_func_ident
                   : ScriptGrammar::PDE_identifier;
    }
    if (SymNode* node = scopes.find(name.c_str(), n)) {
        IDRecord* r = static_cast<IDRecord*>(node);
        v.symbol = r;
        if (r->kind >= sym::builtin && r->kind <= sym::differential_function)
            return ScriptGrammar::PDE_func_ident;
        if (r->kind == sym::user_function) return ScriptGrammar::PDE_ufunc_ident;
        if (r->kind == sym::parameter) {
            // Value types 8 and 7 have symbols of their own in the grammar, for points and
            // strings; a parameter of another type is an ordinary identifier.
            int type = parameter_type(*r);
            if (type == 8) return ScriptGrammar::PDE_point_ident;
            if (type == 7) return ScriptGrammar::PDE_string_ident;
        }
        return ScriptGrammar::PDE_identifier;
    }
    v.symbol = fresh_record(name, v.position);
    return ScriptGrammar::PDE_identifier;
}

namespace {

// Token classes of single characters.
int char_class(int c) {
    using namespace ScriptGrammar;
    // Covers single characters only: scan handles '#' before it comes here and replaces the class
    // when a pair such as "<=" follows.
    switch (c) {
    case '$':
        return PDE_dollar;
    case '%':
        return PDE_percent;
    case '&':
        return PDE_and;
    case '(':
        return PDE_LPAREN;
    case ')':
        return PDE_RPAREN;
    case '*':
        return PDE_times;
    case '+':
        return PDE_plus;
    case ',':
        return PDE_comma;
    case '-':
        return PDE_minus;
    case '.':
        return PDE_DOT;
    case '/':
        return PDE_divide;
    case ':':
        return PDE_COLON;
    case ';':
        return PDE_semicolon;
    case '<':
        return PDE_ltn;
    case '=':
        return PDE_equal;
    case '>':
        return PDE_gtr;
    case '@':
        return PDE_at;
    case '[':
        return PDE_LBRACKET;
    case ']':
        return PDE_RBRACKET;
    case '^':
        return PDE_CARET;
    case '|':
        return PDE_or;
    case '~':
        return PDE_tilde;
    default:
        return PDE_character;
    }
}

} // namespace

int PDEParserData::readsymbol(int index, bool reclassify) {
    TRACE_FN("PDEParserData::readsymbol");
    PDEValue& v = value(index);
    // Classifies the entry again without reading a token, so a name entered in a scope since it
    // was read gets its present class. The name is copied first because classify may change the
    // symbol and text it came from.
    if (reclassify) {
        v.kind = ScriptGrammar::PDE_identifier;
        BString name(v.symbol ? v.symbol->name.c_str() : v.text.c_str());
        v.kind = (uint32_t)classify(v, name);
        return (int)v.kind;
    }
    int code = scan(index);
    v.kind = (uint32_t)code;
    return code;
}

// Reads until there is a symbol to return; comments, finished include files and INCLUDE directives
// go round the loop again.
int PDEParserData::scan(int index) {
    using namespace ScriptGrammar;
    PDEValue& v = value(index);
    for (;;) {
        int sc;
        // The token that followed a '#' was already read by directive. Only its code and position
        // were saved; its name or number is still in token, so nothing may read another token in
        // between.
        if (pending) {
            pending = false;
            v.clear();
            sc = pending_code;
            v.position = pending_loc;
        } else {
            v.clear();
            sc = token.next_token();
            v.position = token.loc;
            if (sc == BToken::tok_ident) token.ident.upper();
            if (token.error) {
                int e = token.error;
                token.clear_error();
                // The cases without a break rely on script_error leaving by an exception.
                // err_config is let through and the token is used as it stands.
                switch (e) {
                case BToken::err_string:
                    script_error(&v.position, "Un-terminated String");
                case BToken::err_overflow:
                    script_error(&v.position, "Integer Overflow (>9 digits)");
                case BToken::err_syntax:
                    script_error(&v.position, "Illegal Character");
                case BToken::err_config:
                    break;
                default:
                    script_error(&v.position, "%s", BToken::error_text(e));
                }
            }
        }
        switch (sc) {
        case BToken::tok_end:
            // The end of an include file returns to the file that named it; only the end of the
            // outermost one is the end of the script.
            if (files.pop_file()) {
                token.set_source(files.current, nullptr);
                continue;
            }
            return PDE_eof;
        case BToken::tok_ident:
            return classify(v, token.ident);
        case BToken::tok_int:
            // 2147483647 is still an integer symbol; anything larger would not fit v.integer and
            // goes on as a real number.
            if (token.ivalue <= 2147483647) {
                v.integer = (int32_t)token.ivalue;
                return PDE_integer;
            }
            v.number = (double)token.ivalue;
            return PDE_float;
        case BToken::tok_other: {
            int c = token.last_char;
            v.code = (char)c;
            if (c == '#') {
                int r = directive(v);
                if (r < 0) continue; // an INCLUDE: the next token comes from the new file
                return r;
            }
            int cls = char_class(c);
            if (c == '*' || c == '/' || c == '<' || c == '>') {
                // The second character is read raw, so "* *" with a blank between stays two
                // symbols. If no pair is formed the character is put back and starts the next
                // token.
                int d = get_next_char();
                int two = 0;
                if (c == '*' && d == '*') two = PDE_timestimes;
                if (c == '*' && d == '+') two = PDE_timesplus;
                if (c == '/' && d == '=') two = PDE_neq;
                if (c == '/' && d == '/') two = PDE_divdiv;
                if (c == '<' && d == '=') two = PDE_leq;
                if (c == '<' && d == '>') two = PDE_neq;
                if (c == '>' && d == '=') two = PDE_geq;
                if (two) {
                    // The position must cover both characters; token.loc was taken after the
                    // first.
                    ++v.position.end_column;
                    return two;
                }
                put_next_char(d);
            }
            return cls;
        }
        case BToken::tok_string:
            v.text = token.str.c_str();
            return PDE_string;
        case BToken::tok_real:
            v.number = token.rvalue;
            return PDE_float;
        case BToken::tok_comment:
            continue;
        default:
            return PDE_empty;
        }
    }
}

int PDEParserData::get_next_char() {
    TextFile* f = token.source();
    return f ? f->raw_char() : 0;
}

void PDEParserData::put_next_char(int c) {
    TextFile* f = token.source();
    // A zero is what get_next_char returns without a source, so it is not pushed back as text.
    if (f && c) f->put_char(c);
}

// After a '#': an INCLUDE directive opens its file (returns -1), another name
// gives <character>, anything else <sharp>; the token after '#' is kept pending.
int PDEParserData::directive(PDEValue& v) {
    using namespace ScriptGrammar;
    int sc = token.next_token();
    if (sc != BToken::tok_ident) {
        // The token stays in token for the next call of scan, which takes it from there instead of
        // reading on.
        pending = true;
        pending_code = sc;
        pending_loc = token.loc;
        return PDE_sharp;
    }
    token.ident.upper();
    if (token.ident.compare("INCLUDE") != 0) {
        pending = true;
        pending_code = sc;
        pending_loc = token.loc;
        return PDE_character;
    }
    BString name;
    if (!get_include_name(name)) return PDE_empty;
    std::string plain = name.c_str();
    // The name is tried in the script's folder first and then as written. The two strings are
    // joined without a separator.
    std::string in_folder = (problem ? problem->folder : std::string()) + plain;
    TextLoc at = token.loc;
    // A file still being read cannot be read again from inside itself.
    auto active = [&](const std::string& n) {
        for (int i = 1; i <= files.count; ++i)
            if (files.files[i]->name.compare(n.c_str()) == 0) {
                if (i == files.current_index) return true;
                for (int d = 1; d < files.depth; ++d)
                    if (files.index_stack[d] == i) return true;
            }
        return false;
    };
    auto known = [&](const std::string& n) {
        for (int i = 1; i <= files.count; ++i)
            if (files.files[i]->name.compare(n.c_str()) == 0) return true;
        return false;
    };
    if (files.depth >= TextFileGroup::max_depth)
        script_error(&at, "INCLUDE nested deeper than %d files at \"%s\"", TextFileGroup::max_depth,
                     plain.c_str());
    bool opened = false;
    std::string not_regular;
    for (const std::string& path : {in_folder, plain}) {
        if (active(path)) script_error(&at, "File \"%s\" includes itself", path.c_str());
        // This runs before the file is looked for, so a file the call writes out is found by the
        // tests below.
        if (problem && problem->interactive && problem->save_open_file)
            problem->save_open_file(path);
        std::error_code ec;
        if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
            // A folder, device or pipe of that name is no include file.
            if (not_regular.empty()) not_regular = path;
        } else if (std::filesystem::exists(path, ec)) {
            // The limit applies only to paths that are not yet in the list, so repeating a known
            // file passes even when the list is full.
            if (!known(path) && files.count >= TextFileGroup::max_files)
                script_error(&at, "More than %d INCLUDE files at \"%s\"", TextFileGroup::max_files,
                             plain.c_str());
            if (files.nest_file(path.c_str(), nullptr)) {
                opened = true;
                break;
            }
        }
        // With an empty folder both paths are the same and a second try would only repeat the
        // first.
        if (path == in_folder && in_folder == plain) break;
    }
    if (!opened && !not_regular.empty())
        script_error(&at, "Include file \"%s\" is not a regular file", not_regular.c_str());
    if (!opened) script_error(&at, "Missing Include File\n%s", plain.c_str());
    token.set_source(files.current, listing);
    (void)v;
    return -1;
}

// Joins the parts around '+' into one name: a quoted string, a string parameter, or '$' with STAGE
// or a parameter. In stage 2, "mesh" + $STAGE + ".inc" gives mesh2.inc. Returns false when the
// result is empty.
bool PDEParserData::get_include_name(BString& out) {
    TRACE_FN("PDEParserData::get_include_name");
    std::string name;
    for (;;) {
        int sc = token.next_token();
        if (sc == BToken::tok_ident) {
            token.ident.upper();
            SymNode* node = scopes.find(token.ident.c_str(), token.ident.length);
            if (!node) script_error(&token.loc, "Unknown Identifier");
            IDRecord* r = static_cast<IDRecord*>(node);
            if (r->kind != sym::parameter || parameter_type(*r) != 7)
                script_error(&token.loc, "String Identifier Required");
            name += parameter_text(*r);
        } else if (sc == BToken::tok_string) {
            name += token.str.c_str();
        } else if (sc == BToken::tok_other && token.last_char == '$') {
            if (token.next_token() == BToken::tok_ident) {
                token.ident.upper();
                if (token.ident.compare("STAGE") == 0) {
                    name += std::to_string(problem ? problem->stage : 1);
                } else if (SymNode* node = scopes.find(token.ident.c_str(), token.ident.length)) {
                    IDRecord* r = static_cast<IDRecord*>(node);
                    if ((r->kind == sym::parameter || r->kind == sym::staged_parameter) &&
                        problem) {
                        int stage = problem->stage;
                        // The included text can now differ from stage to stage, so the problem is
                        // marked as having a grid per stage.
                        if (r->kind == sym::staged_parameter) problem->stage_grid = true;
                        if (r->kind == sym::parameter && parameter_type(*r) == 7)
                            name += parameter_text(*r);
                        else
                            name += std::to_string((long long)parameter_value(*r, stage));
                    }
                }
            }
        }
        // Only blanks and tabs are skipped, so a '+' must stand on the same line. Any other
        // character is put back, because it belongs to the text after the directive.
        int c;
        do
            c = get_next_char();
        while (c == ' ' || c == '\t');
        if (c != '+') {
            put_next_char(c);
            break;
        }
    }
    out = name.c_str();
    return !name.empty();
}

// Gives a predefined name its default meaning when the script has not defined it. Returns true
// with the expression in v.tree, or false with a null tree for any other name.
bool PDEParserData::default_names(PDEValue& v, IDRecord* record, const TextLoc& at) {
    TRACE_FN("PDEParserData::default_names");
    v.tree = nullptr;
    if (!record) return false;
    build_coords();
    const char* n = record->name.c_str();
    // The time coordinate, installed on its first use.
    if (pde && std::strcmp(n, pde->name_lists[1][CoordinateMetric::name_time].c_str()) == 0) {
        set_timedep(at);
        v.tree = new Tree(op::coordop, CoordinateMetric::name_time);
        v.tree->symbol = &pde->name_lists[1][CoordinateMetric::name_time];
        v.tree->loc = at;
        return true;
    }
    int dim = pde && pde->dimension > 0 ? pde->dimension : 2;
    auto coord = [&](int k) {
        Tree* t = Tree::CoordTag(k);
        t->loc = at;
        return t;
    };
    auto number = [&](double x) {
        v.number = x;
        return new Tree(x, at);
    };
    Tree* t = nullptr;
    if (!std::strcmp(n, "R")) {
        // R is built as the length of a coordinate vector, so in two dimensions it is the length
        // of (coordinate 1, coordinate 2).
        Tree* vec = new Tree(op::vector, at);
        vec->slot(1) = coord(1);
        if (dim >= 2) vec->slot(2) = coord(2);
        if (dim >= 3) vec->slot(3) = coord(3);
        vec->arity = (uint8_t)dim;
        t = new Tree(op::vecleng, at);
        t->slot(1) = vec;
    } else if (!std::strcmp(n, "THETA")) {
        t = new Tree(op::atan2piop, at);
        // The second coordinate goes first, in the argument order of atan2.
        t->slot(1) = coord(2);
        t->slot(2) = coord(1);
    } else if (!std::strcmp(n, "STARTTIME")) {
        tcheck(at);
        t = number(pde ? pde->STARTTIME : 0);
    } else if (!std::strcmp(n, "ENDTIME")) {
        tcheck(at);
        t = number(pde ? pde->ENDTIME : 0);
    } else if (!std::strcmp(n, "ERRLIM")) {
        t = number(pde ? pde->ERRLIM : 0);
    } else if (!std::strcmp(n, "XERRLIM")) {
        t = number(pde ? pde->effective_xerrlim : 0);
    } else if (!std::strcmp(n, "TERRLIM")) {
        t = number(pde ? pde->effective_terrlim : 0);
    } else if (!std::strcmp(n, "VERSION")) {
        t = number(8);
    } else {
        return false;
    }
    // The name becomes a global parameter with that default.
    if (formulas) {
        IDRecord* global = record;
        // Entering adopts the record, so from here the global scope and not this store is
        // responsible for it.
        enter_global(global);
        int p = formulas->params.add(global, &at);
        global->kind = sym::parameter;
        global->number = (uint16_t)p;
        // Must come before the tree is stored, because classifying may replace t and also sets the
        // value_class copied below.
        classify_definition(t);
        global->tree = t;
        formulas->params.define(p, 0, 0, t);
        formulas->params.record(p).value_type = t->value_class;
        // The caller gets a reference to the parameter, while the definition itself stays with the
        // global record.
        v.tree = new Tree(op::param, p, global);
        v.tree->loc = at;
    } else {
        v.tree = t;
    }
    return true;
}

// Closes the innermost level but never the global one. Its records move to retired instead of
// being deleted, so pointers to them in trees built meanwhile stay valid.
void PDEParserData::close_function_scope() {
    SymTable* level = scopes.innermost();
    if (!level || scopes.depth <= 1) return;
    // Take the records out of the level before it is deleted.
    for (SymNode* n : take_nodes(*level))
        retired.emplace_back(static_cast<IDRecord*>(n));
    scopes.pop();
}

// The problem's own callback goes before the parameter table; 9 is the answer when neither knows
// the record, as for an empty definition in classify_definition.
int PDEParserData::parameter_type(const IDRecord& r) const {
    if (problem && problem->parameter_type) return problem->parameter_type(r);
    if (formulas && r.number >= 1 && r.number <= formulas->params.count())
        return formulas->params.record(r.number).value_type;
    return 9;
}

std::string PDEParserData::parameter_text(const IDRecord& r) const {
    if (problem && problem->parameter_text) return problem->parameter_text(r);
    if (formulas && r.number >= 1 && r.number <= formulas->params.count()) {
        const Tree* t = formulas->params.record(r.number).def;
        if (t && t->op == op::treestring) return t->symbol_name();
    }
    return std::string();
}

double PDEParserData::parameter_value(const IDRecord& r, int stage) {
    if (problem && problem->parameter_value) return problem->parameter_value(r, stage);
    if (!formulas || r.number < 1 || r.number > formulas->params.count()) return 0;
    int n = r.number;
    if (r.kind == sym::staged_parameter) {
        // Stage s reads record first + s - 1 (the last one past the list's end).
        int last = n;
        // The stages of one name are consecutive records sharing its symbol, so the first record
        // with another symbol ends the list.
        while (last < formulas->params.count() && formulas->params.record(last + 1).symbol == &r)
            ++last;
        // With records 5 to 7, stage 2 reads 6 and stage 9 is held at 7; a stage below 1 counts as
        // 1 and reads 5.
        n = std::min(n + std::max(stage, 1) - 1, last);
    }
    const Tree* t = formulas->params.record(n).def;
    double v = 0;
    // A definition that is missing or not constant counts as 0.
    return t && if_constant(t, v) ? v : 0;
}

// Returns the variable's number. Arrays, complex and vector variables are accepted too; the error
// call does not return, so r is valid after it.
int PDEParserData::forcevar(PDEValue& v) {
    IDRecord* r = v.symbol;
    if (!r || (r->kind != sym::variable && r->kind != sym::variable_array &&
               r->kind != sym::complex_variable && r->kind != sym::vector_variable))
        script_error(&v.position, "The name of a VARIABLE is required");
    return r->number;
}

// Turns an indexed array name into its member: U with index 3 becomes the global name U_3, and the
// entry's symbol is changed to it. A name that is no array gives null without an error.
IDRecord* PDEParserData::indexed_var(PDEValue& name, PDEValue& index) {
    IDRecord* r = name.symbol;
    if (!r || (r->kind != sym::variable_array && r->kind != sym::global_array)) return nullptr;
    // The index tree is kept for the caller, and a fractional index is cut, so 2.9 means 2.
    int i = (int)constize(index, true);
    std::string member = std::string(r->name.c_str()) + "_" + std::to_string(i);
    IDRecord* m = global_name(member.c_str());
    if (!m) script_error(&name.position, "Undefined Name");
    name.symbol = m;
    return m;
}

void PDEParserData::open_definitions(const std::vector<std::string>& texts) {
    build_coords();
    current_region = 0;
    current_layer = 0;
    // The modifier keeps its own region, which has to be reset along with the store's.
    if (formulas && formulas->modifier) formulas->modifier->region = 0;
    section = 3;
    // Each text is pushed in front of what is waiting, so the last one in the list is read first.
    for (const std::string& t : texts)
        text_prelude(t.c_str());
}

// --- the statement helpers the store uses itself ---

// Constant expressions are evaluated by the current parse's store (definitions
// expanded through the problem's modifier); the entry's tree is left in place.
double ScriptActions::constant(PDEValue& v) {
    PDEParserData* d = PDEParserData::current();
    // Without a current store on this thread no definitions can be expanded, and only a literal
    // number is accepted.
    if (d) return d->constize(v, true);
    double value = 0;
    if (!literal_value(v.tree, value)) script_error(&v.position, "A Constant value is required");
    return value;
}

bool ScriptActions::literal_value(const Tree* t, double& out) {
    double sign = 1;
    // Each negation flips the sign, so two of them around 5 give 5 again. out is written only on
    // success, which if_constant relies on.
    while (t && t->op == op::negateop) {
        sign = -sign;
        t = t->c1();
    }
    if (t && t->op == op::realval) {
        out = sign * t->value();
        return true;
    }
    if (t && t->op == op::realzero) {
        out = 0;
        return true;
    }
    return false;
}

double ScriptActions::constant_of(const Tree* t, const TextLoc& at) {
    PDEValue v;
    // The copy is needed because v frees its tree when it goes out of scope, while t stays with
    // the caller.
    v.tree = Tree::copy(t);
    v.position = at;
    return constant(v);
}

int ScriptActions::problem_dimension(const PDEParserData& d) {
    // The coordinate system not yet fixed is the default two-dimensional one.
    return d.pde && d.pde->dimension >= 1 && d.pde->dimension <= 3 ? d.pde->dimension : 2;
}
