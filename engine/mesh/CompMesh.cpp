/*
 * Keeps the numbering of the unknown coefficients, and the other per-entity tables of the
 * computational mesh, in step with the cells, nodes, sides and legs that CoreMesh manages. The
 * overrides here call the CoreMesh operation first and then size or update their own tables from
 * the counts it leaves. Coefficient g is linked both ways: a list per entity kind gives g for an
 * entity, and ucofindex and ucofflags give the entity and kind for g. Deletion just marks
 * coefficients as ownerless, so numbers have gaps until mesh_compress squeezes them out and
 * renumbers the lists. load_cell and the push methods go the other way, turning a cell into a
 * context with its coefficient numbers, edge signs and values.
 */
#include "mesh/CompMesh.h"

#include <algorithm>
#include <cmath>

#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

// The names of the four coefficient tables are passed on to their vectors by size_coef_lists. Some
// names differ from the members, such as "revcells" for revalcells and "select" for cofselect, so
// a search for a reported name may not find the member.
CompMesh::CompMesh(void* owner, bool keep_scales, bool keep_side_images, bool compress_history) {
    TRACE_FN_HINT("CompMesh::construct", owner_thread);
    problem = owner;
    keepscale = keep_scales;
    keepsideimage = keep_side_images;
    // The history request counts only for a mesh with an owner; without one it is dropped.
    keephistory = owner ? compress_history : false;
    checktags = 1;
    nodecoflist.name = "nodecoflist";
    nodevel.name = "nodevel";
    refpos.name = "refpos";
    cellcoflist.name = "cellcoflist";
    measure.name = "measure";
    sidecoflist.name = "sidecoflist";
    sideimage.name = "sideimage";
    legcoflist.name = "legcoflist";
    ucoflist.name = "ucoflist";
    ucofflags.name = "ucofflags";
    ucofindex.name = "ucofindex";
    ucofnum.name = "ucofnum";
    jnodelist.name = "jnodelist";
    refarea.name = "refarea";
    revalcells.name = "revcells";
    revalnodes.name = "revnodes";
    revallinks.name = "revallinks";
    relinkedcells.name = "relinkedcells";
    relinkednodes.name = "relinkednodes";
    relinkedlegs.name = "relinkedlegs";
    enodelist.name = "enodelist";
    fnodelist.name = "fnodelist";
    esidelist.name = "esidelist";
    fsidelist.name = "fsidelist";
    fleglist.name = "fleglist";
    vslices.name = "vslices";
    xmap.name = "xmap";
    cofselect.name = "select";
    anyreconnect.name = "anyreconnect";
    splitlegs.name = "splitlegs";
    swaplegs.name = "swaplegs";
    insertnodes.name = "insertnodes";
    purgenodes.name = "purgenodes";
    recenternodes.name = "recenternodes";
    rscores.name = "rscores";
    rtags.name = "rtags";
    rentities.name = "rentities";
    rorder.name = "rorder";
    klist.name = "klist";
    flist.name = "flist";
    alist.name = "Alist";
    contexts.resize(4, 4);
}

CompMesh::~CompMesh() = default;

// ---------------------------------------------------------------------------
// Problem links

void CompMesh::pause_quit(const char* message, int code) {
    // Logged before the handler is looked up, so the message is on record even when no problem is
    // attached and the call ends in an error.
    fprintf(log_file(), "%s\n", message);
    if (!problem_pause_quit) {
        TRACE_FN_HINT("CompMesh::pause_quit", owner_thread);
        Exec_Error("CompMesh::pause_quit is not available: the mesh has no problem to ask");
    }
    problem_pause_quit(message, code);
}

// Unlike pause_quit, a mesh without a problem simply carries on here, so long loops can poll
// without testing for an owner.
void CompMesh::test_interrupt() {
    if (problem_test_interrupt) problem_test_interrupt();
}

// ---------------------------------------------------------------------------
// Coefficient lists by entity kind

