/*
 * Keeps a problem's plot domains in a 1-based table and lets plots with equal selections share one
 * domain. A new domain is pushed, given its selection, and then passed through assign_plotbase,
 * which may destroy it and return an earlier one, so the caller must go on with the returned
 * pointer. Trees can be held by two domains at once, and ownership is settled just before the
 * duplicate is deleted. The valid flag ties the rest together: the invalidate methods clear it,
 * and the validate methods pass the rebuilding on to functions installed in plot_hooks.
 */
#include "plotrecords/PlotBase.h"

#include <cstring>

#include "containers/CountedList.h"
#include "plotrecords/PlotHooks.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

namespace {

// Order counts: regions {1, 2} and {2, 1} do not match, so their domains stay separate.
bool same_list(const NVector& a, const NVector& b) {
    if (a.length() != b.length()) return false;
    for (int i = 1; i <= a.length(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Forgets t when it is one of the kept trees.
void forget_if_shared(Tree*& t, const PlotBase& kept) {
    // The test is on the pointer, not the content, and covers every tree slot of kept, so a tree
    // held there in a different slot is found too. An equal but separate tree stays here and is
    // freed with its domain.
    if (!t) return;
    const Tree* const shared[] = {
        kept.cut_function,  kept.cut_gradient,  kept.from,          kept.to,
        kept.vs_arrays[0],  kept.vs_arrays[1],  kept.deform[0],     kept.deform[1],
        kept.deform[2],     kept.zoom_trees[0], kept.zoom_trees[1], kept.zoom_trees[2],
        kept.zoom_trees[3], kept.zoom_trees[4], kept.zoom_trees[5]};
    for (const Tree* s : shared)
        if (s == t) {
            t = nullptr;
            return;
        }
}

} // namespace

PlotBase::PlotBase(PDEData* problem, int position)
    : problem(problem), thread((int16_t)thread_number()), list_position(position) {}

PlotBase::~PlotBase() {
    if (plot_mesh && mesh_deleter) mesh_deleter(plot_mesh);
    Tree::free_tree(&cut_function);
    Tree::free_tree(&cut_gradient);
    Tree::free_tree(&from);
    Tree::free_tree(&to);
    for (Tree*& t : vs_arrays)
        Tree::free_tree(&t);
    for (Tree*& t : deform)
        Tree::free_tree(&t);
    for (Tree*& t : zoom_trees)
        Tree::free_tree(&t);
}

bool PlotBase::plane_normal(DPoint3& n) const {
    // n is written even when the result is false. An all-zero normal counts as no plane, so
    // callers must not divide by its length before testing the result.
    n = {plane[0], plane[1], plane[2]};
    return cut && (n.x != 0 || n.y != 0 || n.z != 0);
}

void PlotBase::pbinit(int grid_count, int field_values_flag, const TextLoc& at) {
    TRACE_FN("PlotBase::pbinit");
    valid = cut = zoom = from_to = 0;
    for (Tree*& t : zoom_trees)
        Tree::free_tree(&t);
    Tree::free_tree(&from);
    Tree::free_tree(&to);
    for (Tree*& t : vs_arrays)
        Tree::free_tree(&t);
    field_values = (uint8_t)field_values_flag;
    whole_domain = 1;
    points[0] = grid_count;
    points[1] = points[2] = 0;
    boundary = surface = 0;
    regions.resize(0, 0);
    layers.resize(0, 0);
    axis_tag = 0;
    paint_regions = 0;
    source = at;
    // The box starts inverted, low 1e300 and high -1e300, so the first point taken in by minimum
    // and maximum sets both ends.
    for (int k = 0; k < 3; ++k) {
        box[k] = 1e300;
        box[k + 3] = -1e300;
    }
    std::memset(corner_cells, 0, sizeof corner_cells);
    std::memset(corner_plot_cells, 0, sizeof corner_plot_cells);
}

void PlotBase::disown_shared(const PlotBase& kept) {
    forget_if_shared(cut_function, kept);
    forget_if_shared(cut_gradient, kept);
    forget_if_shared(from, kept);
    forget_if_shared(to, kept);
    for (Tree*& t : vs_arrays)
        forget_if_shared(t, kept);
    for (Tree*& t : deform)
        forget_if_shared(t, kept);
    for (Tree*& t : zoom_trees)
        forget_if_shared(t, kept);
}

PlotBase* PlotBaseList::push(PDEData* problem) {
    TRACE_FN("PlotBase::push");
    // Slots grow by 32. Pushes 1 to 32 fill slots 1 to 32, and the 33rd raises the capacity to 64.
    if (count >= capacity) resize(count, capacity + 32);
    count += 1;
    items[count] = new PlotBase(problem, count);
    return items[count];
}

void PlotBaseList::resize(int n, int cap) {
    TRACE_FN("PlotBase::resize");
    counted_detail::resize(count, capacity, items, n, cap);
}

void PlotBaseList::release() {
    for (int i = 1; i <= count; ++i)
        delete items[i];
    counted_detail::release(count, capacity, items);
}

// Source positions such as zoom_at take no part, so the same clause written at two places in a
// script still matches.
bool PlotBaseList::same_selection(const PlotBase& e, const PlotBase& n) {
    for (int k = 0; k < 3; ++k)
        if (e.points[k] != n.points[k]) return false;
    if (e.boundary != n.boundary || e.surface != n.surface) return false;
    if (!same_list(e.regions, n.regions) || !same_list(e.layers, n.layers)) return false;
    // Array and matrix abscissae match by identity: equal texts are separate arrays.
    if (e.vs != n.vs) return false;
    if (e.vs && (!e.vs_arrays[0] || e.vs_arrays[0] != n.vs_arrays[0])) return false;
    if (e.matrix != n.matrix) return false;
    if (e.matrix && (!e.vs_arrays[0] || !e.vs_arrays[1] || e.vs_arrays[0] != n.vs_arrays[0] ||
                     e.vs_arrays[1] != n.vs_arrays[1]))
        return false;
    if (e.field_values != n.field_values || e.mesh_form != n.mesh_form) return false;
    if (e.zoom != n.zoom) return false;
    // Zoom trees are compared by Tree::equal, not by pointer, and only when the flag is set, so
    // trees left in an unused clause cannot keep two domains apart.
    if (e.zoom)
        for (int k = 0; k < 6; ++k)
            if (!Tree::equal(e.zoom_trees[k], n.zoom_trees[k])) return false;
    if (e.frame != n.frame) return false;
    if (e.frame)
        for (int k = 0; k < 6; ++k)
            if (!(e.window[k] == n.window[k])) return false; // a NaN never matches
    if (e.vector != n.vector) return false;
    if (e.from_to != n.from_to) return false;
    if (e.from_to && (!Tree::equal(e.from, n.from) || !Tree::equal(e.to, n.to))) return false;
    if (e.cut != n.cut) return false;
    if (e.cut && !Tree::equal(e.cut_function, n.cut_function)) return false;
    if (e.paint_regions != n.paint_regions) return false;
    // Deformation has no flag of its own, so its three slots are always compared.
    for (int k = 0; k < 3; ++k)
        if (!Tree::equal(e.deform[k], n.deform[k])) return false;
    return true;
}

PlotBase* PlotBaseList::assign_plotbase() {
    TRACE_FN("PlotBase::assign_plotbase");
    if (count == 0) return nullptr;
    PlotBase* newest = items[count];
    // The loop stops short of count so that the newest domain is not compared with itself; the
    // lowest matching index wins.
    for (int i = 1; i < count; ++i) {
        PlotBase* earlier = items[i];
        if (!same_selection(*earlier, *newest)) continue;
        // This must precede the delete: VS arrays match only when both domains hold the same tree,
        // and the destructor would free it under the earlier domain.
        newest->disown_shared(*earlier);
        delete newest;
        // The slot is cleared while count still points at it. With three domains and a match at 1,
        // slot 3 becomes null, count drops to 2 and domain 1 is returned.
        items[count] = nullptr;
        count -= 1;
        return earlier;
    }
    return newest;
}

void PlotBaseList::invalidate_plotmeshes() {
    for (int i = 1; i <= count; ++i)
        items[i]->valid = 0;
}

// Domains without a deformation tree keep their valid flag, and so their mesh, when only the
// solution has moved the grid.
void PlotBaseList::invalidate_ongrids() {
    for (int i = 1; i <= count; ++i)
        if (items[i]->has_deformation()) items[i]->valid = 0;
}

bool PlotBase::validate_plotmesh(const CompMesh& mesh, Evaluator& e) {
    if (!plot_hooks.meshes.validate)
        Exec_Error("Plot meshes of plot domains are not available in this build");
    return plot_hooks.meshes.validate(*this, mesh, e);
}

bool PlotBase::validate_1d_plotmesh(const CompMesh& mesh, Evaluator& e) {
    if (!plot_hooks.meshes.validate_1d)
        Exec_Error("Plot meshes of line plot domains are not available in this build");
    return plot_hooks.meshes.validate_1d(*this, mesh, e);
}
