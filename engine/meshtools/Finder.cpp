// The finder's box tree: build (double-checked under its lock), insertion,
// the filling of empty leaves and the lookup.
#include "mesh/Finder.h"

#include <algorithm>
#include <cmath>

#include "containers/PointOps.h"
#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Every node of cell c is a node of cell d.
bool same_nodes(const CoreMesh& m, int c, int d) {
    // Checking one direction is enough when the nodes of c are distinct, as both cells have the
    // same number of them. The order of the nodes does not matter.
    for (int k = 1; k <= m.vertices; k++) {
        const int n = m.nodix(c, k);
        bool found = false;
        for (int l = 1; l <= m.vertices && !found; l++)
            found = m.nodix(d, l) == n;
        if (!found) return false;
    }
    return true;
}

} // namespace

Finder::Counters& Finder::own_counters() {
    // Each thread draws a number once and keeps that line in every finder. Threads beyond
    // counter_lines share lines, so the counts must still be added atomically.
    static std::atomic<int> next{0};
    thread_local const int line = next.fetch_add(1, std::memory_order_relaxed) % counter_lines;
    return counters[line];
}

// The lines are read one after another without a lock, so a total taken while other threads look
// up points may miss their latest additions.
int64_t Finder::lookup_count() const {
    int64_t n = 0;
    for (const Counters& c : counters)
        n += c.lookups.load(std::memory_order_relaxed);
    return n;
}

int64_t Finder::full_scan_count() const {
    int64_t n = 0;
    for (const Counters& c : counters)
        n += c.full_scans.load(std::memory_order_relaxed);
    return n;
}

int Finder::grid_index(int a, double p) const {
    const int side = grid_side;
    const double t = (p - (&grid_low.x)[a]) * grid_scale;
    // A first guess from the box size (a NaN takes box 0, as the descent's
    // comparisons all fail), set right by the bounds the descent compares with.
    int i = t >= 1 ? (t < side ? int(t) : side - 1) : 0;
    // Each axis has side + 1 bounds, the outer two infinite. A point equal to a bound belongs to
    // the lower box, as in the descent: with bounds -inf, 1, 2, 3, inf, p = 2 gives 1.
    const double* bound = grid_bounds.elem + 1 + a * (side + 1);
    while (i > 0 && !(p > bound[i]))
        --i;
    while (i < side - 1 && p > bound[i + 1])
        ++i;
    return i;
}

// Follows the tree to the leaf around p and returns its cell. An entry of box is a cell number if
// positive, an empty leaf if 0, and minus the index of the first child if negative.
int Finder::leaf_cell(const DPoint3& p) const {
    if (boxes < 1) return 0;
    const int32_t* x = box.elem;
    const DPoint3* d = offsets.elem + 1;
    DPoint3 c = root_centre;
    int k = 0;
    int v = x[1];
    if (grid_depth > 0) {
        const int side = grid_side;
        const double* centres = grid_centres.elem + 1;
        const int i = grid_index(0, p.x);
        const int j = dimension > 1 ? grid_index(1, p.y) : 0;
        const int l = dimension > 2 ? grid_index(2, p.z) : 0;
        v = grid.elem[1 + i + side * (j + side * l)];
        // A leaf at or above the grid's depth is answered at once. Otherwise v leads to the
        // children of a box at grid_depth, and the descent goes on from that box's centre and
        // level.
        if (v >= 0) return v;
        c.x = centres[i];
        if (dimension > 1) c.y = centres[side + j];
        if (dimension > 2) c.z = centres[2 * side + l];
        k = grid_depth;
    }
    // The side of each centre picked without branches: the choices are random.
    for (; v < 0; k++) {
        const bool gx = p.x > c.x;
        int j = gx;
        c.x += gx ? d[k].x : -d[k].x;
        if (dimension > 1) {
            const bool gy = p.y > c.y;
            j += 2 * gy;
            c.y += gy ? d[k].y : -d[k].y;
        }
        if (dimension > 2) {
            const bool gz = p.z > c.z;
            j += 4 * gz;
            c.z += gz ? d[k].z : -d[k].z;
        }
        // Children lie side by side, with bit 0 of j for x, bit 1 for y and bit 2 for z. With v =
        // -10 and p above the centre in x and z, j is 5 and the next entry is 15.
        v = x[-v + j];
    }
    return v;
}

void Finder::build_finder(CoreMesh& m, const char* label) {
    TRACE_FN("Finder::build_finder");
    // This acquire pairs with the release store at the end: a thread that reads 1 here also sees
    // the finished tree and can use it without the lock.
    if (built.load(std::memory_order_acquire)) return;
    MutexLocker hold(lock, "Finder::build_finder");
    if (built.load(std::memory_order_relaxed)) return;
    if (mesh != &m) mesh = &m; // lookups read it before they take the lock
    if (label) name.set(label);
    build_tree(m);
    // Must stay last, since lookups stop taking the lock as soon as they see it.
    built.store(1, std::memory_order_release);
}

