#include "geometry/SurfaceFunctions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainPictures.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Modifier.h"
#include "trees/CSETable.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/Table.h"

double surface_height(const Tree* F, const DPoint3& p, Evaluator* e) {
    if (!F) return 0;
    if (!e) Exec_Error("A surface height needs the grid evaluator");
    return -e->eval_root_p3(F, {p.x, p.y, 0});
}

double surface_height(const Domain& d, int r, const DPoint3& p, Evaluator* e) {
    const Tree* F = d.sheetreg.get(r);
    if (F && e) e->cx.region = r;
    return surface_height(F, p, e);
}

namespace {

bool is_zero(const Tree* t) {
    return t && t->op == op::realzero;
}

// A vector whose components are not all the constant zero.
bool bends(const Tree* curvature) {
    if (!curvature) return false;
    if (curvature->op != op::vector) return !is_zero(curvature);
    for (int k = 1; k <= curvature->arity; ++k)
        if (!is_zero(curvature->child(k))) return true;
    return false;
}

void size_tables(Domain& s, int n) {
    for (TreeVector* v : {&s.sheetreg, &s.gradsheet, &s.curvsheet}) {
        v->clear(true);
        v->create(n, n);
    }
    s.tablesurface.resize(n, n);
    s.tablesurface.fill(0);
}

const char* text_of(const BStringVector& v, int k) {
    return k >= 1 && k <= v.length ? v[k].c_str() : "";
}

} // namespace

