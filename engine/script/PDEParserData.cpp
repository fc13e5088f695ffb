/*
 * Holds everything the script parser needs while reading: the value stack, the nested input files,
 * the lexer and the tables of names. The parser calls readsymbol for each token; scan turns lexer
 * codes into grammar terminals, classify decides what a name is, and directive switches the input
 * when an INCLUDE is met. A name that is found nowhere gets a provisional record owned by the
 * store until adopt releases it. initialize must succeed before tokens are read, because it opens
 * the file and prepares the keyword lengths that classify relies on.
 */
#include "script/PDEParserData.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include "expr/OperatorTable.h"
#include "expr/ScriptError.h"
#include "expr/Tree.h"
#include "runtime/TraceStack.h"
#include "script/IDRecord.h"
#include "script/PDEParser.h"
#include "script/ScriptTables.h"

// An entry owns both of its trees, so code that passes a tree on must null the pointer here.
PDEValue::~PDEValue() {
    Tree::free_tree(&tree);
    Tree::free_tree(&tree2);
}

void PDEValue::clear() {
    kind = 0;
    code = 0;
    dimension = 0;
    position.clear();
    symbol = nullptr;
    tree = tree2 = nullptr;
    // The text buffer is kept and only cut to length 0, so that the entry can be filled again
    // without a new allocation.
    text.length = 0;
    if (text.text) text.text[0] = 0;
    number = 0;
    integer = integer2 = 0;
    pair[0] = pair[1] = 0;
    number3 = 0;
    list.count = 0;
    grid.clear(true);
    numbers.clear();
    numbers2.clear();
}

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
    tree = from.tree;
    tree2 = from.tree2;
    // Nulling the source pointers leaves one owner for each tree; with two, the destructors would
    // free it twice. The target's own pointers were simply overwritten, so the target must not
    // hold trees when this is called.
    from.tree = from.tree2 = nullptr;
    text.move(from.text);
    list.take(from.list);
    grid.take(from.grid);
    numbers.swap(from.numbers);
    numbers2.swap(from.numbers2);
    from.numbers.clear();
    from.numbers2.clear();
}

PDEParserData::PDEParserData(ParseProblem* p) : problem(p) {
    builtins.install_builtins();
    builtins.install_pi();
    // This first scope stays open for the whole script; SUM and similar forms nest theirs inside
    // it. The builtins live in a table of their own, which classify searches first.
    scopes.nest(); // the script's global names
}

PDEParserData::~PDEParserData() {
    // The value stack goes first, because its trees can still refer to the records deleted next.
    // Adopted records are no longer in new_names and are left alone here.
    release_values();
    for (IDRecord* r : new_names)
        delete r;
    for (Tree* t : new_leaves)
        Tree::free_tree(&t);
    files.destruct();
    scopes.release(true);
}

void PDEParserData::adopt(IDRecord* record) {
    // From here on the store no longer deletes the record; that duty passes to the caller.
    new_names.erase(record);
}

void PDEParserData::resize_values(int n) {
    // The array has n + 1 entries because indices run from 0 to n. Growing from 200 to 400
    // allocates 401 entries and moves 0 to 200. After release_values the capacity is -1, so the
    // loop moves nothing.
    std::unique_ptr<PDEValue[]> fresh(new PDEValue[(size_t)n + 1]);
    for (int i = 0; i <= capacity && i <= n; ++i)
        fresh[i].move_from(values[i]);
    values = std::move(fresh);
    capacity = n;
}

void PDEParserData::release_values() {
    values.reset();
    capacity = -1;
}

