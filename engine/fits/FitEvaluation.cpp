// The validation context of the fit and integral records over the mesh.
#include "fits/FitEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "domain/Region.h"
#include "settings/GlobalData.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "system/Loading.h"
#include "evaluation/FitLeaves.h"
#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"

namespace {

// Stops with an error instead of returning null, so callers use the reference without a test.
CompMesh& mesh_of(PDEData& pd) {
    if (!pd.mesh) Exec_Error("The fit and integral records are evaluated without a mesh");
    return *pd.mesh;
}

FitList& fits_of(PDEData& pd) {
    if (!pd.formulas) Exec_Error("The fit and integral records are evaluated without an analysis");
    return pd.formulas->fits;
}

// Returns the evaluator's current point to its cell context on every exit.
struct PointRestore {
    Evaluator& e;
    // Runs on exceptions too. Without it the evaluator would go on pointing at a quadrature point
    // after the integral is over.
    ~PointRestore() { e.restore_point(); }
};

// The integral of a tree over the placed volume points of the loaded cell.
double volume_sum(Evaluator& e, const Tree* t) {
    PointRestore restore{e};
    // The points must already carry their weights: callers load the cell, load its slices and call
    // volume_weights first. The evaluator is pointed at each quadrature point in turn, so the tree
    // sees that point's position.
    return e.quadrature.vol_integrate(
        [&](CellPoint& p) {
            e.set_point(&p);
            return e.eval_root(t);
        },
        true);
}

// The counterpart of volume_sum for one side, numbered from 1. It relies on surface_weights having
// been called for the loaded cell.
double side_sum(Evaluator& e, const Tree* t, int side) {
    PointRestore restore{e};
    return e.quadrature.side_integrate(
        [&](CellPoint& p) {
            e.set_point(&p);
            return e.eval_root(t);
        },
        side, true);
}

// Calls f(cell, slot, region, weight) for sides 1..sides of the live cells of
// the selected regions whose boundary id is selected, after start(cell) for the
// cell's first such side; a side between two selected regions weighs 0.5 from
// each, so it counts once.
template <class Start, class F>
void each_selected_side(const CompMesh& m, const FitRecord& r, const BitVector& ids, int sides,
                        Start start, F f) {
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const int g = m.cellreg[c];
        if (!r.selected_regions.test(g)) continue;
        bool started = false;
        for (int k = 1; k <= sides; k++) {
            const int id = m.cell_side_bdid(c, k);
            if (id <= 0 || !ids.test(id)) continue;
            // The cell is prepared at its first selected side, so cells without one cost no
            // loading.
            if (!started) {
                start(c);
                started = true;
            }
            const int n = m.nabor(c, k);
            // A side with integral 3 between two selected regions adds 1.5 from each cell; with
            // one of them selected it adds 3 once. A negative neighbour, as contact sides have,
            // does not count as shared, so such a side keeps its full weight.
            const bool both = n > 0 && m.is_live_cell(n) && r.selected_regions.test(m.cellreg[n]);
            f(c, k, g, both ? 0.5 : 1.0);
        }
    }
}

// A boundary side or leg on a domain edge with its integral: the edge, the cell
// and its slot, the slot's first and second node.
struct PathPiece {
    int edge, cell, slot, a, b;
    double value;
};

// The distance table of an EDGE_DISTANCE record from the pieces found on the
// path's edges: along each path edge's ordered nodes, each node pair takes the
// first piece found on it. Returns the length covered.
double path_distances(FitRecord& r, const CompMesh& m, const std::vector<PathPiece>& found) {
    // One node pair on one domain edge. The edge is part of the key because the same two nodes
    // could be met on different edges.
    struct PieceKey {
        int edge, lo, hi;
        bool operator==(const PieceKey&) const = default;
    };
    struct PieceHash {
        size_t operator()(const PieceKey& k) const {
            // The two nodes fill the upper and lower half of a 64-bit word, and the edge is mixed
            // in by a multiplication. Colliding hashes do no harm, since the map still compares
            // the keys.
            const uint64_t h = ((uint64_t)(uint32_t)k.lo << 32 | (uint32_t)k.hi) ^
                               (uint64_t)(uint32_t)k.edge * 0x9e3779b97f4a7c15ull;
            return std::hash<uint64_t>()(h);
        }
    };
    auto key = [](int edge, int a, int b) {
        // Ordering the nodes lets a pair be found whichever way its side or leg runs.
        return PieceKey{edge, std::min(a, b), std::max(a, b)};
    };
    std::unordered_map<PieceKey, size_t, PieceHash> first;
    first.reserve(found.size());
    for (size_t i = 0; i < found.size(); i++)
        first.emplace(key(found[i].edge, found[i].a, found[i].b), i);
    std::vector<double> table;
    std::vector<int> keys;
    double run = 0;
    if (r.path_edges) {
        for (int i = 1; i <= r.path_edges->length(); i++) {
            // The sign of a path entry is dropped: the edge's nodes are walked in their stored
            // order either way.
            const int e = std::abs((int)(*r.path_edges)[i]);
            if (e < 1 || e > m.enodelist.length()) continue;
            const LVector& nodes = m.enodelist[e];
            for (int j = 1; j < nodes.length(); j++) {
                const int a = nodes[j], b = nodes[j + 1];
                const auto at = first.find(key(e, a, b));
                // A pair without a piece is passed over. The running distance continues from the
                // last piece, so a gap adds no length.
                if (at == first.end()) continue;
                const PathPiece& s = found[at->second];
                // The piece's first node is not the one the path comes from, so it runs against
                // the path.
                const bool back = s.a != a;
                run += s.value;
                table.push_back(run);
                // One integer holds cell, slot and direction, and edge_distance takes it apart
                // again. Cell 5, slot 2, running backwards gives 1280 + 2 + 128 = 1410; then 1410
                // / 256 is 5, the low seven bits are 2 and the 128 bit is set.
                keys.push_back(s.cell * 256 + s.slot + (back ? 128 : 0));
            }
        }
    }
    const int n = (int)table.size();
    // The two arrays run in parallel, entry i holding the distance at the far end of piece i. The
    // capacity stays at least 1 for an empty path.
    r.distances.resize(n, n > 0 ? n : 1);
    r.distance_keys.resize(n, n > 0 ? n : 1);
    for (int i = 1; i <= n; i++) {
        r.distances[i] = table[(size_t)i - 1];
        r.distance_keys[i] = keys[(size_t)i - 1];
    }
    return run;
}

