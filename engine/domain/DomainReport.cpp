// The domain's text report: every region, loop, face, edge and joint.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "containers/BString.h"
#include "domain/Domain.h"
#include "problem/PDEData.h"
#include "trees/Tree.h"

namespace {

const VariableTable* variable_names(const Domain& d) {
    return d.owner ? &d.owner->variables : nullptr;
}

// A joint's or face's image in map m, with the map's variable report.
void print_master(FILE* f, const Domain& d, const char* head, int image, int m) {
    // The format in head must take two ints, the image first and the map number second.
    std::fprintf(f, head, image, m);
    if (const Periodic* p = d.periodics[m]) p->print_map(f, variable_names(d));
}

// The caption has to open the parenthesis that is closed here: "Edges=(" with entries 3 and 7
// prints "Edges=(3 7 )".
void print_list(FILE* f, const char* caption, const LVector& v) {
    std::fprintf(f, "%s", caption);
    for (int i = 1; i <= v.length(); ++i)
        std::fprintf(f, "%d ", v[i]);
    std::fprintf(f, ")");
}

} // namespace

// The owner's name wins unless it is empty; without one, 1 to 5 give x, y, z, r and phi. Other
// numbers give "?", so the result can always be printed.
const char* Domain::coordinate_name(int k) const {
    static const char* const fallback[6] = {"", "x", "y", "z", "r", "phi"};
    const char* name = owner ? owner->coordinate_name(k) : "";
    if (*name) return name;
    return k >= 1 && k <= 5 ? fallback[k] : "?";
}

void Region::print_region(FILE* f, const Domain& d) const {
    std::fprintf(f, "%dD Region %4d Tag=%d, Layer=%d, Base Region=%d %s", d.dimension, number, tag,
                 layer, base, region_kind_name(kind));
    if (!name.empty()) std::fprintf(f, ", name=%s", name.c_str());
    std::fprintf(f, "\n");
    if (loops.length() > 0) loops.print_row(f, "               Loops:", 7, 20);
    if (faces.length() > 0) faces.print_row(f, "               Faces:", 7, 20);
    if (spaces.length() > 0) spaces.print_row(f, "               Spaces:", 7, 10);
    // The address printed here differs from run to run, so two reports of the same domain need not
    // match in this line.
    if (explicit_trees.length() > 0)
        std::fprintf(f, "               Explicit: %p(%d)\n", (void*)explicit_trees.trees,
                     explicit_trees.length());
}

// What base and layer mean depends on the shape: for a surface they are the base face and the
// surface number, for a side wall the base edge and the layer number.
void Face::print_face(FILE* f, const Domain& d) const {
    std::fprintf(f, "%dD Face %5d  ", d.dimension, number);
    std::fprintf(f, "BCSET=%d ", bcset);
    switch (shape) {
    case face_surface:
        std::fprintf(f, "(Bface %2d) (surface %2d)", base, layer);
        break;
    case face_side:
        std::fprintf(f, "(Bedge %2d) (layer %4d)", base, layer);
        break;
    case face_named:
        std::fprintf(f, "(%s)", name.c_str());
        break;
    default:
        std::fprintf(f, "(?%d?)", shape);
        break;
    }
    std::fprintf(f, " (regions=%d,%d) ", left, right);
    // Works for any list with length() and indices from 1. The first entry is printed with the
    // head, so commas stand only between entries: entries 3 and 4 give " (loops=3,4) ".
    auto row = [&](const char* head, const auto& v) {
        if (v.length() == 0) return;
        std::fprintf(f, "%s%d", head, (int)v[1]);
        for (int i = 2; i <= v.length(); ++i)
            std::fprintf(f, ",%d", (int)v[i]);
        std::fprintf(f, ") ");
    };
    row(" (loops=", loops);
    row(" (bloops=", bloops);
    row(" (fspaces=", spaces);
    if (!name.empty()) std::fprintf(f, " (name=%s)", name.c_str());
    if (master > 0) {
        // A face with a master prints it even if the map itself is missing, then with image 0.
        const Periodic* p = d.periodics[master];
        print_master(f, d, " pmaster=%d(%d)", p ? p->faces.image_of(number) : 0, master);
    }
    if (image_of > 0) std::fprintf(f, " pimage=%d(%d)", image_of, image_map);
    if (jump) std::fprintf(f, " jump");
    if (curve) std::fprintf(f, " curve");
    if (merge_target > 0) std::fprintf(f, "(MERGE %d)", merge_target);
    if (!live) std::fprintf(f, "DEAD");
    std::fprintf(f, "\n");
}

