// Cutting high-order and curved cells into linear pieces: segments into n
// pieces, triangles and tetrahedra on the quadratic or cubic lattice.  Points,
// sub-sides and sub-legs on a shared side, face or leg are made once: they are
// keyed by the parent nodes and lattice weights that define them (for triangles
// by the parent side's number, in flat tables), so the second cell finds what the
// first one made.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "plots/PlotMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Lattice of order p: per local point the integer weights of the parent's
// nodes (they sum to p).
struct Lattice {
    int p = 0, d = 0;
    std::vector<std::array<int, 4>> w; // index 1..count
};

Lattice triangle_lattice(int p) {
    Lattice L;
    L.p = p;
    L.d = 2;
    L.w.push_back({0, 0, 0, 0});
    for (int r = 0; r <= p; r++)
        for (int s = r; s >= 0; s--)
            L.w.push_back({p - r, s, r - s, 0});
    return L;
}

Lattice tet_lattice(int p) {
    Lattice L;
    L.p = p;
    L.d = 3;
    L.w.push_back({0, 0, 0, 0});
    for (int level = 0; level <= p; level++)
        for (int a = level; a >= 0; a--)
            for (int b = level - a; b >= 0; b--)
                L.w.push_back({a, b, level - a - b, p - level});
    return L;
}

using Piece = std::array<int, 4>;

const std::vector<Piece>& pieces(int d, int p) {
    static const std::vector<Piece> tri2 = {{1, 2, 3}, {2, 4, 5}, {5, 3, 2}, {3, 5, 6}};
    static const std::vector<Piece> tri3 = {{1, 2, 3}, {2, 4, 5}, {5, 3, 2}, {3, 5, 6}, {4, 7, 8},
                                            {8, 5, 4}, {5, 8, 9}, {9, 6, 5}, {6, 9, 10}};
    static const std::vector<Piece> tet2 = {{2, 3, 4, 1}, {5, 6, 7, 2}, {2, 6, 4, 3},
                                            {2, 6, 7, 4}, {6, 8, 9, 3}, {6, 9, 4, 3},
                                            {6, 9, 7, 4}, {7, 9, 10, 4}};
    static const std::vector<Piece> tet3 = [] {
        std::vector<Piece> v = tet2;
        const std::vector<Piece> more = {
            {11, 12, 13, 5}, {5, 12, 7, 6},   {5, 12, 13, 7},  {12, 14, 15, 6}, {12, 15, 7, 6},
            {12, 15, 13, 7}, {13, 15, 16, 7}, {6, 14, 15, 8},  {6, 15, 9, 8},   {6, 15, 7, 9},
            {7, 15, 16, 9},  {7, 9, 16, 10},  {14, 17, 18, 8}, {14, 18, 15, 8}, {15, 18, 9, 8},
            {15, 18, 19, 9}, {15, 19, 16, 9}, {16, 19, 10, 9}, {16, 19, 20, 10}};
        v.insert(v.end(), more.begin(), more.end());
        return v;
    }();
    if (d == 2) return p == 2 ? tri2 : tri3;
    return p == 2 ? tet2 : tet3;
}

// Key of a lattice point: its nonzero (parent node, weight) pairs by node.
using PointKey = std::array<int32_t, 8>;
struct KeyHash {
    size_t operator()(const PointKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (int32_t v : k)
            h = (h ^ uint32_t(v)) * 1099511628211ull;
        return size_t(h);
    }
};
using EntityKey = std::array<int32_t, 3>;
struct EntityHash {
    size_t operator()(const EntityKey& k) const {
        return KeyHash{}({k[0], k[1], k[2], 0, 0, 0, 0, 0});
    }
};

// Numbers (1 and up) by key in one flat table of open addressing, kept at most half
// full: the cut looks a shared point or entity up for every piece.
template <class Key, class Hash> class FlatMap {
public:
    void reserve(size_t n) {
        if (2 * n > slots.size()) grow(2 * n);
    }
    // The number stored for the key, or null.
    const int32_t* find(const Key& k) const {
        if (slots.empty()) return nullptr;
        for (size_t i = Hash{}(k)&mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (s.value == 0) return nullptr;
            if (s.key == k) return &s.value;
        }
    }
    // Stores the number (not 0) for a key not yet in the table.
    void emplace(const Key& k, int32_t value) {
        if (2 * (count + 1) > slots.size()) grow(std::max<size_t>(64, 2 * slots.size()));
        place(k, value);
        ++count;
    }

private:
    struct Slot {
        Key key{};
        int32_t value = 0;
    };
    std::vector<Slot> slots;
    size_t mask = 0, count = 0;
    void place(const Key& k, int32_t value) {
        size_t i = Hash{}(k)&mask;
        while (slots[i].value != 0)
            i = (i + 1) & mask;
        slots[i] = {k, value};
    }
    void grow(size_t n) {
        size_t size = 64;
        while (size < n)
            size *= 2;
        std::vector<Slot> old = std::move(slots);
        slots.assign(size, Slot{});
        mask = size - 1;
        for (const Slot& s : old)
            if (s.value != 0) place(s.key, s.value);
    }
};

