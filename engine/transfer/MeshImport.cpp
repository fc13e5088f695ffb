/*
 * Copies a mesh read from a transfer file into the problem's own mesh, provided that the file's
 * geometry agrees with the local domain. The import first compares settings and boundary
 * descriptions, then creates nodes, sides, legs and cells in that order, because each stage
 * records the new numbers in a map that later stages use to translate references. Geometry checks,
 * border scales, periodic links and restart values follow once the cells exist. A mismatch raises
 * a script error under trap; otherwise it is logged and the mesh is left empty. Besides the mesh,
 * the import changes the domain's extent and cell sizes and the problem's start time, step and
 * histories.
 */
#include "transfer/MeshImport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/EvaluatorProblem.h"
#include "containers/PointOps.h"
#include "meshgen/PeriodicLinks.h"
#include "domain/Domain.h"
#include "domain/Edge.h"
#include "domain/Joint.h"
#include "domain/Region.h"
#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "transfer/RestartFile.h"
#include "transfer/Transfer.h"
#include "trees/ScriptError.h"

namespace {

// The fuzz distance of node positions against the domain.
double fuzz(const Domain& d) {
    // Falls back to the largest tolerance of the axes, with a floor of 1e-12 so that the result is
    // positive even when no tolerance is set.
    if (d.tol.effective > 0) return d.tol.effective;
    return std::max({d.tol.axis.x, d.tol.axis.y, d.tol.axis.z, 1e-12});
}

// Resets the counts and the validity flags only; the arrays keep their storage and old contents,
// so the counts decide what is live.
void empty_mesh(CompMesh& m) {
    m.nnodes = m.ncells = m.nsides = m.nlegs = 0;
    m.validsides = m.validsiderefs = m.validlegs = m.validlegrefs = 0;
}

// Every node's size from the size field of the region of its first cell: the
// region's border scales and mesh controls (an expression control through an
// evaluator bound to the problem).
void node_scales(PDEData& pd, CompMesh& m) {
    TRACE_FN("MeshImport::node_scales");
    const Domain& d = *m.domain;
    // The evaluator is given a pointer to this object, so it is declared first and is destroyed
    // after the evaluator.
    EvalProblem bound;
    fill_eval_problem(bound, pd, nullptr, 0);
    Evaluator e;
    e.bind(&bound);
    // Stand for the missing border list and controls of a node that has no cell or whose region is
    // out of range, so that the size field can be asked for every node in the same way.
    static const LDVector no_features;
    static const NVector no_controls;
    m.nodescale.resize(m.nnodes, m.nodecap);
    for (int n = 1; n <= m.nnodes; n++) {
        const LVector& cells = m.nodecells[n];
        const int c = cells.length() > 0 ? cells.elem[1] : 0;
        const int r = c >= 1 && c <= m.ncells ? m.cellreg.elem[c] : 0;
        const Region* region = r >= 1 && r <= d.regions.count ? d.regions.items[r] : nullptr;
        const LDVector& border =
            region && r <= m.borderfeatures.length() ? m.borderfeatures[r] : no_features;
        m.nodescale.elem[n] =
            m.bspace_feature(m.pos.elem[n], border, region ? &region->spaces : &no_controls, &e);
        // Gives a user interrupt a chance once every 4096 nodes, which keeps the cost of the test
        // out of the loop.
        if ((n & 4095) == 0) m.test_interrupt();
    }
}

// A file whose geometry cannot be this domain's mesh: the file, the item and
// the reason, as a script error at the statement that names the file, or (an
// initial mesh found beside the script) in the log, the mesh left empty.
bool refuse(CompMesh& mesh, const Transfer& t, bool trap, const std::string& reason) {
    const std::string text = "Transfer file '" + t.file_name + "': " + reason;
    if (trap) script_error(&t.position, "%s", text.c_str());
    log_printf("MESH IMPORT ABORTED: %s\n", text.c_str());
    empty_mesh(mesh);
    return false;
}

// The imported nodes and cells against the domain: every cell has a positive
// measure (a triangle turns as the generator makes them, a tetrahedron has a
// positive volume); unless the mesh moves, every node lies within the domain's
// box and every edge node on its edge.
bool check_geometry(PDEData& pd, CompMesh& m, const Transfer& t, bool trap) {
    TRACE_FN("MeshImport::check_geometry");
    using namespace point_ops;
    const Domain& d = *m.domain;
    const double tol = fuzz(d);
    char text[600];
    // A moving mesh may have carried its nodes away from the domain as described, so positions are
    // compared with the domain only for a fixed one. The cell measures below are checked in both
    // cases.
    if (!pd.MOVING) {
        // The domain's box: its joints and the boxes of its edges (an arc's
        // bulge included).
        DRect3 box = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        for (int j = 1; j <= d.joints.count; j++)
            if (const Joint* joint = d.joints.items[j]) box.include(joint->pos);
        for (int e = 1; e <= d.edges.count; e++)
            if (const Edge* edge = d.edges.items[e];
                edge && edge->live() &&
                (edge->box.xmax > edge->box.xmin || edge->box.ymax > edge->box.ymin))
                box.include_box(edge->box);
        // The slack is the larger of the domain's tolerance and a millionth of its largest extent,
        // so that rounding in the file's coordinates does not reject a node on the border.
        const double w = std::max(tol, 1e-6 * d.tol.bounds.largest);
        // The box starts reversed and stays so when nothing was included. Without a positive
        // extent in each direction in use it cannot judge a node, and the outside test is switched
        // off.
        const bool boxed = box.xmax > box.xmin && (m.dim < 2 || box.ymax > box.ymin) &&
                           (m.dim < 3 || box.zmax > box.zmin);
        for (int n = 1; n <= m.nnodes; n++) {
            const DPoint3& p = m.pos.elem[n];
            // This test has to be separate: comparisons with NaN are false, so such a node would
            // pass the box test below.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                std::snprintf(text, sizeof text, "node %d has the position (%g,%g,%g)", n, p.x, p.y,
                              p.z);
                return refuse(m, t, trap, text);
            }
            const bool outside = p.x < box.xmin - w || p.x > box.xmax + w ||
                                 (m.dim >= 2 && (p.y < box.ymin - w || p.y > box.ymax + w)) ||
                                 (m.dim == 3 && (p.z < box.zmin - w || p.z > box.zmax + w));
            if (boxed && outside) {
                std::snprintf(text, sizeof text,
                              "node %d at (%g,%g,%g) lies outside the domain (%g..%g, %g..%g, "
                              "%g..%g)",
                              n, p.x, p.y, p.z, box.xmin, box.xmax, box.ymin, box.ymax, box.zmin,
                              box.zmax);
                return refuse(m, t, trap, text);
            }
            const int e = m.nbdid.elem[n];
            // The distance to the edge is tested in two dimensions only, for nodes of kind 2,
            // whose boundary number is the edge's number.
            if (m.dim == 2 && m.nodekind.elem[n] == 2 && e >= 1 && e <= d.edges.count &&
                d.edges.items[e]) {
                DPoint3 q;
                const double off = d.edges.items[e]->nearest_point(p, q, tol);
                if (off > tol) {
                    std::snprintf(text, sizeof text,
                                  "node %d of edge %d at (%g,%g) lies %g off the edge (the "
                                  "domain's tolerance is %g)",
                                  n, e, p.x, p.y, off, tol);
                    return refuse(m, t, trap, text);
                }
            }
        }
    }
    const int V = m.dim + 1;
    for (int c = 1; c <= m.ncells; c++) {
        // The zero values matter for segments and their message: it prints three points, and the
        // third is not filled in when there are only two vertices.
        DPoint3 v[4] = {};
        for (int k = 0; k < V; k++)
            v[k] = m.pos.elem[m.nodix(c, k + 1)];
        const DPoint3 a = sub(v[1], v[0]);
        double measure;
        if (m.dim == 1)
            measure = norm(a);
        else if (m.dim == 2)
            measure = 0.5 * (a.x * (v[2].y - v[0].y) - a.y * (v[2].x - v[0].x));
        else
            measure = dot(sub(v[3], v[0]), cross(a, sub(v[2], v[0]))) / 6;
        // Written as a negation so that a NaN measure is refused as well; the message then calls
        // the cell degenerate. The triangle (0,0), (1,0), (0,1) measures +0.5, and swapping two of
        // its corners gives -0.5 and a refusal. A segment's length has no sign, so there only 0 or
        // NaN fails.
        if (!(measure > 0)) {
            const char* what = m.dim == 1 ? "length" : m.dim == 2 ? "area" : "volume";
            std::snprintf(text, sizeof text,
                          "cell %d is %s (its signed %s is %g; nodes at (%g,%g) (%g,%g) (%g,%g))",
                          c, measure < 0 ? "inverted" : "degenerate", what, measure, v[0].x, v[0].y,
                          v[1].x, v[1].y, v[2].x, v[2].y);
            return refuse(m, t, trap, text);
        }
    }
    return true;
}

