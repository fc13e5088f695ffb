// Point location on the mesh: the walk through cell neighbours, the ring
// search, the in-cell tests by element kind and the region filter.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "math/Geometry.h"
#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

// Slots 0..n-1 ordered by ascending coordinate (ties keep slot order).
void order_coordinates(const double* lam, int n, int* order) {
    for (int i = 0; i < n; i++) {
        int k = i;
        while (k > 0 && lam[order[k - 1]] > lam[i]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = i;
    }
}

// The cells a walk remembers: the last 100, the oldest dropped first.
struct VisitedCells {
    static constexpr int size = 100;
    int cells[size];
    int count = 0, next = 0;
    void add(int c) {
        cells[next] = c;
        next = (next + 1) % size;
        if (count < size) ++count;
    }
    bool holds(int c) const {
        for (int i = 0; i < count; i++)
            if (cells[i] == c) return true;
        return false;
    }
};

} // namespace

int CoreMesh::walk_to_point(const DPoint3& p, int start, CellPoint& pt, double x) {
    const double eps = global_data.machine_epsilon;
    CellContext& cx = *pt.context;
    if (cx.mesh != this) cx.set_mesh(*this);
    // A straight mesh: the coordinates the point would get in each cell,
    // without loading the cells on the way; the cell a walk ends in is loaded
    // and the point set there.
    const bool straight = (dim == 2 || dim == 3) && !cx.curved;
    const int n = dim + 1;
    double own[4];
    const double* lam = own;
    bool loaded = false;
    auto evaluate = [&](int c) {
        // What the step or the final load reads next, fetched alongside the
        // positions: the neighbours' node rows (a step's cell shares all its
        // nodes but one with this cell), the region and the flags.
        const int* nd = nodix.row(c);
        if (c <= nabor.rows) {
            const int* nb = nabor.row(c);
            for (int k = 0; k < n; k++)
                if (nb[k] > 0 && nb[k] <= nodix.rows) __builtin_prefetch(nodix.row(nb[k]));
        }
        __builtin_prefetch(cellreg.elem + c);
        __builtin_prefetch(cellflags.elem + c);
        if (straight) {
            if (dim == 2)
                triangle_barycentric(own, pos.elem[nd[0]], pos.elem[nd[1]], pos.elem[nd[2]], p);
            else
                tetrahedron_barycentric(own, pos.elem[nd[0]], pos.elem[nd[1]], pos.elem[nd[2]],
                                        pos.elem[nd[3]], p);
            lam = own;
            loaded = false;
        } else {
            load_cell(cx, c);
            pt.set_global(p);
            lam = pt.local.lam;
            loaded = true;
        }
    };
    auto result = [&](int c, int r) {
        if (!loaded) {
            load_cell(cx, c);
            pt.set_global(p);
        }
        return r;
    };
    VisitedCells visited;
    // A walk longer than the mesh has cells is going round: the ring search ends it.
    const long limit = std::max(ncells, VisitedCells::size);
    int c = start;
    for (long steps = 0;; steps++) {
        visited.add(c);
        evaluate(c);
        int order[4] = {0, 1, 2, 3};
        order_coordinates(lam, n, order);
        const double smallest = lam[order[0]];
        if (smallest > -eps) return result(c, c);
        int next = 0;
        for (int i = 0; i < dim && lam[order[i]] < -eps; i++) {
            const int slot = order[i] + 1;
            const int nb = nabor(c, slot);
            if (nb > 0) {
                next = nb;
                break;
            }
            if (nb < 0) {
                bool periodic = false;
                if (dim > 1 && validsides && sidix.rows >= c) {
                    const int s = sidix(c, slot);
                    periodic = s >= 1 && s <= nsides && (sideflags.elem[s] & mesh_flag::periodic);
                }
                if (!periodic) {
                    next = -nb;
                    break;
                }
            }
        }
        if (next == 0) return result(c, smallest <= -x ? -c : c);
        if (visited.holds(next) || steps >= limit) return ring_search(p, c, pt, x);
        c = next;
    }
}

