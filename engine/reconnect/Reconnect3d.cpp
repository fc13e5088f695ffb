// The three-dimensional reconnection operations: a node inserted into the
// cells around a crowded tetrahedron, a node purged, a leg swapped away (the
// three fill their cavity again with the front's taco closing), a node moved
// to the weighted centre of its neighbours, and a leg split.  Each re-checks
// its entity, carries the solution into the cells it makes or changes and
// marks them relinked; a refusal or a fill that fails leaves the mesh as it
// was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/Domain.h"
#include "front/FrontMesh.h"
#include "math/TetraShape.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"
#include "refine/CavityLinkSet.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Bits of a tetrahedron's mask: corners 1 to 4 at bits 0 to 3, faces 1 to 4 at bits 4 to 7, legs 1
// to 6 at bits 8 to 13 and the interior at bit 14.
constexpr int cell_bit = 0x4000;
inline int node_bit(int k) {
    return 1 << (k - 1);
}
inline int face_bit(int k) {
    return 1 << (k + 3);
}
inline int leg_bit(int k) {
    return 1 << (k + 7);
}

double volume_of(const CompMesh& m, int c) {
    return CoreMesh::tetra_volume(m.pos.elem[m.nodix(c, 1)], m.pos.elem[m.nodix(c, 2)],
                                  m.pos.elem[m.nodix(c, 3)], m.pos.elem[m.nodix(c, 4)]);
}

double dist(const DPoint3& a, const DPoint3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

void check_live_cells(const CompMesh& m, const LVector& cells, const char* caption, int entity) {
    for (int i = 1; i <= cells.length(); i++)
        if (!m.is_live_cell(cells.elem[i])) m.dead_cell_error(caption, entity, cells.elem[i]);
}

// The velocity at p from the linear interpolant of the node velocities over
// the listed cell that holds p best (exact where the motion is linear).
DPoint3 velocity_at(const CompMesh& m, const LVector& cells, const DPoint3& p) {
    // Starts below what a usable cell can give, so the first cell with volume is taken. If each
    // cell is flat the velocity stays zero.
    double best = -1e300;
    DPoint3 v = {0, 0, 0};
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        const int n[4] = {m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), m.nodix(c, 4)};
        const DPoint3 P[4] = {m.pos.elem[n[0]], m.pos.elem[n[1]], m.pos.elem[n[2]],
                              m.pos.elem[n[3]]};
        const double V = CoreMesh::tetra_volume(P[0], P[1], P[2], P[3]);
        if (V == 0) continue;
        // The four weights are the volumes with p put in place of one corner, over the whole
        // volume. They add up to 1, and all are non-negative when p lies in the cell.
        double w[4] = {CoreMesh::tetra_volume(p, P[1], P[2], P[3]) / V,
                       CoreMesh::tetra_volume(P[0], p, P[2], P[3]) / V,
                       CoreMesh::tetra_volume(P[0], P[1], p, P[3]) / V,
                       CoreMesh::tetra_volume(P[0], P[1], P[2], p) / V};
        // The cell with the largest smallest weight wins: one with four weights of 0.25 beats one
        // whose least weight is -0.1, where p lies outside.
        const double least = std::min({w[0], w[1], w[2], w[3]});
        if (least <= best) continue;
        best = least;
        v = {0, 0, 0};
        for (int k = 0; k < 4; k++) {
            const DPoint3& u = m.nodevel.elem[n[k]];
            v = {v.x + w[k] * u.x, v.y + w[k] * u.y, v.z + w[k] * u.z};
        }
    }
    return v;
}

// A fill whose new cells include one far below their mean volume is logged
// with the links of every new cell.
void fill_check(CompMesh& m, const LVector& old, int cells_before) {
    double T = 0;
    for (int i = 1; i <= old.length(); i++)
        T += volume_of(m, old.elem[i]);
    int k = 0;
    // The cells numbered above cells_before are those the fill made. The volume they share is that
    // of the old cells, so T / k is their mean: with T = 6 and k = 3 a cell under 0.02 is
    // reported.
    for (int c = cells_before + 1; c <= m.ncells; c++)
        if (m.is_live_cell(c)) ++k;
    bool bad = false;
    for (int c = cells_before + 1; c <= m.ncells && k > 0; c++)
        if (m.is_live_cell(c) && volume_of(m, c) < 0.01 * T / k) bad = true;
    // The check only writes to the log; the fill is not refused.
    if (!bad) return;
    FILE* log = m.log_file();
    fprintf(log, "BAD FILLED AREA\n");
    for (int c = cells_before + 1; c <= m.ncells; c++)
        if (m.is_live_cell(c)) m.print_cell_links(log, c);
}

// The cavity re-meshing shared by insertion, purge and swap: the old cells'
// outer faces seed a working front whose taco closing writes the new cells
// into the mesh; on success the new cells take the cavity's sides, legs and
// neighbours and its values, on failure everything made is deleted.
class Cavity {
public:
    // The cell list must be filled and hold at least one cell, since the region comes from its
    // first entry. The object keeps references to the mesh, the entry and the evaluator, so they
    // must outlive it.
    Cavity(CompMesh& m, SplitStackEntry& entry, Evaluator& e, double min_taco)
        : m_(m), entry_(entry), e_(e) {
        // The counts are taken before anything is made. Later a number above them marks an entity
        // as made by this operation, which is what the undo and the listing of new cells go by.
        cells0_ = m.ncells;
        sides0_ = m.nsides;
        legs0_ = m.nlegs;
        nodes0_ = m.nnodes;
        m.reserve_saved_links(std::max(entry.kcells.length(), 1));
        // The old solution is captured while the old cells are still whole; complete reads the new
        // values from it after those cells are deleted.
        m.push_cells(m.contexts, entry.kcells);
        front_ = std::make_unique<FrontMesh>(m.problem, false, true, 3.0, min_taco);
        FrontMesh& f = *front_;
        f.target = &m;
        f.front_domain = m.domain;
        f.owner_thread = m.owner_thread;
        f.keepscale = 1;
        f.set_element(2, 1, 1);
        f.maxdim = 3;
        f.region_number = m.cellreg.elem[entry.kcells.elem[1]];
        border_.name = "border";
        // The box starts inside out, so the first node seeded sets both corners.
        lo_ = {1e300, 1e300, 1e300};
        hi_ = {-1e300, -1e300, -1e300};
    }
    Cavity(const Cavity&) = delete;
    Cavity& operator=(const Cavity&) = delete;