// A plot's parameter as the file holds it ("%g").
double as_written(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return std::strtod(text, nullptr);
}

// Start times at or below this are unset.
constexpr double unset_start = -0.5 * double(1e37f);

// The file's history times become the problem's; each time history of the
// problem takes the samples of the file's history that matches it, or else
// starts at the file's time with a zero sample at every imported time.
void import_histories(PDEData& pd, const Transfer& t) {
    TRACE_FN("MeshImport::import_histories");
    pd.history_times.resize(0, int(t.history_times.size()));
    for (double x : t.history_times)
        pd.history_times.push(x);
    // The times are taken over even when the problem has no plots; only the samples need them.
    if (!pd.plots) return;
    const int n = int(t.history_times.size());
    for (int i = 1; i <= pd.history_list.length(); i++) {
        auto* h = dynamic_cast<HistoryPlot*>((*pd.plots)[pd.history_list[i]]);
        // The order of the tests matters, because match_history does more than compare: on success
        // it has already filled the plot with the file's samples, and nothing is left to do here.
        if (!h || h->axis != 'T' || MeshImport::match_history(*h, t)) continue;
        h->start = t.time;
        // Zeros keep each curve as long as the list of history times, so that sample s still
        // belongs to time s when the run appends new ones.
        for (auto& c : h->samples) {
            c.resize(0, n);
            for (int s = 0; s < n; s++)
                c.push(0);
        }
        if (h->versus) {
            h->abscissae.resize(0, n);
            for (int s = 0; s < n; s++)
                h->abscissae.push(0);
        }
    }
}

} // namespace