SurfaceFunctions::SurfaceFunctions(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

DomainSpec& SurfaceFunctions::spec() {
    DomainSpec* s = as_spec(&d);
    if (!s) Exec_Error("The surface functions of an extrusion need its description");
    return *s;
}

bool SurfaceFunctions::region_functions(Domain& s, int r, const Tree* expression) {
    if (!ctx.modifier || !ctx.differentiator || !ctx.classifier)
        Exec_Error("The surface functions need the problem's expression analysis");
    Modifier m(*ctx.modifier, r);
    m.expand_functions = 1;
    Tree* f = m.copy_params(Tree::copy(expression));
    uint8_t changed = 0;
    f = m.simplify(f, changed);
    if (ctx.set_region) ctx.set_region(r);
    ctx.classifier->classify_rhs(f);
    bool table = false;
    if (const Table* t = m.find_table(f)) {
        s.tablesurface[r] = 1;
        s.surface_table = t->number;
        table = true;
    }
    Tree* G = ctx.differentiator->gradient3(f);
    Tree* C = ctx.differentiator->curvature3(G);
    if (bends(C)) d.curved_surface = 1;
    if (ctx.cse_on() && ctx.cse)
        for (Tree* t : {f, G, C}) {
            Tree::merge_common(t, t);
            Tree::link_common(t, *ctx.cse);
        }
    ctx.classifier->classify_rhs(G);
    ctx.classifier->classify_rhs(C);
    s.sheetreg.set(r, f);
    s.gradsheet.set(r, G);
    s.curvsheet.set(r, C);
    return table;
}

void SurfaceFunctions::sheet_funs() {
    TRACE_FN("DomainSpec::sheet_funs");
    DomainSpec& sp = spec();
    const int N = sp.surface_total(), R = sp.regions.count;
    sp.sheetdomains.clear();
    sp.layerdomains.clear();
    for (int k = 1; k <= N; ++k) {
        Domain& s = *sp.sheetdomains[sp.sheetdomains.add(sp.owner)];
        s.description = &sp;
        size_tables(s, R);
        s.surface = k;
        s.surface_function = Tree::copy(sp.sheetfuns[k]);
        s.surface_name.set(text_of(sp.sheetnames, k));
        if (k < N) s.layer_name.set(text_of(sp.layernames, k));
        if (k <= (int)sp.sheetlocs.size()) s.source = sp.sheetlocs[(size_t)k - 1];
        s.axial = sp.axial;
        if (k > 1) sp.layerdomains[sp.layerdomains.add(sp.owner)]->description = &sp;
        // Parameters the surface names; one given per layer cannot shape it.
        if (ctx.params) {
            NVector named;
            ctx.params->mark_dependencies(s.surface_function, named);
            for (int i = 1; i <= named.length(); ++i) {
                sp.surface_params.add_unique(named[i]);
                if (ctx.params->record(named[i]).layered)
                    domain_error(&s.source, "Layer-dependent surface definition is illegal");
            }
        }
        int tables = 0;
        for (int r = 1; r <= R; ++r) {
            const Tree* expression = s.surface_function;
            if (k > 1 && sp.layer_merge(k - 1, r)) expression = sp.sheet(k - 1)->surface_function;
            if (region_functions(s, r, expression)) ++tables;
        }
        if (R > 0 && tables == R) s.regular_mesh = ctx.regular_mesh() ? 1 : 0;
    }
}

void SurfaceFunctions::sheet_fun_2d() {
    TRACE_FN("Domain::sheet_fun_2d");
    const int R = d.regions.count;
    size_tables(d, R);
    d.surface = 1;
    Tree::free_tree(&d.surface_function);
    d.surface_function = Tree::copy(d.sheetfuns[1]);
    d.surface_name.set(text_of(d.sheetnames, 1));
    if (d.layernames.length > 0) d.layer_name.set(text_of(d.layernames, 1));
    if (!d.sheetlocs.empty()) d.source = d.sheetlocs[0];
    int tables = 0;
    for (int r = 1; r <= R; ++r)
        if (region_functions(d, r, d.surface_function)) ++tables;
    if (R > 0 && tables == R) d.regular_mesh = ctx.regular_mesh() ? 1 : 0;
}

void SurfaceFunctions::table_sheets() {
    TRACE_FN("DomainSpec::table_sheets");
    DomainSpec& sp = spec();
    const Bounds& b = sp.tol.bounds;
    const int n = ctx.ngrid();
    const double dx = (b.max.x - b.min.x) / std::max(n, ctx.ngrid_x());
    const double dy = (b.max.y - b.min.y) / std::max(n, ctx.ngrid_y());
    DVector xc, yc;
    xc.name = "xc";
    yc.name = "yc";
    xc.push2(b.min.x, b.max.x);
    yc.push2(b.min.y, b.max.y);
    const int N = sp.surface_total();
    TableList* tables = ctx.params ? &ctx.params->tables : nullptr;
    for (int k = 1; k <= N; ++k) {
        const Domain& s = *sp.sheet(k);
        if (s.surface_table < 1 || !tables || s.surface_table > tables->count()) continue;
        const Table& t = (*tables)[s.surface_table];
        if (t.spline || t.dimension < 2) {
            // Its coordinates cannot lay out the grid; the surface keeps its own values.
            Dialog::askok(t.name.c_str(), "NOT A LINEAR TABLE!");
            continue;
        }
        for (int i = 1; i <= t.points(1); ++i)
            if (const double x = t.coordinate(1)[i]; x > b.min.x && x < b.max.x)
                xc.insert_sorted(x);
        for (int i = 1; i <= t.points(2); ++i)
            if (const double y = t.coordinate(2)[i]; y > b.min.y && y < b.max.y)
                yc.insert_sorted(y);
    }
    // Gaps wider than 1.2 cells get equally spaced points; points closer than a
    // tenth of a cell to the next are dropped.
    auto refine = [](DVector& c, double h) {
        DVector out;
        out.push(c[1]);
        for (int i = 2; i <= c.length(); ++i) {
            const double a = c[i - 1], gap = c[i] - a;
            const int m = h > 0 && gap > 1.2 * h ? (int)std::floor(gap / (1.2 * h)) : 0;
            for (int j = 1; j <= m; ++j)
                out.push(a + gap * j / (m + 1));
            out.push(c[i]);
        }
        DVector thin;
        thin.push(out[1]);
        for (int i = 2; i < out.length(); ++i)
            if (out[i + 1] - thin[thin.length()] > 0.1 * h) thin.push(out[i]);
        if (out.length() > 1) thin.push(out[out.length()]);
        c.copy(thin);
    };
    refine(xc, dx);
    refine(yc, dy);
    const int nx = xc.length(), ny = yc.length();
    std::vector<std::vector<double>> values((size_t)N + 1, std::vector<double>((size_t)nx * ny));
    for (int k = 1; k <= N; ++k) {
        Domain& s = *sp.sheet(k);
        for (int j = 1; j <= ny; ++j)
            for (int l = 1; l <= nx; ++l) {
                const double ox = 0.01 * (l < nx ? xc[l + 1] - xc[l] : xc[l] - xc[l - 1]);
                const double oy = 0.01 * (j < ny ? yc[j + 1] - yc[j] : yc[j] - yc[j - 1]);
                const DPoint3 p = {xc[l], yc[j], 0};
                const int r = s.find_region(p, ox, oy);
                const Tree* F = r ? s.sheetreg.get(r) : s.surface_function;
                values[(size_t)k][(size_t)(j - 1) * nx + (l - 1)] =
                    F ? surface_height(F, p, ctx.evaluator) : 0;
            }
    }
    const double z = sp.tol.effective;
    for (int k = 2; k <= N; ++k)
        for (size_t i = 0; i < values[(size_t)k].size(); ++i)
            if (values[(size_t)k][i] < values[(size_t)k - 1][i] + z)
                values[(size_t)k][i] = values[(size_t)k - 1][i];
    if (!tables) Exec_Error("Tabulated surfaces need the problem's table list");
    const std::string problem = ctx.problem ? ctx.problem->name.c_str() : "";
    for (int k = 1; k <= N; ++k) {
        Domain& s = *sp.sheet(k);
        s.regular_mesh = 1;
        TableGrid& g = s.table_grid;
        g.dimensions = 2;
        g.flag = 1;
        g.x.copy(xc);
        g.y.copy(yc);
        g.f2.Create(ny, ny);
        for (int j = 1; j <= ny; ++j) {
            g.f2[j].resize(nx, nx);
            for (int l = 1; l <= nx; ++l)
                g.f2[j][l] = values[(size_t)k][(size_t)(j - 1) * nx + (l - 1)];
        }
        const std::string name = problem + "_sheet" + std::to_string(k) + ".tbl";
        Table& t = tables->add(name.c_str());
        t.dimension = 2;
        t.keys[0] = 1;
        t.keys[1] = 2;
        t.coordinate(1).copy(xc);
        t.coordinate(2).copy(yc);
        t.values2.Create(ny, ny);
        for (int j = 1; j <= ny; ++j)
            t.values2[j].copy(g.f2[j]);
        t.copy_to_grid();
        s.surface_table = t.number;
        for (int r = 1; r <= s.sheetreg.length(); ++r) {
            Tree* value = new Tree(op::tableval, (int16_t)t.number);
            value->loc = s.source;
            Tree* f = node_build::sub(Tree::CoordTag(3), value);
            if (ctx.classifier) ctx.classifier->classify_rhs(f);
            s.sheetreg.set(r, f);
        }
    }
}

void SurfaceFunctions::rotate_sheetfuns(Domain& d3) {
    TRACE_FN("DomainSpec::rotate_sheetfuns");
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    const int code = metric ? metric->code : 0;
    if (code != 7 && code != 8) return;
    const int radial = code == 7 ? 2 : 1;
    Tree* radius = Tree::CoordTag(4);
    Tree* angle = Tree::CoordTag(5);
    auto rotate = [&](Tree* t) {
        Modifier::replace_opix(t, op::coordop, radial, radius);
        Modifier::replace_opix(t, op::coordop, 3, angle);
    };
    const int N = d3.sheetfuns.length();
    for (int k = 1; k < N; ++k)
        rotate(d3.sheetfuns[k]);
    Modifier* m = nullptr;
    std::unique_ptr<Modifier> own;
    if (ctx.modifier) {
        own = std::make_unique<Modifier>(*ctx.modifier, 0);
        m = own.get();
    }
    for (int f = 1; f <= d3.faces.count; ++f) {
        Face& face = *d3.faces[f];
        if (face.shape != face_surface || !face.function) continue;
        rotate(face.function);
        if (!m) continue;
        Tree *function = nullptr, *normal = nullptr;
        m->build_sheet_function(function, normal, face.function);
        Tree::free_tree(&face.function);
        Tree::free_tree(&face.normal);
        face.function = function;
        face.normal = normal;
    }
    Tree::free_tree(&radius);
    Tree::free_tree(&angle);
}

void SurfaceFunctions::sheet_continuity() {
    TRACE_FN("DomainSpec::sheet_continuity");
    DomainSpec& sp = spec();
    const Bounds& b = sp.tol.bounds;
    const double a = std::max(0.001 * (b.max.z - b.min.z), sp.tol.geometric);
    for (int k = 1; k <= sp.surface_total(); ++k) {
        const Domain& s = *sp.sheet(k);
        for (int j = 1; j <= s.joints.count; ++j) {
            const Joint& joint = s.joints.at(j);
            if (!joint.live || joint.merged_region) continue;
            for (int i = 1; i <= joint.regions.length(); ++i) {
                const int r = joint.regions[i];
                if (r < 1 || !s.sheetreg.get(r)) continue;
                const double h = surface_height(s, r, joint.pos, ctx.evaluator);
                if (std::fabs(h - joint.pos.z) > a) discontinuous(k, joint.pos, h);
            }
        }
    }
}

void SurfaceFunctions::discontinuous(int k, const DPoint3& p, double h) {
    TRACE_FN("DomainSpec::discontinuous");
    const std::string text =
        format_text("Surface %d is discontinuous at (%g,%g) Z=%g <> %g, Err=%g\n", k, p.x, p.y, p.z,
                    h, std::fabs(h - p.z));
    FILE* log = ctx.log();
    std::fputs(text.c_str(), log);
    if (ThreadContext* t = thread_context(); t && t->trace) t->trace->chain(log, 10);
    show_sheets(p);
    const DomainSpec* sp = as_spec(&d);
    const TextLoc* at =
        sp && k >= 1 && k <= (int)sp->sheetlocs.size() ? &sp->sheetlocs[(size_t)k - 1] : nullptr;
    ctx.pause_at(text.c_str(), at);
}

void SurfaceFunctions::show_sheets(const DPoint3& p) {
    TRACE_FN("DomainSpec::show_sheets");
    std::vector<const Domain*> shown;
    const Domain* current = ctx.problem ? ctx.problem->domain.get() : nullptr;
    if (current && current != &d && current->edges.count > 0) {
        shown.push_back(current);
    } else if (const DomainSpec* sp = as_spec(&d)) {
        for (int k = 1; k <= sp->sheetdomains.count; ++k)
            shown.push_back(sp->sheet(k));
    } else {
        shown.push_back(&d);
    }
    DomainPictures::show_3d(shown, ctx, "Domain", &p);
}
