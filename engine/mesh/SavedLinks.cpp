// The outer faces and legs of a cavity saved before its cells are replaced,
// and given back to the new cells: side and leg numbers, outer neighbours,
// warp bits and boundary tags, so that nothing outside the cavity changes;
// the new cells paired among themselves, and the entities of an abandoned
// trial deleted.
#include <algorithm>

#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"
#include "runtime/TraceStack.h"

namespace {

// Appends a row of n columns to a saved table, doubling its room when full.
int32_t* append_row(LMatrix& table, int n, const char* name) {
    // A change of column count also forces the resize, so a table last used with another layout
    // starts over here. A full table of 8 rows goes to 16. The returned pointer is for filling the
    // row at once, since a later append may resize the table.
    if (table.cols != n || table.rows + 1 > table.row_capacity()) {
        const int cap = std::max(8, 2 * table.row_capacity());
        table.name = name;
        table.Resize(table.rows, n, cap);
    }
    table.rows++;
    return table.row(table.rows);
}

// Whether (x, y, z) is a cyclic rotation of the row's first three entries.
bool rotation_of(const int32_t* r, int x, int y, int z) {
    return (r[0] == x && r[1] == y && r[2] == z) || (r[0] == y && r[1] == z && r[2] == x) ||
           (r[0] == z && r[1] == x && r[2] == y);
}

} // namespace

// Starts a new save with room for the worst case, four faces and six legs per cell: 3 cells need
// 12 side rows and 18 leg rows. The row counts are zeroed even when the tables are already large
// enough, otherwise rows of the previous cavity would still be matched.
void CoreMesh::reserve_saved_links(int cells) {
    sbdidsave.name = "sbdidsave";
    lbdidsave.name = "lbdidsave";
    if (sbdidsave.cols != 6 || sbdidsave.row_capacity() < 4 * cells)
        sbdidsave.Resize(0, 6, std::max(4 * cells, 8));
    if (lbdidsave.cols != 4 || lbdidsave.row_capacity() < 6 * cells)
        lbdidsave.Resize(0, 4, std::max(6 * cells, 8));
    sbdidsave.rows = 0;
    lbdidsave.rows = 0;
}

// Orientation counts: a face saved as (1,2,3) is found as (2,3,1) but not as (1,3,2). A new cell
// therefore matches only when it lies on the same side of the face as the cell that was saved. The
// result is a row number from 1, or 0 for no match.
int CoreMesh::find_saved_side(int a, int b, int c) const {
    for (int i = 1; i <= sbdidsave.rows; i++)
        if (rotation_of(sbdidsave.row(i), a, b, c)) return i;
    return 0;
}

// A leg has no orientation here, so both orders of its two nodes match.
int CoreMesh::find_saved_leg(int a, int b) const {
    for (int i = 1; i <= lbdidsave.rows; i++) {
        const int32_t* r = lbdidsave.row(i);
        if ((r[0] == a && r[1] == b) || (r[0] == b && r[1] == a)) return i;
    }
    return 0;
}

// The first entry for a face stands and a repeat returns 0 without changing it. The same three
// nodes in the opposite turn count as another face and get their own row.
int CoreMesh::save_side_bdid(int a, int b, int c, int side, int neighbour, int mark) {
    if (find_saved_side(a, b, c)) return 0;
    int32_t* r = append_row(sbdidsave, 6, "sbdidsave");
    r[0] = a, r[1] = b, r[2] = c, r[3] = side, r[4] = neighbour, r[5] = mark;
    return sbdidsave.rows;
}

int CoreMesh::save_leg_bdid(int a, int b, int leg, int mark) {
    if (find_saved_leg(a, b)) return 0;
    int32_t* r = append_row(lbdidsave, 4, "lbdidsave");
    r[0] = a, r[1] = b, r[2] = leg, r[3] = mark;
    return lbdidsave.rows;
}

// Reads the side, neighbour and leg numbers through cell t, so it has to run before t is deleted
// or rewritten. Legs shared with a face registered earlier are dropped by the duplicate test in
// save_leg_bdid.
void CoreMesh::register_face(int t, int k) {
    int x, y, z;
    face_nodes(t, k, x, y, z);
    save_side_bdid(x, y, z, validsides ? sidix(t, k) : 0, nabor(t, k), 0);
    if (!validlegs) return;
    for (int i = 0; i < 3; i++) {
        const int j = tet_face_legs[k][i];
        save_leg_bdid(nodix(t, tet_leg_nodes[j][0]), nodix(t, tet_leg_nodes[j][1]), legix(t, j), 0);
    }
}

