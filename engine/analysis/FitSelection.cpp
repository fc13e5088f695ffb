// Evaluation domains of fit and integral records.
#include "analysis/FitSelection.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "analysis/FitList.h"
#include "domain/Domain.h"
#include "domain/Region.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"

namespace FitSelect {

namespace {

const TextLoc* where(const FitRecord& r) {
    return r.definition ? &r.definition->loc : &r.loc;
}

void clear_bits(BitVector& bits, int n) {
    bits.resize(n, n > 1 ? n : 1);
    bits.zero();
}

void reset_used(FitRecord& r) {
    r.selector_used.assign(r.selector_names.size(), 0);
}

// The first unconsumed selector name that match() accepts (match returns a number,
// 0 for no match); the name is consumed.
template <class Match> int lookup(FitRecord& r, Match match) {
    if (r.selector_used.size() != r.selector_names.size()) reset_used(r);
    for (size_t i = 0; i < r.selector_names.size(); i++) {
        const std::string& name = r.selector_names[i];
        if (name.empty() || r.selector_used[i]) continue;
        int n = 0;
        if (match(name, n)) {
            r.selector_used[i] = 1;
            return n;
        }
    }
    return 0;
}

// A region named by a selector whose kind is the one asked for.
int named_region(const Domain& d, const std::string& name, int kind) {
    const int n = d.find_region_name(name.c_str());
    if (n < 1 || n > d.regions.count || !d.regions[n]) return 0;
    return d.regions[n]->kind == kind ? n : 0;
}

// The three-button question of an empty selection: Continue goes on, Abort stops
// with a script error at the definition.
void ask_empty(const FitRecord& r, const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "No Evaluation %s Found for %s", what,
                  operator_info(r.op).display);
    char question[260];
    std::snprintf(question, sizeof question, "%s\nContinue?", text);
    if (!ui_services().askyesno("Error", question, true)) script_error(where(r), "%s", text);
}

bool any(const BitVector& bits) {
    return bits.count() > 0;
}

} // namespace

int find_region(FitRecord& r, const Domain& d) {
    bool all = false;
    int n = lookup(r, [&](const std::string& name, int& out) {
        if (strcasecmp(name.c_str(), "ALL") == 0) {
            all = true;
            out = 0;
            return true;
        }
        out = named_region(d, name, includereg);
        return out > 0;
    });
    return all ? 0 : n;
}

int find_layer(FitRecord& r, const Domain& d) {
    return lookup(r, [&](const std::string& name, int& out) {
        out = d.find_layer_name(name.c_str());
        return out > 0;
    });
}

int find_surface(FitRecord& r, const Domain& d) {
    return lookup(r, [&](const std::string& name, int& out) {
        out = d.find_sheet_name(name.c_str());
        return out > 0;
    });
}

int find_path(FitRecord& r, const Domain& d) {
    return lookup(r, [&](const std::string& name, int& out) {
        out = d.loops.find_name(name.c_str());
        return out > 0;
    });
}

void select_regions(FitRecord& r, const Domain* d, int regions, int dimension) {
    TRACE_FN("Fit::select_regions");
    clear_bits(r.selected_regions, regions);
    reset_used(r);
    int b = r.number_kind == 'R' && r.selector != 0 ? r.selector : 0;
    if (!b && d) b = find_region(r, *d);
    if (dimension <= 2 || !d) {
        for (int i = 1; i <= regions; i++)
            if (b == 0 || i == b) r.selected_regions.set(i);
    } else {
        int layer = r.number_kind == 'L' && r.selector != 0 ? r.selector : 0;
        if (!layer) layer = find_layer(r, *d);
        for (int i = 1; i <= regions && i <= d->regions.count; i++) {
            const Region* g = d->regions[i];
            if (!g) continue;
            if ((b == 0 || g->base == b) && (layer == 0 || g->layer == layer))
                r.selected_regions.set(i);
        }
    }
    if (!any(r.selected_regions)) ask_empty(r, "Regions");
}