LVector2& CompMesh::coef_lists(int kind) {
    // Kinds 1, 2 and 3 are nodes, sides and legs; any other value falls through to cells.
    // entity_count, entity_cap and entity_live use the same convention and must change together
    // with this one.
    switch (kind) {
    case 1:
        return nodecoflist;
    case 2:
        return sidecoflist;
    case 3:
        return legcoflist;
    default:
        return cellcoflist;
    }
}

int CompMesh::entity_count(int kind) const {
    return kind == 1 ? nnodes : kind == 2 ? nsides : kind == 3 ? nlegs : ncells;
}

int CompMesh::entity_cap(int kind) const {
    return kind == 1 ? nodecap : kind == 2 ? sidecap : kind == 3 ? legcap : cellcap;
}

// Bit 0 of an entity's flags is its live mark. There is no range check, so e has to lie within the
// entity's table.
bool CompMesh::entity_live(int kind, int e) const {
    switch (kind) {
    case 1:
        return nodeflags.elem[e] & 1;
    case 2:
        return sideflags.elem[e] & 1;
    case 3:
        return legflags.elem[e] & 1;
    default:
        return cellflags.elem[e] & 1;
    }
}

// Vector j of a table holds, at index e, the number of coefficient j of entity e. The test avoids
// a resize when the length already fits and the capacity suffices, which matters because this runs
// for each new entity.
void CompMesh::size_coef_lists(LVector2& lists, int n, int cap) {
    for (int j = 1; j <= lists.length(); j++) {
        LVector& v = lists[j];
        v.name = lists.name;
        if (v.length() != n || v.capacity() < cap) v.resize(n, cap);
    }
}

// Expects e to be counted already, since the vectors are sized from entity_count before slot e is
// written. With a table of two vectors the entity gets two consecutive new numbers; with an empty
// table it gets none.
void CompMesh::add_entity_coefs(int kind, int e) {
    LVector2& lists = coef_lists(kind);
    size_coef_lists(lists, entity_count(kind), entity_cap(kind));
    for (int j = 1; j <= lists.length(); j++)
        lists[j].elem[e] = new_coeff(kind, j, e);
}

// Frees the numbers without reusing them: meshdof stays as it is, and the zero in ucofindex is
// what makes mesh_compress drop the coefficient later. The entity's own list entries keep the old
// numbers.
void CompMesh::kill_entity_coefs(int kind, int e) {
    LVector2& lists = coef_lists(kind);
    for (int j = 1; j <= lists.length(); j++) {
        if (e > lists[j].length()) continue;
        const int g = lists[j].elem[e];
        if (g >= 1 && g <= meshdof) {
            ucofindex.elem[g] = 0;
            ucofflags.elem[g] = 0;
        }
    }
}

// A move, not a copy: the source slot is zeroed so that two entities never share a coefficient
// through it. ucofindex is not touched here and still names the old entity until
// renumber_lists_after_compress sets it.
void CompMesh::move_entity_coefs(int kind, int to, int from) {
    LVector2& lists = coef_lists(kind);
    for (int j = 1; j <= lists.length(); j++) {
        LVector& v = lists[j];
        if (from > v.length() || to > v.length()) continue;
        v.elem[to] = v.elem[from];
        v.elem[from] = 0;
    }
}

