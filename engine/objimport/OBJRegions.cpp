// The domain of an imported surface mesh: a region per object with the
// definitions of the script's material set of its name, a face per group with
// the boundary conditions of the script's BC set of its name, and the domain
// edges where faces meet.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "objimport/OBJData.h"
#include "problem/PDEData.h"
#include "reader/PDEParserData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"
#include "vocabulary/Parameter.h"

namespace {

// The names in a list for a message: the first few, then how many more.
std::string listed(const BStringVector& names) {
    std::string s;
    // Fifteen names give the first twelve, followed by "and 3 more".
    const int shown = std::min(names.length, 12);
    for (int i = 1; i <= shown; ++i)
        s += (i > 1 ? ", " : "") + std::string("'") + names[i].c_str() + "'";
    if (names.length > shown) s += " and " + std::to_string(names.length - shown) + " more";
    return s;
}

// Ignores case, as the matching of materials and BC sets in build_regions does, so a set that was
// applied there is not reported as unused.
bool named_in(const BStringVector& names, const std::string& name) {
    for (int i = 1; i <= names.length; ++i)
        if (strcasecmp(names[i].c_str(), name.c_str()) == 0) return true;
    return false;
}

} // namespace

// Looks from the script towards the file, the reverse of build_regions: a set that names nothing
// in the file is reported at its place in the script. The DEFAULT BC set is exempt, as it need not
// name a group.
void OBJData::check_unused_sets(const DomainContext&) {
    const PDEParserData& store = *problem->parse_store;
    for (const auto& g : store.bc_groups)
        if (strcasecmp(g->name.c_str(), "DEFAULT") != 0 && !named_in(surface_names, g->name))
            script_error(&g->position,
                         "The BC set \"%s\" names no group of the OBJ file %s (its groups: %s)",
                         g->name.c_str(), path.c_str(), listed(surface_names).c_str());
    for (const auto& m : store.materials)
        if (!named_in(region_names, m->name))
            script_error(&m->position,
                         "The material set \"%s\" names no object of the OBJ file %s (its "
                         "objects: %s)",
                         m->name.c_str(), path.c_str(), listed(region_names).c_str());
}