void Finder::build_tree(CoreMesh& m) {
    dimension = m.dim;
    boxes = 0;
    // With such a dimension there is no tree, yet the finder still counts as built; find_cell
    // tests the dimension again and returns 0.
    if (dimension < 1 || dimension > 3) {
        children = 0;
        return;
    }
    children = 1 << dimension;
    grid_depth = grid_side = 0;
    box.resize(1, std::max({m.ncells + children, box.capacity(), 1}));
    offsets.resize(0, std::max(offsets.capacity(), 64));
    boxes = 1;
    box.elem[1] = 0;

    // Root: a cube over the positions of every node, live or dead.
    DPoint3 lo = {0, 0, 0}, hi = {0, 0, 0};
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& q = m.pos.elem[n];
        if (n == 1) {
            lo = hi = q;
            continue;
        }
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    // The largest extent is used on every axis, which lets build_grid work with one scale for all
    // three.
    const double l = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    root_centre = {lo.x + l / 2, lo.y + l / 2, lo.z + l / 2};
    // The extra 1% keeps the outermost nodes off the faces: an extent of 10 gives a cube of 10.1
    // that reaches 0.05 past the nodes at each end of the longest axis.
    root_size = {1.01 * l, 1.01 * l, 1.01 * l};

    ctroid.resize(m.ncells, m.ncells);
    CellContext cx;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        m.global_point(ctroid.elem[c], c, cx);
        insert_cell(c, 1, root_centre, 0);
    }
    LVector collected;
    collected.name = "collected";
    // Needs the centroids, so it comes before their release, and it must precede build_grid, which
    // copies the leaf values into its table.
    fill_empty(1, root_centre, 0, collected);
    ctroid.release();
    build_grid();
}

void Finder::build_grid() {
    // The deepest depth whose grid has at most two entries per cell, and no
    // deeper than the tree.
    int depth = 0;
    // In three dimensions 1000 cells allow 2000 entries: 8, 64 and 512 fit and 4096 does not, so
    // the depth is 3 if the tree is that deep. The limit of 24 bits keeps the entry count within
    // an int.
    const long long most = 2LL * std::max(mesh->ncells, 1);
    while (depth < offsets.length() && dimension * (depth + 1) <= 24 &&
           (1LL << (dimension * (depth + 1))) <= most)
        ++depth;
    if (depth == 0) return;
    const int side = 1 << depth;
    grid_bounds.resize(dimension * (side + 1), grid_bounds.capacity());
    grid_centres.resize(dimension * side, grid_centres.capacity());
    const DPoint3* d = offsets.elem + 1;
    for (int a = 0; a < dimension; a++) {
        // In order, the centres the descent compares with along axis a, each
        // reached by the descent's own additions, then the centres at depth.
        double* bound = grid_bounds.elem + 1 + a * (side + 1);
        double* centre = grid_centres.elem + 1 + a * side;
        int nb = 0, nc = 0;
        bound[nb++] = -HUGE_VAL;
        // With a root centre of 0 and offsets 4 and 2, depth 2 gives the bounds -inf, -4, 0, 4,
        // inf and the centres -6, -2, 2, 6. The sums must round exactly as in leaf_cell, or a
        // point near a bound could get another leaf through the grid than through the tree.
        auto walk = [&](auto& self, double c, int k) -> void {
            if (k == depth) {
                centre[nc++] = c;
                return;
            }
            const double o = (&d[k].x)[a];
            self(self, c + -o, k + 1);
            bound[nb++] = c;
            self(self, c + o, k + 1);
        };
        walk(walk, (&root_centre.x)[a], 0);
        bound[nb] = HUGE_VAL;
        // A root too small for its position to separate the centres: no grid.
        for (int i = 0; i < side; i++)
            if (!(bound[i] < bound[i + 1])) return;
    }
    long long entries = 1;
    for (int a = 0; a < dimension; a++)
        entries *= side;
    grid.resize(int(entries), grid.capacity());
    // Every entry from the box at depth or the leaf above it.
    auto fill = [&](auto& self, int v, int k, int i, int j, int l) -> void {
        if (v >= 0 || k == depth) {
            // A leaf above the grid's depth fills a whole block: at depth 3, a leaf of level 1
            // with i = 1 has a span of 4 and covers x from 4 to 7. An axis the mesh lacks has a
            // single layer.
            const int span = 1 << (depth - k);
            const int sj = dimension > 1 ? span : 1, sl = dimension > 2 ? span : 1;
            for (int z = l * sl; z < (l + 1) * sl; z++)
                for (int y = j * sj; y < (j + 1) * sj; y++) {
                    int32_t* row = grid.elem + 1 + side * (y + side * z);
                    for (int x = i * span; x < (i + 1) * span; x++)
                        row[x] = v;
                }
            return;
        }
        for (int c = 0; c < children; c++)
            self(self, box.elem[-v + c], k + 1, 2 * i + (c & 1), 2 * j + ((c >> 1) & 1),
                 2 * l + ((c >> 2) & 1));
    };
    fill(fill, box.elem[1], 0, 0, 0, 0);
    grid_low = {root_centre.x - root_size.x / 2, root_centre.y - root_size.y / 2,
                root_centre.z - root_size.z / 2};
    grid_scale = side / root_size.x;
    grid_side = side;
    // Set only once the table is complete. Each earlier return leaves grid_depth at 0, and
    // leaf_cell then descends from the root.
    grid_depth = depth;
}