// Appends a coefficient at the end of the numbering with value 0 in each value vector present. The
// value vectors, flags and owner table grow together, because they are all indexed by the same
// number.
int CompMesh::new_coeff(int kind, int j, int e) {
    TRACE_FN_HINT("CompMesh::new_coeff", owner_thread);
    ++meshdof;
    if (meshdof > cofcap) {
        // Rounds the capacity up to a whole number of steps and adds one more step. With a step of
        // 16384, a capacity of 0 becomes 16384, 16384 becomes 32768, and 20000 becomes 49152.
        cofcap = (cofcap + 2 * cofstep - 1) / cofstep * cofstep;
        // Doubling the step once the capacity passes 32 steps keeps the number of reallocations
        // low on large meshes. Starting from 16384, that happens when the capacity exceeds 524288.
        if (cofcap > 32 * cofstep) cofstep *= 2;
    }
    for (int v = 1; v <= ucoflist.length(); v++)
        if (DVector* u = ucoflist.elem[v]) {
            u->name = "ucof";
            u->resize(meshdof, cofcap);
            u->elem[meshdof] = 0;
        }
    ucofflags.resize(meshdof, cofcap);
    ucofindex.resize(meshdof, cofcap);
    set_coeff_owner(meshdof, kind, j, e);
    return meshdof;
}

void CompMesh::set_coeff_owner(int g, int kind, int j, int e) {
    int flags = ucofflags.elem[g];
    // Bits 0 to 2 take the kind and bits 6 and 7 take j, while the mask leaves the other bits
    // alone. Kind 2 with j = 1 gives 2 + 64 = 66.
    flags = (flags & ~0xC7) | (kind & 7) | (j & 3) << 6;
    // Bits 8 and 9 come from the first basis code with the same kind and j; the local index in
    // bits 3 to 5 is ignored, as it does not matter which corner or side of a cell the entity is.
    // Without a match these two bits stay as they were. The code list ends at the first value that
    // is not positive.
    for (const int16_t* code = ubasis->codes; code && *code > 0; code++)
        if ((*code & 7) == kind && ((*code >> 6) & 3) == j) {
            flags = (flags & ~0x300) | (*code & 0x300);
            break;
        }
    ucofflags.elem[g] = int16_t(flags);
    ucofindex.elem[g] = e;
}

// ---------------------------------------------------------------------------
// Growth, creation, deletion and copies

void CompMesh::size_reconnect_cells(int cap) {
    // Without reconnection these tables are not sized at all, so code that reads them must first
    // check the switch or the length.
    if (!reconnect) return;
    if (revalcells.length() != ncells) revalcells.resize(ncells, cap);
    if (relinkedcells.length() != ncells) relinkedcells.resize(ncells, cap);
    if (dim == 2) {
        if (refarea.length() != ncells) refarea.resize(ncells, cap);
        if (circles.length() != ncells) circles.resize_named(ncells, cap, "circles");
        if (xcircles.length() != ncells) xcircles.resize_named(ncells, cap, "xcircles");
    } else if (dim == 3 && spheres.count != ncells) {
        spheres.resize_named(ncells, cap, "spheres");
    }
}

void CompMesh::size_reconnect_nodes(int cap) {
    if (!reconnect) return;
    if (revalnodes.length() != nnodes) revalnodes.resize(nnodes, cap);
    if (relinkednodes.length() != nnodes) relinkednodes.resize(nnodes, cap);
}

void CompMesh::size_reconnect_links(int n, int cap) {
    if (!reconnect) return;
    if (revallinks.length() != n) revallinks.resize(n, cap);
    if (relinkedlegs.length() != n) relinkedlegs.resize(n, cap);
}

void CompMesh::more_cells(int n, int cap) {
    // Has to come first: the sizes below are taken from ncells and cellcap as the base class
    // leaves them, not from the arguments.
    CoreMesh::more_cells(n, cap);
    measure.resize(ncells, cellcap);
    splitnode.Resize(ncells, cellcap);
    size_coef_lists(cellcoflist, ncells, cellcap);
    size_reconnect_cells(cellcap);
}

void CompMesh::more_nodes(int n, int cap) {
    CoreMesh::more_nodes(n, cap);
    if (keepvel) nodevel.resize(nnodes, nodecap);
    if (refpos.length() > 0) refpos.resize(nnodes, nodecap);
    size_coef_lists(nodecoflist, nnodes, nodecap);
    size_reconnect_nodes(nodecap);
}