    FrontMesh& front() { return *front_; }
    int nodes_before() const { return nodes0_; }

    // The cell lists of the nodes around the cavity, kept whole for an undo.
    void save_node(int n) {
        // Only the first call for a node copies its list. A later call returns at once, so the
        // copy remains the list as it was when first saved.
        if (saved_index_.count(n)) return;
        saved_index_[n] = saved_.size();
        saved_.emplace_back(n, LVector());
        saved_.back().second.copy(m_.nodecells[n]);
    }

    // Face k of cavity cell t seeds the front.
    void seed(int t, int k) {
        // The face is registered with the mesh as well as copied to the front: the mesh needs its
        // links for the new cells, the front its shape for the filling.
        m_.register_face(t, k);
        int p[3];
        m_.face_nodes(t, k, p[0], p[1], p[2]);
        seed_nodes(p);
    }

    // The triangle of the three mesh nodes, its normal into the cavity.
    void seed_nodes(const int p[3]) {
        FrontMesh& f = *front_;
        int w[3];
        for (int i = 0; i < 3; i++) {
            const int n = p[i];
            // A mesh node gets one front node, made when it is first met. Triangles that meet in
            // it therefore share it, and prepare can pair their sides.
            auto it = fnode_.find(n);
            if (it == fnode_.end()) {
                const DPoint3& P = m_.pos.elem[n];
                const int j = f.new_node(P, 0);
                // The front node remembers which mesh node it stands for.
                f.parent.elem[j] = n;
                // Without a scale of its own the node takes the mesh's largest scale, or 0 if that
                // is negative.
                const double s =
                    m_.nodescale.length() >= n ? m_.nodescale.elem[n] : std::max(m_.maxscale, 0.0);
                f.nodescale.elem[j] = s;
                border_.push(n, s);
                lo_ = {std::min(lo_.x, P.x), std::min(lo_.y, P.y), std::min(lo_.z, P.z)};
                hi_ = {std::max(hi_.x, P.x), std::max(hi_.y, P.y), std::max(hi_.z, P.z)};
                it = fnode_.emplace(n, j).first;
            }
            w[i] = it->second;
        }
        const int c = f.new_cell(0);
        f.nodix(c, 1) = w[0];
        f.nodix(c, 2) = w[1];
        f.nodix(c, 3) = w[2];
        for (int i = 0; i < 3; i++)
            f.new_nodecell(w[i], c);
    }

    // The front node standing for mesh node n (0 when n is not on the front).
    int front_node(int n) const {
        auto it = fnode_.find(n);
        return it == fnode_.end() ? 0 : it->second;
    }

    // Pairs the front triangles and prepares the front's tables; false when a
    // side stays unpaired.
    bool prepare(bool size_nodes) {
        // The tables are built whether or not the pairing succeeded; the result is only returned
        // at the end for the caller to act on.
        FrontMesh& f = *front_;
        f.resolve_nabors2();
        bool paired = true;
        for (int c = 1; c <= f.ncells; c++)
            for (int k = 1; k <= 3; k++)
                if (f.is_live_cell(c) && f.nabor(c, k) < 1) paired = false;
        if (size_nodes) f.node_resize();
        f.cell_resize();
        const double diagonal = dist(lo_, hi_);
        // The box size is kept above zero for the case that the seeded nodes coincide or none was
        // seeded.
        f.build_boxes(lo_, hi_, std::max(diagonal, 1e-300), 1);
        f.set_size_source(&border_, nullptr, nullptr, &e_);
        for (int c = 1; c <= f.ncells; c++)
            f.face_data(c);
        return paired;
    }

    void close_tacos() {
        FrontMesh& f = *front_;
        // Closing one gap can open the way to the next, so passes repeat until one closes nothing.
        while (f.do_tacos(false) > 0) {
        }
    }

    bool filled() const {
        const FrontMesh& f = *front_;
        // The cavity is full when no live front node has a triangle left.
        for (int n = 1; n <= f.nnodes; n++)
            if (f.is_live_node(n) && f.nodecells[n].length() > 0) return false;
        return true;
    }

    // The new cells listed, registered on the cavity's boundary and linked
    // among themselves; their masks zero but for what the links select.
    void link_new_cells() {
        // Must run before complete, because region and material are read from the first old cell
        // and that cell is still alive only until then.
        LVector& lcells = entry_.lcells;
        lcells.resize(0, std::max(lcells.capacity(), 8));
        const int first = entry_.kcells.elem[1];
        for (int c = cells0_ + 1; c <= m_.ncells; c++) {
            if (!m_.is_live_cell(c)) continue;
            lcells.push(c);
            m_.cellreg.elem[c] = m_.cellreg.elem[first];
            m_.cellmat.elem[c] = m_.cellmat.elem[first];
        }
        flags_.name = "LFlags";
        // One mask for each new cell, under the same index as in lcells.
        flags_.resize(lcells.length(), lcells.length());
        flags_.fill(0);
        // The links on the cavity's boundary go in first. inner_links then takes a slot that is
        // still empty as one between new cells.
        m_.restore_saved_links(lcells, &flags_);
        CompRefine_3d::inner_links(m_, lcells, flags_);
    }