// What evaluators read of the records: the stored results, a stale record
// recomputed on the reading thread with an evaluator of its own.
class ProblemFitLeaves : public FitLeaves {
public:
    explicit ProblemFitLeaves(PDEData& pd) : pd_(pd) {}

    // Unlike the other readers this one does not recompute a stale record but returns null, so the
    // caller has to test the result.
    const DVector* coefficients(int n) override {
        FitRecord& r = fits_of(pd_).record(n);
        // The acquire load keeps the reads of the values from moving ahead of the test of the
        // flag.
        return r.valid.load(std::memory_order_acquire) ? &r.values : nullptr;
    }

    double cell_value(Evaluator& e, int n, int cell) override {
        FitRecord& r = fits_of(pd_).record(n);
        refresh(e, n);
        // Cells outside the stored values read as 0. The refresh comes first because it can resize
        // the array.
        return cell >= 1 && cell <= r.values.length() ? r.values[cell] : 0;
    }

    // The operator of the node decides what is read from the record, and each branch refreshes the
    // record before it reads it.
    double scalar(Evaluator& e, const Tree* node) override {
        FitList& fits = fits_of(pd_);
        const int n = node->index;
        switch (node->op) {
        case op::gminspot:
        case op::gmaxspot:
        case op::tminspot:
        case op::tmaxspot: {
            if (n < 1 || n > fits.count()) Exec_Error("Illegal Fit Index");
            refresh(e, n);
            const FitRecord& r = fits.record(n);
            // The first tag picks the part of the extremum: 1 to 3 the coordinates of its
            // position, 6 its time.
            switch (node->tags[0]) {
            case 1:
                return r.extremum_position.x;
            case 2:
                return r.extremum_position.y;
            case 3:
                return r.extremum_position.z;
            case 6:
                return r.extremum_time;
            default:
                Exec_Error("Illegal");
            }
        }
        case op::Edgedistop:
            refresh(e, n);
            return edge_distance(e, fits.record(n));
        case op::valop: {
            refresh(e, n);
            const FitRecord& r = fits.record(n);
            // The refresh may leave the record invalid, and then the evaluation fails at this node
            // instead of giving an old value.
            if (!r.valid.load(std::memory_order_acquire)) e.fail(node, "Invalid GLOBAL Reference.");
            if (node->tags[0] == 0 && node->tags[3] == 0) return r.value;
            // No component values are kept: the entry asked for is undefined.
            const DPoint3& p = e.point->position;
            char text[120];
            std::snprintf(text, sizeof text, "VAL undefined at (%g,%g,%g)", p.x, p.y, p.z);
            // Reports the entry at the current point and goes on with 0.
            e.report_error(node, text, false);
            return 0;
        }
        default:
            refresh(e, n);
            // Entries by variable (fourth tag) are not kept: only the value itself.
            return node->tags[3] == 0 ? fits.record(n).value : 0;
        }
    }

    bool boundary_lists(int n, const BitVector*& regions, const BitVector*& edges,
                        const BitVector*& shared) override {
        // A false return leaves the three pointers as they were. On true they point into the
        // record, so they last no longer than its lists do.
        FitList& fits = fits_of(pd_);
        if (n < 1 || n > fits.count()) return false;
        const FitRecord& r = fits.record(n);
        if (r.selected_regions.length() == 0) return false;
        regions = &r.selected_regions;
        edges = &r.selected_edges;
        shared = &r.inner_edges;
        return true;
    }

private:
    void refresh(Evaluator& e, int n) {
        FitList& fits = fits_of(pd_);
        FitRecord& r = fits.record(n);
        // The usual way out: a valid record costs one flag test.
        if (r.valid.load(std::memory_order_acquire)) return;
        if (!e.solution) Exec_Error("A fit or integral record is read without a bound solution");
        // The reading evaluator is in the middle of a cell, and loading other cells into it would
        // spoil its context, so the new context takes another one. The last argument keeps a LUMP
        // recomputed here on this thread: the read may itself come from a pool thread that is
        // evaluating a tree.
        MeshFitContext ctx(pd_, *e.solution, e.time, false);
        fits.value(n, ctx);
    }

    // Distance along the record's path at the point on a side of the cell.
    // Along the side (two dimensions) or leg (three) the point lies on, between
    // the running distances at its two ends.
    static double edge_distance(Evaluator& e, const FitRecord& r) {
        if (!e.point) return 0;
        // Three-dimensional paths run along the six legs of a cell, two-dimensional ones along its
        // three sides. A point on neither gives distance 0.
        const bool legs = e.cx.dimension == 3;
        const int slot = legs ? e.point->leg : e.point->side;
        if (slot < 1 || slot > (legs ? 6 : 3)) return 0;
        for (int k = 1; k <= r.distance_keys.length(); k++) {
            const int key = r.distance_keys[k];
            // The inverse of the packing in path_distances. The first entry for this cell and slot
            // is used.
            if (key / 256 != e.cx.cell || (key & 127) != slot) continue;
            // u runs from the first node of the slot to its second
            const int second = legs ? tet_leg_nodes[slot][1] : (slot + 1) % 3 + 1;
            // Local coordinates are stored from 0 while nodes count from 1. The coordinate of the
            // second node is 0 at the first node and 1 at the second.
            double u = e.point->local.lam[second - 1];
            if (key & 128) u = 1 - u; // the side runs against the path
            const double before = k > 1 ? r.distances[k - 1] : 0;
            // Linear between the distances at the two ends: with 2 before the piece and 5 after
            // it, u = 0.25 gives 1.25 + 1.5 = 2.75.
            return u * r.distances[k] + (1 - u) * before;
        }
        return 0;
    }

    PDEData& pd_;
};

FitLeaves* leaves_of(PDEData& pd) {
    // Made at the first request and owned by the problem. The object keeps a reference to that
    // problem, so it must not outlive it.
    if (!pd.fit_leaves)
        pd.fit_leaves = Owned<FitLeaves>(new ProblemFitLeaves(pd), [](FitLeaves* p) { delete p; });
    return pd.fit_leaves.get();
}

// Region 0 selects all cells, a positive number a region and a negative one a material: -3 takes
// the cells of material 3. A cell beyond the material list matches no material.
bool in_region(const CompMesh& m, int c, int region) {
    if (region == 0) return true;
    if (region > 0) return m.cellreg[c] == region;
    return c <= m.cellmat.length() && m.cellmat[c] == -region;
}

} // namespace