void CompMesh::more_sides(int n, int cap) {
    CoreMesh::more_sides(n, cap);
    if (keepsideimage) sideimage.resize(nsides, sidecap);
    size_coef_lists(sidecoflist, nsides, sidecap);
    // The reconnection marks for links follow the sides in two dimensions and the legs in three,
    // so more_sides and more_legs each size them for one dimension only.
    if (dim == 2) size_reconnect_links(nsides, sidecap);
}

void CompMesh::more_legs(int n, int cap) {
    CoreMesh::more_legs(n, cap);
    size_coef_lists(legcoflist, nlegs, legcap);
    if (dim == 3) size_reconnect_links(nlegs, legcap);
}

int CompMesh::new_cell(int region) {
    const int c = CoreMesh::new_cell(region);
    measure.resize(ncells, cellcap);
    splitnode.Resize(ncells, cellcap);
    splitnode[c].name = "splitnode";
    // The row is emptied but keeps its storage, so the new cell starts without split history even
    // if its slot had some before.
    splitnode[c].resize(0, splitnode[c].capacity());
    add_entity_coefs(4, c);
    size_reconnect_cells(cellcap);
    return c;
}

int CompMesh::new_node(const DPoint3& p, int bdid) {
    const int n = CoreMesh::new_node(p, bdid);
    if (keepvel) {
        nodevel.resize(nnodes, nodecap);
        nodevel.elem[n] = {0, 0, 0};
    }
    // An empty table means that reference positions are not being kept, so it must not be grown
    // here. Once they are kept, a new node starts with its own position as reference.
    if (refpos.length() > 0) {
        refpos.resize(nnodes, nodecap);
        refpos.elem[n] = p;
    }
    add_entity_coefs(1, n);
    size_reconnect_nodes(nodecap);
    return n;
}

int CompMesh::new_side(int c1, int c2) {
    const int s = CoreMesh::new_side(c1, c2);
    add_entity_coefs(2, s);
    if (keepsideimage) {
        sideimage.resize(nsides, sidecap);
        sideimage.elem[s] = 0;
    }
    if (dim == 2) size_reconnect_links(nsides, sidecap);
    return s;
}

int CompMesh::new_leg(int c1, int c2) {
    const int l = CoreMesh::new_leg(c1, c2);
    add_entity_coefs(3, l);
    if (dim == 3) size_reconnect_links(nlegs, legcap);
    return l;
}

void CompMesh::delete_cell(int c) {
    CoreMesh::delete_cell(c);
    if (c < 1 || c > ncells) return;
    kill_entity_coefs(4, c);
    // Gives back the row's storage as well as its contents, in contrast to new_cell, which just
    // empties it.
    if (c <= splitnode.length() && splitnode[c].capacity() > 0) splitnode[c].release();
}

void CompMesh::delete_node(int n) {
    CoreMesh::delete_node(n);
    kill_entity_coefs(1, n);
}

void CompMesh::delete_side(int s) {
    CoreMesh::delete_side(s);
    kill_entity_coefs(2, s);
}

void CompMesh::delete_leg(int l) {
    CoreMesh::delete_leg(l);
    kill_entity_coefs(3, l);
}

// Puts cell b into slot a. Measure, history and shapes are copied, but the coefficients move and
// the reference area of b is zeroed, so b is not a usable cell afterwards.
void CompMesh::copy_cell(int a, int b) {
    CoreMesh::copy_cell(a, b);
    move_entity_coefs(4, a, b);
    if (b <= measure.length() && a <= measure.length()) measure.elem[a] = measure.elem[b];
    if (a <= splitnode.length() && b <= splitnode.length()) splitnode[a].copy(splitnode[b]);
    if (reconnect && dim == 2 && a <= refarea.length() && b <= refarea.length()) {
        refarea.elem[a] = refarea.elem[b];
        refarea.elem[b] = 0;
        if (a <= circles.length() && b <= circles.length()) circles[a] = circles[b];
        if (a <= xcircles.length() && b <= xcircles.length()) xcircles[a] = xcircles[b];
    }
    if (reconnect && dim == 3 && a <= spheres.count && b <= spheres.count) spheres[a] = spheres[b];
}

