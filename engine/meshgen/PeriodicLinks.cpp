// Periodic images made while a mesh is generated: the nodes of every image
// edge mapped from its master's, and after meshing the sides of each image
// edge linked to its master's sides, the cells across naming each other
// negated.
#include "meshgen/PeriodicLinks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Pairs periodic boundaries in stages that depend on each other. copy_periodics builds each image
// edge's row from its master's, so master rows and joint nodes must exist by then. Once cells and
// side lists are there, map_2d_periodics walks the two rows together and links the sides, while
// map_3d_periodics matches face sides by position, having no such row order. The link is a negated
// cell number in the neighbour table, and split_self_periodics looks for cells whose own negated
// number stands there. Counts or positions that disagree stop the run.
[[noreturn]] void mismatch() {
    Exec_Error("IMAGE LIST MISMATCH");
}

// Returns 0 when the joint is out of range or has no node yet.
int first_node(const CompMesh& m, int joint) {
    return joint >= 1 && joint <= m.jnodelist.length() && m.jnodelist[joint].length() > 0
               ? m.jnodelist[joint].elem[1]
               : 0;
}

} // namespace

void copy_periodics(CompMesh& m) {
    TRACE_FN_HINT("copy_periodics", m.owner_thread);
    Domain& d = *m.domain;
    for (int k = 1; k <= d.periodics.count; k++) {
        const Periodic& map = d.periodics.at(k);
        // Maps flagged zperiodic are left alone by both edge-based functions; map_3d_periodics
        // makes no such exception.
        if (map.zperiodic) continue;
        for (int i = 1; i <= map.edges.count(); i++) {
            const int M = map.edges[i].first, I = map.edges[i].second;
            const Edge* image = d.edges[I];
            const Edge* master = d.edges[M];
            if (!image || !image->live() || !master) continue;
            const int start = first_node(m, image->start), end = first_node(m, image->end);
            m.drop_fixed_point(start);
            m.drop_fixed_point(end);
            // The image runs against its master when the image's start joint is the partner of the
            // master's end joint. The row must still run from the image's own start to its end.
            bool reversed = false;
            for (int j = 1; j <= map.joints.count() && !reversed; j++)
                reversed =
                    map.joints[j].second == image->start && map.joints[j].first == master->end;
            LVector& row = m.enodelist[I];
            // Emptied but with its capacity kept, so a repeated call rebuilds the row instead of
            // appending to it.
            row.resize(0, row.capacity());
            row.push(start);
            const LVector& from = m.enodelist[M];
            const int n = from.length();
            // Inner nodes only, since the ends belong to the joints. With n = 5 and a reversed
            // edge, j = 2, 3, 4 reads master entries 4, 3, 2.
            for (int j = 2; j < n; j++) {
                const int g = from.elem[reversed ? n + 1 - j : j];
                const int node = m.new_node(map.transform[1].apply(m.pos.elem[g]), 0);
                // Kind 2 with the image edge as boundary id marks an edge node, as on an edge laid
                // out directly. The scale is copied unchanged from the master node.
                m.nodekind.elem[node] = 2;
                m.nbdid.elem[node] = I;
                if (m.keepscale) m.nodescale.elem[node] = m.nodescale.elem[g];
                m.set_image_pair(g, node);
                row.push(node);
            }
            if (end) row.push(end);
        }
    }
}

