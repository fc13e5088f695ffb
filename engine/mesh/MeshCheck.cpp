// The topology check of a mesh and its traps: each test stops the check at
// its first failure with a report in the thread's log.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"
#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "runtime/PoolLoop.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

void chain_line(FILE* f) {
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
}

char* message_buffer(int owner) {
    return thread_context(owner)->text;
}

} // namespace

// ---------------------------------------------------------------------------
// Traps

const char* CoreMesh::trap_tangled(const char* text, const DPoint3& p) {
    char* buf = message_buffer(owner_thread);
    char local[900];
    snprintf(local, sizeof local, "%s", text ? text : "");
    snprintf(buf, ThreadContext::text_size, "%s\nMesh is tangled near (%g,%g,%g)!", local, p.x, p.y,
             p.z);
    FILE* f = log_file();
    fprintf(f, "%s\n", buf);
    chain_line(f);
    pause_quit(buf, 0);
    trapping = 0;
    return buf;
}

const char* CoreMesh::traparea(const LVector& cells, const char* text) {
    FILE* f = log_file();
    fprintf(f, " %d Cells Are Inverted! trapping=%d areatrap=%d\n", cells.length(), trapping,
            areatrap);
    if (!(trapping && areatrap)) return nullptr;
    char* buf = message_buffer(owner_thread);
    snprintf(buf, ThreadContext::text_size, " %d Cells Are Inverted!\n", cells.length());
    fprintf(f, "%s", buf);
    cells.print_row(f, "", 7, 20);
    chain_line(f);
    for (int i = 1; i <= cells.length(); i++)
        print_cell_links(f, cells.elem[i]);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    trapping = 0;
    return buf;
}

int CoreMesh::trap_node_cell(const char* message, int n, int c, const char* text) {
    FILE* f = log_file();
    fprintf(f, "%s\n", message);
    chain_line(f);
    print_cell(f, c);
    print_node(f, n);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    return 0;
}

const char* CoreMesh::trapdupnode(int a, int b) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, "Node %d Duplicates Node %d!", a, b);
    FILE* f = log_file();
    fprintf(f, "%s\n", local);
    chain_line(f);
    mesh_summary(f, "DUPLICATE NODE");
    fprintf(f, "%s\n", local);
    fflush(f);
    return trap_tangled(local, pos.elem[a]);
}

const char* CoreMesh::trap_listed(const char* format, int n, int c, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, format, n, c);
    trap_node_cell(local, n, c, text);
    return trap_tangled(local, pos.elem[n]);
}

const char* CoreMesh::trapdupnodecell(int n, int c, const char* text) {
    return trap_listed("Node %d Cell %d Listed Twice!\n", n, c, text);
}

const char* CoreMesh::trapnodecell(int n, int c, const char* text) {
    return trap_listed("Node %d Cell %d Nonreciprocal!\n", n, c, text);
}

const char* CoreMesh::trapnodix(int c, int n, bool dead, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    if (dead)
        snprintf(local, sizeof local, "Cell %d Live, Vertex %d Dead!", c, n);
    else
        snprintf(local, sizeof local, "Cell %d Vertex %d Nonreciprocal!", c, n);
    trap_node_cell(local, n, c, text);
    int at = n;
    if (at <= 0) {
        at = 0;
        for (int k = 1; k <= vertices && !at; k++)
            if (nodix(c, k) > 0 && nodix(c, k) <= nnodes) at = nodix(c, k);
        if (!at) return nullptr;
    }
    return trap_tangled(local, pos.elem[at]);
}

const char* CoreMesh::trapnabor(int a, int b, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, "Cell %d Nabor %d Nonreciprocal!", a, b);
    FILE* f = log_file();
    fprintf(f, "%s\n", local);
    chain_line(f);
    print_cell(f, a);
    print_cell(f, b < 0 ? -b : b);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    DPoint3 centre = {0, 0, 0};
    int count = 0;
    for (int k = 1; k <= vertices; k++) {
        const int n = nodix(a, k);
        if (n < 1 || n > nnodes) continue;
        centre.x += pos.elem[n].x;
        centre.y += pos.elem[n].y;
        centre.z += pos.elem[n].z;
        ++count;
    }
    if (count) centre = {centre.x / count, centre.y / count, centre.z / count};
    return trap_tangled(local, centre);
}

// ---------------------------------------------------------------------------
// The check

double CoreMesh::duplicate_tolerance() {
    mesh_bounds();
    const double dx = bounds[1].x - bounds[0].x, dy = bounds[1].y - bounds[0].y,
                 dz = bounds[1].z - bounds[0].z;
    return 1e-6 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// Prints a list with the leg-link and side-link trap layout.
void print_list(FILE* f, const LVector& list, const char* caption) {
    list.print_row(f, caption, 7, 20);
}

} // namespace

