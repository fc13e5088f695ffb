// Reader of table files: one to three coordinates, each a name, a point count
// and its non-decreasing values, then DATA blocks of values with the first
// coordinate's index running fastest.  Data block k fills the k-th table that
// the reading construct names.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "containers/BString.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "vocabulary/Table.h"
#include "reader/TableToken.h"
#include "text/Parser.h"
#include "text/SymTable.h"

// What the names of a table file's coordinates stand for: the problem's
// outermost symbol scope and its time coordinate.
class TableNameScope {
public:
    enum Kind { absent, coordinate, variable, parameter, other };
    struct Symbol {
        Kind kind = absent;
        int number = 0; // coordinate: 1..3 space, the time coordinate's number for time
    };
    virtual ~TableNameScope() = default;
    // Whether the outermost scope holds any name.
    virtual bool has_names() const = 0;
    // The symbol of an upper-case name in the outermost scope.
    virtual Symbol find(const char* name) const = 0;
    // Whether a coordinate number is the time coordinate.
    virtual bool is_time(int coordinate) const = 0;
    // Whether an upper-case name is the time coordinate's name.
    virtual bool is_time_name(const char* name) const = 0;
    // Declares the time coordinate and makes the problem time dependent.
    virtual void declare_time() = 0;
};

// The names of a symbol scope whose nodes are IDRecords (the problem's
// outermost scope).  Time is the coordinate numbered time_coordinate, named
// time_name; declaring it is the problem's part, through declare_hook.
class ScopeTableNames : public TableNameScope {
public:
    static constexpr int time_coordinate = 6;

    explicit ScopeTableNames(const SymTable* scope) : scope(scope) {}

    const SymTable* scope;
    BString time_name{"T"}; // upper case
    std::function<void()> declare_hook;

    bool has_names() const override { return scope && scope->root; }
    Symbol find(const char* name) const override;
    bool is_time(int coordinate) const override { return coordinate == time_coordinate; }
    bool is_time_name(const char* name) const override { return time_name.compare(name) == 0; }
    void declare_time() override;
};

// The reader record of one table construct.
class TableReader {
public:
    explicit TableReader(int first_table);

    TableToken token;
    TableNameScope* names = nullptr;
    TableList* tables = nullptr;
    LVector table_numbers; // the construct's tables, in order
    TextLoc position;      // of the construct

    int blocks = 0;       // data blocks read
    int coords = 0;       // coordinates declared so far
    int64_t expected = 0; // points of the coordinate being read
    int read = 0;         // its values read so far
    int counts[3] = {};   // N1, N2, N3
    DVector values[3];
    int16_t keys[3] = {};
    // Keys the construct gives its coordinates (TABLE("file", x, y)); a non-zero one
    // stands in place of the file's coordinate name.
    int16_t overrides[3] = {};
    int i = 0, j = 0, k = 0; // position of the next value of the block

    // The parse's actions.
    void coordinate(const BString& name, int64_t count);
    void coordinate_value(double v);
    void data_block();
    void data_value(double v);
    void finish();

    // Raises a script error at the file's current position.
    [[noreturn]] void error(const char* message) const;

private:
    Table* current = nullptr; // table being filled
    void check_coordinate() const;
    void check_block() const;
    int16_t key_of(const char* name) const;
};

class TableParser : public Parser {
public:
    explicit TableParser(TableReader& reader);

protected:
    int next_token(int index) override;
    void syntax_error(int state, int token, const int16_t* expected, int count,
                      int last_terminal) override;
    void grow_values(int capacity) override { numbers.resize(capacity + 1); }
    void free_values() override { std::vector<Number>().swap(numbers); }
    void move_value(int to, int from) override { numbers[to] = numbers[from]; }
    void clear_value(int index) override { numbers[index] = Number(); }
    void merge_positions(int, int, int) override {}
    void reduce(int action, int first, int extra) override;

private:
    struct Number {
        double value = 0;
        int64_t integer = 0; // of an integer token
    };
    TableReader& reader;
    std::vector<Number> numbers; // of each stack entry
    BString last_name;           // upper-case text of the last name or string read
};

// Reads a whole table file with the reader's token (opened by the caller).
void read_table_file(TableReader& reader);
