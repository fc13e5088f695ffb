// Periodic and contact images of the computational mesh as the solution reads
// them: the coincidence of two points under a map, the map under a cell side,
// the check of the image links and the coefficient pairs of two image sides.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

void traceback(FILE* f) {
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
}

// The local slot of side s in cell c (0 when c does not hold it).
int slot_of_side(const CoreMesh& m, int c, int s) {
    if (c < 1 || c > m.ncells || m.sidix.rows < c) return 0;
    for (int k = 1; k <= m.vertices; k++)
        if (m.sidix(c, k) == s) return k;
    return 0;
}

[[noreturn]] void image_failure() {
    Exec_Error("Failed Periodic/Jump Image Match");
}

} // namespace

void CompMesh::keep_side_images() {
    keepsideimage = 1;
    if (sideimage.length() >= nsides) return;
    const int old = sideimage.length();
    sideimage.resize(nsides, sidecap);
    for (int s = old + 1; s <= nsides; s++)
        sideimage.elem[s] = 0;
}

bool CompMesh::image_match(const DPoint3& p, const DPoint3& q, int m) const {
    const double tol = domain ? domain->tol.geometric : 0;
    DPoint3 t = p;
    if (m > 0) {
        if (!domain || m > domain->periodics.count) return false;
        t = domain->periodics.at(m).transform[1].apply(p);
    }
    const double d = std::sqrt((t.x - q.x) * (t.x - q.x) + (t.y - q.y) * (t.y - q.y) +
                               (t.z - q.z) * (t.z - q.z));
    return m > 0 ? d < 10 * tol : d < tol;
}

int CompMesh::side_image(int c, int k) {
    if (!domain || c < 1 || c > ncells || !validsides || sidix.rows < c) return 0;
    const int s = sidix(c, k);
    if (s < 1 || s > nsides) return 0;
    const int e = sbdid.elem[s];
    switch (dim) {
    case 1:
        if (const Joint* j = domain->joints[e]) return j->image_of ? j->image_map : 0;
        return 0;
    case 2:
        if (const Edge* g = domain->edges[e]) return g->image_of ? g->image_map : 0;
        return 0;
    case 3:
        if (const Face* f = domain->faces[e]) return f->image_of ? f->image_map : 0;
        return 0;
    default:
        return 0;
    }
}

int CompMesh::image_slot(int c, int k) const {
    const int m = -nabor(c, k);
    if (m < 1 || m > ncells) return 0;
    for (int j = 1; j <= dim + 1; j++)
        if (nabor(m, j) == -c) return j;
    const int s = sidix(c, k);
    const int t = s >= 1 && s <= sideimage.length() ? sideimage.elem[s] : 0;
    if (t < 1) return 0;
    for (int j = 1; j <= dim + 1; j++)
        if (sidix(m, j) == t) return j;
    return 0;
}

const char* CompMesh::check_periodics() {
    TRACE_FN_HINT("CompMesh::check_periodics", owner_thread);
    trapping = 1;
    if (!keepsideimage || !domain || domain->periodics.count == 0) return nullptr;
    if (dim == 3)
        Exec_Error("The periodic image check of three-dimensional meshes is not available in this "
                   "build");
    FILE* f = log_file();
    char* text = thread_context(owner_thread)->text;
    for (int s = 1; s <= nsides && s <= sideimage.length(); s++) {
        const int t = sideimage.elem[s];
        if (t <= 0) continue;
        if (t <= sideimage.length() && sideimage.elem[t] == s) continue;
        fprintf(f, "BAD PERIODIC IMAGE FOR SIDE %d(%d)!\n", s, t);
        traceback(f);
        if (!trapping) return nullptr;
        DPoint3 at = {0, 0, 0};
        const int c = sidecells(s, 1) > 0 ? sidecells(s, 1) : -sidecells(s, 1);
        if (c >= 1 && c <= ncells) global_point(at, c, context);
        snprintf(text, ThreadContext::text_size,
                 "Garbled Periodic Image %d at Side %d (%g,%g,%g)\nThe Mesh Generator is confused.",
                 t, s, at.x, at.y, at.z);
        pause_quit(text, 0);
        return text;
    }
    for (int c = 1; c <= ncells; c++) {
        if (!(cellflags.elem[c] & 1)) continue;
        for (int k = 1; k <= vertices; k++) {
            const int d = -nabor(c, k);
            if (d <= 0) continue;
            if (d <= ncells && which_nabor(d, -c)) continue;
            fprintf(f, "BAD PERIODIC IMAGE FOR CELL %d(%d)!\n", c, -d);
            traceback(f);
            print_cell(f, c);
            print_cell(f, d);
            if (!trapping) return nullptr;
            DPoint3 centre = {0, 0, 0};
            for (int i = 1; i <= vertices; i++) {
                const DPoint3& p = pos.elem[nodix(c, i)];
                centre = {centre.x + p.x / vertices, centre.y + p.y / vertices,
                          centre.z + p.z / vertices};
            }
            snprintf(text, ThreadContext::text_size,
                     "Garbled Periodic Image %d at Cell %d\n(%g,%g,%g)\nThe Mesh Generator is "
                     "confused.",
                     -d, c, centre.x, centre.y, centre.z);
            pause_quit(text, 0);
            return text;
        }
    }
    return nullptr;
}