namespace Fit {

// Connects an evaluation problem to the records: trees read them through the leaves, and boundary
// positions are found through the callback.
void bind(EvalProblem& problem, PDEData& pd) {
    problem.fit_leaves = leaves_of(pd);
    problem.fits = &pd;
    // The lambda captures nothing and gets the problem back through the pointer stored in fits.
    // Casting the const away is allowed because bind received that object as non-const.
    problem.boundary_position = [](const void* fits, int n, int, const DPoint3& p) {
        PDEData& owner = *const_cast<PDEData*>(static_cast<const PDEData*>(fits));
        // A boundary position needs only the mesh geometry, so this context without an evaluator
        // is enough.
        MeshGeometryContext ctx(owner);
        return fits_of(owner).boundary_position(n, p, ctx);
    };
}

// Validates the listed records in the order given, with one context and so one evaluator for the
// whole list. An analysis must exist even when the list is empty, because fits_of is asked first.
void validate_fits(PDEData& pd, const EvalSolution& solution, double time, const NVector& list,
                   bool progress) {
    TRACE_FN("Fit::validate_fits");
    FitList& fits = fits_of(pd);
    if (list.length() == 0) return;
    MeshFitContext ctx(pd, solution, time, true);
    UIServices& ui = ui_services();
    if (progress) ui.progress_start(pd.gauge, "Fitting", list.length(), false);
    for (int i = 1; i <= list.length(); i++) {
        // Records go in one at a time so that the gauge moves and an interrupt is noticed between
        // them.
        NVector one;
        one.push(list[i]);
        fits.validate_fits(one, ctx);
        if (progress) {
            ui.progress_increment(pd.gauge, 1);
            pd.test_interrupt();
        }
    }
    if (progress) ui.progress_idle(pd.gauge);
}

void validate_all(PDEData& pd, const EvalSolution& solution, double time, bool progress) {
    // Collects the numbers 1 to count, so the records are validated in ascending order.
    FitList& fits = fits_of(pd);
    NVector all;
    for (int n = 1; n <= fits.count(); n++)
        all.push(n);
    validate_fits(pd, solution, time, all, progress);
}

void validate_fits(PDEData& pd, const Evaluator& e, const NVector* list) {
    if (!e.solution) Exec_Error("The fit and integral records are validated without a solution");
    // A null list means every record; an empty list means none.
    if (list)
        validate_fits(pd, *e.solution, e.time, *list, false);
    else
        validate_all(pd, *e.solution, e.time, false);
}

// Builds the matrix of a least-squares projection onto the mesh's basis: integrals of products of
// basis functions, plus a smoothing term when a tree is given. The result goes to fit, which uses
// the same list, map, region and fixed rows for the right side, so the mesh must not change
// between the two.
void fit_matrix(PDEData& pd, Evaluator& e, FitMatrix& fm, int region, const Tree* smoothing,
                int variable, bool boundary) {
    TRACE_FN("Fit::fit_matrix");
    CompMesh& m = mesh_of(pd);
    // list leads from a matrix row to its mesh coefficient and map leads back, with 0 or less for
    // a coefficient outside the matrix.
    Loading::build_coefficient_pattern(pd, fm.matrix, fm.list, fm.map, region);
    fm.region = region;
    const int rows = fm.list.length();
    const int d = m.dim;
    std::vector<double> block, b, g[3];
    DVector bv, gv[3];
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c) || !in_region(m, c, region)) continue;
        // Cells of regions where the variable is inactive add nothing. Rows touched by no other
        // cell stay empty and are completed at the end.
        if (variable > 0) {
            const int r = m.cellreg[c];
            if (pd.domain && r <= pd.domain->regions.count && pd.domain->regions[r] &&
                variable <= pd.domain->regions[r]->varactive.length() &&
                pd.domain->regions[r]->varactive[variable] == 0)
                continue;
        }
        m.load_cell(e.cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        const int nb = e.cx.function_count;
        // Stored row by row from 0 although the functions count from 1: with 6 functions the entry
        // for a = 2, k = 3 lies at 1 * 6 + 2 = 8.
        block.assign((size_t)nb * nb, 0);
        QuadraturePoints& q = e.quadrature;
        for (int i = 1; i <= q.volume_count; i++) {
            CellPoint& p = q.volume[i];
            QuadraturePoints::basis_values_at(p, bv, 0, 0, 0);
            for (int a = 1; a <= nb; a++)
                for (int k = 1; k <= nb; k++)
                    block[(size_t)(a - 1) * nb + (k - 1)] += p.weight * bv[a] * bv[k];
        }
        if (smoothing) {
            const double l = volume_sum(e, smoothing);
            const double h = std::fabs(e.cx.cell_area(d));
            // l / h is the mean of the smoothing length over the cell and 4 * atan(1) is pi, so t
            // is (mean / pi) squared. A constant length of 2 gives about 0.405.
            const double t = std::pow(l / h / (4 * std::atan(1.0)), 2);
            for (int i = 1; i <= q.volume_count; i++) {
                CellPoint& p = q.volume[i];
                for (int k = 0; k < d; k++)
                    QuadraturePoints::basis_values_at(p, gv[k], k + 1, 0, 0);
                // Adds t times the integral of the product of the gradients, which damps
                // variations shorter than the smoothing length.
                for (int a = 1; a <= nb; a++)
                    for (int k = 1; k <= nb; k++) {
                        double s = 0;
                        for (int j = 0; j < d; j++)
                            s += gv[j][a] * gv[j][k];
                        block[(size_t)(a - 1) * nb + (k - 1)] += t * p.weight * s;
                    }
            }
            bool any = false;
            // Looks for a side with a boundary id first, so that the surface weights are computed
            // only for cells that need them.
            for (int k = 1; boundary && k <= d + 1 && !any; k++)
                any = m.cell_side_bdid(c, k) > 0;
            if (any) {
                q.surface_weights();
                for (int k = 1; k <= d + 1; k++) {
                    if (m.cell_side_bdid(c, k) <= 0) continue;
                    for (int i = 1; i <= q.side_count; i++) {
                        CellPoint& p = q.sides[k][i];
                        QuadraturePoints::basis_values_at(p, bv, 0, 0, 0);
                        for (int j = 0; j < d; j++)
                            QuadraturePoints::basis_values_at(p, gv[j], j + 1, 0, 0);
                        // Takes away t times the boundary integral of function a times the normal
                        // derivative of function kk. It balances the surface term that the
                        // gradient product brings by parts, so smoothing does not force the fit to
                        // be flat at the boundary. The two indices play different parts here and
                        // cannot be exchanged. The quadrature weight enters through p.weighted.
                        for (int a = 1; a <= nb; a++)
                            for (int kk = 1; kk <= nb; kk++) {
                                double s = 0;
                                for (int j = 0; j < d; j++)
                                    s += p.weighted[j] * gv[j][kk];
                                block[(size_t)(a - 1) * nb + (kk - 1)] -= t * bv[a] * s;
                            }
                    }
                }
            }
        }
        // Adds the cell's block to the rows and columns that belong to the matrix. Coefficients
        // outside it are dropped.
        for (int a = 1; a <= nb; a++) {
            const int r = fm.map[e.cx.ecofix[a]];
            if (r <= 0) continue;
            for (int k = 1; k <= nb; k++) {
                const int col = fm.map[e.cx.ecofix[k]];
                if (col > 0) fm.matrix.add_element(r, col, block[(size_t)(a - 1) * nb + (k - 1)]);
            }
        }
    }
    fm.fixed.resize(rows, rows > 1 ? rows : 1);
    fm.fixed.zero();
    if (variable > 0 && variable <= pd.cofvbc.length()) {
        const auto& fixed = pd.cofvbc[variable];
        for (int r = 1; r <= rows; r++) {
            const int g = fm.list[r];
            if (g < 1 || g > fixed.length() || fixed[g] == 0) continue;
            // The row becomes x = right side, so fit can impose a given value by writing it there.
            // The bit tells fit which rows these are.
            fm.matrix.set_diagonal_row(r, 1.0);
            fm.fixed.set(r);
        }
    }
    // A row no cell contributed to gets a 1 on its diagonal, since an empty row would make the
    // matrix singular.
    for (int r = 1; r <= rows; r++)
        if (fm.matrix.row(r).length() == 0) fm.matrix.add_element(r, r, 1.0);
}

