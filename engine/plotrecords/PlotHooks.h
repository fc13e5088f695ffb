// The steps of a plot that rooms above this one carry out: the pictures of each kind,
// the text and data exports, fit validation and the eigenmode's solution.  An empty
// picture slot logs "not drawn in this build" once per plot and the run goes on; the
// other empty slots stop with an error naming what is missing.
#pragma once

class CompMesh;
class DPoint3Vector;
class Evaluator;
class NVector;
class PDEData;
class Plot;
class PlotBase;

// How a picture is framed, shown and exported (Plot::plot_labels and the others).
struct PlotFrameHooks {
    void (*labels)(Plot& plot, bool report_line, Evaluator* e) = nullptr;
    void (*empty)(Plot& plot) = nullptr;
    void (*crash)(Plot& plot) = nullptr;
    void (*show)(Plot& plot) = nullptr;
    void (*exports)(Plot& plot) = nullptr;
};

// Plot meshes of plot domains (PlotBase::validate_plotmesh, validate_1d_plotmesh) and
// the pre-validation of a group's domains before it is drawn (PREPLOT, DOPLOTTHREADS).
struct PlotMeshHooks {
    bool (*validate)(PlotBase& base, const CompMesh& mesh, Evaluator& e) = nullptr;
    bool (*validate_1d)(PlotBase& base, const CompMesh& mesh, Evaluator& e) = nullptr;
    void (*get_mesh_list)(PDEData& pd, const NVector& list, const char* title,
                          Evaluator& e) = nullptr;
};

struct PlotHooks {
    // The picture of kind k (1 to 22): drawn, shown and exported as pictures.
    void (*picture[23])(Plot& plot, bool record, Evaluator* e1, Evaluator* e2) = {};
    // The text export of a plot with its export flag (print files).
    void (*text_export)(Plot& plot, Evaluator* e1) = nullptr;
    // The text export of kind k where the room that draws the kind writes it
    // (text_export hands the plot on; empty: text_export's own forms).
    void (*kind_text_export[23])(Plot& plot, Evaluator* e1) = {};
    // The file of a data export (kinds 13 to 19).
    void (*data_export)(Plot& plot, bool record, Evaluator* e1, Evaluator* e2) = nullptr;
    // Brings the plot's fit records up to date.
    void (*validate_fits)(Plot& plot, Evaluator& e1) = nullptr;
    // Binds an evaluator to the solution of an eigenmode.
    void (*bind_mode)(Plot& plot, int mode, Evaluator& e) = nullptr;
    // Plot scheduling for the solvers: a plots group, and a monitors group when at
    // least min_ms passed since the last one (its drawing time in ms).  Empty: the
    // solvers draw no groups.
    void (*show_plots)(PDEData& pd, const NVector& list) = nullptr;
    int (*show_monitors)(PDEData& pd, const NVector& list, int min_ms) = nullptr;
    // The monitors group of an eigenvalue problem, mode by mode with the page.
    void (*show_eig_monitors)(PDEData& pd) = nullptr;
    // About n start points along boundary path `path` of the plot's domain, appended
    // to points (field lines of contour plots; the line-plot room fills it).
    void (*loop_points)(const Plot& plot, int path, int n, DPoint3Vector& points) = nullptr;
    PlotFrameHooks frame;
    PlotMeshHooks meshes;
};

extern PlotHooks plot_hooks;
