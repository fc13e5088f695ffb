/*
 * Reads a table file and fills tables with one to three coordinates and a value grid. The parser
 * turns characters into tokens, keeps their numbers in slots beside the parse stack, and on each
 * grammar rule calls the reader, which holds the counts and positions and does the checking.
 * Coordinates must come before the data block that uses them. Because neither a coordinate list
 * nor a block has an end mark, each is checked for completeness when the next part begins, and the
 * last block when the file ends.
 */
#include "reader/TableParser.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "reader/TableTables.h"

using namespace TableGrammar;

namespace {

// Action numbers of the table-file grammar.
enum {
    // These numbers link the grammar tables to the cases in reduce(), so both sides must change
    // together.
    act_end = 1,
    act_coordinate,
    act_coordinate_value,
    act_data,
    act_data_value,
    act_integer,
    act_negate,
    act_plus
};

const char* const repair = "\nPlease EXIT Morvane to repair the file.";

} // namespace

// A null scope, a missing name and a record still marked new_name give the same empty result. The
// cast requires every node of the scope to be an IDRecord.
TableNameScope::Symbol ScopeTableNames::find(const char* name) const {
    const SymNode* node = scope ? scope->find(name, (int)std::strlen(name)) : nullptr;
    if (!node) return {};
    const IDRecord& r = static_cast<const IDRecord&>(*node);
    switch (r.kind) {
    case sym::new_name:
        return {};
    case sym::coordinate:
        return {coordinate, r.number};
    case sym::variable:
        return {variable, r.number};
    case sym::parameter:
        return {parameter, r.number};
    default:
        return {other, r.number};
    }
}

void ScopeTableNames::declare_time() {
    if (!declare_hook)
        Exec_Error("A table file names time: declaring the time coordinate needs the coordinate "
                   "metric and the problem, which are not available yet");
    declare_hook();
}

// The list of table numbers starts with one entry; each further DATA block needs another number
// added before it is read.
TableReader::TableReader(int first_table) {
    table_numbers.name = "table numbers";
    table_numbers.push(first_table);
    for (DVector& v : values)
        v.name = "table coordinate";
}

// The message also names the file, line and column: the file goes with the reader.
void TableReader::error(const char* message) const {
    TextLoc at = token.location();
    script_error(&at, "%s\nTable file \"%s\", line %d, column %d", message, token.file_name(),
                 at.start_line, at.start_column);
}

// Catches a list that stopped short; one that runs over is caught as its values arrive. The test
// on coords lets the first coordinate through, when there is no earlier list to check.
void TableReader::check_coordinate() const {
    if (coords > 0 && read != expected)
        error("Wrong Number of Coordinate Points\nPlease EXIT Morvane to repair the file.");
}

// Packs the kind of name and its number into one key: a coordinate keeps its number, time is 4,
// variable 1 becomes 5 and parameter 2 becomes 102. The result 0 means undefined, which
// coordinate() reports.
int16_t TableReader::key_of(const char* name) const {
    if (!names) Exec_Error("Table reader: no symbol scope to look coordinate names up in");
    if (!names->has_names()) error("NO NAME TABLE SELECTED.");
    TableNameScope::Symbol s = names->find(name);
    switch (s.kind) {
    case TableNameScope::coordinate:
        return (int16_t)(names->is_time(s.number) ? 4 : s.number);
    case TableNameScope::variable:
        return (int16_t)(4 + s.number);
    case TableNameScope::parameter:
        return (int16_t)(100 + s.number);
    case TableNameScope::other:
        error("Unknown Dependency");
    case TableNameScope::absent:
        break;
    }
    // Reached for names the scope does not know. Time may be used in a table before the script has
    // declared it, so it is declared on the spot.
    if (names->is_time_name(name)) {
        names->declare_time();
        return 4;
    }
    return 0;
}

void TableReader::coordinate(const BString& name, int64_t count) {
    TRACE_FN("TableReader::coordinate");
    // Must run before the counters below are reset, since it compares the counts of the previous
    // coordinate.
    check_coordinate();
    if (coords == 3) {
        char text[160];
        std::snprintf(text, sizeof text, "Coordinate <%s>: a table has at most 3 coordinates%s",
                      name.c_str(), repair);
        error(text);
    }
    int n = ++coords;
    // A nonzero override replaces the lookup altogether, so the name in the file need not be known
    // and no symbol scope is needed for it.
    int16_t key = overrides[n - 1] ? overrides[n - 1] : key_of(name.c_str());
    expected = count;
    read = 0;
    // At least two points are required, so a count of 1 is refused along with 0 and negative
    // counts.
    if (count <= 1) {
        char text[1200];
        std::snprintf(text, sizeof text,
                      "Table <%s> Has NO DATA\nPlease EXIT Morvane and repair it.",
                      token.file_name());
        error(text);
    }
    keys[n - 1] = key;
    if (key == 0) error("UNDEFINED NAME");
    values[n - 1].resize(0, 0);
}