// Solves for the coefficients whose field comes closest to the trees, in the least-squares sense
// set up by fit_matrix. The right side is the integral of the tree times each basis function over
// the cells of the same region selection.
void fit(PDEData& pd, Evaluator& e, FitMatrix& fm, DVector& result, const TreeVector& trees,
         int variable, bool fixed) {
    TRACE_FN("Fit::fit");
    CompMesh& m = mesh_of(pd);
    const int start = GlobalData::elapsed_ms(0);
    const int rows = fm.list.length();
    DVector rhs, x;
    rhs.resize(rows, rows);
    rhs.fill(0);
    x.resize(rows, rows);
    x.fill(0);
    int given = 0;
    const Tree* first = nullptr;
    for (int g = 1; g <= trees.length(); g++)
        if (const Tree* t = trees.get(g)) {
            given++;
            if (!first) first = t;
        }
    const int regions = std::max(pd.region_count, pd.domain ? pd.domain->regions.count : 0);
    // One tree alone serves all regions. With more than one, each region needs its own: of three
    // regions, trees for 1 and 2 only are an error, while a single tree for 2 is used everywhere.
    bool complete = trees.length() >= regions;
    for (int g = 1; g <= regions && complete; g++)
        complete = trees.get(g) != nullptr;
    if (given > 1 && !complete) script_error_at(first, "Incomplete Regional Tree List");
    DVector bv;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c) || !in_region(m, c, fm.region)) continue;
        m.load_cell(e.cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        const Tree* t = given == 1 ? first : trees.get(e.cx.region);
        if (!t) script_error_at(first, "Incomplete Regional Tree List");
        QuadraturePoints& q = e.quadrature;
        const int nb = e.cx.function_count;
        {
            PointRestore restore{e};
            for (int i = 1; i <= q.volume_count; i++) {
                CellPoint& p = q.volume[i];
                e.set_point(&p);
                // The weight is folded in once per point, so the tree is evaluated once and its
                // value shared by all functions of the cell.
                const double v = e.eval_root(t) * p.weight;
                QuadraturePoints::basis_values_at(p, bv, 0, 0, 0);
                for (int a = 1; a <= nb; a++) {
                    const int r = fm.map[e.cx.ecofix[a]];
                    if (r > 0) rhs[r] += v * bv[a];
                }
            }
        }
        // Counts cell numbers, so the test is passed over when such a cell is dead or outside the
        // region.
        if (c % 65536 == 0) pd.test_interrupt();
    }
    if (fixed && variable > 0 && e.solution && e.solution->values &&
        variable <= e.solution->values->length() && e.solution->values->elem[variable]) {
        // Replaces the sums gathered above in the fixed rows by the solution's own coefficients.
        // Those rows are unit rows, so the solve returns these values.
        const DVector& u = *e.solution->values->elem[variable];
        for (int r = 1; r <= rows; r++)
            if (fm.fixed.test(r) && fm.list[r] <= u.length()) rhs[r] = u[fm.list[r]];
    }
    const bool timing = pd.formulas && pd.formulas->timing_on();
    if (timing) log_printf("Timing: Fit RHS ms=%d\n", GlobalData::elapsed_ms(start));
    SolverControls settings;
    const double overshoot = pd.OVERSHOOT > 0 ? pd.OVERSHOOT : 1e-3;
    const double errlim = pd.ERRLIM > 0 ? pd.ERRLIM : 0.002;
    // The tolerance is the product of the two settings, 2e-6 with the fallbacks used for settings
    // that are not positive. The iteration limit grows with the root of the size: 10000 rows allow
    // 600.
    settings.set_limits(overshoot * errlim, 0, (int)std::sqrt((double)rows) + 500);
    SparseCG solver;
    solver.apply_settings(settings);
    solver.set_matrix(&fm.matrix, "Fit");
    const int status = solver.cg(x, rhs);
    // A failed solve is logged and not raised; the iterate reached so far is still stored in the
    // result.
    if (status < 0)
        log_printf("Fit: the projection solve ended with %s after %d iterations\n",
                   SparseCG::status_name(solver.status), solver.iterations);
    if (timing)
        log_printf("Timing: Fit %d CG Iterations DOF=%d ms=%d\n", solver.iterations, rows,
                   GlobalData::elapsed_ms(start));
    // The result only grows, with zeros in its new part. Coefficients outside the matrix keep what
    // the caller had there, so regions can be fitted one after another into the same vector.
    if (result.length() < m.meshdof) {
        const int old = result.length();
        result.resize(m.meshdof, m.meshdof);
        for (int g = old + 1; g <= m.meshdof; g++)
            result[g] = 0;
    }
    for (int r = 1; r <= rows; r++)
        result[fm.list[r]] = x[r];
}

