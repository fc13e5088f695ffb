// The working mesh of the three-dimensional front: its per-node and per-cell
// tables, compaction, the node boxes, cell planes and rings, the removal of
// coincident opposite triangles, the merge of nodes with one parent and the
// renaming of a node across a fan of cells.
#include <algorithm>
#include <cmath>

#include "containers/PointOps.h"
#include "front/FrontMesh.h"
#include "front/FrontSearch.h"
#include "mesh/CompMesh.h"
#include "mesh/ListScan.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

using namespace point_ops;

namespace {

void empty(LVector& v) {
    v.resize(0, v.capacity());
}

// Corners and sides count from 1, so 1 goes to 2, 2 to 3 and 3 back to 1.
inline int next3(int k) {
    return k % 3 + 1;
}
// Here 1 goes to 3, 2 to 1 and 3 to 2.
inline int prev3(int k) {
    return (k + 1) % 3 + 1;
}

} // namespace

// The queues are made at the first call; until then search_ is null, and queue_taco and queue_node
// do nothing.
FrontSearch& FrontMesh::queues() {
    if (!search_) search_ = std::make_unique<FrontSearch>(*this);
    return *search_;
}

int FrontMesh::stop_code() const {
    const auto* pd = static_cast<const PDEData*>(problem);
    return pd ? pd->stop_request.load() : 0;
}

// On the triangle front the per-cell tables grow along with the cell, so its plane, face number
// and side flags can be written at once. The growth may move those tables, so a reference into
// them must not be held across this call.
int FrontMesh::new_cell(int region) {
    const int c = CoreMesh::new_cell(region);
    if (dim == 2) cell_resize();
    return c;
}

// Must run after new nodes appear and before their table entries are used. Nodes that were there
// before keep their rings, as the loop empties just the added lists.
void FrontMesh::node_resize() {
    if (parent.length() != nnodes) parent.resize(nnodes, nodecap);
    if (dim != 2) return;
    const int n = nnodes, cap = nodecap;
    if (protodir.length() != n) protodir.resize(n, cap);
    if (protopos.length() != n) protopos.resize(n, cap);
    if (protoscale.length() != n) protoscale.resize(n, cap);
    if (solidang.length() != n) solidang.resize(n, cap);
    if (linkable.length() != n) linkable.resize(n, cap);
    if (nearset.length() != n) {
        const int old = nearset.length();
        nearset.Resize(n, cap);
        for (int i = old + 1; i <= n; i++)
            empty(nearset[i]);
    }
    if (node_boxes && nodeboxindex.size() != size_t(n) + 1) nodeboxindex.resize(size_t(n) + 1);
    // A new node starts with a reach of 1e300, so the distance tests in valid_taco cannot pass it
    // over before node_ring has measured its ring.
    if (ring_reach.size() != size_t(n) + 1) ring_reach.resize(size_t(n) + 1, 1e300);
}

void FrontMesh::cell_resize() {
    const size_t n = size_t(ncells) + 1;
    if (cellplane.size() != n) {
        // At least doubling the reserve keeps the table from moving each time a single cell is
        // added.
        if (cellplane.capacity() < n) cellplane.reserve(std::max(n, 2 * cellplane.capacity()));
        cellplane.resize(n);
    }
    if (cellface.length() != ncells) cellface.resize(ncells, cellcap);
    // Three entries per cell, side k of cell c at 3 * c + k - 1, with the first three left to the
    // unused cell 0. For two cells the size is 9 and the last side sits at 8.
    if (tacoangle.size() != 3 * n) {
        if (tacoangle.capacity() < 3 * n) {
            tacoangle.reserve(std::max(3 * n, 2 * tacoangle.capacity()));
            tacoflag.reserve(tacoangle.capacity());
        }
        tacoangle.resize(3 * n, 0.0);
        tacoflag.resize(3 * n, 0);
    }
    if (visit_stamp.size() != n) visit_stamp.resize(n, 0);
}

void FrontMesh::visit_clear() {
    if (visit_stamp.size() != size_t(ncells) + 1) visit_stamp.resize(size_t(ncells) + 1, 0);
    // Raising the epoch puts the stamps out of date without touching them. When the counter wraps
    // to 0, old stamps could match a later epoch, so the table is zeroed and counting starts again
    // at 1.
    if (++visit_epoch == 0) {
        std::fill(visit_stamp.begin(), visit_stamp.end(), 0);
        visit_epoch = 1;
    }
}