int CoreMesh::ring_search(const DPoint3& p, int start, CellPoint& pt, double x) {
    TRACE_FN("CoreMesh::ring_search");
    CellContext& cx = *pt.context;
    auto passes = [&](int c) {
        load_cell(cx, c);
        pt.set_global(p);
        return pt.min_local(dim) > -x;
    };
    if (passes(start)) return start;
    // Cells already tested fail again, so each ring holds only new cells.
    LVector tested, rings[2];
    tested.name = "tested";
    rings[0].name = rings[1].name = "ring";
    tested.push(start);
    auto add_neighbours = [&](LVector& into, int c) {
        for (int k = 1; k <= vertices; k++) {
            int nb = nabor(c, k);
            if (nb < 0) nb = side_image(c, k) ? 0 : -nb;
            if (nb > 0 && !tested.find(nb) && !into.find(nb)) into.push(nb);
        }
    };
    add_neighbours(rings[0], start);
    for (int round = 0; round < 4; round++) {
        LVector &ring = rings[round % 2], &next = rings[(round + 1) % 2];
        for (int i = 1; i <= ring.length(); i++) {
            const int c = ring.elem[i];
            tested.push(c);
            if (passes(c)) return c;
        }
        next.resize(0, next.capacity());
        for (int i = 1; i <= ring.length(); i++)
            add_neighbours(next, ring.elem[i]);
    }
    return -start;
}

double CoreMesh::in_line2(int c, const DPoint3& p, CellPoint& pt) const {
    const DPoint3& a = pos.elem[nodix(c, 1)];
    const DPoint3& b = pos.elem[nodix(c, 2)];
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const double l2 = dx * dx + dy * dy + dz * dz;
    const double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy + (p.z - a.z) * dz) / l2 : 0;
    pt.local.set(1 - t, t);
    return std::fmin(1 - t, t);
}

double CoreMesh::local_coords2(int c, const DPoint3& p, CellPoint& pt) const {
    return triangle_barycentric(pt.local.lam, pos.elem[nodix(c, 1)], pos.elem[nodix(c, 2)],
                                pos.elem[nodix(c, 3)], p);
}

double CoreMesh::local_coords3(int c, const DPoint3& p, CellPoint& pt) const {
    return tetrahedron_barycentric(pt.local.lam, pos.elem[nodix(c, 1)], pos.elem[nodix(c, 2)],
                                   pos.elem[nodix(c, 3)], pos.elem[nodix(c, 4)], p);
}

double CoreMesh::min_local_in_cell(int c, CellPoint& pt) {
    const BasisKind* kind = (cellflags.elem[c] & mesh_flag::curved) ? xbasis : lbasis;
    switch (kind->id) {
    case line2:
    case line3:
    case line4:
        return in_line2(c, pt.position, pt);
    case tri3:
        return local_coords2(c, pt.position, pt);
    case tet4:
        return local_coords3(c, pt.position, pt);
    case tri6:
    case tri9:
    case tri10:
    case tet10:
    case tet20: {
        const DPoint3 p = pt.position;
        load_cell(*pt.context, c);
        pt.set_global(p);
        return pt.min_local(kind->dimension);
    }
    default: {
        TRACE_FN("CoreMesh::min_local_in_cell");
        char text[64];
        snprintf(text, sizeof text, "Bad Cell Type (%s)", kind->name);
        Exec_Error(text);
    }
    }
}

bool CoreMesh::cell_in_region(int c, int r) const {
    if (!is_live_cell(c)) return false;
    if (r == 0) return true;
    return r > 0 ? cellreg.elem[c] == r : cellmat.elem[c] == -r;
}

double CoreMesh::min_face_volume(const Plane3 planes[4], const DPoint3& p) {
    double m = planes[0].distance(p) * planes[0].twice_area;
    for (int k = 1; k < 4; k++)
        m = std::fmin(m, planes[k].distance(p) * planes[k].twice_area);
    return m;
}
