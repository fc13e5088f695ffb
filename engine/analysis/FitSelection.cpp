// Evaluation domains of fit and integral records.
#include "analysis/FitSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

#include "analysis/FitList.h"
#include "domain/Domain.h"
#include "domain/DomainSpec.h"
#include "domain/Region.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"

namespace FitSelect {

namespace {

// Fills the bit sets that tell a fit or integral record which regions, faces and edges it is
// evaluated on. select() picks a routine by operator and dimension; that routine empties the sets,
// resolves the record's selectors and marks the matching entities. Names are resolved by lookup,
// which consumes each name it matches, so the order of the find calls decides what a name shared
// by several kinds of entity means. Selectors given by number take precedence over names of the
// same kind. Empty selections lead to a question to the user or to a script error, depending on
// the routine.
const TextLoc* where(const FitRecord& r) {
    return r.definition ? &r.definition->loc : &r.loc;
}

void clear_bits(BitVector& bits, int n) {
    // The second size does not drop below 1, even for a domain that has no entities of this kind.
    bits.resize(n, n > 1 ? n : 1);
    bits.zero();
}

void reset_used(FitRecord& r) {
    r.selector_used.assign(r.selector_names.size(), 0);
}

// The first unconsumed selector name that match() accepts (match returns a number,
// 0 for no match); the name is consumed.
template <class Match> int lookup(FitRecord& r, Match match) {
    // Marks of another length cannot belong to the present names, so they are started afresh. This
    // lets the find functions work on a record whose marks were not reset first.
    if (r.selector_used.size() != r.selector_names.size()) reset_used(r);
    for (size_t i = 0; i < r.selector_names.size(); i++) {
        const std::string& name = r.selector_names[i];
        // A consumed name is not offered again, so a region name taken by find_region cannot later
        // match as a path. If the same name is listed twice, the second copy is still free for a
        // later lookup.
        if (name.empty() || r.selector_used[i]) continue;
        int n = 0;
        if (match(name, n)) {
            r.selector_used[i] = 1;
            return n;
        }
    }
    return 0;
}

// A region named by a selector whose kind is the one asked for.  Names are those
// of the base regions: in three dimensions their kind is the description's.
int named_region(const Domain& d, const std::string& name, int kind) {
    const Domain& base = d.dimension == 3 && d.description ? *d.description : d;
    const int n = base.find_region_name(name.c_str());
    // The kind test keeps ordinary regions and features apart: find_region asks for includereg and
    // named_path for featurereg, so a feature's name does not pass as a region.
    if (n < 1 || n > base.regions.count || !base.regions[n]) return 0;
    return base.regions[n]->kind == kind ? n : 0;
}

// A region of a three-dimensional domain that exists and is not void.
bool usable(const Domain& d, int r) {
    return r >= 1 && r <= d.regions.count && d.regions[r] && !d.regions[r]->void_flag &&
           d.regions[r]->kind == includereg;
}

// The region of base region b in layer k, 0 when there is none.
int layer_region(const Domain& d, int b, int k) {
    for (int r = 1; r <= d.regions.count; r++)
        if (d.regions[r] && d.regions[r]->base == b && d.regions[r]->layer == k) return r;
    return 0;
}

// The loop of a three-dimensional domain that repeats base path b on surface k;
// 0 when none.
int surface_loop(const Domain& d, int b, int k) {
    // The cast gives null both when there is no description and when it is not a DomainSpec, and
    // the result is then 0.
    const auto* spec = dynamic_cast<const DomainSpec*>(d.description);
    const Domain* sheet = spec ? spec->sheet(k) : nullptr;
    if (!sheet) return 0;
    for (int l = 1; l <= sheet->loops.count; l++)
        if (sheet->loops[l] && sheet->loops[l]->base == b)
            return DomainSpec::map_at(spec->sheetloopmap, k, l);
    return 0;
}

// The entities of a three-dimensional domain made from the base edges of path b:
// the edges on surface k (surfaces) or the side faces of layer k (layers), read
// through the surface or layer domains' edges and the maps to the domain.
std::vector<int> swept_from_path(const Domain& d, int b, int k, bool layers) {
    std::vector<int> out;
    const auto* spec = dynamic_cast<const DomainSpec*>(d.description);
    if (!spec || b < 1 || b > spec->loops.count || !spec->loops[b]) return out;
    const LVector& path = spec->loops[b]->edges;
    const Domain* part = layers ? spec->layer(k) : spec->sheet(k);
    if (!part) return out;
    // Edge numbers here are local to the surface or layer domain, so each match must go through
    // the map to get the number in the full domain.
    for (int n = 1; n <= part->edges.count; n++) {
        const Edge* e = part->edges[n];
        if (!e) continue;
        bool on_path = false;
        // Path entries carry a sign for direction, while an edge's base list is searched by plain
        // number, hence the absolute value.
        for (int i = 1; i <= path.length() && !on_path; i++)
            on_path = e->base.find(std::abs((int)path[i])) != 0;
        if (!on_path) continue;
        const int m = DomainSpec::map_at(layers ? spec->edgefacemap : spec->sheetedgemap, k, n);
        // A map entry of 0 has no counterpart in the domain and is dropped. Several local edges
        // may lead to the same entity, which is listed once.
        if (m > 0 && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
    }
    return out;
}

// select_boundary3 uses this to decide whether the record keeps the signed edge list, which
// carries the direction of travel along the path.
bool names_tangential(const Tree* t) {
    if (!t) return false;
    if (t->op == op::vtcomp) return true;
    for (int k = 1; k <= t->arity; k++)
        if (names_tangential(t->child(k))) return true;
    return false;
}

// The three-button question of an empty selection: Continue goes on, Abort stops
// with a script error at the definition.
void ask_empty(const FitRecord& r, const char* what) {
    char text[200];
    std::snprintf(text, sizeof text, "No Evaluation %s Found for %s", what,
                  operator_info(r.op).display);
    char question[260];
    std::snprintf(question, sizeof question, "%s\nContinue?", text);
    // Returning from here means the user chose to go on, so callers continue with an empty set.
    if (!ui_services().askyesno("Error", question, true)) script_error(where(r), "%s", text);
}

bool any(const BitVector& bits) {
    return bits.count() > 0;
}

} // namespace

// Returns 0 both for ALL and when no name matches, and callers read 0 as no restriction. ALL is
// still consumed, so select_surface3 does not report it as an undefined selector.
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

// A boundary selection's sets emptied, sized to the domain.
static void clear_boundary(FitRecord& r, int edges, int regions) {
    clear_bits(r.selected_regions, regions);
    clear_bits(r.selected_edges, edges);
    clear_bits(r.inner_edges, edges);
    reset_used(r);
    // Dropping the old pointer matters when a record is selected again: it points into a domain's
    // loop and would otherwise outlast the choice it came from.
    r.path_edges = nullptr;
}

// The path a boundary integral names: a path by name, else the first loop of a
// named feature; 0 when none.  Three-dimensional paths are the base's.
static int named_path(FitRecord& r, const Domain& d) {
    const Domain& base = d.controls();
    // Paths are tried before features, so a name that is both is taken as a path. The feature
    // lookup runs only if no path matched, and so does not consume a second name.
    const int path = find_path(r, base);
    if (path != 0) return path;
    const int feature = lookup(r, [&](const std::string& name, int& out) {
        out = named_region(d, name, featurereg);
        return out > 0;
    });
    if (feature > 0 && base.regions[feature]->loops.length() > 0)
        return base.regions[feature]->loops[1];
    return 0;
}

void select_regions(FitRecord& r, const Domain* d, int regions, int dimension) {
    TRACE_FN("Fit::select_regions");
    clear_bits(r.selected_regions, regions);
    reset_used(r);
    // A region number given directly wins, and names are searched only without one. The value 0
    // means that regions are not restricted.
    int b = r.number_kind == 'R' && r.selector != 0 ? r.selector : 0;
    if (!b && d) b = find_region(r, *d);
    // In two dimensions, or without a domain, the selector is the region number itself. In three
    // it is a base region, matched through each region's base and layer. With two base regions in
    // two layers, base 2 alone selects two regions, and base 2 with layer 1 selects one.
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

// The distance table follows the path's sides or legs in path order: it needs
// a named path whose entries all run forward.
void check_distance_path(const FitRecord& r, const Loop* loop, const char* name) {
    if (!loop) script_error(&r.loc, "%s needs a named boundary path", operator_info(r.op).display);
    // Entries are signed by direction, so an entry of -4 is reported as edge 4.
    for (int i = 1; i <= loop->edges.length(); i++)
        if (loop->edges[i] < 0)
            script_error(&r.loc,
                         "%s over the path '%s' is not defined: its edge %d runs against "
                         "the path",
                         operator_info(r.op).display, name, -loop->edges[i]);
}

void select_boundary2(FitRecord& r, const Domain& d, int regions) {
    TRACE_FN("Fit::select_boundary2");
    const int edges = d.edges.count;
    clear_boundary(r, edges, regions);
    // These lookups serve only to reject names that make sense in three dimensions. They run
    // first, so that such a name raises the error before the region and path lookups see it.
    if (find_surface(r, d)) script_error(&r.loc, "Surface specification is legal only in 3D");
    if (find_layer(r, d)) script_error(&r.loc, "Layer specification is legal only in 3D");
    int region = r.number_kind == 'R' && r.selector != 0 ? r.selector : find_region(r, d);
    int path = named_path(r, d);
    const Loop* loop = path > 0 && path <= d.loops.count ? d.loops[path] : nullptr;
    if (r.op == op::Edgedistop) check_distance_path(r, loop, loop ? loop->name.c_str() : "");
    // The pointer refers to the loop inside the domain, so the domain must live as long as the
    // record uses this selection.
    if (loop) r.path_edges = &loop->edges;
    if (region > 0 && region <= regions) r.selected_regions.set(region);
    auto take = [&](int e) {
        if (e < 1 || e > edges || !d.edges[e]) return;
        const Edge& edge = *d.edges[e];
        // With a named region, an edge counts if the region is in its list or on either side of
        // it; other edges of the path are dropped.
        if (region > 0 && !edge.regions.find(region) && edge.side[0] != region &&
            edge.side[1] != region)
            return;
        r.selected_edges.set(e);
        if (region > 0) return;
        // Without a named region the edge is assigned to its first side, or to its second when the
        // first is the outside. An edge with the same region on both sides is marked as inner at
        // once.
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

void select_boundary3(FitRecord& r, const Domain& d, int regions) {
    TRACE_FN("Fit::select_boundary3");
    const int edges = d.edges.count;
    clear_boundary(r, edges, regions);
    // Paths are named on the extrusion's base and repeated on every surface.
    const Domain& base = d.controls();
    // The sign is dropped because the number is used as an index into the loops. Three dimensions
    // require a path, while select_boundary2 takes all edges when none is named.
    int path = std::abs(named_path(r, d));
    if (path == 0) script_error(&r.loc, "No Boundary Specified for Boundary integral");
    // The path lookup has already consumed its name, so only the remaining names can match a
    // surface. Without a surface the path is taken on surface 1.
    const int surface = r.number_kind == 'S' && r.selector != 0 ? r.selector : find_surface(r, d);
    const int sheet = surface > 0 ? surface : 1;
    // The path's edges on that surface: its image loop when the surface repeats
    // it, else the surface's edges swept from it (a labelled stretch of boundary).
    std::vector<int> candidates;
    const int image = surface_loop(d, path, sheet);
    if (image >= 1 && image <= d.loops.count && d.loops[image]) {
        const Loop& loop = *d.loops[image];
        if (r.op == op::Edgedistop) check_distance_path(r, &loop, base.loops[path]->name.c_str());
        // The signed list is kept only where direction matters; a plain boundary integral works
        // from the edge set alone. Edges swept from a labelled stretch leave it null.
        if (names_tangential(r.definition) || r.op == op::Edgedistop) r.path_edges = &loop.edges;
        for (int i = 1; i <= loop.edges.length(); i++)
            candidates.push_back(std::abs((int)loop.edges[i]));
    } else {
        if (r.op == op::Edgedistop)
            script_error(&r.loc, "%s needs the path '%s' repeated on surface %d",
                         operator_info(r.op).display, base.loops[path]->name.c_str(), sheet);
        candidates = swept_from_path(d, path, sheet, false);
    }
    if (candidates.empty())
        script_error(&r.loc, "The path '%s' has no edges on surface %d",
                     base.loops[path]->name.c_str(), sheet);
    if (find_layer(r, d))
        script_error(&r.loc, "Boundary Integral does not accept a Layer specification");
    int region = find_region(r, d);
    if (region > 0) {
        // The named region is a base region and must become the region of one layer. Surface k has
        // layer k above it and layer k - 1 below. With two layers, surface 3 finds no layer 3 and
        // falls back to layer 2.
        int mapped = layer_region(d, region, sheet);
        if (mapped == 0) mapped = layer_region(d, region, sheet - 1);
        if (mapped == 0) script_error(&r.loc, "Can't find requested Region");
        region = mapped;
        if (region <= regions) r.selected_regions.set(region);
    }
    for (int e : candidates) {
        if (e < 1 || e > edges || !d.edges[e]) continue;
        const Edge& edge = *d.edges[e];
        if (region > 0 && !edge.regions.find(region)) continue;
        r.selected_edges.set(e);
        // Without a named region, the regions the edge touches (a line has no sides).
        if (region == 0)
            for (int g : edge.regions)
                if (usable(d, g) && g <= regions) r.selected_regions.set(g);
    }
}

void select_surface3(FitRecord& r, const Domain& d, int regions) {
    TRACE_FN("Fit::select_surface3");
    const int faces = d.faces.count;
    clear_bits(r.selected_regions, regions);
    clear_bits(r.selected_faces, faces);
    reset_used(r);
    int surface = 0, base = 0;
    // One selector may be given by number, as a surface or as a base region, and the other is then
    // searched by name. The number's kind decides which is which.
    if (r.number_kind == 'S' && r.selector != 0) {
        surface = r.selector;
        base = find_region(r, d);
    } else {
        surface = find_surface(r, d);
        base = r.number_kind == 'R' && r.selector != 0 ? r.selector : find_region(r, d);
    }
    const int layer = find_layer(r, d);
    const int path_base = find_path(r, d.controls());
    // The side faces swept from the path, in every layer.
    std::vector<uint8_t> on_path((size_t)faces + 1, 0);
    if (path_base >= 1) {
        const auto* spec = dynamic_cast<const DomainSpec*>(d.description);
        const int layers = spec ? spec->layerdomains.count : 0;
        for (int k = 1; k <= layers; k++)
            for (int f : swept_from_path(d, path_base, k, true))
                if (f <= faces) on_path[(size_t)f] = 1;
        // Adds faces that list the path among their own loops, besides those found through the
        // layer domains' edges.
        for (int f = 1; f <= faces; f++)
            if (d.faces[f] && d.faces[f]->bloops.find(path_base)) on_path[(size_t)f] = 1;
    }
    // Chooses the region to integrate from on a surface with usable regions on both sides: 1 for
    // above, -1 for below, 0 when not stated.
    int side = 0;
    if (r.selector_used.size() != r.selector_names.size()) reset_used(r);
    for (size_t i = 0; i < r.selector_names.size(); i++) {
        if (r.selector_used[i] || r.selector_names[i].empty()) continue;
        const char* name = r.selector_names[i].c_str();
        if (strcasecmp(name, "UPPER") == 0) {
            side = 1;
            r.selector_used[i] = 1;
            break;
        }
        if (strcasecmp(name, "LOWER") == 0) {
            side = -1;
            r.selector_used[i] = 1;
        }
    }
    auto base_of = [&](int g) { return g >= 1 && g <= d.regions.count ? d.regions[g]->base : 0; };
    auto layer_of = [&](int g) { return g >= 1 && g <= d.regions.count ? d.regions[g]->layer : 0; };
    auto take = [&](int f, int g) {
        r.selected_faces.set(f);
        // The range test is needed because the cases below can arrive at region 0.
        if (g >= 1 && g <= regions) r.selected_regions.set(g);
    };
    for (int f = 1; f <= faces; f++) {
        const Face* face = d.faces[f];
        if (!face) continue;
        const int below = face->left, above = face->right;
        const bool ub = usable(d, below), ua = usable(d, above);
        // A surface takes precedence over a path, and a path over a region: the later branches run
        // only when the earlier selector is missing.
        if (surface >= 1) {
            if (face->shape != face_surface || face->layer != surface) continue;
            if (base != 0 && face->base != base) continue;
            int g = 0;
            if (layer != 0)
                g = face->layer == layer ? above : face->layer == layer + 1 ? below : 0;
            else if (ub != ua)
                g = ub ? below : above;
            else if (ub && ua)
                g = side < 0 ? below : above;
            else
                g = below > 0 ? below : above;
            take(f, g);
        } else if (path_base >= 1) {
            if (face->shape != face_side || !on_path[(size_t)f]) continue;
            if (layer != 0 && face->layer != layer) continue;
            int g = 0;
            // A named base region picks its own side of the face, the right one first. Without a
            // name the usable side is taken, and between two usable sides the higher region
            // number, so the result does not depend on how the face is oriented.
            if (base != 0)
                g = base_of(above) == base ? above : base_of(below) == base ? below : 0;
            else if (!ub)
                g = above;
            else if (!ua)
                g = below;
            else
                g = std::max(above, below);
            take(f, g);
        } else if (base < 1) {
            // With no surface, path or region named, the integral covers the outer boundary, so a
            // face between two usable regions is interior and is left out.
            if (ub && ua) continue;
            take(f, ua ? above : below);
        } else {
            const bool a_ok = base_of(above) == base && (layer == 0 || layer_of(above) == layer);
            const bool b_ok = base_of(below) == base && (layer == 0 || layer_of(below) == layer);
            // Equal answers mean that the face lies inside the selection or does not touch it.
            // Take the face between layers 1 and 2 of one base region: without a layer both sides
            // match and it is skipped, but with layer 2 only the upper side matches and it is part
            // of the boundary.
            if (a_ok == b_ok) continue;
            take(f, a_ok ? above : below);
        }
    }
    // This check must follow all lookups, because only then is a name that is still unconsumed
    // known to match nothing.
    for (size_t i = 0; i < r.selector_names.size(); i++)
        if (!r.selector_used[i] && !r.selector_names[i].empty())
            script_error(&r.loc, "The Selector \"%s\" is Undefined", r.selector_names[i].c_str());
    if (!any(r.selected_faces)) ask_empty(r, "Faces");
    if (!any(r.selected_regions)) ask_empty(r, "Regions");
}

// Kinds that are not listed return with their sets untouched; a point value or a running extreme
// in time, for instance, does not read them. Volume kinds need only regions and can do without a
// domain, while the boundary kinds stop with an error if there is none.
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
    // Surface integrals and ZBOUNDARY are held back here so that they reach the error below, as
    // they have no meaning in two dimensions.
    if (dimension == 2 && r.op != op::surfint && r.op != op::bzposop) {
        if (!d) script_error(&r.loc, "%s needs the domain's boundary", operator_info(r.op).display);
        select_boundary2(r, *d, regions);
        return;
    }
    if (dimension == 2) script_error(&r.loc, "%s is legal only in 3D", operator_info(r.op).display);
    if (!d) script_error(&r.loc, "%s needs the domain's boundary", operator_info(r.op).display);
    // Integrals and distances along a curve select edges; surface integrals and boundary positions
    // select faces, which boundary_position then searches.
    if (r.op == op::bdryint || r.op == op::Edgedistop)
        select_boundary3(r, *d, regions);
    else
        select_surface3(r, *d, regions);
}

} // namespace FitSelect