void FrontMesh::set_size_source(const LDVector* features, BoxArray* boxes, const NVector* controls,
                                Evaluator* e) {
    // The pointers are kept and followed by later calls of local_size, so what they point to must
    // outlive its use as the source.
    size_features = features;
    size_boxes = boxes;
    size_controls = controls;
    size_evaluator = e;
    ++size_source;
    // Uniformity is settled here once, so that local_size can answer with the target's maxscale
    // and skip the query; a negative GROW3D turns this shortcut off.
    size_uniform = false;
    if (target && features)
        size_uniform =
            size_query.uniform(*target, *features, controls) &&
            !(target->problem && static_cast<const PDEData*>(target->problem)->GROW3D < 0);
    uniform_size = target ? target->maxscale : 0;
}

double FrontMesh::local_size(const DPoint3& p) {
    // Without a target or features the answer is maxscale, or 0 while there are no node scales.
    if (!target || !size_features) return nodescale.length() > 0 ? maxscale : 0;
    if (size_uniform) return uniform_size;
    if (node_boxes && size_boxes)
        return target->boxed_bspace_feature(p, *size_features, *size_boxes, size_controls,
                                            size_evaluator);
    return size_query.size(*target, p, *size_features, size_controls, size_evaluator);
}

double FrontMesh::local_size(const DPoint3& p, size_field::BoxedWalk& walk) {
    // The walk serves just the boxed query; in the other cases the overload above answers and the
    // walk stays unused.
    if (target && size_features && !size_uniform && node_boxes && size_boxes)
        return walk.size(*target, p, *size_features, *size_boxes, size_controls, size_evaluator);
    return local_size(p);
}

bool FrontMesh::front_compress3() {
    TRACE_FN_HINT("FrontMesh::front_compress3", owner_thread);
    const int old_cells = ncells;
    const bool nodes = node_compress(1, false);
    const bool cells = cell_compress(1, false);
    // Per-cell tables move through the cell remap.
    for (int j = 1; j <= old_cells && j <= cellremap.length(); j++) {
        const int to = cellremap.elem[j];
        // Rows move to lower numbers while j ascends, so the row at the new place has been dealt
        // with before it is overwritten. If cell 2 of three is gone, cell 3 becomes 2 and takes
        // its face, plane, angles and flags along.
        if (to > 0 && to < j) {
            if (j <= cellface.length()) {
                cellface.elem[to] = cellface.elem[j];
                cellface.elem[j] = 0;
            }
            if (size_t(j) < cellplane.size()) cellplane[size_t(to)] = cellplane[size_t(j)];
            for (int k = 1; k <= 3; k++)
                if (size_t(3 * j + k - 1) < tacoangle.size()) {
                    taco_angle(to, k) = taco_angle(j, k);
                    taco_flag(to, k) = taco_flag(j, k);
                }
        }
    }
    cellface.resize(ncells, cellcap);
    if (node_boxes) {
        for (int j = 1; j <= noderemap.length(); j++) {
            const int to = noderemap.elem[j];
            if (to > 0 && to < j && size_t(j) < nodeboxindex.size())
                nodeboxindex[size_t(to)] = nodeboxindex[size_t(j)];
        }
        if (!nodeboxes.empty()) nodeboxes.renumber(noderemap);
    }
    node_resize();
    // The rings hold node numbers, which the compaction may have changed, so they are read anew
    // from the cells.
    for (int n = 1; n <= nnodes; n++)
        node_ring(nearset[n], n);
    cell_resize();
    // Queued entries name the old cells and nodes. Clearing also drops the built marks, so
    // additions are ignored until the next rebuild.
    if (search_) search_->clear();
    return nodes || cells;
}

void FrontMesh::build_boxes(const DPoint3& lo, const DPoint3& hi, double size, int reach) {
    TRACE_FN_HINT("FrontMesh::build_boxes", owner_thread);
    node_boxes = 1;
    nodeboxes.build(lo, hi, size, reach);
    nodeboxindex.assign(size_t(nnodes) + 1, BoxIndex{});
    for (int n = 1; n <= nnodes; n++)
        nodeboxindex[size_t(n)] = nodeboxes.add_item(n, pos.elem[n]);
}

void FrontMesh::box_node(int n) {
    if (!node_boxes || nodeboxes.empty()) return;
    // A node just made may lie past the end of the index table, so the table is grown before the
    // write.
    node_resize();
    nodeboxindex[size_t(n)] = nodeboxes.add_item(n, pos.elem[n]);
}