// A fit outside the records. Variable 0 leaves all regions active and no coefficient fixed, and
// the boundary term goes along with the smoothing.
void fit_standalone(PDEData& pd, const EvalSolution& solution, double time, FitMatrix& fm,
                    int region, const Tree* smoothing, DVector& result, const TreeVector& trees) {
    // Both steps use this context's evaluator, which is given back when the function ends.
    MeshFitContext ctx(pd, solution, time, false);
    fit_matrix(pd, ctx.evaluator(), fm, region, smoothing, 0, smoothing != nullptr);
    fit(pd, ctx.evaluator(), fm, result, trees, 0, false);
}

} // namespace Fit

MeshGeometryContext::MeshGeometryContext(PDEData& pd) : pd_(pd), mesh_(mesh_of(pd)) {}

int MeshGeometryContext::dimension() const {
    // The problem's dimension has precedence; the mesh's serves when none is set.
    return pd_.dimension > 0 ? pd_.dimension : mesh_.dim;
}

// This base context owns no evaluator, so evaluating, locating and placing a point are errors
// here. MeshFitContext supplies the three.
double MeshGeometryContext::eval(const Tree*) {
    Exec_Error("The mesh sweeps of the fit records evaluate no expression");
}

int MeshGeometryContext::find_cell(const DPoint3&, double&) {
    Exec_Error("The mesh sweeps of the fit records locate no point");
}

void MeshGeometryContext::set_position(const DPoint3&, int) {
    Exec_Error("The mesh sweeps of the fit records place no point");
}

int MeshGeometryContext::cell_region(int cell) const {
    // An out-of-range cell gives region 0.
    return cell >= 1 && cell <= mesh_.ncells ? (int)mesh_.cellreg[cell] : 0;
}

int MeshGeometryContext::cell_count() const {
    return mesh_.ncells;
}

bool MeshGeometryContext::live_cell(int cell) const {
    return mesh_.is_live_cell(cell);
}

DPoint3 MeshGeometryContext::cell_node(int cell, int k) const {
    return mesh_.pos[mesh_.nodix(cell, k)];
}

int MeshGeometryContext::side_boundary(int cell, int k) const {
    return mesh_.cell_side_bdid(cell, k);
}

bool MeshGeometryContext::side_curved(int cell, int k) const {
    // A side of the curved kind whose bulge is zero is reported as straight.
    const int s = mesh_.sidix(cell, k);
    return mesh_.curved && s >= 1 && s <= mesh_.sidekind.length() && mesh_.sidekind[s] == 2 &&
           mesh_.bulge.length() >= s &&
           (mesh_.bulge[s].x != 0 || mesh_.bulge[s].y != 0 || mesh_.bulge[s].z != 0);
}

DPoint3 MeshGeometryContext::side_bulge(int cell, int k) const {
    // A zero vector stands for a straight side. The checks go from the mesh to the cell to the
    // side, so the side's index is looked up only where a bulge can exist.
    if (mesh_.dim != 2 || !mesh_.curved || !mesh_.validsides) return {0, 0, 0};
    if (!(mesh_.cellflags.elem[cell] & mesh_flag::curved)) return {0, 0, 0};
    const int s = mesh_.sidix(cell, k);
    return s >= 1 && s <= mesh_.bulge.length() ? mesh_.bulge[s] : DPoint3{0, 0, 0};
}

void MeshGeometryContext::warn(const char* title, const char* text) {
    // A batch child writes the warning to the log; otherwise it goes through the pausing dialog.
    if (pd_.batch_child)
        log_printf("%s: %s\n", title, text);
    else
        pd_.pause_quit(text, true);
}

void MeshGeometryContext::poll_interrupt() {
    pd_.test_interrupt(thread_number());
}

MeshFitContext::MeshFitContext(PDEData& pd, const EvalSolution& solution, double time,
                               bool use_pool)
    : MeshGeometryContext(pd), solution_(solution), time_(time), use_pool_(use_pool) {
    fill_eval_problem(problem_, pd, &solution, time);
    // Tested before an evaluator is taken: the destructor does not run after a failed
    // construction, so there is nothing to give back at this point.
    if (!problem_.rules[0])
        Exec_Error("The fit and integral records are evaluated before the quadrature rules of "
                   "the run are set");
    // Comes after the problem is filled, so the links to the records are the last ones set.
    Fit::bind(problem_, pd);
    e_ = Evaluator::get_evaluator(thread_number());
    // The evaluator gets the address of a member, so the context has to stay in place as long as
    // the evaluator is bound to it.
    e_->bind(&problem_);
    e_->set_mesh(mesh_);
    e_->set_solution(&solution_, time_);
    e_->current = e_->context = nullptr;
}

MeshFitContext::~MeshFitContext() {
    if (e_) Evaluator::release_evaluator(e_);
}

double MeshFitContext::eval(const Tree* tree) {
    // The value at the point last placed; the caller has loaded a cell and set the position
    // before.
    return e_->eval_root(tree);
}

void MeshFitContext::load(int cell) {
    // The slices belong to the cell just loaded, so the two calls go together and in this order.
    mesh_.load_cell(e_->cx, cell);
    e_->load_slices();
}

// The cell holding the point through the mesh's point location (tolerance 0.01,
// the nearest cell as fallback, negated), with the smallest local coordinate of the
// point in it.
int MeshFitContext::find_cell(const DPoint3& p, double& min_local) {
    // The search structure must be ready before the search below.
    mesh_.finder.build_finder(mesh_, "validate_fits");
    e_->restore_point();
    CellPoint& at = e_->cx.point;
    const int cell = mesh_.finder.find_cell(at, p, 0.01, true, 0);
    min_local = 1e300;
    // Takes the smallest of the dimension + 1 coordinates. A negative result means the point lies
    // outside the cell: (0.5, 0.6, -0.1) gives -0.1.
    for (int k = 0; k <= dimension() && k < 4; k++)
        min_local = std::min(min_local, at.local.lam[k]);
    return cell;
}