bool PDEParserData::initialize(const char* path, const BStringVector* lines) {
    TRACE_FN("PDEParserData::initialize");
    const ParserTables& t = ScriptGrammar::tables;
    int last_terminal = t.dims[8];
    keyword_base = 0;
    // Finds the first terminal whose name starts with a capital; the keywords are taken to run
    // from there to the last terminal. If that is terminal 30, the base is 29 and its length is
    // stored at index 1.
    for (int s = 1; s <= last_terminal; ++s)
        if (t.names[s][0] >= 'A' && t.names[s][0] <= 'Z') {
            keyword_base = s - 1;
            break;
        }
    keyword_lengths.assign((size_t)(last_terminal - keyword_base + 1), 0);
    // The lengths are measured once, so that classify can pass over most keywords with an integer
    // comparison.
    for (int s = keyword_base + 1; s <= last_terminal; ++s)
        keyword_lengths[(size_t)(s - keyword_base)] = (int)std::strlen(t.names[s]);
    files.destruct();
    pending = false;
    std::error_code ec;
    // When the text is supplied as lines, the path need not exist on disk, so only a real file is
    // checked for being a folder.
    if (!lines && std::filesystem::is_directory(path, ec)) return false;
    if (!files.nest_file(path, lines)) return false;
    token.set_source(files.current, listing);
    return true;
}

void PDEParserData::rewind(FILE* list) {
    listing = list;
    files.reset(list);
    token.set_source(files.current, list);
    // A token kept back after a '#' belongs to the old reading position and must not turn up in
    // the new pass.
    pending = false;
}

IDRecord* PDEParserData::fresh_record(const BString& name, const TextLoc& at) {
    // The record is not entered in any scope. Until an action inserts it, a second use of the same
    // unknown name gets a second record. The placeholder leaf is kept in new_leaves and freed with
    // the store.
    IDRecord* r = new IDRecord(name.c_str());
    new_names.insert(r);
    Tree* leaf = new Tree(op::realzero, at);
    new_leaves.push_back(leaf);
    r->tree = leaf;
    return r;
}

