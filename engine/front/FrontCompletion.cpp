// After the front has closed the regions: the check of open interior sides,
// the fixed points the front did not reach, the node links, the relaxation
// passes, and the pictures of the mesh and of the front in plane coordinates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "canvas/Drawing.h"
#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/NodeFront2d.h"
#include "mesh/CompMesh.h"
#include "mesh/ListScan.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/TraceStack.h"
#include "text/ParseError.h"

using namespace point_ops;

namespace {

// The barycentric coordinates of p in triangle c (x and y).
void barycentric(const CoreMesh& m, int c, const DPoint3& p, double l[3]) {
    // Each l[k-1] is the weight of corner k, which is 1 at that corner and 0 all along the
    // opposite side. The least of the three is therefore positive inside the triangle, 0 on a side
    // and negative outside, which is what place_fixed_points ranks cells by.
    const DPoint3 &a = m.pos.elem[m.nodix(c, 1)], &b = m.pos.elem[m.nodix(c, 2)],
                  &d = m.pos.elem[m.nodix(c, 3)];
    const double det = (b.y - d.y) * (a.x - d.x) + (d.x - b.x) * (a.y - d.y);
    // A cell of no area has no such coordinates. The value -1e30 keeps it far below the -1e-6 that
    // place_fixed_points accepts, and avoids the division by zero.
    if (det == 0) {
        l[0] = l[1] = l[2] = -1e30;
        return;
    }
    l[0] = ((b.y - d.y) * (p.x - d.x) + (d.x - b.x) * (p.y - d.y)) / det;
    l[1] = ((d.y - a.y) * (p.x - d.x) + (a.x - d.x) * (p.y - d.y)) / det;
    l[2] = 1 - l[0] - l[1];
}

// Node p lying on side k of triangle c: c and its neighbour across that side
// (none on the boundary) are each split in two at p.
void split_side_at(CoreMesh& m, int c, int k, int p) {
    // Side k is the one opposite corner k, so it runs from a in slot k1 to b in slot k2, with K
    // facing it. For k = 2 this gives k1 = 3 and k2 = 1. The old corners and neighbours are read
    // before any slot is rewritten.
    const int k1 = k % 3 + 1, k2 = k1 % 3 + 1;
    const int K = m.nodix(c, k), a = m.nodix(c, k1), b = m.nodix(c, k2);
    const int d = m.nabor(c, k), X1 = m.nabor(c, k1);
    const int region = m.cellreg.elem[c];
    m.nodecells[p].resize(0, m.nodecells[p].capacity());
    // Cell c shrinks from (K, a, b) to (K, a, p) and keeps its number; the new cell c2 takes the
    // other half (K, p, b). The node-to-cell lists follow, since b no longer belongs to c while p
    // now does.
    m.nodix(c, k2) = p;
    m.remove_nodecell(b, c);
    m.new_nodecell(p, c);
    const int c2 = m.new_triangle(K, p, b, region);
    m.cellmat.elem[c2] = m.cellmat.elem[c];
    // Slot 1 of c2 faces K, so it is the half of the split side from p to b and stays open until d
    // has been split. Slot 2 inherits the neighbour X1 over the side b-K, and slot 3 is the new
    // cut K-p shared with c.
    m.nabor(c2, 1) = 0;
    m.nabor(c2, 2) = X1;
    m.nabor(c2, 3) = c;
    m.nabor(c, k1) = c2;
    // X1 still names c as its neighbour, but the side they shared has gone to c2.
    if (X1 > 0) m.dbfix(X1, c, c2);
    m.nabor(c, k) = 0;
    // On the boundary the work ends here, with both halves of the side left open (neighbour 0).
    if (d <= 0) return;
    const int l = m.which_nabor(d, c);
    if (l == 0) return;
    const int l1 = l % 3 + 1, l2 = l1 % 3 + 1;
    const int L = m.nodix(d, l);
    const int Y1 = m.nabor(d, l1);
    // The cell d runs along the shared side the other way, so its slot l1 holds b and its slot l2
    // holds a. Putting p in l2 leaves d with the half next to b, and d2 becomes (L, p, a).
    m.nodix(d, l2) = p;
    m.remove_nodecell(a, d);
    m.new_nodecell(p, d);
    const int d2 = m.new_triangle(L, p, a, m.cellreg.elem[d]);
    m.cellmat.elem[d2] = m.cellmat.elem[d];
    m.nabor(d2, 1) = c;
    m.nabor(d2, 2) = Y1;
    m.nabor(d2, 3) = d;
    if (Y1 > 0) m.dbfix(Y1, d, d2);
    // The halves are paired crosswise: d lies against c2 along p-b, and d2 against c along a-p.
    // The links must agree in both directions, because the splitting above finds its way back
    // through which_nabor.
    m.nabor(d, l) = c2;
    m.nabor(d, l1) = d2;
    m.nabor(c, k) = d2;
    m.nabor(c2, 1) = d;
}

} // namespace

