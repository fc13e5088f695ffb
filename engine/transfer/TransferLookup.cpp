/*
 * Loads requested transfer files into a problem's reader list and evaluates their variables at the
 * evaluator's current point. Reads must come in request order, because a request's number is also
 * its reader's index in the list. Evaluation then goes from the record to a mesh cell, to the
 * variable's values on that cell, to an interpolated value or derivative. The loaded records are
 * only read during evaluation; the changing search state is kept per thread.
 */
#include "transfer/TransferLookup.h"

#include <cstdio>
#include <memory>

#include "evaluation/Evaluator.h"
#include "fe/CellPoint.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "transfer/Transfer.h"
#include "trees/Tree.h"

namespace {

// The calling thread's context and point on a transfer mesh, bound to the
// last record it looked up in.
struct Workspace {
    const Transfer* owner = nullptr;
    CellContext cx;
    CellPoint pt;
    DVector slice;
};

// The context must be bound to the mesh before the point is bound to the context. Later calls on
// the same thread return the same object, so a new lookup overwrites the cell, point and slice of
// the last one.
Workspace& workspace(const Transfer& t) {
    thread_local Workspace w;
    if (w.owner != &t) {
        w.owner = &t;
        w.cx.set_mesh(*t.mesh);
        w.pt.set_cell(&w.cx);
    }
    return w;
}

// Null when the evaluator has no problem, the problem has no list, or n lies outside 1..count.
const Transfer* record(const Evaluator& ev, int n) {
    const auto* list =
        ev.problem ? static_cast<const TransferList*>(ev.problem->transfers) : nullptr;
    return list ? (*list)[n] : nullptr;
}

} // namespace

namespace TransferLookup {

// Returns false with error set when the file can't be read; a number that is out of range or out
// of turn goes to Exec_Error instead. Request 3, for example, needs exactly two readers in the
// list.
bool read_transfer(PDEData& pd, int number, std::string& error) {
    TRACE_FN("TransferLookup::read_transfer");
    if (number < 1 || number > int(pd.transfer_requests.size()))
        Exec_Error("A transfer read without its request");
    const TransferRequest& r = pd.transfer_requests[size_t(number - 1)];
    if (!pd.transfers) pd.transfers = make_owned(new TransferList);
    TransferList& list = *pd.transfers;
    // Readers and requests share their numbers: a failed read ends the parse,
    // so every earlier request has its reader.
    if (list.count() != number - 1) {
        char text[128];
        std::snprintf(text, sizeof text, "Transfer %d read after %d readers", number, list.count());
        Exec_Error(text);
    }
    std::string reason;
    Transfer* reader = list.load(&pd, r.path, reason);
    if (!reader) {
        // A file that opened is refused with the reader's reasons.
        const bool opened = reason.rfind("Invalid Transfer File", 0) == 0;
        error = opened ? reason : "Error Opening Transfer File";
        return false;
    }
    reader->position = r.position;
    reader->mesh_transfer = r.kind != TransferRequest::values;
    reader->caller_value =
        r.kind == TransferRequest::mesh_time || r.kind == TransferRequest::restart;
    return true;
}

double eval_transfer(Evaluator& ev, const Tree* node, bool pull) {
    const int n = node->index, item = node->second();
    const Transfer* t = record(ev, n);
    if (!t) ev.fail(node, "Transfer %d has not been read", n);
    if (item < 1 || item > int(t->varnames.size()))
        ev.fail(node, "Transfer %d has no data item %d", n, item);
    // A global variable has one value everywhere, so it needs neither a point nor a cell search.
    if (!t->isfieldvar[size_t(item - 1)]) return t->gdata[size_t(item - 1)];
    const DPoint3 at = ev.point ? ev.point->position : DPoint3{0, 0, 0};
    DPoint3 search = at;
    // The pull moves the search point a thousandth of the way towards the current cell context's
    // position, which picks the side when the point lies on a border between cells. With at.x = 2
    // and r.x = 3 the search uses 2.001.
    if (pull && ev.cx.cell > 0) {
        const DPoint3& r = ev.cx.position();
        search = {0.999 * at.x + 0.001 * r.x, 0.999 * at.y + 0.001 * r.y,
                  0.999 * at.z + 0.001 * r.z};
    }
    Workspace& w = workspace(*t);
    int c = t->find_cell(w.pt, search, 0.001);
    if (c) {
        // The value at the point itself, in the cell found for the pulled one.
        w.pt.set_global(at);
        t->slice_values(w.cx, item, c, w.slice);
        return w.pt.interpolate_derivative(node->tags[0], node->tags[1], node->tags[2], w.slice);
    }
    // The log shows the pulled search point as GC, while the error below names the original one.
    log_printf("TRANSFER %d, ITEM %d, basis %s, tag=(%d,%d,%d,%d) AC=(%g,%g,%g) GC=(%12.3f,%12.3f,"
               "%12.3f)\n",
               n, item, t->mesh->ubasis->name, node->tags[0], node->tags[1], node->tags[2],
               node->tags[3], w.pt.local.lam[0], w.pt.local.lam[1], w.pt.local.lam[2], search.x,
               search.y, search.z);
    ev.fail(node, "Evaluation Point (%g, %g, %g)\n is Outside TRANSFER Mesh", at.x, at.y, at.z);
}

// Gives 1 for a field, 0 for a global variable and -1 for an unknown transfer or item, without
// raising an error.
int transfer_field(const PDEData& pd, int transfer, int item) {
    const Transfer* t = pd.transfers ? (*pd.transfers)[transfer] : nullptr;
    if (!t || item < 1 || item > int(t->varnames.size())) return -1;
    return t->isfieldvar[size_t(item - 1)] ? 1 : 0;
}

} // namespace TransferLookup