namespace MeshImport {

// Looks for the first history in the file with the same curve and point counts, start, window and
// texts, and copies its samples into h. Returns false with h unchanged when none fits. When two
// plots have identical descriptions, both take the samples of the same entry.
bool match_history(HistoryPlot& h, const Transfer& t) {
    const int n = int(t.history_times.size());
    const int points = h.at_labels.length, curves = h.table_rows;
    for (const XferHistory& x : t.histories) {
        if (int(x.funtext.size()) != curves || x.points != points) continue;
        const bool unset = x.start <= unset_start && h.start <= unset_start;
        // Two unset starts count as equal whatever their exact values; if only one is unset, the
        // ordinary comparison decides.
        if (!unset && x.start != as_written(h.start)) continue;
        if (x.window != as_written(h.window_width) || x.low != as_written(h.window_from) ||
            x.high != as_written(h.window_to))
            continue;
        if (h.versus && x.vstext.empty()) continue;
        // The abscissa text is compared only when h is drawn against another quantity; a plot
        // against time also accepts an entry that carries such a text.
        bool same = !h.versus || x.vstext == h.abscissa_label.c_str();
        for (int j = 1; same && j <= points; j++)
            same = x.attext[size_t(j - 1)] == h.at_labels[j].c_str();
        for (int e = 1; same && e <= curves; e++)
            same = e <= h.legends.length && x.funtext[size_t(e - 1)] == h.legends[e].c_str();
        if (!same) continue;
        if (h.versus) {
            h.abscissae.resize(0, int(x.histaxis.size()));
            for (double v : x.histaxis)
                h.abscissae.push(v);
        }
        for (int e = 1; e <= curves; e++) {
            const std::vector<double>& data = x.histdat[size_t(e - 1)];
            for (int k = 1; k <= h.table_columns; k++) {
                DVector& c = h.curve(e, k);
                c.resize(0, n);
                for (int s = 0; s < n; s++) {
                    // One curve's data holds the n samples of point 1, then those of point 2, and
                    // so on. With n = 3, the second sample (s = 1) of point k = 2 is at 1 * 3 + 1
                    // = 4. Where the file's data is too short, zeros fill the rest.
                    const size_t at = size_t(k - 1) * size_t(n) + size_t(s);
                    c.push(at < data.size() ? data[at] : 0);
                }
            }
        }
        h.sequence = x.sequence;
        return true;
    }
    return false;
}

// The common exit for a file that disagrees with the problem. It returns false in every case where
// it returns, so a check can end with it directly. Text beyond the buffer's 1024 bytes is cut off.
bool report_mismatch(CompMesh& mesh, Transfer& record, const char* reason, bool trap) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s\nTransferred mesh does not match local domain!\n(Boundary descriptions "
                  "must match exactly.)",
                  reason);
    if (trap) script_error(&record.position, "%s", text);
    log_printf("MESH IMPORT ABORTED: %s\n", text);
    empty_mesh(mesh);
    return false;
}

// Compares the settings from which a mesh is generated. It stops at the first difference, and the
// numbers behind a differing mesh control go to the log before the short reason is reported.
bool check_automesh_header(PDEData& pd, CompMesh& mesh, Transfer& t, bool trap) {
    TRACE_FN("MeshImport::check_automesh_header");
    auto fail = [&](const char* reason) { return report_mismatch(mesh, t, reason, trap); };
    if (t.ngrid != pd.NGRID) return fail("Different NGRID");
    if (t.zcurvature != pd.ZCURVATURE) return fail("Different ZCURVATURE");
    // A file may hold fewer flags than are looked at here. A flag that is absent is not compared,
    // so each index is guarded by the count.
    const size_t n = t.xflags.size();
    // The curving switches matter only above first order. For linear elements the local side is
    // taken as off whatever the switch says, and the file's flag must then not be positive.
    const bool curved_order = pd.ORDER > 1 || pd.effective_order > 1;
    if (n >= 1 && (curved_order && pd.CURVEGRID) != (t.xflags[0] > 0))
        return fail("Different CURVEGRID");
    if (n >= 2 && (curved_order && pd.CURVEALL) != (t.xflags[1] > 0))
        return fail("Different CURVEALL");
    // The file holds the growth limits truncated to 1/1024: compared the same way.
    if (n >= 3 && int(pd.GROW2D * 1024) != t.xflags[2]) return fail("Different GRID2D");
    if (n >= 4 && int(pd.GROW3D * 1024) != t.xflags[3]) return fail("Different GRID3D");
    if (n > 4 && t.xflags[4] != 0) return fail("Different AXIALEXTRUSION");
    // Without a domain the local list is empty. A file that has no controls then passes here, and
    // check_import_domain refuses the missing domain.
    const std::vector<XferControl> local =
        pd.domain ? mesh_controls(*pd.domain) : std::vector<XferControl>();
    if (local.size() != t.meshcontrols.size()) {
        log_printf_noflush("Mesh controls (%d != %d)\n", int(local.size()),
                           int(t.meshcontrols.size()));
        return fail("Mesh Controls Differ");
    }
    for (size_t i = 0; i < local.size(); i++) {
        const XferControl &a = local[i], &b = t.meshcontrols[i];
        // A local value of 0 is refused even when the file holds 0 too, because the two zeros
        // would say nothing about the sizes the controls really give.
        if (a.value == 0) return fail("Dynamic Mesh Control not Importable");
        // The tolerance is relative to the sum of both magnitudes. Values 0.1 and 0.10001 differ
        // by 1e-5 against a limit of about 2e-5 and agree; 0.1 and 0.1001 do not.
        if (std::fabs(a.value - b.value) > 1e-4 * (std::fabs(a.value) + std::fabs(b.value))) {
            log_printf_noflush("Mesh control %d (%22.17e != %22.17e)\n", int(i + 1), a.value,
                               b.value);
            return fail("Mesh Controls Differ");
        }
        // A missing tag reads as 0, so lists of different length agree when the longer one has
        // only zeros in the rest of the four places compared.
        auto tag = [](const XferControl& c, size_t k) { return k < c.tags.size() ? c.tags[k] : 0; };
        bool same = true;
        for (size_t k = 0; k < 4; k++)
            same = same && tag(a, k) == tag(b, k);
        if (!same) {
            log_printf_noflush("Mesh control %d (%d != %d)||(%d != %d)||(%d != %d)||(%d != %d)\n",
                               int(i + 1), tag(a, 0), tag(b, 0), tag(a, 1), tag(b, 1), tag(a, 2),
                               tag(b, 2), tag(a, 3), tag(b, 3));
            return fail("Mesh control locations Differ");
        }
    }
    return true;
}

