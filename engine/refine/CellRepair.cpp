// Repairs of a tetrahedral mesh by edge removal: flat cells lose their
// longest leg off the domain faces, over-long legs at interior nodes go.
#include "refine/CellRepair.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "containers/PointOps.h"
#include "math/Geometry.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

using namespace point_ops;

namespace {

// A lower bound of the distance of the segments p0-p1 and q0-q1: that of their
// lines, 0 when they are near parallel (where its rounding grows).
double line_distance(const DPoint3& p0, const DPoint3& p1, const DPoint3& q0, const DPoint3& q1) {
    const DPoint3 u = sub(p1, p0), v = sub(q1, q0);
    // The cross product is normal to both lines, so the offset between any two of their points,
    // projected on it, is their distance.
    const DPoint3 n = cross(u, v);
    const double nn = norm(n);
    // The norm is the product of the leg lengths and the sine of their angle, so the lines count
    // as parallel below a sine of 0.001. The negated test also catches a leg of zero length, and
    // the 0 returned sends the caller to the full segment test.
    if (!(nn > 1e-3 * norm(u) * norm(v))) return 0;
    return std::fabs(dot(sub(q0, p0), n)) / nn;
}

} // namespace

void RepairMemo::start(const CompMesh& m) {
    const size_t N = size_t(m.nnodes) + 1, known = at_.size();
    const bool scales = m.nodescale.length() >= m.nnodes;
    // Each start takes a new clock value, so a change noted now is later than every verdict stored
    // before it.
    const uint32_t now = ++clock_;
    at_.resize(N);
    scale_at_.resize(N);
    changed_.resize(N, now);
    for (size_t n = 1; n < N; n++) {
        const DPoint3& p = m.pos.elem[n];
        const double h = scales ? m.nodescale.elem[n] : 0;
        // Bitwise, so that a zero's sign counts as a change.
        if (n >= known || std::memcmp(&at_[n], &p, sizeof p) != 0 ||
            std::memcmp(&scale_at_[n], &h, sizeof h) != 0)
            changed_[n] = now;
        at_[n] = p;
        scale_at_[n] = h;
    }
    // New entries begin at 0, which stands for no verdict here and for not met in mark_, as walk
    // numbers are never 0.
    sound_.resize(size_t(m.ncells) + 1, 0);
    rows_.resize(size_t(m.ncells) + 1);
    refusals_.resize(N);
    relinked_.resize(N, now);
    neighbours_.resize(N);
    mark_.resize(N, 0);
}

// Inline here: the flat-cell scan is their only caller.
inline bool RepairMemo::sound(const CompMesh& m, int c) const {
    if (size_t(c) >= sound_.size() || sound_[size_t(c)] == 0) return false;
    const uint32_t seen = sound_[size_t(c)];
    const int32_t* row = m.nodix.row(c);
    const std::array<int32_t, 4>& was = rows_[size_t(c)];
    // A cell number may since have been given other nodes, so the stored row is compared before
    // the clocks of its nodes are trusted.
    for (int k = 0; k < 4; k++)
        if (row[k] != was[size_t(k)] || size_t(row[k]) >= changed_.size() ||
            changed_[size_t(row[k])] > seen)
            return false;
    return true;
}

inline void RepairMemo::set_sound(const CompMesh& m, int c, bool sound) {
    // Removals during a scan can raise the cell count above what start made room for.
    if (size_t(c) >= sound_.size()) {
        sound_.resize(size_t(c) + 1, 0);
        rows_.resize(size_t(c) + 1);
    }
    sound_[size_t(c)] = sound ? clock_ : 0;
    if (sound) {
        const int32_t* row = m.nodix.row(c);
        rows_[size_t(c)] = {row[0], row[1], row[2], row[3]};
    }
}

bool RepairMemo::refused(int i, int other, double x, const int32_t* around, int count) const {
    // A refusal at factor 2 answers for 1.5 but not for 2.5. Any later change at the node or at
    // one of the nodes around it voids the refusal.
    const Refusal& r = refusals_[size_t(i)];
    if (r.seen == 0 || r.other != other || !(x <= r.factor) || changed_[size_t(i)] > r.seen)
        return false;
    for (int j = 0; j < count; j++)
        if (changed_[size_t(around[j])] > r.seen) return false;
    return true;
}

void RepairMemo::set_refused(int i, int other, double x) {
    refusals_[size_t(i)] = {clock_, other, x};
}