// Matches every face and leg of the new cells by node numbers against the saved rows. Faces
// without a row are left as they are, for pair_faces3 to join. If marks is given it runs parallel
// to cells and must be at least as long.
const LVector& CoreMesh::restore_saved_links(const LVector& cells, LVector* marks) {
    TRACE_FN_HINT("CoreMesh::restore_saved_links", owner_thread);
    for (int i = 1; i <= cells.length(); i++) {
        const int t = cells.elem[i];
        if (t <= 0) continue;
        for (int j = 1; j <= 4; j++) {
            int x, y, z;
            face_nodes(t, j, x, y, z);
            const int row = find_saved_side(x, y, z);
            if (!row) continue;
            const int32_t* r = sbdidsave.row(row);
            const int s = r[3], e = r[4];
            if (validsides) sidix(t, j) = s;
            nabor(t, j) = e;
            if (s >= 1 && s <= nsides && (sideflags.elem[s] & mesh_flag::warped))
                cellflags.elem[t] |= mesh_flag::curved;
            if (s != 0) set_sidecell(s, t, e);
            // Faces 1 to 4 use bits 4 to 7 and legs 1 to 6 use bits 8 to 13, so the two never
            // overlap: face 2 sets 1 << 5 and leg 1 sets 1 << 8.
            if (marks && r[5] > 0) marks->elem[i] |= 1 << (3 + j);
            if (e >= 1) {
                // The outer cell sees the face in the opposite turn, hence (x, z, y). Its slot is
                // redirected to t, which completes the link in both directions. A neighbour value
                // below 1 names no cell, so it is copied without a link back.
                const int back = oriented_face_slot(e, x, z, y);
                if (back)
                    nabor(e, back) = t;
                else
                    trapnabor(t, e, "CoreMesh::restore_saved_links");
            }
        }
        if (!validlegs) continue;
        for (int j = 1; j <= 6; j++) {
            const int row =
                find_saved_leg(nodix(t, tet_leg_nodes[j][0]), nodix(t, tet_leg_nodes[j][1]));
            if (!row) continue;
            const int32_t* r = lbdidsave.row(row);
            const int l = r[2];
            legix(t, j) = l;
            // Several new cells can share one saved leg, and each of them is added to the leg's
            // cells.
            add_legcell(l, t);
            if (l >= 1 && l <= nlegs && (legflags.elem[l] & mesh_flag::warped))
                cellflags.elem[t] |= mesh_flag::curved;
            if (marks && r[3] > 0) marks->elem[i] |= 1 << (7 + j);
        }
    }
    return cells;
}

// Keeps only the outer faces, and column 3 holds the boundary tag rather than a side number. Rows
// saved here therefore belong with restore_cavity_faces, not with restore_saved_links.
void CoreMesh::save_cavity_faces(const LVector& cells) {
    sbdidsave.name = "sbdidsave";
    const int room = std::max(8, 4 * cells.length());
    if (sbdidsave.cols != 6 || sbdidsave.row_capacity() < room) sbdidsave.Resize(0, 6, room);
    sbdidsave.rows = 0;
    const bool tags = sbdid_tags.rows > 0;
    for (int i = 1; i <= cells.length(); i++) {
        const int t = cells.elem[i];
        if (t <= 0) continue;
        for (int j = 1; j <= 4; j++) {
            const int e = nabor(t, j);
            // A face towards another cell of the list is interior and vanishes with the cavity. A
            // neighbour of 0 or less is always kept as outer.
            if (e > 0 && list_find(cells, e)) continue;
            int x, y, z;
            face_nodes(t, j, x, y, z);
            int32_t* r = append_row(sbdidsave, 6, "sbdidsave");
            r[0] = x, r[1] = y, r[2] = z;
            r[3] = tags && sbdid_tags.rows >= t ? sbdid_tags(t, j) : 0;
            r[4] = e;
            r[5] = 0;
        }
    }
}

void CoreMesh::restore_cavity_faces(const LVector& cells) {
    const bool tags = sbdid_tags.rows > 0;
    for (int i = 1; i <= cells.length(); i++) {
        const int t = cells.elem[i];
        if (t <= 0) continue;
        for (int j = 1; j <= 4; j++) {
            int x, y, z;
            face_nodes(t, j, x, y, z);
            // Cleared before the lookup, so that a new interior face does not keep a tag left in
            // this slot by an earlier cell.
            if (tags && sbdid_tags.rows >= t) sbdid_tags(t, j) = 0;
            const int row = find_saved_side(x, y, z);
            if (!row) continue;
            const int32_t* r = sbdidsave.row(row);
            if (tags && sbdid_tags.rows >= t) sbdid_tags(t, j) = uint16_t(r[3]);
            const int e = r[4];
            nabor(t, j) = e;
            if (e >= 1) {
                const int back = oriented_face_slot(e, x, z, y);
                if (back)
                    nabor(e, back) = t;
                else
                    trapnabor(t, e, "CoreMesh::restore_cavity_faces");
            }
        }
    }
}

// Slots with a neighbour of 1 or more count as settled, so the outer links must be restored first
// and the open slots of new cells must not hold old cell numbers. Searching only later cells is
// enough because each match is written into both cells.
void CoreMesh::pair_faces3(const LVector& cells) {
    for (int i = 1; i <= cells.length(); i++) {
        const int a = cells.elem[i];
        if (a <= 0) continue;
        for (int j = 1; j <= 4; j++) {
            if (nabor(a, j) >= 1) continue;
            int x, y, z;
            face_nodes(a, j, x, y, z);
            for (int g = i + 1; g <= cells.length(); g++) {
                const int b = cells.elem[g];
                if (b <= 0) continue;
                for (int k = 1; k <= 4; k++) {
                    if (nabor(b, k) >= 1) continue;
                    int p, q, r;
                    face_nodes(b, k, p, q, r);
                    // Accepts only the opposite turn: (1,2,3) pairs with (2,1,3), (1,3,2) or
                    // (3,2,1), the face as seen from the other side.
                    if ((p == y && q == x && r == z) || (p == x && q == z && r == y) ||
                        (p == z && q == y && r == x)) {
                        nabor(a, j) = b;
                        nabor(b, k) = a;
                    }
                }
            }
        }
    }
}

// The arguments are the highest numbers to keep, taken before the trial began, so the trial's
// entities must be numbered above them. Each loop reads its upper count once and runs downwards,
// which keeps it valid if a deletion lowers that count.
void CoreMesh::prune_mesh(int cells, int sides, int legs) {
    TRACE_FN_HINT("CoreMesh::prune_mesh", owner_thread);
    for (int c = ncells; c > cells; c--)
        if (is_live_cell(c)) delete_cell(c);
    for (int s = nsides; s > sides; s--)
        if (sideflags.elem[s] & 1) delete_side(s);
    for (int l = nlegs; l > legs; l--)
        if (legflags.elem[l] & 1) delete_leg(l);
}