// Turns leaf b into a parent of empty leaves. The cell number in b is overwritten, so the caller
// must have read it before.
void Finder::new_child_boxes(int b, int depth) {
    const int first = boxes + 1, last = boxes + children;
    // Growing by half as much again keeps repeated splits from reallocating each time. The storage
    // may move, so no pointer into box may be held across this call.
    if (last > box.capacity()) box.resize(boxes, last + last / 2);
    box.resize(last, box.capacity());
    for (int j = first; j <= last; j++)
        box.elem[j] = 0;
    box.elem[b] = -first;
    boxes = last;
    // The entry at depth + 1 is the step from the centre of a box at that depth to those of its
    // children: a root of size 16 gives 4, 2, 1 and so on.
    while (offsets.length() <= depth) {
        // A child is half its parent: its centre a quarter of the parent's size off.
        const double q = std::ldexp(0.25, -offsets.length());
        offsets.push({root_size.x * q, root_size.y * q, root_size.z * q});
    }
}

// Puts cell c into the subtree of box from, whose centre and level are at and depth. A leaf holds
// one cell, so meeting another one splits the leaf until the two part.
void Finder::insert_cell(int c, int from, DPoint3 at, int depth) {
    const DPoint3 p = ctroid.elem[c];
    int b = from;
    while (box.elem[b] < 0) {
        const DPoint3& d = offsets.elem[depth + 1];
        int j = 0;
        if (p.x > at.x)
            j = 1, at.x += d.x;
        else
            at.x -= d.x;
        if (dimension > 1) {
            if (p.y > at.y)
                j += 2, at.y += d.y;
            else
                at.y -= d.y;
        }
        if (dimension > 2) {
            if (p.z > at.z)
                j += 4, at.z += d.z;
            else
                at.z -= d.z;
        }
        b = -box.elem[b] + j;
        ++depth;
    }
    const int d = box.elem[b];
    if (d == 0) {
        box.elem[b] = c;
        return;
    }
    // The diagonal of the box reached, halved with each level, so that the distance test below is
    // relative to the box.
    const double size = std::ldexp(std::sqrt(root_size.x * root_size.x + root_size.y * root_size.y +
                                             root_size.z * root_size.z),
                                   -depth);
    const double dist = point_ops::dist(p, ctroid.elem[d]);
    // Coincident centroids stay together even in a box of no extent.
    if (dist == 0 || dist < 1e-9 * size) return;
    // Cells on the same nodes cannot be told apart by position, so splitting for them could go on
    // without end. As with coincident centroids, the cell already in the leaf stays and c gets no
    // leaf.
    if (same_nodes(*mesh, c, d)) return;
    new_child_boxes(b, depth);
    // b is a parent now, so both cells descend from it again. If they land in the same child, the
    // second call splits that one in turn.
    insert_cell(d, b, at, depth);
    insert_cell(c, b, at, depth);
}

// Gives each empty leaf the nearest cell found under its parent, so that a lookup there still has
// a start for its walk. Afterwards a leaf can be 0 only if the tree holds no cell.
void Finder::fill_empty(int b, const DPoint3& at, int depth, LVector& collected) {
    if (box.elem[b] >= 0) return; // a leaf root
    // The list is shared by the whole recursion and only grows; the entries after start are the
    // cells below this box. Since children are collected before the filling, no borrowed cell gets
    // in.
    const int start = collected.length();
    const int first = -box.elem[b];
    const DPoint3& d = offsets.elem[depth + 1];
    auto centre = [&](int j) {
        return DPoint3{(j & 1) ? at.x + d.x : at.x - d.x,
                       dimension > 1 ? ((j & 2) ? at.y + d.y : at.y - d.y) : at.y,
                       dimension > 2 ? ((j & 4) ? at.z + d.z : at.z - d.z) : at.z};
    };
    for (int j = 0; j < children; j++) {
        const int cell = box.elem[first + j];
        if (cell < 0)
            fill_empty(first + j, centre(j), depth + 1, collected);
        else if (cell > 0)
            collected.push(cell);
    }
    const int end = collected.length();
    if (end == start) return;
    for (int j = 0; j < children; j++) {
        int32_t& x = box.elem[first + j];
        if (x != 0) continue;
        const DPoint3 q = centre(j);
        int best = 0;
        double dbest = 0;
        for (int i = start + 1; i <= end; i++) {
            const int c = collected.elem[i];
            const double dist = point_ops::dist(q, ctroid.elem[c]);
            // On a tie the cell collected first stays.
            if (best == 0 || dist < dbest) best = c, dbest = dist;
        }
        x = best;
    }
}