void CompMesh::copy_node(int a, int b) {
    CoreMesh::copy_node(a, b);
    move_entity_coefs(1, a, b);
    if (keepvel && a <= nodevel.length() && b <= nodevel.length())
        nodevel.elem[a] = nodevel.elem[b];
    if (a <= refpos.length() && b <= refpos.length()) refpos.elem[a] = refpos.elem[b];
}

void CompMesh::keep_reference_positions() {
    // A table that already has entries marks the reference as taken, so later calls do not replace
    // it with moved positions. A mesh without nodes stays unmarked and can still be started later.
    if (refpos.length() > 0 || nnodes == 0) return;
    refpos.resize(nnodes, std::max(nodecap, nnodes));
    for (int n = 1; n <= nnodes; n++)
        refpos.elem[n] = pos.elem[n];
}

void CompMesh::copy_side(int a, int b) {
    CoreMesh::copy_side(a, b);
    move_entity_coefs(2, a, b);
    if (keepsideimage && a <= sideimage.length() && b <= sideimage.length())
        sideimage.elem[a] = sideimage.elem[b];
}

void CompMesh::copy_leg(int a, int b) {
    CoreMesh::copy_leg(a, b);
    move_entity_coefs(3, a, b);
}

// The coefficient lists, the value vectors and the reconnection tables are not among the members
// copied here. A nonzero level is also passed to check_mesh as its flags; 0 skips the check.
void CompMesh::copy_mesh(const CompMesh& s, int level) {
    TRACE_FN_HINT("CompMesh::copy_mesh", owner_thread);
    copy_core(s);
    xbasis = s.xbasis;
    domain = s.domain;
    nodescale.copy(s.nodescale);
    nodevel.copy(s.nodevel);
    refpos.copy(s.refpos);
    splitnode.copy(s.splitnode);
    measure.copy(s.measure);
    sideimage.copy(s.sideimage);
    jnodelist.copy(s.jnodelist);
    curved = s.curved;
    warpall = s.warpall;
    keepscale = s.keepscale;
    keepnodeimage = s.keepnodeimage;
    keepsideimage = s.keepsideimage;
    keepvel = s.keepvel;
    split_history = s.split_history;
    if (level != 0) check_mesh("MESH COPY", level, debug_compmesh);
}

void CompMesh::clear_boundary_lists() {
    enodelist.Resize(0, enodelist.capacity());
    fnodelist.Resize(0, fnodelist.capacity());
    esidelist.Resize(0, esidelist.capacity());
}

// ---------------------------------------------------------------------------
// Loading cells and context stacks

void CompMesh::load_cell(CellContext& cx, int c) {
    // A context can be reused across cells, and is bound again only when it belongs to another
    // mesh or another solution basis.
    if (cx.mesh != this || cx.solution_kind != ubasis) cx.set_mesh(*this);
    CoreMesh::load_cell(cx, c);
    for (double& f : cx.orient)
        f = edge_orientation_factor;
    if (c < 1) return;
    if (validsiderefs && dim == 2) {
        // Cells that share a side may run along it in opposite directions. Each compares the first
        // node of its local side with the side's one reference node and flips the sign when they
        // differ, so both agree on the side's direction. The array orient counts from 0, the sides
        // from 1.
        for (int k = 1; k <= 3; k++) {
            const int s = sidix(c, k);
            if (s >= 1 && s <= srefnode.length() &&
                srefnode.elem[s] != nodix(c, tri_side_nodes[k][0]))
                cx.orient[k - 1] = -edge_orientation_factor;
        }
    } else if (validlegrefs && dim == 3) {
        for (int k = 1; k <= 6; k++) {
            const int l = legix(c, k);
            if (l >= 1 && l <= lrefnode.length() &&
                lrefnode.elem[l] != nodix(c, tet_leg_nodes[k][0]))
                cx.orient[k - 1] = -edge_orientation_factor;
        }
    }
    if (nodecoflist.length() > 0) {
        cx.ecofix.name = "ecofix";
        cell_coefficients(cx.ecofix, c);
        // A basis function without a coefficient, or one too many, would shift the pairing of
        // functions and values, so a wrong count is an error at once.
        if (cx.ecofix.length() != ubasis->function_count) {
            TRACE_FN_HINT("CompMesh::load_cell", owner_thread);
            Exec_Error("Coefficient list mismatch");
        }
    }
    cx.slice_source = nullptr;
    cx.tslice_source = nullptr;
}