// Numbers regions as the file's objects and faces as its groups, so that one index serves both. It
// returns false if there are no objects, numbering falls out of step, a parameter stays undefined
// or the user declines to continue.
bool OBJData::build_regions(const DomainContext& ctx) {
    TRACE_FN_HINT("ReadOBJ::build_regions", thread);
    PDEData& pd = *problem;
    PDEParserData& store = *pd.parse_store;
    evaluator = ctx.evaluator;
    Domain& dom = *pd.domain;
    Formulas& formulas = *pd.formulas;
    const int nv = pd.variables.count();
    store.surface_bcs.resize(nv, nv);
    store.surface_bcs.fill(0);
    if (region_names.length == 0) return false;
    vertex_nodes.resize(vertices.length(), vertices.length());
    vertex_nodes.fill(0);
    measure_bounds();
    dom.dimension = 3;
    // The box of each object's vertices.
    std::vector<Bounds> boxes(size_t(region_names.length) + 1);
    {
        std::unordered_map<std::string, int> region_of;
        for (int k = 1; k <= region_names.length; ++k) {
            region_of.emplace(region_names[k].c_str(), k);
            boxes[size_t(k)].clear();
        }
        for (int b = 1; b <= blocks.length(); ++b) {
            // A block with an unlisted object name gets 0 from the map and so adds to box 0, which
            // no region reads.
            Bounds& box = boxes[size_t(region_of[block_objects[b].c_str()])];
            const LPoint3Vector& tri = blocks[b];
            for (int i = 1; i <= tri.length(); ++i)
                for (int v : {tri[i].x, tri[i].y, tri[i].z})
                    box.include(vertices[v]);
        }
    }
    const int field = ctx.field_variables();
    char text[1024];
    for (int k = 1; k <= region_names.length; ++k) {
        // The region must get the object's number, because later steps use k for both region_names
        // and the domain's regions.
        if (dom.regions.add(includereg, 0, 0) != k) return false;
        Region& reg = *dom.regions[k];
        const char* name = region_names[k].c_str();
        reg.name.set(name);
        reg.source = import_position;
        reg.varactive.resize(field, field);
        reg.varactive.fill(1);
        const Bounds& b = boxes[size_t(k)];
        reg.box = {b.min.x, b.max.x, b.min.y, b.max.y, b.min.z, b.max.z};
        if (dom.regionnames.length < k) dom.regionnames.resize(k, k);
        dom.regionnames[k].set(name);
        if (pd.region_count < k) pd.region_count = k;
        if (*name) {
            const MaterialRecord* set = nullptr;
            for (const auto& m : store.materials)
                if (strcasecmp(m->name.c_str(), name) == 0) set = m.get();
            if (set) {
                for (size_t i = 0; i < set->params.size(); ++i)
                    formulas.params.define(set->params[i], k, 0,
                                           Tree::copy(set->values.get((int)i + 1)));
            } else if (!store.default_material_given) {
                std::snprintf(text, sizeof text,
                              "OBJ mesh contains an object name \"%s\"\nthat does not correspond "
                              "to a defined Material Set name.\n\nContinue anyway?",
                              name);
                if (!Dialog::askyesno("Error", text, true)) return false;
            }
        }
        // Every parameter declared without a value needs one here (also in the
        // unnamed object, whose cells would read it as well).
        for (int p : store.awaiting_default) {
            const Tree* t = formulas.params.lookup(p, k, 0);
            if (!t || t->op == op::undef) {
                std::snprintf(text, sizeof text,
                              "%s is undefined in material \"%s\"\nProvide a definition in that "
                              "material or a default material",
                              formulas.params.record(p).name(), name);
                warning_message("Error", text);
                return false;
            }
        }
    }
    BCSetTable& sets = formulas.bc_sets;
    // Without groups there are no faces to make, so everything from here on is passed over except
    // map_jumps3.
    if (surface_names.length == 0) {
        dom.map_jumps3(sets);
        return true;
    }
    const bool review = pd.run_mode == 1;
    for (int g = 1; g <= surface_names.length; ++g) {
        // The face number must equal the group number, since build_frontmesh writes group numbers
        // into cellface and uses them to index the domain's faces.
        if (dom.faces.add(face_named) != g) return false;
        Face& face = *dom.faces[g];
        const char* name = surface_names[g].c_str();
        face.name.set(name);
        if (review) {
            std::snprintf(text, sizeof text, "OBJ Mesh Group %d : \"%s\"", g, name);
            pd.pause_quit(text, true);
        }
        // A group whose name contains this text is given a face but no BC set, and the user is not
        // asked about it.
        if (std::strstr(name, "Unnamed_Group_")) continue;
        const BCGroupRecord* set = nullptr;
        for (const auto& r : store.bc_groups)
            if (strcasecmp(r->name.c_str(), name) == 0) set = r.get();
        if (!set) {
            std::snprintf(text, sizeof text,
                          "OBJ mesh contains a group name \"%s\"\nthat does not correspond to a "
                          "defined BC Set name.\n\nContinue anyway?",
                          name);
            if (!Dialog::askyesno("Error", text, true)) return false;
            continue;
        }
        // One array serves all the groups. Clearing it here keeps the conditions of one group from
        // carrying over to the next.
        store.surface_bcs.fill(0);
        store.surface_target = true;
        // surface_target is lowered on both ways out, so an error in a group's conditions does not
        // leave it set for whatever uses the store next.
        try {
            store.apply_group(*set, import_position);
        } catch (...) {
            store.surface_target = false;
            throw;
        }
        store.surface_target = false;
        // build_compmesh compares these numbers where two regions meet, to decide which face's
        // conditions hold there.
        face.bcset = sets.find_or_add(store.surface_bcs);
    }
    check_unused_sets(ctx);
    DomainAnalysis(dom, ctx).sort_materials();
    dom.map_jumps3(sets);
    return true;
}