EntityKey sorted_key(int a, int b, int c = 0) {
    EntityKey k = {a, b, c};
    std::sort(k.begin(), k.end());
    return k;
}

} // namespace

void PlotMesh::linearize(const BasisKind& kind) {
    TRACE_FN_HINT("PlotMesh::linearize", owner_thread);
    switch (kind.id) {
    case line2:
        return;
    case line3:
        linearize1(2);
        return;
    case line4:
        linearize1(3);
        return;
    case tri3:
        if (xbasis->id == tri6) linearize2(2);
        return;
    case tri6:
        linearize2(2);
        return;
    case tri9:
    case tri10:
        linearize2(3);
        return;
    case tet4:
        if (xbasis->id == tet10) linearize3(2);
        return;
    case tet10:
        linearize3(2);
        return;
    case tet20:
        linearize3(3);
        return;
    default:
        Exec_Error("BAD ORDER");
    }
}

void PlotMesh::linearize1(int n) {
    TRACE_FN_HINT("PlotMesh::linearize1", owner_thread);
    CoreMesh::mesh_compress(0, false);
    for (int k = 1; k <= nnodes; k++)
        nodecells[k].resize(0, nodecells[k].capacity());
    const int count = ncells;
    LMatrix children;
    children.Resize(count, n, count);
    LVector counts;
    counts.resize(count, count);
    std::vector<int32_t> left(size_t(count) + 1), right(size_t(count) + 1);
    std::vector<int32_t> first_end(size_t(count) + 1), last_piece(size_t(count) + 1);
    for (int c = 1; c <= count; c++) {
        counts.elem[c] = 0;
        if (!is_live_cell(c)) continue;
        load_cell(context, c);
        const int n1 = nodix(c, 1), n2 = nodix(c, 2);
        left[size_t(c)] = nabor(c, 2);
        right[size_t(c)] = nabor(c, 1);
        first_end[size_t(c)] = n1;
        const int reg = cellreg.elem[c], mat = cellmat.elem[c];
        children(c, 1) = c;
        counts.elem[c] = 1;
        int prev_node = 0;
        for (int f = 1; f < n; f++) {
            LocalCoords l;
            l.set(1 - double(f) / n, double(f) / n);
            DPoint3 P;
            context.map_point(P, l);
            const int m = new_node(P, 0);
            if (f == 1) {
                nodix(c, 2) = m;
            } else {
                const int piece = new_cell(reg);
                cellmat.elem[piece] = mat;
                nodix(piece, 1) = prev_node;
                nodix(piece, 2) = m;
                children(c, ++counts.elem[c]) = piece;
            }
            prev_node = m;
        }
        const int piece = new_cell(reg);
        cellmat.elem[piece] = mat;
        nodix(piece, 1) = prev_node;
        nodix(piece, 2) = n2;
        children(c, ++counts.elem[c]) = piece;
        last_piece[size_t(c)] = piece;
    }
    for (int c = 1; c <= ncells; c++) {
        new_nodecell(nodix(c, 1), c);
        new_nodecell(nodix(c, 2), c);
    }
    // The piece of parent e (sign kept) that touches node nd; across a
    // periodic link, the piece at e's far end from the link.
    auto piece_at = [&](int link, int nd, bool at_first_end) {
        if (link == 0) return 0;
        const int e = link < 0 ? -link : link;
        int q;
        if (e > count || last_piece[size_t(e)] == 0)
            q = e;
        else if (first_end[size_t(e)] == nd)
            q = e;
        else if (nodix(last_piece[size_t(e)], 2) == nd)
            q = last_piece[size_t(e)];
        else
            q = at_first_end ? last_piece[size_t(e)] : e;
        return link < 0 ? -q : q;
    };
    for (int c = 1; c <= count; c++) {
        if (counts.elem[c] == 0) continue;
        const int k = counts.elem[c];
        for (int i = 1; i <= k; i++) {
            const int q = children(c, i);
            const int before =
                i > 1 ? children(c, i - 1) : piece_at(left[size_t(c)], first_end[size_t(c)], true);
            const int after =
                i < k ? children(c, i + 1) : piece_at(right[size_t(c)], nodix(q, 2), false);
            nabor(q, 2) = before;
            nabor(q, 1) = after;
        }
    }
    copy_to_children(children, counts);
    set_element(1, 1, 1);
}

