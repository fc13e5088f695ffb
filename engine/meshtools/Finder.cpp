// The finder's box tree: build (double-checked under its lock), insertion,
// the filling of empty leaves and the lookup.
#include "mesh/Finder.h"

#include <algorithm>
#include <cmath>

#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

double distance3(const DPoint3& a, const DPoint3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Every node of cell c is a node of cell d.
bool same_nodes(const CoreMesh& m, int c, int d) {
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

int Finder::leaf_of(const DPoint3& p) const {
    if (boxes < 1) return 0;
    int b = 1;
    const int32_t* k = kbox.elem;
    const DPoint3* c = boxctr.elem;
    while (k[b] < 0) {
        int j = 1 + (p.x > c[b].x);
        if (dimension > 1) j += 2 * (p.y > c[b].y);
        if (dimension > 2) j += 4 * (p.z > c[b].z);
        b = subbox(b, j);
    }
    return b;
}

void Finder::build_finder(CoreMesh& m, const char* label) {
    TRACE_FN("Finder::build_finder");
    if (built.load(std::memory_order_acquire)) return;
    MutexLocker hold(lock, "Finder::build_finder");
    if (built.load(std::memory_order_relaxed)) return;
    if (mesh != &m) mesh = &m; // lookups read it before they take the lock
    if (label) name.set(label);
    build_tree(m);
    built.store(1, std::memory_order_release);
}

void Finder::build_tree(CoreMesh& m) {
    dimension = m.dim;
    boxes = 0;
    if (dimension < 1 || dimension > 3) {
        children = 0;
        return;
    }
    children = 1 << dimension;
    const int cap = std::max(m.ncells, 1) + children;
    boxctr.resize(1, std::max(cap, boxctr.capacity()));
    boxdelta.resize(1, std::max(cap, boxdelta.capacity()));
    kbox.resize(1, std::max(cap, kbox.capacity()));
    subbox.Resize(1, children, std::max(cap, subbox.row_capacity()));
    boxes = 1;
    kbox.elem[1] = 0;
    for (int j = 1; j <= children; j++)
        subbox(1, j) = 0;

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
    const double l = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    boxctr.elem[1] = {lo.x + l / 2, lo.y + l / 2, lo.z + l / 2};
    boxdelta.elem[1] = {1.01 * l, 1.01 * l, 1.01 * l};

    ctroid.resize(m.ncells, m.ncells);
    CellContext cx;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        m.global_point(ctroid.elem[c], c, cx);
        insert_cell(c, 1);
    }
    LVector collected;
    collected.name = "collected";
    fill_empty(1, collected);
    ctroid.release();
}

int Finder::new_child_boxes(int b) {
    const int first = boxes + 1, last = boxes + children;
    if (last > kbox.capacity()) {
        const int cap = last + last / 2;
        boxctr.resize(boxes, cap);
        boxdelta.resize(boxes, cap);
        kbox.resize(boxes, cap);
        subbox.Resize(boxes, children, cap);
    }
    boxctr.resize(last, boxctr.capacity());
    boxdelta.resize(last, boxdelta.capacity());
    kbox.resize(last, kbox.capacity());
    subbox.Resize(last, children, subbox.row_capacity());
    const DPoint3 c = boxctr.elem[b], d = boxdelta.elem[b];
    for (int j = 1; j <= children; j++) {
        const int n = first + j - 1;
        const int bits = j - 1;
        boxctr.elem[n] = {c.x + ((bits & 1) ? 0.25 : -0.25) * d.x,
                          dimension > 1 ? c.y + ((bits & 2) ? 0.25 : -0.25) * d.y : c.y,
                          dimension > 2 ? c.z + ((bits & 4) ? 0.25 : -0.25) * d.z : c.z};
        boxdelta.elem[n] = {d.x / 2, d.y / 2, d.z / 2};
        kbox.elem[n] = 0;
        for (int i = 1; i <= children; i++)
            subbox(n, i) = 0;
        subbox(b, j) = n;
    }
    boxes = last;
    kbox.elem[b] = -1;
    return first;
}

void Finder::insert_cell(int c, int from) {
    const DPoint3 p = ctroid.elem[c];
    int b = from;
    while (kbox.elem[b] < 0) {
        int j = 1 + (p.x > boxctr.elem[b].x);
        if (dimension > 1) j += 2 * (p.y > boxctr.elem[b].y);
        if (dimension > 2) j += 4 * (p.z > boxctr.elem[b].z);
        b = subbox(b, j);
    }
    const int d = kbox.elem[b];
    if (d == 0) {
        kbox.elem[b] = c;
        return;
    }
    const DPoint3 s = boxdelta.elem[b];
    const double dist = distance3(p, ctroid.elem[d]);
    // Coincident centroids stay together even in a box of no extent.
    if (dist == 0 || dist < 1e-9 * std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z)) return;
    if (same_nodes(*mesh, c, d)) return;
    new_child_boxes(b);
    insert_cell(d, b);
    insert_cell(c, b);
}

void Finder::fill_empty(int b, LVector& collected) {
    const int start = collected.length();
    for (int j = 1; j <= children; j++) {
        const int ch = subbox(b, j);
        if (kbox.elem[ch] < 0)
            fill_empty(ch, collected);
        else if (kbox.elem[ch] > 0)
            collected.push(kbox.elem[ch]);
    }
    const int end = collected.length();
    if (end == start) return;
    for (int j = 1; j <= children; j++) {
        const int ch = subbox(b, j);
        if (kbox.elem[ch] != 0) continue;
        const DPoint3 q = boxctr.elem[ch];
        int best = 0;
        double dbest = 0;
        for (int i = start + 1; i <= end; i++) {
            const int c = collected.elem[i];
            const double dist = distance3(q, ctroid.elem[c]);
            if (best == 0 || dist < dbest) best = c, dbest = dist;
        }
        kbox.elem[ch] = best;
    }
}

void Finder::clear() {
    TRACE_FN("Finder::clear");
    MutexLocker hold(lock, "Finder::clear");
    boxctr.release();
    boxdelta.release();
    kbox.release();
    subbox.Release();
    ctroid.release();
    boxes = 0;
    built.store(0, std::memory_order_release);
}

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

int Finder::find_cell(CellPoint& out, const DPoint3& p, double x, bool fallback, int region) {
    TRACE_FN("Finder::find_cell");
    if (!built.load(std::memory_order_acquire)) build_finder(*mesh, nullptr);
    CoreMesh& m = *mesh;
    counters.lookups.fetch_add(1, std::memory_order_relaxed);
    if (dimension < 1 || dimension > 3) return 0;
    int start = kbox.elem[leaf_of(p)];
    if (start <= 0) return 0; // no live cell when the tree was built
    if (!m.is_live_cell(start)) {
        // A cell merged away since the build: start from the next live one.
        int c = start;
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
            counters.full_scans.fetch_add(1, std::memory_order_relaxed);
            const double last = out.min_local(dimension);
            out.position = p;
            const int s = scan_cells(out, x, last);
            if (s != 0) r = s;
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
        if (l[slot] < x) {
            const int nb = m.nabor(r, slot + 1);
            if (nb > 0 && m.cellreg.elem[nb] == region) return nb;
        }
    }
    return r;
}
