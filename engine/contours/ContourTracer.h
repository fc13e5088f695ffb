// Contour lines and field lines traced through the linear triangles of a 2-D
// plot mesh, the field linear on every triangle.  The tracer keeps what one
// mesh needs across the levels of a plot: the outer-boundary and interface
// sides (made once), the cell marks (a stamp per cell, so a new level clears
// them in O(1)) and, per set of values, each cell's value range, so that the
// search for closed lines visits only the cells a level crosses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"

class Drawing;
class PlotMesh;

class ContourTracer {
public:
    explicit ContourTracer(PlotMesh& mesh);

    // Draws every contour line of one level; labels go to at most 4 lines that
    // start on the boundary or an interface and 4 closed ones, of 4 points or
    // more.  With a listing, every traced line is written under "CONTOUR %c %g".
    // The cell ranges of the values are kept for the next levels: values must
    // not change in place while this tracer draws them.
    void draw_contour(Drawing& d, const DVector& values, double level, DPoint2Vector& taken,
                      const char* label, FILE* listing);
    // One contour line entering cell c through its slot k, whose ends are the
    // nodes a and b; false (and no points) when c is marked or the side does
    // not cross the level.
    bool trace_contour(DPoint2Vector& line, const DVector& values, int a, int b, int c, int k,
                       double level);
    // Traces and draws the field line (gradient line) through p in cell c.
    void start_field(Drawing& d, const DVector& values, const DPoint3& p, int c, int number,
                     FILE* listing);
    // The walk of one field line from p in cell c, entered through slot k (ends a, b).
    void trace_field(DPoint2Vector& line, const DVector& values, int a, int b, int c, int k,
                     const DPoint2& p);
    // "\n        header\n", then "x  y\n" per point with 12 significant digits.
    static void print_polyline(FILE* f, const char* header, const DPoint2Vector& line);

    // The lines the last draw_contour or start_field drew (for inspection).
    std::vector<std::vector<DPoint2>> drawn;
    bool keep_drawn = false;
    // Lines labelled by the last draw_contour: passes 1 and 2, pass 3.
    int labelled_open = 0, labelled_closed = 0;

private:
    PlotMesh& m;
    std::vector<uint32_t> marks;
    uint32_t stamp = 0;
    // (cell, slot) of the sides on the outer boundary, and on it or an interface.
    std::vector<int32_t> outer, edges;
    // Value range per cell, for the values last seen.
    std::vector<double> low, high;
    const double* range_of = nullptr;
    int range_len = -1;
    DPoint2Vector line;

    void new_marks();
    bool marked(int c) const { return marks[(size_t)c] == stamp; }
    void mark(int c) { marks[(size_t)c] = stamp; }
    void ranges(const DVector& values);
    // The cell across slot k of c (interface links resolved), 0 when the line ends
    // there; for an interface, side ends of the far cell in a2, b2.
    int across(int c, int k, int& slot, bool& interface) const;
    void emit(Drawing& d, const char* label, DPoint2Vector& taken, FILE* listing,
              const char* header);
};