void CompMesh::cell_coefficients(LVector& list, int c) const {
    list.resize(0, std::max(list.capacity(), (int)ubasis->function_count));
    // Each code packs the kind in bits 0 to 2, the local entity in bits 3 to 5 and the
    // coefficient's place in bits 6 and 7. Code 82 is 2 + 2·8 + 1·64, so it reads sidecoflist[1]
    // at the cell's second side. The order of the codes fixes the order of the list.
    for (const int16_t* code = ubasis->codes; code && *code > 0; code++) {
        const int kind = *code & 7, i = (*code >> 3) & 7, j = (*code >> 6) & 3;
        int g = 0;
        switch (kind) {
        case 1:
            g = nodecoflist[j][nodix(c, i)];
            break;
        case 2:
            g = sidecoflist[j][sidix(c, i)];
            break;
        case 3:
            g = legcoflist[j][legix(c, i)];
            break;
        case 4:
            g = cellcoflist[j][c];
            break;
        default:
            continue;
        }
        list.push(g);
    }
}

void CompMesh::refuse_reconnect(const char* operation) const {
    // Passes silently when reconnection is off or its service is installed; otherwise the call
    // ends in an error that names the operation.
    if (!reconnect || reconnect_data) return;
    TRACE_FN_HINT("CompMesh::refuse_reconnect", owner_thread);
    char* text = thread_context(owner_thread)->text;
    snprintf(text, ThreadContext::text_size,
             "%s is not available while the mesh is reconnected: the mesh reconnection's "
             "services are not installed on this mesh",
             operation);
    Exec_Error(text);
}

