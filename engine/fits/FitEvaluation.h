// Evaluation of the fit and integral records over the computational mesh: the
// validation context that projects (FIT), interpolates (SAVE), averages per
// cell (LUMP) and integrates (volume and boundary integrals, EDGE_DISTANCE), and
// the binding through which evaluators read the records' results.
#pragma once

#include <functional>
#include <memory>

#include "analysis/FitList.h"
#include "containers/LVector.h"
#include "evaluation/Evaluator.h"
#include "sparse/SparseMatrix.h"

class CompMesh;
class PDEData;
class TreeVector;

namespace Fit {

// Makes evaluators bound to the problem record read the problem's fit and
// integral records (EvalProblem::fit_leaves); a stale record read there is
// recomputed on the reading thread.
void bind(EvalProblem& problem, PDEData& pd);

// Recomputes, in list order, the listed records (indices into the problem's fit
// list) that are stale, at the solution and time.  With progress the gauge
// "Fitting" advances per record and the user's stop requests are polled.  Runs on
// the job thread; the LUMP cells and nothing else use the problem's worker pool.
void validate_fits(PDEData& pd, const EvalSolution& solution, double time, const NVector& list,
                   bool progress);
// The same for every record 1..count.
void validate_all(PDEData& pd, const EvalSolution& solution, double time, bool progress);
// The same at the solution and time an evaluator is bound to (list null: every
// record), without progress.
void validate_fits(PDEData& pd, const Evaluator& e, const NVector* list);

// The projection's matrix over the coefficients of a region (0 every cell): the
// mass matrix, plus t times the stiffness matrix (and minus t times the normal
// flux on the boundary sides with boundary set) of a smoothing length, t =
// (l / h / pi)^2 with l the cell integral of the smoothing tree and h the cell
// measure.  With a variable the rows of its value-condition coefficients are
// identity rows.
struct FitMatrix {
    SparseMatrix matrix;
    LVector list;    // fit row -> mesh coefficient
    LVector map;     // mesh coefficient -> fit row (0 outside)
    BitVector fixed; // fit rows that are identity rows
    int region = 0;
};
void fit_matrix(PDEData& pd, Evaluator& e, FitMatrix& fm, int region, const Tree* smoothing,
                int variable, bool boundary);
// Solves the projection of the regional trees (one tree for every region, else one
// per region: "Incomplete Regional Tree List") into result at the fit rows; the
// identity rows take the variable's current values with fixed.
void fit(PDEData& pd, Evaluator& e, FitMatrix& fm, DVector& result, const TreeVector& trees,
         int variable, bool fixed);
// Both on an evaluator of the calling thread over the problem's mesh.
void fit_standalone(PDEData& pd, const EvalSolution& solution, double time, FitMatrix& fm,
                    int region, const Tree* smoothing, DVector& result, const TreeVector& trees);

} // namespace Fit

// The mesh sweeps of the records over the problem's mesh (the cells, their nodes
// and boundary sides): what the boundary positions read.
class MeshGeometryContext : public FitContext {
public:
    explicit MeshGeometryContext(PDEData& pd);

    int dimension() const override;
    double time() const override { return 0; }
    double eval(const Tree* tree) override;
    int find_cell(const DPoint3& point, double& min_local) override;
    void set_position(const DPoint3& point, int cell) override;
    int cell_region(int cell) const override;
    int cell_count() const override;
    bool live_cell(int cell) const override;
    DPoint3 cell_node(int cell, int k) const override;
    int side_boundary(int cell, int k) const override;
    bool side_curved(int cell, int k) const override;
    DPoint3 side_bulge(int cell, int k) const override;
    void warn(const char* title, const char* text) override;
    void poll_interrupt() override;

protected:
    PDEData& pd_;
    CompMesh& mesh_;
};

// The validation context over the problem's mesh, an evaluator of the calling
// thread at a solution and a time.
class MeshFitContext : public MeshGeometryContext {
public:
    MeshFitContext(PDEData& pd, const EvalSolution& solution, double time, bool use_pool);
    ~MeshFitContext() override;
    MeshFitContext(const MeshFitContext&) = delete;
    MeshFitContext& operator=(const MeshFitContext&) = delete;

    double time() const override { return time_; }
    double eval(const Tree* tree) override;
    int find_cell(const DPoint3& point, double& min_local) override;
    void set_position(const DPoint3& point, int cell) override;
    int load_cell(int cell) override;
    DPoint3 at_coefficient(int k) override;
    bool validate_kind(FitRecord& record) override;

    Evaluator& evaluator() { return *e_; }
    EvalProblem& problem() { return problem_; }

private:
    void volume_integral(FitRecord& r);
    void side_integral2(FitRecord& r, bool distance);
    void edge_integral3(FitRecord& r, bool distance);
    void surface_integral3(FitRecord& r);
    void do_save(FitRecord& r);
    void jacobian(FitRecord& r);
    void collocate(FitRecord& r, int order, const std::function<double(int cell)>& at);
    void lump(FitRecord& r);
    void project(FitRecord& r);
    void load(int cell);

    const EvalSolution& solution_;
    double time_;
    bool use_pool_;
    EvalProblem problem_;
    Evaluator* e_ = nullptr;
};