void map_2d_periodics(CompMesh& m) {
    TRACE_FN_HINT("map_2d_periodics", m.owner_thread);
    Domain& d = *m.domain;
    if (!m.validsides) Exec_Error("The periodic sides are linked before the side lists");
    m.keep_side_images();
    char* text = thread_context(m.owner_thread)->text;
    for (int k = 1; k <= d.periodics.count; k++) {
        Periodic& map = d.periodics.at(k);
        if (map.zperiodic) continue;
        // Set afresh on every call; map_3d_periodics gives its maps a tolerance ten times wider.
        map.tolerance = d.tol.geometric;
        for (int i = 1; i <= map.edges.count(); i++) {
            const int M = map.edges[i].first, I = map.edges[i].second;
            const Edge* image = d.edges[I];
            if (!image || !image->live()) continue;
            const Edge* master = d.edges[M];
            if (!master || !master->live()) {
                snprintf(text, ThreadContext::text_size, "Edge %d Images Dead Edge %d", I, M);
                Exec_Error(text);
            }
            const Joint* js = d.joints[image->start];
            const Joint* je = d.joints[image->end];
            // Either end joint being an image is enough to decide the direction, so one missing
            // joint does no harm.
            const bool reversed =
                (js && js->image_of == master->end) || (je && je->image_of == master->start);
            const LVector& Ir = m.enodelist[I];
            const LVector& Mr = m.enodelist[M];
            const int n = Ir.length();
            // Sides are paired by their place in the rows, so rows of different length cannot be
            // linked at all.
            if (n != Mr.length()) {
                fprintf(m.log_file(), "IMAGE EDGES %d AND %d HAVE DIFFERENT NODE COUNTS (%d,%d)\n",
                        I, M, n, Mr.length());
                mismatch();
            }
            int a = 0, b = 0;
            for (int l = 1; l < n; l++) {
                const int h = Ir.elem[l];
                b = Ir.elem[l + 1];
                // h-b is the image side and t-a its partner on the master. With n = 5, reversed, l
                // = 2: h and b are image entries 2 and 3, t and a master entries 4 and 3.
                const int t = reversed ? Mr.elem[n - l + 1] : Mr.elem[l];
                a = reversed ? Mr.elem[n - l] : Mr.elem[l + 1];
                if (!map.image_match(m.pos.elem[t], m.pos.elem[h], 1)) mismatch();
                const int u = m.common_cell(h, b), v = m.common_cell(t, a);
                if (u <= 0 || v <= 0) mismatch();
                // The two cells lie on opposite sides of the joined boundary, so they run along it
                // in opposite directions: h to b in one, a to t in the other. If the image cell
                // runs the other way, both are turned together.
                int ku = m.oriented_side_slot(u, h, b), kv = m.oriented_side_slot(v, a, t);
                if (!ku) {
                    ku = m.oriented_side_slot(u, b, h);
                    kv = m.oriented_side_slot(v, t, a);
                }
                if (!ku || !kv) mismatch();
                // The minus sign tells a periodic neighbour from a cell that really shares the
                // side. Both directions are written, here and in sideimage, so the link can be
                // followed from either end.
                m.nabor(u, ku) = -v;
                m.nabor(v, kv) = -u;
                const int su = m.sidix(u, ku), sv = m.sidix(v, kv);
                m.sideimage.elem[su] = sv;
                m.sideimage.elem[sv] = su;
                m.add_sidecell(su, -v);
                m.add_sidecell(sv, -u);
                if (m.validsiderefs) {
                    // h and t are partner nodes, so the reference nodes of the two sides
                    // correspond under the map.
                    m.srefnode.elem[su] = h;
                    m.srefnode.elem[sv] = t;
                }
            }
            // The loop tests only the first node of each side, so the last pair is tested here. A
            // row of one node never sets a and b, hence the guard.
            if (n > 1 && !map.image_match(m.pos.elem[a], m.pos.elem[b], 1)) mismatch();
        }
    }
}