void CompMesh::dead_cell_error(const char* caption, int entity, int cell) const {
    TRACE_FN_HINT("CompMesh::dead_cell_error", owner_thread);
    char* text = thread_context(owner_thread)->text;
    snprintf(text, ThreadContext::text_size, "%s %d References DEAD Cell %d", caption, entity,
             cell);
    FILE* f = log_file();
    fprintf(f, "%s\n", text);
    if (ThreadContext* t = thread_context(); t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
    // Flushed before the error is raised, so the message and the traceback are in the log whatever
    // the error handling does next.
    fflush(f);
    Exec_Error(text);
}

void CompMesh::refresh_reconnect_data(std::initializer_list<int> cells) {
    if (!reconnect || ucoflist.length() == 0) return;
    // Guards the loop below, since calling an empty std::function would throw. Entries below 1 are
    // skipped, so callers may pass 0 for a cell that does not exist.
    refuse_reconnect("Updating the reconnection data of a cell");
    for (int c : cells)
        if (c >= 1) reconnect_data(c);
}

void CompMesh::push_cell(CellContextList& stack, int c) {
    stack.resize(stack.count + 1, stack.count + 1);
    CellContext& cx = stack[stack.count];
    if (cx.mesh != this || cx.solution_kind != ubasis || cx.geometry_kind != xbasis)
        cx.set_mesh(*this);
    // A missing neighbour still takes a place on the stack, as a context with cell 0, so positions
    // on the stack keep matching the caller's list of cells.
    if (c < 1) {
        cx.cell = 0;
        return;
    }
    load_cell(cx, c);
    cx.gather_coefficients(ucoflist, ucofnum.length() ? &ucofnum : nullptr);
}

void CompMesh::push_one_cell(CellContextList& stack, int c) {
    refuse_reconnect("Splitting a cell");
    stack.resize(0, 1);
    push_cell(stack, c);
}

// The stack is emptied first, so a always ends up in context 1 and b in context 2.
void CompMesh::push_cell_pair(CellContextList& stack, int a, int b) {
    refuse_reconnect("Splitting a cell");
    stack.resize(0, 2);
    push_cell(stack, a);
    push_cell(stack, b);
}

void CompMesh::push_cells(CellContextList& stack, const LVector& cells) {
    refuse_reconnect("Splitting a cell");
    stack.resize(0, cells.length());
    for (int i = 1; i <= cells.length(); i++)
        push_cell(stack, cells.elem[i]);
}

// ---------------------------------------------------------------------------
// Compression

bool CompMesh::node_compress(int code, bool report) {
    // After this call noderemap gives the new number for each old one, with 0 for a removed node;
    // all the renumbering below depends on it.
    const bool moved = CoreMesh::node_compress(code, report);
    if (keepvel) nodevel.resize(nnodes, nodevel.capacity());
    if (refpos.length() > nnodes) refpos.resize(nnodes, refpos.capacity());
    size_coef_lists(nodecoflist, nnodes, nodecap);
    auto renumber = [&](LVector2& lists, bool positive_only) {
        for (int r = 1; r <= lists.length(); r++) {
            LVector& row = lists[r];
            for (int i = 1; i <= row.length(); i++) {
                const int n = row.elem[i];
                // In the joint rows, entries of 0 or less are left as they stand. In the edge and
                // face lists they become 0, as do entries of removed nodes.
                if (positive_only && n <= 0) continue;
                row.elem[i] = n >= 1 && n <= noderemap.length() ? noderemap.elem[n] : 0;
            }
        }
    };
    renumber(jnodelist, true);
    renumber(enodelist, false);
    renumber(fnodelist, false);
    // Here removed nodes are taken out and the row closes up, instead of leaving zeros. If node 2
    // goes and node 3 becomes 2, the keys 3, 2, 1 turn into 2, 1 and their values move along.
    // Writing in place works because kept never passes i.
    for (int r = 1; r <= borderfeatures.length(); r++) {
        LDVector& row = borderfeatures[r];
        int kept = 0;
        for (int i = 1; i <= row.len; i++) {
            const int n = row.key[i];
            const int to = n >= 1 && n <= noderemap.length() ? noderemap.elem[n] : 0;
            if (to == 0) continue;
            ++kept;
            row.key[kept] = to;
            row.val[kept] = row.val[i];
        }
        row.len = kept;
    }
    return moved;
}

bool CompMesh::cell_compress(int code, bool report) {
    const bool moved = CoreMesh::cell_compress(code, report);
    // Rows past the new cell count are released while the table's length still covers them; the
    // table itself keeps its capacity.
    for (int c = ncells + 1; c <= splitnode.length(); c++)
        if (splitnode[c].capacity() > 0) splitnode[c].release();
    splitnode.Resize(ncells, splitnode.capacity());
    measure.resize(ncells, measure.capacity());
    size_coef_lists(cellcoflist, ncells, cellcap);
    if (reconnect && dim == 2) {
        circles.resize(ncells, circles.capacity());
        xcircles.resize(ncells, xcircles.capacity());
    }
    return moved;
}

bool CompMesh::side_compress(bool report) {
    const bool moved = CoreMesh::side_compress(report);
    if (nsides == 0 && sideremap.length() == 0) return moved;
    if (keepsideimage && sideimage.length() > 0) {
        // Entry s is read as already standing at its new index, but its value is still the old
        // number of the image side and has to go through sideremap.
        for (int s = 1; s <= nsides && s <= sideimage.length(); s++) {
            const int old = sideimage.elem[s];
            if (old <= 0) continue;
            const int to = old <= sideremap.length() ? sideremap.elem[old] : 0;
            // A side that remains must not point to an image that was removed, so this stops with
            // an error instead of quietly dropping the periodic link.
            if (to == 0) {
                TRACE_FN_HINT("CompMesh::side_compress", owner_thread);
                fprintf(log_file(), "COMPRESSED SIDE %d IMAGE WAS %d IS %d\n", s, old, 0);
                Exec_Error("Corrupt Periodic Image  Map");
            }
            sideimage.elem[s] = to;
        }
        sideimage.resize(nsides, sideimage.capacity());
    }
    size_coef_lists(sidecoflist, nsides, sidecap);
    // These lists hold side numbers that are now out of date. They are emptied, not renumbered,
    // and must be built again before use.
    esidelist.Resize(0, esidelist.capacity());
    fsidelist.Resize(0, fsidelist.capacity());
    return moved;
}

bool CompMesh::leg_compress() {
    const bool moved = CoreMesh::leg_compress();
    if (legremap.length() == 0 && nlegs == 0) return moved;
    size_coef_lists(legcoflist, nlegs, legcap);
    // The legs on each face are listed by number, so this list too is emptied and needs a rebuild.
    fleglist.Resize(0, fleglist.capacity());
    return moved;
}

bool CompMesh::mesh_compress(int code, bool report) {
    TRACE_FN_HINT("CompMesh::mesh_compress", owner_thread);
    // Entities are compressed first, so that the coefficient lists already stand in their new
    // slots when the coefficients are renumbered.
    const bool moved = CoreMesh::mesh_compress(code, report);
    xmap.resize(meshdof, meshdof);
    xmap.fill(0);
    int kept = 0;
    for (int g = 1; g <= meshdof; g++) {
        // No owner means the coefficient was freed. With owners 7, 0, 9, 3 the map becomes 1, 0,
        // 2, 3, and the values of 3 and 4 move down to 2 and 3. As kept never exceeds g, no value
        // is overwritten before it has been read.
        if (ucofindex.elem[g] <= 0) continue;
        ++kept;
        xmap.elem[g] = kept;
        if (kept < g) {
            for (int v = 1; v <= ucoflist.length(); v++)
                if (DVector* u = ucoflist.elem[v])
                    if (g <= u->length()) u->elem[kept] = u->elem[g];
            ucofflags.elem[kept] = ucofflags.elem[g];
            ucofindex.elem[kept] = ucofindex.elem[g];
        }
    }
    meshdof = kept;
    renumber_lists_after_compress();
    // Lengths shrink but capacities stay, leaving room for new_coeff to append again.
    ucofflags.resize(meshdof, ucofflags.capacity());
    ucofindex.resize(meshdof, ucofindex.capacity());
    for (int v = 1; v <= ucoflist.length(); v++)
        if (DVector* u = ucoflist.elem[v]) u->resize(meshdof, u->capacity());
    if (report) fprintf(log_file(), "MESH COMPRESS\n");
    return moved;
}

void CompMesh::renumber_lists_after_compress() {
    const int kinds[4] = {4, 1, 2, 3};
    for (int kind : kinds) {
        LVector2& lists = coef_lists(kind);
        const int n = entity_count(kind);
        size_coef_lists(lists, n, entity_cap(kind));
        for (int j = 1; j <= lists.length(); j++) {
            LVector& v = lists[j];
            for (int e = 1; e <= n; e++) {
                // Entries of dead entities are skipped; they may hold old numbers, and following
                // them could give a coefficient to the wrong owner.
                if (!entity_live(kind, e)) continue;
                const int g = v.elem[e];
                const int to = g >= 1 && g <= xmap.length() ? xmap.elem[g] : 0;
                v.elem[e] = to;
                // Restores the link back from coefficient to entity, which went out of date when
                // entities changed slots.
                if (to >= 1) ucofindex.elem[to] = e;
            }
        }
    }
}
