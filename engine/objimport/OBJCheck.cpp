// The checks of an imported surface before it is meshed: legs shared by more
// than two faces of a block (logged), and each region's surface closed and
// consistently oriented, every closed part of it facing out of the region
// (a part that faces the other way is turned round); with the volumes of
// the regions and the areas of the faces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "objimport/OBJData.h"
#include "objimport/PointIndex.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

using namespace point_ops;

namespace {

// Gives a leg the same key whichever way it is run: the smaller number goes in the high 32 bits,
// the larger in the low 32. Both (3, 7) and (7, 3) give 3 << 32 | 7, and validate_import takes the
// two numbers back out of the key for its messages.
uint64_t pair_key(int a, int b) {
    return (uint64_t)(uint32_t)std::min(a, b) << 32 | (uint32_t)std::max(a, b);
}

// Falls back to stderr when the thread has no context or its context has no log, so the result can
// be written to without a test.
FILE* log_of(int thread) {
    ThreadContext* t = thread_context(thread);
    return t && t->log ? t->log : stderr;
}

// Three %g numbers take at most 13 characters each, so with brackets and commas the text fits the
// 96 bytes.
std::string point_text(const DPoint3& p) {
    char s[96];
    std::snprintf(s, sizeof s, "(%g,%g,%g)", p.x, p.y, p.z);
    return s;
}

// Twice the signed volume of the cone from o over triangle (a, b, c), times 3.
double cone(const DPoint3& o, const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    // With o at the origin and a, b, c the unit points on x, y and z this is 1, six times the
    // tetrahedron's volume of 1/6. Swapping two corners flips the sign, which is how the callers
    // tell which way a face looks.
    return dot(sub(a, o), cross(sub(b, o), sub(c, o)));
}

// Whether the ray from p along d crosses triangle (a, b, c) ahead of p.
bool ray_crosses(const DPoint3& p, const DPoint3& d, const DPoint3& a, const DPoint3& b,
                 const DPoint3& c) {
    // Solves p + t d = a + u e1 + v e2 by Cramer's rule. Each of u, v and t is divided by det, so
    // the answer does not depend on which way the triangle runs.
    const DPoint3 e1 = sub(b, a), e2 = sub(c, a), h = cross(d, e2);
    const double det = dot(e1, h);
    // A ray parallel to the triangle's plane, or a triangle without area, gives a zero determinant
    // and counts as no crossing; the test also keeps the divisions below finite.
    if (std::fabs(det) < 1e-300) return false;
    const DPoint3 s = sub(p, a);
    const double u = dot(s, h) / det;
    if (u < 0 || u > 1) return false;
    const DPoint3 q = cross(s, e1);
    const double v = dot(d, q) / det;
    if (v < 0 || u + v > 1) return false;
    // The quotient is t, the position along the ray; crossings behind p are not counted.
    return dot(e2, q) / det > 0;
}

// The faces on one leg of a region. Forward counts those that run it from the smaller point number
// to the larger, backward the others. The face indices are 1-based so that 0 can mean none yet.
struct Legs {
    int forward = 0, backward = 0;
    int first = 0, second = 0; // the first two triangles (region list indices)
    int same = 0;              // a triangle running the way of the first
};

int find_root(std::vector<int>& parent, int i) {
    while (parent[size_t(i)] != i) {
        // Points i at its grandparent on the way up, which shortens the path for later searches.
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

} // namespace

// Sets low, high and tol, which the checks below read, so validate_import calls it before anything
// else. When there is a domain, its box is widened by the vertices before its own tolerances are
// updated.
void OBJData::measure_bounds() {
    Bounds b;
    b.clear();
    for (int v = 1; v <= vertices.length(); ++v)
        b.include(vertices[v]);
    b.update();
    low = b.min;
    high = b.max;
    tol = 1e-6 * b.largest;
    if (Domain* d = problem ? problem->domain.get() : nullptr) {
        d->tol.bounds.include_box(b);
        d->tol.bounds.update();
        d->tol.update();
    }
}

// A number out of range and an empty name both give the unnamed object, so any k may be passed.
std::string OBJData::region_label(int k) const {
    const char* name = k >= 1 && k <= region_names.length ? region_names[k].c_str() : "";
    return *name ? std::string("object '") + name + "'" : std::string("the unnamed object");
}

// Adds the signed cones from low over the region's triangles. On a closed surface the parts
// outside the region cancel, and a cavity, whose faces run the other way, is subtracted. The
// result has the right sign only once the parts face as validate_import leaves them.
double OBJData::region_volume(int k) const {
    if (k < 1 || k > region_names.length) return 0;
    double sum = 0;
    for (int b = 1; b <= blocks.length(); ++b) {
        if (std::strcmp(block_objects[b].c_str(), region_names[k].c_str()) != 0) continue;
        const LPoint3Vector& tri = blocks[b];
        for (int i = 1; i <= tri.length(); ++i)
            sum += cone(low, vertices[tri[i].x], vertices[tri[i].y], vertices[tri[i].z]);
    }
    return sum / 6;
}

double OBJData::face_area(int g) const {
    if (g < 1 || g > surface_names.length) return 0;
    const char* group = surface_names[g].c_str();
    const char* first = nullptr;
    double sum = 0;
    for (int b = 1; b <= blocks.length(); ++b) {
        if (std::strcmp(block_groups[b].c_str(), group) != 0) continue;
        if (!first) first = block_objects[b].c_str();
        // Only blocks of the first object that carries the group count. A face between two regions
        // appears in both objects and would otherwise be added twice.
        if (std::strcmp(block_objects[b].c_str(), first) != 0) continue;
        const LPoint3Vector& tri = blocks[b];
        for (int i = 1; i <= tri.length(); ++i) {
            const DPoint3 &a = vertices[tri[i].x], &p = vertices[tri[i].y], &q = vertices[tri[i].z];
            sum += norm(cross(sub(p, a), sub(q, a)));
        }
    }
    // Each cross product has the length of a parallelogram, twice its triangle's area.
    return sum / 2;
}

// Returns true when no fault was recorded; legs with too many faces within a block are only logged
// and do not fail the import. It may change blocks, since wrongly facing parts are turned round in
// place. A fault in one region does not stop the checks of the others.
bool OBJData::validate_import() {
    TRACE_FN_HINT("ReadOBJ::validate_import", thread);
    measure_bounds();
    FILE* log = log_of(thread);
    // Legs of more than two faces in one block: logged.
    std::unordered_map<uint64_t, std::vector<int>> on_leg;
    for (int b = 1; b <= blocks.length(); ++b) {
        const LPoint3Vector& tri = blocks[b];
        on_leg.clear();
        for (int i = 1; i <= tri.length(); ++i) {
            const LPoint3& t = tri[i];
            const uint64_t keys[3] = {pair_key(t.x, t.y), pair_key(t.y, t.z), pair_key(t.z, t.x)};
            // Enters a face once per distinct leg. A face (5, 5, 8) has the keys 5-5, 5-8 and 5-8
            // again, and the repeat would make it count as two faces on that leg.
            for (int k = 0; k < 3; ++k)
                if ((k < 1 || keys[k] != keys[0]) && (k < 2 || keys[k] != keys[1]))
                    on_leg[keys[k]].push_back(i);
        }
        for (int i = 1; i <= tri.length(); ++i) {
            const LPoint3& t = tri[i];
            const int legs[3][2] = {{t.x, t.y}, {t.y, t.z}, {t.z, t.x}};
            const char* names[3] = {"XYcells", "YZcells", "ZXcells"};
            for (int k = 0; k < 3; ++k) {
                // The first pass entered every leg of the block, so this lookup finds an existing
                // list. A leg with three faces is reported from each of them.
                const std::vector<int>& list = on_leg[pair_key(legs[k][0], legs[k][1])];
                if (list.size() <= 2) continue;
                std::fprintf(log, "OBJ file error - %s found %d faces sharing a leg :\n", names[k],
                             (int)list.size());
                for (int j : list) {
                    const LPoint3& f = tri[j];
                    std::fprintf(log, "    f %d (%d,%d,%d)\n", j, f.x, f.y, f.z);
                    for (int v : {f.x, f.y, f.z}) {
                        const DPoint3& p = vertices[v];
                        std::fprintf(log, "          v %d (%g,%g,%g)\n", v, p.x, p.y, p.z);
                    }
                }
            }
        }
    }
    // Coincident vertices are one point.
    std::vector<int> point(size_t(vertices.length()) + 1, 0);
    // Uses tol and low from measure_bounds. The closedness test compares point numbers, not vertex
    // numbers, so faces that meet at repeated vertices still share their legs.
    PointIndex index(tol, low);
    for (int v = 1; v <= vertices.length(); ++v)
        point[size_t(v)] = index.find_or_add(v, vertices[v], vertices.elem);
    // The faults by file line, reported in line order.
    std::vector<std::pair<int, std::string>> faults;
    auto fault = [&](int line, const std::string& text) { faults.push_back({line, text}); };
    auto at_line = [&](int line) { return path + " line " + std::to_string(line) + ": "; };
    // A face of the region by block and place in the block, both 1-based. The position in refs is
    // 0-based, while Legs stores that position plus one.
    struct Ref {
        int block, index;
    };
    std::vector<Ref> refs;
    std::unordered_map<uint64_t, Legs> legs;
    for (int k = 1; k <= region_names.length; ++k) {
        const std::string label = region_label(k);
        refs.clear();
        for (int b = 1; b <= blocks.length(); ++b)
            if (std::strcmp(block_objects[b].c_str(), region_names[k].c_str()) == 0)
                for (int i = 1; i <= blocks[b].length(); ++i)
                    refs.push_back({b, i});
        auto corners = [&](size_t r, int out[3]) {
            const LPoint3& t = blocks[refs[r].block][refs[r].index];
            out[0] = point[size_t(t.x)];
            out[1] = point[size_t(t.y)];
            out[2] = point[size_t(t.z)];
        };
        auto line_of = [&](size_t r) { return block_lines[refs[r].block][refs[r].index]; };
        legs.clear();
        bool sound = true;
        for (size_t r = 0; r < refs.size(); ++r) {
            int p[3];
            corners(r, p);
            // Compared after coincident vertices were merged, so a face with three different
            // vertex numbers can fail here. Its legs are left out of the table.
            if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) {
                fault(line_of(r),
                      at_line(line_of(r)) + "a face of " + label + " has two coincident vertices");
                sound = false;
                continue;
            }
            for (int e = 0; e < 3; ++e) {
                const int a = p[e], b = p[(e + 1) % 3];
                // A face (3, 7, 9) counts forward on 3-7 and 7-9, and backward on 3-9, which it
                // runs from 9 to 3.
                Legs& l = legs[pair_key(a, b)];
                (a < b ? l.forward : l.backward)++;
                const int index1 = int(r) + 1;
                if (!l.first)
                    l.first = index1;
                else if (!l.second)
                    l.second = index1;
                // Keeps the first later face that runs this leg in the same direction as the leg's
                // first face, for the message about inconsistent orientation.
                if (!l.same && l.first != index1) {
                    int q[3];
                    corners(size_t(l.first) - 1, q);
                    for (int f = 0; f < 3; ++f)
                        if (q[f] == a && q[(f + 1) % 3] == b) l.same = index1;
                }
            }
        }
        for (auto& [key, l] : legs) {
            const int count = l.forward + l.backward;
            // Equal counts are accepted even above one each: two boxes of a region touching along
            // an edge give two forward and two backward.
            if (l.forward == l.backward) continue;
            sound = false;
            // The key's point numbers are used as vertex numbers here, so a point must carry the
            // number of a vertex at its place.
            const DPoint3 &A = vertices[int(key >> 32)], &B = vertices[int(key & 0xffffffffu)];
            const std::string edge = point_text(A) + "-" + point_text(B);
            const int first = line_of(size_t(l.first) - 1);
            if (count == 1)
                fault(first, at_line(first) + "the edge " + edge + " of this face of " + label +
                                 " belongs to no other face of it: its surface is not closed");
            else if (count % 2)
                fault(first, at_line(first) + "the edge " + edge + " of this face is shared by " +
                                 std::to_string(count) + " faces of " + label +
                                 ": its surface is not closed");
            else
                fault(first, path + " lines " + std::to_string(first) + " and " +
                                 std::to_string(line_of(size_t(l.same ? l.same : l.second) - 1)) +
                                 ": two faces of " + label + " run along their common edge " +
                                 edge + " the same way: its faces are not consistently oriented");
        }
        // Volume signs and crossing counts mean something only on closed, consistently oriented
        // surfaces, so a region with a fault is not turned.
        if (!sound || refs.empty()) continue;
        // The closed parts (faces joined across legs of exactly two faces), each
        // facing out of the region: outward unless it lies inside an odd number
        // of the region's other parts (a cavity's surface faces into the cavity).
        std::vector<int> parent(refs.size());
        std::iota(parent.begin(), parent.end(), 0);
        for (const auto& [key, l] : legs)
            if (l.forward == 1 && l.backward == 1) {
                // Legs of four or more faces do not join parts, as they do not tell which faces
                // belong together. Parts that only touch along such a leg stay separate.
                const int a = find_root(parent, l.first - 1), b = find_root(parent, l.second - 1);
                if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
            }
        std::vector<int> part_of(refs.size()), first_face;
        std::unordered_map<int, int> part_number;
        for (size_t r = 0; r < refs.size(); ++r) {
            const int root = find_root(parent, int(r));
            // Numbers the parts from 0 in order of their first face; that face later stands for
            // the part in messages and gives the probe point.
            auto [it, fresh] = part_number.emplace(root, (int)first_face.size());
            if (fresh) first_face.push_back(int(r));
            part_of[r] = it->second;
        }
        const size_t parts = first_face.size();
        std::vector<double> volume(parts, 0);
        std::vector<Bounds> box(parts);
        for (Bounds& b : box)
            b.clear();
        for (size_t r = 0; r < refs.size(); ++r) {
            const LPoint3& t = blocks[refs[r].block][refs[r].index];
            const DPoint3 &a = vertices[t.x], &b = vertices[t.y], &c = vertices[t.z];
            volume[size_t(part_of[r])] += cone(low, a, b, c) / 6;
            for (const DPoint3* p : {&a, &b, &c})
                box[size_t(part_of[r])].include(*p);
        }
        const double extent = std::max(high.x - low.x, std::max(high.y - low.y, high.z - low.z));
        const DPoint3 ray = {0.5447281, 0.6291137, 0.5545703};
        for (size_t i = 0; i < parts; ++i) {
            // The limit scales with the cube of the extent: 1e-9 for an extent of 10. Below it the
            // sign of the volume could be mere rounding and could not decide a direction.
            if (std::fabs(volume[i]) <= 1e-12 * extent * extent * extent) {
                fault(line_of(size_t(first_face[i])),
                      at_line(line_of(size_t(first_face[i]))) + "the closed surface of " + label +
                          " that this face belongs to encloses no volume");
                continue;
            }
            // The number of other parts that enclose this one; a lone part keeps 0 and must have
            // positive volume.
            int depth = 0;
            if (parts > 1) {
                const LPoint3& t =
                    blocks[refs[size_t(first_face[i])].block][refs[size_t(first_face[i])].index];
                const DPoint3 probe =
                    mul(add(add(vertices[t.x], vertices[t.y]), vertices[t.z]), 1.0 / 3);
                std::vector<int> crossings(parts, 0);
                for (size_t r = 0; r < refs.size(); ++r) {
                    const size_t j = size_t(part_of[r]);
                    if (j == i) continue;
                    const Bounds& b = box[j];
                    // A point outside a part's box is outside the part, so its triangles can be
                    // passed over and its count stays at an even 0.
                    if (probe.x < b.min.x || probe.x > b.max.x || probe.y < b.min.y ||
                        probe.y > b.max.y || probe.z < b.min.z || probe.z > b.max.z)
                        continue;
                    const LPoint3& u = blocks[refs[r].block][refs[r].index];
                    if (ray_crosses(probe, ray, vertices[u.x], vertices[u.y], vertices[u.z]))
                        ++crossings[j];
                }
                for (size_t j = 0; j < parts; ++j)
                    depth += crossings[j] % 2;
            }
            // A cavity in a solid has depth 1 and needs negative volume; a separate body inside
            // that cavity has depth 2 and needs positive volume again.
            if ((volume[i] > 0) == (depth % 2 == 0)) continue;
            std::fprintf(log,
                         "OBJ %s: the closed surface from line %d faces into the object; its "
                         "faces are turned round\n",
                         label.c_str(), line_of(size_t(first_face[i])));
            for (size_t r = 0; r < refs.size(); ++r)
                if (size_t(part_of[r]) == i) {
                    LPoint3& t = blocks[refs[r].block][refs[r].index];
                    // Swapping two corners reverses the face. All faces of the part are swapped,
                    // so each leg is still run once each way, and the crossing counts of later
                    // parts do not change.
                    std::swap(t.y, t.z);
                }
        }
    }
    // The legs came out of a hash map in no fixed order; sorting by line, then text, makes the
    // report repeatable.
    std::sort(faults.begin(), faults.end());
    error.clear();
    // With 13 faults, ten are listed and the last line says 3 more.
    const size_t shown = std::min<size_t>(faults.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        error += faults[i].second + "\n";
    if (faults.size() > shown)
        error += "(and " + std::to_string(faults.size() - shown) + " more)\n";
    return faults.empty();
}
