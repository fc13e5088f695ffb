// The data the reconnection scores read: the triangle shapes now and one step
// ahead, the reference areas, the node scales from the size field and the
// regions' border lists; and the installation of these services on a mesh.
#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/EvaluatorProblem.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "math/TriShape.h"
#include "problem/JobRecord.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"
#include "solve/CGSolve.h"
#include "runtime/PoolLoop.h"
#include "runtime/TraceStack.h"

namespace {

// The shape of a triangle; a collapsed one keeps the record of its current
// shape with no area and an unbounded ratio, so that it scores as the worst.
void shape_of(TriShape& t, const DPoint3& a, const DPoint3& b, const DPoint3& c,
              const TriShape* fallback) {
    // Twice the signed area, from x and y alone. Only an exact zero counts as collapsed: (0,0),
    // (1,0), (2,0) gives 1*0 - 0*2 = 0, while a thin sliver is evaluated like any other triangle.
    const double k = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (k == 0 && fallback) {
        t = *fallback;
        t.area = t.area2 = 0;
        t.ratio = 1e300;
        return;
    }
    t.evaluate({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
}

bool cell_eligible(const CompMesh& m, int c) {
    return m.reconnect && m.is_live_cell(c) && reconnect::region_any(m, m.cellreg.elem[c]);
}

// The cell's data after its nodes' scales are current.
void triangle_data(CompMesh& m, int c) {
    // The arrays written here are indexed by cell without a check, so they must already reach c;
    // prepare_reconnections sizes them before it fills them.
    const int a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
    TriShape& now = m.circles[c];
    // Must be filled before the predicted shape below, which falls back on it when the triangle
    // collapses within the step.
    shape_of(now, m.pos.elem[a], m.pos.elem[b], m.pos.elem[d], nullptr);
    auto scale = [&](int n) { return n <= m.nodescale.length() ? m.nodescale.elem[n] : 0.0; };
    const double s1 = scale(a), s2 = scale(b), s3 = scale(d);
    // Half the mean square of the three scales: 1, 2 and 3 give (1 + 4 + 9) / 3 * 0.5 = 2.33. The
    // scales are read before CELLSCALE lowers them below.
    m.refarea.elem[c] = (s1 * s1 + s2 * s2 + s3 * s3) / 3 * 0.5;
    const double dt = reconnect::time_step(m);
    shape_of(m.xcircles[c], reconnect::predicted(m, a, dt), reconnect::predicted(m, b, dt),
             reconnect::predicted(m, d, dt), &now);
    const PDEData* pd = reconnect::problem_of(m);
    if (!pd || !pd->CELLSCALE_given || m.nodescale.length() < m.nnodes) return;
    // The floor keeps the division defined for a zero measure or a cell past the table. Otherwise
    // a measure twice as large halves h, and an area four times as large doubles it.
    const double M = std::max(1e-37, c <= m.measure.length() ? m.measure.elem[c] : 0.0);
    const double xerr = CGSolve::error_limit(*pd);
    const double h = xerr / M * std::sqrt(std::fabs(now.area) / 0.21650635) * pd->CELLSCALE;
    for (int n : {a, b, d})
        m.nodescale.elem[n] = std::min(m.nodescale.elem[n], h);
}

// Adds the positive mesh controls of a list to another, once each.
void add_controls(NVector& to, const NVector& from) {
    // Adding {0, 3, -2, 5} to {3} gives {3, 5}.
    for (int i = 1; i <= from.length(); i++)
        if (from.elem[i] > 0) to.add_unique(from.elem[i]);
}

// The reconnection services installed on a mesh: an evaluator of its own
// for the splits and merges outside the driver.
struct ReconnectWork {
    PDEData* pd;
    EvalProblem bound;
    std::unique_ptr<Evaluator> evaluator;
    explicit ReconnectWork(PDEData& p) : pd(&p) {}
    Evaluator* get() {
        // Made at the first request and reused afterwards. The bound problem is filled before its
        // address is handed over, and being declared before the evaluator it is destroyed after
        // it.
        if (!evaluator) {
            fill_eval_problem(bound, *pd, nullptr, 0);
            evaluator = std::make_unique<Evaluator>();
            evaluator->bind(&bound);
        }
        return evaluator.get();
    }
};

} // namespace

// Renews the three node scales first, because the reference area is computed from them.
// mark_relinked comes here through the two-dimensional cell_data entry, and install_reconnection
// makes it the mesh's callback. A cell that is not eligible keeps the data it had.
void CompMesh::triangle_reconnect_data(int c, Evaluator* e) {
    if (!cell_eligible(*this, c)) return;
    for (int k = 1; k <= 3; k++)
        CompRefine::update_nodescale(*this, nodix(c, k), e);
    triangle_data(*this, c);
}

namespace reconnect {

void prepare_cell_data(CompMesh& m, Evaluator* e) {
    TRACE_FN_HINT("reconnect::prepare_cell_data", m.owner_thread);
    const PDEData* pd = problem_of(m);
    if (m.dim == 3 && !(pd && pd->CELLSCALE_given)) {
        // The shapes on the pool; each node's scale, the same whichever cell
        // renews it, renewed once after (the size field's evaluator is the
        // caller's).
        std::vector<uint8_t> looked(size_t(m.ncells) + 1, 0);
        // Each range writes only the bytes of its own cells, so the workers need no lock here; the
        // bits of a vector of bool would share words between ranges. Without a job the pool is
        // null.
        pool_loop::run(
            pd && pd->job ? pd->job->pool : nullptr, m.ncells, "reconnect::cell_shapes",
            [&](int first, int last) {
                for (int c = first; c <= last; c++)
                    looked[size_t(c)] = CompRefine_3d::shape_of_cell(m, c);
            },
            least_pooled);
        std::vector<uint8_t> renewed(size_t(m.nnodes) + 1, 0);
        for (int c = 1; c <= m.ncells; c++) {
            if (!looked[size_t(c)]) continue;
            for (int k = 1; k <= 4; k++) {
                const int n = m.nodix(c, k);
                if (renewed[size_t(n)]) continue;
                renewed[size_t(n)] = 1;
                CompRefine::update_nodescale(m, n, e);
            }
        }
        return;
    }
    // What reaches this point is three dimensions with CELLSCALE, or a dimension without a table,
    // where t is null and the loop ends at once.
    if (m.dim != 2) {
        const ReconnectOperations* t = CompRefine::operations_for(m.dim);
        for (int c = 1; c <= m.ncells && t; c++)
            if (m.is_live_cell(c)) t->cell_data(m, c, e);
        return;
    }
    // With CELLSCALE each cell lowers its nodes' scales after they are renewed,
    // so the cells go one by one; otherwise every node's scale is the same
    // whichever cell renews it, and is renewed once.
    if (pd && pd->CELLSCALE_given) {
        for (int c = 1; c <= m.ncells; c++)
            m.triangle_reconnect_data(c, e);
        return;
    }
    std::vector<uint8_t> renewed(size_t(m.nnodes) + 1, 0);
    for (int c = 1; c <= m.ncells; c++) {
        if (!cell_eligible(m, c)) continue;
        for (int k = 1; k <= 3; k++) {
            const int n = m.nodix(c, k);
            if (renewed[size_t(n)]) continue;
            renewed[size_t(n)] = 1;
            CompRefine::update_nodescale(m, n, e);
        }
        triangle_data(m, c);
    }
}

namespace {

// The neighbour lists of the scan in progress on this thread.
struct NeighbourCache {
    const CompMesh* mesh = nullptr;
    std::vector<LVector> lists;
    std::vector<uint8_t> made;
};
// One per thread, so pooled ranges fill their lists without locking.
thread_local NeighbourCache neighbour_cache;

} // namespace

// One scope at a time serves a thread. A second would take the cache over, and once it ended
// neighbours() would build each list afresh for the first.
NeighbourScope::NeighbourScope(const CompMesh& m) {
    NeighbourCache& c = neighbour_cache;
    c.mesh = &m;
    if (c.lists.size() < size_t(m.nnodes) + 1) c.lists.resize(size_t(m.nnodes) + 1);
    // Clearing the flags is what discards the previous scan's lists; their contents and storage
    // stay until each is made again.
    c.made.assign(size_t(m.nnodes) + 1, 0);
}

NeighbourScope::~NeighbourScope() {
    neighbour_cache.mesh = nullptr;
}

// Read the returned reference, not own, which is filled only when the cache does not serve the
// node. Two calls given the same own can overwrite each other's result.
const LVector& neighbours(const CompMesh& m, int n, LVector& own) {
    NeighbourCache& c = neighbour_cache;
    if (c.mesh != &m || n < 1 || size_t(n) >= c.made.size()) {
        m.node_neighbours(own, n);
        return own;
    }
    LVector& list = c.lists[size_t(n)];
    if (!c.made[size_t(n)]) {
        m.node_neighbours(list, n);
        c.made[size_t(n)] = 1;
    }
    return list;
}

BorderSizes::BorderSizes(CompMesh& m, int regions)
    : m_(m), bulgescale_(problem_of(m) ? problem_of(m)->BULGESCALE : 0.1),
      tol_(m.domain ? m.domain->tol.effective : 0), working_(size_t(m.nnodes) + 1, 1e37),
      marked_(size_t(m.nnodes) + 1, 0) {
    m.borderfeatures.name = "borders";
    m.borderfeatures.Resize(regions, regions);
    for (int r = 1; r <= regions; r++)
        m.borderfeatures[r].xresize(0, m.borderfeatures[r].capacity());
}

void BorderSizes::limit(double& sp, double& sq, double L, double H) const {
    // The negated test also turns away an H that is not a number. With a tolerance of zero or
    // more, H is positive at the division below.
    if (!(H > tol_)) return;
    // With a factor of 0.1, L = 2 and H = 0.1 the limit is 0.1 * 0.5 * 4 / 0.1 = 2; twice the
    // bulge height halves it.
    const double limit = bulgescale_ * 0.5 * L * L / H;
    sp = std::min(sp, limit);
    sq = std::min(sq, limit);
}

void BorderSizes::lower(int n, double size) {
    // The size outlasts next(), which clears only the marks, so a node shared by two edges enters
    // the second with the smallest size met so far.
    working_[size_t(n)] = std::min(working_[size_t(n)], size);
    if (!marked_[size_t(n)]) {
        marked_[size_t(n)] = 1;
        touched_.push_back(n);
    }
}

void BorderSizes::append_to(int r) {
    if (r < 1 || r > m_.borderfeatures.length()) return;
    LDVector& list = m_.borderfeatures[r];
    for (int n : touched_)
        list.push(n, working_[size_t(n)]);
}

void BorderSizes::next() {
    for (int n : touched_)
        marked_[size_t(n)] = 0;
    touched_.clear();
}

} // namespace reconnect

namespace CompRefine {

// The callback holds the mesh by reference and the problem by pointer, so both must outlive it and
// the mesh must stay where it is. Copies of the callback share one evaluator, which is not built
// until the first call.
void install_reconnection(CompMesh& m, PDEData& pd) {
    auto work = std::make_shared<ReconnectWork>(pd);
    m.reconnect_data = [&m, work](int c) { m.triangle_reconnect_data(c, work->get()); };
}

void update_nodescale(CompMesh& m, int n, Evaluator* e) {
    if (!m.reconnect || !m.is_live_node(n) || m.nodescale.length() < n || !m.domain) return;
    const LVector& cells = m.nodecells[n];
    if (cells.length() == 0) return;
    const Domain& d = *m.domain;
    static const LDVector no_features;
    auto features = [&](int r) -> const LDVector& {
        return r >= 1 && r <= m.borderfeatures.length() ? m.borderfeatures[r] : no_features;
    };
    auto region_controls = [&](int r) -> const NVector* {
        const Region* g = r >= 1 && r <= d.regions.count ? d.regions.items[r] : nullptr;
        return g ? &g->spaces : nullptr;
    };
    const DPoint3& p = m.pos.elem[n];
    auto size_in = [&](int r, const NVector* controls) {
        if (m.dim == 3 && r >= 1 && r <= m.borderboxes.count && m.validborderboxes)
            return m.boxed_bspace_feature(p, features(r), m.borderboxes[r], controls, e);
        return m.bspace_feature(p, features(r), controls, e);
    };
    // The first cell exists because an empty list returned above. A node of kind 0 is sized in
    // that cell's region alone; the others take the smallest size over all the regions around
    // them.
    const int kind = m.nodekind.elem[n], first = m.cellreg.elem[cells.elem[1]];
    if (kind == 0) {
        m.nodescale.elem[n] = size_in(first, region_controls(first));
        return;
    }
    NVector list;
    list.name = "scalecontrols";
    const int id = m.nbdid.elem[n];
    if (kind == 2 && id >= 1 && id <= d.edges.count) {
        add_controls(list, d.edges.at(id).spaces);
        // Face numbers on an edge carry a sign, which is dropped for the lookup: -7 reads face 7.
        if (m.dim == 3)
            for (int f : d.edges.at(id).faces)
                if (const Face* g = d.faces[f < 0 ? -f : f]) add_controls(list, g->spaces);
    } else if (kind == 3 && id >= 1 && id <= d.faces.count) {
        if (const Face* g = d.faces[id]) add_controls(list, g->spaces);
    }
    double size = 1e300;
    NVector controls;
    controls.name = "scalecontrols";
    for (int i = 1; i <= cells.length(); i++) {
        const int r = m.cellreg.elem[cells.elem[i]];
        // Each region is sized once, at its first cell: cells in regions 1, 1, 2, 1 are evaluated
        // at the first and third only. The first cell is never a repeat, so size is always set
        // from at least one region.
        bool seen = false;
        for (int j = 1; j < i && !seen; j++)
            seen = m.cellreg.elem[cells.elem[j]] == r;
        if (seen) continue;
        // Rebuilt for each region, so that one region's controls do not carry over into the next.
        controls.copy(list);
        if (const NVector* own = region_controls(r)) add_controls(controls, *own);
        size = std::min(size, size_in(r, &controls));
    }
    m.nodescale.elem[n] = size;
}

} // namespace CompRefine

namespace CompRefine_2d {

void build_border_lists(CompMesh& m, Evaluator* e) {
    TRACE_FN_HINT("CompRefine_2d::build_border_lists", m.owner_thread);
    if (!m.domain || !m.validsides) return;
    const Domain& d = *m.domain;
    const int regions = d.regions.count, edges = d.edges.count;
    // The sides on each edge, from the side table: a side the swap evaluation
    // detached from its edge leaves the edge's node path broken, and belongs to
    // no edge any more.
    std::vector<int> start(size_t(edges) + 2, 0), order;
    for (int s = 1; s <= m.nsides; s++) {
        const int k = m.sbdid.elem[s];
        // Counts go one slot up so that the running sum turns them into first positions. Two edges
        // with 3 and 2 sides count as {0, 0, 3, 2} and sum to {0, 0, 3, 5}: edge 1 owns positions
        // 0 to 2, edge 2 positions 3 and 4.
        if ((m.sideflags.elem[s] & 1) && m.sidekind.elem[s] == 2 && k >= 1 && k <= edges)
            ++start[size_t(k) + 1];
    }
    for (int k = 1; k <= edges + 1; k++)
        start[size_t(k)] += start[size_t(k) - 1];
    order.resize(size_t(start[size_t(edges) + 1]));
    {
        std::vector<int> fill(start.begin(), start.end());
        for (int s = 1; s <= m.nsides; s++) {
            const int k = m.sbdid.elem[s];
            // This test must match the counting test above, or the positions would run past an
            // edge's share of the list.
            if ((m.sideflags.elem[s] & 1) && m.sidekind.elem[s] == 2 && k >= 1 && k <= edges)
                order[size_t(fill[size_t(k)]++)] = s;
        }
    }
    reconnect::BorderSizes sizes(m, regions);
    for (int k = 1; k <= edges; k++) {
        const Edge& edge = d.edges.at(k);
        if (!edge.live()) continue;
        for (int i = start[size_t(k)]; i < start[size_t(k) + 1]; i++) {
            const int s = order[size_t(i)];
            int p, q;
            if (!m.side_end_nodes(s, p, q)) continue;
            const DPoint3 &P = m.pos.elem[p], &Q = m.pos.elem[q];
            const double dx = Q.x - P.x, dy = Q.y - P.y, L = std::hypot(dx, dy);
            double sp = m.border_feature(p, e), sq = m.border_feature(q, e);
            // The bulge height is the part of b across the side: from (0,0) to (2,0) with b =
            // (0.5, 0.1) it is |0.5*0 - 0.1*2| / 2 = 0.1. L > 0 guards the division.
            if ((m.sideflags.elem[s] & mesh_flag::warped) && s <= m.bulge.length() && L > 0) {
                const DPoint3& b = m.bulge.elem[s];
                sizes.limit(sp, sq, L, std::fabs(b.x * dy - b.y * dx) / L);
            }
            sizes.lower(p, sp);
            sizes.lower(q, sq);
        }
        for (int r : {edge.side[0], edge.side[1]})
            sizes.append_to(r);
        // Only after both regions have their copy, since this empties the list of noted nodes.
        sizes.next();
    }
    m.features_changed();
}

} // namespace CompRefine_2d