void NodeFront2d::check_nabors() {
    TRACE_FN("NodeFront2d::check_nabors");
    char text[160];
    for (int c = 1; c <= mesh.ncells; c++) {
        // Bit 0 of the flags marks a live cell, here as for nodes and for the segments of the
        // front.
        if (!(mesh.cellflags.elem[c] & 1)) continue;
        for (int k = 1; k <= 3; k++) {
            if (mesh.nabor(c, k) != 0) continue;
            int a, b;
            mesh.cell_side_nodes(c, k, a, b);
            // An open side is accepted when both its ends have a nonzero nodekind. One end of kind
            // 0 is enough to call the side interior, and there a neighbour of 0 means that two
            // cells were not linked.
            if (mesh.nodekind.elem[a] != 0 && mesh.nodekind.elem[b] != 0) continue;
            const DPoint3 m = mul(add(mesh.pos.elem[a], mesh.pos.elem[b]), 0.5);
            // The midpoint and the cell are both handed over, so show_mesh draws just the
            // surroundings of the open side before the pause.
            show_mesh(monitor, &m, c);
            snprintf(text, sizeof text, "Bad Link at (%g,%g,%g)", m.x, m.y, m.z);
            pause(text, 0);
        }
    }
}

bool NodeFront2d::place_fixed_points() {
    TRACE_FN("NodeFront2d::place_fixed_points");
    if (!domain) return true;
    Domain& d = *domain;
    // The list shrinks as the front absorbs points; a copy is walked.
    LVector points;
    points.copy(d.fixed_points);
    for (int i = 1; i <= points.length(); i++) {
        const int n = points.elem[i];
        // A point that already has cells was taken into the mesh earlier and needs nothing more.
        if (mesh.nodecells[n].length() > 0) continue;
        // The live bit is cleared first and set again only after the point has been put into a
        // cell, so the test after the search can tell whether that happened.
        mesh.nodeflags.elem[n] &= uint8_t(~1);
        const DPoint3& p = mesh.pos.elem[n];
        int best = 0, slot = 0;
        // The start lies below the -1e30 of a degenerate cell, so the first live cell always
        // becomes the candidate and the threshold below decides alone.
        double top = -1e300;
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!(mesh.cellflags.elem[c] & 1)) continue;
            double l[3];
            barycentric(mesh, c, p, l);
            // The slot k of the least coordinate is also the number of the side nearest in that
            // sense. The cell kept is the one whose least coordinate is largest: coordinates (0.2,
            // 0.3, 0.5) score 0.2 with k = 1, while (0.7, 0.4, -0.1) score -0.1 with k = 3 and
            // lose.
            const int k = l[0] <= l[1] && l[0] <= l[2] ? 1 : l[1] <= l[2] ? 2 : 3;
            if (l[k - 1] > top) {
                top = l[k - 1];
                best = c;
                slot = k;
            }
        }
        // The tolerance of 1e-6 works both ways: a point that rounding puts just outside its cell
        // is still taken, and one just inside counts as lying on the side. Coordinates (0.5, 0.5,
        // 0) give top = 0 and split side 3; a top of 0.2 goes to insert_node2.
        if (best && top > -1e-6) {
            // On a side the side's cells are split at the point: inserting it
            // into one cell would leave a cell of no area.
            if (top < 1e-6)
                split_side_at(mesh, best, slot, n);
            else
                CoreRefine::insert_node2(mesh, best, n);
            mesh.nodeflags.elem[n] |= 1;
            mesh.drop_fixed_point(n);
        }
        // A point that found no cell is written to the log, and each joint whose node list starts
        // with this node is reported at its place in the source. The result of the function does
        // not show it.
        if (!(mesh.nodeflags.elem[n] & 1)) {
            fprintf(mesh.log_file(), "UNLINKED FIXED POINT! Node=%d \n ", n);
            for (int j = 1; j <= d.joints.count; j++) {
                const Joint* joint = d.joints[j];
                if (!joint || j > mesh.jnodelist.length() || mesh.jnodelist[j].length() == 0 ||
                    mesh.jnodelist[j].elem[1] != n)
                    continue;
                char text[200];
                snprintf(text, sizeof text, "Unlinked Node at (%g,%g)!\nIs it Outside Domain?",
                         joint->pos.x, joint->pos.y);
                Parse_Error(joint->source, text);
            }
        }
    }
    return true;
}

