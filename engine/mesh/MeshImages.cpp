// Periodic and contact images of the computational mesh as the solution reads
// them: the coincidence of two points under a map, the map under a cell side,
// the check of the image links and the coefficient pairs of two image sides.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// The line break is printed even when the thread has no trace, which keeps log entries apart.
void traceback(FILE* f) {
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
}

// The local slot of side s in cell c (0 when c does not hold it).
int slot_of_side(const CoreMesh& m, int c, int s) {
    // A cell outside the mesh or beyond the side table counts as not holding s, so callers need to
    // test only for 0.
    if (c < 1 || c > m.ncells || m.sidix.rows < c) return 0;
    for (int k = 1; k <= m.vertices; k++)
        if (m.sidix(c, k) == s) return k;
    return 0;
}

[[noreturn]] void image_failure() {
    Exec_Error("Failed Periodic/Jump Image Match");
}

} // namespace

// Turns the tracking of side images on and grows the table to nsides. Existing entries are kept
// and new ones start at 0, which means no image; a table that is already long enough is left
// alone.
void CompMesh::keep_side_images() {
    keepsideimage = 1;
    if (sideimage.length() >= nsides) return;
    const int old = sideimage.length();
    sideimage.resize(nsides, sidecap);
    for (int s = old + 1; s <= nsides; s++)
        sideimage.elem[s] = 0;
}

// Tells whether map m carries p onto q; with m of 0 or below the points are compared as they
// stand. The order of arguments matters, since only p is transformed.
bool CompMesh::image_match(const DPoint3& p, const DPoint3& q, int m) const {
    const double tol = domain ? domain->tol.geometric : 0;
    DPoint3 t = p;
    if (m > 0) {
        if (!domain || m > domain->periodics.count) return false;
        t = domain->periodics.at(m).transform[1].apply(p);
    }
    const double d = std::sqrt((t.x - q.x) * (t.x - q.x) + (t.y - q.y) * (t.y - q.y) +
                               (t.z - q.z) * (t.z - q.z));
    // A mapped point gets ten times the tolerance: at 1e-6, a distance of 5e-6 matches under a map
    // but not without one. The comparison is strict, so a tolerance of 0 matches nothing.
    return m > 0 ? d < 10 * tol : d < tol;
}

// Goes from the side to the domain entity it lies on, a joint, edge or face by dimension, and
// returns that entity's map if it is itself an image. A side on the source entity gives 0.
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

// Finds the slot of the image cell that faces slot k of c. Image neighbours are stored negated, so
// an entry of -7 means cell 7 across a map, while an ordinary neighbour or none gives 0 at once.
int CompMesh::image_slot(int c, int k) const {
    const int m = -nabor(c, k);
    if (m < 1 || m > ncells) return 0;
    for (int j = 1; j <= dim + 1; j++)
        if (nabor(m, j) == -c) return j;
    // Without a link back to c, the side image table names the partner side, which is then sought
    // among the image cell's own sides.
    const int s = sidix(c, k);
    const int t = s >= 1 && s <= sideimage.length() ? sideimage.elem[s] : 0;
    if (t < 1) return 0;
    for (int j = 1; j <= dim + 1; j++)
        if (sidix(m, j) == t) return j;
    return 0;
}