// Compares the file's joints, edges, faces and regions with the local domain one by one by number.
// Later stages copy joint, edge and region numbers from the file unchanged, which is correct only
// if both numberings mean the same items. The count of each kind is compared before its loop,
// which also keeps the index i - 1 inside the file's list.
bool check_import_domain(PDEData& pd, CompMesh& mesh, Transfer& t, bool trap) {
    TRACE_FN("MeshImport::check_import_domain");
    auto fail = [&](const char* reason) { return report_mismatch(mesh, t, reason, trap); };
    if (!pd.domain) return fail("No local domain");
    Domain& d = *pd.domain;
    const CompMesh& fm = *t.mesh;
    if (int(t.joints.size()) != d.joints.count) return fail("Different Number of Joints");
    for (int i = 1; i <= d.joints.count; i++) {
        const XferJoint& fj = t.joints[size_t(i - 1)];
        const Joint* j = d.joints.items[i];
        // A joint for which the file has no node has no position to compare, and its sheet and
        // live flag are passed over with it.
        if (!j || fj.node == 0) continue;
        const DPoint3& p = fm.pos.elem[fj.node];
        // The tolerance grows with the distance from the origin: a joint at (100,0,0) may differ
        // by 1e-4. For two joints exactly at the origin the test is 0 > 0, which is false, so they
        // agree.
        if (point_ops::dist(p, j->pos) >
            1e-6 * std::max(point_ops::norm(p), point_ops::norm(j->pos))) {
            log_printf_noflush("Joint %d position differs :\n", i);
            log_printf_noflush("Import Joint %12g %12g %12g\nCurrent Joint %12g %12g %12g\n", p.x,
                               p.y, p.z, j->pos.x, j->pos.y, j->pos.z);
            return fail("Joint Position Differs");
        }
        // Only the first surface is compared, and only when the local joint lists one.
        const int sheet = j->surfaces.length() > 0 ? j->surfaces.elem[1] : 0;
        if ((j->surfaces.length() > 0 && sheet != fj.sheet) || fj.alive != j->live) {
            log_printf_noflush("Joint %d (%d:%d)\n", i, fj.alive, int(j->live));
            return fail("Joint Lists Differ");
        }
    }
    if (int(t.edges.size()) != d.edges.count) return fail("Different Number of Edges");
    for (int i = 1; i <= d.edges.count; i++) {
        const XferEdge& fe = t.edges[size_t(i - 1)];
        const Edge* e = d.edges.items[i];
        if (!e) continue;
        if (d.dimension == 3 && (fe.sheet != e->sheet || fe.layer != e->layer)) {
            log_printf_noflush("Edge %d sheet(%d:%d) layer(%d:%d)\n", i, fe.sheet, e->sheet,
                               fe.layer, e->layer);
            return fail("Edge Layers Differ");
        }
        if (fe.j1 != e->start || fe.j2 != e->end) {
            log_printf_noflush("Edge %d joint1(%d:%d) joint2(%d:%d)\n", i, fe.j1, e->start, fe.j2,
                               e->end);
            return fail("Edge Joints Differ");
        }
        // The flag bits are reduced to 0 or 1, the form in which the file's flags are compared and
        // logged.
        const int live = (e->flags & edge_live) ? 1 : 0,
                  feature = (e->flags & edge_feature) ? 1 : 0,
                  jump = (e->flags & edge_jump) ? 1 : 0;
        if (fe.alive != live) {
            log_printf_noflush("Edge %d alive(%d:%d) \n", i, fe.alive, live);
            return fail("Edge Flags Differ");
        }
        if (fe.feature != feature) {
            log_printf_noflush("Edge %d featureedge(%d:%d) \n", i, fe.feature, feature);
            return fail("Edge Jumps Differ");
        }
        if (fe.jump != jump) {
            log_printf_noflush("Edge %d jumpedge(%d:%d) \n", i, fe.jump, jump);
            return fail("Edge Jumps Differ");
        }
        // Shapes are compared only for files of version 8 or later; with an older file, a
        // difference in edge shape does not stop the import here.
        if (t.version >= 8 && fe.shape != e->kind) {
            log_printf_noflush("Edge %d shape(%d:%d) \n", i, fe.shape, e->kind);
            return fail("Edge Shapes Differ");
        }
    }
    // Faces count only in three dimensions; for a smaller domain the file must list none.
    const int faces = d.dimension == 3 ? d.faces.count : 0;
    if (int(t.faces.size()) != faces) return fail("Different Number of Faces");
    for (int i = 1; i <= faces; i++) {
        const XferFace& ff = t.faces[size_t(i - 1)];
        const Face* f = d.faces.items[i];
        if (!f) continue;
        if (ff.shape != f->shape || ff.layer != f->layer) {
            log_printf_noflush("Face %d shape(%d:%d) layer(%d:%d)\n", i, ff.shape, f->shape,
                               ff.layer, f->layer);
            return fail("Face Layers Differ");
        }
        if (ff.alive != f->live) {
            log_printf_noflush("Face %d alive(%d:%d) \n", i, ff.alive, int(f->live));
            return fail("Face Flags Differ");
        }
    }
    if (int(t.regions.size()) != d.regions.count) return fail("Different Number of Regions");
    for (int i = 1; i <= d.regions.count; i++) {
        const XferRegion& fr = t.regions[size_t(i - 1)];
        const Region* r = d.regions.items[i];
        if (!r) continue;
        const bool include = r->kind == includereg;
        // The file's alive flag is the opposite of the local void flag, so an included region must
        // be alive exactly when it is not void. Regions of another kind are compared by base and
        // layer alone.
        const bool ok = fr.base == r->base && fr.layer == r->layer &&
                        (!include || (fr.alive == 1) == (r->void_flag == 0));
        if (!ok) {
            log_printf_noflush(
                "Region %d basereg(%d:%d) layer(%d:%d) layervoid(%d:%d) include(%d:%d)\n", i,
                fr.base, r->base, fr.layer, r->layer, fr.alive, int(r->void_flag), int(r->kind), 0);
            return fail("Region Lists Differ");
        }
    }
    return true;
}

