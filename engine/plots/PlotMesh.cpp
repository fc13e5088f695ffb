// The plot mesh's own tables kept in step with the base's growth, copies and
// compressions; its reports, boundary-id queries, window trim and integrals.
#include "plots/PlotMesh.h"

#include <cmath>

#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

// Keeps the plot mesh's per-cell and per-node tables as long as the base mesh's own, so a cell or
// node number indexes both. Each override of growth, creation, copying or compression calls
// CoreMesh first and then resizes or copies REFCELL, refside, REFPOS and, while DOKMAP is set,
// KMAP and RMAP. The split hooks pass the source cell and side on to new pieces. The integral and
// material count at the end read the result, skipping cells that are not live.
PlotMesh::PlotMesh(PDEData* problem_data, int d, Domain* owner) {
    problem = problem_data;
    domain = owner;
    REFPOS.name = "REFPOS";
    REFCELL.name = "REFCELL";
    refside.name = "refside";
    KMAP.name = "KMAP";
    RMAP.name = "RMAP";
    nodemark.name = "nodemark";
    if (problem_data) debug_plotmesh = uint8_t(problem_data->getdbflag("PLOTMESH"));
    debug_coremesh = debug_plotmesh;
    DOKMAP = 0;
    BasisTable::build();
    set_element(d, 1, 1);
    mesh_kind = 2;
}

PlotMesh::~PlotMesh() {
    RMAP.release();
    KMAP.release();
    nodemark.release();
}

// Capacity follows the base's cellcap but never falls below the length: 10 cells with cellcap 64
// give length 10 and room for 64, so the tables reallocate in step with the base.
void PlotMesh::size_cells() {
    REFCELL.resize(ncells, cellcap > ncells ? cellcap : ncells);
    refside.resize(ncells, cellcap > ncells ? cellcap : ncells);
}

void PlotMesh::size_nodes() {
    const int cap = nodecap > nnodes ? nodecap : nnodes;
    REFPOS.resize(nnodes, cap);
    // KMAP and RMAP are sized only while DOKMAP is set, so code that indexes them must test the
    // flag first, as new_node and copy_node do.
    if (DOKMAP) {
        KMAP.resize(nnodes, cap);
        RMAP.resize(nnodes, cap);
    }
}

void PlotMesh::mesh_summary(FILE* f, const char* title) {
    CoreMesh::mesh_summary(f, title);
    fprintf(f, "REFPOS[%d] REFCELL[%d] DOKMAP=%d KMAP[%d] RMAP[%d]\n", REFPOS.length(),
            REFCELL.length(), DOKMAP, KMAP.length(), RMAP.length());
}

// Cell 0 asks for the column heading, and the return value is the number of characters printed. A
// cell beyond a table's length prints 0 instead of reading past its end.
int PlotMesh::print_cell_extra(FILE* f, int c, int) {
    if (c == 0) {
        fprintf(f, "| RefC.S ");
        return 9;
    }
    const int r = c <= REFCELL.length() ? REFCELL.elem[c] : 0;
    const int s = c <= refside.length() ? refside.elem[c] : 0;
    return fprintf(f, " | %3d.%1d", r, s);
}

int PlotMesh::print_node_extra(FILE* f, int n, int) {
    // Clamped to 1..3 so that heading and rows agree in width: 13 characters for the first
    // coordinate and 11 for each further one, or 24 when rd is 2, which is 11 * rd + 2.
    const int rd = refdim < 1 ? 1 : refdim > 3 ? 3 : refdim;
    if (n == 0) {
        fprintf(f, "|   Ref Pos  %*s", 11 * (rd - 1), "");
        return 11 * rd + 2;
    }
    const DPoint3 p = n <= REFPOS.length() ? REFPOS.elem[n] : DPoint3{0, 0, 0};
    int w = fprintf(f, "| %10s ", num(0, p.x));
    if (rd >= 2) w += fprintf(f, "%10s ", num(1, p.y));
    if (rd == 3) w += fprintf(f, "%10s ", num(2, p.z));
    return w;
}

void PlotMesh::more_cells(int n, int cap) {
    CoreMesh::more_cells(n, cap);
    size_cells();
}

int PlotMesh::new_cell(int region) {
    const int c = CoreMesh::new_cell(region);
    // The base has just raised ncells, so the tables must grow before slot c is written.
    size_cells();
    REFCELL.elem[c] = 0;
    refside.elem[c] = 0;
    return c;
}

void PlotMesh::copy_cell(int to, int from) {
    CoreMesh::copy_cell(to, from);
    REFCELL.elem[to] = REFCELL.elem[from];
    refside.elem[to] = refside.elem[from];
}

void PlotMesh::more_nodes(int n, int cap) {
    CoreMesh::more_nodes(n, cap);
    size_nodes();
}