void MeshFitContext::set_position(const DPoint3& point, int cell) {
    // The cell is loaded before the point is set, because the point's local coordinates are those
    // of the loaded cell.
    load(cell);
    e_->restore_point();
    e_->cx.point.set_global(point);
}

int MeshFitContext::load_cell(int cell) {
    load(cell);
    // The number of functions tells the caller how far k may run in at_coefficient.
    return e_->cx.function_count;
}

DPoint3 MeshFitContext::at_coefficient(int k) {
    e_->restore_point();
    // Uses the cell loaded last, so load_cell has to come before. Only the local place of
    // coefficient k is wanted, hence the two null arguments.
    e_->cx.point.set_local(mesh_.coef_shape(k, e_->cx.cell, nullptr, nullptr));
    return e_->cx.point.position;
}

// Computes a record according to its operator. False means that this kind, or this kind in this
// dimension, is not handled here. Kinds that store values per coefficient or cell are stamped with
// the id of the current basis, which ties the values to it.
bool MeshFitContext::validate_kind(FitRecord& r) {
    const int d = dimension();
    switch (r.op) {
    case op::fitfun:
        project(r);
        return true;
    case op::SAVE:
        do_save(r);
        r.stamp = mesh_.ubasis->id;
        return true;
    case op::LUMP:
        lump(r);
        r.stamp = mesh_.ubasis->id;
        return true;
    case op::volint:
        volume_integral(r);
        return true;
    case op::bdryint:
        // In one dimension the integral is taken over the cells; in three it runs along the legs
        // on domain edges.
        if (d == 1) {
            volume_integral(r);
            return true;
        }
        if (d == 3) {
            edge_integral3(r, false);
            return true;
        }
        if (d != 2) return false;
        side_integral2(r, false);
        return true;
    case op::surfint:
        if (d != 3) return false;
        surface_integral3(r);
        return true;
    case op::Edgedistop:
        if (d == 3) {
            edge_integral3(r, true);
            return true;
        }
        if (d != 2) return false;
        side_integral2(r, true);
        return true;
    case op::errorval:
        // Nothing is computed for this kind; the stamp alone is brought up to date.
        r.stamp = mesh_.ubasis->id;
        return true;
    case op::jelem:
        jacobian(r);
        r.stamp = mesh_.ubasis->id;
        return true;
    default:
        return false;
    }
}

void MeshFitContext::volume_integral(FitRecord& r) {
    TRACE_FN("Fit::volume_integral");
    r.value = 0;
    double sum = 0;
    for (int c = 1; c <= mesh_.ncells; c++) {
        // Stands before the tests that skip cells, so the interrupt is polled every 256 cell
        // numbers even across long runs of dead or unselected cells.
        if ((c & 255) == 0) poll_interrupt();
        if (!mesh_.is_live_cell(c)) continue;
        const int g = mesh_.cellreg[c];
        if (!r.selected_regions.test(g)) continue;
        load(c);
        e_->quadrature.volume_weights();
        sum += volume_sum(*e_, r.tree_for(g));
    }
    // Stored at the end, so a sweep broken off by an exception leaves 0 and not a partial sum.
    r.value = sum;
}

// Each leg on a selected domain edge once, from the first selected cell met; a
// line shared by several selected regions is still counted once, in full. With
// the distance flag the legs also build the path's distance table.
void MeshFitContext::edge_integral3(FitRecord& r, bool distance) {
    TRACE_FN("Fit::edge_integral3");
    r.value = 0;
    std::vector<PathPiece> found;
    // path_distances walks the node lists of the edges, so they are built first.
    if (distance) mesh_.build_enodelist();
    // One mark per leg, because many cells share a leg and each of them would add it again.
    std::vector<uint8_t> done((size_t)mesh_.nlegs + 1, 0);
    double sum = 0;
    for (int c = 1; c <= mesh_.ncells; c++) {
        if ((c & 255) == 0) poll_interrupt();
        if (!mesh_.is_live_cell(c)) continue;
        const int g = mesh_.cellreg[c];
        if (!r.selected_regions.test(g)) continue;
        bool loaded = false;
        for (int k = 1; k <= 6; k++) {
            const int l = mesh_.legix(c, k);
            if (l < 1 || l > mesh_.nlegs || done[(size_t)l] || mesh_.legkind[l] != 2) continue;
            const int id = mesh_.lbdid[l];
            if (id <= 0 || !r.selected_edges.test(id)) continue;
            // Most cells have no selected leg, so loading waits until one is found.
            if (!loaded) {
                load(c);
                loaded = true;
            }
            e_->quadrature.leg_weights(k);
            PointRestore restore{*e_};
            const double v = e_->quadrature.leg_integrate(
                [&](CellPoint& p) {
                    e_->set_point(&p);
                    return e_->eval_root(r.tree_for(g));
                },
                k, true);
            sum += v;
            // Marked after the integral succeeded; neighbouring cells then pass over the leg.
            done[(size_t)l] = 1;
            if (distance) {
                int a = 0, b = 0;
                mesh_.cell_leg_nodes(c, k, a, b);
                // Keeps the cell and slot the value came from, since edge_distance looks the piece
                // up by them.
                found.push_back({id, c, k, a, b, v});
            }
        }
    }
    r.value = distance ? path_distances(r, mesh_, found) : sum;
}

// The selected boundary faces from the cells of the selected regions; a face
// between two selected regions counts half from each side.
void MeshFitContext::surface_integral3(FitRecord& r) {
    TRACE_FN("Fit::surface_integral3");
    r.value = 0;
    double sum = 0;
    int started = 0;
    each_selected_side(
        mesh_, r, r.selected_faces, 4,
        [&](int c) {
            // Counts the cells that have a selected face, not cell numbers, so the poll follows
            // the real work.
            if ((++started & 255) == 0) poll_interrupt();
            load(c);
            e_->quadrature.surface_weights();
        },
        [&](int, int k, int g, double w) { sum += w * side_sum(*e_, r.tree_for(g), k); });
    r.value = sum;
}