// Creates one node per node of the file and records its new number in nodemap. The map is 1-based
// and entry 0 stays 0, so a reference to no node translates to no node. The joint lists must be
// sized and empty before the call, and the mesh bounds reversed.
bool import_nodes(PDEData& pd, CompMesh& m, Transfer& t, bool trap, std::vector<int>& nodemap) {
    TRACE_FN("MeshImport::import_nodes");
    Domain& d = *pd.domain;
    const CompMesh& fm = *t.mesh;
    const double tol = fuzz(d);
    const bool moving = pd.MOVING != 0;
    nodemap.assign(size_t(fm.nnodes) + 1, 0);
    for (int i = 1; i <= fm.nnodes; i++) {
        const DPoint3& p = fm.pos.elem[i];
        const int n = m.new_node(p, fm.nbdid.elem[i]);
        nodemap[size_t(i)] = n;
        m.nodekind.elem[n] = fm.nodekind.elem[i];
        const int id = fm.nbdid.elem[i];
        // For kind 1 the boundary number names a joint, whose local position has to lie within the
        // tolerance of the node unless the mesh moves.
        if (fm.nodekind.elem[i] == 1) {
            if (id < 1 || id > d.joints.count || !d.joints.items[id])
                return report_mismatch(m, t, "Different Number of Joints", trap);
            const Joint& j = *d.joints.items[id];
            const double dist = point_ops::dist(j.pos, p);
            if (!moving && dist > tol) {
                log_printf_noflush(
                    "Joint %d (%g,%g,%g) Node %d (%g,%g,%g)  distance=%g > fuzz(%g)\n", id, j.pos.x,
                    j.pos.y, j.pos.z, i, p.x, p.y, p.z, dist, tol);
                return report_mismatch(m, t, "Joint Positions Don't Match", trap);
            }
            // Only the first node found for a joint is entered here, even if the file has several
            // at the same joint.
            if (id <= m.jnodelist.length() && m.jnodelist[id].length() == 0)
                m.jnodelist[id].push(n);
            // Each edge that meets the joint must also pass through it. This catches an edge laid
            // out differently although the joint itself is in the right place.
            if (!moving)
                for (int k = 1; k <= j.edges.length(); k++) {
                    const int e = j.edges.elem[k];
                    if (e < 1 || e > d.edges.count || !d.edges.items[e]) continue;
                    DPoint3 q;
                    const double de = d.edges.items[e]->nearest_point(j.pos, q, tol);
                    if (de > tol) {
                        log_printf_noflush(
                            "Joint %d (%g,%g,%g) Edge %d closest=(%g,%g,%g) distance=%g > "
                            "fuzz(%g)\n",
                            id, j.pos.x, j.pos.y, j.pos.z, e, q.x, q.y, q.z, de, tol);
                        return report_mismatch(m, t, "Edge Layout Differs", trap);
                    }
                }
        } else if (fm.nodekind.elem[i] == 2 && (id < 1 || id > d.edges.count)) {
            return report_mismatch(m, t, "Illegal Edge Tag", trap);
        }
        m.bounds[0] = {std::min(m.bounds[0].x, p.x), std::min(m.bounds[0].y, p.y),
                       std::min(m.bounds[0].z, p.z)};
        m.bounds[1] = {std::max(m.bounds[1].x, p.x), std::max(m.bounds[1].y, p.y),
                       std::max(m.bounds[1].z, p.z)};
        if ((i & 4095) == 0) m.test_interrupt();
    }
    // With no nodes the bounds are still reversed at 1e300 and would ruin the domain's extent. The
    // widened extent is used later for the cell size and the slack of the box test.
    if (fm.nnodes > 0) {
        d.tol.bounds.include(m.bounds[0]);
        d.tol.bounds.include(m.bounds[1]);
    }
    return true;
}