template <class F> uint32_t RepairMemo::walk(const CompMesh& m, int n, F f) {
    // A fresh number per walk makes all older marks stale without clearing them. Only when the
    // counter wraps to 0 are the marks reset, since an old one could then match again.
    if (++walks_ == 0) {
        std::fill(mark_.begin(), mark_.end(), 0);
        walks_ = 1;
    }
    const uint32_t w = walks_;
    const LVector& cells = m.nodecells[n];
    const int V = m.vertices;
    for (int i = 1; i <= cells.length(); i++) {
        const int32_t* row = m.nodix.row(cells.elem[i]);
        for (int k = 0; k < V; k++) {
            const int v = row[k];
            if (v == n || v == 0 || mark_[size_t(v)] == w) continue;
            // The call comes before the mark is set, so f can still see which earlier walk met v;
            // removed depends on this order. The marks have room only for the nodes counted at the
            // last start.
            f(v);
            mark_[size_t(v)] = w;
        }
    }
    return w;
}

const int32_t* RepairMemo::neighbours(const CompMesh& m, int n, int& count) {
    Neighbours& e = neighbours_[size_t(n)];
    if (e.found == 0 || relinked_[size_t(n)] > e.found) {
        // Written where they were when they fit, else at the pool's end.
        const size_t at = pool_.size();
        walk(m, n, [&](int v) { pool_.push_back(v); });
        const int k = int(pool_.size() - at);
        // With room for 14, a new list of 12 is copied back and the pool shrinks again, while one
        // of 16 stays at the end and its old place is left unused. Places are kept as indices
        // because the pool may move when it grows.
        if (k <= e.room) {
            std::copy(pool_.begin() + std::ptrdiff_t(at), pool_.end(), pool_.begin() + e.at);
            pool_.resize(at);
        } else {
            e.at = int32_t(at);
            e.room = k;
        }
        e.count = k;
        e.found = clock_;
    }
    count = e.count;
    return pool_.data() + e.at;
}

void RepairMemo::removed(const CompMesh& m, int a, int b) {
    // The cells of a, b and the ring nodes between them are new: these are
    // the nodes both ends meet.
    const uint32_t now = ++clock_;
    changed_[size_t(a)] = changed_[size_t(b)] = now;
    relinked_[size_t(a)] = relinked_[size_t(b)] = now;
    const uint32_t of_a = walk(m, a, [](int) {});
    walk(m, b, [&](int v) {
        // A mark still equal to the number of the first walk means that a meets v too.
        if (mark_[size_t(v)] == of_a) changed_[size_t(v)] = relinked_[size_t(v)] = now;
    });
}

int CompMesh::scan_flat_cells(int region) {
    // The leading colons select the free function; the bare name would find this method and not
    // accept the extra arguments.
    return ::scan_flat_cells(*this, region, nullptr);
}

