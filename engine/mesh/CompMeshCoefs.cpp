// The unknown coefficients of the computational mesh: element choice,
// numbering, local selections, interpolation points and their check.
#include <cmath>
#include <vector>

#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

// The contexts in the list and the mesh's own one are rebound after set_element, because they must
// see the new element and not the one it replaces.
void CompMesh::set_basis(int d, int p, int g) {
    TRACE_FN_HINT("CompMesh::set_basis", owner_thread);
    if (p == 0) p = default_order;
    // A g that is not given follows p but stops at 2: p = 1 yields g = 1, p = 3 yields g = 2.
    if (g <= 0) g = p < 2 ? p : 2;
    set_element(d, p, g);
    for (int i = 1; i <= contexts.count; i++)
        contexts[i].set_mesh(*this);
    context.set_mesh(*this);
}

// Numbers the unknowns from scratch and zeroes their values. The flag makes a repeated call return
// at once, so numbers and values already in use survive it.
void CompMesh::build_coefficients() {
    if (coefficients_built) return;
    TRACE_FN_HINT("CompMesh::build_coefficients", owner_thread);
    meshdof = 0;
    struct Pass {
        int kind, per;
    };
    // The order of the passes decides the numbering: nodes (kind 1) come first, then cells (4),
    // sides (2) and legs (3). convert_coefficients keeps the same order. Without legs the count is
    // 0, which leaves the leg lists empty.
    const Pass passes[4] = {{1, ubasis->per_vertex},
                            {4, ubasis->per_cell},
                            {2, ubasis->per_side},
                            {3, nlegs > 0 ? ubasis->per_leg : 0}};
    for (const Pass& pass : passes) {
        LVector2& lists = reset_coef_lists(pass.kind, pass.per);
        const int n = entity_count(pass.kind);
        for (int e = 1; e <= n; e++) {
            // Dead entities keep the 0 filled in by reset_coef_lists; 0 is never a valid
            // coefficient, as check_mesh accepts 1 to meshdof.
            if (!entity_live(pass.kind, e)) continue;
            for (int j = 1; j <= pass.per; j++)
                lists[j].elem[e] = new_coeff(pass.kind, j, e);
        }
    }
    // Rounds the capacity up to a multiple of cofstep: 130 unknowns with a step of 64 give 193 /
    // 64 * 64 = 192. This has to follow the passes, since meshdof is final only then.
    cofcap = (meshdof + cofstep - 1) / cofstep * cofstep;
    for (int v = 1; v <= ucoflist.length(); v++)
        if (DVector* u = ucoflist.elem[v]) {
            u->name = "ucof";
            u->resize(meshdof, cofcap);
            u->fill(0);
        }
    coefficients_built = 1;
}

// Shapes the lists of one kind as lists[j].elem[e], with j the coefficient within an entity and e
// the entity. Earlier numbers are wiped, so a caller that still needs them must copy them first,
// as convert_coefficients does.
LVector2& CompMesh::reset_coef_lists(int kind, int per) {
    LVector2& lists = coef_lists(kind);
    const int n = entity_count(kind), cap = entity_cap(kind);
    lists.Resize(per, per);
    for (int j = 1; j <= per; j++) {
        lists[j].name = lists.name;
        lists[j].resize(n, cap);
        lists[j].fill(0);
    }
    return lists;
}

// Collects the local positions whose vertex, side, leg or cell has its bit set in mask. Bits 0-3
// are vertices, 4-7 sides, 8-13 legs and 14 the cell interior.
int CompMesh::select_local_coefs(LVector& list, int mask, int level) const {
    list.resize(0, list.capacity());
    int i = 0;
    // A code holds the kind in bits 0-2, the entity's place in the cell in bits 3-5 and a level in
    // bits 8-9; a zero ends the table. For example 0x112 is level 1, kind 2, place 2, so it needs
    // mask bit 5.
    for (const int16_t* code = ubasis->codes; code && *code > 0; code++) {
        // Counted before any code is skipped, so i stays the position in the full table.
        ++i;
        if (((*code >> 8) & 3) > level) continue;
        const int kind = *code & 7, d = (*code >> 3) & 7;
        int bit = -1;
        switch (kind) {
        case 1:
            bit = d - 1;
            break;
        case 2:
            bit = d + 3;
            break;
        case 3:
            bit = d + 7;
            break;
        case 4:
            bit = 14;
            break;
        }
        if (bit >= 0 && (mask >> bit & 1)) list.push(i);
    }
    return list.length();
}

