// The surface stage of an extrusion's mesh: the driver (newmesh3 up to the
// layers), the binding of each sheet to its sub-domain, the proximity
// refinement of thin layers, the copy of the sheets' nodes into the
// three-dimensional mesh and the layer volumes.
#include "extrusion/ExtrusionMesher.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "domain/DomainSpec.h"
#include "style/PlotStyle.h"
#include "evaluation/Evaluator.h"
#include "extrusion/NodeGrid.h"
#include "geometry/DomainPictures.h"
#include "geometry/ExtrudedDomain.h"
#include "geometry/SizeFeatures.h"
#include "geometry/SurfaceFunctions.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "meshgen/MeshCompletion.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/Tree.h"

namespace {

double dist(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Half the length of the cross product of two sides, so a tilted triangle gets its true area and
// the order of the corners does not matter. Corners (0,0,0), (1,0,0), (0,1,0) give 0.5.
double triangle_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

} // namespace

// The mesh must already have its domain here, because d3 is taken from behind m.domain.
ExtrusionMesher::ExtrusionMesher(DomainSpec& spec, CompMesh& m, const DomainContext& context)
    : s(spec), d3(*m.domain), M(m), ctx(context) {
    regioncount.name = "regioncount";
}

ExtrusionMesher::~ExtrusionMesher() = default;

// Gives the mesh of sheet k as a reference, so callers need no null test of their own. The final
// dereference relies on Exec_Error not returning.
CompMesh& ExtrusionMesher::sheet_mesh(int k) const {
    CompMesh* m = s.sheet_mesh(k);
    if (!m) Exec_Error("A surface of the extrusion has no mesh");
    return *m;
}

void ExtrusionMesher::show_domain(const char* caption) const {
    DomainPictures::show_3d({&d3}, ctx, caption, nullptr);
}

void ExtrusionMesher::show_reviewed_domain() {
    // The built domain into the graphics file: the run's own drawing, or one
    // made for the picture (the console has none).
    PlotStyle style;
    // Declared at function level because shown.drawing only borrows the pointer: the drawing must
    // still exist when put_picture reads it at the end.
    std::unique_ptr<Drawing> own;
    DomainContext shown = ctx;
    if (!shown.drawing) {
        own = std::make_unique<Drawing>(nullptr, &style);
        shown.drawing = own.get();
    }
    DomainPictures::show_3d({&d3}, shown, "Extruded Domain", nullptr);
    if (ctx.problem) ctx.problem->put_picture(*shown.drawing, "Extruded Domain");
}

// Runs the surface stage in a fixed order: sizes, empty sheet meshes, edges, alignment, interiors,
// volumes, proximity, and last the copy into M. Each step works on what the earlier ones left in
// the sheets, so steps cannot be swapped freely.
void ExtrusionMesher::mesh_surfaces() {
    TRACE_FN("DomainSpec::mesh_surfaces");
    const int N = s.surface_total();
    ExtrudedDomain build(s, ctx, &d3);
    SurfaceFunctions functions(s, ctx);
    // Indexed from 1 to N. A count of 0 marks a sheet that is neither gridded nor copied into M,
    // though it still gets a mesh object and a bound domain.
    regioncount.resize(N, N);
    regioncount.fill(0);
    for (int k = 1; k <= N; ++k) {
        regioncount[k] = (uint16_t)build.surface_density(k);
        SizeFeatures(*s.sheet(k), ctx).build_features(ctx.ngrid(), k);
    }
    ctx.progress_start("Mix Scales", 2 * N);
    // One sweep up and one down, so that what a step changes can be picked up by the following
    // steps in either direction through the stack.
    for (int k = 1; k < N; ++k)
        build.mix_edge_scale(k);
    for (int k = N - 1; k >= 1; --k)
        build.mix_edge_scale(k);
    ctx.progress_idle();
    if (ctx.regular_mesh()) {
        ctx.progress_start("Table Sheets", N);
        functions.table_sheets();
        ctx.progress_idle();
    }
    s.sheetmeshes.clear();
    // The null entry in slot 0 makes position k hold sheet k, matching the numbering from 1 used
    // everywhere else.
    s.sheetmeshes.push_back(owned_null<CompMesh>());
    for (int k = 1; k <= N; ++k) {
        // Sheets with no regions get a mesh too, since later loops ask sheet_mesh for every k and
        // it raises an error when there is none.
        auto* sheet = new CompMesh(M.problem, true, M.keepsideimage != 0);
        sheet->owner_thread = M.owner_thread;
        sheet->problem_pause_quit = M.problem_pause_quit;
        sheet->problem_test_interrupt = M.problem_test_interrupt;
        sheet->debug_compmesh = M.debug_compmesh;
        sheet->warpall = M.warpall;
        sheet->axis = s.axial ? s.rotation_axis : 0;
        sheet->set_basis(2, 1, 1);
        s.sheetmeshes.push_back(make_owned(sheet));
    }
    ctx.progress_start("Grid Edges", N);
    for (int k = 1; k <= N; ++k) {
        // Must run in ascending k: the matching inside looks only at live edges of sheet k - 1,
        // whose unused edges were switched off by the call before.
        surface_domain(k);
        if (regioncount[k] > 0) {
            CompMesh& sheet = sheet_mesh(k);
            sheet.assign_joint_nodes();
            grid_edges(sheet, k, ctx);
        }
        ctx.progress_update(k);
    }
    ctx.progress_idle();
    if (!s.axial) {
        ctx.progress_start("Align", 2 * N);
        for (int k = 1; k < N; ++k)
            align_edges(k, true);
        for (int k = N - 1; k >= 1; --k)
            align_edges(k, false);
        ctx.progress_idle();
    }
    if (ctx.domain_only()) {
        show_domain("DomainSpec");
        ctx.pause("DomainSpec", true);
    }
    // Interiors are gridded only after both alignment sweeps have finished with the edges.
    for (int k = 1; k <= N; ++k) {
        if (regioncount[k] == 0) continue;
        grid_surface(sheet_mesh(k), k, ctx);
        if (s.align_all && k == 1 && M.curved) broken_sheets();
        s.tol.bounds.include_box(s.sheet(k)->tol.bounds);
    }
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    M.axis = s.axial ? s.rotation_axis : 0;
    // The sheets' nodes go to Cartesian coordinates before the volumes are taken, because
    // layer_volume measures areas and distances from the axis directly on the stored positions.
    // Clearing the sheet's axis goes with the conversion, while M keeps its own.
    if (s.axial && metric) {
        for (int k = 1; k <= N; ++k) {
            CompMesh& sheet = sheet_mesh(k);
            for (int n = 1; n <= sheet.nnodes; ++n)
                sheet.pos.elem[n] = metric->to_cartesian(sheet.pos.elem[n]);
            sheet.axis = 0;
        }
        functions.rotate_sheetfuns(d3);
    }
    double total = 0;
    for (int k = 1; k < N; ++k)
        total += layer_volume(k);
    M.totalmeasure = total;
    // Fewer than two sheets means there is no layer at all. Writing the test as !(total > 0) also
    // catches a total that is not a number.
    if (N < 2 || !(total > 0)) Parse_Error("Domain is Empty!");
    for (int k = 1; k < N; ++k)
        check_pinchouts(k);
    for (int k = N - 1; k >= 1; --k)
        check_pinchouts(k);
    if (ctx.proximity() && !s.align_all && !s.axial) {
        proximity(N, ctx.grow3d());
        // Proximity refines the sheets cell by cell, so the edges are gone over again in both
        // directions before any node is copied.
        for (int k = 1; k < N; ++k)
            align_edges_split(k);
        for (int k = N - 1; k >= 1; --k)
            align_edges_split(k);
    }
    // Ascending order matters: each sheet is compared with the nodes already in M, and a partial
    // merge found on sheet k is reported against layer k - 1.
    for (int k = 1; k <= N; ++k) {
        if (regioncount[k] == 0) continue;
        copy_surface_nodes(k);
        ctx.interrupt();
    }
}

// Prepares sheet k for gridding: ties its mesh to its domain, switches off edges and joints whose
// region lists fail the test, then pairs edges around aligned or merged regions with edges of the
// sheet below.
void ExtrusionMesher::surface_domain(int k) {
    TRACE_FN("DomainSpec::surface_domain");
    Domain& S = *s.sheet(k);
    CompMesh& sheet = sheet_mesh(k);
    sheet.domain = &S;
    sheet.maxdim = 3;
    sheet.axis = s.axial ? s.rotation_axis : 0;
    S.tol = s.tol;
    for (int e = 1; e <= S.edges.count; ++e) {
        Edge& edge = S.edges.at(e);
        if (edge.live() && !ExtrudedDomain::test_reglist(S, edge.regions, "Edge", e, &edge.source))
            edge.flags &= ~(uint32_t)edge_live;
    }
    for (int j = 1; j <= S.joints.count; ++j) {
        Joint& joint = S.joints.at(j);
        if (joint.live &&
            !ExtrudedDomain::test_reglist(S, joint.regions, "Joint", j, &joint.source))
            joint.live = 0;
    }
    // The lowest sheet has nothing beneath it to match.
    if (k <= 1) return;
    const Domain& below = *s.sheet(k - 1);
    ExtrudedDomain build(s, ctx, &d3);
    for (int e = 1; e <= S.edges.count; ++e) {
        Edge& edge = S.edges.at(e);
        if (!edge.live()) continue;
        // Tells for each side of the edge whether it borders an aligned or merged region; a side
        // without a region never counts.
        bool counts[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            const int r = edge.side[side];
            counts[side] = r > 0 && (S.aligned_regions.find(r) || S.merged_regions.find(r));
        }
        if (counts[0] || counts[1]) {
            int h = 0;
            // Takes the first live edge below whose start and end both map to this edge's start
            // and end. Direction counts: if an edge below maps to joints 2 and 5, it matches an
            // edge running from 2 to 5, not one from 5 to 2.
            for (int t = 1; t <= below.edges.count && !h; ++t) {
                const Edge& low = below.edges.at(t);
                if (low.live() && build.match_joint(S, below.joints.at(low.start)) == edge.start &&
                    build.match_joint(S, below.joints.at(low.end)) == edge.end)
                    h = t;
            }
            if (!h) {
                align_failure(e, k - 1);
                continue;
            }
            edge.match_below = h;
            for (int side = 0; side < 2; ++side) {
                if (!counts[side]) continue;
                const int r = edge.side[side];
                // A merged region's number is kept on the edge; a region that is only aligned
                // leaves 0.
                edge.surface_region = S.merged_regions.find(r) ? r : 0;
                Region& reg = *S.regions[r];
                reg.below = ExtrudedDomain::match_region(below, reg);
            }
        }
        // With align_all every live edge needs a partner below, including those that border no
        // aligned or merged region.
        if (s.align_all && edge.match_below == 0) align_failure(e, k - 1);
    }
}

// Integrates the layer's thickness over the cells of its upper sheet, one sample at each centroid.
// A cell of area 0.5 with heights 3 above and 1 below adds (3 - 1) * 0.5 = 1.
double ExtrusionMesher::layer_volume(int k) {
    TRACE_FN("DomainSpec::layer_volume");
    CompMesh& top = sheet_mesh(k + 1);
    const Domain &D1 = *s.sheet(k), &D2 = *s.sheet(k + 1), &L = *s.layer(k);
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    // The angle between the two sheets, used only by the axial branch.
    const double turn = D2.largest_angle - D1.largest_angle;
    double sum = 0;
    for (int c = 1; c <= top.ncells; ++c) {
        if (!top.is_live_cell(c)) continue;
        const DPoint3 &a = top.pos.elem[top.nodix(c, 1)], &b = top.pos.elem[top.nodix(c, 2)],
                      &q = top.pos.elem[top.nodix(c, 3)];
        DPoint3 centre = {(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3, (a.z + b.z + q.z) / 3};
        const double area = triangle_area(a, b, q);
        if (s.axial && metric) {
            // The cell swept through the layer's turn: its area times the path of
            // its centroid about the axis (Pappus), its distance from the axis
            // times the angle.
            const double r = s.rotation_axis == 'x' ? std::hypot(centre.y, centre.z)
                                                    : std::hypot(centre.x, centre.z);
            // An area of 2 at distance 3 turned by 0.5 adds 3. The absolute value makes the sense
            // of the turn irrelevant.
            sum += area * r * std::fabs(turn);
            continue;
        }
        const int lr = L.find_region(centre);
        const int R = DomainSpec::map_at(s.layeregmap, k, lr);
        // Only included regions have volume. The test for R = 0 must come first, as R indexes the
        // region list.
        if (!R || d3.regions[R]->kind != includereg) continue;
        const int r2 = top.cellreg.elem[c];
        const int r1 = D1.find_region(centre);
        if (!r1) continue;
        // The difference is not clamped, so a cell where the sheets cross lowers the sum.
        sum += (surface_height(D2, r2, centre, ctx.evaluator) -
                surface_height(D1, r1, centre, ctx.evaluator)) *
               area;
    }
    return sum;
}

// Repeats until a whole pass splits no cell, at most five times. An inner sheet is visited twice
// in a pass, as the upper side of one layer and the lower side of the next, so refinement can
// spread through the stack.
void ExtrusionMesher::proximity(int N, double g) {
    TRACE_FN("DomainSpec::proximity");
    for (int pass = 1; pass <= 5; ++pass) {
        int split = 0;
        for (int j = 1; j < N; ++j) {
            CompMesh &lower = sheet_mesh(j), &upper = sheet_mesh(j + 1);
            // Node counts are taken before the pass, which may add nodes to both sheets;
            // fix_boundaries can then tell the new ones by their higher numbers.
            const int n1 = lower.nnodes, n2 = upper.nnodes;
            split += proximity_pass(g, j);
            fix_boundaries(lower, n1, ctx);
            fix_boundaries(upper, n2, ctx);
        }
        if (split == 0) break;
    }
}

// Refines both sheets of layer k where they lie close together and returns the number of cells
// split. The upper sheet is treated second and so sees the lower one already refined.
int ExtrusionMesher::proximity_pass(double g, int k) {
    TRACE_FN("DomainSpec::proximity_pass");
    CompMesh &lower = sheet_mesh(k), &upper = sheet_mesh(k + 1);
    const Domain &D1 = *s.sheet(k), &D2 = *s.sheet(k + 1), &L = *s.layer(k);
    int split = 0;
    auto pass = [&](CompMesh& a, const Domain& Da, CompMesh& b, const Domain& Db, bool from_lower) {
        if (a.nnodes == 0 || b.nnodes == 0) return;
        // Built once for the whole loop, which holds because a pass changes only mesh a and leaves
        // b as it is.
        NodeGrid other(b, b.nnodes, 0);
        for (int n = 1; n <= a.nnodes; ++n) {
            // Interior nodes only; nodes on joints and edges keep their scale.
            if (!a.is_live_node(n) || a.nodekind.elem[n] != 0) continue;
            DPoint3& p = a.pos.elem[n];
            const int r = a.nbdid.elem[n];
            // The height is written back into the node through the reference p, so the distance to
            // the other sheet is measured from the actual surface.
            const double za = surface_height(Da, r, p, ctx.evaluator);
            p.z = za;
            if (const int r2 = Db.find_region(p)) {
                const double zb = surface_height(Db, r2, p, ctx.evaluator);
                // The sign is chosen so that dz is upper minus lower in both directions, and a
                // negative value means crossed sheets.
                const double dz = from_lower ? zb - za : za - zb;
                // With a tolerance of 0.001, a dz of -0.0005 passes and -0.01 is reported, unless
                // the layer's region there is pinched out.
                if (dz < -s.tol.geometric) {
                    const int lr = L.find_region(p);
                    const int R = DomainSpec::map_at(s.layeregmap, k, lr);
                    if (R && d3.regions[R]->kind != pinchedreg) {
                        FILE* log = ctx.log();
                        std::fprintf(log, "NODE %d (%g,%g,%g) Z2=%g DZ=%g\n", n, p.x, p.y,
                                     from_lower ? za : zb, from_lower ? zb : za, dz);
                        std::fprintf(log,
                                     from_lower ? "D1.REG=%d DLAYER.REG=%d DLAYER.KIND=%d\n"
                                                : "D2.REG=%d DLAYER.REG=%d DLAYER.KIND=%d\n",
                                     r, lr, d3.regions[R]->kind);
                        std::fprintf(log, "FUZZ=%g\n", s.tol.geometric);
                        std::fprintf(log, "SHEETFUN ");
                        if (const Tree* f = Db.surface_function) Tree::pretty_print(f, log);
                        std::fprintf(log, "\n");
                        ExtrudedDomain(s, ctx, &d3).cross_layers(k, p, dz, "are crossed", nullptr);
                    }
                }
            }
            double d = 0;
            // The scale may grow by g per unit of distance from the nearest opposite node: with g
            // = 2, d = 0.1 and a scale of 0.05 there, the limit is 0.25. It only ever shrinks, and
            // stays as it was if no node is found.
            if (const int q = other.nearest(p, d))
                a.nodescale.elem[n] = std::min(a.nodescale.elem[n], g * d + b.nodescale.elem[q]);
        }
        // The count is fixed before splitting, so cells appended by subdivide_cell wait for the
        // next pass.
        const int cells = a.ncells;
        for (int c = 1; c <= cells; ++c) {
            if (!a.is_live_cell(c)) continue;
            const int i = a.nodix(c, 1), j = a.nodix(c, 2), l = a.nodix(c, 3);
            const double scale =
                (a.nodescale.elem[i] + a.nodescale.elem[j] + a.nodescale.elem[l]) / 3;
            // A mean scale of 0.5 gives a limit of 0.2165, and a larger cell is split. Only splits
            // that succeed are counted, since the count decides whether another pass runs.
            if (0.866 * scale * scale <
                    triangle_area(a.pos.elem[i], a.pos.elem[j], a.pos.elem[l]) &&
                CoreRefine::subdivide_cell(a, c))
                ++split;
        }
    };
    pass(lower, D1, upper, D2, true);
    pass(upper, D2, lower, D1, false);
    ctx.interrupt();
    return split;
}

// Adds sheet k's live nodes to M, reusing a node of an earlier sheet where one coincides, and
// records each node's number in M in nodeassign. It then hands the edge scales on to the edges of
// the extrusion.
void ExtrusionMesher::copy_surface_nodes(int k) {
    TRACE_FN("DomainSpec::copy_surface_nodes");
    CompMesh& S = sheet_mesh(k);
    const Domain& SD = *s.sheet(k);
    const int m0 = M.nnodes;
    M.reserve_nodes(M.nnodes + S.nnodes);
    S.nodeassign.name = "nodeassign";
    S.nodeassign.resize(S.nnodes, S.nnodes);
    // A 0 remains for dead nodes of the sheet.
    S.nodeassign.fill(0);
    if (M.jnodelist.length() < d3.joints.count || M.enodelist.length() < d3.edges.count)
        Exec_Error("The surface nodes need the joint and edge node lists of the extrusion's mesh");
    // Per region of the surface: how many of its interior nodes are new, how many
    // land on nodes already made, and where one of those lies.
    std::vector<int> fresh((size_t)SD.regions.count + 1, 0), merged(fresh);
    std::vector<DPoint3> merged_at((size_t)SD.regions.count + 1, {0, 0, 0});
    std::vector<double> tolerance((size_t)S.nnodes + 1, 0);
    double widest = 0;
    LVector nbrs;
    for (int i = 1; i <= S.nnodes; ++i) {
        if (!S.is_live_node(i)) continue;
        double c = 1e300;
        S.node_neighbours(nbrs, i);
        for (int n : nbrs)
            c = std::min(c, dist(S.pos.elem[i], S.pos.elem[n]));
        // A thousandth of the distance to the nearest neighbour, so merging cannot bridge a cell:
        // 0.2 gives 0.0002. A node without neighbours gets 0.
        tolerance[(size_t)i] = c < 1e300 ? 0.001 * c : 0;
        widest = std::max(widest, tolerance[(size_t)i]);
    }
    // The nodes of the surfaces copied before (m0 of them) by grid cell.
    const NodeGrid earlier(M, m0, widest);
    LVector regions; // the region of each cell of the sheet, made at the first joint
    regions.name = "cellregions";
    for (int i = 1; i <= S.nnodes; ++i) {
        if (!S.is_live_node(i)) continue;
        const DPoint3& p = S.pos.elem[i];
        // The search covers only the first m0 nodes, so nodes of one sheet are never merged with
        // each other.
        int j = m0 > 0 ? earlier.within(p, tolerance[(size_t)i]) : 0;
        if (!j) j = M.new_node(p, 0);
        S.nodeassign[i] = j;
        if (M.keepscale) M.nodescale.elem[j] = S.nodescale.elem[i];
        const int kind = S.nodekind.elem[i], id = S.nbdid.elem[i];
        // A merged node keeps the kind, boundary number and list entries it got from the earlier
        // sheet. Only interior ones are counted for the partial merge test.
        if (j <= m0) {
            if (kind == 0 && id >= 1 && id <= SD.regions.count) {
                ++merged[(size_t)id];
                merged_at[(size_t)id] = M.pos.elem[j];
            }
            continue;
        }
        switch (kind) {
        case 0:
            // An interior node of the sheet lies on a face of the extrusion, hence kind 3 and a
            // number from the face map.
            M.nodekind.elem[j] = 3;
            M.nbdid.elem[j] = DomainSpec::map_at(s.sheetfacemap, k, id);
            if (id >= 1 && id <= SD.regions.count) ++fresh[(size_t)id];
            break;
        case 1: {
            const int J = DomainSpec::map_at(s.sheetjointmap, k, id);
            M.nodekind.elem[j] = 1;
            M.nbdid.elem[j] = J;
            if (!J) break;
            M.jnodelist[J].push(j);
            const Joint& joint = d3.joints.at(J);
            // The joint's node is also an end node of each live edge meeting there, so it joins
            // all their rows.
            for (int e : joint.edges)
                if (d3.edges.at(e).live() && e <= M.enodelist.length()) M.enodelist[e].push(j);
            // A joint around which one region's cells fall into separate fans.
            if (regions.length() == 0) {
                regions.resize(S.ncells, S.ncells);
                for (int c = 1; c <= S.ncells; ++c)
                    regions[c] = S.cellreg.elem[c];
            }
            if (S.split_fan(i, regions))
                for (int e : joint.edges) {
                    Edge& v = d3.edges.at(e);
                    // Layer k lies between sheets k and k + 1, so only edges leaving this sheet
                    // upwards are marked.
                    if ((v.kind == edge_vline || v.kind == edge_arc3) && v.layer == k) {
                        v.flags |= edge_hour;
                        d3.vertical_mark = 1;
                    }
                }
            break;
        }
        case 2: {
            const int E = DomainSpec::map_at(s.sheetedgemap, k, id);
            M.nodekind.elem[j] = 2;
            M.nbdid.elem[j] = E;
            if (E >= 1 && E <= M.enodelist.length()) M.enodelist[E].push(j);
            // Nodes on a feature edge count as new nodes of the region on its first side, as
            // interior nodes do.
            const Edge* edge = SD.edges[id];
            if (edge && (edge->flags & edge_feature) && edge->side[0] >= 1 &&
                edge->side[0] <= SD.regions.count)
                ++fresh[(size_t)edge->side[0]];
            break;
        }
        default:
            M.nodekind.elem[j] = (uint8_t)kind;
            M.nbdid.elem[j] = id;
            break;
        }
    }
    // A region must be wholly merged or wholly separate. With 12 new nodes and 3 merged it is
    // reported at the last merged position; with either count at 0 it passes.
    for (int r = 1; r <= SD.regions.count && k > 1; ++r)
        if (fresh[(size_t)r] > 0 && merged[(size_t)r] > 0)
            ExtrudedDomain(s, ctx, &d3)
                .cross_layers(k - 1, merged_at[(size_t)r], 0, "are partially merged",
                              "You should split this region into merged and unmerged subregions");
    const double g = ctx.grow3d();
    // Has to follow the node loop, which fills the enodelist rows read here.
    for (int e = 1; e <= SD.edges.count; ++e) {
        const int E = DomainSpec::map_at(s.sheetedgemap, k, e);
        if (!E) continue;
        const Edge& from = SD.edges.at(e);
        Edge& to = d3.edges.at(E);
        to.fscale.copy(from.fscale);
        to.fdist.copy(from.fdist);
        to.fpoint.copy(from.fpoint);
        if (E > M.enodelist.length()) continue;
        const LVector& row = M.enodelist[E];
        for (int l = 1; l <= to.fscale.length(); ++l)
            for (int p : row)
                to.fscale[l] = std::min(to.fscale[l], g * dist(to.fpoint[l], M.pos.elem[p]) +
                                                          M.nodescale.elem[p]);
    }
    ctx.interrupt();
}