int scan_flat_cells(CompMesh& m, int region, RepairMemo* memo) {
    TRACE_FN_HINT("CompMesh::scan_flat_cells", m.owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    int total = 0, processed = 0;
    if (memo) memo->start(m);
    // The count is read anew each round, so cells appended by a removal are scanned in the same
    // pass.
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c) || (region && m.cellreg.elem[c] != region)) {
            if (memo) memo->forget(c);
            continue;
        }
        if (processed++ % 4096 == 0) m.test_interrupt();
        if (memo && memo->sound(m, c)) continue;
        int ends[7][2];
        double length[7];
        int face[7];
        // The squared lengths first: the root keeps their order, so the
        // shortest and longest lengths are the roots of the extreme squares.
        int shortest = 1;
        double longest = 0;
        const int32_t* row = m.nodix.row(c);
        for (int k = 1; k <= 6; k++) {
            ends[k][0] = row[tet_leg_nodes[k][0] - 1];
            ends[k][1] = row[tet_leg_nodes[k][1] - 1];
            const DPoint3 d = sub(m.pos.elem[ends[k][0]], m.pos.elem[ends[k][1]]);
            length[k] = dot(d, d);
            if (length[k] < length[shortest]) shortest = k;
            // As fmax: a length that is not a number leaves the longest.
            if (length[k] > longest) longest = length[k];
        }
        // A cell of negative volume skips the flatness test and goes straight to the removal of a
        // leg.
        if (!(m.tet_cell_volume(c) < 0)) {
            // Flat when two opposite legs come close; the distance of their
            // lines (a margin above rounding) spares most segment distances.
            const double limit = 0.4 * std::sqrt(length[shortest]),
                         margin = 1e-9 * std::sqrt(longest);
            bool close = false;
            for (int k = 1; k <= 3 && !close; k++) {
                const DPoint3 &p0 = m.pos.elem[ends[k][0]], &p1 = m.pos.elem[ends[k][1]],
                              &q0 = m.pos.elem[ends[k + 3][0]], &q1 = m.pos.elem[ends[k + 3][1]];
                // The segments are at least as far apart as their lines, so the costlier test
                // cannot find them close here.
                if (line_distance(p0, p1, q0, q1) > limit + margin) continue;
                close = segment_distance3(p0, p1, q0, q1) < limit;
            }
            // Only the not-flat verdict is kept; a flat cell whose legs were all refused is tried
            // again at the next scan.
            if (memo) memo->set_sound(m, c, !close);
            if (!close) continue;
        } else if (memo) {
            memo->set_sound(m, c, false);
        }
        for (int k = 1; k <= 6; k++) {
            length[k] = std::sqrt(length[k]);
            face[k] = m.side_face(ends[k][0], ends[k][1]);
        }
        // The longest leg off the domain faces goes first. Each refusal shrinks its length a
        // hundredfold, so of legs 5, 4 and 3 the first drops to 0.05 and 4 is next. After a
        // success the loop must end, because the stored legs describe a cell that has changed.
        for (int attempt = 1; attempt <= 6; attempt++) {
            int best = 0;
            for (int k = 1; k <= 6; k++)
                if (face[k] == 0 && (best == 0 || length[k] > length[best])) best = k;
            if (best == 0) continue;
            if (CoreRefine::remove_leg(m, ends[best][0], ends[best][1], 2.0, 0.2)) {
                if (memo) memo->removed(m, ends[best][0], ends[best][1]);
                ++total;
                break;
            }
            length[best] *= 0.01;
        }
    }
    if (timing)
        fprintf(m.log_file(), "Timing: Scan_Flat_Cells ms=%d\n", GlobalData::elapsed_ms(start));
    return total;
}

int CompMesh::scan_legs_3d(double x, int selector) {
    return ::scan_legs_3d(*this, x, selector, nullptr);
}

int scan_legs_3d(CompMesh& m, double x, int selector, RepairMemo* memo) {
    TRACE_FN_HINT("CompMesh::scan_legs_3d", m.owner_thread);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    int total = 0;
    LVector around;
    around.name = "around";
    std::vector<int32_t> met;
    if (memo) memo->start(m);
    for (int i = 1; i <= m.nnodes; i++) {
        if (i % 4096 == 0) m.test_interrupt();
        if (!m.is_live_node(i) || m.nodekind.elem[i] != 0) continue;
        if (selector != 0 && m.nbdid.elem[i] != selector) continue;
        const int32_t* near;
        int count;
        // Both sources give a zero-based array. The memo's pointer holds only until its next
        // neighbours call, which comes with the next node.
        if (memo) {
            near = memo->neighbours(m, i, count);
        } else {
            m.node_neighbours(around, i, &met);
            near = around.elem + 1;
            count = around.length();
        }
        // The legs of an interior node lie on no domain face: any may go.
        double largest = 0;
        int other = 0;
        for (int j = 0; j < count; j++) {
            const int k = near[j];
            const double d = dist(m.pos.elem[i], m.pos.elem[k]);
            // The squared length relative to both node scales, which spares a root: a leg of 3
            // between scales 1 and 2 gives 4.5, over the limit for x = 2 (4) but not for x = 2.5
            // (6.25).
            const double e = d * d / (m.nodescale.elem[i] * m.nodescale.elem[k]);
            if (e > largest) {
                largest = e;
                other = k;
            }
        }
        // Only the relatively longest leg of a node is tried in a scan; a node without neighbours
        // has none.
        if (!other || !(largest > x * x)) continue;
        if (memo && memo->refused(i, other, x, near, count)) continue;
        const CoreRefine::LegRemoval verdict = CoreRefine::try_remove_leg(m, i, other, x, 0.2);
        if (verdict == CoreRefine::LegRemoval::removed) {
            ++total;
            if (memo) memo->removed(m, i, other);
        } else if (verdict == CoreRefine::LegRemoval::refused && memo) {
            memo->set_refused(i, other, x);
        }
    }
    if (timing)
        fprintf(m.log_file(), "Timing: SCAN_LEGS3 TIME = %d MS\n", GlobalData::elapsed_ms(start));
    return total;
}