void map_3d_periodics(CompMesh& m) {
    TRACE_FN_HINT("map_3d_periodics", m.owner_thread);
    Domain& d = *m.domain;
    m.build_enodelist();
    m.build_fnodelist();
    m.build_fsidelist();
    std::vector<uint8_t> done;
    // One mark per leg, with index 0 unused, shared by all maps and faces so that marks set for
    // one face are still seen at the next.
    if (m.validlegrefs) done.assign(size_t(m.nlegs) + 1, 0);
    // Hides the file's own mismatch within this function, so failures here carry the text about
    // NGRID.
    auto mismatch = [] { Exec_Error("Periodic Face meshes don't match. Try a larger NGRID."); };
    for (int k = 1; k <= d.periodics.count; k++) {
        Periodic& map = d.periodics.at(k);
        map.tolerance = 10 * d.tol.geometric;
        for (int q = 1; q <= map.faces.count(); q++) {
            const int F = map.faces[q].first, G = map.faces[q].second;
            // Face pairs without a side list on this mesh are passed over, not treated as a
            // mismatch.
            if (F < 1 || G < 1 || F > m.fsidelist.length() || G > m.fsidelist.length()) continue;
            const LVector &master = m.fsidelist[F], &image = m.fsidelist[G];
            if (master.length() != image.length()) {
                fprintf(m.log_file(), "IMAGE FACES %d AND %d HAVE DIFFERENT SIDE COUNTS (%d,%d)\n",
                        G, F, image.length(), master.length());
                mismatch();
            }
            // The image sides by the cell of their face's centroid: a side's
            // match has its nodes within the tolerance of the mapped nodes, so
            // its centroid lies in a cell next to the mapped centroid's; tried
            // in list order as the scan over the whole face does.
            double size = 0;
            std::vector<DPoint3> centre(size_t(image.length()) + 1);
            for (int i = 1; i <= image.length(); i++) {
                int c, slot, n[3], l[3];
                m.face_of_side(image[i], c, slot, n, l);
                DPoint3 sum = {0, 0, 0};
                for (int j = 0; j < 3; j++)
                    if (n[j])
                        sum = {sum.x + m.pos.elem[n[j]].x / 3, sum.y + m.pos.elem[n[j]].y / 3,
                               sum.z + m.pos.elem[n[j]].z / 3};
                centre[size_t(i)] = sum;
                // One side per triangle is measured, as the sum of its coordinate differences,
                // which is never less than its true length.
                if (n[0] && n[1])
                    size = std::max(size, std::fabs(m.pos.elem[n[0]].x - m.pos.elem[n[1]].x) +
                                              std::fabs(m.pos.elem[n[0]].y - m.pos.elem[n[1]].y) +
                                              std::fabs(m.pos.elem[n[0]].z - m.pos.elem[n[1]].z));
            }
            // The lower bound of four tolerances keeps centroids that differ by no more than the
            // tolerance within neighbouring cubes, even on a very fine mesh.
            const double cube = std::max(size, 4 * map.tolerance);
            // Neighbouring cells are reached by index: p + cube can round onto
            // a cell boundary and skip the cell next to p.
            auto cell_of = [&](const DPoint3& p) {
                // floor, not a plain cast, keeps cubes equally wide across zero: with cube 0.5, x
                // = -0.1 gives -1 and x = 1.2 gives 2, while a cast would put -0.1 into cube 0.
                return std::array<int64_t, 3>{int64_t(std::floor(p.x / cube)),
                                              int64_t(std::floor(p.y / cube)),
                                              int64_t(std::floor(p.z / cube))};
            };
            auto key = [](int64_t i, int64_t j, int64_t l) {
                // Each index keeps its low 21 bits, so -1 becomes 2097151 and three fit into 63
                // bits. Cubes 2097152 apart share a key, which only adds candidates:
                // match_3d_images still decides.
                return (i & 0x1FFFFF) << 42 | (j & 0x1FFFFF) << 21 | (l & 0x1FFFFF);
            };
            std::unordered_map<int64_t, std::vector<int>> cells;
            for (int i = 1; i <= image.length(); i++) {
                const auto c = cell_of(centre[size_t(i)]);
                cells[key(c[0], c[1], c[2])].push_back(i);
            }
            std::vector<int> near;
            for (int i = 1; i <= master.length(); i++) {
                const int s = master[i];
                int c, slot, n[3], l[3];
                m.face_of_side(s, c, slot, n, l);
                DPoint3 sum = {0, 0, 0};
                for (int j = 0; j < 3; j++) {
                    // Master nodes go through the map first, so this centroid is compared where
                    // the image lies.
                    const DPoint3 q = n[j] ? map.transform[1].apply(m.pos.elem[n[j]]) : sum;
                    sum = {sum.x + q.x / 3, sum.y + q.y / 3, sum.z + q.z / 3};
                }
                near.clear();
                const auto at = cell_of(sum);
                for (int dx = -1; dx <= 1; dx++)
                    for (int dy = -1; dy <= 1; dy++)
                        for (int dz = -1; dz <= 1; dz++) {
                            auto it = cells.find(key(at[0] + dx, at[1] + dy, at[2] + dz));
                            if (it != cells.end())
                                near.insert(near.end(), it->second.begin(), it->second.end());
                        }
                // Candidates arrive cube by cube, say 7, 12, 3; sorting brings back list order, so
                // the first match does not depend on the cubes.
                std::sort(near.begin(), near.end());
                near.erase(std::unique(near.begin(), near.end()), near.end());
                bool matched = false;
                for (int j : near)
                    if (m.match_3d_images(s, image[j], k, true, m.validlegrefs ? &done : nullptr)) {
                        matched = true;
                        break;
                    }
                if (!matched) mismatch();
            }
        }
    }
}

// Each pass splits one cell and starts the search again from cell 1, because a split changes cells
// and neighbours. The normal way out is the return once no live cell has two self-linked slots.
void split_self_periodics(CompMesh& m) {
    TRACE_FN_HINT("split_self_periodics", m.owner_thread);
    // The leg of a node-slot pair (p < q).
    static const int leg_of[5][5] = {
        {0, 0, 0, 0, 0}, {0, 0, 3, 2, 4}, {0, 3, 0, 1, 5}, {0, 2, 1, 0, 6}, {0, 4, 5, 6, 0}};
    for (int guard = 0; guard <= m.ncells + 1; guard++) {
        int cell = 0, p = 0, q = 0;
        for (int c = 1; c <= m.ncells && !cell; c++) {
            if (!m.is_live_cell(c)) continue;
            int slots[4], count = 0;
            for (int k = 1; k <= 4; k++)
                if (m.nabor(c, k) == -c) slots[count++] = k;
            // Slots were gathered in rising order, so p < q holds for the table. Slots 1, 3 and 4
            // give p = 1, q = 3 and leg 2; what remains is left to a later pass.
            if (count >= 2) cell = c, p = slots[0], q = slots[1];
        }
        if (!cell) return;
        const int a = m.nodix(cell, p), b = m.nodix(cell, q);
        CoreRefine::SplitLevel level(m, m.validlegs ? m.legix(cell, leg_of[p][q]) : 0);
        // gather_ring has to run first, since split_cell3 works with the same entry. Only results
        // below -1 count as failure here; -1 goes on to the split.
        if (CoreRefine::gather_ring(m, a, b, level.entry) < -1 ||
            !CoreRefine::split_cell3(m, a, b, level.entry))
            Exec_Error("A cell that is its own periodic neighbour could not be split");
    }
}
