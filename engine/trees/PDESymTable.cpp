/*
 * Fills and searches a symbol table whose nodes are IDRecords. A static table of built-ins is
 * turned into records row by row, PI is added as a literal with a constant tree, and coordinate
 * names are entered on request. Insertions first look the name up, and differ in what they do when
 * it exists: enter returns the record, the built-in installers report an error, and
 * install_coordinate adopts it if it is still unused. Records only point to trees, so the table
 * itself keeps and frees the one for PI.
 */
#include "trees/PDESymTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {
// One row of the built-in table, in plain integers that install_operator narrows to the field
// sizes of IDRecord.
struct Builtin {
    const char* name;
    int code;
    // Tells apart names that share an operator code: GLOBALMIN_X, GLOBALMIN_Y and GLOBALMIN_Z are
    // all gminspot, with tags 1, 2 and 3.
    int tag1;
    int tag2;
    // A mask of the args_ bits, not a number of arguments: args_1 | args_3 is 0x5, which accepts
    // one or three arguments but refuses two.
    int arg_counts;
    // Nonzero where two or three arguments are the components of one vector, so DIV can take
    // either a vector or its parts.
    int components;
    // A sym::Kind value written as a number: 10 is builtin, 11 builtin_fit and 12 differential_op.
    int kind;
};