    // The old cells deleted (with the listed faces and legs, and with their
    // legs left without cells when asked), the new cells' boundary bits and
    // values computed and the cells marked.
    void complete(const LVector& sdump, const LVector& ldump, bool empty_legs) {
        LVector& old = entry_.kcells;
        // The lists count from 1, so the range to sort begins at elem + 1 and ends one past the
        // last entry.
        std::sort(old.elem + 1, old.elem + old.length() + 1);
        std::vector<int> legs;
        for (int i = 1; i <= old.length(); i++) {
            const int c = old.elem[i];
            // A leg's number has to be read from the cell before the cell is deleted; whether the
            // leg is still used can be judged only once all old cells are gone.
            if (empty_legs && m_.validlegs)
                for (int k = 1; k <= 6; k++)
                    if (const int l = m_.legix(c, k); l >= 1) legs.push_back(l);
            for (int k = 1; k <= 4; k++)
                m_.remove_nodecell(m_.nodix(c, k), c);
            m_.delete_cell(c);
        }
        // The numbers are tested for being live, so a side or leg that has already gone is passed
        // over.
        for (int i = 1; i <= sdump.length(); i++)
            if (const int s = sdump.elem[i]; s >= 1 && (m_.sideflags.elem[s] & 1))
                m_.delete_side(s);
        for (int i = 1; i <= ldump.length(); i++)
            if (const int l = ldump.elem[i]; l >= 1 && (m_.legflags.elem[l] & 1)) m_.delete_leg(l);
        // A leg shared by several old cells stands here several times. The first visit deletes it
        // if no cell is left, and the live flag stops the others; legs that new cells use stay.
        for (int l : legs)
            if ((m_.legflags.elem[l] & 1) && m_.legcells[l].length() == 0) m_.delete_leg(l);
        const LVector& lcells = entry_.lcells;
        for (int i = 1; i <= lcells.length(); i++)
            CoreRefine::fix_bflag3(m_, lcells.elem[i]);
        // The interior of each new cell is to be computed, whatever else its mask selects.
        for (int i = 1; i <= flags_.length(); i++)
            flags_.elem[i] |= cell_bit;
        if (m_.ucoflist.length() > 0)
            m_.interpolate_split(lcells, flags_, m_.alist, m_.contexts, 0);
        for (int i = 1; i <= lcells.length(); i++)
            CompRefine::mark_relinked(m_, lcells.elem[i], &e_);
    }

    LVector& masks() { return flags_; }

    // Everything made since the start deleted and the cavity's node cell
    // lists restored; BADRECONNECT.
    int undo() {
        // Cells, sides and legs above the starting counts go first, then the nodes from the
        // highest number down. The saved lists are copied back last, so they overwrite whatever
        // the deletions left in them.
        m_.prune_mesh(cells0_, sides0_, legs0_);
        for (int n = m_.nnodes; n > nodes0_; n--)
            if (m_.is_live_node(n)) m_.delete_node(n);
        for (auto& [n, list] : saved_)
            m_.nodecells[n].copy(list);
        // The refusal is returned so that a caller can undo and leave in one statement.
        return BADRECONNECT;
    }

    int cells_before() const { return cells0_; }
    int sides_before() const { return sides0_; }
    int legs_before() const { return legs0_; }
    // For swap_leg, which may refuse after linking and then takes the links back itself before it
    // needs the lists.
    void restore_lists() {
        for (auto& [n, list] : saved_)
            m_.nodecells[n].copy(list);
    }

private:
    CompMesh& m_;
    SplitStackEntry& entry_;
    Evaluator& e_;
    int cells0_ = 0, sides0_ = 0, legs0_ = 0, nodes0_ = 0;
    std::unique_ptr<FrontMesh> front_;
    // The mesh nodes around the cavity with their scales. The front is handed its address as a
    // size source, so it must stay in place while the front works.
    LDVector border_;
    DPoint3 lo_, hi_;
    // Mesh node number to front node number.
    std::unordered_map<int, int> fnode_;
    // Tells which nodes have been saved, and where in saved_ each list stands.
    std::unordered_map<int, size_t> saved_index_;
    std::vector<std::pair<int, LVector>> saved_;
    LVector flags_;
};

// The cells of the list's legs (from their cell lists) without repeats.
void cells_of_legs(const CompMesh& m, std::initializer_list<int> legs, LVector& out) {
    // A cell around two of the legs is found in both of their lists; the search in out lets it in
    // once.
    for (int l : legs) {
        const LVector& list = m.legcells[l];
        for (int i = 1; i <= list.length(); i++)
            if (!out.find(list.elem[i])) out.push(list.elem[i]);
    }
}

// Node n's domain face or edge, for the constrained moves and the purge.
const Face* face_of(const CompMesh& m, int f) {
    // The number may carry a sign, which is dropped. Null means there is no domain or no such
    // face.
    const Domain* d = m.domain;
    if (f < 0) f = -f;
    return d && f >= 1 && f <= d->faces.count ? d->faces[f] : nullptr;
}