namespace {

// The cutter of one dimension's lattice: shared points and entities by key.
struct Cutter {
    PlotMesh& m;
    const Lattice L;
    FlatMap<PointKey, KeyHash> points;
    FlatMap<EntityKey, EntityHash> sides, legs;
    Cutter(PlotMesh& mesh, Lattice lattice) : m(mesh), L(std::move(lattice)) {}

    // Node of lattice point l of the loaded parent: a parent node at a corner,
    // else the point made before for the same key, else a new node placed by
    // the parent's geometric map (made set).  0 in corner for none.
    int point(const int* parent, int l, bool& made) {
        made = false;
        const auto& w = L.w[size_t(l)];
        for (int k = 0; k <= L.d; k++)
            if (w[size_t(k)] == L.p) return parent[k];
        const PointKey k = key(parent, w);
        if (const int32_t* known = points.find(k)) return *known;
        LocalCoords lc;
        const double p = L.p;
        lc.set(w[0] / p, w[1] / p, w[2] / p, w[3] / p);
        DPoint3 P;
        m.context.map_point(P, lc);
        const int n = m.new_node(P, 0);
        points.emplace(k, n);
        made = true;
        return n;
    }

    // Side of a piece through the nodes of its lattice points ls[0..n): the one
    // made before, else a new side with the kind and boundary of the parent side
    // (psides, opposite each parent node) that holds all of them.
    int side(const std::vector<int32_t>& knodes, const int* ls, int n, const int* psides) {
        const EntityKey key = sorted_key(knodes[size_t(ls[0])], knodes[size_t(ls[1])],
                                         n == 3 ? knodes[size_t(ls[2])] : 0);
        if (const int32_t* known = sides.find(key)) return *known;
        const int s = m.new_side(0, 0);
        for (int f = 0; f <= L.d; f++) {
            bool on = psides[f] >= 1;
            for (int i = 0; i < n && on; i++)
                on = L.w[size_t(ls[i])][size_t(f)] == 0;
            if (on) {
                m.sidekind.elem[s] = m.sidekind.elem[psides[f]];
                m.sbdid.elem[s] = m.sbdid.elem[psides[f]];
            }
        }
        sides.emplace(key, s);
        return s;
    }

    PointKey key(const int* parent, const std::array<int, 4>& w) const {
        std::array<std::pair<int32_t, int32_t>, 4> pr{};
        int n = 0;
        for (int k = 0; k <= L.d; k++)
            if (w[size_t(k)] > 0) pr[size_t(n++)] = {parent[k], w[size_t(k)]};
        for (int i = 1; i < n; i++)
            for (int j = i; j > 0 && pr[size_t(j)] < pr[size_t(j - 1)]; j--)
                std::swap(pr[size_t(j)], pr[size_t(j - 1)]);
        PointKey out{};
        for (int i = 0; i < n; i++) {
            out[size_t(2 * i)] = pr[size_t(i)].first;
            out[size_t(2 * i + 1)] = pr[size_t(i)].second;
        }
        return out;
    }
};

} // namespace

void PlotMesh::retire_parents(int count, const LVector& counts) {
    for (int j = 1; j <= count; j++) {
        if (counts.elem[j] == 0) continue;
        for (int k = 1; k <= vertices; k++) {
            const int s = sidix(j, k);
            if (s >= 1 && (sideflags.elem[s] & 1)) delete_side(s);
            sidix(j, k) = 0;
            nabor(j, k) = 0;
        }
        if (dim == 3)
            for (int k = 1; k <= 6; k++) {
                const int l = legix(j, k);
                if (l >= 1 && (legflags.elem[l] & 1)) delete_leg(l);
                legix(j, k) = 0;
            }
        cellflags.elem[j] = 0;
        ++deadcells;
    }
}