void Joint::print_joint(FILE* f, const Domain& d) const {
    std::fprintf(f, "%dD Joint%5d", d.dimension, number);
    // The numbers a, b and c choose the coordinate names only; the values come from p. Three
    // buffers are needed because all three formatted texts are in use in the same print call.
    auto position = [&](const DPoint3& p, int a, int b, int c) {
        BString x, y, z;
        std::fprintf(f, " (%s,%s,%s)", d.coordinate_name(a), d.coordinate_name(b),
                     d.coordinate_name(c));
        std::fprintf(f, "=(%s,%s,%s)", x.format_double(p.x), y.format_double(p.y),
                     z.format_double(p.z));
    };
    position(pos, 1, 2, 3);
    // The script position is added when the joint was given in other coordinates: code 'x' is
    // labelled with names 1, 4 and 5, any other code with 4, 2 and 5.
    if (coord_code) {
        if (coord_code == 'x')
            position(script, 1, 4, 5);
        else
            position(script, 4, 2, 5);
    }
    std::fprintf(f, " base=%d", base);
    // For a dead joint the line ends here, without its maps, flags and lists.
    if (!live) {
        std::fprintf(f, "  DEAD\n");
        return;
    }
    std::fprintf(f, " BCSET=%d", bcset);
    // A joint can have up to three masters, one in each slot; a slot without a map prints nothing.
    for (int k = 0; k < 3; ++k) {
        int m = master[k];
        const Periodic* p = d.periodics[m];
        if (p) print_master(f, d, " pmaster=%d(%d)", p->joints.image_of(number), m);
    }
    if (image_of > 0) std::fprintf(f, " pimage=%d(%d)", image_of, image_map);
    // Entry b names bit b of flags, so the order must follow the bit values: flags of 5 has bits 0
    // and 2 set and prints " fillet fixpoint".
    static const char* const flag_names[5] = {" fillet", " bevel", " fixpoint", " fixpoint3",
                                              " spline"};
    for (int b = 0; b < 5; ++b)
        if (flags & (1u << b)) std::fprintf(f, "%s", flag_names[b]);
    std::fprintf(f, "\n%14s", "");
    print_list(f, "Edges=(", edges);
    print_list(f, " Faces=(", faces);
    print_list(f, " Regions=(", regions);
    std::fprintf(f, "\n");
}

// Prints the header and bounds, then the extrusion if there is one, then each kind of entity in
// number order. Both texts may be null and then print as empty.
void Domain::print_domain(FILE* f, const char* text1, const char* text2) const {
    std::fprintf(f, "%s %s ", text1 ? text1 : "", text2 ? text2 : "");
    std::fprintf(f,
                 "%dD DOMAIN @%p has %5d Regions, %5d Loops, %5d Faces, %5d Edges, %5d Joints, "
                 "%d Periodics, %s %s\n",
                 dimension, (const void*)this, regions.count, loops.count, faces.count, edges.count,
                 joints.count, periodics.count, zperiodic ? "ZPeriodic" : "", axial ? "Axial" : "");
    const Bounds& b = tol.bounds;
    std::fprintf(f, "Bounds (%g,%g,%g) (%g,%g,%g)\n\n", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                 b.max.z);
    // Names and functions are separate lists that may differ in length; the longer one sets the
    // count, and name_of gives an empty name past the end of a list.
    int surfaces = std::max(sheetfuns.length(), sheetnames.length);
    if (surfaces > 1) {
        auto name_of = [](const BStringVector& v, int k) {
            return k >= 1 && k <= v.length ? v[k].c_str() : "";
        };
        // The column is as wide as the longest surface name. Layer names do not count towards it,
        // but a longer one is still printed whole, since the width only pads.
        int w = 0;
        for (int k = 1; k <= surfaces; ++k)
            w = std::max(w, (int)std::strlen(name_of(sheetnames, k)));
        for (int k = 1; k <= surfaces; ++k) {
            std::fprintf(f, "Extrusion Surface %d %-*s ", k, w, name_of(sheetnames, k));
            if (const Tree* t = sheetfuns[k]) {
                std::fprintf(f, ": ");
                Tree::pretty_print(t, f);
            }
            std::fprintf(f, "\n");
            // There is one layer fewer than surfaces: three surfaces print as surface 1, layer 1,
            // surface 2, layer 2, surface 3.
            if (k < surfaces)
                std::fprintf(f, "          Layer     %-*s\n", w, name_of(layernames, k));
        }
        std::fprintf(f, "\n");
    }
    for (int i = 1; i <= regions.count; ++i)
        regions[i]->print_region(f, *this);
    for (int i = 1; i <= loops.count; ++i)
        loops[i]->print_loop(f, "", dimension);
    for (int i = 1; i <= faces.count; ++i)
        faces[i]->print_face(f, *this);
    for (int i = 1; i <= edges.count; ++i)
        edges[i]->print_edge(f, *this);
    for (int i = 1; i <= joints.count; ++i)
        joints[i]->print_joint(f, *this);
}