bool NodeFront2d::check_links(int surface) {
    TRACE_FN("NodeFront2d::check_links");
    // Each node's neighbours as node_neighbours lists them (its cells in
    // order, their nodes in slot order, each once), gathered in place.
    std::vector<int>& links = scratch_nodes;
    // The slots per cell come from the width of the table, so cells with more than three nodes are
    // covered too; an unused slot holds 0 and is skipped below.
    const int vertices = mesh.nodix.cols;
    char text[160];
    for (int n = 1; n <= mesh.nnodes; n++) {
        if (!(mesh.nodeflags.elem[n] & 1)) continue;
        links.clear();
        const LVector& cells = mesh.nodecells[n];
        for (int i = 1; i <= cells.length(); i++) {
            const int* nd = mesh.nodix.row(cells.elem[i]);
            for (int k = 0; k < vertices; k++) {
                const int m = nd[k];
                if (m != n && m != 0 && std::find(links.begin(), links.end(), m) == links.end())
                    links.push_back(m);
            }
        }
        // A live node without neighbours fails the check at once. It also keeps the mean below
        // from dividing by zero.
        if (links.empty()) {
            fprintf(mesh.log_file(), "NODE %d HAS NO LINKS!\n", n);
            mesh.print_mesh(mesh.log_file(), "BAD LINKS");
            return false;
        }
        double total = 0;
        const DPoint3& p = mesh.pos.elem[n];
        for (int m : links)
            total += dist(p, mesh.pos.elem[m]);
        // The threshold is a millionth of the mean distance to the neighbours, so it follows the
        // local size of the mesh. With neighbours at 1, 1 and 1e-7 the mean is about 0.67 and t
        // about 6.7e-7, so the third is reported as a duplicate. That only pauses; the result
        // stays true.
        const double t = 1e-6 * total / int(links.size());
        for (int m : links)
            if (dist(p, mesh.pos.elem[m]) < t) {
                snprintf(text, sizeof text, "Sheet %d Node %d Duplicates Node %d", surface, n, m);
                pause(text, 0);
            }
    }
    return true;
}

int NodeFront2d::relax_hooks(int kind, Evaluator* e) {
    TRACE_FN("NodeFront2d::relax_hooks");
    // Without a domain both surface lists are passed as null and the other overload works on the
    // mesh alone.
    return relax_hooks(kind, domain ? &domain->sheetreg : nullptr,
                       domain ? &domain->gradsheet : nullptr, e);
}

int NodeFront2d::relax_hooks(int kind, const TreeVector* surfaces, const TreeVector* gradients,
                             Evaluator* e) {
    TRACE_FN("NodeFront2d::relax_hooks");
    // Regions copied from the surface below (aligned or merged) keep the copy.
    LVector copied;
    copied.name = "aligned";
    if (domain) {
        // The union is taken once and passed by address to the relaxation and to scan_legs2, so
        // both leave out the same regions and the list has to outlive the loop.
        copied.copy(domain->aligned_regions);
        copied.merge(domain->merged_regions);
    }
    const LVector* aligned = &copied;
    auto relax = [&] {
        mesh.do_relax2(0.01, kind, &mesh.nodescale, surfaces, gradients, e, aligned);
    };
    relax();
    int total = 0;
    // Each pass brings the node sizes up to date where the last relaxation has moved the nodes,
    // lets scan_legs2 change the mesh by those sizes, and relaxes again only if something changed.
    // It ends at the first pass without a change, or after five.
    for (int pass = 1; pass <= 5; pass++) {
        for (int n = 1; n <= mesh.nnodes; n++) {
            // Only live nodes of kind 0 get a new size; the others keep theirs.
            if (!(mesh.nodeflags.elem[n] & 1) || mesh.nodekind.elem[n] != 0) continue;
            const int r = std::max(1, (int)mesh.nbdid.elem[n]);
            // The region number and its size features are members that are set before
            // fspace_feature2 is called for the node. They keep the values of the last node
            // visited when the loop ends.
            region_number = r;
            if (domain && r <= domain->regions.count && domain->regions[r])
                size_features.copy(domain->regions[r]->spaces);
            fspace_feature2(mesh.nodescale.elem[n], mesh.pos.elem[n], e);
        }
        // Without a domain there is nothing to scan, so d is 0 and the loop ends after one pass.
        const int d = domain ? mesh.scan_legs2(aligned) : 0;
        if (d > 0) relax();
        // A stop returns 0 whatever earlier passes have changed, and skips the compression below.
        if (stop_code() > 0) return 0;
        total += d;
        if (d == 0) break;
    }
    // Compression waits until the passes are over and is skipped when no pass changed anything.
    if (total > 0) mesh.mesh_compress(319, false);
    return total;
}

