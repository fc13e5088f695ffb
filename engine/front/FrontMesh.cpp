/*
 * Keeps a two-dimensional front's segments linked in order and adds a parent number per node to
 * the core mesh tables. Side 1 of a segment links to the next one, side 2 to the one before, and
 * nodecells lists the segments at a node. null_check finds a node's two segments through incoming
 * and outgoing and passes needless ones to remove, which relinks the chain and marks the dropped
 * node and segment dead. front_compress2 is the separate compacting step.
 */
#include "front/FrontMesh.h"

#include <cstdio>

#include "front/FrontSearch.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

FrontMesh::FrontMesh(void* problem_, bool boxes, bool reject, double max_taco, double min_taco)
    : max_taco_angle(max_taco), min_taco_angle(min_taco), node_boxes(boxes ? 1 : 0),
      reject_facelink(reject ? 1 : 0) {
    problem = problem_;
    parent.name = "mf.parent";
    if (const auto* pd = static_cast<const PDEData*>(problem)) {
        owner_thread = pd->thread_number;
        front_debug = (uint8_t)pd->getdbflag("FRONTMESH");
        link_checks = pd->getdbflag("LINKCHECK") != 0;
    }
}

FrontMesh::~FrontMesh() = default;

void FrontMesh::more_nodes(int n, int cap) {
    CoreMesh::more_nodes(n, cap);
    node_resize();
}

int FrontMesh::new_node(const DPoint3& p, int bdid) {
    const int n = CoreMesh::new_node(p, bdid);
    node_resize();
    // null_check1 compares parents, so neighbours both still at 0 count as the same target node;
    // set the parent before checking.
    parent.elem[n] = 0;
    return n;
}

void FrontMesh::copy_node(int to, int from) {
    CoreMesh::copy_node(to, from);
    parent.elem[to] = parent.elem[from];
}

int FrontMesh::print_node_extra(FILE* f, int n, int) {
    if (n == 0) {
        fprintf(f, "| Parent ");
        return 9;
    }
    fprintf(f, "| %7d", n <= parent.length() ? parent.elem[n] : 0);
    return 9;
}

void FrontMesh::test_interrupt() {
    if (target) target->test_interrupt();
}

void FrontMesh::pause_quit(const char* message, int code) {
    if (!target) {
        TRACE_FN_HINT("FrontMesh::pause_quit", owner_thread);
        Exec_Error(message);
    }
    target->pause_quit(message, code);
}

bool FrontMesh::front_compress2() {
    TRACE_FN_HINT("FrontMesh::front_compress2", owner_thread);
    // Both results are taken first, since || on the calls themselves would skip the cells once a
    // node was removed.
    const bool nodes = node_compress(1, false);
    const bool cells = cell_compress(1, false);
    node_resize();
    return nodes || cells;
}

int FrontMesh::incoming(int n) const {
    const LVector& list = nodecells[n];
    for (int i = 1; i <= list.length(); i++)
        if (nodix(list.elem[i], 2) == n) return list.elem[i];
    return 0;
}

int FrontMesh::outgoing(int n) const {
    const LVector& list = nodecells[n];
    for (int i = 1; i <= list.length(); i++)
        if (nodix(list.elem[i], 1) == n) return list.elem[i];
    return 0;
}

// With e = a to p, c = p to q and d = q to b, e becomes a to q and d follows it. The list of q is
// rebuilt from e and d alone, so q may carry no other segments.
void FrontMesh::remove(int c) {
    const int p = nodix(c, 1), q = nodix(c, 2);
    const int d = nabor(c, 1), e = nabor(c, 2);
    nodix(e, 2) = q;
    nabor(e, 1) = d;
    nabor(d, 2) = e;
    LVector& list = nodecells[q];
    list.resize(0, list.capacity());
    list.push(e);
    // In a loop of two segments d and e are the same one, listed once.
    if (d != e) list.push(d);
    nodeflags.elem[p] &= uint8_t(~1);
    nodecells[p].resize(0, nodecells[p].capacity());
    cellflags.elem[c] &= uint16_t(~1);
    if (segment_changed && e != c) segment_changed(e);
}

void FrontMesh::null_check1(int n) {
    if (n <= 0 || n > nnodes || !(nodeflags.elem[n] & 1)) return;
    if (nodecells[n].length() == 0) {
        nodeflags.elem[n] &= uint8_t(~1);
        return;
    }
    const int e = incoming(n), d = outgoing(n);
    if (e == 0 || d == 0) return;
    const int f = nodix(e, 1), g = nodix(d, 2);
    if (are_images(f, g)) return;
    if (parent.elem[f] == parent.elem[g]) {
        // The front doubles back: both segments go.
        remove(e);
        // The live bit is clear here when d was e itself.
        if (cellflags.elem[d] & 1) remove(d);
        return;
    }
    if (parent.elem[f] == parent.elem[n]) remove(e);
    // Removing e dropped f, not n, so d still starts at n.
    if ((cellflags.elem[d] & 1) && parent.elem[g] == parent.elem[n]) remove(d);
}

void FrontMesh::null_check(int a, int b, int c, int d, int e, int f) {
    for (int n : {a, b, c, d, e, f})
        null_check1(n);
}
