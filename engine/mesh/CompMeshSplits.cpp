// The computational mesh's split and merge hooks, which refinement (engine/refine)
// calls around each change of the cells: the coefficients through
// interpolate_split and transfer_values, the error measure, the split history and
// the periodic image links of the halves.
#include "mesh/CompMesh.h"

#include <vector>

#include "domain/Domain.h"
#include "math/TriShape.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Steps cyclically through the local numbers 1, 2, 3: next3(3) is 1. third3 takes two steps, so b,
// next3(b) and third3(b) are three different corners; for b = 2 they are 2, 3, 1.
inline int next3(int k) {
    return k % 3 + 1;
}
inline int third3(int k) {
    return next3(next3(k));
}

double shape_ratio(const CompMesh& m, int c) {
    const DPoint3 &a = m.pos.elem[m.nodix(c, 1)], &b = m.pos.elem[m.nodix(c, 2)],
                  &d = m.pos.elem[m.nodix(c, 3)];
    TriShape t;
    t.evaluate({a.x, a.y}, {b.x, b.y}, {d.x, d.y});
    return t.ratio;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared by the dimensions

void CompMesh::absorb(int c, int d) {
    // The survivor c takes over the measure of d. The length tests let cells without an entry in
    // measure pass.
    if (c <= measure.length() && d <= measure.length()) measure.elem[c] += measure.elem[d];
    // Drops the record that c received last; an empty history is left alone.
    if (c <= splitnode.length() && splitnode[c].length() > 0) splitnode[c].pop();
    cellflags.elem[c] |= mesh_flag::merged;
}

// ---------------------------------------------------------------------------
// One dimension

void CompMesh::split_prepare1(int c) {
    // The cell goes onto contexts before it changes, because split_values1 interpolates from there
    // after the split.
    refuse_reconnect("Splitting a cell");
    push_one_cell(contexts, c);
}

// Sets the reference position of n halfway between those of p and q: (0,0,0) and (2,4,0) give
// (1,2,0). An index outside refpos makes it do nothing, so a mesh with no reference positions
// passes through.
void CompMesh::reference_midpoint(int n, int p, int q) {
    const int len = refpos.length();
    if (n < 1 || n > len || p < 1 || p > len || q < 1 || q > len) return;
    const DPoint3 &P = refpos.elem[p], &Q = refpos.elem[q];
    refpos.elem[n] = {(P.x + Q.x) / 2, (P.y + Q.y) / 2, (P.z + Q.z) / 2};
}

void CompMesh::split_values1(int c, int d) {
    TRACE_FN_HINT("CompMesh::split_values1", owner_thread);
    // After the split c runs from its old node 1 to the new node and d from there to the old far
    // end, so the outer ends are c's node 1 and d's node 2.
    reference_midpoint(nodix(c, 2), nodix(c, 1), nodix(d, 2));
    if (ucoflist.length() > 0) {
        // klist and flist run in parallel, one mask for each cell. Node k takes bit k - 1, so c's
        // mask is 0x4002, while d names no node and has 0x4000.
        klist.resize(0, 2);
        flist.resize(0, 2);
        klist.push2(c, d);
        flist.push2(1 << 1 | 0x4000, 0x4000); // the new node is c's node 2
        interpolate_split(klist, flist, alist, contexts, 1);
    }
    measure.elem[c] *= child_factor;
    measure.elem[d] = measure.elem[c];
    cellflags.elem[c] |= mesh_flag::split;
    cellflags.elem[d] |= mesh_flag::split | (cellflags.elem[c] & mesh_flag::curved);
    // 18 is 0x12 and 33 is 0x21: the high digit is the end that the cell keeps, the low digit the
    // slot of the new node, packed as in fix_split3.
    if (split_history) {
        splitnode[c].push(18);
        splitnode[d].push(33);
    }
}

void CompMesh::merge_prepare1(int a, int b) {
    refuse_reconnect("Merging cells");
    push_cell_pair(contexts, a, b);
}

void CompMesh::merge_values1(int l, int r) {
    TRACE_FN_HINT("CompMesh::merge_values1", owner_thread);
    if (ucoflist.length() > 0) {
        klist.resize(0, 1);
        flist.resize(0, 1);
        klist.push(l);
        flist.push(0x4000);
        transfer_values(klist, flist, alist, contexts, 1, 2, 0.001);
    }
    absorb(l, r);
}

// ---------------------------------------------------------------------------
// Two dimensions

void CompMesh::fix_split2(int a, int b, int idx, int i, int d, int c) {
    TRACE_FN_HINT("CompRefine_2d::fix_split2", owner_thread);
    // In a, the split side b lies opposite node r1 and the other two slots are its ends. After the
    // split the new node sits at r3 in a and at r2 in c.
    const int r1 = b, r2 = next3(b), r3 = third3(b);
    const bool pair = idx >= 1;
    // The new node splits the side from a's node r2 to c's node r3.
    reference_midpoint(nodix(a, r3), nodix(a, r2), nodix(c, r3));
    if (ucoflist.length() > 0) {
        klist.resize(0, 4);
        flist.resize(0, 4);
        klist.push2(a, c);
        // Node k takes bit k - 1 and side k bit k + 3. For b = 1 the mask of a is 0x4034: node 3,
        // the side 2 shared with c, and side 1, its half of the split side. c has 0x4010, its own
        // half alone.
        flist.push2(1 << (r3 - 1) | 1 << (r2 + 3) | 1 << (r1 + 3) | 0x4000, 1 << (r1 + 3) | 0x4000);
        if (pair) {
            klist.push2(idx, d);
            flist.push2(1 << (third3(i) + 3) | 0x4000, 0x4000);
        }
        interpolate_split(klist, flist, alist, contexts, 0);
    }
    if (validsides) {
        const int S = sidix(a, b);
        // A negative nabor marks a periodic side. Its two halves are recorded here, both at slot
        // r1, for fix_split_images2 to link once the image has been split as well.
        if (S >= 1 && sbdid.elem[S] > 0 && nabor(a, r1) < 0) splitrec.lists[0].add(a, r1, c, r1);
    }
    measure.elem[a] *= child_factor;
    measure.elem[c] = measure.elem[a];
    cellflags.elem[a] |= mesh_flag::split;
    cellflags.elem[c] |= mesh_flag::split;
    if (pair) {
        measure.elem[idx] *= child_factor;
        measure.elem[d] = measure.elem[idx];
        cellflags.elem[idx] |= mesh_flag::split;
        cellflags.elem[d] |= mesh_flag::split;
    }
    if (split_history) {
        // The high digit numbers the cells of this split, the low digit is the slot of the new
        // node.
        if (!pair) {
            splitnode[c].push(uint16_t(0x10 | r2));
            splitnode[a].push(uint16_t(0x20 | r3));
        } else {
            splitnode[a].push(uint16_t(0x10 | r3));
            splitnode[idx].push(uint16_t(0x20 | next3(i)));
            splitnode[d].push(uint16_t(0x30 | third3(i)));
            splitnode[c].push(uint16_t(0x40 | r2));
        }
    }
    refresh_reconnect_data({a, c, pair ? idx : 0, pair ? d : 0});
}

int CompMesh::fix_split_images2() {
    TRACE_FN_HINT("CompMesh::fix_split_images2", owner_thread);
    // lists[0] is the newest split, that of the image, and lists[1] the one before it, moved there
    // by push_front. Unless both have recorded a side there is nothing to link.
    if (splitrec.lead < 2 || splitrec.lists[0].count < 1 || splitrec.lists[1].count < 1) return 0;
    const FixEntry &img = splitrec.lists[0].entries[1], &own = splitrec.lists[1].entries[1];
    const int g = img.cell1, kg = img.side1, cg = img.cell2;
    const int a = own.cell1, ka = own.side1, ca = own.cell2;
    // The halves face each other crosswise: the image runs the other way.
    nabor(a, ka) = -cg;
    nabor(cg, kg) = -a;
    nabor(ca, ka) = -g;
    nabor(g, kg) = -ca;
    if (validsides) {
        const int Sa = sidix(a, ka), Sc = sidix(ca, ka), Sg = sidix(g, kg), Scg = sidix(cg, kg);
        if (keepsideimage && sideimage.length() >= nsides) {
            sideimage.elem[Sa] = Scg;
            sideimage.elem[Scg] = Sa;
            sideimage.elem[Sc] = Sg;
            sideimage.elem[Sg] = Sc;
        }
        if (validsiderefs && srefnode.length() >= nsides) {
            // Each half refers to its split node, so that image halves agree.
            srefnode.elem[Sa] = nodix(a, third3(ka));
            srefnode.elem[Sc] = nodix(ca, next3(ka));
            srefnode.elem[Sg] = nodix(g, third3(kg));
            srefnode.elem[Scg] = nodix(cg, next3(kg));
        }
    }
    // The image half is a plain boundary split; a badly shaped half is split
    // again, at an interior side.
    const double rg = shape_ratio(*this, g), ra = shape_ratio(*this, a);
    // Ratios up to 5 ask for no further split. With rg = 6 and ra = 3 the cell g is returned; a
    // tie chooses a.
    if ((rg > ra ? rg : ra) <= 5) return 0;
    const int worse = rg > ra ? g : a, k = rg > ra ? kg : ka;
    if (validsides) {
        const int s = sidix(worse, third3(k));
        if (s >= 1 && (sideflags.elem[s] & (mesh_flag::side_jump | mesh_flag::periodic))) return 0;
    }
    return worse;
}

void CompMesh::merge_prepare2(int c1, int c2, int c3, int c4) {
    refuse_reconnect("Merging cells");
    klist.resize(0, 4);
    for (int c : {c1, c2, c3, c4})
        if (c > 0) klist.push(c);
    push_cells(contexts, klist);
}

void CompMesh::merge_values2(int, int c1, int r1, int c2, int, int c3, int c4) {
    TRACE_FN_HINT("CompMesh::merge_values2", owner_thread);
    if (ucoflist.length() > 0) {
        klist.resize(0, 2);
        flist.resize(0, 2);
        klist.push(c1);
        // Bit r1 + 3 names side r1, which the merge has made whole again; r1 = 2 gives 0x4020.
        flist.push(1 << (r1 + 3) | 0x4000);
        if (c2 > 0) {
            klist.push(c2);
            flist.push(0x4000);
        }
        interpolate_split(klist, flist, alist, contexts, 0);
    }
    absorb(c1, c4);
    if (c2 > 0 && c3 > 0) absorb(c2, c3);
    refresh_reconnect_data({c1, c2});
}

// ---------------------------------------------------------------------------
// Three dimensions

void CompMesh::fix_split3(int v, int kept, int node, int vmask, int w, int wmask, int k) {
    TRACE_FN_HINT("CompRefine_3d::fix_split3", owner_thread);
    if (ucoflist.length() > 0) {
        klist.resize(0, 2);
        flist.resize(0, 2);
        klist.push2(v, w);
        flist.push2(vmask, wmask);
        interpolate_split(klist, flist, alist, contexts, k);
    }
    // v's periodic faces through the split leg and w's halves of them (w's
    // face opposite the same third node); the axis is the leg's kept and far end.
    for (int q = 1; q <= 4; q++) {
        // Face q lies opposite node q, so the faces opposite kept and node do not contain the leg.
        // With kept 1 and node 2 just faces 3 and 4 are examined, which fits the two entries a
        // FixList takes. A nabor of 0 or more is not a periodic link.
        if (q == kept || q == node || nabor(v, q) >= 0) continue;
        FixList& rec = splitrec.lists[0];
        rec.add(v, q, w, which_node(w, nodix(v, q)));
        rec.nodes[0] = nodix(v, kept);
        rec.nodes[1] = nodix(w, 1);
    }
    measure.elem[v] *= child_factor;
    measure.elem[w] = measure.elem[v];
    cellflags.elem[v] |= mesh_flag::split;
    cellflags.elem[w] |= mesh_flag::split;
    if (split_history) {
        // kept 3 and new node 1 pack to 0x31. In w the kept end is node 1 and the new node is node
        // 2, hence the constant 18, which is 0x12.
        splitnode[v].push(uint16_t(kept << 4 | node));
        splitnode[w].push(18);
    }
}

void CompMesh::merge_prepare3(const LVector& survivors, const LVector& partners) {
    refuse_reconnect("Merging cells");
    klist.resize(0, 2 * survivors.length());
    // Survivor and partner alternate, so pair k fills places 2k - 1 and 2k, the numbers
    // merge_values3 passes on for its k. partners must be at least as long as survivors.
    for (int k = 1; k <= survivors.length(); k++)
        klist.push2(survivors.elem[k], partners.elem[k]);
    push_cells(contexts, klist);
}

void CompMesh::merge_values3(int b, int mask, int w, int k) {
    TRACE_FN_HINT("CompMesh::merge_values3", owner_thread);
    if (ucoflist.length() > 0) {
        klist.resize(0, 1);
        flist.resize(0, 1);
        klist.push(b);
        flist.push(mask);
        transfer_values(klist, flist, alist, contexts, 2 * k - 1, 2 * k, 0.001);
    }
    if (b <= measure.length() && w <= measure.length()) measure.elem[b] += measure.elem[w];
}

bool CompMesh::find_split_image(int p, int q, int c, int k, int& pi, int& qi, int& map) {
    pi = qi = map = 0;
    // Periodic links are negative, so g is positive for them. An ordinary neighbour 7 gives -7 and
    // an empty slot gives 0; both are refused.
    const int g = -nabor(c, k);
    if (g < 1 || g > ncells || !is_live_cell(g)) return false;
    const int kg = image_slot(c, k);
    if (kg == 0) return false;
    // Either side of the pair may hold the map, so the image's side is asked when c's has none.
    map = side_image(c, k);
    if (map == 0) map = side_image(g, kg);
    int nodes[3];
    face_nodes(g, kg, nodes[0], nodes[1], nodes[2]);
    auto image = [&](int a, int x) {
        const DPoint3 &A = pos.elem[a], &X = pos.elem[x];
        // With a map both orders are tried, so the match does not depend on the direction in which
        // the map runs.
        return map ? image_match(A, X, map) || image_match(X, A, map) : image_match(A, X, 0);
    };
    for (int x : nodes) {
        if (image(p, x)) pi = x;
        if (image(q, x)) qi = x;
    }
    return pi != 0 && qi != 0 && pi != qi;
}

bool CompMesh::link_image_face(int s, const int* cells, int count) {
    if (!domain || s < 1 || s > nsides) return false;
    const int maps = domain->periodics.count;
    for (int i = 0; i < count; i++) {
        const int c = cells[i];
        if (!is_live_cell(c)) continue;
        for (int j = 1; j <= 4; j++) {
            const int t = sidix(c, j);
            // Skips s itself, so that a face is not matched to itself, and sides without a
            // positive boundary id.
            if (t == s || t < 1 || t > nsides || sbdid.elem[t] <= 0) continue;
            for (int m = 1; m <= maps; m++)
                if (match_3d_images(s, t, m, true, nullptr) ||
                    match_3d_images(t, s, m, true, nullptr))
                    return true;
        }
    }
    return false;
}

void CompMesh::match_split_images() {
    TRACE_FN_HINT("CompMesh::match_split_images", owner_thread);
    if (splitrec.lead < 2 || !validsides) return;
    const FixList& img = splitrec.lists[0];
    if (img.count != splitrec.lists[1].count) Exec_Error("Unmatchable Split Image");
    // A face whose partner is not split yet (a chain of images) is linked when
    // that split comes.
    std::vector<int> cells;
    // Starts at 1, so the candidates are the cells of the earlier splits and not those of the
    // newest.
    for (int r = 1; r < splitrec.lead; r++)
        for (int i = 1; i <= splitrec.lists[r].count; i++) {
            cells.push_back(splitrec.lists[r].entries[i].cell1);
            cells.push_back(splitrec.lists[r].entries[i].cell2);
        }
    for (int i = 1; i <= img.count; i++) {
        const FixEntry& e = img.entries[i];
        link_image_face(sidix(e.cell1, e.side1), cells.data(), int(cells.size()));
        link_image_face(sidix(e.cell2, e.side2), cells.data(), int(cells.size()));
    }
}

void CompMesh::link_axis_images() {
    TRACE_FN_HINT("CompMesh::link_axis_images", owner_thread);
    if (!validsides) return;
    // The candidates here are the cells of this same split, so its faces are linked to one
    // another.
    const FixList& own = splitrec.lists[0];
    int cells[4], count = 0;
    // Each turn adds two cells, so count < 3 admits turns at 0 and 2 and the four places are not
    // overrun.
    for (int i = 1; i <= own.count && count < 3; i++) {
        cells[count++] = own.entries[i].cell1;
        cells[count++] = own.entries[i].cell2;
    }
    for (int i = 1; i <= own.count; i++) {
        const FixEntry& e = own.entries[i];
        link_image_face(sidix(e.cell1, e.side1), cells, count);
        link_image_face(sidix(e.cell2, e.side2), cells, count);
    }
}

bool CompMesh::image_face_linked(int c, int k) {
    const int s = sidix(c, k), g = -nabor(c, k);
    if (g < 1 || !is_live_cell(g) || s < 1 || s > sideimage.length()) return false;
    const int t = sideimage.elem[s];
    // The link must be mutual: s names t and t names s. The range tests come first because t
    // indexes sideimage.
    return t >= 1 && t <= sideimage.length() && sideimage.elem[t] == s && image_slot(c, k) &&
           match_3d_side(s, t);
}

bool CompMesh::split_images_matched() {
    if (!validsides) return true;
    auto linked = [&](int c, int k) { return image_face_linked(c, k); };
    // Starts at 0, so the newest split is checked along with the earlier ones; one unlinked half
    // is enough to fail.
    for (int r = 0; r < splitrec.lead; r++)
        for (int i = 1; i <= splitrec.lists[r].count; i++) {
            const FixEntry& e = splitrec.lists[r].entries[i];
            if (!linked(e.cell1, e.side1) || !linked(e.cell2, e.side2)) return false;
        }
    return true;
}