// Creates the sides without cells; import_cells attaches them through sidemap. It has to run after
// import_nodes because reference nodes are translated by nodemap.
bool import_sides(CompMesh& m, Transfer& t, const std::vector<int>& nodemap,
                  std::vector<int>& sidemap) {
    TRACE_FN("MeshImport::import_sides");
    const CompMesh& fm = *t.mesh;
    sidemap.assign(size_t(fm.nsides) + 1, 0);
    // Reference nodes are copied only if this mesh uses them and the file has them; importmesh
    // builds them afterwards when the file does not.
    const bool refs = m.validsiderefs && fm.validsiderefs;
    const bool images = t.version >= 7 && m.keepsideimage && fm.keepsideimage;
    if (images) m.sideimage.resize(m.nsides, m.sidecap);
    for (int i = 1; i <= fm.nsides; i++) {
        const int s = m.new_side(0, 0);
        sidemap[size_t(i)] = s;
        m.sidekind.elem[s] = fm.sidekind.elem[i];
        m.sbdid.elem[s] = fm.sbdid.elem[i];
        // Of the file's flags only the warped bit is taken over; bit 0 is set on each new side
        // regardless of the file.
        m.sideflags.elem[s] = uint8_t(1 | (fm.sideflags.elem[i] & mesh_flag::warped));
        if (refs) m.srefnode.elem[s] = nodemap[size_t(fm.srefnode.elem[i])];
        if (images) m.sideimage.elem[s] = fm.sideimage.elem[i];
    }
    return true;
}

// Works as import_sides does, for the legs of tetrahedra: new legs start without cells, and legmap
// lets import_cells attach them.
bool import_legs(CompMesh& m, Transfer& t, const std::vector<int>& nodemap,
                 std::vector<int>& legmap) {
    TRACE_FN("MeshImport::import_legs");
    const CompMesh& fm = *t.mesh;
    legmap.assign(size_t(fm.nlegs) + 1, 0);
    const bool refs = m.validlegrefs && fm.validlegrefs;
    for (int i = 1; i <= fm.nlegs; i++) {
        const int l = m.new_leg(0, 0);
        legmap[size_t(i)] = l;
        m.legkind.elem[l] = fm.legkind.elem[i];
        m.lbdid.elem[l] = fm.lbdid.elem[i];
        m.legflags.elem[l] = uint8_t(1 | (fm.legflags.elem[i] & mesh_flag::warped));
        if (refs) m.lrefnode.elem[l] = nodemap[size_t(fm.lrefnode.elem[i])];
    }
    return true;
}

// Creates the cells and ties them to the nodes, sides and legs through the three maps, so those
// stages must be complete. Regions keep their numbers, and a cell in a region that does not exist
// or is not an included one ends the import.
bool import_cells(PDEData& pd, CompMesh& m, Transfer& t, bool trap, const std::vector<int>& nodemap,
                  const std::vector<int>& sidemap, const std::vector<int>& legmap,
                  std::vector<int>& cellmap) {
    TRACE_FN("MeshImport::import_cells");
    Domain& d = *pd.domain;
    const CompMesh& fm = *t.mesh;
    cellmap.assign(size_t(fm.ncells) + 1, 0);
    const int p = fm.dim + 1;
    for (int i = 1; i <= fm.ncells; i++) {
        const int region = fm.cellreg.elem[i];
        if (region < 1 || region > d.regions.count || !d.regions.items[region] ||
            d.regions.items[region]->kind != includereg)
            return report_mismatch(m, t, "Different Number of Regions", trap);
        const int c = m.new_cell(region);
        cellmap[size_t(i)] = c;
        m.cellmat.elem[c] = fm.cellmat.elem[i];
        int flags = mesh_flag::live;
        // One curved cell is enough to mark the whole domain as curved and to set the problem's
        // geometric order to 2.
        if (fm.cellflags.elem[i] & mesh_flag::curved) {
            flags |= mesh_flag::curved;
            d.curved = 1;
            pd.geometric_order = 2;
        }
        if (fm.cellflags.elem[i] & mesh_flag::boundary) flags |= mesh_flag::boundary;
        m.cellflags.elem[c] = uint16_t(flags);
        for (int k = 1; k <= p; k++) {
            const int n = nodemap[size_t(fm.nodix(i, k))];
            m.nodix(c, k) = n;
            // The link is kept in both directions: the cell lists its nodes, and each node learns
            // its cells, which node_scales relies on to find a region.
            m.new_nodecell(n, c);
        }
        if (fm.dim >= 2 && m.validsides)
            for (int k = 1; k <= p; k++) {
                const int s = sidemap[size_t(fm.sidix(i, k))];
                m.sidix(c, k) = s;
                m.add_sidecell(s, c);
            }
        if (fm.dim == 3 && m.validlegs)
            for (int k = 1; k <= 6; k++) {
                const int l = legmap[size_t(fm.legix(i, k))];
                m.legix(c, k) = l;
                m.add_legcell(l, c);
            }
        if ((i & 4095) == 0) m.test_interrupt();
    }
    // Neighbours need a second pass, because a cell may refer to one further on in the file whose
    // new number is unknown until the first pass ends.
    for (int i = 1; i <= fm.ncells; i++) {
        const int c = cellmap[size_t(i)];
        for (int k = 1; k <= p; k++) {
            const int a = fm.nabor(i, k);
            // The sign carries information and survives the translation: if cell 7 became 12, then
            // 7 turns into 12 and -7 into -12. Zero stays zero.
            m.nabor(c, k) = a > 0 ? cellmap[size_t(a)] : a < 0 ? -cellmap[size_t(-a)] : 0;
        }
    }
    m.validnabors = fm.dim >= 2;
    return true;
}