void TableReader::coordinate_value(double v) {
    if (++read > expected) error("Too Many Coordinate Points");
    DVector& x = values[coords - 1];
    x.push(v);
    // Vectors count from 1, so after the push x[read - 1] is the previous point. Equal neighbours
    // pass: 0, 1, 1, 2 is accepted, while 0, 2, 1 fails at the third point.
    if (read > 1 && v < x[read - 1]) error("Table coordinates must be monotonic increasing.");
    counts[coords - 1] = read;
}

// The block being read must hold a value at every point of its grid.
void TableReader::check_block() const {
    if (!current) return;
    int n1 = counts[0], n2 = counts[1], n3 = counts[2];
    int d = current->dimension;
    // The indexes name the next place to fill, and wrapping waits for the next value. A full 3 by
    // 2 grid therefore rests at i = 4, j = 2, not at i = 1, j = 3.
    bool full = i == n1 + 1 && (d < 2 || j == n2) && (d < 3 || k == n3);
    if (full) return;
    char text[300];
    if (d == 1)
        std::snprintf(text, sizeof text, "Too few data points [%d] of [%d]%s", i - 1, n1, repair);
    else if (d == 2)
        std::snprintf(text, sizeof text, "Too few data points [%d][%d] of [%d][%d]%s", j, i - 1, n2,
                      n1, repair);
    else
        std::snprintf(text, sizeof text, "Too few data points [%d][%d][%d] of [%d][%d][%d]%s", k, j,
                      i - 1, n3, n2, n1, repair);
    error(text);
}

void TableReader::data_block() {
    TRACE_FN("TableReader::data_block");
    check_coordinate();
    if (coords == 0) error("TABLE has zero dimension");
    // Checks the block before this one, so it must come before current and the indexes are
    // changed.
    check_block();
    if (blocks >= table_numbers.length()) {
        char text[200];
        std::snprintf(text, sizeof text, "More DATA blocks than table names (%d)%s",
                      table_numbers.length(), repair);
        error(text);
    }
    if (!tables) Exec_Error("Table reader: no table list to fill");
    // Blocks take table numbers in order, the first block using entry 1. The pointer kept below
    // refers into the table list, so that list must not move its tables while a block is being
    // read.
    Table& t = (*tables)[table_numbers[++blocks]];
    current = &t;
    t.dimension = coords;
    for (int c = 0; c < 3; ++c) {
        t.keys[c] = c < coords ? keys[c] : 0;
        if (c < coords)
            t.coordinates[c].copy(values[c]);
        else
            t.coordinates[c].release();
    }
    // Rows and planes are made as their values arrive, so that a grid the file
    // does not fill allocates nothing.
    t.values1.release();
    t.values2.Release(true);
    t.values3.Release(true);
    // A single row is sized at once because values are written by index; for two or three
    // coordinates data_value makes each row when it is first needed.
    if (coords == 1) t.values1.resize(counts[0], counts[0]);
    i = j = k = 1;
}

// Needs a block opened by data_block. The first coordinate runs fastest, then the second, then the
// third: with 3 by 2 points, the fourth value goes to i = 1, j = 2, and a seventh is an error.
void TableReader::data_value(double v) {
    Table& t = *current;
    int n1 = counts[0], n2 = counts[1], n3 = counts[2];
    char text[300];
    if (i > n1) {
        if (t.dimension == 1) {
            std::snprintf(text, sizeof text, "Too many data points [%d] of [%d]%s", i, n1, repair);
            error(text);
        }
        i = 1;
        if (++j > n2) {
            if (t.dimension == 2) {
                std::snprintf(text, sizeof text, "Too many data points [%d][%d] of [%d][%d]%s", j,
                              i, n2, n1, repair);
                error(text);
            }
            j = 1;
            if (++k > n3) {
                std::snprintf(text, sizeof text,
                              "Too many data points [%d][%d][%d] of [%d][%d][%d]%s", k, j, i, n3,
                              n2, n1, repair);
                error(text);
            }
        }
    }
    DVector* row = &t.values1;
    if (t.dimension >= 2) {
        DVector2* plane = &t.values2;
        if (t.dimension == 3) {
            if (k > t.values3.length()) t.values3.push_row();
            plane = &t.values3[k];
        }
        // Rows are added one at a time, as j grows by one, and each is given its full length so
        // that the indexed write below stays inside it.
        if (j > plane->length()) {
            plane->push_row();
            (*plane)[j].resize(n1, n1);
        }
        row = &(*plane)[j];
    }
    (*row)[i++] = v;
}