const char* CoreMesh::link_trap(const LVector& bad, const char* what, bool legs) {
    if (!trapping) return nullptr;
    FILE* f = log_file();
    char* buf = message_buffer(owner_thread);
    snprintf(buf, ThreadContext::text_size, "%d %s!", bad.length(), what);
    fprintf(f, "%s\n", buf);
    print_list(f, bad, "");
    chain_line(f);
    if (legs) print_leg_header(f);
    for (int i = 1; i <= bad.length(); i++)
        if (legs)
            print_leg(f, bad.elem[i]);
        else
            print_cell_links(f, bad.elem[i]);
    fflush(f);
    return buf;
}

namespace {

bool row_holds(const int32_t* row, int n, int v) {
    if (n == 3) return (row[0] == v) | (row[1] == v) | (row[2] == v);
    for (int k = 0; k < n; k++)
        if (row[k] == v) return true;
    return false;
}

// Items per chunk of the pooled scans, and the fewest cells for which a
// check goes to the pool.
constexpr int check_chunk = 512;
constexpr int pooled_check = 8192;

int check_chunks(int n) {
    return n <= 0 ? 0 : (n - 1) / check_chunk + 1;
}

// part(first, last) over the chunks of 1..n, on the pool when there is one;
// out[c - 1] receives chunk c's answer, so the answers do not depend on the
// number of workers.
template <class T, class F>
void scan_chunks(ServiceThreadVector* pool, int n, std::vector<T>& out, F&& part) {
    const int nc = check_chunks(n);
    out.assign(size_t(nc), T{});
    pool_loop::run(
        pool, nc, "check_mesh",
        [&](int c0, int c1) {
            for (int c = c0; c <= c1; c++)
                out[size_t(c - 1)] =
                    part((c - 1) * check_chunk + 1, c * check_chunk < n ? c * check_chunk : n);
        },
        2);
}

// The number of equal (node of a, node of b) pairs of two cells.
int shared_nodes(const int32_t* a, const int32_t* b, int n) {
    if (n == 3)
        return (a[0] == b[0]) + (a[0] == b[1]) + (a[0] == b[2]) + (a[1] == b[0]) + (a[1] == b[1]) +
               (a[1] == b[2]) + (a[2] == b[0]) + (a[2] == b[1]) + (a[2] == b[2]);
    if (n == 4) {
        int same = 0;
        for (int i = 0; i < 4; i++)
            same += (a[i] == b[0]) + (a[i] == b[1]) + (a[i] == b[2]) + (a[i] == b[3]);
        return same;
    }
    int same = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            same += a[i] == b[j];
    return same;
}

// The measure of a straight cell of dimension d in a space of maxdim, as the
// cell context computes it from the vertex positions.
double straight_area(const DPoint3* v, int d, int maxdim) {
    using namespace point_ops;
    if (d == 2 && (maxdim > d ? maxdim : d) != 2)
        return 0.5 * norm(cross(sub(v[1], v[0]), sub(v[2], v[0])));
    switch (d) {
    case 1:
        return norm(sub(v[1], v[0]));
    case 2: {
        const DPoint3 a = sub(v[1], v[0]), b = sub(v[2], v[0]);
        return 0.5 * (a.x * b.y - a.y * b.x);
    }
    case 3:
        return dot(sub(v[3], v[0]), cross(sub(v[1], v[0]), sub(v[2], v[0]))) / 6;
    default:
        return 0;
    }
}

// True when every live cell has distinct live vertices and every live node's
// list holds, once each, live cells that have the node, as many entries in
// all as the live cells have vertices.  The lists then hold exactly the live
// cells of their nodes, and the two node-cell tests pass without a search.
bool node_lists_exact(const CoreMesh& m, ServiceThreadVector* pool) {
    if (m.nodecells.length() < m.nnodes) return false;
    const int V = m.vertices;
    const auto* live_cell = m.cellflags.elem;
    const auto* live_node = m.nodeflags.elem;
    // Each chunk's entry count, -1 for a fault.
    std::vector<long long> parts;
    scan_chunks(pool, m.ncells, parts, [&](int first, int last) -> long long {
        long long entries = 0;
        for (int c = first; c <= last; c++) {
            if (!(live_cell[c] & 1)) continue;
            const int32_t* nd = m.nodix.row(c);
            for (int s = 0; s < V; s++) {
                const int n = nd[s];
                if (n < 1 || n > m.nnodes || !(live_node[n] & 1) || row_holds(nd, s, n)) return -1;
            }
            entries += V;
        }
        return entries;
    });
    long long entries = 0;
    for (long long e : parts) {
        if (e < 0) return false;
        entries += e;
    }
    scan_chunks(pool, m.nnodes, parts, [&](int first, int last) -> long long {
        long long listed = 0;
        for (int k = first; k <= last; k++) {
            if (!(live_node[k] & 1)) continue;
            const LVector& list = m.nodecells.rows[k];
            const auto* e = list.elem;
            const int n = list.length();
            for (int i = 1; i <= n; i++) {
                const int c = e[i];
                if (c < 1 || c > m.ncells || !(live_cell[c] & 1) ||
                    !row_holds(m.nodix.row(c), V, k))
                    return -1;
                for (int j = 1; j < i; j++)
                    if (e[j] == c) return -1;
            }
            listed += n;
        }
        return listed;
    });
    for (long long e : parts) {
        if (e < 0) return false;
        entries -= e;
    }
    return entries == 0;
}

// True when the side-to-cell half of the side-link test finds nothing to
// list or log: each live side's cells hold it in exactly one slot, the warp
// flags agree, and the reference nodes of two-dimensional sides are ends of
// the side in both cells, which traverse it in opposite directions.
bool side_cells_clean(const CoreMesh& m, int flags, int first, int last) {
    const int V = m.vertices;
    const bool warps = flags & 32, legs = warps && (flags & 4) && m.validlegs && m.dim == 3;
    const bool refs = m.validsiderefs && m.dim == 2;
    for (int k = first; k <= last; k++) {
        if (!(m.sideflags.elem[k] & 1)) continue;
        const int32_t* sc = m.sidecells.row(k);
        for (int j = 0; j < 2; j++) {
            const int h = sc[j];
            if (h <= 0) continue;
            if (h > m.ncells) return false;
            const int32_t* sx = m.sidix.row(h);
            int count = 0, o = 0;
            for (int s = 0; s < V; s++)
                if (sx[s] == k) ++count, o = s + 1;
            if (count != 1) return false;
            if (!warps) continue;
            const bool warped = m.sideflags.elem[k] & mesh_flag::warped;
            if (warped && !(m.cellflags.elem[h] & mesh_flag::curved)) return false;
            if (legs && !warped)
                for (int i = 0; i < 3; i++) {
                    const int l = m.legix(h, tet_face_legs[o][i]);
                    if (l >= 1 && l <= m.nlegs && (m.legflags.elem[l] & mesh_flag::warped))
                        return false;
                }
        }
        if (!refs || k > m.srefnode.length()) continue;
        const int r = m.srefnode.elem[k], o = sc[0];
        if (o < 1 || o > m.ncells) continue;
        int J = 0;
        for (int s = 1; s <= 3; s++)
            if (m.sidix(o, s) == k) J = s;
        if (!J) continue;
        const int u = m.nodix(o, tri_side_nodes[J][0]), t = m.nodix(o, tri_side_nodes[J][1]);
        if (r != u && r != t) return false;
        const int v = sc[1];
        if (v < 1 || v > m.ncells) continue;
        int G = 0, w = 0;
        for (int s = 1; s <= 3; s++)
            if (m.sidix(v, s) == k) {
                G = m.nodix(v, tri_side_nodes[s][0]);
                w = m.nodix(v, tri_side_nodes[s][1]);
            }
        if (!(G == t && w == u) || !(r == G || r == w)) return false;
    }
    return true;
}

bool side_cells_clean(const CoreMesh& m, int flags, ServiceThreadVector* pool) {
    std::vector<uint8_t> clean;
    scan_chunks(pool, m.nsides, clean, [&](int first, int last) -> uint8_t {
        return side_cells_clean(m, flags, first, last);
    });
    return std::all_of(clean.begin(), clean.end(), [](uint8_t c) { return c != 0; });
}

// Neighbour completeness of tetrahedra with exact node lists: each face is
// looked at from its least node, whose list holds every cell of the face.  The
// cells' faces are judged as the scan of cells does; the first failing face in
// cell order is reported.
struct FaceFault {
    int cell = 0, face = 0;
    // Whether (k, f) comes before this fault in cell order.
    bool after(int k, int f) const { return !cell || k < cell || (k == cell && f < face); }
};

// The first failing face of nodes first..last.  The faces whose least node is
// x, keyed by their other two nodes and sorted, fall into groups: the cells of
// x's list that hold each face.
FaceFault face_neighbour_fault(const CoreMesh& m, int first, int last) {
    const auto* live_node = m.nodeflags.elem;
    struct Face {
        uint64_t key; // (lower, higher) of the face's other nodes
        int32_t cell;
        int32_t slot;
        bool operator<(const Face& o) const { return key != o.key ? key < o.key : cell < o.cell; }
    };
    std::vector<Face> faces;
    FaceFault bad;
    for (int x = first; x <= last; x++) {
        if (!(live_node[x] & 1)) continue;
        const LVector& list = m.nodecells.rows[x];
        const int n = list.length();
        faces.clear();
        for (int i = 1; i <= n; i++) {
            const int k = list.elem[i];
            const int32_t* r = m.nodix.row(k);
            for (int f = 1; f <= 4; f++) {
                const int y = r[tet_face_nodes[f][0] - 1], z = r[tet_face_nodes[f][1] - 1],
                          w = r[tet_face_nodes[f][2] - 1];
                if (std::min({y, z, w}) != x) continue;
                const int p = y == x ? z : y, q = w == x ? z : w;
                const uint64_t key =
                    p < q ? uint64_t(p) << 32 | uint32_t(q) : uint64_t(q) << 32 | uint32_t(p);
                faces.push_back({key, k, f});
            }
        }
        std::sort(faces.begin(), faces.end());
        for (size_t a = 0, e = faces.size(); a < e;) {
            size_t b = a + 1;
            while (b < e && faces[b].key == faces[a].key)
                ++b;
            // Two cells share the face as neighbours; one is on the boundary, more
            // are a fault.
            for (size_t i = a; i < b; i++) {
                const int k = faces[i].cell, f = faces[i].slot, h = m.nabor(k, f);
                bool ok;
                if (b - a == 2) {
                    const int other = faces[i == a ? a + 1 : a].cell;
                    ok = row_holds(m.nabor.row(other), 4, k) ? h == other : h == -other;
                } else
                    ok = h <= 0;
                if (!ok && bad.after(k, f)) bad = {k, f};
            }
            a = b;
        }
    }
    return bad;
}

const char* check_face_neighbours(CoreMesh& m, ServiceThreadVector* pool) {
    std::vector<FaceFault> parts;
    scan_chunks(pool, m.nnodes, parts,
                [&](int first, int last) { return face_neighbour_fault(m, first, last); });
    FaceFault bad;
    for (const FaceFault& p : parts)
        if (p.cell && bad.after(p.cell, p.face)) bad = p;
    return bad.cell ? m.trapnabor(bad.cell, bad.face, nullptr) : nullptr;
}

} // namespace