// The built-in functions and operators, in the order they are installed.
const Builtin builtins[] = {
    {"DEL2", op::del2, 1, 1, args_1, 0, 12},
    {"DIV", op::vdiv, 1, 0, args_1 | args_2 | args_3, 1, 12},
    {"GRAD", op::grad, 1, 0, args_1, 0, 12},
    {"CURL", op::vcurl, 1, 0, args_1 | args_2 | args_3, 1, 12},
    {"ABS", op::abs, 0, 0, args_1, 0, 10},
    {"ARCCOS", op::acosop, 0, 0, args_1, 0, 10},
    {"ARCSIN", op::asinop, 0, 0, args_1, 0, 10},
    {"ARCTAN", op::atanop, 0, 0, args_1, 0, 10},
    {"ATAN2", op::atan2op, 0, 0, args_2, 0, 10},
    {"ATAN2V6", op::atan2piop, 0, 0, args_2, 0, 10},
    {"ATAN2PI", op::atan2piop, 0, 0, args_2, 0, 10},
    {"COS", op::cosop, 0, 0, args_1, 0, 10},
    {"EXP", op::expop, 0, 0, args_1, 0, 10},
    {"LN", op::logop, 0, 0, args_1, 0, 10},
    {"SIN", op::sinop, 0, 0, args_1, 0, 10},
    {"SQRT", op::sqrt, 0, 0, args_1, 0, 10},
    {"ROUND", op::round, 0, 0, args_1, 0, 10},
    {"TAN", op::tanop, 0, 0, args_1, 0, 10},
    {"COSH", op::coshop, 0, 0, args_1, 0, 10},
    {"COTH", op::cothhop, 0, 0, args_1, 0, 10},
    {"CSCH", op::cschop, 0, 0, args_1, 0, 10},
    {"SECH", op::sechop, 0, 0, args_1, 0, 10},
    {"SINH", op::sinhop, 0, 0, args_1, 0, 10},
    {"TANH", op::tanhop, 0, 0, args_1, 0, 10},
    {"NORMAL", op::vncomp, 0, 0, args_1 | args_2 | args_3, 1, 10},
    {"TANGENTIAL", op::vtcomp, 0, 0, args_1 | args_2 | args_3, 1, 10},
    {"MAGNITUDE", op::vecleng, 0, 0, args_1 | args_2 | args_3, 1, 10},
    {"BESSJ", op::besjop, 0, 0, args_2, 0, 10},
    {"BESSY", op::besyop, 0, 0, args_2, 0, 10},
    {"BESSI", op::besiop, 0, 0, args_2, 0, 10},
    {"BESSK", op::beskop, 0, 0, args_2, 0, 10},
    {"ERF", op::erfop, 0, 0, args_1, 0, 10},
    {"ERFC", op::erfcop, 0, 0, args_1, 0, 10},
    {"LOG10", op::log10op, 0, 0, args_1, 0, 10},
    {"MAX", op::maxop, 0, 0, args_2 | args_3 | args_4, 0, 10},
    {"MIN", op::minop, 0, 0, args_2 | args_3 | args_4, 0, 10},
    {"FLOOR", op::floorop, 0, 0, args_3, 0, 10},
    {"CEILING", op::ceilop, 0, 0, args_3, 0, 10},
    {"CEIL", op::ceilop, 0, 0, args_3, 0, 10},
    {"MOD", op::modop, 0, 0, args_2, 0, 10},
    {"SIGN", op::signop, 0, 0, args_1, 0, 10},
    {"UPULSE", op::upulsef, 0, 0, args_2, 0, 10},
    {"URAMP", op::urampf, 0, 0, args_2, 0, 10},
    {"USTEP", op::ustepf, 0, 0, args_1, 0, 10},
    {"DOT", op::vdot, 0, 0, args_2, 0, 10},
    {"CROSS", op::vcross, 0, 0, args_2, 0, 10},
    {"DIFF", op::deriv, 0, 0, args_2, 0, 10},
    {"PARTS", op::partfun, 0, 0, args_1, 0, 10},
    {"GAMMAF", op::gamma, 0, 0, args_1 | args_2, 0, 10},
    {"EXPINT", op::expint, 0, 0, args_1 | args_2, 0, 10},
    {"PASSIVE", op::passive, 0, 0, args_1, 0, 10},
    {"RANDOM", op::randomf, 0, 0, args_1, 0, 10},
    {"SWAGE", op::swageif, 0, 0, args_4, 0, 10},
    {"RAMP", op::rampif, 0, 0, args_4, 0, 10},
    {"REAL", op::realpart, 0, 0, args_1, 0, 10},
    {"IMAG", op::imagpart, 0, 0, args_1, 0, 10},
    {"CARG", op::cargop, 0, 0, args_1 | args_2, 0, 10},
    {"CONJ", op::conjg, 0, 0, args_1, 0, 10},
    {"CEXP", op::cexpop, 0, 0, args_1 | args_2, 0, 10},
    {"CLOG", op::clogop, 0, 0, args_1 | args_2, 0, 10},
    {"CABS", op::cabsop, 0, 0, args_1 | args_2, 0, 10},
    {"CSQRT", op::csqrtop, 0, 0, args_1 | args_2, 0, 10},
    {"TRANSPOSE", op::transposop, 0, 0, args_1, 0, 10},
    {"INVERSE", op::invertop, 0, 0, args_1, 0, 10},
    {"TIME_ERROR", op::timerror, 0, 0, args_none | args_1, 0, 10},
    {"SPACE_ERROR", op::errorval, 0, 0, args_none | args_1, 0, 10},
    {"FIT", op::fitfun, 0, 0, args_1 | args_2, 0, 11},
    {"GLOBALMIN", op::globalmin, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMAX", op::globalmax, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"TIMEMIN", op::timemin, 0, 0, args_1, 0, 11},
    {"TIMEMIN_T", op::tminspot, 6, 0, args_1, 0, 11},
    {"TIMEMAX", op::timemax, 0, 0, args_1, 0, 11},
    {"TIMEMAX_T", op::tmaxspot, 6, 0, args_1, 0, 11},
    {"GLOBALMIN_X", op::gminspot, 1, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMAX_X", op::gmaxspot, 1, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMIN_Y", op::gminspot, 2, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMAX_Y", op::gmaxspot, 2, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMIN_Z", op::gminspot, 3, 0, args_1 | args_2 | args_3, 0, 11},
    {"GLOBALMAX_Z", op::gmaxspot, 3, 0, args_1 | args_2 | args_3, 0, 11},
    {"INTEGRAL", op::volint, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"VINTEGRAL", op::volint, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"VOL_INTEGRAL", op::volint, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"SINTEGRAL", op::surfint, 0, 0, args_1 | args_2 | args_3 | args_4, 0, 11},
    {"SURF_INTEGRAL", op::surfint, 0, 0, args_1 | args_2 | args_3 | args_4, 0, 11},
    {"BINTEGRAL", op::bdryint, 0, 0, args_1 | args_2 | args_3 | args_4, 0, 11},
    {"LINE_INTEGRAL", op::bdryint, 0, 0, args_1 | args_2 | args_3 | args_4, 0, 11},
    {"AINTEGRAL", op::areaint, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"AREA_INTEGRAL", op::areaint, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"TINTEGRAL", op::timeint, 0, 0, args_1, 0, 11},
    {"TIME_INTEGRAL", op::timeint, 0, 0, args_1, 0, 11},
    {"JACOBIAN", op::jelem, 0, 0, args_2, 0, 11},
    {"SAVE", op::SAVE, 0, 0, args_1 | args_2, 0, 11},
    {"LUMP", op::LUMP, 0, 0, args_1, 0, 11},
    {"XBOUNDARY", op::bxposop, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"YBOUNDARY", op::byposop, 0, 0, args_1 | args_2 | args_3, 0, 11},
    {"ZBOUNDARY", op::bzposop, 0, 0, args_1 | args_3, 0, 11},
    {"EDGE_DISTANCE", op::Edgedistop, 0, 0, args_none | args_1, 0, 11},
};
// Adding or removing a row stops the build until builtin_count in the header is changed to match.
static_assert(sizeof builtins / sizeof builtins[0] == PDESymTable::builtin_count);
} // namespace