// Checks the side links, then the cell links, and stops at the first broken one, which it logs and
// reports. The returned message lies in the thread's text buffer, so the next message written
// there replaces it. Null is also returned when there are no images to check.
const char* CompMesh::check_periodics() {
    TRACE_FN_HINT("CompMesh::check_periodics", owner_thread);
    trapping = 1;
    if (!keepsideimage || !domain || domain->periodics.count == 0) return nullptr;
    FILE* f = log_file();
    char* text = thread_context(owner_thread)->text;
    for (int s = 1; s <= nsides && s <= sideimage.length(); s++) {
        const int t = sideimage.elem[s];
        if (t <= 0 || !(sideflags.elem[s] & 1)) continue; // a merge's dead side keeps its entry
        // A link holds only if it is mutual: with 12 stored for side 5, side 12 must store 5. In
        // three dimensions the faces must also fit under the map.
        if (t <= sideimage.length() && sideimage.elem[t] == s && (dim != 3 || match_3d_side(s, t)))
            continue;
        fprintf(f, "BAD PERIODIC IMAGE FOR SIDE %d(%d)!\n", s, t);
        traceback(f);
        if (!trapping) return nullptr;
        DPoint3 at = {0, 0, 0};
        // The sign of a side's cell entry is dropped, since only the cell number is needed to
        // locate the message.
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
            // Negating the entry leaves only image links positive. If cell 5 holds -9, cell 9 must
            // hold -5; a number above ncells is broken without a lookup.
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

// Looks up a side's first cell, its slot there and the face's nodes and legs. A slot of 0 means
// failure with all nodes 0, so callers test it before using the nodes; legs also stay 0 when there
// is no leg table for the cell.
void CompMesh::face_of_side(int s, int& cell, int& slot, int nodes[3], int legs[3]) const {
    cell = std::abs(sidecells(s, 1));
    slot = slot_of_side(*this, cell, s);
    nodes[0] = nodes[1] = nodes[2] = 0;
    legs[0] = legs[1] = legs[2] = 0;
    if (!slot) return;
    face_nodes(cell, slot, nodes[0], nodes[1], nodes[2]);
    if (validlegs && legix.rows >= cell) face_legs(cell, slot, legs[0], legs[1], legs[2]);
}

// Tests whether map m carries the face of side a onto that of side b, so a must be the source and
// b the image. With link false it also requires the existing links to agree and changes nothing;
// with link true it writes them. The done list matters only when linking.
bool CompMesh::match_3d_images(int a, int b, int m, bool link, std::vector<uint8_t>* done) {
    if (!domain || m < 1 || m > domain->periodics.count) return false;
    const Periodic& map = domain->periodics.at(m);
    int l, fa, an[3], al[3], u, fb, bn[3], bl[3];
    face_of_side(a, l, fa, an, al);
    face_of_side(b, u, fb, bn, bl);
    if (!fa || !fb) return false;
    DPoint3 T[3];
    for (int i = 0; i < 3; i++)
        T[i] = map.transform[1].apply(pos.elem[an[i]]);
    // b's face is seen in the opposite turn: A1 A2 A3 against B3 B2 B1, then its
    // two rotations; each leg goes with the node it lies opposite.
    static const int order[3][3] = {{2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
    for (const auto& o : order) {
        bool close = true;
        for (int i = 0; i < 3 && close; i++) {
            const DPoint3& q = pos.elem[bn[o[i]]];
            const double d =
                std::sqrt((T[i].x - q.x) * (T[i].x - q.x) + (T[i].y - q.y) * (T[i].y - q.y) +
                          (T[i].z - q.z) * (T[i].z - q.z));
            // The map's own tolerance applies here, not the domain tolerance that image_match
            // uses. One distant corner rules the rotation out.
            close = d < map.tolerance;
        }
        if (!close) continue;
        // The first rotation that fits decides the answer, so links that disagree are not tried
        // against another rotation.
        if (!link)
            return nabor(u, fb) == -l && nabor(l, fa) == -u && a <= sideimage.length() &&
                   b <= sideimage.length() && sideimage.elem[a] == b && sideimage.elem[b] == a;
        nabor(u, fb) = -l;
        nabor(l, fa) = -u;
        // The table may be missing or shorter than nsides, so it is grown before the two entries
        // are written.
        keep_side_images();
        sideimage.elem[a] = b;
        sideimage.elem[b] = a;
        // The done list is indexed by leg number and needs nlegs + 1 entries. A leg lies on
        // several faces; the first match fixes its reference node and later ones leave it alone.
        if (validlegrefs && done && lrefnode.length() >= nlegs) {
            // The leg opposite A1 starts at A2, opposite A2 at A3, opposite A3 at
            // A1; b's legs at the partners of those nodes.
            for (int i = 0; i < 3; i++) {
                // For i = 0 and order {2, 1, 0}, a's leg al[0] starts at an[1] and b's leg bl[2]
                // at bn[1], the partner of an[1]. Both legs thus run the same way under the map.
                const int next = (i + 1) % 3;
                const int la = al[i], lb = bl[o[i]];
                if (la >= 1 && la <= nlegs && !(*done)[size_t(la)]) {
                    lrefnode.elem[la] = an[next];
                    (*done)[size_t(la)] = 1;
                }
                if (lb >= 1 && lb <= nlegs && !(*done)[size_t(lb)]) {
                    lrefnode.elem[lb] = bn[o[next]];
                    (*done)[size_t(lb)] = 1;
                }
            }
        }
        return true;
    }
    return false;
}

// Works out which of two linked sides lies on the image face, so that the other can be passed to
// match_3d_images as the source. Two faces that are not images have no map to test and pass. The
// domain must exist, as it is used unchecked.
bool CompMesh::match_3d_side(int s, int t) {
    const Domain& d = *domain;
    auto face = [&](int side) {
        const int f = side >= 1 && side <= nsides ? sbdid.elem[side] : 0;
        if (f <= 0 || f > d.faces.count || sidekind.elem[side] != 3) {
            FILE* log = log_file();
            fprintf(log, "Periodic Side %d is not on a Face!\n", side);
            print_side(log, side);
            return 0;
        }
        return f;
    };
    const int fs = face(s);
    if (!fs) return false;
    // Here s is on the image face, so t goes first as the source; the later test for t has the
    // opposite order.
    if (const Face* F = d.faces[fs]; F && F->image_of > 0)
        return F->image_map > 0 && match_3d_images(t, s, F->image_map, false, nullptr);
    const int ft = face(t);
    if (!ft) return false;
    if (const Face* G = d.faces[ft]; G && G->image_of > 0)
        return G->image_map > 0 && match_3d_images(s, t, G->image_map, false, nullptr);
    return true;
}

// Groups the live mesh sides that lie on faces by domain face number. The lists are emptied but
// keep their storage, so a repeated build can reuse it.
void CompMesh::build_fsidelist() {
    const int faces = domain ? domain->faces.count : 0;
    fsidelist.name = "fsidelist";
    fsidelist.Resize(faces, faces);
    for (int f = 1; f <= faces; f++) {
        fsidelist[f].name = "fsidelist";
        fsidelist[f].resize(0, fsidelist[f].capacity());
    }
    for (int s = 1; s <= nsides; s++) {
        if (!(sideflags.elem[s] & 1) || sidekind.elem[s] != 3) continue;
        const int f = sbdid.elem[s];
        if (f >= 1 && f <= faces) fsidelist[f].push(s);
    }
}

// Collects the coefficient pairs that tie side a to side b under map m: those of their nodes, of
// the sides themselves beyond one dimension, and of their legs in three. Earlier pairs are dropped
// first, and sides that do not fit end in Exec_Error.
void CompMesh::find_images(PairList& pairs, int a, int b, int m) {
    TRACE_FN_HINT("CompMesh::find_images", owner_thread);
    pairs.clear();
    if (a < 1 || a > nsides || b < 1 || b > nsides) image_failure();
    const int A = std::abs(sidecells(a, 1)), B = std::abs(sidecells(b, 1));
    const int ka = slot_of_side(*this, A, a), kb = slot_of_side(*this, B, b);
    if (!ka || !kb) image_failure();
    // Adds one pair for each coefficient list kept for nodes, so two lists give two pairs per node
    // match.
    auto node_pairs = [&](int p, int q) {
        for (int j = 1; j <= nodecoflist.length(); j++)
            pairs.add(nodecoflist[j][p], nodecoflist[j][q]);
    };
    if (dim == 1) {
        const int A1 = nodix(A, 1), A2 = nodix(A, 2), B1 = nodix(B, 1), B2 = nodix(B, 2);
        // Two segments can only meet end to start: B1 is carried onto A2, or else A1 onto B2. The
        // node that matched is the only one paired.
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
        // Only b carried onto a is accepted. The reverse test just decides whether the mesh is
        // printed before the failure.
        if (!image_match(pos.elem[B2], pos.elem[A1], m)) {
            if (!image_match(pos.elem[A1], pos.elem[B2], m))
                print_mesh(log_file(), "Failed Periodic/Jump Image Match");
            image_failure();
        }
        // The two sides run in opposite directions, so a's first node belongs to b's second;
        // matching one end settles the other.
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
    // Two turns reach all three rotations. Nodes and legs turn together, so that leg i stays with
    // node i for the pairing below.
    for (int turn = 0; turn < 2 && !image_match(pos.elem[bn[0]], pos.elem[an[0]], m); turn++) {
        std::rotate(bn, bn + 1, bn + 3);
        std::rotate(bl, bl + 1, bl + 3);
    }
    // The rotation looked at the first corner only, and may have ended without a match, so all
    // three corners are tested before any node is paired.
    for (int i = 0; i < 3; i++)
        if (!image_match(pos.elem[bn[i]], pos.elem[an[i]], m)) image_failure();
    for (int i = 0; i < 3; i++)
        node_pairs(an[i], bn[i]);
    for (int i = 0; i < 3; i++)
        for (int j = 1; j <= legcoflist.length(); j++)
            pairs.add(legcoflist[j][al[i]], legcoflist[j][bl[i]]);
}