void select_boundary2(FitRecord& r, const Domain& d, int regions) {
    TRACE_FN("Fit::select_boundary2");
    const int edges = d.edges.count;
    clear_bits(r.selected_regions, regions);
    clear_bits(r.selected_edges, edges);
    clear_bits(r.inner_edges, edges);
    reset_used(r);
    r.path_edges = nullptr;
    if (find_surface(r, d)) script_error(&r.loc, "Surface specification is legal only in 3D");
    if (find_layer(r, d)) script_error(&r.loc, "Layer specification is legal only in 3D");
    int region = r.number_kind == 'R' && r.selector != 0 ? r.selector : find_region(r, d);
    int path = find_path(r, d);
    if (path == 0) {
        const int feature = lookup(r, [&](const std::string& name, int& out) {
            out = named_region(d, name, featurereg);
            return out > 0;
        });
        if (feature > 0 && d.regions[feature]->loops.length() > 0)
            path = d.regions[feature]->loops[1];
    }
    const Loop* loop = path > 0 && path <= d.loops.count ? d.loops[path] : nullptr;
    if (r.op == op::Edgedistop) {
        // The distance table follows the path's sides in path order: it needs a named
        // path whose entries all run forward.
        if (!loop)
            script_error(&r.loc, "%s needs a named boundary path", operator_info(r.op).display);
        for (int i = 1; i <= loop->edges.length(); i++)
            if (loop->edges[i] < 0)
                script_error(&r.loc,
                             "%s over the path '%s' is not defined: its edge %d runs against "
                             "the path",
                             operator_info(r.op).display, loop->name.c_str(), -loop->edges[i]);
    }
    if (loop) r.path_edges = &loop->edges;
    if (region > 0 && region <= regions) r.selected_regions.set(region);
    auto take = [&](int e) {
        if (e < 1 || e > edges || !d.edges[e]) return;
        const Edge& edge = *d.edges[e];
        if (region > 0 && !edge.regions.find(region) && edge.side[0] != region &&
            edge.side[1] != region)
            return;
        r.selected_edges.set(e);
        if (region > 0) return;
        const int a = edge.side[0], b = edge.side[1];
        if (a > 0) {
            if (a <= regions) r.selected_regions.set(a);
            if (b == a) r.inner_edges.set(e);
        } else if (a == 0 && b > 0 && b <= regions) {
            r.selected_regions.set(b);
        }
    };
    if (loop) {
        for (int i = 1; i <= loop->edges.length(); i++)
            take(std::abs((int)loop->edges[i]));
    } else {
        for (int e = 1; e <= edges; e++)
            take(e);
    }
    // A selected edge between two selected regions is integrated from both sides at
    // half weight, so it counts once, as the side integrals count it.
    for (int e = 1; e <= edges; e++) {
        if (!r.selected_edges.test(e) || !d.edges[e]) continue;
        const int a = d.edges[e]->side[0], b = d.edges[e]->side[1];
        if (a > 0 && b > 0 && r.selected_regions.test(a) && r.selected_regions.test(b))
            r.inner_edges.set(e);
    }
}

void select(FitRecord& r, const Domain* d, int regions, int dimension) {
    switch (r.op) {
    case op::resolfun:
    case op::globalmin:
    case op::globalmax:
    case op::volint:
        select_regions(r, d, regions, dimension);
        return;
    case op::bdryint:
    case op::Edgedistop:
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
    case op::surfint:
        break;
    default:
        return;
    }
    if (dimension == 1 && r.op != op::bxposop && r.op != op::byposop && r.op != op::bzposop)
        script_error(&r.loc,
                     "%s is not defined in one dimension: the boundary of a line is its "
                     "two end points",
                     operator_info(r.op).display);
    if (dimension == 2 && r.op != op::surfint && r.op != op::bzposop) {
        if (!d) script_error(&r.loc, "%s needs the domain's boundary", operator_info(r.op).display);
        select_boundary2(r, *d, regions);
        return;
    }
    if (dimension == 2) script_error(&r.loc, "%s is legal only in 3D", operator_info(r.op).display);
    script_error(&r.loc,
                 "The boundary and surface selections of %s in three dimensions are not "
                 "available in this build",
                 operator_info(r.op).display);
}

} // namespace FitSelect