void MeshFitContext::side_integral2(FitRecord& r, bool distance) {
    TRACE_FN("Fit::side_integral2");
    std::vector<PathPiece> found;
    if (distance) mesh_.build_enodelist();
    // The cell across a contact side, for the terms that read both sides.
    struct ImageEvaluator {
        Evaluator* e = nullptr;
        // Gives the second evaluator back on every way out, an exception included.
        ~ImageEvaluator() {
            if (e) Evaluator::release_evaluator(e);
        }
    } image;
    // The second evaluator is set up like the first, with the same problem, mesh and solution, so
    // both sides of a contact are read at the same state. Problems without contact conditions do
    // without it.
    if (pd_.contact_conditions) {
        image.e = Evaluator::get_evaluator(thread_number());
        image.e->bind(&problem_);
        image.e->set_mesh(mesh_);
        image.e->set_solution(&solution_, time_);
        image.e->current = image.e->context = nullptr;
    }
    double sum = 0;
    each_selected_side(
        mesh_, r, r.selected_edges, 3,
        [&](int c) {
            load(c);
            e_->quadrature.surface_weights();
        },
        [&](int c, int k, int g, double w) {
            const int n = mesh_.nabor(c, k);
            const int s = mesh_.sidix(c, k);
            // Pairing needs the second evaluator, a negative neighbour and a side flagged for a
            // jump. Otherwise k2 is 0 and the side is integrated by itself.
            const int k2 = image.e && n < 0 && s >= 1 && (mesh_.sideflags[s] & mesh_flag::side_jump)
                               ? mesh_.image_slot(c, k)
                               : 0;
            if (k2) {
                // The neighbour number is negated across a contact: -12 stands for cell 12.
                mesh_.load_cell(image.e->cx, -n);
                image.e->load_slices();
                image.e->quadrature.surface_weights();
                // Both cells have their surface weights by now, which the pairing of their side
                // points builds on.
                e_->quadrature.pair_side(k, image.e->quadrature, k2);
            }
            const double v = w * side_sum(*e_, r.tree_for(g), k);
            // Undone at once, so the next side of this cell starts without the image.
            if (k2) e_->quadrature.unpair_side(k);
            sum += v;
            if (distance)
                found.push_back({mesh_.cell_side_bdid(c, k), c, k, (int)mesh_.nodix(c, k % 3 + 1),
                                 (int)mesh_.nodix(c, (k + 1) % 3 + 1), v});
        });
    r.value = sum;
    if (!distance) return;
    // With distances asked for, the length covered along the path replaces the plain sum.
    r.value = path_distances(r, mesh_, found);
}

void MeshFitContext::do_save(FitRecord& r) {
    TRACE_FN("Fit::do_save");
    // r.order is the highest coefficient level kept; 0 keeps them all. The tree is chosen by the
    // region of the cell being collocated, so neighbouring regions can bring different values to a
    // shared coefficient, which are then averaged.
    collocate(r, r.order, [&](int c) {
        const Tree* t = r.tree_for(mesh_.cellreg[c]);
        return e_->eval_root(t);
    });
}

// The record's value vector from the values at the cells' coefficient points (the
// point placed in the loaded cell), collocated in each cell and averaged over the
// cells that share a coefficient; coefficients above level order (when above 0)
// are left 0.
void MeshFitContext::collocate(FitRecord& r, int order, const std::function<double(int)>& at) {
    const int C = mesh_.meshdof;
    r.values.resize(C, C > 0 ? C : 1);
    r.values.fill(0);
    // Counts the cells that contribute to each coefficient, for the mean at the end.
    std::vector<uint16_t> counts((size_t)C + 1, 0);
    DVector point_values;
    const BasisKind* kind = mesh_.ubasis;
    // The table of points is built at first need.
    if (!kind->nodes) BasisTable::build();
    for (int c = 1; c <= mesh_.ncells; c++) {
        if (!mesh_.is_live_cell(c)) continue;
        load(c);
        const int nb = e_->cx.function_count;
        point_values.resize(nb, nb);
        for (int k = 1; k <= nb; k++) {
            // Restored for each point, because evaluating the tree may have moved the evaluator
            // elsewhere.
            e_->restore_point();
            // The basis table's point, where the collocation below takes it.
            e_->cx.point.set_local((*kind->nodes)[k]);
            point_values[k] = at(c);
        }
        // Turns values at the points into coefficients of the basis, which are read from tslice
        // below. A singular system is an error.
        if (!e_->cx.nodal_to_coefficients(point_values))
            Exec_Error("SAVE: the collocation of a cell's values is singular");
        for (int k = 1; k <= nb; k++) {
            // The level sits in bits 8 and 9 of the function's code: a code of 0x200 has level 2.
            const int level = (kind->codes[k - 1] >> 8) & 3;
            const int g = e_->cx.ecofix[k];
            if (g < 1 || g > C) continue;
            if (order <= 0 || level <= order) r.values[g] += e_->cx.tslice[k];
            // Counted even when the level is left out, which does no harm as the sum is then 0.
            counts[(size_t)g]++;
        }
    }
    // Two cells giving 2 and 4 to a shared coefficient leave 3. Coefficients no live cell touches
    // stay 0.
    for (int g = 1; g <= C; g++)
        r.values[g] = counts[(size_t)g] ? r.values[g] / counts[(size_t)g] : 0;
}