// The boundary of a node on an outer domain face cut up again without it:
// the ring of its boundary triangles, triangulated in the face's plane by
// the cavity patterns; the new triangles become sides of the mesh and front
// triangles, their diagonals legs on the face.
class BoundaryCut {
public:
    // The ring and its pattern; false when the ring does not chain or no
    // pattern fills it.
    bool choose(CompMesh& m, int n) {
        // Maps each ring node to the one after it, as the boundary triangles around n give them.
        std::unordered_map<int, int> next;
        int first = 0, count = 0;
        normal_ = {0, 0, 0};
        const LVector& star = m.nodecells[n];
        for (int i = 1; i <= star.length(); i++) {
            const int c = star.elem[i], k = m.which_node(c, n);
            for (int j = 1; j <= 4; j++) {
                // Only faces that meet n and have nothing behind them count; face k lies opposite
                // n. A periodic neighbour is negative, not 0, and so is no boundary here.
                if (j == k || m.nabor(c, j) != 0) continue;
                int p[3];
                m.face_nodes(c, j, p[0], p[1], p[2]);
                // Turns the triangle so that n comes first and the other two follow in order: with
                // (7, n, 4), r is 1, a is 4 and b is 7.
                const int r = p[0] == n ? 0 : p[1] == n ? 1 : 2;
                const int a = p[(r + 1) % 3], b = p[(r + 2) % 3];
                // A node that starts two ring sides means the boundary triangles do not form one
                // simple ring.
                if (next.count(a)) return false;
                next[a] = b;
                if (!first) first = a;
                ++count;
                const DPoint3 w = cross(m, p[0], p[1], p[2]);
                // The products add up to a normal weighted by area, so small or badly shaped
                // triangles count for little in the plane's direction.
                normal_ = {normal_.x + w.x, normal_.y + w.y, normal_.z + w.z};
                // The first boundary side found serves as the pattern for the kind and domain
                // number of the new ones.
                if (!side_) side_ = m.validsides ? m.sidix(c, j) : 0;
            }
        }
        if (count < 3) return false;
        ring_.resize(0, count);
        for (int a = first; ring_.length() < count;) {
            ring_.push(a);
            auto it = next.find(a);
            if (it == next.end()) return false;
            a = it->second;
            // Returning to the start early leaves the ring shorter than count. That happens when
            // the triangles form more than one loop, and the next test refuses it.
            if (a == first) break;
        }
        if (ring_.length() != count || next[ring_.elem[count]] != first) return false;
        // The ring in a frame of the face's plane, counter-clockwise.
        const double L = std::sqrt(dot(normal_, normal_));
        // Written so that a normal that is zero or not a number is refused before it divides.
        if (!(L > 0)) return false;
        const DPoint3 N = {normal_.x / L, normal_.y / L, normal_.z / L};
        // The helper axis must not be nearly parallel to the normal, or the cross product that
        // gives u would be close to zero.
        const DPoint3 t = std::fabs(N.x) < 0.9 ? DPoint3{1, 0, 0} : DPoint3{0, 1, 0};
        DPoint3 u = {t.y * N.z - t.z * N.y, t.z * N.x - t.x * N.z, t.x * N.y - t.y * N.x};
        const double lu = std::sqrt(dot(u, u));
        u = {u.x / lu, u.y / lu, u.z / lu};
        DPoint3 v = {N.y * u.z - N.z * u.y, N.z * u.x - N.x * u.z, N.x * u.y - N.y * u.x};
        // Twice the ring's area in the plane's frame. If it is negative the ring runs clockwise
        // there, and turning v over makes it counter-clockwise.
        double area = 0;
        for (int i = 1; i <= count; i++) {
            const DPoint3 &P = m.pos.elem[ring_.elem[i]],
                          &Q = m.pos.elem[ring_.elem[i % count + 1]];
            area += dot(P, u) * dot(Q, v) - dot(Q, u) * dot(P, v);
        }
        if (area < 0) v = {-v.x, -v.y, -v.z};
        // The pick reads plane coordinates: the ring and the node stand in
        // the face's frame while it runs.
        std::vector<DPoint3> kept;
        // The ring's true positions in order, with the node's own at the end. They are put back
        // after the pick whatever its result, so the mesh holds flat positions only while it runs.
        for (int i = 1; i <= count; i++)
            kept.push_back(m.pos.elem[ring_.elem[i]]);
        kept.push_back(m.pos.elem[n]);
        auto flat = [&](DPoint3& P) { P = {dot(P, u), dot(P, v), 0}; };
        for (int i = 1; i <= count; i++)
            flat(m.pos.elem[ring_.elem[i]]);
        flat(m.pos.elem[n]);
        LVector forbidden;
        const int chosen = pattern_.pick_pattern(m, n, ring_, 2, forbidden, false);
        for (int i = 1; i <= count; i++)
            m.pos.elem[ring_.elem[i]] = kept[size_t(i) - 1];
        m.pos.elem[n] = kept.back();
        return chosen > 0;
    }