void FrontMesh::face_data(int c) {
    if (!is_live_cell(c)) return;
    if (cellplane.size() < size_t(ncells) + 1) cell_resize();
    const int32_t* r = nodix.row(c);
    // The plane is a stored copy. It has to be set again after a corner is renamed or moved, and
    // before rebuild_tacos reads it.
    cellplane[size_t(c)].set(pos.elem[r[0]], pos.elem[r[1]], pos.elem[r[2]]);
}

void FrontMesh::nodal_face_data(int n) {
    if (!is_live_node(n)) return;
    const LVector& list = nodecells[n];
    for (int i = 1; i <= list.length(); i++)
        face_data(list.elem[i]);
}

void FrontMesh::node_ring(LVector& ring, int n) {
    ring.name = "nearset";
    empty(ring);
    const LVector& cells = nodecells[n];
    const int L = cells.length();
    if (L == 0) return;
    // Walking from a cell across its side (n, prev) reaches the next cell, whose
    // next corner is that prev: the ring runs next(c1), prev(c1), prev(c2), ...
    bool ordered = true;
    int last_prev = 0;
    // A sketch of the ring so far: a clear bit spares the search.
    uint64_t held = 0;
    // Cells (n,a,b), (n,b,c), (n,c,a) give a and b, then c, and the last finds a already there:
    // the ring is a, b, c. An open fan yields one node more than it has cells.
    for (int i = 1; i <= L && ordered; i++) {
        const int c = cells.elem[i];
        int nx, pv;
        if (vertices == 3 && c > 0) {
            // Triangles: the corners after and before n read off the row.
            const int32_t* r = nodix.row(c);
            const int k = triangle_place(r, n);
            if (k < 0) {
                ordered = false;
                break;
            }
            nx = r[next_place(k)];
            pv = r[prev_place(k)];
        } else {
            const int k = which_node(c, n);
            if (k == 0) {
                ordered = false;
                break;
            }
            nx = nodix(c, next3(k));
            pv = nodix(c, prev3(k));
        }
        if (i == 1) {
            ring.push(nx);
            held |= sketch_bit(nx);
        } else if (nx != last_prev) {
            ordered = false;
            break;
        }
        if (!(held & sketch_bit(pv)) || !list_find(ring, pv)) {
            ring.push(pv);
            held |= sketch_bit(pv);
        }
        last_prev = pv;
    }
    // A list out of fan order, or a cell without n, stops the walk above; the neighbours then come
    // from node_neighbours.
    if (!ordered) node_neighbours(ring, n);
    // The reach is stored just when the node's own ring is filled; a ring asked for into another
    // list leaves it alone.
    if (&ring == &nearset[n] && size_t(n) < ring_reach.size()) {
        double reach2 = 0;
        const DPoint3& p = pos.elem[n];
        // As fmax: a distance that is not a number leaves the reach.  A
        // distance is the root of its square and the root is monotonic: the
        // root of the largest square is the largest distance.
        for (int i = 1; i <= ring.length(); i++) {
            const DPoint3 e = sub(p, pos.elem[ring.elem[i]]);
            const double d2 = dot(e, e);
            if (d2 > reach2) reach2 = d2;
        }
        ring_reach[size_t(n)] = std::sqrt(reach2);
    }
}

void FrontMesh::rebuild_vertex(int n) {
    if (!is_live_node(n)) return;
    // The cells must be in fan order first, because node_ring reads the ring off that order.
    order_nodecells(n);
    node_ring(nearset[n], n);
}