void NodeFront2d::show_mesh(Drawing* dr, const DPoint3* point, int cell) {
    if (!dr) return;
    dr->select_list(1);
    dr->text_center(0.5, 0.5);
    dr->set_font_size(50, 0);
    auto edges = [&](int c) {
        const DPoint3 &a = mesh.pos.elem[mesh.nodix(c, 1)], &b = mesh.pos.elem[mesh.nodix(c, 2)],
                      &d = mesh.pos.elem[mesh.nodix(c, 3)];
        mapped_line(*dr, a, b);
        mapped_line(*dr, b, d);
        mapped_line(*dr, d, a);
    };
    // The box starts inside out, so the first point included sets all four of its limits.
    DRect2 box = {1e300, 1e300, -1e300, -1e300};
    if (point && cell > 0) {
        LVector list;
        list.push(cell);
        // Each pass adds one ring of neighbours. The count is taken before the loop, so cells
        // pushed during a pass are not expanded until the next one; after two passes the list
        // holds the cell, its neighbours and their neighbours.
        for (int pass = 0; pass < 2; pass++) {
            const int count = list.length();
            for (int i = 1; i <= count; i++)
                for (int k = 1; k <= 3; k++) {
                    const int b = mesh.nabor(list.elem[i], k);
                    if (b <= 0 || list_find(list, b)) continue;
                    list.push(b);
                    for (int j = 1; j <= 3; j++)
                        box.include(mapped_point(mesh.pos.elem[mesh.nodix(b, j)]));
                }
        }
        dr->set_window_framed(box, 0, true, "X", "Y");
        for (int i = 1; i <= list.length(); i++)
            if (mesh.cellflags.elem[list.elem[i]] & 1) edges(list.elem[i]);
        dr->text_at(mapped_point(*point), "X");
    } else {
        if (domain) {
            // With a domain the window is its bounds, so the picture keeps one frame as the mesh
            // grows; otherwise it is fitted to the nodes.
            const Bounds& b = domain->tol.bounds;
            box = {b.min.x, b.min.y, b.max.x, b.max.y};
        } else {
            for (int n = 1; n <= mesh.nnodes; n++)
                box.include(mapped_point(mesh.pos.elem[n]));
        }
        dr->set_window_framed(box, 0, true, "X", "Y");
        char number[16];
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!(mesh.cellflags.elem[c] & 1)) continue;
            edges(c);
            // The cell number is written at the mean of the three corners, which lies inside the
            // triangle.
            DPoint2 m = {0, 0};
            for (int j = 1; j <= 3; j++) {
                const DPoint2 q = mapped_point(mesh.pos.elem[mesh.nodix(c, j)]);
                m = {m.x + q.x / 3, m.y + q.y / 3};
            }
            snprintf(number, sizeof number, "%d", c);
            dr->text_at(m, number);
        }
        if (point) dr->text_at(mapped_point(*point), "X");
    }
    dr->message(front->caption.c_str());
    dr->refresh();
}

void NodeFront2d::show_shell(Drawing* dr, const DPoint3* point, bool marks) {
    if (!dr) return;
    plot_frame(*dr, region_number);
    dr->text_center(0.5, 0.5);
    dr->set_font_size(60, 0);
    const FrontMesh& f = *front;
    for (int c = 1; c <= f.ncells; c++) {
        if (!(f.cellflags.elem[c] & 1)) continue;
        const DPoint3 &a = f.pos.elem[f.nodix(c, 1)], &b = f.pos.elem[f.nodix(c, 2)];
        mapped_line(*dr, a, b);
        if (marks) {
            dr->text_at(mapped_point(a), "x");
            dr->text_at(mapped_point(b), "x");
        }
    }
    dr->set_font_size(50, 0);
    // Fixed points leave this list once they are linked, so the circles show those still waiting.
    if (domain)
        for (int i = 1; i <= domain->fixed_points.length(); i++)
            dr->text_at(mapped_point(mesh.pos.elem[domain->fixed_points.elem[i]]), "o");
    dr->set_font_size(40, 0);
    dr->message(front->caption.c_str());
    // The mark is printed twice with slightly shifted centres, which makes it heavier than the x
    // of the front nodes.
    if (point) {
        dr->text_center(0.4, 0.4);
        dr->text_at(mapped_point(*point), "X");
        dr->text_center(0.5, 0.5);
        dr->text_at(mapped_point(*point), "X");
    }
    dr->refresh();
}
