#include "geometry/SurfaceFunctions.h"

#include <algorithm>
#include <cmath>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainContext.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "symbolic/Classifier.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Modifier.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "vocabulary/Table.h"

namespace {

bool constant_zero(const Tree* t) {
    if (!t) return true;
    if (t->op == op::vector) {
        for (int k = 1; k <= t->arity; k++)
            if (!constant_zero(t->child(k))) return false;
        return true;
    }
    return t->op == op::realzero;
}

// The coordinates of a linear table over x and y: its x axis and its y axis.
bool linear_xy(const Table& t, const DVector*& x, const DVector*& y) {
    if (t.dimension != 2 || t.spline || !t.grid) return false;
    for (int k = 0; k < 2; k++) {
        if (t.keys[k] == 1) x = &t.coordinates[k];
        if (t.keys[k] == 2) y = &t.coordinates[k];
    }
    return x && y && x != y;
}

// The gap next to line i of an axis (the one before it at the last line).
double next_gap(const std::vector<double>& c, size_t i) {
    if (c.size() < 2) return 0;
    return i + 1 < c.size() ? c[i + 1] - c[i] : c[i] - c[i - 1];
}

} // namespace

SurfaceFunctions::SurfaceFunctions(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

void SurfaceFunctions::sheet_fun_2d() {
    TRACE_FN("Domain::sheet_fun_2d");
    const Tree* definition = d.sheetfuns.get(1);
    if (!definition) Exec_Error("The surface of a two-dimensional domain has no definition");
    if (!ctx.modifier || !ctx.classifier || !ctx.differentiator)
        Exec_Error("The surface of a two-dimensional domain needs its problem's expression tools");
    d.surface = 1;
    d.surface_name.set(d.sheetnames.length >= 1 ? d.sheetnames[1].c_str() : "");
    if (d.layernames.length >= 1) d.layer_name.set(d.layernames[1].c_str());
    Tree::free_tree(&d.surface_function);
    d.surface_function = Tree::copy(definition);
    if (!d.sheetlocs.empty()) d.source = d.sheetlocs.front();
    const int R = d.regions.count;
    for (TreeVector* v : {&d.sheetreg, &d.gradsheet, &d.curvsheet}) {
        v->clear(true);
        v->create(R, R);
    }
    d.tablesurface.name = "tablesurface";
    d.tablesurface.resize(R, R);
    d.tablesurface.fill(0);
    d.surface_table = 0;
    int tabled = 0;
    for (int r = 1; r <= R; r++) {
        Modifier expand(*ctx.modifier, r);
        expand.expand_functions = 1;
        Tree* f = expand.copy_params(Tree::copy(definition));
        uint8_t changed = 0;
        f = expand.simplify(f, changed);
        if (ctx.set_region) ctx.set_region(r);
        ctx.classifier->classify_rhs(f);
        ctx.classifier->classify_value(f);
        if (const Table* t = expand.find_table(f)) {
            d.tablesurface[r] = 1;
            d.surface_table = t->number;
            tabled++;
        }
        Tree* gradient = ctx.differentiator->gradient3(f);
        Tree* curvature = ctx.differentiator->curvature3(gradient);
        if (!constant_zero(curvature)) d.curved_surface = 1;
        for (Tree* t : {gradient, curvature}) {
            ctx.classifier->classify_rhs(t);
            ctx.classifier->classify_value(t);
        }
        d.sheetreg.set(r, f);
        d.gradsheet.set(r, gradient);
        d.curvsheet.set(r, curvature);
    }
    if (R > 0 && tabled == R) d.regular_mesh = ctx.regular_mesh() ? 1 : 0;
}

std::vector<double> SurfaceFunctions::grid_axis(double low, double high,
                                                const std::vector<double>& inside, double cell) {
    std::vector<double> c = {low};
    for (double v : inside)
        if (v > low && v < high) c.push_back(v);
    c.push_back(high);
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    std::vector<double> refined = {c.front()};
    for (size_t i = 1; i < c.size(); i++) {
        const double gap = c[i] - c[i - 1];
        if (cell > 0 && gap > 1.2 * cell) {
            const int n = (int)std::floor(gap / (1.2 * cell));
            for (int k = 1; k <= n; k++)
                refined.push_back(c[i - 1] + gap * k / (n + 1));
        }
        refined.push_back(c[i]);
    }
    std::vector<double> kept = {refined.front()};
    for (size_t i = 1; i + 1 < refined.size(); i++)
        if (refined[i + 1] > kept.back() + 0.1 * cell) kept.push_back(refined[i]);
    if (refined.size() > 1) kept.push_back(refined.back());
    return kept;
}

void SurfaceFunctions::table_sheets() {
    TRACE_FN("DomainSpec::table_sheets");
    const Bounds& b = d.tol.bounds;
    const int n = ctx.ngrid();
    const double dx = (b.max.x - b.min.x) / std::max(n, ctx.ngrid_x());
    const double dy = (b.max.y - b.min.y) / std::max(n, ctx.ngrid_y());
    std::vector<double> xs, ys;
    std::vector<int> seen;
    for (int r = 1; r <= d.regions.count && r <= d.tablesurface.length(); r++) {
        if (!d.tablesurface[r] || !ctx.modifier) continue;
        Modifier search(*ctx.modifier, r);
        const Table* t = search.find_table(d.sheetreg.get(r));
        if (!t || std::find(seen.begin(), seen.end(), t->number) != seen.end()) continue;
        seen.push_back(t->number);
        const DVector *x = nullptr, *y = nullptr;
        if (!linear_xy(*t, x, y)) {
            ui_services().askok(t->name.c_str(), "NOT A LINEAR TABLE!");
            continue;
        }
        xs.insert(xs.end(), x->data() + 1, x->data() + 1 + x->length());
        ys.insert(ys.end(), y->data() + 1, y->data() + 1 + y->length());
    }
    const std::vector<double> X = grid_axis(b.min.x, b.max.x, xs, dx);
    const std::vector<double> Y = grid_axis(b.min.y, b.max.y, ys, dy);
    d.regular_mesh = 1;
    TableGrid& g = d.table_grid;
    g.dimensions = 2;
    g.flag = 1;
    g.x.name = "xc";
    g.y.name = "yc";
    g.x.resize((int)X.size(), (int)X.size());
    g.y.resize((int)Y.size(), (int)Y.size());
    for (size_t l = 0; l < X.size(); l++)
        g.x[(int)l + 1] = X[l];
    for (size_t j = 0; j < Y.size(); j++)
        g.y[(int)j + 1] = Y[j];
    g.f2.name = "f2";
    g.f2.Resize((int)Y.size(), (int)Y.size());
    Evaluator* e = ctx.evaluator;
    for (size_t j = 0; j < Y.size(); j++) {
        DVector& row = g.f2[(int)j + 1];
        row.resize((int)X.size(), (int)X.size());
        for (size_t l = 0; l < X.size(); l++) {
            const DPoint3 p = {X[l], Y[j], 0};
            const int r = d.find_region(p, 0.01 * next_gap(X, l), 0.01 * next_gap(Y, j));
            const Tree* F = r > 0 ? d.sheetreg.get(r) : d.surface_function;
            if (F && !e) Exec_Error("The heights of a table grid need the grid evaluator");
            if (F && e) e->cx.region = r;
            row[(int)l + 1] = F ? -e->eval_root_p3(F, p) : 0;
        }
    }
}
