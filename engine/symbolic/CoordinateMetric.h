// The problem's coordinate system: dimension, family, geometry code and axis,
// the coordinate names and derivative operators it enters into the script's
// symbol table, its metric factors and unit-vector derivatives as trees, and
// the conversion of points to and from Cartesian coordinates.
#pragma once

#include "containers/DPoint.h"

class BStringVector;
class PDESymTable;
class TextLoc;
class Tree;

class CoordinateMetric {
public:
    // Entries of the coordinate-name table beyond the three coordinates.
    static constexpr int name_r = 4;
    static constexpr int name_phi = 5;
    static constexpr int name_time = 6;
    static constexpr int name_count = 10;

    bool installed = false;
    bool time_installed = false;
    int dimension = 0; // 1 to 3; 0 after an unrecognised system name
    int family = 0;    // 1 Cartesian, 2 cylindrical, 3 spherical
    int code = 0;      // geometry code 1 to 11
    int axis = 0;      // cylinders: 1 symmetry axis along x, 2 along y

    CoordinateMetric() = default;
    CoordinateMetric(const CoordinateMetric&) = delete;
    CoordinateMetric& operator=(const CoordinateMetric&) = delete;
    ~CoordinateMetric();

    // Resets the coordinate-name table (10 entries: X, Y, Z, R, PHI, T) and selects the
    // system by its upper-case name; the script's names (1-based) replace names 1, 2, 3
    // except in the three-dimensional cylinders.  Returns the dimension, 0 for an
    // unrecognised name (nothing else changes then).
    int select(const char* name, const BStringVector& given, BStringVector& table);

    // Enters the coordinates and their derivative and component operators into the
    // symbol table and builds the metric and unit-vector derivatives.  `given` is the
    // number of coordinate names the script gave.  The table must outlive the trees.
    // A name that is already entered stops the script at `at`.
    void install_operators(PDESymTable& symtab, int given, BStringVector& table,
                           const TextLoc* at = nullptr);
    // Enters the time coordinate (entry 6) and its derivative operator once.
    void install_time(PDESymTable& symtab, BStringVector& table);

    // Metric slot k (1 to 8): h1, h2, h3, h1h2, h1h3, h2h3, h1h2h3, and the volume factor
    // (2 pi h1h2h3 in the two-dimensional cylinders).  Slots of equal value share one tree,
    // owned here; null before install_operators.
    const Tree* metric(int k) const;
    // Derivative of unit vector j by coordinate i (both 1 to 3), a `vector` tree of its
    // components or `nullvector`; owned here.
    const Tree* unit_derivative(int j, int i) const;
    // Some unit vector changes along coordinate i (1 to 3).
    bool varies(int i) const;

    DPoint3 to_cartesian(const DPoint3& p) const;
    DPoint3 from_cartesian(const DPoint3& c) const;

private:
    void build_metric(const BStringVector& table);
    void build_unit_derivatives(const BStringVector& table);
    void release_trees();

    Tree* metric_[9] = {};  // slots 1 to 8
    Tree* unit_[4][4] = {}; // [j][i], 1-based
    bool varies_[4] = {};   // 1-based
};