// Decides in a fixed order: keyword, builtin, name in scope, new name. A script therefore cannot
// hide a keyword or a builtin behind a name of its own. The comparison relies on the caller having
// put the name in upper case.
int PDEParserData::classify(PDEValue& v, const BString& name) {
    const ParserTables& t = ScriptGrammar::tables;
    int n = name.length;
    for (int s = keyword_base + 1; s <= t.dims[8]; ++s)
        if (keyword_lengths[(size_t)(s - keyword_base)] == n && name.compare(t.names[s]) == 0) {
            v.text = t.names[s];
            return s;
        }
    if (IDRecord* r = builtins.lookup(name.c_str())) {
        v.symbol = r;
        // The range test depends on the order of the sym constants: every kind from builtin to
        // differential_function is treated as a function name.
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
        // Without a problem or its callback a parameter stays a plain identifier. Otherwise type 8
        // gives a point name and type 7 a string name, which the grammar accepts in different
        // places.
        if (r->kind == sym::parameter && problem && problem->parameter_type) {
            int type = problem->parameter_type(*r);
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
    // The classes of '*', '/', '<' and '>' are provisional, as scan first checks whether the next
    // character makes a two-character operator.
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
    if (reclassify) {
        v.kind = ScriptGrammar::PDE_identifier;
        // The name is copied out before classify runs, since classify overwrites the symbol and
        // text it was read from. The position of the entry stays as it was.
        BString name(v.symbol ? v.symbol->name.c_str() : v.text.c_str());
        v.kind = (uint32_t)classify(v, name);
        return (int)v.kind;
    }
    int code = scan(index);
    v.kind = (uint32_t)code;
    return code;
}

int PDEParserData::scan(int index) {
    using namespace ScriptGrammar;
    PDEValue& v = value(index);
    for (;;) {
        int sc;
        // Only the code and the position were put aside; the token's text or value is still in the
        // lexer. An identifier was already put in upper case by directive.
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
                // The code is saved before it is cleared, because the switch still needs it.
                // script_error does not return, so the cases without a break do not run into each
                // other; err_config alone goes on with the token.
                int e = token.error;
                token.clear_error();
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
            // The end of an included file resumes the file that included it; end of input is
            // reported only when no file is left.
            if (files.pop_file()) {
                token.set_source(files.current, nullptr);
                continue;
            }
            return PDE_eof;
        case BToken::tok_ident:
            return classify(v, token.ident);
        case BToken::tok_int:
            // A value above 2147483647 does not fit the 32-bit field, so it is passed on as a
            // float in v.number.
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
                // One character is read ahead. In "a<=b" the '=' joins the '<' to give PDE_leq and
                // the position grows by one column; in "a<b" the 'b' is put back for the next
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
    // A missing source reads as 0, and put_next_char ignores 0, so an end of input is not pushed
    // back as a character.
    return f ? f->raw_char() : 0;
}

void PDEParserData::put_next_char(int c) {
    TextFile* f = token.source();
    if (f && c) f->put_char(c);
}

// After a '#': an INCLUDE directive opens its file (returns -1), another name
// gives <character>, anything else <sharp>; the token after '#' is kept pending.
int PDEParserData::directive(PDEValue& v) {
    using namespace ScriptGrammar;
    int sc = token.next_token();
    if (sc != BToken::tok_ident) {
        // The lexer has already moved past this token, so it is kept for the next call of scan,
        // which would otherwise lose it.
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
    // The folder and the name are joined as they stand, so the folder must already end in a
    // separator.
    std::string in_folder = (problem ? problem->folder : std::string()) + plain;
    TextLoc at = token.loc;
    // A file still being read cannot be read again from inside itself.
    auto active = [&](const std::string& n) {
        // The list also holds files that were read to the end. Only the current file and those on
        // the stack of open files count, so the same file may be included twice in a row.
        for (int i = 1; i <= files.count; ++i)
            if (files.files[i]->name.compare(n.c_str()) == 0) {
                if (i == files.current_index) return true;
                for (int d = 1; d < files.depth; ++d)
                    if (files.index_stack[d] == i) return true;
            }
        return false;
    };
    bool opened = false;
    // The problem's folder is tried before the plain name, and the first path that opens wins.
    for (const std::string& path : {in_folder, plain}) {
        if (active(path)) script_error(&at, "File \"%s\" includes itself", path.c_str());
        if (problem && problem->interactive && problem->save_open_file)
            problem->save_open_file(path);
        std::error_code ec; // a folder of that name is no include file
        if (!std::filesystem::is_directory(path, ec) && files.nest_file(path.c_str(), nullptr)) {
            opened = true;
            break;
        }
        // Without a folder both paths are equal, and a second try would only repeat the first.
        if (path == in_folder && in_folder == plain) break;
    }
    if (!opened) script_error(&at, "Missing Include File\n%s", plain.c_str());
    // The lexer must be pointed at the new file before scan continues, or it would go on reading
    // the old one.
    token.set_source(files.current, listing);
    (void)v;
    return -1;
}

// Joins the pieces of a file name separated by '+': strings, string parameters and values after
// '$'. In stage 2, "mesh" + $STAGE gives mesh2. An empty result returns false, and directive then
// answers PDE_empty.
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
            if (r->kind != sym::parameter || !problem || !problem->parameter_type ||
                problem->parameter_type(*r) != 7 || !problem->parameter_text)
                script_error(&token.loc, "String Identifier Required");
            name += problem->parameter_text(*r);
        } else if (sc == BToken::tok_string) {
            name += token.str.c_str();
        } else if (sc == BToken::tok_other && token.last_char == '$') {
            if (token.next_token() == BToken::tok_ident) {
                token.ident.upper();
                if (token.ident.compare("STAGE") == 0) {
                    // Without a problem the stage counts as 1.
                    name += std::to_string(problem ? problem->stage : 1);
                } else if (SymNode* node = scopes.find(token.ident.c_str(), token.ident.length)) {
                    IDRecord* r = static_cast<IDRecord*>(node);
                    if ((r->kind == sym::parameter || r->kind == sym::staged_parameter) &&
                        problem && problem->parameter_value) {
                        int stage = problem->stage;
                        // Records in the problem that a file name depends on a staged parameter.
                        if (r->kind == sym::staged_parameter) problem->stage_grid = true;
                        // The value is cut to a whole number for the name: 2.7 is written as 2.
                        name += std::to_string((long long)problem->parameter_value(*r, stage));
                        if (r->kind == sym::parameter && problem->parameter_type &&
                            problem->parameter_type(*r) == 7 && problem->parameter_text)
                            name += problem->parameter_text(*r);
                    }
                }
            }
        }
        int c;
        // Looks past blanks and tabs for a '+' on the same line. Any other character ends the name
        // and is put back, so the text after the directive is read normally.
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