// Returns the interpolation point of local coefficient i in cell c. Cells sharing a side or leg
// may list its nodes in opposite order; the stored reference node settles one direction, and a
// cell that starts from the other end takes its point from alt_nodes.
const LocalCoords& CompMesh::coef_shape(int i, int c, const BasisKind* kind, int* alternate) const {
    if (!kind) kind = ubasis;
    if (!kind->nodes) BasisTable::build();
    if (alternate) *alternate = 0;
    const int code = kind->codes[i - 1];
    // Bit 0x400 marks the codes that have an alternate point; the others go straight to the
    // regular table.
    if (nodecoflist.length() > 0 && (code & 0x400)) {
        const int type = code & 7, d = (code >> 3) & 7;
        bool reversed = false;
        if (type == 2) {
            if (validsiderefs) {
                const int s = sidix(c, d);
                // A side number outside the reference list counts as not reversed, which gives the
                // regular point.
                reversed = s >= 1 && s <= srefnode.length() &&
                           nodix(c, tri_side_nodes[d][0]) != srefnode.elem[s];
            }
        } else if (type == 3) {
            if (validlegrefs) {
                const int l = legix(c, d);
                reversed = l >= 1 && l <= lrefnode.length() &&
                           nodix(c, tet_leg_nodes[d][0]) != lrefnode.elem[l];
            }
        } else {
            TRACE_FN_HINT("CompMesh::coef_shape", owner_thread);
            Exec_Error("Bad alternate coefficient type");
        }
        if (reversed) {
            if (alternate) *alternate = 1;
            return (*kind->alt_nodes)[i];
        }
    }
    return (*kind->nodes)[i];
}

// The order is the first end node's coefficients, the second's, then the leg's own. Two per node
// and one per leg give a list of five.
void CompMesh::leg_coefficients(LVector& list, int c, int k) const {
    list.resize(0, list.capacity());
    int a, b;
    cell_leg_nodes(c, k, a, b);
    for (int n : {a, b})
        for (int j = 1; j <= nodecoflist.length(); j++)
            list.push(nodecoflist[j][n]);
    const int l = legix(c, k);
    for (int j = 1; j <= legcoflist.length(); j++)
        list.push(legcoflist[j][l]);
}

void CompMesh::side_coefficients(LVector& list, int c, int k) const {
    list.resize(0, list.capacity());
    if (dim < 2) return;
    LVector nodes;
    side_nodes(nodes, c, k);
    for (int i = 1; i <= nodes.length(); i++)
        for (int j = 1; j <= nodecoflist.length(); j++)
            list.push(nodecoflist[j][nodes.elem[i]]);
    const int s = sidix(c, k);
    for (int j = 1; j <= sidecoflist.length(); j++)
        list.push(sidecoflist[j][s]);
    // In three dimensions a side is a face, so the coefficients on its three legs belong to it
    // too. With one coefficient per node, one per leg and none per side, the list has 3 + 3 = 6
    // entries.
    if (dim == 3)
        for (int i = 0; i < 3; i++) {
            const int l = legix(c, tet_face_legs[k][i]);
            for (int j = 1; j <= legcoflist.length(); j++)
                list.push(legcoflist[j][l]);
        }
}

// Counts live cells on either side of the band from merge to split. With split 0.5 and merge 0.1,
// errors of 0.6, 0.3 and 0.05 give 2; an error equal to a limit is not counted.
int CompMesh::count_refine_cells(double split, double merge, const DVector& errors) const {
    int count = 0;
    for (int c = 1; c <= ncells && c <= errors.length(); c++) {
        if (!(cellflags.elem[c] & 1)) continue;
        if (errors.elem[c] > split)
            ++count;
        else if (errors.elem[c] < merge)
            ++count;
    }
    return count;
}

// Places pt at node n within cell k and returns the cell used. With k = 0 the cell is chosen here,
// and 0 comes back if the node has none.
int CompMesh::load_node_context(CellPoint& pt, int n, int k) {
    if (k == 0) {
        const LVector& cells = nodecells[n];
        // The cell with the highest region number wins, and the first in the list wins a tie.
        int best = -1;
        for (int i = 1; i <= cells.length(); i++)
            if (cellreg.elem[cells.elem[i]] > best)
                best = cellreg.elem[cells.elem[i]], k = cells.elem[i];
        if (k == 0) return 0;
    }
    load_cell(*pt.context, k);
    const int slot = which_node(k, n);
    if (!lbasis->nodes) BasisTable::build();
    if (slot) pt.set_both((*lbasis->nodes)[slot], pos.elem[n]);
    pt.vertex = uint8_t(slot); // placement clears the point's marks
    return k;
}

// ---------------------------------------------------------------------------
// The coefficient check

const char* CompMesh::coefficient_report(const char* text) {
    FILE* f = log_file();
    fprintf(f, "%s\n", text);
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
    fflush(f);
    // With trapping off the caller gets null, the same result as for a consistent mesh, and the
    // log alone records the problem.
    if (!trapping) return nullptr;
    // The message moves to the owner thread's buffer because check_mesh passes a local array,
    // which is gone once it returns.
    char* buf = thread_context(owner_thread)->text;
    if (buf != text) snprintf(buf, ThreadContext::text_size, "%s", text);
    pause_quit(buf, 0);
    return buf;
}