// Keeps the mesh and the name, so the next find_cell builds the tree again. Lookups read the tree
// without the lock, so none may be running during this call.
void Finder::clear() {
    TRACE_FN("Finder::clear");
    MutexLocker hold(lock, "Finder::clear");
    box.release();
    offsets.release();
    ctroid.release();
    grid.release();
    grid_bounds.release();
    grid_centres.release();
    boxes = 0;
    grid_depth = grid_side = 0;
    built.store(0, std::memory_order_release);
}

// Tries the live cells in order and returns the first whose value is above -x. Failing that, it
// returns minus the cell with the highest value above best, or 0 if none beats it. With x = 0.001,
// a value of -0.0005 is accepted and -0.1 is at most a near miss.
int Finder::scan_cells(CellPoint& out, double x, double best) {
    CoreMesh& m = *mesh;
    int keep = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const double v = m.min_local_in_cell(c, out);
        if (v > -x) return c;
        if (v > best) best = v, keep = c;
    }
    return -keep;
}

// Returns the cell that holds p within the tolerance x, minus the closest cell found if none does,
// or 0 if there is no cell to start from. The tree only supplies the start; the walk through the
// mesh decides.
int Finder::find_cell(CellPoint& out, const DPoint3& p, double x, bool fallback, int region) {
    TRACE_FN("Finder::find_cell");
    if (!built.load(std::memory_order_acquire)) build_finder(*mesh, nullptr);
    CoreMesh& m = *mesh;
    Counters& counts = own_counters();
    counts.lookups.fetch_add(1, std::memory_order_relaxed);
    if (dimension < 1 || dimension > 3) return 0;
    int start = leaf_cell(p);
    if (start <= 0) return 0; // no live cell when the tree was built
    if (m.deadcells > 0 && !m.is_live_cell(start)) {
        // A cell merged away since the build: start from the next live one.
        int c = start;
        // Cell numbers wrap around: in a mesh of 5 cells, 5 is followed by 1. Coming back to the
        // start means that no cell is live.
        do
            c = c % m.ncells + 1;
        while (c != start && !m.is_live_cell(c));
        if (c == start) return 0;
        start = c;
    }
    if (!out.context) Exec_Error("Finder::find_cell: the point is bound to no cell context");
    CellContext& cx = *out.context;
    int r = m.walk_to_point(p, start, out, x);
    if (r < 0) {
        m.load_cell(cx, -r);
        out.set_global(p);
        if (fallback) {
            counts.full_scans.fetch_add(1, std::memory_order_relaxed);
            // Read while the walk's last cell is loaded: the scan has to beat this value to
            // replace that cell.
            const double last = out.min_local(dimension);
            out.position = p;
            const int s = scan_cells(out, x, last);
            if (s != 0) r = s;
            // r is now the cell that holds p, a closer miss from the scan, or the walk's own miss
            // if the scan returned 0. That cell is loaded again because the scan tried others
            // through the same out.
            const int c = r < 0 ? -r : r;
            m.load_cell(cx, c);
            out.set_global(p);
        }
        return r;
    }
    if (region > 0 && m.cellreg.elem[r] != region) {
        const double* l = out.local.lam;
        int slot = 0;
        for (int k = 1; k <= dimension; k++)
            if (l[k] < l[slot]) slot = k;
        // The point lies within x of the face opposite this slot, so the neighbour across it is an
        // equally good answer if it has the wanted region. Otherwise r stands, whatever its
        // region.
        if (l[slot] < x) {
            const int nb = m.nabor(r, slot + 1);
            if (nb > 0 && m.cellreg.elem[nb] == region) return nb;
        }
    }
    return r;
}

int Finder::locate(const CoreMesh& mesh, const DPoint3& p, int) {
    // Lookups only read the mesh; the tree is the finder's own, built under its lock.
    CoreMesh& m = const_cast<CoreMesh&>(mesh);
    // One context per thread, so that lookups running at the same time do not overwrite each
    // other's loaded cell.
    thread_local CellContext cx;
    cx.set_mesh(m); // also when another mesh took the address of the last
    return m.finder.find_cell(cx.point, p, 0.001, true, 0);
}