int PlotMesh::new_node(const DPoint3& p, int bdid) {
    const int n = CoreMesh::new_node(p, bdid);
    size_nodes();
    // Problem-space position starts out equal to the mesh position; the two can part later if pos
    // is changed alone.
    REFPOS.elem[n] = p;
    if (DOKMAP) KMAP.elem[n] = RMAP.elem[n] = 0;
    return n;
}

void PlotMesh::copy_node(int to, int from) {
    CoreMesh::copy_node(to, from);
    REFPOS.elem[to] = REFPOS.elem[from];
    if (DOKMAP) {
        KMAP.elem[to] = KMAP.elem[from];
        RMAP.elem[to] = RMAP.elem[from];
    }
}

// Rows beyond the shorter of children and counts are ignored, as are child numbers outside
// 1..ncells. REFPOS is reset for all vertices of a child, including corners shared with the
// parent, so pos must still hold problem-space coordinates here.
void PlotMesh::copy_to_children(const LMatrix& children, const LVector& counts) {
    for (int c = 1; c <= children.rows && c <= counts.length(); c++) {
        const int parent_ref = REFCELL.elem[c], parent_side = refside.elem[c];
        for (int k = 1; k <= counts.elem[c]; k++) {
            const int child = children(c, k);
            if (child < 1 || child > ncells) continue;
            REFCELL.elem[child] = parent_ref;
            refside.elem[child] = uint8_t(parent_side);
            for (int v = 1; v <= vertices; v++) {
                const int n = nodix(child, v);
                if (n >= 1 && n <= nnodes) REFPOS.elem[n] = pos.elem[n];
            }
        }
    }
}

void PlotMesh::split_values1(int a, int b) {
    REFCELL.elem[b] = REFCELL.elem[a];
    refside.elem[b] = refside.elem[a];
    // Vertex 2 of a is taken as the node the split made, so a must already be relinked when this
    // runs.
    const int m = nodix(a, 2);
    if (m >= 1 && m <= nnodes) REFPOS.elem[m] = pos.elem[m];
}

// Cell c inherits from a, and d from idx; a number below 1 skips that pair. Must run before
// another node is added, because the new node is found as number nnodes.
void PlotMesh::fix_split2(int a, int, int idx, int, int d, int c) {
    TRACE_FN_HINT("CompRefine_2d::fix_split2", owner_thread);
    if (c >= 1) {
        REFCELL.elem[c] = REFCELL.elem[a];
        refside.elem[c] = refside.elem[a];
    }
    if (idx >= 1 && d >= 1) {
        REFCELL.elem[d] = REFCELL.elem[idx];
        refside.elem[d] = refside.elem[idx];
    }
    // The split's new node is the newest one.
    if (nnodes >= 1) REFPOS.elem[nnodes] = pos.elem[nnodes];
}

// Only the cell tags are handed on, from v to w; REFPOS is not touched here.
void PlotMesh::fix_split3(int v, int, int, int, int w, int, int) {
    TRACE_FN_HINT("CompRefine_3d::fix_split3", owner_thread);
    if (w >= 1 && v >= 1) {
        REFCELL.elem[w] = REFCELL.elem[v];
        refside.elem[w] = refside.elem[v];
    }
}

void PlotMesh::load_cell(CellContext& cx, int c) {
    if (cx.mesh != this) cx.set_mesh(*this);
    CoreMesh::load_cell(cx, c);
    const int n = vertices;
    // The capacity passed is never smaller than the present one, so a context reused for many
    // cells keeps its buffer.
    cx.ecofix.resize(n, n > cx.ecofix.capacity() ? n : cx.ecofix.capacity());
    for (int k = 1; k <= n; k++)
        cx.ecofix.elem[k] = cx.vertex_nodes[k];
    // Cleared on each load so that sources set for an earlier cell do not carry over.
    cx.slice_source = nullptr;
    cx.tslice_source = nullptr;
}

// A source mesh, when there is one, handles the stop entirely. Otherwise the message is logged
// before Exec_Error, and code is not used.
void PlotMesh::pause_quit(const char* message, int code) {
    if (source) {
        source->pause_quit(message, code);
        return;
    }
    fprintf(log_file(), "%s\n", message);
    TRACE_FN_HINT("PlotMesh::pause_quit", owner_thread);
    Exec_Error(message);
}

void PlotMesh::adopt_storage(CoreMesh& donor) {
    CoreMesh::adopt_storage(donor);
    auto* d = dynamic_cast<PlotMesh*>(&donor);
    // A donor of another mesh class has no such tables, so this mesh keeps its own.
    if (!d) return;
    // Frees the old storage, takes the donor's, then sets the length to 0 while keeping the
    // capacity. The entries count as gone until the size functions lengthen the tables again. The
    // name is saved first so each table keeps its own.
    auto adopt = [](auto& to, auto& from) {
        const char* name = to.name;
        to.release();
        to.relocate_from(from);
        to.resize(0, to.capacity());
        to.name = name;
    };
    adopt(REFPOS, d->REFPOS);
    adopt(REFCELL, d->REFCELL);
    adopt(refside, d->refside);
}