const char* CoreMesh::check_mesh(const char* title, int flags, int, ServiceThreadVector* pool) {
    TRACE_FN_HINT("CoreMesh::check_mesh", owner_thread);
    flags &= 255;
    if (pool && (pool->count() <= 1 || ncells < pooled_check)) pool = nullptr;
    trapping = 1;
    if (!title) title = "";
    FILE* f = log_file();
    CellContext cx;
    LVector bad, work;
    bad.name = "badcells";
    work.name = "kcells";
    const int V = vertices;
    const auto* live_cell = cellflags.elem;
    const auto* live_node = nodeflags.elem;

    // 1. Neighbour reciprocity: the first failing (cell, neighbour) in cell order.
    if ((flags & 16) && validnabors && ncells > 0) {
        std::vector<std::array<int, 2>> faults;
        scan_chunks(pool, ncells, faults, [&](int first, int last) -> std::array<int, 2> {
            for (int k = first; k <= last; k++) {
                if (!(live_cell[k] & 1)) continue;
                const int32_t* nb = nabor.row(k);
                for (int s = 0; s < V; s++) {
                    const int g = nb[s];
                    if (g <= 0) continue;
                    bool ok = g <= ncells && (live_cell[g] & 1) && row_holds(nabor.row(g), V, k);
                    if (ok && (flags & 1)) ok = shared_nodes(nodix.row(k), nodix.row(g), V) == dim;
                    if (!ok) return {k, g};
                }
            }
            return {0, 0};
        });
        for (const auto& fault : faults)
            if (fault[0]) return trapnabor(fault[0], fault[1], nullptr);
    }

    // 2-3. Cell nodes against node cell lists and back: searched only when
    // the counting test above cannot vouch for them.
    const bool lists_exact = node_lists_exact(*this, pool);
    if (!lists_exact) {
        for (int i = 1; i <= ncells; i++) {
            if (!(live_cell[i] & 1)) continue;
            const int32_t* nd = nodix.row(i);
            for (int s = 0; s < V; s++) {
                const int n = nd[s];
                if (n < 1 || n > nnodes) return trapnodix(i, 0, false, nullptr);
                if (!(live_node[n] & 1)) return trapnodix(i, n, true, nullptr);
                if (!list_holds(nodecells[n], i)) return trapnodix(i, n, false, nullptr);
            }
        }
        for (int k = 1; k <= nnodes; k++) {
            if (!(live_node[k] & 1)) continue;
            const LVector& list = nodecells[k];
            const auto* e = list.elem;
            for (int i = 1, n = list.length(); i <= n; i++) {
                const int c = e[i];
                for (int j = 1; j < i; j++)
                    if (e[j] == c) return trapdupnodecell(k, c, nullptr);
                if (c < 1 || c > ncells || !row_holds(nodix.row(c), V, k))
                    return trapnodecell(k, c, nullptr);
            }
        }
    }

    // 4. Inverted cells.  The first cell goes through the cell context, which
    // binds the mesh's geometry; straight cells after it are measured from
    // their vertices (valid after test 2).
    if (flags & 8) {
        bool bound = false, direct = false;
        for (int c = 1; c <= ncells; c++) {
            if (!(live_cell[c] & 1)) continue;
            if (pool && direct && !cx.curved) {
                // Every cell left is measured from its vertices.
                std::vector<std::vector<int>> parts;
                const int from = c - 1;
                scan_chunks(pool, ncells - from, parts, [&](int first, int last) {
                    std::vector<int> inverted;
                    DPoint3 v[4];
                    for (int k = from + first; k <= from + last; k++) {
                        if (!(live_cell[k] & 1)) continue;
                        const int32_t* nd = nodix.row(k);
                        for (int j = 0; j < V; j++)
                            v[j] = pos.elem[nd[j]];
                        if (straight_area(v, cx.dimension, maxdim) <= 0) inverted.push_back(k);
                    }
                    return inverted;
                });
                for (const auto& part : parts)
                    for (int k : part)
                        bad.push(k);
                break;
            }
            double area;
            if (direct && !(cx.curved && (live_cell[c] & mesh_flag::curved))) {
                const int32_t* nd = nodix.row(c);
                DPoint3 v[4];
                for (int k = 0; k < V; k++)
                    v[k] = pos.elem[nd[k]];
                area = straight_area(v, cx.dimension, maxdim);
            } else {
                load_cell(cx, c);
                area = cx.cell_area(maxdim);
                if (!bound) {
                    bound = true;
                    direct = cx.dimension >= 1 && cx.dimension <= 3 && V == cx.dimension + 1;
                }
            }
            if (area <= 0) bad.push(c);
        }
        if (bad.length()) return traparea(bad, nullptr);
    }

    // 5. Neighbour completeness: a side's neighbour is the other cell that
    // the lists of its nodes share (the first of x's list, or its last when
    // the first is the cell itself), none on the boundary.
    if ((flags & 16) && validnabors) {
        if (dim == 2)
            for (int k = 1; k <= ncells; k++) {
                if (!(live_cell[k] & 1)) continue;
                const int32_t *nd = nodix.row(k), *nb = nabor.row(k);
                for (int l = 1; l <= 3; l++) {
                    const int x = nd[tri_side_nodes[l][0] - 1], y = nd[tri_side_nodes[l][1] - 1];
                    // The cells besides k in both lists (k is in both): with
                    // one or none the order of the lists cannot matter.
                    const LVector& la = nodecells[x];
                    const auto* e = la.elem;
                    int count = 0, v = k;
                    if (lists_exact) {
                        for (int i = 1, n = la.length(); i <= n && count < 2; i++)
                            if (e[i] != k && row_holds(nodix.row(e[i]), V, y)) v = e[i], ++count;
                    } else {
                        const LVector& lb = nodecells[y];
                        for (int i = 1, n = la.length(); i <= n && count < 2; i++)
                            if (e[i] != k && list_holds(lb, e[i])) v = e[i], ++count;
                    }
                    if (count > 1) {
                        v = common_cell(x, y);
                        if (v == k) v = last_common_cell(x, y);
                    }
                    const int g = nb[l - 1];
                    bool ok;
                    if (v == k)
                        ok = g < 1;
                    else
                        ok = v == g && v >= 1 && v <= ncells && row_holds(nabor.row(v), V, k);
                    if (!ok) return trapnabor(k, l, nullptr);
                }
            }
        else if (dim == 3) {
            if (lists_exact) {
                if (const char* fault = check_face_neighbours(*this, pool)) return fault;
            } else
                for (int k = 1; k <= ncells; k++) {
                    if (!(live_cell[k] & 1)) continue;
                    for (int m = 1; m <= 4; m++) {
                        int x, y, z;
                        face_nodes(k, m, x, y, z);
                        // The distinct cells of x's list that y's and z's lists
                        // hold: the first two, counted up to three.
                        int count = 0, found[2] = {0, 0};
                        if (x && y && z) {
                            const LVector &la = nodecells[x], &lb = nodecells[y],
                                          &lc = nodecells[z];
                            const auto* e = la.elem;
                            for (int i = 1, n = la.length(); i <= n && count <= 2; i++) {
                                const int c = e[i];
                                if (!list_holds(lb, c) || !list_holds(lc, c)) continue;
                                if ((count >= 1 && found[0] == c) || (count >= 2 && found[1] == c))
                                    continue;
                                if (count < 2) found[count] = c;
                                ++count;
                            }
                        }
                        const int h = nabor(k, m);
                        bool ok;
                        if (count == 2) {
                            const int g = found[0] == k ? found[1] : found[0];
                            ok = g > 0 && row_holds(nabor.row(g), V, k) ? h == g : h == -g;
                        } else
                            ok = h <= 0;
                        if (!ok) return trapnabor(k, m, nullptr);
                    }
                }
        }
    }

    // 6. Duplicate nodes: a sweep along x finds every pair closer than the
    // tolerance; the pair with the smallest (first, second) numbers fires.
    if (flags & 128) {
        trapping = 1;
        const double tol = duplicate_tolerance();
        std::vector<int> live;
        for (int n = 1; n <= nnodes; n++)
            if (nodeflags.elem[n] & 1) live.push_back(n);
        std::sort(live.begin(), live.end(),
                  [&](int a, int b) { return pos.elem[a].x < pos.elem[b].x; });
        int best_a = 0, best_b = 0;
        for (size_t i = 0; i < live.size(); i++) {
            const DPoint3& p = pos.elem[live[i]];
            for (size_t j = i + 1; j < live.size() && pos.elem[live[j]].x - p.x < tol; j++) {
                const DPoint3& q = pos.elem[live[j]];
                const double ex = p.x - q.x, ey = p.y - q.y, ez = p.z - q.z;
                if (std::sqrt(ex * ex + ey * ey + ez * ez) >= tol) continue;
                const int a = std::min(live[i], live[j]), b = std::max(live[i], live[j]);
                if (!best_a || a < best_a || (a == best_a && b < best_b)) best_a = a, best_b = b;
            }
        }
        if (best_a) return trapdupnode(best_a, best_b);
    }

    // 7. Side links: cells to sides, then sides to cells, searched in full
    // only when the quick pass over the sides finds a fault.
    if ((flags & 2) && validsides) {
        bad.resize(0, bad.capacity());
        if (sidecells.rows > 0) {
            std::vector<std::vector<int>> parts;
            scan_chunks(pool, ncells, parts, [&](int first, int last) {
                std::vector<int> cells;
                for (int k = first; k <= last; k++) {
                    if (!(live_cell[k] & 1)) continue;
                    const int32_t* sx = sidix.row(k);
                    for (int m = 0; m < V; m++) {
                        const int s = sx[m];
                        if (s > 0 &&
                            (s > nsides || (sidecells(s, 1) != k && sidecells(s, 2) != k))) {
                            cells.push_back(k);
                            break;
                        }
                    }
                }
                return cells;
            });
            for (const auto& part : parts)
                for (int k : part)
                    bad.push(k);
        }
        if (!side_cells_clean(*this, flags, pool)) {
            for (int k = 1; k <= nsides; k++) {
                if (!(sideflags.elem[k] & 1)) continue;
                for (int j = 1; j <= 2; j++) {
                    const int h = sidecells(k, j);
                    if (h <= 0) continue;
                    if (h > ncells) {
                        bad.add_unique(h);
                        continue;
                    }
                    int count = 0, o = 0;
                    for (int m = 1; m <= vertices; m++)
                        if (sidix(h, m) == k) ++count, o = m;
                    if (count != 1) {
                        bad.add_unique(h);
                        continue;
                    }
                    if (flags & 32) {
                        const bool warped = sideflags.elem[k] & mesh_flag::warped;
                        if (warped && !(cellflags.elem[h] & mesh_flag::curved)) {
                            bad.add_unique(h);
                            fprintf(f, "SIDE %d CELL %d WARP FLAGS DISAGREE\n", k, h);
                        }
                        if ((flags & 4) && validlegs && dim == 3 && !warped)
                            for (int i = 0; i < 3; i++) {
                                const int l = legix(h, tet_face_legs[o][i]);
                                if (l >= 1 && l <= nlegs &&
                                    (legflags.elem[l] & mesh_flag::warped)) {
                                    bad.add_unique(h);
                                    fprintf(f, "LEG %d SIDE %d CELL %d WARP FLAGS DISAGREE\n", l, k,
                                            h);
                                }
                            }
                    }
                }
            }
            if (validsiderefs && dim == 2)
                for (int k = 1; k <= nsides && k <= srefnode.length(); k++) {
                    if (!(sideflags.elem[k] & 1)) continue;
                    const int r = srefnode.elem[k], o = sidecells(k, 1);
                    if (o < 1 || o > ncells) continue;
                    int J = 0;
                    for (int m = 1; m <= 3; m++)
                        if (sidix(o, m) == k) J = m;
                    if (!J) continue;
                    int u, t;
                    cell_side_nodes(o, J, u, t);
                    bool first_ok = r == u || r == t;
                    if (!first_ok) {
                        fprintf(f, "BAD SIDE REFNODES SIDE %d REF %d CELLS %d NODES(%d,%d)\n", k, r,
                                o, u, t);
                        chain_line(f);
                        bad.add_unique(o);
                    }
                    const int v = sidecells(k, 2);
                    if (v >= 1 && v <= ncells) {
                        int G = 0, w = 0;
                        for (int m = 1; m <= 3; m++)
                            if (sidix(v, m) == k) cell_side_nodes(v, m, G, w);
                        if (!first_ok || !(G == t && w == u) || !(r == G || r == w)) {
                            fprintf(f,
                                    "BAD SIDE REFNODES SIDE %d REF %d CELLS(%d,%d) "
                                    "NODES(%d,%d)(%d,%d)\n",
                                    k, r, o, v, u, t, G, w);
                            chain_line(f);
                            bad.add_unique(o);
                        }
                    }
                }
        }
        if (bad.length()) {
            return link_trap(bad, "Cells With Inconsistent Side Links", false);
        }
    }

    // 8. Leg links.
    if ((flags & 4) && validlegs && legcells.length() > 0) {
        // The ends of leg g in the first of its cells, when that cell holds it
        // (its last place there, if more than one).
        // Which boundary tag of leg g (ends p, q) disagrees with its ends: "EDGE",
        // "FACE", or null.
        auto tag_fault = [&](int g, int p, int q) -> const char* {
            if (const int e = side_edge(p, q); e >= 1)
                return legkind.elem[g] != 2 || lbdid.elem[g] != e ? "EDGE" : nullptr;
            if (domain) {
                const int fc = side_face(p, q);
                if (fc >= 1 && (legkind.elem[g] != 3 || lbdid.elem[g] != fc)) return "FACE";
            }
            return nullptr;
        };
        auto first_cell_ends = [&](int g, const LVector& cells, int& o, int& w) {
            const int h = cells.elem[1];
            int s = 0;
            for (int a = 1; a <= 6 && h >= 1 && h <= ncells; a++)
                if (legix(h, a) == g) s = a;
            if (s) cell_leg_nodes(h, s, o, w);
            return s != 0;
        };
        bad.resize(0, bad.capacity());
        // First only a fault is looked for (on the pool when there is one), each
        // leg's shared cells and tags asked once; the scan below, which reports
        // it, runs when one turns up (the legs of all live cells and every live
        // leg are looked at, so a mesh this passes the scan below passes too).
        // Whether leg g passes both scans: its cell list is the cells its ends
        // share, its boundary tags agree with its ends, each of its cells holds
        // it once and its reference node is one of its ends.
        auto leg_clean = [&](int g, LVector& common_list) {
            const LVector& cells = legcells[g];
            if (cells.length() == 0) return false;
            int p = 0, q = 0;
            leg_end_nodes(g, p, q);
            if (lists_exact && p >= 1 && p <= nnodes && q >= 1 && q <= nnodes) {
                // The cells of p's list that have q are the cells the ends
                // share (and, both ends live, those of q's list that have p:
                // the shorter list is read).
                const bool by_q = (nodeflags.elem[p] & 1) && (nodeflags.elem[q] & 1) &&
                                  nodecells[q].length() < nodecells[p].length();
                const LVector& lp = nodecells[by_q ? q : p];
                const int other = by_q ? p : q;
                int common = 0;
                for (int i = 1; i <= lp.length(); i++) {
                    const int c = lp.elem[i];
                    if (!row_holds(nodix.row(c), 4, other)) continue;
                    if (!cells.find(c)) return false;
                    ++common;
                }
                if (common != cells.length()) return false;
            } else {
                if (common_cells(common_list, p, q) != cells.length()) return false;
                for (int i = 1; i <= common_list.length(); i++)
                    if (!cells.find(common_list.elem[i])) return false;
            }
            if (checktags && tag_fault(g, p, q)) return false;
            for (int i = 1; i <= cells.length(); i++) {
                const int h = cells.elem[i];
                if (h <= 0) continue;
                if (h > ncells) return false;
                int count = 0;
                for (int a = 1; a <= 6; a++)
                    if (legix(h, a) == g) ++count;
                if (count != 1) return false;
            }
            if (validlegrefs && g <= lrefnode.length()) {
                int o, w;
                if (first_cell_ends(g, cells, o, w) && lrefnode.elem[g] != o &&
                    lrefnode.elem[g] != w)
                    return false;
            }
            return true;
        };
        std::vector<uint8_t> parts;
        scan_chunks(pool, ncells, parts, [&](int first, int last) -> uint8_t {
            for (int k = first; k <= last; k++) {
                if (!(cellflags.elem[k] & 1)) continue;
                const bool curved = cellflags.elem[k] & mesh_flag::curved;
                for (int a = 1; a <= 6; a++) {
                    const int g = legix(k, a);
                    if (g < 1 || g > nlegs || !(legflags.elem[g] & 1)) return 0;
                    if (!legcells[g].find(k)) return 0;
                    if ((flags & 32) && (legflags.elem[g] & mesh_flag::warped) && !curved) return 0;
                }
            }
            return 1;
        });
        bool clean = std::all_of(parts.begin(), parts.end(), [](uint8_t c) { return c != 0; });
        if (clean) {
            scan_chunks(pool, nlegs, parts, [&](int first, int last) -> uint8_t {
                LVector common_list;
                for (int g = first; g <= last; g++)
                    if ((legflags.elem[g] & 1) && !leg_clean(g, common_list)) return 0;
                return 1;
            });
            clean = std::all_of(parts.begin(), parts.end(), [](uint8_t c) { return c != 0; });
        }
        if (!clean) {
            // Legs whose cell list has matched the cells their ends share: asked
            // once, not once per cell of the leg.
            std::vector<uint8_t> leg_matched(size_t(nlegs) + 1, 0);
            for (int k = 1; k <= ncells; k++) {
                if (!(cellflags.elem[k] & 1)) continue;
                for (int a = 1; a <= 6; a++) {
                    const int g = legix(k, a);
                    if (g < 1 || g > nlegs || !(legflags.elem[g] & 1)) {
                        bad.add_unique(k);
                        fprintf(f, "CELL %d LEG %d(%d) IS EMPTY\n", k, a, g);
                        continue;
                    }
                    const LVector& cells = legcells[g];
                    if (!cells.find(k)) {
                        bad.add_unique(k);
                        continue;
                    }
                    int p = 0, q = 0;
                    leg_end_nodes(g, p, q);
                    if (!leg_matched[size_t(g)]) {
                        const int common = common_cells(work, p, q);
                        if (common != cells.length()) {
                            bad.add_unique(k);
                            fprintf(
                                f,
                                "CELL %d LEG %d CELL COUNTS DON'T MATCH (Common=%d, Legcells=%d)\n",
                                k, g, common, cells.length());
                        }
                        bool lists_match = true;
                        for (int i = 1; i <= work.length(); i++)
                            if (!cells.find(work.elem[i])) lists_match = false;
                        if (!lists_match) {
                            bad.add_unique(k);
                            fprintf(f, "CELL %d LEG %d CELL LISTS DON'T MATCH\n", k, g);
                            print_list(f, work, "KCELLS");
                            print_list(f, cells, "LEGCELLS");
                        }
                        leg_matched[size_t(g)] = common == cells.length() && lists_match;
                    }
                    if ((flags & 32) && (legflags.elem[g] & mesh_flag::warped) &&
                        !(cellflags.elem[k] & mesh_flag::curved)) {
                        bad.add_unique(k);
                        fprintf(f, "CELL %d LEG %d WARP FLAGS DISAGREE\n", k, g);
                        print_leg(f, g);
                        print_cell(f, k);
                    }
                    if (checktags) {
                        if (const char* which = tag_fault(g, p, q)) {
                            bad.add_unique(k);
                            fprintf(f, "CELL %d LEG %d %s TAGS DISAGREE (%s)\n", k, g, which,
                                    title);
                            chain_line(f);
                            print_cell(f, k);
                            print_leg(f, g);
                            print_node_list(f, {p, q});
                        }
                    }
                }
            }
            if (bad.length()) {
                return link_trap(bad, "BAD CELL/LEG LINKS", false);
            }
            for (int k = 1; k <= nlegs; k++) {
                if (!(legflags.elem[k] & 1)) continue;
                const LVector& cells = legcells[k];
                if (cells.length() == 0) {
                    bad.add_unique(k);
                    continue;
                }
                for (int i = 1; i <= cells.length(); i++) {
                    const int h = cells.elem[i];
                    if (h <= 0) continue;
                    int count = 0;
                    for (int a = 1; a <= 6 && h <= ncells; a++)
                        if (legix(h, a) == k) ++count;
                    if (count == 0) bad.add_unique(k);
                    if (count > 1) {
                        bad.add_unique(k);
                        fprintf(f, "CELL %d LEG %d DUPLICATED\n", h, k);
                        print_cell(f, h);
                    }
                }
                if (validlegrefs && k <= lrefnode.length()) {
                    const int h = cells.elem[1];
                    int o, w;
                    if (first_cell_ends(k, cells, o, w)) {
                        const int r = lrefnode.elem[k];
                        if (r != o && r != w) {
                            fprintf(f, "BAD LEG REFNODES LEG %d REF %d CELL %d NODES(%d,%d)\n", k,
                                    r, h, o, w);
                            chain_line(f);
                            bad.add_unique(k);
                        }
                    }
                }
            }
            if (bad.length()) {
                return link_trap(bad, "LEGS WITH BAD DATA", true);
            }
        }
    }
    return nullptr;
}