    // The pattern's triangles as new sides and front triangles, recorded in
    // the saved faces; each diagonal a new leg on the face.
    void seed(CompMesh& m, Cavity& cavity, int face) {
        // Needs a successful choose before it, which leaves the pattern, the normal and the model
        // side.
        const int rows = pattern_.cutnodes.rows;
        for (int r = 1; r <= rows; r++) {
            int p[3] = {pattern_.cutnodes(r, 1), pattern_.cutnodes(r, 2), pattern_.cutnodes(r, 3)};
            // The ends of the row's diagonal are taken before the corners may be exchanged below.
            const int first = p[0], last = p[2];
            // The triangle is turned to agree with the old boundary's normal, so that it faces the
            // way the triangles it replaces did.
            if (dot(cross(m, p[0], p[1], p[2]), normal_) < 0) std::swap(p[1], p[2]);
            int s = 0;
            if (m.validsides) {
                s = m.new_side(0, 0);
                m.sidekind.elem[s] = 3;
                m.sbdid.elem[s] = face;
                // A known old side overrides the defaults set just above.
                if (side_ >= 1) {
                    m.sidekind.elem[s] = m.sidekind.elem[side_];
                    m.sbdid.elem[s] = m.sbdid.elem[side_];
                }
            }
            m.save_side_bdid(p[0], p[1], p[2], s, 0, 1);
            cavity.seed_nodes(p);
            // Each row but the last contributes one diagonal: three triangles in a ring of five
            // make two legs.
            if (r == rows) continue;
            const int l = m.new_leg(0, 0);
            m.legkind.elem[l] = 3;
            m.lbdid.elem[l] = face;
            m.save_leg_bdid(first, last, l, 1);
            if (m.validlegrefs) m.lrefnode.elem[l] = first;
        }
    }

private:
    static double dot(const DPoint3& a, const DPoint3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    // The cross product of the edges from a to b and from a to c: its length is twice the
    // triangle's area and its direction the triangle's normal.
    static DPoint3 cross(const CompMesh& m, int a, int b, int c) {
        const DPoint3 &A = m.pos.elem[a], &B = m.pos.elem[b], &C = m.pos.elem[c];
        const DPoint3 x = {B.x - A.x, B.y - A.y, B.z - A.z}, y = {C.x - A.x, C.y - A.y, C.z - A.z};
        return {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    }
    LVector ring_;
    CavityLinkSet pattern_;
    DPoint3 normal_ = {0, 0, 0};
    int side_ = 0;
};

} // namespace

namespace CompRefine_3d {

void inner_links(CompMesh& m, const LVector& cells, LVector& flags) {
    // The saved leg table is emptied, so the search below finds only legs made in this call. A
    // caller that still needs the old rows must copy them first, as swap_leg does.
    m.lbdidsave.rows = 0;
    for (int i = 1; i <= cells.length(); i++) {
        const int a = cells.elem[i];
        flags.elem[i] |= cell_bit;
        for (int j = 1; j <= 4; j++) {
            // Faces already linked, on the cavity's boundary or to an earlier cell of the list,
            // are left alone.
            if (m.nabor(a, j) != 0) continue;
            int x, y, z;
            m.face_nodes(a, j, x, y, z);
            for (int g = i + 1; g <= cells.length() && m.nabor(a, j) == 0; g++) {
                const int b = cells.elem[g];
                // The neighbour sees the common face in the opposite sense, hence the exchanged
                // last two nodes.
                const int k = m.oriented_face_slot(b, x, z, y);
                if (!k || m.nabor(b, k) != 0) continue;
                m.nabor(a, j) = b;
                m.nabor(b, k) = a;
                if (m.validsides) {
                    const int s = m.new_side(a, b);
                    m.sidix(a, j) = s;
                    m.sidix(b, k) = s;
                }
                // The face is computed with the first of its two cells; the other's mask is not
                // touched.
                flags.elem[i] |= face_bit(j);
            }
        }
        if (!m.validlegs) continue;
        for (int k = 1; k <= 6; k++) {
            if (m.legix(a, k) >= 1) continue;
            int p, q;
            m.cell_leg_nodes(a, k, p, q);
            int l;
            // The first cell at a new leg makes it, records it and computes it. Later cells find
            // the row, take its number and only add themselves to the leg's cells.
            if (const int row = m.find_saved_leg(p, q)) {
                l = m.lbdidsave.row(row)[2];
            } else {
                l = m.new_leg(0, 0);
                m.save_leg_bdid(p, q, l, 0);
                if (m.validlegrefs) m.lrefnode.elem[l] = p;
                flags.elem[i] |= leg_bit(k);
            }
            m.legix(a, k) = l;
            m.add_legcell(l, a);
        }
    }
}

int insert_3dnode(CompMesh& m, int c, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_3d::insert_3dnode", m.owner_thread);
    if (!m.is_live_cell(c)) return DEADCELL;
    // The face of the smallest mean leg length; the cavity is every cell of
    // the three legs from the opposite corner.
    const TetraShape& t = m.spheres[c];
    // Slot 0 is not used, so that faces keep their numbers 1 to 4.
    double mean[5];
    for (int k = 1; k <= 4; k++) {
        double s = 0;
        for (int i = 0; i < 3; i++)
            s += t.length(tet_face_legs[k][i]);
        mean[k] = s / 3;
    }
    // On a tie the lower number stays, since the comparisons are strict: means of 3, 2, 2, 2
    // choose face 2.
    int face = 1;
    for (int k = 2; k <= 3; k++)
        if (mean[k] < mean[face]) face = k;
    if (mean[4] < mean[1] && mean[4] < mean[2] && mean[4] < mean[3]) face = 4;
    if (!m.validlegs) return BADRECONNECT;
    LVector legs;
    for (int k = 1; k <= 6; k++) {
        const int a = tet_leg_nodes[k][0], b = tet_leg_nodes[k][1];
        // Corner k lies opposite face k, so the three legs that end at this corner are those that
        // do not belong to the chosen face.
        if (a == face || b == face) legs.push(m.legix(c, k));
    }
    CoreRefine::SplitLevel level(m, c);
    SplitStackEntry& entry = level.entry;
    LVector& kcells = entry.kcells;
    kcells.resize(0, std::max(kcells.capacity(), 16));
    cells_of_legs(m, {legs.elem[1], legs.elem[2], legs.elem[3]}, kcells);
    check_live_cells(m, kcells, "cell", c);
    // All refusals up to here come before the cavity is made, with the mesh untouched.
    for (int i = 1; i <= kcells.length(); i++)
        if (m.cellreg.elem[kcells.elem[i]] != m.cellreg.elem[c]) return BADBOUNDARY;

    Cavity cavity(m, entry, e, 0.1);
    LVector sdump;
    for (int i = 1; i <= kcells.length(); i++) {
        const int a = kcells.elem[i];
        for (int k = 1; k <= 4; k++) {
            const int g = m.nabor(a, k);
            // A face between two cavity cells disappears with them. Both cells show it, so its
            // side is listed only once.
            if (g >= 1 && kcells.find(g)) {
                if (m.validsides && m.sidix(a, k) >= 1 && !sdump.find(m.sidix(a, k)))
                    sdump.push(m.sidix(a, k));
                continue;
            }
            // What is left is the cavity's outer surface, including faces on the domain's
            // boundary. The lists of its nodes are saved because the fill will change them.
            cavity.seed(a, k);
            int x, y, z;
            m.face_nodes(a, k, x, y, z);
            for (int n : {x, y, z})
                cavity.save_node(n);
        }
    }
    if (!cavity.prepare(true)) return cavity.undo();
    // One node advances into the cavity, from the widest unfilled angle down.
    FrontMesh& f = cavity.front();
    // The solid angles must be known for the front nodes before they can be sorted by them.
    for (int n = 1; n <= f.nnodes; n++)
        if (f.is_live_node(n)) f.vertex_data(n);
    std::vector<int> order;
    for (int n = 1; n <= f.nnodes; n++)
        if (f.is_live_node(n)) order.push_back(n);
    // A stable sort keeps nodes of equal angle in order of their numbers, so the result is
    // repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&f](int a, int b) { return f.solidang.elem[a] > f.solidang.elem[b]; });
    bool advanced = false;
    for (int n : order)
        if (f.advance3d(n, false) > 0) {
            advanced = true;
            break;
        }
    // An advance may succeed without placing a node; the operation counts only if the mesh has
    // gained one.
    if (!advanced || m.nnodes <= cavity.nodes_before()) return cavity.undo();
    cavity.close_tacos();
    if (!cavity.filled()) return cavity.undo();
    // The node just made is the first above the starting count. Its velocity is taken from the old
    // cells, which complete has not yet deleted.
    const int P = cavity.nodes_before() + 1;
    if (m.keepvel && P <= m.nodevel.length())
        m.nodevel.elem[P] = velocity_at(m, kcells, m.pos.elem[P]);
    cavity.link_new_cells();
    if (entry.lcells.length() > 0) {
        // The new node's own values are assigned to the first new cell if that cell has the node
        // as a corner.
        const int k = m.which_node(entry.lcells.elem[1], P);
        if (k) cavity.masks().elem[1] |= node_bit(k);
    }
    // No legs are listed by name here; those that lose all their cells are found and deleted
    // instead.
    cavity.complete(sdump, LVector(), true);
    return RECONNECTOK;
}

int purge_3dnode(CompMesh& m, int n, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_3d::purge_3dnode", m.owner_thread);
    if (!m.is_live_node(n)) return DEADNODE;
    if (n == m.nnodes) return LOOPING;
    const int kind = m.nodekind.elem[n];
    if (kind == 1 || kind == 2) return NOTINTERIOR;
    const LVector& star = m.nodecells[n];
    check_live_cells(m, star, "node", n);
    if (star.length() == 0) return NOTINTERIOR;
    const int face_id = std::abs(m.nbdid.elem[n]);
    bool outer = false;
    if (kind == 3) {
        const Face* face = face_of(m, face_id);
        if (!face) return NOTINTERIOR;
        // A face with regions on both sides is no obstacle when their material is the same. With a
        // region on one side only, the node is on the outer boundary, and the boundary must be cut
        // up anew as well.
        if (face->left > 0 && face->right > 0) {
            if (reconnect::material_of(m, face->left) != reconnect::material_of(m, face->right))
                return MATERIALBOUNDARY;
        } else {
            outer = true;
        }
    } else if (kind != 0) {
        return NOTINTERIOR;
    }
    if (!m.validlegs) return BADRECONNECT;
    for (int i = 2; i <= star.length(); i++)
        if (m.cellreg.elem[star.elem[i]] != m.cellreg.elem[star.elem[1]]) return MATERIALBOUNDARY;
    BoundaryCut cut;
    // The new boundary is chosen before the cavity exists, so a ring that cannot be filled is
    // refused with nothing to undo.
    if (outer && !cut.choose(m, n)) return BADCUTUP;

    CoreRefine::SplitLevel level(m, n);
    SplitStackEntry& entry = level.entry;
    // A copy, since the fill and the deletions change the node's own list.
    entry.kcells.copy(star);
    const LVector& kcells = entry.kcells;
    LVector near;
    m.node_neighbours(near, n);
    Cavity cavity(m, entry, e, 0.25);
    // The node and its neighbours are the corners of the star, the nodes whose cell lists are
    // altered.
    cavity.save_node(n);
    for (int i = 1; i <= near.length(); i++)
        cavity.save_node(near.elem[i]);
    // Seeds the triangles that close the star where n sat on the boundary. The sides and legs made
    // here are numbered above the cavity's starting counts, so an undo removes them too.
    if (outer) cut.seed(m, cavity, face_id);
    LVector sdump, ldump;
    for (int i = 1; i <= kcells.length(); i++) {
        const int c = kcells.elem[i], k = m.which_node(c, n);
        // In each star cell the face opposite n is on the cavity's surface. The faces and legs
        // that meet n go with it and are listed once each.
        cavity.seed(c, k);
        for (int j = 1; j <= 4; j++)
            if (j != k && m.validsides && m.sidix(c, j) >= 1 && !sdump.find(m.sidix(c, j)))
                sdump.push(m.sidix(c, j));
        for (int j = 1; j <= 6; j++) {
            const int l = m.legix(c, j);
            if ((tet_leg_nodes[j][0] == k || tet_leg_nodes[j][1] == k) && l >= 1 && !ldump.find(l))
                ldump.push(l);
        }
    }
    if (!cavity.prepare(false)) return cavity.undo();
    cavity.close_tacos();
    if (!cavity.filled()) return cavity.undo();
    const PDEData* pd = reconnect::problem_of(m);
    // The report compares old and new volumes, so it comes before the old cells are deleted.
    if (pd && pd->getdbflag("FRONTVOLUME")) fill_check(m, kcells, cavity.cells_before());
    cavity.link_new_cells();
    // The legs to delete are exactly those at n and are passed by name, so no search for empty
    // legs is asked for.
    cavity.complete(sdump, ldump, false);
    m.nodecells[n].resize(0, m.nodecells[n].capacity());
    m.delete_node(n);
    return RECONNECTOK;
}

int swap_leg(CompMesh& m, int l, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_3d::swap_leg", m.owner_thread);
    if (l < 1 || l > m.nlegs || !(m.legflags.elem[l] & 1)) return DEADLEG;
    if (l == m.nlegs) return LOOPING;
    check_live_cells(m, m.legcells[l], "leg", l);
    int p, q;
    if (!m.leg_end_nodes(l, p, q)) return DEADLEG;
    CoreRefine::SplitLevel level(m, l);
    SplitStackEntry& entry = level.entry;
    // Fills the entry with the cells around p-q. A result of zero or less is treated as a leg that
    // is not inside the mesh.
    if (CoreRefine::gather_ring(m, p, q, entry) <= 0) return NOTINTERIOR;
    LVector& kcells = entry.kcells;
    for (int i = 2; i <= kcells.length(); i++)
        if (m.cellreg.elem[kcells.elem[i]] != m.cellreg.elem[kcells.elem[1]])
            return MATERIALBOUNDARY;
    // The worst jacobian ratio of the old cells is kept for comparison with the new ones; without
    // curved cells it counts as 1.
    double old_jacobian = 1;
    const bool old_curved = m.max_jacobian_ratio(kcells, old_jacobian);
    if (!old_curved) old_jacobian = 1;
    LVector near1, near2;
    near1.name = "near1";
    near2.name = "near2";
    m.node_neighbours(near1, p);
    m.node_neighbours(near2, q);
    Cavity cavity(m, entry, e, 0.1);
    cavity.save_node(p);
    cavity.save_node(q);
    // A node next to both ends may be on the ring around the leg, and its cell list may change.
    for (int i = 1; i <= near1.length(); i++)
        if (near2.find(near1.elem[i])) cavity.save_node(near1.elem[i]);
    LVector sdump, ldump;
    ldump.push(l);
    for (int i = 1; i <= kcells.length(); i++) {
        const int c = kcells.elem[i], kp = m.which_node(c, p), kq = m.which_node(c, q);
        // The two faces opposite the leg's ends lie on the cavity's surface. The other two contain
        // the leg and are inner, so they are deleted.
        cavity.seed(c, kp);
        cavity.seed(c, kq);
        for (int j = 1; j <= 4; j++)
            if (j != kp && j != kq && m.validsides && m.sidix(c, j) >= 1 &&
                !sdump.find(m.sidix(c, j)))
                sdump.push(m.sidix(c, j));
    }
    cavity.prepare(false);
    FrontMesh& f = cavity.front();
    // The leg's ends are named to the front by their front nodes, which exist only after seeding,
    // and before the first gap is closed.
    f.excluded_apex[0] = cavity.front_node(p);
    f.excluded_apex[1] = cavity.front_node(q);
    cavity.close_tacos();
    if (!cavity.filled()) return cavity.undo();
    // The swap must not leave a worse cell than a shape ratio of 10, nor
    // worse jacobians where a new cell is curved.
    double R = 0;
    // Measured before the new cells are linked to anything; the verdict comes further down,
    // together with the jacobians.
    for (int c = cavity.cells_before() + 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        TetraShape s;
        s.evaluate(m.pos.elem[m.nodix(c, 1)], m.pos.elem[m.nodix(c, 2)], m.pos.elem[m.nodix(c, 3)],
                   m.pos.elem[m.nodix(c, 4)]);
        R = std::max(R, s.ratio());
    }
    // link_new_cells empties the saved leg table and writes to it. Its rows are copied now,
    // because a refusal needs them to link the old cells again.
    const int saved_rows = m.lbdidsave.rows;
    LMatrix legs_before;
    legs_before.Resize(saved_rows, 4, std::max(saved_rows, 1));
    for (int i = 1; i <= saved_rows; i++)
        for (int j = 0; j < 4; j++)
            legs_before.row(i)[j] = m.lbdidsave.row(i)[j];
    cavity.link_new_cells();
    bool curved = false;
    double J = 1;
    for (int i = 1; i <= entry.lcells.length(); i++)
        if (m.cellflags.elem[entry.lcells.elem[i]] & mesh_flag::curved) curved = true;
    if (curved) {
        // Only the curved new cells are measured, and a ratio below 1 is raised to 1.
        LVector bent;
        for (int i = 1; i <= entry.lcells.length(); i++)
            if (m.cellflags.elem[entry.lcells.elem[i]] & mesh_flag::curved)
                bent.push(entry.lcells.elem[i]);
        m.max_jacobian_ratio(bent, J);
        J = std::max(J, 1.0);
    }
    // With an old ratio of 1.5, a new one of 1.8 passes because it is not above 2, and 2.5 is
    // refused. With an old ratio of 3, 2.5 passes because it is an improvement.
    if (R > 10 || (curved && J >= old_jacobian && J > 2)) {
        // Back to the old cells: their faces, the saved legs' cell lists.
        for (int i = 1; i <= entry.lcells.length(); i++) {
            const int c = entry.lcells.elem[i];
            // Only legs that existed before need the new cells taken out of their lists; legs made
            // here are removed whole by the pruning.
            for (int k = 1; k <= 6; k++) {
                const int g = m.legix(c, k);
                if (g >= 1 && g <= cavity.legs_before()) m.remove_legcell(g, c);
            }
        }
        // The order matters: the saved legs return to the table, the old cells are linked again
        // from it, then what was made is pruned, and last the nodes' cell lists are restored.
        m.lbdidsave.rows = saved_rows;
        for (int i = 1; i <= saved_rows; i++)
            for (int j = 0; j < 4; j++)
                m.lbdidsave.row(i)[j] = legs_before.row(i)[j];
        m.restore_saved_links(kcells, nullptr);
        m.prune_mesh(cavity.cells_before(), cavity.sides_before(), cavity.legs_before());
        cavity.restore_lists();
        return BADRECONNECT;
    }
    cavity.complete(sdump, ldump, false);
    return RECONNECTOK;
}

int recenter_3dnode(CompMesh& m, int n, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_3d::recenter_3dnode", m.owner_thread);
    if (!m.is_live_node(n)) return DEADNODE;
    const LVector& star = m.nodecells[n];
    if (star.length() <= 2) return NOTINTERIOR;
    check_live_cells(m, star, "node", n);
    const PDEData* pd = reconnect::problem_of(m);
    fprintf(m.log_file(), "\n DO RECENTER_3DNODE %d of %d cycle %d DB=%d\n", n, m.nnodes,
            pd ? int(pd->timestate.cycle) : 0, int(m.debug_compmesh));
    const int kind = m.nodekind.elem[n], id = m.nbdid.elem[n];
    // A node at a joint of the domain is fixed.
    if (kind == 1) return NOTINTERIOR;
    CoreRefine::SplitLevel level(m, n);
    SplitStackEntry& entry = level.entry;
    entry.kcells.copy(star);
    const LVector& cells = entry.kcells;
    double mean = 0;
    for (int i = 1; i <= cells.length(); i++)
        mean += volume_of(m, cells.elem[i]);
    // The mean is that of the cells before the move and serves as the measure for them after it.
    mean /= cells.length();
    // The contexts hold the solution on the cells as they were, so they are pushed before the node
    // moves.
    m.push_cells(m.contexts, cells);
    LVector near;
    m.node_neighbours(near, n);
    // Which neighbours pull a node held to a domain edge or face.
    const Domain* d = m.domain;
    auto counts = [&](int g) {
        // A free node is pulled by each neighbour. One on an edge counts nodes of that edge and
        // the joints at its ends; one on a face counts nodes of that face and of the edges and
        // joints that border it. Other neighbours would pull it off its curve or surface.
        if (kind == 0) return true;
        const int gk = m.nodekind.elem[g], gid = m.nbdid.elem[g];
        if (kind == 2) {
            if (gk == 2) return gid == id;
            if (gk == 1 && d && gid >= 1 && gid <= d->joints.count)
                for (int x : d->joints[gid]->edges)
                    if (std::abs(x) == id) return true;
            return false;
        }
        if (gk == 3) return gid == id;
        if (gk == 2 && d && gid >= 1 && gid <= d->edges.count) {
            const LVector& faces = d->edges[gid]->faces;
            for (int i = 1; i <= faces.length(); i++)
                if (std::abs(faces.elem[i]) == id) return true;
            return false;
        }
        if (gk == 1 && d && gid >= 1 && gid <= d->joints.count) {
            const LVector& faces = d->joints[gid]->faces;
            for (int i = 1; i <= faces.length(); i++)
                if (std::abs(faces.elem[i]) == id) return true;
        }
        return false;
    };
    const DPoint3 was = m.pos.elem[n];
    DPoint3 sum = {0, 0, 0};
    double weight = 0;
    for (int i = 1; i <= near.length(); i++) {
        const int g = near.elem[i];
        if (!counts(g)) continue;
        const DPoint3& P = m.pos.elem[g];
        // A neighbour pulls more the farther away it is in units of its own scale. On a line, with
        // scales of 1, neighbours at -1 and 3 from a node at 0 weigh 1 and 3, and the node moves
        // to (-1 + 9) / 4 = 2.
        const double w = dist(was, P) / reconnect::scale_of(m, g);
        sum = {sum.x + w * P.x, sum.y + w * P.y, sum.z + w * P.z};
        weight += w;
    }
    // No neighbour counted, or all of them coincide with the node: there is nothing to divide by.
    if (!(weight > 0)) return NOTINTERIOR;
    m.pos.elem[n] = {sum.x / weight, sum.y / weight, sum.z / weight};
    for (int i = 1; i <= cells.length(); i++) {
        const double v = volume_of(m, cells.elem[i]);
        // A cell under a twentieth of the old mean refuses the move, and so does an inverted one
        // while the mean is positive. With a mean of 2 the limit is 0.1.
        if (v < 0.05 * mean) {
            // Nothing but the position has changed yet, so this restores the mesh.
            m.pos.elem[n] = was;
            fprintf(m.log_file(), "BAD VOLUME %g :: %g\n", v, mean);
            return WORSERATIO;
        }
    }
    // Every cell's interior, faces and legs at the node; the node itself on
    // the first cell, so that what meets it is computed on its new values.
    LVector& klist = m.klist;
    LVector& flist = m.flist;
    klist.resize(0, std::max(klist.capacity(), 8));
    flist.resize(0, std::max(flist.capacity(), 8));
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i], k = m.which_node(c, n);
        // With the node at corner 1 the mask takes faces 2, 3 and 4 and the three legs that end
        // there. The face and the legs opposite the node have not moved and are left out.
        int mask = cell_bit | (i == 1 ? node_bit(k) : 0);
        for (int j = 1; j <= 4; j++)
            if (j != k) mask |= face_bit(j);
        for (int j = 1; j <= 6; j++)
            if (tet_leg_nodes[j][0] == k || tet_leg_nodes[j][1] == k) mask |= leg_bit(j);
        klist.push(c);
        flist.push(mask);
    }
    if (m.ucoflist.length() > 0) m.interpolate_split(klist, flist, m.alist, m.contexts, 0);
    for (int i = 1; i <= cells.length(); i++)
        CompRefine::mark_relinked(m, cells.elem[i], &e);
    fprintf(m.log_file(), "Exit Recenter_Node %d\n", n);
    // The mesh check of a moved node: only its cells' links to their nodes can
    // have changed, so only they are checked (the driver checks the whole mesh
    // at its end).
    char caption[64];
    snprintf(caption, sizeof caption, "Exit Recenter_Node %d", n);
    m.trapping = 1;
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        for (int k = 1; k <= 4; k++) {
            const int g = m.nodix(c, k);
            const char* fault = nullptr;
            // The number is tested first, so that the node's list is looked up only for a live
            // node in range.
            if (g < 1 || g > m.nnodes || !m.is_live_node(g))
                fault = m.trapnodix(c, g, true, caption);
            else if (!m.nodecells[g].find(c))
                fault = m.trapnodix(c, g, false, caption);
            if (fault) Exec_Error(fault);
        }
    }
    return RECONNECTOK;
}