bool FrontMesh::check_facing_cells(int n, const LVector& faces) {
    if (n < 1 || n > nnodes) return false;
    bool any = false;
    auto face_of = [&](int c) { return c >= 1 && c <= faces.length() ? faces.elem[c] : 0; };
    // Each pass removes one pair and then starts over, because the removal changes the list and
    // the sums taken from it. The loop ends when a pass finds no pair.
    for (;;) {
        const LVector& list = nodecells[n];
        // Coincident cells have one corner sum: only pairs with equal sums
        // are compared (the sums kept for short lists).
        auto corner_sum = [&](int x) {
            const int32_t* r = nodix.row(x);
            return int64_t(r[0]) + r[1] + r[2];
        };
        int64_t sums[64];
        const int L = list.length();
        const bool kept = L <= 64;
        if (kept)
            for (int i = 1; i <= L; i++)
                sums[i - 1] = corner_sum(list.elem[i]);
        int a = 0, f = 0;
        for (int i = 1; i <= L && !a; i++) {
            const int x = list.elem[i];
            const int c = nodix(x, 1), d = nodix(x, 2), e = nodix(x, 3);
            const int64_t sx = kept ? sums[i - 1] : corner_sum(x);
            for (int j = i + 1; j <= L && !a; j++) {
                const int y = list.elem[j];
                // Equal sums do not prove a match: (1,2,6) and (1,3,5) both give 9. The corner
                // test below accepts y as x reversed at any starting corner, such as (1,3,2) for
                // (1,2,3).
                if ((kept ? sums[j - 1] : corner_sum(y)) != sx) continue;
                const int g = nodix(y, 1), h = nodix(y, 2), l = nodix(y, 3);
                if ((g == c && h == e && l == d) || (h == c && l == e && g == d) ||
                    (l == c && g == e && h == d)) {
                    a = x;
                    f = y;
                }
            }
        }
        if (!a) break;
        const int corners[3] = {nodix(a, 1), nodix(a, 2), nodix(a, 3)};
        for (int k = 1; k <= 3; k++) {
            remove_nodecell(nodix(a, k), a);
            remove_nodecell(nodix(f, k), f);
        }
        cellflags.elem[a] &= uint16_t(~1);
        cellflags.elem[f] &= uint16_t(~1);
        // A corner left without cells loses its flag bit too. The others still border cells that
        // named the removed pair as neighbours, hence the renewed naborize2.
        for (int v : corners)
            if (nodecells[v].length() == 0) nodeflags.elem[v] &= uint8_t(~1);
        for (int v : corners)
            naborize2(v);
        // The pair is recorded by face number, so the caller's face table must still hold the
        // numbers of both cells; a cell past its end counts as face 0.
        facepairs.add_unique(face_of(a), face_of(f));
        any = true;
    }
    return any;
}

// The later node hands its cells to the earlier one and goes out of use. Triangles that the merge
// lays on each other in opposite order are then removed by check_facing_cells.
void FrontMesh::merge_parents() {
    TRACE_FN_HINT("FrontMesh::merge_parents", owner_thread);
    node_resize();
    // The nodes by parent, ascending within a parent: the first later node of
    // a node's parent is the one the scan over j > i meets first.
    std::vector<std::pair<int, int>> by_parent;
    if (use_index) {
        by_parent.reserve(size_t(nnodes));
        for (int j = 1; j <= nnodes; j++)
            by_parent.push_back({parent.elem[j], j});
        std::sort(by_parent.begin(), by_parent.end());
    }
    for (int i = 1; i < nnodes; i++) {
        if (!is_live_node(i)) continue;
        const int p = parent.elem[i];
        int j = 0;
        if (use_index) {
            // With nodes 2 and 5 under parent 7, the search for (7,2) lands on (7,5). From (7,5)
            // it lands on another parent or the end, so j stays 0.
            auto it = std::upper_bound(by_parent.begin(), by_parent.end(), std::make_pair(p, i));
            if (it != by_parent.end() && it->first == p) j = it->second;
        } else {
            for (int k = i + 1; k <= nnodes && !j; k++)
                if (parent.elem[k] == p) j = k;
        }
        if (!j) continue;
        work1.copy(nodecells[j]);
        for (int m = 1; m <= work1.length(); m++) {
            const int c = work1.elem[m];
            if (replace_node(c, j, i)) new_nodecell(i, c);
        }
        nodeflags.elem[j] &= uint8_t(~1);
        check_facing_cells(i, cellface);
    }
}

// Cell c must carry the new name already. The walk goes on through neighbours that still had the
// old name, so it ends when none is left, and it stays on one side of a cut if the neighbour links
// were parted first. The corners it meets are gathered in renodes for a later rebuild_vertex.
void FrontMesh::propagate_renode(int c, int old_node, int new_node) {
    for (int k = 1; k <= 3; k++) {
        const int v = nodix(c, k);
        if (!list_find(renodes, v)) renodes.push(v);
        const int b = nabor(c, k);
        if (b <= 0) continue;
        if (replace_node(b, old_node, new_node) > 0) {
            remove_nodecell(old_node, b);
            new_nodecell(new_node, b);
            propagate_renode(b, old_node, new_node);
        }
    }
}

void FrontMesh::queue_taco(int c, int k) {
    // Before the queue is built nothing need be added, since the rebuild reads the flags of all
    // live cells.
    if (search_ && search_->tacos_built) search_->add_taco(c, k);
}

void FrontMesh::queue_node(int n) {
    if (search_ && search_->nodes_built) search_->add_node(n);
}