// JACOBIAN(u, v): the Jacobian of the map from the mesh's reference coordinates
// (where its nodes stood before it moved) to the field u (one dimension) or to (u, v)
// (two dimensions).  Each cell's straight map gives its value, the nodes take the
// mean of their cells' weighted by the cells' reference measure, and the record holds
// the nodal values' linear interpolation in the mesh's basis.
void MeshFitContext::jacobian(FitRecord& r) {
    TRACE_FN("Fit::jacobian");
    // For this kind the record's number and order fields carry the two variable numbers.
    const int u = (int)r.number, v = r.order;
    const int F = pd_.variables.field_count();
    const int d = mesh_.dim;
    if (d != 1 && d != 2)
        script_error(&r.loc, "JACOBIAN is defined in one and two dimensions, not in %d", d);
    // v is checked in one dimension too, although only u is used there.
    if (u < 1 || u > F || v < 1 || v > F || !solution_.values)
        script_error(&r.loc, "JACOBIAN needs two field variables (variables %d and %d)", u, v);
    const DVectorV& rows = *solution_.values;
    // The nodal value of a variable, read through the coefficient that belongs to the node; 0
    // where the node has none.
    auto value = [&](int var, int node) {
        const int g = mesh_.nodecoflist.length() > 0 ? mesh_.nodecoflist[1][node] : 0;
        const DVector& row = *rows[var];
        return g >= 1 && g <= row.length() ? row[g] : 0.0;
    };
    std::vector<double> sum((size_t)mesh_.nnodes + 1, 0), weight((size_t)mesh_.nnodes + 1, 0);
    for (int c = 1; c <= mesh_.ncells; c++) {
        if (!mesh_.is_live_cell(c)) continue;
        const int n1 = mesh_.nodix(c, 1), n2 = mesh_.nodix(c, 2),
                  n3 = d == 2 ? mesh_.nodix(c, 3) : 0;
        const DPoint3 &X1 = mesh_.reference_position(n1), &X2 = mesh_.reference_position(n2);
        double J = 0, w = 0;
        if (d == 1) {
            const double h = X2.x - X1.x;
            // A cell of no length in the reference mesh has no slope and gives its nodes nothing.
            if (h == 0) continue;
            J = (value(u, n2) - value(u, n1)) / h;
            w = std::fabs(h);
        } else {
            const DPoint3& X3 = mesh_.reference_position(n3);
            const double ax = X2.x - X1.x, ay = X2.y - X1.y, bx = X3.x - X1.x, by = X3.y - X1.y;
            // Twice the signed area of the reference triangle, and the determinant of the system
            // for the gradients.
            const double D = ax * by - bx * ay;
            if (D == 0) continue;
            // Solves the two equations that the differences along the edges a and b set for a
            // linear field. On the triangle (0,0), (1,0), (0,1), u = 2x and v = 3y give ux = 2 and
            // vy = 3, so J is 6.
            auto grad = [&](int var, double& gx, double& gy) {
                const double f1 = value(var, n1), f2 = value(var, n2) - f1,
                             f3 = value(var, n3) - f1;
                gx = (f2 * by - f3 * ay) / D;
                gy = (f3 * ax - f2 * bx) / D;
            };
            double ux, uy, vx, vy;
            grad(u, ux, uy);
            grad(v, vx, vy);
            J = ux * vy - uy * vx;
            w = std::fabs(D) / 2;
        }
        // In one dimension n3 is 0 and is passed over.
        for (int n : {n1, n2, n3}) {
            if (n < 1) continue;
            sum[(size_t)n] += w * J;
            weight[(size_t)n] += w;
        }
    }
    // A mean weighted by size: J = 1 on area 1 and J = 4 on area 2 give (1 + 8) / 3 = 3.
    for (int n = 1; n <= mesh_.nnodes; n++)
        if (weight[(size_t)n] > 0) sum[(size_t)n] /= weight[(size_t)n];
    // Order 0 keeps all levels. The nodal means are interpolated with the point's local
    // coordinates, which collocate has just set.
    collocate(r, 0, [&](int c) {
        const LocalCoords& l = e_->cx.point.local;
        double x = 0;
        for (int k = 1; k <= d + 1; k++)
            x += l.lam[k - 1] * sum[(size_t)mesh_.nodix(c, k)];
        return x;
    });
}

namespace {

// What the threads of a LUMP share. The pointers lead into the context that started the job, which
// has to outlive the work; each thread writes the values of its own cells.
struct LumpJob {
    PDEData* pd;
    CompMesh* mesh;
    EvalProblem* problem;
    const EvalSolution* solution;
    double time;
    FitRecord* record;
};

void lump_cells(LumpJob& job, Evaluator& e, int first, int last) {
    CompMesh& m = *job.mesh;
    for (int c = first; c <= last; c++) {
        if (!m.is_live_cell(c)) continue;
        m.load_cell(e.cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        const double v = volume_sum(e, job.record->tree_for(m.cellreg[c]));
        // The integral divided by the cell's measure is its mean, so a constant tree gives that
        // constant in each cell. Both ends of the range are included, and dead cells keep what
        // they had.
        job.record->values[c] = v / e.cx.cell_area(m.dim);
    }
}

int lump_thread(void* data, int first, int last, int, int thread) {
    LumpJob& job = *static_cast<LumpJob*>(data);
    // A thread can be handed an empty range; it then takes no evaluator.
    if (last < first) return 0;
    // Each thread works with an evaluator of its own, because loading a cell changes it. The guard
    // gives it back.
    EvaluatorGuard e(Evaluator::get_evaluator(thread));
    e->bind(job.problem);
    e->set_mesh(*job.mesh);
    e->set_solution(job.solution, job.time);
    e->current = e->context = nullptr;
    lump_cells(job, *e, first, last);
    return 0;
}

} // namespace

void MeshFitContext::lump(FitRecord& r) {
    TRACE_FN("Fit::lump");
    const int cells = mesh_.ncells;
    // The array is sized before any thread starts, since the threads write into it by cell number
    // and must not resize it. It grows but does not shrink.
    if (r.values.length() < cells) {
        const int old = r.values.length();
        r.values.resize(cells, cells);
        for (int c = old + 1; c <= cells; c++)
            r.values[c] = 0;
    }
    // The job lives on this stack frame, so the parallel call must not return before its threads
    // are done.
    LumpJob job{&pd_, &mesh_, &problem_, &solution_, time_, &r};
    // Without permission, a job or a pool with threads, the cells are done here with the context's
    // own evaluator and the same function.
    ServiceThreadVector* pool = use_pool_ && pd_.job ? pd_.job->pool : nullptr;
    if (pool && pool->count() > 0)
        pool->parallel_service(&lump_thread, &job, cells, "dolumpthread");
    else
        lump_cells(job, *e_, 1, cells);
}

// A FIT record over the whole mesh: region 0 takes all cells, and the record's second tree, when
// present, is the smoothing length and brings the boundary term along.
void MeshFitContext::project(FitRecord& r) {
    TRACE_FN("Fit::project");
    Fit::FitMatrix fm;
    Fit::fit_matrix(pd_, *e_, fm, 0, r.second, 0, r.second != nullptr);
    r.values.resize(mesh_.meshdof, mesh_.meshdof > 0 ? mesh_.meshdof : 1);
    // Cleared so that no coefficient of an earlier fit survives; fit itself writes only those in
    // the matrix.
    r.values.fill(0);
    Fit::fit(pd_, *e_, fm, r.values, r.regional, 0, r.second != nullptr);
    r.stamp = mesh_.ubasis->id;
}