namespace {

// The shared points and sub-sides of a triangle cut, kept flat by parent side: the
// p - 1 points and p sub-sides along parent side s, in the order of the weight of
// the side's lower-numbered node.  Points inside a parent are its own; sub-sides
// inside a parent are shared by its pieces only.  Parents without a side number
// fall back to the keyed lookup.
struct TriangleCut {
    Cutter& cut;
    const int p, sides;
    // With the tables raised to their final counts beforehand: the last node and
    // side set up so far (new ones are set up in place); else 0 (new_node, new_side).
    int next_node = 0, next_side = 0;
    std::vector<int32_t> edge_points, edge_sides;
    // The current parent's inner sub-sides by their lattice points.
    std::vector<std::array<int32_t, 3>> inner;
    TriangleCut(Cutter& c, int order, int parent_sides)
        : cut(c), p(order), sides(parent_sides),
          edge_points(size_t(parent_sides) * size_t(order - 1) + 1, 0),
          edge_sides(size_t(parent_sides) * size_t(order) + 1, 0) {}

    // The parent side opposite node k when the lattice points all lie on it.
    int on_side(const int* psides, const int* ls, int n, int& k) const {
        for (k = 0; k < 3; k++) {
            bool on = true;
            for (int i = 0; i < n && on; i++)
                on = cut.L.w[size_t(ls[i])][size_t(k)] == 0;
            if (on) return psides[k] >= 1 && psides[k] <= sides ? psides[k] : -1;
        }
        return 0;
    }
    // The weight of the lower-numbered end node of the parent side opposite k.
    static int low_weight(const int* parent, const std::array<int, 4>& w, int k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        return parent[a] < parent[b] ? w[size_t(a)] : w[size_t(b)];
    }

    int point(const int* parent, const int* psides, int l, bool& made) {
        made = false;
        const auto& w = cut.L.w[size_t(l)];
        for (int k = 0; k < 3; k++)
            if (w[size_t(k)] == p) return parent[k];
        int k;
        const int s = on_side(psides, &l, 1, k);
        if (s < 0) return cut.point(parent, l, made);
        int32_t* slot = nullptr;
        if (s > 0) {
            slot =
                &edge_points[size_t(s - 1) * size_t(p - 1) + size_t(low_weight(parent, w, k) - 1)];
            if (*slot) return *slot;
        }
        LocalCoords lc;
        lc.set(w[0] / double(p), w[1] / double(p), w[2] / double(p), w[3] / double(p));
        DPoint3 P;
        cut.m.context.map_point(P, lc);
        const int n = add_node(P);
        if (slot) *slot = n;
        made = true;
        return n;
    }

    int add_node(const DPoint3& P) {
        PlotMesh& m = cut.m;
        if (next_node == 0) return m.new_node(P, 0);
        const int n = ++next_node;
        m.init_node(n, P, 0);
        m.REFPOS.elem[n] = P;
        if (m.DOKMAP) m.KMAP.elem[n] = m.RMAP.elem[n] = 0;
        return n;
    }

    int add_side() {
        if (next_side == 0) return cut.m.new_side(0, 0);
        cut.m.init_side(++next_side, 0, 0);
        return next_side;
    }

    int side(const std::vector<int32_t>& knodes, const int* parent, const int* ls,
             const int* psides) {
        int k;
        const int s = on_side(psides, ls, 2, k);
        if (s < 0) return cut.side(knodes, ls, 2, psides);
        int32_t* slot = nullptr;
        if (s > 0) {
            const int t = std::min(low_weight(parent, cut.L.w[size_t(ls[0])], k),
                                   low_weight(parent, cut.L.w[size_t(ls[1])], k));
            slot = &edge_sides[size_t(s - 1) * size_t(p) + size_t(t)];
            if (*slot) return *slot;
        } else {
            const int a = std::min(ls[0], ls[1]), b = std::max(ls[0], ls[1]);
            for (const auto& e : inner)
                if (e[0] == a && e[1] == b) return e[2];
        }
        PlotMesh& m = cut.m;
        if (s > 0 && slot == &edge_sides[size_t(s - 1) * size_t(p)]) {
            // The first sub-side takes its parent side's slot (kind and boundary as
            // they are; its bulge stays until every parent is cut).
            m.sidecells(s, 1) = m.sidecells(s, 2) = 0;
            m.sideflags.elem[s] = 1;
            *slot = s;
            return s;
        }
        const int n = add_side();
        if (s > 0) {
            m.sidekind.elem[n] = m.sidekind.elem[s];
            m.sbdid.elem[n] = m.sbdid.elem[s];
            *slot = n;
        } else {
            inner.push_back({std::min(ls[0], ls[1]), std::max(ls[0], ls[1]), n});
        }
        return n;
    }
};

} // namespace