void CompMesh::find_images(PairList& pairs, int a, int b, int m) {
    TRACE_FN_HINT("CompMesh::find_images", owner_thread);
    pairs.clear();
    if (a < 1 || a > nsides || b < 1 || b > nsides) image_failure();
    const int A = std::abs(sidecells(a, 1)), B = std::abs(sidecells(b, 1));
    const int ka = slot_of_side(*this, A, a), kb = slot_of_side(*this, B, b);
    if (!ka || !kb) image_failure();
    auto node_pairs = [&](int p, int q) {
        for (int j = 1; j <= nodecoflist.length(); j++)
            pairs.add(nodecoflist[j][p], nodecoflist[j][q]);
    };
    if (dim == 1) {
        const int A1 = nodix(A, 1), A2 = nodix(A, 2), B1 = nodix(B, 1), B2 = nodix(B, 2);
        if (image_match(pos.elem[B1], pos.elem[A2], m))
            node_pairs(A2, B1);
        else if (image_match(pos.elem[A1], pos.elem[B2], m))
            node_pairs(A1, B2);
        else
            image_failure();
        return;
    }
    for (int j = 1; j <= sidecoflist.length(); j++)
        pairs.add(sidecoflist[j][a], sidecoflist[j][b]);
    if (dim == 2) {
        int A1, A2, B1, B2;
        cell_side_nodes(A, ka, A1, A2);
        cell_side_nodes(B, kb, B1, B2);
        if (!image_match(pos.elem[B2], pos.elem[A1], m)) {
            if (!image_match(pos.elem[A1], pos.elem[B2], m))
                print_mesh(log_file(), "Failed Periodic/Jump Image Match");
            image_failure();
        }
        node_pairs(A1, B2);
        node_pairs(A2, B1);
        return;
    }
    // Three dimensions: b's face seen in the opposite turn, rotated until its
    // first node carries onto a's first.
    int an[3], bn[3], al[3] = {0, 0, 0}, bl[3] = {0, 0, 0};
    face_nodes(A, ka, an[0], an[1], an[2]);
    face_nodes(B, kb, bn[2], bn[1], bn[0]);
    if (validlegs) {
        face_legs(A, ka, al[0], al[1], al[2]);
        face_legs(B, kb, bl[2], bl[1], bl[0]);
    }
    for (int turn = 0; turn < 2 && !image_match(pos.elem[bn[0]], pos.elem[an[0]], m); turn++) {
        std::rotate(bn, bn + 1, bn + 3);
        std::rotate(bl, bl + 1, bl + 3);
    }
    for (int i = 0; i < 3; i++)
        if (!image_match(pos.elem[bn[i]], pos.elem[an[i]], m)) image_failure();
    for (int i = 0; i < 3; i++)
        node_pairs(an[i], bn[i]);
    for (int i = 0; i < 3; i++)
        for (int j = 1; j <= legcoflist.length(); j++)
            pairs.add(legcoflist[j][al[i]], legcoflist[j][bl[i]]);
}
