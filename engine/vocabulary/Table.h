// Tables of data of a script: the raw coordinates and values of each table,
// the grid and splines that look-ups evaluate, and the table modifiers
// SMOOTH, BLOCK and SPLINE that turn the raw data into that grid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/BString.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "tables/DLinearTable.h"
#include "tables/NurbTable.h"
#include "tables/NurbTable2.h"
#include "text/TextFile.h"

class Tree;
class Evaluator;

class Table {
public:
    // Modifier kinds.
    enum { mod_none = 0, mod_smooth = 1, mod_block = 2, mod_spline = 4 };
    // Smoothing stops after this many sweeps, or when the relative change of a
    // sweep is below the tolerance.
    static constexpr int max_sweeps = 1000;
    static constexpr double sweep_tolerance = 1e-6;
    static constexpr double default_block_fraction = 0.1;

    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    int32_t number = 0;
    int32_t dimension = 0; // coordinates, 1 to 3
    uint8_t spline = 0;    // a SPLINE table
    uint8_t staged = 0;    // the modifier depends on the stage: apply again at each stage
    // What each coordinate stands for: 1..3 a space coordinate, 4 time,
    // 4 + n field variable n, 100 + n parameter n.
    int16_t keys[3] = {};
    BString name;
    TextLoc position;
    DVector coordinates[3]; // each non-decreasing
    DVector values1;        // one coordinate: value i at point i
    DVector2 values2;       // row j: the values at the first coordinate's points for point j
    DVector3 values3;       // plane k of rows j

    std::unique_ptr<DLinearTable> grid;
    std::unique_ptr<NurbTable> line_spline;
    std::unique_ptr<NurbTable2> surface_spline;

    int32_t modifier = mod_none;
    const Tree* smooth_weights[2] = {}; // not owned (the list keeps them)
    const Tree* block_fraction = nullptr;

    // Evaluates a modifier argument that is not a number with the evaluator given to
    // the modifier; the evaluation room sets it.  Unset (or without an evaluator) such
    // an argument is an internal error naming the table.
    static double (*evaluate_argument)(const Tree* tree, Evaluator& evaluator);

    DVector& coordinate(int k) { return coordinates[k - 1]; }
    const DVector& coordinate(int k) const { return coordinates[k - 1]; }
    int points(int k) const { return coordinates[k - 1].length(); }

    // Records the kind and its argument trees and applies it.
    void apply_modifier(int kind, const Tree* first, const Tree* second, Evaluator* evaluator);
    // The modifiers, with their arguments evaluated from the recorded trees.
    void smooth(Evaluator* evaluator);
    void block_table(Evaluator* evaluator);
    void build_spline();

    // The modifiers with their argument values.  Smoothing returns the number
    // of sweeps made.
    int smooth_with(double bx, double by);
    void block_with(double fraction);
    // The grid takes copies of the raw data.
    void copy_to_grid();

private:
    DLinearTable& fresh_grid();
    double argument(const Tree* tree, Evaluator* evaluator) const;
};

// The tables of a problem, numbered from 1.  Entries keep their address while
// the list grows.
class TableList {
public:
    static constexpr int growth = 16;

    TableList() = default;
    ~TableList();
    TableList(const TableList&) = delete;
    TableList& operator=(const TableList&) = delete;

    // Appends a table of the given name; its number is the new count.
    Table& add(const char* name);
    int count() const { return (int)entries.size(); }
    int capacity() const { return (int)entries.capacity(); }
    // Table n, 1 to count.
    Table& operator[](int n);
    const Table& operator[](int n) const;
    // Destroys every table.
    void destruct();
    // Applies the modifier of every staged table again (a new stage).
    void apply_modifiers(Evaluator* evaluator);
    // Keeps a modifier argument tree (taken) alive for the tables that refer to it;
    // returns it.
    const Tree* keep(Tree* tree);

private:
    std::vector<std::unique_ptr<Table>> entries;
    std::vector<Tree*> kept; // owned
};
