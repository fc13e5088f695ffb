// Pictures of a two-dimensional mesh: its cells filled in a colour by a number
// per cell (normally the region), or their sides as lines, curved cells curved.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "canvas/Drawing.h"
#include "fe/LocalCoords.h"
#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"

namespace {

// The largest value of the colour list (the smallest 32-bit integer for none).
int largest_colour(const LVector& colours) {
    // Starting from INT_MIN and not 0 lets a list of negative values, such as -5 and -2, give -2.
    int high = INT_MIN;
    for (int i = 1; i <= colours.length(); i++)
        high = std::max(high, colours[i]);
    return high;
}

} // namespace

// Draws every live cell at the mesh's own positions, as region 0 stands for no selection in
// draw_mesh. Without positions it returns before the window is touched.
void CoreMesh::show_mesh(Drawing& d, const DRect2& window, const char* x_title, const char* y_title,
                         const LVector& colours, bool fill) {
    TRACE_FN("CoreMesh::show_mesh");
    if (pos.length() == 0) return;
    const int n = largest_colour(colours);
    d.set_window_framed(window, 0, true, x_title ? x_title : "", y_title ? y_title : "");
    if (d.style) d.pen_color(d.style->first_color);
    draw_mesh(d, pos, colours, 0, fill, n);
}

// As show_mesh, but for one region and with positions from the caller, which must be indexed by
// the mesh's node numbers. The top of the colour scale comes from the whole list, not just from
// the cells of this region.
void CoreMesh::show_region_mesh(Drawing& d, int region, const DRect2& box,
                                const DPoint3Vector& positions, const char* x_title,
                                const char* y_title, const LVector& colours, bool fill) {
    TRACE_FN("CoreMesh::show_region_mesh");
    if (positions.length() == 0) return;
    const int n = largest_colour(colours);
    d.set_window_framed(box, 0, true, x_title ? x_title : "", y_title ? y_title : "");
    if (d.style) d.pen_color(d.style->first_color);
    draw_mesh(d, positions, colours, region, fill, n);
}

void CoreMesh::draw_mesh(Drawing& d, const DPoint3Vector& P, const LVector& colours, int r,
                         bool fill, int n) {
    TRACE_FN("CoreMesh::draw_mesh");
    context.set_mesh(*this);
    auto at = [&](int node) {
        const DPoint3& p = P[node];
        return DPoint2{p.x, p.y};
    };
    auto colour_of = [&](int c) {
        // Cells past the end of the list take value 0: with 10 entries, cell 11 is coloured as 0.
        const int v = c <= colours.length() ? colours[c] : 0;
        return PlotStyle::level_color(d.style, v, n);
    };
    auto selected = [&](int c) { return is_live_cell(c) && (r == 0 || cellreg[c] == r); };
    if (fill) {
        const bool curved_sides = validsides && bulge.length() > 0;
        for (int j = 1; j <= ncells; j++) {
            if (!selected(j)) continue;
            const DPoint2 A = at(nodix(j, 1)), B = at(nodix(j, 2)), C = at(nodix(j, 3));
            // Filling treats a live cell of region 0 as an error; the line drawing further down
            // makes no such check.
            if (cellreg[j] == 0) Exec_Error("ZERO REGION");
            const int colour = colour_of(j);
            const int edge = palette_black;
            if (curved_sides && (cellflags[j] & mesh_flag::curved)) {
                // The middle of a side is the mean of its ends plus the side's bulge: ends (0,0)
                // and (2,0) with bulge (0,0.1) give (1,0.1). A side number outside the bulge list
                // adds nothing, which leaves the side straight.
                auto mid = [&](const DPoint2& p, const DPoint2& q, int side) {
                    const int s = std::abs(sidix(j, side));
                    const DPoint3 b = s >= 1 && s <= bulge.length() ? bulge[s] : DPoint3{0, 0, 0};
                    return DPoint2{(p.x + q.x) / 2 + b.x, (p.y + q.y) / 2 + b.y};
                };
                // Side k lies opposite corner k, hence side 3 between A and B, 1 between B and C,
                // and 2 between C and A.
                d.fill_cell6(A, mid(A, B, 3), B, mid(B, C, 1), C, mid(C, A, 2), colour, edge, 7);
            } else {
                d.fill_triangle(A, B, C, colour, edge, 7);
            }
        }
        return;
    }
    for (int k = 1; k <= ncells; k++) {
        if (!selected(k)) continue;
        // The context must hold this cell before map_point is called for its bent sides.
        load_cell(context, k);
        d.pen_color(colour_of(k));
        const bool bent = curved && (cellflags[k] & mesh_flag::curved);
        for (int m = 1; m <= 3; m++) {
            // For the whole mesh a shared side is drawn once, by the cell with the higher number:
            // of cells 4 and 7, cell 7 draws it. For a single region each side is drawn, since the
            // neighbour may not be selected.
            if (r <= 0 && nabor(k, m) >= k) continue;
            const int a = tri_side_nodes[m][0], e = tri_side_nodes[m][1];
            d.move_to(at(nodix(k, a)));
            if (bent)
                for (double t : {0.25, 0.5, 0.75}) {
                    // At t = 0.25 node a has weight 0.75 and node e 0.25, so the three points run
                    // from a to e and split the side into four pieces.
                    LocalCoords l;
                    l.lam[a - 1] = 1 - t;
                    l.lam[e - 1] = t;
                    DPoint3 q;
                    context.map_point(q, l);
                    d.draw_to({q.x, q.y});
                }
            d.draw_to(at(nodix(k, e)));
        }
    }
}