// Runs the base mesh check first, then the tests chosen by flags: 0x80 duplicate nodes, 0x200
// periodic sides, 0x100 coefficients. Null means nothing was reported; otherwise the first message
// ends the check.
const char* CompMesh::check_mesh(const char* title, int flags, int verbosity,
                                 ServiceThreadVector* pool) {
    TRACE_FN_HINT("CompMesh::check_mesh", owner_thread);
    if (debug_compmesh > verbosity) verbosity = debug_compmesh;
    FILE* f = log_file();
    try {
        if (const char* m = CoreMesh::check_mesh(title, flags, verbosity, pool)) {
            mesh_summary(f, m);
            return m;
        }
        char text[256];
        if (flags & 0x80) {
            // Also affects the coefficient test below: from here on coefficient_report returns its
            // message instead of null.
            trapping = 1;
            const double tol = duplicate_tolerance();
            for (int a = 1; keepnodeimage && a <= nnodes && a <= nodeimage.length(); a++) {
                const int b = nodeimage.elem[a];
                // Requiring b > a tests a pair of images once, from its lower node.
                if (b <= a || b > nnodes || !is_live_node(a) || !is_live_node(b)) continue;
                if (nodeimage.elem[b] != a) continue;
                const DPoint3 &p = pos.elem[a], &q = pos.elem[b];
                const double ex = p.x - q.x, ey = p.y - q.y, ez = p.z - q.z;
                if (std::sqrt(ex * ex + ey * ey + ez * ez) < tol) return trapdupnode(a, b);
            }
        }
        if ((flags & 0x200) && keepsideimage && validsides)
            if (const char* m = check_periodics()) return m;
        if ((flags & 0x100) && validsides) {
            for (int v = 1; v <= ucoflist.length(); v++) {
                const DVector* u = ucoflist.elem[v];
                if (u && u->length() != meshdof) {
                    snprintf(text, sizeof text, "ULIST MISMATCH (%d,%p) %d::%d!", v, (const void*)u,
                             u->length(), meshdof);
                    return coefficient_report(text);
                }
            }
            // One extra entry lets coefficient numbers from 1 to meshdof index the counts
            // directly.
            std::vector<int> refs(size_t(meshdof) + 1, 0);
            int dead = 0, live_refs = 0;
            for (int g = 1; g <= meshdof; g++)
                if (ucofflags.elem[g] <= 0) ++dead;
            const int kinds[4] = {4, 1, 2, 3};
            const char* names[5] = {"", "Node", "Side", "Leg", "Cell"};
            for (int kind : kinds) {
                LVector2& lists = coef_lists(kind);
                const int n = entity_count(kind);
                for (int j = 1; j <= lists.length(); j++)
                    for (int e = 1; e <= n && e <= lists[j].length(); e++) {
                        if (!entity_live(kind, e)) continue;
                        const int g = lists[j].elem[e];
                        // This test must precede the count below, which uses g as an index into
                        // refs.
                        if (g <= 0 || g > meshdof) {
                            snprintf(text, sizeof text, "BAD %s[%d][%d] COEFFICIENT REFERENCE %d!",
                                     names[kind], j, e, g);
                            return coefficient_report(text);
                        }
                        ++live_refs;
                        ++refs[size_t(g)];
                    }
            }
            // These findings go to the log without ending the check; the totals after the loop
            // decide the result.
            for (int g = 1; g <= meshdof; g++) {
                const bool is_dead = ucofflags.elem[g] <= 0;
                if (is_dead && refs[size_t(g)]) fprintf(f, "DEAD COEFFICIENT %d REFERENCED \n", g);
                if (!is_dead && refs[size_t(g)] == 0)
                    fprintf(f, "UNREFERENCED LIVE COEFFICIENT %d\n", g);
                if (!is_dead && refs[size_t(g)] > 1)
                    fprintf(f, "MULTIPLE REFERENCES TO COEFFICIENT %d\n", g);
            }
            // Each number must be either dead or referenced once. With meshdof 10, 2 dead and 7
            // live references, 9 != 10 is reported.
            if (live_refs + dead != meshdof) {
                snprintf(text, sizeof text,
                         "MISMATCH: Live coefficients(%d) + dead coefficients(%d) != meshdof(%d)\n",
                         live_refs, dead, meshdof);
                // Written out before text is reused for the shorter message that is returned.
                fprintf(f, "%s", text);
                mesh_summary(f, text);
                snprintf(text, sizeof text, "MESHDOF MISMATCH (%d+%d)%d:%d!", live_refs, dead,
                         live_refs + dead, meshdof);
                return coefficient_report(text);
            }
        }
        if (verbosity > 0)
            fprintf(f, "DEAD(Cells %d, Nodes %d, Sides %d, Legs %d)\n", deadcells, deadnodes,
                    deadsides, deadlegs);
        return nullptr;
    } catch (...) {
        // The log is flushed before the exception travels on, so its last lines are not lost if
        // the program stops.
        fprintf(f, "CHECK_MESH CATCHES EXCEPTION\n");
        fflush(f);
        throw;
    }
}