int PlotMesh::common_bdid2(int a, int b) const {
    if (a < 1 || b < 1 || a > nnodes || b > nnodes) return 0;
    // A node of kind 0 is not on a boundary, so its id is not compared. Ids 3 and 3 give 3; 3 and
    // 5 give 0.
    if (nodekind.elem[a] == 0 || nodekind.elem[b] == 0) return 0;
    return nbdid.elem[a] == nbdid.elem[b] ? nbdid.elem[a] : 0;
}

int PlotMesh::common_bdid3(int a, int b, int c) const {
    const int id = common_bdid2(a, b);
    if (id == 0 || c < 1 || c > nnodes || nodekind.elem[c] == 0) return 0;
    return nbdid.elem[c] == id ? id : 0;
}

bool PlotMesh::cell_compress(int code, bool report) {
    TRACE_FN_HINT("PlotMesh::cell_compress", owner_thread);
    const bool moved = CoreMesh::cell_compress(code, report);
    // Trimmed only after the base has finished, so entries of high-numbered cells remain readable
    // while it compresses.
    size_cells();
    return moved;
}

bool PlotMesh::node_compress(int code, bool report) {
    TRACE_FN_HINT("PlotMesh::node_compress", owner_thread);
    const bool moved = CoreMesh::node_compress(code, report);
    size_nodes();
    // nodemark is only ever shortened here, never grown, since it need not cover every node.
    if (nodemark.length() > nnodes) nodemark.resize(nnodes, nodemark.capacity());
    return moved;
}

// Null or empty weights mean a plain integral, and nodes past the end of either vector count as 0.
// Dimensions other than 1 and 2 return 0.
double PlotMesh::integrate(const DVector& values, const DVector* weights) const {
    const bool weighted = weights && weights->length() > 0;
    auto value = [&](int n) { return n <= values.length() ? values.elem[n] : 0.0; };
    auto weight = [&](int n) {
        return !weighted ? 1.0 : n <= weights->length() ? weights->elem[n] : 0.0;
    };
    double sum = 0;
    if (dim == 1) {
        // Two-point Gauss rule, exact for the product of two linear functions. Length 2 with
        // values 0, 3 and weights 0, 1: the points give 0.134 and 1.866, their sum 2 times 0.5 * 2
        // is the exact 2.
        const double g = 0.5773502691896;
        const double w1 = (1 - g) / 2, w2 = (1 + g) / 2;
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c)) continue;
            const int a = nodix(c, 1), b = nodix(c, 2);
            const DPoint3 &A = REFPOS.elem[a], &B = REFPOS.elem[b];
            const double len = std::sqrt((B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y) +
                                         (B.z - A.z) * (B.z - A.z));
            double pts = 0;
            for (int q = 0; q < 2; q++) {
                const double wa = q == 0 ? w1 : w2, wb = q == 0 ? w2 : w1;
                double v = wa * value(a) + wb * value(b);
                if (weighted) v *= wa * weight(a) + wb * weight(b);
                pts += v;
            }
            sum += 0.5 * len * pts;
        }
    } else if (dim == 2) {
        // Three interior points of equal weight, exact to second degree. Values 0, 0, 6 on a
        // triangle of area 0.5 give 4, 1 and 1 at the points, so 0.5 / 3 * 6 = 1.
        static const double bary[3][3] = {
            {1.0 / 6, 1.0 / 6, 2.0 / 3}, {2.0 / 3, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3, 1.0 / 6}};
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c)) continue;
            const int n[3] = {nodix(c, 1), nodix(c, 2), nodix(c, 3)};
            const DPoint3 &A = REFPOS.elem[n[0]], &B = REFPOS.elem[n[1]], &C = REFPOS.elem[n[2]];
            const double ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
            const double vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
            // Half the length of the cross product is the area, so triangles tilted in space work
            // and vertex order does not affect the sign.
            const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
            const double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
            double pts = 0;
            for (const auto& l : bary) {
                double v = l[0] * value(n[0]) + l[1] * value(n[1]) + l[2] * value(n[2]);
                if (weighted) v *= l[0] * weight(n[0]) + l[1] * weight(n[1]) + l[2] * weight(n[2]);
                pts += v;
            }
            sum += area / 3 * pts;
        }
    }
    return sum;
}

int PlotMesh::material_count(int at_least) const {
    int materials = at_least;
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c)) continue;
        // Negative numbers stop here too. Cells that are not live were skipped above, so theirs
        // may be zero.
        if (cellmat.elem[c] <= 0) Exec_Error("Zero material index");
        if (cellmat.elem[c] > materials) materials = cellmat.elem[c];
    }
    return materials;
}
