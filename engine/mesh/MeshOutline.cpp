// The mesh outline behind line and time plots.
#include <cstdlib>

#include "canvas/Drawing.h"
#include "containers/Bounds.h"
#include "fe/LocalCoords.h"
#include "mesh/CoreMesh.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"
#include "style/ViewPoint.h"

// The dimension picks the picture: axes around the bounding box in 3D, one line per live cell in
// 1D, and in 2D just the sides that have no neighbour or part two regions.
void CoreMesh::draw_outline(Drawing& d, Bounds& b, ViewPoint& view, const char* x_title,
                            const char* y_title, const char* z_title) {
    TRACE_FN("CoreMesh::draw_outline");
    d.pen_color(palette_black);
    if (dim == 3) {
        // The caller's b grows to take in the mesh's bounds; for 1D and 2D meshes it is used as
        // passed in.
        b.include(bounds[0]);
        b.include(bounds[1]);
        b.update();
        d.set_3d_window(b, 0, false, false, 1);
        d.set_viewpoint(view);
        DRect3 box = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        d.draw_3d_axes(box, x_title, y_title, z_title, false);
        return;
    }
    const DRect2 window = {b.min.x, b.min.y, b.max.x, b.max.y};
    d.set_window_padded(window, 0, dim == 2);
    if (dim == 1) {
        for (int c = 1; c <= ncells; c++) {
            if (!is_live_cell(c)) continue;
            const DPoint3 &p = pos[nodix(c, 1)], &q = pos[nodix(c, 2)];
            d.line(p.x, p.y, q.x, q.y);
        }
        return;
    }
    if (dim != 2) return;
    for (int c = 1; c <= ncells; c++) {
        if (!is_live_cell(c)) continue;
        const bool bent = curved && (cellflags[c] & mesh_flag::curved);
        if (bent) {
            if (context.geometry_kind != xbasis) context.set_mesh(*this);
            load_cell(context, c);
        }
        for (int k = 1; k <= 3; k++) {
            // The sign is dropped, and a neighbour of 0 or above ncells counts as none. A side
            // between regions 1 and 2 is drawn twice, once from each cell.
            const int nb = std::abs(nabor(c, k));
            if (nb > 0 && nb <= ncells && cellreg[nb] == cellreg[c]) continue;
            const int a = tri_side_nodes[k][0], e = tri_side_nodes[k][1];
            const DPoint3 &p = pos[nodix(c, a)], &q = pos[nodix(c, e)];
            if (!bent) {
                d.line(p.x, p.y, q.x, q.y);
                continue;
            }
            // Half the weight on each end node maps to the middle of the side, so a bent side
            // becomes two straight pieces. This relies on load_cell having run for c.
            LocalCoords l;
            l.lam[a - 1] = 0.5;
            l.lam[e - 1] = 0.5;
            DPoint3 m;
            context.map_point(m, l);
            d.line(p.x, p.y, m.x, m.y);
            d.line(m.x, m.y, q.x, q.y);
        }
    }
}