void TableReader::finish() {
    // No further DATA block follows to trigger this check for the last one.
    check_block();
}

TableParser::TableParser(TableReader& reader) : reader(reader) {
    set_tables(tables);
}

// The index is the slot that belongs to this token's place on the parse stack; number tokens leave
// their value there for reduce() to pick up.
int TableParser::next_token(int index) {
    TableToken& token = reader.token;
    for (;;) {
        int code = token.next_token();
        if (token.error == BToken::err_overflow) {
            token.clear_error();
            reader.error("Integer Overflow (>9 digits)");
        }
        switch (code) {
        case BToken::tok_end:
            return TBL_eof;
        case BToken::tok_ident:
            last_name = token.ident;
            last_name.upper();
            // Names are upper-cased first, so data in any letter case is the keyword. A quoted
            // "DATA" stays a string and can serve as a name.
            return last_name.compare("DATA") == 0 ? TBL_DATA : TBL_ident;
        case BToken::tok_string:
            last_name = token.str;
            last_name.upper();
            return TBL_string;
        case BToken::tok_int:
            // Both forms are filled: a point count reads the integer, while a data value reads the
            // double whichever way the number was written.
            numbers[index].integer = token.ivalue;
            numbers[index].value = (double)token.ivalue;
            return TBL_integer;
        case BToken::tok_real: {
            // A value beyond a double (or a raw one that is no number) would
            // fail where the table is used, far from its file.  A raw value is
            // classified by its bits: a signalling NaN in a floating-point test
            // would trip the program's invalid-operation trap.
            const uint64_t bits = std::bit_cast<uint64_t>(token.rvalue);
            // An exponent field of all ones marks infinity or NaN, and a nonzero fraction then
            // marks NaN. The number 1.0 has the field 0x3ff and passes.
            const bool not_finite = ((bits >> 52) & 0x7ff) == 0x7ff;
            const bool not_number = not_finite && (bits & ((uint64_t(1) << 52) - 1)) != 0;
            if (token.rvalue_clamped || not_finite)
                reader.error(not_number ? "Number out of range: not a number"
                                        : "Number out of range: beyond 1e299");
            numbers[index].value = token.rvalue;
            return TBL_float;
        }
        case BToken::tok_comment:
            continue;
        default:
            if (token.last_char == '+') return TBL_plus;
            if (token.last_char == '-') return TBL_minus;
            reader.error("Illegal Character");
        }
    }
}

void TableParser::syntax_error(int, int, const int16_t*, int, int) {
    // A name where a number belongs (Inf, NaN) is named.
    if (reader.token.code == BToken::tok_ident) {
        char text[300];
        std::snprintf(text, sizeof text, "Illegal Symbol '%s'", reader.token.ident.c_str());
        reader.error(text);
    }
    reader.error("Illegal Symbol");
}

// Here first is the slot of the rule's leftmost symbol, and a result left there becomes the value
// of the reduced symbol.
void TableParser::reduce(int action, int first, int) {
    switch (action) {
    case act_end:
        reader.finish();
        break;
    case act_coordinate:
        // last_name holds just the latest name, so this must run before the scanner reads another
        // one. The next slot holds the point count.
        reader.coordinate(last_name, numbers[first + 1].integer);
        break;
    case act_coordinate_value:
        reader.coordinate_value(numbers[first + 1].value);
        break;
    case act_data:
        reader.data_block();
        break;
    case act_data_value:
        reader.data_value(numbers[first + 1].value);
        break;
    case act_integer:
        numbers[first].value = (double)numbers[first].integer;
        break;
    case act_negate:
        // The sign sits in the first slot and the number in the second. With 2.5 after a minus,
        // -2.5 lands in the sign's slot.
        numbers[first].value = -numbers[first + 1].value;
        break;
    case act_plus:
        numbers[first].value = numbers[first + 1].value;
        break;
    default:
        break;
    }
}

// The reader's table list and, unless overrides cover the coordinates, its name scope must be set
// beforehand; the reader stops with an execution error when it needs one that is missing.
void read_table_file(TableReader& reader) {
    TRACE_FN("read_table_file");
    TableParser parser(reader);
    parser.parse();
}