// Copies the curved shapes, held per side in two dimensions and per leg in three. The new array is
// sized from the finished counts, so sides and legs must exist. A file without curving leaves the
// mesh untouched and still counts as success.
bool import_bulge(CompMesh& m, Transfer& t, const std::vector<int>& sidemap,
                  const std::vector<int>& legmap) {
    TRACE_FN("MeshImport::import_bulge");
    const CompMesh& fm = *t.mesh;
    if (!fm.curved) return true;
    if (fm.dim == 2) {
        m.bulge.resize(m.nsides, m.sidecap);
        // The second bound stops at the end of the file's list, which may be shorter than the
        // number of sides.
        for (int i = 1; i <= fm.nsides && i <= fm.bulge.length(); i++)
            m.bulge.elem[sidemap[size_t(i)]] = fm.bulge.elem[i];
    } else if (fm.dim == 3) {
        m.bulge.resize(m.nlegs, m.legcap);
        for (int i = 1; i <= fm.nlegs && i <= fm.bulge.length(); i++)
            m.bulge.elem[legmap[size_t(i)]] = fm.bulge.elem[i];
    }
    return true;
}

// Takes over the border size features of each region. A file without them returns false, which
// importmesh treats as a failed import. The domain's region count must match because the lists are
// indexed by region.
bool import_bscale(CompMesh& m, Transfer& t, const std::vector<int>& nodemap) {
    TRACE_FN("MeshImport::import_bscale");
    if (!t.has_borders) return false;
    const LDVector2& from = t.mesh->borderfeatures;
    const Domain* d = m.domain;
    if (d && from.length() != d->regions.count) Exec_Error("Incompatible region count");
    m.borderfeatures.name = "borders";
    m.borderfeatures.Resize(from.length(), from.length());
    for (int r = 1; r <= from.length(); r++) {
        const LDVector& a = from[r];
        LDVector& b = m.borderfeatures[r];
        b.name = "borders";
        b.create(a.len, a.len);
        for (int i = 1; i <= a.len; i++) {
            // The keys are node numbers and have to be translated; the values belong to them and
            // are copied as they are.
            b.key[i] = nodemap[size_t(a.key[i])];
            b.val[i] = a.val[i];
        }
    }
    if (m.dim == 3) {
        // Boxes are built after the features of all regions are in place, and only for regions
        // that have some.
        m.borderboxes.resize(from.length(), from.length());
        for (int r = 1; r <= from.length(); r++)
            if (m.borderfeatures[r].len > 0) m.build_border_boxes(r);
    }
    return true;
}

