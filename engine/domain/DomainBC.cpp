// Boundary-condition sets on joints, edges and faces: combining, jump marks
// and lookups.
#include "containers/NVector.h"
#include "domain/Domain.h"
#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "vocabulary/BCSet.h"

namespace {

// Entry v of set s; 0 for no set or a variable beyond the set.
int set_entry(const BCSetTable& sets, int s, int v) {
    if (s <= 0 || v < 1) return 0;
    const NVector& set = sets.set(s);
    return v <= set.length() ? set[v] : 0;
}

// True when some variable's record in set s is a contact (jump) condition.
bool set_has_jump(const BCSetTable& sets, int s) {
    if (s <= 0) return false;
    const NVector& set = sets.set(s);
    for (int v = 1; v <= set.length(); ++v)
        if (set[v] && sets.list.record(set[v]).kind == bc_jmp) return true;
    return false;
}

// A work set of n entries holding a copy of set s (zeros without one).
void start_work_set(NVector& work, const BCSetTable& sets, int s, int n) {
    work.resize(n, n);
    work.fill(0);
    if (s <= 0) return;
    const NVector& set = sets.set(s);
    for (int v = 1; v <= set.length() && v <= n; ++v)
        work[v] = set[v];
}

// Merges into work the sets of the listed entities, in list order.
template <class List>
void merge_listed(NVector& work, const BCSetTable& sets, const List& entities,
                  const LVector& numbers) {
    for (int k = 1; k <= numbers.length(); ++k) {
        const auto* e = entities[numbers[k]];
        if (e && e->bcset > 0) sets.list.merge_sets(work, sets.set(e->bcset));
    }
}

} // namespace

int Domain::find_joint_bc(int joint, int v, const BCSetTable& sets) const {
    const Joint* j = joints[joint];
    return j ? set_entry(sets, j->bcset, v) : 0;
}

int Domain::edge_bc_kind(int edge, int v, const BCSetTable& sets) const {
    const Edge* e = edges[edge];
    return e ? set_entry(sets, e->bcset, v) : 0;
}

int Domain::find_face_bc(int face, int v, const BCSetTable& sets) const {
    const Face* f = faces[face];
    return f ? set_entry(sets, f->bcset, v) : 0;
}

int Domain::find_surf_bc(int entity, int v, const BCSetTable& sets) const {
    if (entity < 1) return 0;
    switch (dimension) {
    case 1:
        return find_joint_bc(entity, v, sets);
    case 2:
        return edge_bc_kind(entity, v, sets);
    case 3:
        return find_face_bc(entity, v, sets);
    default:
        return 0;
    }
}

void Domain::joint_bcs(BCSetTable& sets, int n) {
    TRACE_FN("Domain::joint_bcs");
    NVector work;
    work.name = "jointbcs";
    for (int i = 1; i <= joints.count; ++i) {
        if (!joints[i]) Exec_Error("INVALID JOINT ENTRY");
        Joint& j = *joints[i];
        // The entity's own set first, then its edges', then its faces', in
        // list order: between equal precedences the first met stays.
        start_work_set(work, sets, j.bcset, n);
        merge_listed(work, sets, edges, j.edges);
        merge_listed(work, sets, faces, j.faces);
        j.bcset = sets.find_or_add(work);
    }
}

void Domain::edge_bcs(BCSetTable& sets, int n) {
    TRACE_FN("Domain::edge_bcs");
    NVector work;
    work.name = "edgebcs";
    for (int i = 1; i <= edges.count; ++i) {
        if (!edges[i]) Exec_Error("INVALID EDGE ENTRY");
        Edge& e = *edges[i];
        start_work_set(work, sets, e.bcset, n);
        merge_listed(work, sets, faces, e.faces);
        e.bcset = sets.find_or_add(work);
    }
}

void Domain::map_jumps1(const BCSetTable& sets) {
    TRACE_FN("Domain::map_jumps1");
    for (int i = 1; i <= joints.count; ++i) {
        Joint& j = joints.at(i);
        j.flags &= ~(uint32_t)joint_jump;
        if (!set_has_jump(sets, j.bcset)) continue;
        if (j.regions.length() < 2 || j.regions[1] == 0 || j.regions[2] == 0)
            script_error(&j.source, "JUMP condition on exterior boundary");
        j.flags |= joint_jump;
        jump_joints.add_unique(i);
    }
}

void Domain::map_jumps2(const BCSetTable& sets) {
    TRACE_FN("Domain::map_jumps2");
    for (int i = 1; i <= edges.count; ++i) {
        Edge& e = edges.at(i);
        e.flags &= ~(uint32_t)edge_jump;
        if (set_has_jump(sets, e.bcset)) {
            if (dimension == 2 && (e.side[0] <= 0 || e.side[1] <= 0))
                script_error(&e.source, "JUMP condition on exterior boundary");
            e.flags |= edge_jump;
            jump_edges.add_unique(i);
        }
        // An edge of a contact face carries the mark, but is listed only for
        // a condition of its own.
        for (int k = 1; k <= e.faces.length(); ++k) {
            const Face* f = faces[e.faces[k]];
            if (f && f->jump) e.flags |= edge_jump;
        }
    }
}

void Domain::map_jumps3(const BCSetTable& sets) {
    TRACE_FN("Domain::map_jumps3");
    for (int i = 1; i <= faces.count; ++i) {
        Face& f = *faces[i];
        f.jump = 0;
        if (set_has_jump(sets, f.bcset)) {
            f.jump = 1;
            jump_faces.add_unique(i);
        }
    }
    map_jumps2(sets);
}

void Domain::bc_conflict(int v, const TextLoc* at) const {
    script_error(at,
                 "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor "
                 "variable %d at a point or on a boundary.",
                 v);
}