void PlotMesh::linearize2(int p) {
    TRACE_FN_HINT("PlotMesh::linearize2", owner_thread);
    CoreMesh::mesh_compress(0, false);
    if (!validsides) {
        resolve_nabors2();
        build_side_lists(false);
    }
    Cutter cut(*this, triangle_lattice(p));
    TriangleCut flat(cut, p, nsides);
    const std::vector<Piece>& pat = pieces(2, p);
    const int count = ncells, np = int(cut.L.w.size()) - 1, npieces = int(pat.size());
    const int parent_sides = nsides;
    // The first piece of a parent takes its slot; p - 1 points and p sub-sides per
    // parent side (the first sub-side in the parent side's slot), the rest inside the
    // parents.
    const int inner_points = (p - 1) * (p - 2) / 2, inner_sides = (3 * npieces - 3 * p) / 2;
    // When every live parent's sides are numbered the counts are exact: the tables
    // are raised to them at once and each new entity is set up in place.
    int live = 0, used_sides = 0;
    bool exact = true;
    {
        std::vector<uint8_t> seen(size_t(parent_sides) + 1, 0);
        for (int j = 1; j <= count && exact; j++) {
            if (!is_live_cell(j)) continue;
            live++;
            for (int k = 1; k <= 3; k++) {
                const int s = sidix(j, k);
                if (s < 1 || s > parent_sides) {
                    exact = false;
                    break;
                }
                used_sides += !seen[size_t(s)];
                seen[size_t(s)] = 1;
            }
        }
    }
    const int old_nodes = nnodes, old_sides = nsides;
    // The node-cell lists are made afresh from the pieces.
    for (int n = 1; n <= old_nodes; n++)
        nodecells[n].resize(0, nodecells[n].capacity());
    int next_cell = 0;
    if (exact) {
        next_cell = ncells;
        more_cells(ncells + live * (npieces - 1), 0);
        more_nodes(nnodes + used_sides * (p - 1) + live * inner_points, 0);
        more_sides(nsides + used_sides * (p - 1) + live * inner_sides, 0);
        flat.next_node = old_nodes;
        flat.next_side = old_sides;
    } else {
        reserve_cells(ncells + count * (npieces - 1));
        reserve_nodes(nnodes + parent_sides * (p - 1) + count * inner_points);
        reserve_sides(nsides + parent_sides * (p - 1) + count * inner_sides);
    }
    LMatrix children;
    children.Resize(count, npieces, count);
    LVector counts;
    counts.resize(count, count);
    std::vector<int32_t> knodes(size_t(np) + 1);
    for (int j = 1; j <= count; j++) {
        counts.elem[j] = 0;
        if (!is_live_cell(j)) continue;
        load_cell(context, j);
        const int reg = cellreg.elem[j], mat = cellmat.elem[j];
        const int parent[3] = {nodix(j, 1), nodix(j, 2), nodix(j, 3)};
        const int psides[3] = {sidix(j, 1), sidix(j, 2), sidix(j, 3)};
        flat.inner.clear();
        for (int l = 1; l <= np; l++) {
            bool made;
            const int n = flat.point(parent, psides, l, made);
            knodes[size_t(l)] = n;
            if (!made) continue;
            const auto& w = cut.L.w[size_t(l)];
            for (int k = 0; k < 3; k++)
                if (w[size_t(k)] == 0 && psides[k] >= 1) {
                    nodekind.elem[n] = sidekind.elem[psides[k]];
                    nbdid.elem[n] = sbdid.elem[psides[k]];
                }
        }
        for (const Piece& pc : pat) {
            int c = j;
            if (counts.elem[j] == 0) {
                cellflags.elem[j] = mesh_flag::live;
            } else if (exact) {
                c = ++next_cell;
                init_cell(c, reg);
                cellmat.elem[c] = mat;
            } else {
                c = new_cell(reg);
                cellmat.elem[c] = mat;
            }
            // A piece samples its parent's computational cell.
            REFCELL.elem[c] = REFCELL.elem[j];
            refside.elem[c] = refside.elem[j];
            int32_t* nd = nodix.row(c);
            for (int v = 0; v < 3; v++)
                nd[v] = knodes[size_t(pc[size_t(v)])];
            for (int v = 0; v < 3; v++) {
                const int ls[2] = {pc[size_t((v + 1) % 3)], pc[size_t((v + 2) % 3)]};
                const int s = flat.side(knodes, parent, ls, psides);
                sidix(c, v + 1) = s;
                add_sidecell(s, c);
            }
            children(j, ++counts.elem[j]) = c;
        }
        for (int l = 1; l <= np; l++)
            REFPOS.elem[knodes[size_t(l)]] = pos.elem[knodes[size_t(l)]];
    }
    if (exact && (next_cell != ncells || flat.next_node != nnodes || flat.next_side != nsides)) {
        fprintf(log_file(), "LINEARIZE2 CELLS %d/%d NODES %d/%d SIDES %d/%d\n", next_cell, ncells,
                flat.next_node, nnodes, flat.next_side, nsides);
        Exec_Error("BAD LINEARIZE COUNT");
    }
    // Each node's cells in the order the pieces were made, parent by parent.
    append_nodecells([&](auto&& f) {
        for (int j = 1; j <= count; j++)
            for (int i = 1; i <= counts.elem[j]; i++)
                f(children(j, i));
    });
    // The parents' slots hold their first pieces, the parent sides' slots their first
    // sub-sides, now straight.
    for (int s = 1; s <= parent_sides; s++) {
        if (flat.edge_sides[size_t(s - 1) * size_t(p)] != s) {
            if (sideflags.elem[s] & 1) delete_side(s);
            continue;
        }
        if (curved) bulge.elem[s] = {0, 0, 0};
        if (validsiderefs) srefnode.elem[s] = 0;
    }
    if (deadsides > 0) CoreMesh::side_compress(false);
    // The neighbour across each side is the side's other cell.
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c)) continue;
        for (int v = 1; v <= 3; v++) {
            const int s = sidix(c, v);
            const int a = s >= 1 ? sidecells(s, 1) : 0, b = s >= 1 ? sidecells(s, 2) : 0;
            nabor(c, v) = a == c ? b : a;
        }
    }
    validnabors = 1;
    set_element(2, 1, 1);
}