// Runs in two passes. The first gives every node on several surfaces its edge or joint, and the
// second walks the boundary legs to tell each joint which edges reach it. The second needs the
// complete joint_of table.
void OBJData::build_edges(CompMesh& M) {
    TRACE_FN_HINT("ReadOBJ::build_edges", thread);
    // A node on two surfaces lies on the domain edge of those two faces; a
    // node on three or more is a corner, a joint of the domain that every edge
    // reaching it lists, so that a leg from a corner along an edge, or from
    // corner to corner, lies on that edge (the legs of the mesh's boundary
    // triangles whose ends share two surfaces name the edges).
    Domain& dom = *problem->domain;
    std::unordered_map<std::string, int> by_faces;
    std::vector<int32_t> key;
    auto key_of = [&](const int32_t* begin, const int32_t* end) {
        key.assign(begin, end);
        // Sorted, so that surfaces 2, 5 and 5, 2 name the same edge. The bytes of the sorted
        // numbers then serve as the map's key.
        std::sort(key.begin(), key.end());
        return std::string(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(int32_t));
    };
    // Edges the domain already has are entered first, so that edge_of finds them instead of adding
    // duplicates.
    for (int e = 1; e <= dom.edges.count; ++e) {
        const LVector& f = dom.edges.at(e).faces;
        by_faces.emplace(key_of(f.begin(), f.end()), e);
    }
    auto surfaces = [&](int p) -> const LVector* {
        // Nodes beyond the end of node_surfaces have no list. The last region's fill can add such
        // nodes, as rows are added only while front nodes are placed.
        return p >= 1 && p <= node_surfaces.length() ? &node_surfaces[p] : nullptr;
    };
    auto edge_of = [&](const int32_t* begin, const int32_t* end) {
        // One lookup both searches and reserves the entry. The 0 is a placeholder, replaced by the
        // edge's number before the function returns.
        auto [it, fresh] = by_faces.emplace(key_of(begin, end), 0);
        if (fresh) {
            const int e = dom.edges.new_edge(0, 0, "");
            Edge& edge = dom.edges.at(e);
            edge.faces.name = "efaces";
            for (const int32_t* f = begin; f != end; ++f) {
                edge.faces.push(*f);
                const Face& face = *dom.faces[*f];
                // The edge borders the regions on either side of its faces. Zero means no region
                // on that side, and a region common to both faces is listed once.
                for (int r : {face.left, face.right})
                    if (r != 0) edge.regions.add_unique(r);
            }
            it->second = e;
        }
        return it->second;
    };
    // The joint at each node, with 0 for a node that is not a corner.
    std::vector<int> joint_of(size_t(M.nnodes) + 1, 0);
    for (int p = 1; p <= M.nnodes; ++p) {
        const LVector* list = surfaces(p);
        if (!list || list->length() < 2 || !M.is_live_node(p)) continue;
        // Exactly two surfaces make an edge node of kind 2. Three or more fall through to become a
        // joint of kind 1.
        if (list->length() == 2) {
            M.nodekind.elem[p] = 2;
            M.nbdid.elem[p] = edge_of(list->begin(), list->end());
            continue;
        }
        const int j = dom.joints.add(M.pos.elem[p], 0);
        Joint& joint = dom.joints.at(j);
        joint.faces.copy(*list);
        for (int f : *list) {
            const Face& face = *dom.faces[f];
            for (int r : {face.left, face.right})
                if (r != 0) joint.regions.add_unique(r);
        }
        joint_of[size_t(p)] = j;
        M.nodekind.elem[p] = 1;
        M.nbdid.elem[p] = j;
    }
    // The legs of the boundary triangles (faces of cells with no neighbour in
    // their region) along two surfaces.
    std::unordered_set<uint64_t> seen;
    std::vector<int32_t> common;
    for (int c = 1; c <= M.ncells; ++c) {
        if (!M.is_live_cell(c)) continue;
        for (int k = 1; k <= 4; ++k) {
            const int across = M.nabor(c, k);
            // A side between two cells of one region is interior. A side between regions is kept
            // and met from both cells, which is one reason for the seen set.
            if (across > 0 && M.cellreg.elem[across] == M.cellreg.elem[c]) continue;
            int a, b, d;
            M.face_nodes(c, k, a, b, d);
            const int ends[3][2] = {{a, b}, {b, d}, {d, a}};
            for (const auto& leg : ends) {
                const int x = std::min(leg[0], leg[1]), y = std::max(leg[0], leg[1]);
                // Only joints are given edges below, so a leg without a corner at either end has
                // nothing to record.
                if (!joint_of[size_t(x)] && !joint_of[size_t(y)]) continue;
                // The smaller node goes into the upper half of the key, so both directions of a
                // leg count as one. Nodes 7 and 3 give 3 << 32 | 7.
                if (!seen.insert((uint64_t)(uint32_t)x << 32 | (uint32_t)y).second) continue;
                const LVector *lx = surfaces(x), *ly = surfaces(y);
                if (!lx || !ly) continue;
                common.clear();
                for (int f : *lx)
                    if (ly->find(f)) common.push_back(f);
                // A corner on surfaces 1, 2, 3 and an edge node on 1, 2 share exactly two, which
                // names the edge. One shared surface means the leg crosses a face, and three or
                // more would not single out an edge.
                if (common.size() != 2) continue;
                const int e = edge_of(common.data(), common.data() + 2);
                for (int n : {x, y})
                    if (const int j = joint_of[size_t(n)]) dom.joints.at(j).edges.add_unique(e);
            }
        }
    }
}