PDESymTable::PDESymTable() = default;

// The PI record does not own its tree, so deleting the records would leave this one behind.
PDESymTable::~PDESymTable() {
    Tree::free_tree(&pi_tree);
}

// The key is the name's length, the same value the IDRecord constructor hands to SymNode; the two
// must agree for a stored name to be found. The downcast holds because the insertions here add
// nothing but IDRecords.
IDRecord* PDESymTable::lookup(const char* name) const {
    return static_cast<IDRecord*>(find(name, (int)std::strlen(name)));
}

// An existing record comes back whatever its kind, so a caller that needs an unused name must
// check for kind 0 itself.
IDRecord* PDESymTable::enter(const char* name) {
    if (IDRecord* r = lookup(name)) return r;
    return static_cast<IDRecord*>(insert(new IDRecord(name)));
}

// Meant for a table without these names: a second run with no reset() between them already meets
// DEL2, the first row, as a duplicate.
void PDESymTable::install_builtins() {
    TRACE_FN_HINT("PDESymTable::install_builtins", thread);
    for (const Builtin& b : builtins)
        install_operator(b.name, b.code, b.tag1, b.tag2, b.arg_counts, b.components != 0, b.kind);
}

void PDESymTable::install_pi() {
    TRACE_FN_HINT("PDESymTable::install_pi", thread);
    if (lookup("PI")) Exec_Error("DUPLICATE BUILTIN NAME");
    IDRecord* r = static_cast<IDRecord*>(insert(new IDRecord("PI")));
    r->kind = sym::literal;
    // The arctangent of 1 is a quarter of pi, so this gives pi to double precision without a typed
    // constant.
    pi_tree = new Tree(4 * std::atan(1.0));
    // Both pointers now refer to one tree; it is freed through pi_tree, never through the record.
    r->tree = pi_tree;
}

// Unlike enter, this refuses a name that is already present, so one built-in cannot silently
// replace another's operator code.
IDRecord* PDESymTable::install_operator(const char* name, int code, int tag1, int tag2,
                                        int arg_counts, bool components, int kind) {
    TRACE_FN_HINT("PDESymTable::install_operator", thread);
    if (lookup(name)) {
        char text[128];
        // The text is cut to fit the buffer: the fixed words take 24 characters, so a name longer
        // than 102 loses its end or the newline.
        std::snprintf(text, sizeof text, "DUPLICATE OPERATOR NAME %s\n", name);
        Exec_Error(text);
    }
    IDRecord* r = static_cast<IDRecord*>(insert(new IDRecord(name)));
    // Only the low byte is kept: a code of 255 would pass unchanged, while 256 would be stored as
    // 0.
    r->number = (uint16_t)(code & 0xff);
    r->tag1 = (uint8_t)tag1;
    r->tag2 = (uint8_t)tag2;
    // The widest mask, with all five args_ bits set, is 0x1f and fits the byte.
    r->arg_counts = (uint8_t)arg_counts;
    r->components = components ? 1 : 0;
    r->kind = kind;
    return r;
}

// A name already entered but still of kind 0 is turned into the coordinate in place, so pointers
// to its record stay valid. Any other kind is a conflict, including a coordinate installed twice
// under one name.
IDRecord* PDESymTable::install_coordinate(const char* name, int number) {
    TRACE_FN_HINT("PDESymTable::install_coordinate", thread);
    IDRecord* r = lookup(name);
    if (!r)
        r = static_cast<IDRecord*>(insert(new IDRecord(name)));
    else if (r->kind != sym::new_name)
        script_error(nullptr, "Coordinate name '%s' Conflicts with use of the name as a %s", name,
                     symbol_kind_text(r->kind));
    r->kind = sym::coordinate;
    r->number = (uint16_t)number;
    // An adopted record may have been written to since it was entered; these fields are put back
    // to the values a fresh one has.
    r->tag1 = r->tag2 = 0;
    // Dropping the pointer frees nothing, since a record does not own its tree.
    r->tree = nullptr;
    return r;
}

// Pointers obtained earlier from lookup or enter are invalid afterwards, and the built-ins and PI
// must be installed again before use. The records go first, so no PI record is left pointing to a
// freed tree. The text member is not touched.
void PDESymTable::reset() {
    clear();
    Tree::free_tree(&pi_tree);
}