void PlotMesh::linearize3(int p) {
    TRACE_FN_HINT("PlotMesh::linearize3", owner_thread);
    CoreMesh::mesh_compress(0, false);
    if (!validsides) {
        resolve_nabors3(0);
        build_side_lists(false);
    }
    if (!validlegs) build_leg_lists(false);
    Cutter cut(*this, tet_lattice(p));
    const std::vector<Piece>& pat = pieces(3, p);
    const int count = ncells, np = int(cut.L.w.size()) - 1, npieces = int(pat.size());
    // The shared points, faces and legs, each table sized once for the cut.
    cut.points.reserve(size_t(count) * size_t(np));
    cut.sides.reserve(size_t(count) * size_t(npieces) * 2);
    cut.legs.reserve(size_t(count) * size_t(npieces) * 2);
    // Grown once to the final sizes.
    more_cells(ncells, ncells + count * npieces);
    more_nodes(nnodes, nnodes + count * np);
    more_sides(nsides, nsides + count * npieces * 2);
    more_legs(nlegs, nlegs + count * npieces * 2);
    LMatrix children;
    children.Resize(count, npieces, count);
    LVector counts;
    counts.resize(count, count);
    std::vector<int32_t> knodes(size_t(np) + 1);
    for (int j = 1; j <= count; j++) {
        counts.elem[j] = 0;
        if (!is_live_cell(j)) continue;
        load_cell(context, j);
        const int reg = cellreg.elem[j], mat = cellmat.elem[j];
        const int parent[4] = {nodix(j, 1), nodix(j, 2), nodix(j, 3), nodix(j, 4)};
        int pfaces[4], plegs[6];
        for (int k = 0; k < 4; k++)
            pfaces[k] = sidix(j, k + 1);
        for (int k = 0; k < 6; k++)
            plegs[k] = legix(j, k + 1);
        for (int k = 0; k < 4; k++)
            remove_nodecell(parent[k], j);
        // The parent leg whose two end nodes carry all the weight of w (0: none).
        auto on_leg = [&](const std::array<int, 4>& wa, const std::array<int, 4>* wb) {
            for (int k = 1; k <= 6; k++) {
                const int a = tet_leg_nodes[k][0] - 1, b = tet_leg_nodes[k][1] - 1;
                bool ok = true;
                for (int v = 0; v < 4 && ok; v++)
                    if (v != a && v != b && (wa[size_t(v)] != 0 || (wb && (*wb)[size_t(v)] != 0)))
                        ok = false;
                if (ok) return k;
            }
            return 0;
        };
        auto mark = [](uint8_t& kind, int32_t& id, int new_kind, int new_id) {
            if (id == 0) {
                kind = uint8_t(new_kind);
                id = new_id;
            }
        };
        for (int l = 1; l <= np; l++) {
            bool made;
            const int n = cut.point(parent, l, made);
            knodes[size_t(l)] = n;
            if (n == parent[0] || n == parent[1] || n == parent[2] || n == parent[3]) continue;
            const auto& w = cut.L.w[size_t(l)];
            const int lg = on_leg(w, nullptr);
            if (lg && plegs[lg - 1] >= 1 && lbdid.elem[plegs[lg - 1]] > 0)
                mark(nodekind.elem[n], nbdid.elem[n], legkind.elem[plegs[lg - 1]],
                     lbdid.elem[plegs[lg - 1]]);
            for (int k = 0; k < 4; k++)
                if (w[size_t(k)] == 0 && pfaces[k] >= 1 && sbdid.elem[pfaces[k]] > 0)
                    mark(nodekind.elem[n], nbdid.elem[n], sidekind.elem[pfaces[k]],
                         sbdid.elem[pfaces[k]]);
        }
        for (const Piece& pc : pat) {
            const int c = new_cell(reg);
            cellmat.elem[c] = mat;
            for (int v = 0; v < 4; v++) {
                nodix(c, v + 1) = knodes[size_t(pc[size_t(v)])];
                new_nodecell(nodix(c, v + 1), c);
            }
            for (int k = 1; k <= 6; k++) {
                const int la = pc[size_t(tet_leg_nodes[k][0] - 1)],
                          lb = pc[size_t(tet_leg_nodes[k][1] - 1)];
                const EntityKey key = sorted_key(knodes[size_t(la)], knodes[size_t(lb)]);
                int g;
                if (const int32_t* known = cut.legs.find(key)) {
                    g = *known;
                } else {
                    g = new_leg(0, 0);
                    cut.legs.emplace(key, g);
                }
                legix(c, k) = g;
                add_legcell(g, c);
                const auto &wa = cut.L.w[size_t(la)], &wb = cut.L.w[size_t(lb)];
                const int lg = on_leg(wa, &wb);
                if (lg && plegs[lg - 1] >= 1 && lbdid.elem[plegs[lg - 1]] > 0)
                    mark(legkind.elem[g], lbdid.elem[g], legkind.elem[plegs[lg - 1]],
                         lbdid.elem[plegs[lg - 1]]);
                for (int f = 0; f < 4; f++)
                    if (wa[size_t(f)] == 0 && wb[size_t(f)] == 0 && pfaces[f] >= 1 &&
                        sbdid.elem[pfaces[f]] > 0)
                        mark(legkind.elem[g], lbdid.elem[g], sidekind.elem[pfaces[f]],
                             sbdid.elem[pfaces[f]]);
            }
            for (int k = 1; k <= 4; k++) {
                const int ls[3] = {pc[size_t(tet_face_nodes[k][0] - 1)],
                                   pc[size_t(tet_face_nodes[k][1] - 1)],
                                   pc[size_t(tet_face_nodes[k][2] - 1)]};
                const int s = cut.side(knodes, ls, 3, pfaces);
                sidix(c, k) = s;
                add_sidecell(s, c);
            }
            children(j, ++counts.elem[j]) = c;
        }
    }
    copy_to_children(children, counts);
    retire_parents(count, counts);
    cell_compress(0, false);
    CoreMesh::side_compress(false);
    CoreMesh::leg_compress();
    bulge.release();
    // The cell across each face is the other cell of the face's side (a face shared
    // by two pieces is one side).
    nabor.fill(0);
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c)) continue;
        for (int k = 1; k <= 4; k++) {
            const int s = sidix(c, k);
            if (s < 1) continue;
            const int a = sidecells(s, 1), b = sidecells(s, 2);
            nabor(c, k) = a == c ? b : a;
        }
    }
    validnabors = 1;
    set_element(3, 1, 1);
}