int split_leg(CompMesh& m, int l, Evaluator& e) {
    TRACE_FN_HINT("CompRefine_3d::split_leg", m.owner_thread);
    if (l < 1 || l > m.nlegs || !(m.legflags.elem[l] & 1)) return DEADLEG;
    check_live_cells(m, m.legcells[l], "leg", l);
    CoreRefine::SplitLevel level(m, l);
    SplitStackEntry& entry = level.entry;
    int a, b;
    if (!m.leg_end_nodes(l, a, b)) return DEADLEG;
    // The entry receives the cells on both sides of the split, so it must stay alive until they
    // have been copied below.
    const int p = CoreRefine::split_leg3(m, a, b, entry);
    if (p <= 0) return BADRECONNECT;
    if (m.keepvel && p <= m.nodevel.length()) {
        const DPoint3 &u = m.nodevel.elem[a], &w = m.nodevel.elem[b];
        // The new node moves with the mean velocity of the leg's ends.
        m.nodevel.elem[p] = {(u.x + w.x) / 2, (u.y + w.y) / 2, (u.z + w.z) / 2};
    }
    LVector cells;
    cells.copy(entry.kcells);
    for (int i = 1; i <= entry.lcells.length(); i++)
        cells.push(entry.lcells.elem[i]);
    // The two lists may contain entries that are no cell, and these are skipped.
    for (int i = 1; i <= cells.length(); i++)
        if (cells.elem[i] >= 1) CompRefine::mark_relinked(m, cells.elem[i], &e);
    return RECONNECTOK;
}

} // namespace CompRefine_3d