// Runs the whole import and returns true only for a complete mesh. The order of the stages is
// binding: settings and domain are compared before anything is created, and sizes, links and
// restart values are set after the geometry has been accepted.
bool importmesh(PDEData& pd, CompMesh& m, Transfer& t, bool trap) {
    TRACE_FN("MeshImport::importmesh");
    const long long start = clock_ms();
    const CompMesh& fm = *t.mesh;
    // The problem's own dimension and orders take precedence; the file supplies those not yet set.
    // A file of another dimension is refused further down.
    const int dim = pd.dimension > 0 ? pd.dimension : fm.dim;
    m.set_basis(dim, pd.effective_order > 0 ? pd.effective_order : fm.order,
                pd.geometric_order > 0 ? pd.geometric_order : 1);
    m.keepnodeimage = t.images_or_jumps;
    // Reversed bounds, so that the first node replaces both corners whatever its coordinates.
    m.bounds[0] = {1e300, 1e300, 1e300};
    m.bounds[1] = {-1e300, -1e300, -1e300};
    m.validsides = dim >= 2;
    m.validlegs = dim == 3;
    // Reference nodes are needed only above second order, on sides in two dimensions and on legs
    // in three.
    m.validsiderefs = dim == 2 && m.order > 2;
    m.validlegrefs = dim == 3 && m.order > 2;
    if (!m.domain) m.domain = pd.domain.get();
    log_printf_noflush("IMPORTMESH(%s) \n", t.file_name.c_str());
    log_printf_noflush("Trap=%d NDIM=%d NB=%d NAB=%d NODES=%d CELLS=%d SIDES=%d LEGS=%d imaging=%d "
                       "time(%d)=%g\n",
                       int(trap), dim, int(fm.ubasis->function_count), dim + 1, fm.nnodes,
                       fm.ncells, fm.nsides, fm.nlegs, int(t.images_or_jumps), int(t.has_time),
                       t.time);
    // An empty file is turned down with a log line only, even under trap, so the caller must look
    // at the result.
    if (fm.nnodes == 0) {
        log_printf_noflush("ABORT IMPORT, NODES=0\n");
        return false;
    }
    if (fm.dim != dim) return report_mismatch(m, t, "Different Dimension", trap);
    if (t.version >= 7 && pd.AUTOMESH && !check_automesh_header(pd, m, t, trap)) {
        log_printf_noflush("ABORT IMPORT, CHECK_AUTOMESH_HEADER FAILED\n");
        return false;
    }
    if (!check_import_domain(pd, m, t, trap)) {
        log_printf_noflush("ABORT IMPORT, CHECK_IMPORT_DOMAIN FAILED\n");
        return false;
    }
    Domain& d = *pd.domain;
    // import_nodes tests each joint's list for being empty, so the lists are sized and cleared
    // first.
    m.jnodelist.Resize(d.joints.count, d.joints.count);
    for (int j = 1; j <= d.joints.count; j++)
        m.jnodelist[j].resize(0, 1);
    std::vector<int> nodemap, sidemap, legmap, cellmap;
    if (!import_nodes(pd, m, t, trap, nodemap)) {
        log_printf_noflush("ABORT IMPORT, IMPORT_NODES FAILED\n");
        return false;
    }
    import_sides(m, t, nodemap, sidemap);
    import_legs(m, t, nodemap, legmap);
    if (!import_cells(pd, m, t, trap, nodemap, sidemap, legmap, cellmap)) {
        log_printf_noflush("ABORT IMPORT, IMPORT_CELLS FAILED\n");
        return false;
    }
    import_bulge(m, t, sidemap, legmap);
    if (!check_geometry(pd, m, t, trap)) {
        log_printf_noflush("ABORT IMPORT, CHECK_GEOMETRY FAILED\n");
        return false;
    }
    const DPoint3 lo = m.bounds[0], hi = m.bounds[1];
    // The domain's extent, as the generator sizes its cells (widened by the
    // nodes above).
    const double extent = d.tol.bounds.largest > 0
                              ? d.tol.bounds.largest
                              : std::max({hi.x - lo.x, hi.y - lo.y, dim == 3 ? hi.z - lo.z : 0.0});
    // An extent of 5 with NGRID = 10 gives cells of 0.5; without a grid number the whole extent is
    // one cell.
    const double cell = pd.NGRID > 0 ? extent / pd.NGRID : extent;
    d.default_cell = cell;
    // A starting value only: the loop over live edges near the end lowers it to the shortest edge
    // found.
    d.smallest_feature = cell;
    m.maxscale = cell;
    if (!import_bscale(m, t, nodemap)) {
        log_printf_noflush("ABORT IMPORT, IMPORT_BSCALE FAILED\n");
        return false;
    }
    m.features_changed();
    // Cubic elements from a file without reference nodes: the first node of
    // each side or leg as seen from its first cell.
    if (m.validsiderefs && !fm.validsiderefs) {
        m.srefnode.resize(m.nsides, m.sidecap);
        // Zero marks a side that has no reference node yet, so the first cell to reach a side
        // decides and later cells skip it.
        m.srefnode.fill(0);
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= m.vertices; k++) {
                const int s = m.sidix(c, k);
                if (s < 1 || m.srefnode.elem[s]) continue;
                int a, b;
                m.cell_side_nodes(c, k, a, b);
                m.srefnode.elem[s] = a;
            }
    }
    if (m.validlegrefs && !fm.validlegrefs) {
        m.lrefnode.resize(m.nlegs, m.legcap);
        m.lrefnode.fill(0);
        for (int c = 1; c <= m.ncells; c++)
            for (int k = 1; k <= 6; k++) {
                const int l = m.legix(c, k);
                if (l < 1 || m.lrefnode.elem[l]) continue;
                int a, b;
                m.cell_leg_nodes(c, k, a, b);
                m.lrefnode.elem[l] = a;
            }
    }
    m.build_jnodelist();
    m.build_enodelist();
    if (d.periodics.count > 0) {
        if (dim == 2)
            map_2d_periodics(m);
        else if (dim == 3)
            map_3d_periodics(m);
    }
    // Restart values.
    if (t.has_time) pd.STARTTIME = t.time;
    // The run resumes with a fraction of the saved step, RESTART_DTCUT if positive and otherwise
    // 0.01: a saved step of 0.5 becomes 0.005 by default.
    if (t.has_deltat) pd.DELTAT = (pd.RESTART_DTCUT > 0 ? pd.RESTART_DTCUT : 0.01) * t.deltat;
    if (!t.histories.empty()) import_histories(pd, t);
    // The smallest feature: the straight distance between the end joints of
    // every live edge.
    for (int e = 1; e <= d.edges.count; e++) {
        const Edge* edge = d.edges.items[e];
        if (!edge || !edge->live()) continue;
        const int a = edge->start, b = edge->end;
        if (a < 1 || b < 1 || a > m.jnodelist.length() || b > m.jnodelist.length()) continue;
        // A joint without a node gives no position to measure from, so its edges are left out.
        if (!m.jnodelist[a].length() || !m.jnodelist[b].length()) continue;
        const double len =
            point_ops::dist(m.pos.elem[m.jnodelist[a].elem[1]], m.pos.elem[m.jnodelist[b].elem[1]]);
        // An edge that starts and ends at the same joint has distance 0 and must not pull the
        // smallest feature down to nothing.
        if (len > 0) d.smallest_feature = std::min(d.smallest_feature, len);
    }
    // Has to come after the border features and the cell links, since both enter each node's size.
    if (m.keepscale) node_scales(pd, m);
    // The final consistency check returns a message, or null when it finds nothing; a message here
    // is an execution error regardless of trap.
    const char* trouble = m.check_mesh("IMPORTED", 23);
    if (trouble) Exec_Error(trouble);
    log_printf("Import Mesh Time=%d ms\n", int(clock_ms() - start));
    return true;
}

} // namespace MeshImport
