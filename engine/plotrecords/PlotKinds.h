// The plot kinds: one class per kind of picture, the history plot with its samples,
// and the file-writing kind DataExport.
#pragma once

#include <vector>

#include "plotrecords/Plot.h"

class ElevationPlot : public Plot {
public:
    ElevationPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    std::vector<DVector> curves;
};

class MeshPlot : public Plot {
public:
    MeshPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    std::vector<DVector> curves;
};

class ContourPlot : public Plot {
public:
    ContourPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
};

class SurfacePlot : public Plot {
public:
    SurfacePlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
};

class VectorPlot : public Plot {
public:
    VectorPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    double arrow_scale = 0;
    std::vector<DVector> arrows;
};

class HistoryPlot : public Plot {
public:
    HistoryPlot(int kind, PDEData* problem);
    ~HistoryPlot() override;
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    // Sizes the sample table rows x max(columns, 1) with empty curves, and the
    // integrals to match.
    void size_tables(int rows, int columns);
    // The samples of expression (or mode) row e at point (or mode) column k, 1-based.
    DVector& curve(int e, int k);
    const DVector& curve(int e, int k) const;

    char axis = 'X'; // 'T' time, 'S' stage once the parser settles it
    BString abscissa_label;
    double start = -1e37; // unset
    double window_width = 0;
    double window_from = 0, window_to = 0;
    Tree* abscissa = nullptr; // VS expression (owned)
    uint8_t versus = 0;
    int32_t mode_layout = 0; // 0, 1 modes x points, 2 points are modes
    int32_t table_rows = 0, table_columns = 0;
    std::vector<DVector> samples; // row-major, one curve per row and column
    DVector integral_values;      // row-major, one per curve
    DVector abscissae;            // per stage or abscissa-expression sample

protected:
    void copy_kind(Plot& p) const override;
};

class SummaryPlot : public Plot {
public:
    SummaryPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
};

class GLMeshPlot : public Plot {
public:
    GLMeshPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    // The listed boundary faces at the first three expressions, coloured by region
    // (PAINTREGIONS) or material, as GL records (the field-plot room holds the body).
    void glmesh_plot(const MeshFaceList& faces, Evaluator& e);
};

class GLContourPlot : public Plot {
public:
    GLContourPlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
};

class GLSurfacePlot : public Plot {
public:
    GLSurfacePlot(int kind, PDEData* problem);
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
};

// Kinds 13 to 19: the plot writes a file (netCDF, TecPlot or AcuMesh, table,
// transfer, VTK, VTKLIN, restart).
class DataExport : public Plot {
public:
    DataExport(int kind, PDEData* problem);
    ~DataExport() override;
    void do_plot(bool record, Evaluator* e1, Evaluator* e2) override;
    // The netCDF writer of a CDF item from its first output to the end of the stage
    // (owned when writer_deleter is set: the room that writes the file supplies it).
    // A mode's replica borrows its source's writer for each output and hands it back.
    void* writer = nullptr;
    void (*writer_deleter)(void*) = nullptr;
    // Closes and frees the writer.
    void drop_writer();
};

// A plot of the kind through its kind's constructor; null for kinds 9 and outside 1
// to 22.
Plot* make_plot(int kind, PDEData* problem);
