// Extruded domains read and gridded through the engine's surface stage:
// the three-dimensional domain's entities counted and measured against the
// geometry of the extrusion, the surface meshes checked for consistency and
// agreement, and the domain faults reported at their script positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "curves/SurfacePush.h"
#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "extrusion/ExtrusionMesher.h"
#include "extrusion/MeshGeneration3d.h"
#include "front/FrontInstall.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "geometry/SurfaceFunctions.h"
#include "mesh/CompMesh.h"
#include "runtime/RunSwitches.h"
#include "support/DomainScript.h"

namespace {

constexpr double pi = std::numbers::pi;

const char* const unit_square = "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

std::string script(const std::string& extrusion, const std::string& regions,
                   const std::string& select = "", const std::string& definitions = "") {
    return "TITLE 'extrusion'\nCOORDINATES CARTESIAN3\nSELECT " +
           (select.empty() ? std::string("ngrid = 6") : select) + "\nVARIABLES u\n" +
           (definitions.empty() ? "" : "DEFINITIONS\n" + definitions + "\n") +
           "EQUATIONS div(grad(u)) = 0\n" +
           (extrusion.rfind("PERIODIC", 0) == 0 ? "" : "EXTRUSION\n") + extrusion +
           "\nBOUNDARIES\n" + regions + "END\n";
}

DPoint3 operator-(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
DPoint3 cross(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double norm(const DPoint3& a) {
    return std::sqrt(dot(a, a));
}

struct Extrusions : DomainScript {
    // Reads the script and runs its grid step through the surface stage (the
    // three-dimensional domain built, its surfaces meshed and their nodes in
    // the mesh); true when that went through.
    bool extrude(const std::string& text, bool batch = false) {
        if (!read(text, batch)) return false;
        return attempt([&] {
            Control::grid_settings(*pd);
            ProblemGeometry geometry(*pd);
            Control::build_domain(*pd, geometry.context);
            CompMesh& mesh = Control::new_problem_mesh(*pd);
            mesh.set_basis(3, 1, 1);
            front::install_generator();
            MeshGeneration::build_extrusion(mesh, geometry.context);
            ExtrusionMesher(spec(), mesh, geometry.context).mesh_surfaces();
        });
    }
    DomainSpec& spec() { return *as_spec(pd->domain_description); }
    Domain& d3() { return *pd->domain; }
    CompMesh& sheet(int k) { return *spec().sheet_mesh(k); }
    int live_faces() {
        int n = 0;
        for (int f = 1; f <= d3().faces.count; ++f)
            n += d3().faces[f]->live;
        return n;
    }
    int live_edges() {
        int n = 0;
        for (int e = 1; e <= d3().edges.count; ++e)
            n += d3().edges.at(e).live();
        return n;
    }
    int live_joints() {
        int n = 0;
        for (int j = 1; j <= d3().joints.count; ++j)
            n += d3().joints.at(j).live;
        return n;
    }
    // The area vector of a face bounded by straight edges: half the sum of the
    // cross products of successive corners of its loops (Newell).
    DPoint3 area_vector(int f, DPoint3* centre = nullptr) {
        const Domain& d = d3();
        DPoint3 sum = {0, 0, 0}, c = {0, 0, 0};
        int corners = 0;
        for (int l : d.faces[f]->loops) {
            std::vector<DPoint3> v;
            for (int x : d.loops[std::abs(l)]->edges) {
                const Edge& e = d.edges.at(std::abs(x));
                v.push_back(d.joints.at(x > 0 ? e.start : e.end).pos);
            }
            for (size_t i = 0; i < v.size(); ++i) {
                const DPoint3 w = cross(v[i], v[(i + 1) % v.size()]);
                sum = {sum.x + w.x / 2, sum.y + w.y / 2, sum.z + w.z / 2};
                c = {c.x + v[i].x, c.y + v[i].y, c.z + v[i].z};
                ++corners;
            }
        }
        if (centre) *centre = {c.x / corners, c.y / corners, c.z / corners};
        return sum;
    }
    // The volume of a region bounded by plane faces, by the divergence theorem
    // over its signed face list (each face's loop normal times its sign points
    // out of the region).
    double polyhedron_volume(int r) {
        double v = 0;
        for (int f : d3().regions[r]->faces) {
            DPoint3 c;
            const DPoint3 a = area_vector(std::abs(f), &c);
            v += (f < 0 ? -1 : 1) * dot(c, a) / 3;
        }
        return v;
    }
    // The volume of the three-dimensional region r from the top sheet of its
    // layer: each of its triangles' plan area times the thickness at the
    // triangle's centroid (exact for thicknesses linear in x and y).
    double sheet_volume(int r, const std::function<double(double, double)>& thickness) {
        const Region& reg = *d3().regions[r];
        const CompMesh& top = sheet(reg.layer + 1);
        const Domain& U = *spec().sheet(reg.layer + 1);
        double v = 0;
        for (int c = 1; c <= top.ncells; ++c) {
            if (!top.is_live_cell(c) || U.regions[top.cellreg[c]]->base != reg.base) continue;
            const DPoint3 &a = top.pos[top.nodix(c, 1)], &b = top.pos[top.nodix(c, 2)],
                          &q = top.pos[top.nodix(c, 3)];
            const double area = 0.5 * ((b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y));
            v += area * thickness((a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3);
        }
        return v;
    }
    // The surface area of sheet k's triangles (region base b, 0: all).
    double sheet_area(int k, int b = 0) {
        const CompMesh& m = sheet(k);
        const Domain& S = *spec().sheet(k);
        double s = 0;
        for (int c = 1; c <= m.ncells; ++c) {
            if (!m.is_live_cell(c) || (b && S.regions[m.cellreg[c]]->base != b)) continue;
            s += norm(cross(m.pos[m.nodix(c, 2)] - m.pos[m.nodix(c, 1)],
                            m.pos[m.nodix(c, 3)] - m.pos[m.nodix(c, 1)])) /
                 2;
        }
        return s;
    }
    static int cells_of(const CompMesh& m) {
        int n = 0;
        for (int c = 1; c <= m.ncells; ++c)
            n += m.is_live_cell(c);
        return n;
    }
    // V - E + T of a triangle mesh.
    static int euler(const CompMesh& m) {
        std::set<std::pair<int, int>> sides;
        int nodes = 0, cells = 0;
        for (int n = 1; n <= m.nnodes; ++n)
            nodes += m.is_live_node(n);
        for (int c = 1; c <= m.ncells; ++c) {
            if (!m.is_live_cell(c)) continue;
            ++cells;
            for (int k = 1; k <= 3; ++k) {
                const int a = m.nodix(c, k), b = m.nodix(c, k % 3 + 1);
                sides.insert({std::min(a, b), std::max(a, b)});
            }
        }
        return nodes - (int)sides.size() + cells;
    }
    // Every surface mesh passes its check, is one piece without holes, and
    // shares the nodes of every edge it shares with the sheet above; every
    // sheet node went to a node of the three-dimensional mesh at its place.
    void check_sheets() {
        DomainSpec& s = spec();
        const CompMesh& M = *pd->mesh;
        for (int k = 1; k <= s.surface_total(); ++k) {
            SCOPED_TRACE("surface " + std::to_string(k));
            CompMesh& m = sheet(k);
            EXPECT_EQ(m.check_mesh("TEST", 319), nullptr);
            EXPECT_GT(m.ncells, 0);
            EXPECT_EQ(euler(m), 1);
            ASSERT_EQ(m.nodeassign.length(), m.nnodes);
            for (int n = 1; n <= m.nnodes; ++n) {
                if (!m.is_live_node(n)) continue;
                const int j = m.nodeassign[n];
                ASSERT_GE(j, 1);
                EXPECT_LT(norm(M.pos[j] - m.pos[n]), 1e-9);
            }
            if (k == s.surface_total()) continue;
            const Domain &A = *s.sheet(k), &B = *s.sheet(k + 1);
            const CompMesh& up = sheet(k + 1);
            for (int e = 1; e <= A.edges.count; ++e) {
                const int E = DomainSpec::map_at(s.sheetedgemap, k, e);
                for (int f = 1; f <= B.edges.count; ++f) {
                    if (!A.edges.at(e).live() || !B.edges.at(f).live() ||
                        DomainSpec::map_at(s.sheetedgemap, k + 1, f) != E)
                        continue;
                    const LVector &a = m.enodelist[e], &b = up.enodelist[f];
                    ASSERT_EQ(a.length(), b.length()) << "shared edge " << E;
                    for (int i = 1; i <= a.length(); ++i)
                        EXPECT_LT(norm(m.pos[a[i]] - up.pos[b[i]]), 1e-12) << E << " " << i;
                }
            }
        }
    }
};

// The unit box: 8 joints, 12 edges, 6 faces each of area 1, one region of
// volume 1; the same in two layers adds the middle surface's 4 joints, 4 edges
// and face and the second layer's 4 walls.
TEST_F(Extrusions, BoxesInOneAndTwoLayers) {
    ASSERT_TRUE(extrude(script("z = 0, 1", std::string("  REGION 1\n") + unit_square))) << error;
    EXPECT_EQ(live_joints(), 8);
    EXPECT_EQ(live_edges(), 12);
    EXPECT_EQ(live_faces(), 6);
    ASSERT_EQ(d3().regions.count, 1);
    for (int f = 1; f <= 6; ++f)
        EXPECT_NEAR(norm(area_vector(f)), 1, 1e-14) << f;
    EXPECT_NEAR(polyhedron_volume(1), 1, 1e-14);
    EXPECT_NEAR(sheet_volume(1, [](double, double) { return 1.0; }), 1, 1e-12);
    EXPECT_NEAR(sheet_area(2), 1, 1e-12);
    check_sheets();

    ASSERT_TRUE(extrude(script("SURFACE 'bottom' z = 0 LAYER 'lower' SURFACE 'middle' z = 0.5\n"
                               "LAYER 'upper' SURFACE 'top' z = 1",
                               std::string("  REGION 'block'\n") + unit_square)))
        << error;
    EXPECT_EQ(live_joints(), 12);
    EXPECT_EQ(live_edges(), 20);
    EXPECT_EQ(live_faces(), 11);
    ASSERT_EQ(d3().regions.count, 2);
    for (int r = 1; r <= 2; ++r) {
        const Region& reg = *d3().regions[r];
        EXPECT_EQ(reg.layer, r);
        EXPECT_STREQ(reg.name.c_str(), "block");
        EXPECT_STREQ(d3().layernames[reg.layer].c_str(), r == 1 ? "lower" : "upper");
        EXPECT_NEAR(polyhedron_volume(r), 0.5, 1e-14) << r;
    }
    // The middle face lies between the two regions.
    const int middle = DomainSpec::map_at(spec().sheetfacemap, 2, 1);
    EXPECT_EQ(d3().faces[middle]->left, 1);
    EXPECT_EQ(d3().faces[middle]->right, 2);
    EXPECT_STREQ(spec().sheet(2)->surface_name.c_str(), "middle");
    check_sheets();
}

// An inner square in an outer one, in two layers: four layer regions, the
// inner walls shared by the inner and the outer region and counted once.
TEST_F(Extrusions, TwoBaseRegionsInTwoLayers) {
    const std::string regions = std::string("  REGION 'outer'\n") + unit_square +
                                "  REGION 'inner'\n    START(0.25,0.25) LINE TO (0.75,0.25) TO "
                                "(0.75,0.75) TO (0.25,0.75) TO CLOSE\n";
    ASSERT_TRUE(extrude(script("z = 0, 0.5, 1", regions))) << error;
    EXPECT_EQ(live_joints(), 24);
    EXPECT_EQ(live_edges(), 3 * 8 + 2 * 8);
    EXPECT_EQ(live_faces(), 3 * 2 + 2 * 8);
    ASSERT_EQ(d3().regions.count, 4);
    int shared = 0;
    for (int f = 1; f <= d3().faces.count; ++f) {
        const Face& face = *d3().faces[f];
        if (face.shape == face_side && face.left > 0 && face.right > 0) ++shared;
    }
    EXPECT_EQ(shared, 8);
    for (int r = 1; r <= 4; ++r) {
        const Region& reg = *d3().regions[r];
        const double area = reg.base == 1 ? 0.75 : 0.25;
        EXPECT_NEAR(sheet_volume(r, [](double, double) { return 0.5; }), 0.5 * area, 1e-12) << r;
    }
    check_sheets();
}

// Curved and sloped tops: the region's volume and the top's area from the
// plane, the surface's gradient and curvature against the formula.
TEST_F(Extrusions, SlopedAndCurvedTops) {
    ASSERT_TRUE(extrude(script("z = 0, 1 + 0.2*x", std::string("  REGION 1\n") + unit_square)))
        << error;
    EXPECT_NEAR(polyhedron_volume(1), 1.1, 1e-12);
    EXPECT_NEAR(sheet_volume(1, [](double x, double) { return 1 + 0.2 * x; }), 1.1, 1e-12);
    const int top = DomainSpec::map_at(spec().sheetfacemap, 2, 1);
    EXPECT_NEAR(norm(area_vector(top)), std::sqrt(1.04), 1e-9);
    EXPECT_NEAR(sheet_area(2), std::sqrt(1.04), 1e-9);
    EXPECT_EQ(spec().curved_surface, 0); // planes do not bend
    // A point beside the top's edge y = 0 lifted onto it: onto the plan line,
    // then onto the plane; a vertical edge takes no point.
    const int base_edge = spec().sheet(2)->edges.at(1).base[1];
    int top_edge = 0, vertical = 0;
    for (int e = 1; e <= d3().edges.count; ++e) {
        const Edge& edge = d3().edges.at(e);
        if (edge.kind == edge_vline) vertical = e;
        if (edge.sheet == 2 && edge.base[1] == base_edge) top_edge = e;
    }
    ASSERT_GT(top_edge, 0);
    const Edge& plan = spec().edges.at(base_edge);
    DPoint3 p = {0.5 * (plan.start_point().x + plan.end_point().x) + 0.01,
                 0.5 * (plan.start_point().y + plan.end_point().y) + 0.01, 0.7};
    ASSERT_TRUE(curves::lift_to_edge(d3(), top_edge, p, *context().evaluator));
    DPoint3 q;
    EXPECT_LT(plan.nearest_point(p, q, 0), 1e-12);
    EXPECT_NEAR(p.z, 1 + 0.2 * p.x, 1e-12);
    DPoint3 r = p;
    EXPECT_FALSE(curves::lift_to_edge(d3(), vertical, r, *context().evaluator));
    EXPECT_EQ(r.z, p.z);
    check_sheets();

    ASSERT_TRUE(
        extrude(script("z = 0, 1 + 0.1*sin(pi*x)", std::string("  REGION 1\n") + unit_square)))
        << error;
    EXPECT_EQ(spec().curved_surface, 1);
    const Domain& S = *spec().sheet(2);
    for (double x : {0.1, 0.37, 0.5, 0.9}) {
        const DPoint3 p = {x, 0.3, 1 + 0.1 * std::sin(pi * x)};
        EXPECT_NEAR(surface_height(S, 1, p, context().evaluator), p.z, 1e-12) << x;
        DPoint3 g = {0, 0, 0}, c = {0, 0, 0};
        context().evaluator->eval_vec_root(S.gradsheet[1], g, p);
        context().evaluator->eval_vec_root(S.curvsheet[1], c, p);
        EXPECT_NEAR(g.x, -0.1 * pi * std::cos(pi * x), 1e-12) << x;
        EXPECT_NEAR(g.y, 0, 1e-12);
        EXPECT_NEAR(g.z, 1, 1e-12);
        EXPECT_NEAR(c.x, 0.1 * pi * pi * std::sin(pi * x), 1e-12) << x; // F_xx
        EXPECT_NEAR(c.y, 0, 1e-12);                                     // F_xy
        EXPECT_NEAR(c.z, 0, 1e-12);                                     // F_yy
    }
    // Every node of the top sheet lies on the curved surface.
    const CompMesh& m = sheet(2);
    for (int n = 1; n <= m.nnodes; ++n) {
        if (m.is_live_node(n)) {
            EXPECT_NEAR(m.pos[n].z, 1 + 0.1 * std::sin(pi * m.pos[n].x), 1e-7) << n;
        }
    }
    check_sheets();
}

// A disk of radius 1 extruded to z = 1: its sheet is a polygon inscribed in
// the circle whose sides turn through GRIDARC, or a little more where an arc's
// count of cells was rounded down (1% at most here), so the volume lies within
// pi (1 - sin(t)/t) below pi, t = 1.01 GRIDARC (10 degrees: 0.0162).
TEST_F(Extrusions, ADiskWithinTheChordErrorOfItsArcs) {
    ASSERT_TRUE(extrude(script("z = 0, 1",
                               "  REGION 'disk'\n    START(1,0) ARC(CENTER = 0,0) ANGLE = 360\n",
                               "ngrid = 6 gridarc = 10")))
        << error;
    const double t = 1.01 * 10 * pi / 180, bound = pi * (1 - std::sin(t) / t);
    const double v = sheet_volume(1, [](double, double) { return 1.0; });
    EXPECT_LT(v, pi);
    EXPECT_GT(v, pi - bound);
    EXPECT_EQ(d3().regions.count, 1);
    check_sheets();
}

// The middle surface comes down onto the bottom over the left half (a
// definition of that region): layer 1 is pinched there, its left region gets
// no volume and the region above sits on the bottom face; the right half of
// layer 1 has the volume of its wedge.
TEST_F(Extrusions, APinchedOutLayer) {
    const std::string regions =
        "  REGION 'left'\n    zm = 0\n    START(0,0) LINE TO (0.5,0) TO (0.5,1) TO (0,1) TO CLOSE\n"
        "  REGION 'right'\n    START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE\n";
    ASSERT_TRUE(extrude(script("z = 0, zm, 1", regions, "", "zm = 1.2*(x - 0.5)"))) << error;
    const DomainSpec& s = spec();
    int pinched = 0;
    for (int r = 1; r <= d3().regions.count; ++r) {
        const Region& reg = *d3().regions[r];
        const bool left_below = reg.layer == 1 && reg.base == 1;
        EXPECT_EQ(reg.kind == pinchedreg, left_below) << r;
        pinched += reg.kind == pinchedreg;
        if (reg.kind != includereg) continue;
        const double v = sheet_volume(r, [&](double x, double) {
            const double zm = reg.base == 1 ? 0 : 1.2 * (x - 0.5);
            return reg.layer == 1 ? zm : 1 - zm;
        });
        const double expected = reg.layer == 1 ? 1.2 * 0.125 : reg.base == 1 ? 0.5 : 0.5 - 0.15;
        EXPECT_NEAR(v, expected, 1e-12) << r;
    }
    EXPECT_EQ(pinched, 1);
    // The region above the pinch lies on the bottom face, which took the
    // middle face's place: the two sheets carry one mesh there.
    const int bottom = DomainSpec::map_at(s.sheetfacemap, 1, 1);
    EXPECT_EQ(DomainSpec::map_at(s.sheetfacemap, 2, 1), bottom);
    const Region& above = *d3().regions[d3().faces[bottom]->right];
    EXPECT_EQ(above.layer, 2);
    EXPECT_EQ(above.base, 1);
    EXPECT_NEAR(sheet_area(1, 1), 0.5, 1e-12);
    EXPECT_NEAR(sheet_area(2, 1), 0.5, 1e-12);
    // Its nodes are the bottom sheet's: no node of the left half is new in the
    // three-dimensional mesh when the middle sheet is copied.
    const CompMesh &low = sheet(1), &mid = sheet(2);
    std::set<int> from_below;
    for (int n = 1; n <= low.nnodes; ++n)
        if (low.is_live_node(n)) from_below.insert(low.nodeassign[n]);
    for (int c = 1; c <= mid.ncells; ++c) {
        if (!mid.is_live_cell(c) || s.sheet(2)->regions[mid.cellreg[c]]->base != 1) continue;
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(from_below.count(mid.nodeassign[mid.nodix(c, k)])) << c;
    }
    check_sheets();
}

// MERGE in a layer block: over the left half the middle surface is the bottom
// one (it would dip below it), its joints and edges are the bottom's, its sheet
// the bottom's copy, and the merged layer is void there; the region above sits
// on the bottom.
TEST_F(Extrusions, AMergedLayerSharesItsBottom) {
    const std::string regions =
        "  REGION 'left'\n    LAYER 1 MERGE\n"
        "    START(0,0) LINE TO (0.5,0) TO (0.5,1) TO (0,1) TO CLOSE\n"
        "  REGION 'right'\n    START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE\n";
    ASSERT_TRUE(extrude(script("z = 0, zm, 1", regions, "", "zm = 1.2*(x - 0.5)"))) << error;
    const DomainSpec& s = spec();
    const Domain &S1 = *s.sheet(1), &S2 = *s.sheet(2);
    for (int j = 1; j <= S2.joints.count; ++j) {
        const Joint& joint = S2.joints.at(j);
        if (joint.pos.x > 0.25) continue; // the left half's far side
        bool same = false;
        for (int i = 1; i <= S1.joints.count; ++i)
            same |= DomainSpec::map_at(s.sheetjointmap, 1, i) ==
                    DomainSpec::map_at(s.sheetjointmap, 2, j);
        EXPECT_TRUE(same) << j;
        EXPECT_NEAR(joint.pos.z, 0, 1e-12);
    }
    int voids = 0;
    for (int r = 1; r <= d3().regions.count; ++r) {
        const Region& reg = *d3().regions[r];
        if (reg.layer == 1 && reg.base == 1) {
            EXPECT_EQ(reg.kind, voidreg);
            ++voids;
        } else {
            EXPECT_EQ(reg.kind, includereg) << r;
        }
    }
    EXPECT_EQ(voids, 1);
    EXPECT_EQ(S2.merged_regions.length(), 1);
    // The left half of the middle sheet is the bottom sheet's, node for node.
    const CompMesh &low = sheet(1), &mid = sheet(2);
    std::set<int> from_below;
    for (int n = 1; n <= low.nnodes; ++n)
        if (low.is_live_node(n)) from_below.insert(low.nodeassign[n]);
    for (int c = 1; c <= mid.ncells; ++c) {
        if (!mid.is_live_cell(c) || S2.regions[mid.cellreg[c]]->base != 1) continue;
        for (int k = 1; k <= 3; ++k)
            EXPECT_TRUE(from_below.count(mid.nodeassign[mid.nodix(c, k)])) << c;
    }
    EXPECT_NEAR(sheet_area(2, 1), 0.5, 1e-12);
    check_sheets();
}

// A layer thinner than its cells with a fine top sheet: the proximity passes
// carry the top's sizes to the bottom sheet across the gap and split its cells;
// across a thick layer they do not reach it.
TEST_F(Extrusions, AThinLayerCarriesSizesAcrossItsGap) {
    const std::string regions =
        std::string("  REGION 1\n    SURFACE 2 MESH_SPACING = 0.05\n") + unit_square;
    ASSERT_TRUE(extrude(script("z = 0, 1", regions))) << error;
    const int thick = cells_of(sheet(1));
    EXPECT_GT(cells_of(sheet(2)), 4 * thick);
    ASSERT_TRUE(extrude(script("z = 0, 0.02", regions))) << error;
    EXPECT_GT(cells_of(sheet(1)), 2 * thick);
    check_sheets();
}

// ALIGN_MESH in a layer block: the region's sheet on the surface above is the
// one below, node for node in plan, on its own surface.
TEST_F(Extrusions, AnAlignedRegionCopiesTheSheetBelow) {
    ASSERT_TRUE(extrude(script("z = 0, 1 + 0.2*x",
                               std::string("  REGION 1\n    LAYER 1 ALIGN_MESH\n") + unit_square)))
        << error;
    const CompMesh &low = sheet(1), &top = sheet(2);
    ASSERT_EQ(top.ncells, low.ncells);
    std::multiset<std::pair<double, double>> below, above;
    for (int n = 1; n <= low.nnodes; ++n)
        if (low.is_live_node(n)) below.insert({low.pos[n].x, low.pos[n].y});
    for (int n = 1; n <= top.nnodes; ++n) {
        if (!top.is_live_node(n)) continue;
        above.insert({top.pos[n].x, top.pos[n].y});
        EXPECT_NEAR(top.pos[n].z, 1 + 0.2 * top.pos[n].x, 1e-9) << n;
    }
    EXPECT_EQ(above, below);
    EXPECT_TRUE(spec().sheet(2)->aligned_regions.find(1));
    check_sheets();
}

// ALIGN_MESH for the whole domain over a layer whose floor bulges up into it:
// the first sheet is split where its cells' centroids rise above their corners
// by more than BEND_FRACTION of the layer's thickness, and every sheet is that
// sheet in plan.
TEST_F(Extrusions, AlignedSheetsAreRefinedWhereTheLayerBends) {
    // Surfaces given by SURFACE ask for curved geometry, which the refinement needs.
    const std::string bent = "SURFACE 'floor' z = 0.3*sin(pi*x)*sin(pi*y)\nSURFACE 'roof' z = 0.5";
    ASSERT_TRUE(extrude(script(bent, std::string("  REGION 1\n") + unit_square))) << error;
    const int plain = cells_of(sheet(1));
    ASSERT_TRUE(extrude(script(bent, std::string("  REGION 1\n") + unit_square,
                               "ngrid = 6 ALIGN_MESH BEND_FRACTION = 0.005")))
        << error;
    EXPECT_GT(cells_of(sheet(1)), plain);
    auto plan = [](const CompMesh& m) {
        std::multiset<std::pair<double, double>> out;
        for (int n = 1; n <= m.nnodes; ++n)
            if (m.is_live_node(n))
                out.insert(
                    {std::round(m.pos[n].x * 1e9) / 1e9, std::round(m.pos[n].y * 1e9) / 1e9});
        return out;
    };
    EXPECT_EQ(plan(sheet(2)), plan(sheet(1)));
    check_sheets();
}

// Faults of an extruded domain, each at the line of the script that causes it.
TEST_F(Extrusions, FaultsAreReportedAtTheirScriptPositions) {
    struct Case {
        std::string extrusion, regions, definitions, message;
        int line;
    } cases[] = {
        {"z = 0", std::string("  REGION 1\n") + unit_square, "",
         "3D Requires at least two surfaces\nin the EXTRUSION section", 8},
        // The top surface dips below the bottom along x = 0.
        {"SURFACE 'b' z = 0\nSURFACE 't' z = x - 0.5", std::string("  REGION 1\n") + unit_square,
         "", "Surfaces 1 and 2 are crossed at (", 8},
        {"z = 0, h", std::string("  REGION 1\n    LAYER 1 h = 2\n") + unit_square, "h = 1",
         "Layer-dependent surface definition is illegal", 9},
        {"z = 0, 1, 2", std::string("  REGION 1\n    LAYER 'none'\n") + unit_square, "",
         "Unknown Layer Name", 10},
        {"z = 0, 1, 2", std::string("  REGION 1\n    LAYER 3\n") + unit_square, "",
         "Bad Layer Number", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(extrude(script(c.extrusion, c.regions, "", c.definitions), true));
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        EXPECT_EQ(error_line, c.line);
    }
}

// A periodic extrusion pairs its top surface with its bottom one, shifted by
// the height; a limited region lives in the layers it names only.
TEST_F(Extrusions, PeriodicExtrusionsAndLimitedRegions) {
    ASSERT_TRUE(
        extrude(script("PERIODIC EXTRUSION z = 0, 2", std::string("  REGION 1\n") + unit_square)))
        << error;
    const Periodic& map = d3().periodics.at(1);
    ASSERT_EQ(map.faces.count(), 1);
    const int top = DomainSpec::map_at(spec().sheetfacemap, 2, 1);
    const int bottom = DomainSpec::map_at(spec().sheetfacemap, 1, 1);
    EXPECT_EQ(map.faces[1].first, top);
    EXPECT_EQ(map.faces[1].second, bottom);
    EXPECT_EQ(d3().faces[bottom]->image_of, top);
    EXPECT_NEAR(map.transform[1].apply({0.3, 0.4, 2}).z, 0, 1e-12);
    EXPECT_EQ(map.edges.count(), 4);

    const std::string regions = std::string("  REGION 1\n") + unit_square +
                                "  LIMITED REGION 2\n    LAYER 1\n    START(1,0) LINE TO (2,0) TO "
                                "(2,1) TO (1,1) TO CLOSE\n";
    ASSERT_TRUE(extrude(script("z = 0, 1, 2", regions))) << error;
    int limited = 0;
    for (int r = 1; r <= d3().regions.count; ++r)
        if (d3().regions[r]->base == 2) {
            ++limited;
            EXPECT_EQ(d3().regions[r]->layer, 1);
        }
    EXPECT_EQ(limited, 1);
    // Layer 2 over the limited region is outside: surface 3 has no face there.
    for (int r = 1; r <= spec().sheet(3)->regions.count; ++r)
        EXPECT_NE(spec().sheet(3)->regions[r]->base, 2);
    check_sheets();
}

// A ROTATION through a quarter turn about y: the block's entities, its second
// sheet turned into the plane x = 0, and the layer's volume by Pappus' rule
// (the area times the path of its centroid, 0.375 pi / 2).
TEST_F(Extrusions, ARotationTurnsItsSheets) {
    ASSERT_TRUE(extrude("TITLE 'r'\nCOORDINATES YCYLINDER3\nSELECT ngrid = 6\nVARIABLES u\n"
                        "EQUATIONS div(grad(u)) = 0\nROTATION z = 0, 90\nBOUNDARIES\n  REGION 1\n"
                        "    START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE\nEND\n"))
        << error;
    EXPECT_EQ(live_joints(), 8);
    EXPECT_EQ(live_edges(), 12);
    EXPECT_EQ(live_faces(), 6);
    EXPECT_EQ(d3().regions.count, 1);
    for (int k = 1; k <= 2; ++k) {
        const CompMesh& m = sheet(k);
        for (int n = 1; n <= m.nnodes; ++n) {
            const DPoint3& p = m.pos[n];
            const double r = k == 1 ? p.x : p.z;
            // Interior nodes to the surface push's bisection (1e-7 of a cell size).
            EXPECT_NEAR(k == 1 ? p.z : p.x, 0, 1e-7) << k << " " << n;
            EXPECT_GE(r, 0.5 - 1e-12);
            EXPECT_LE(r, 1 + 1e-12);
        }
    }
    EXPECT_NEAR(pd->mesh->totalmeasure, 0.375 * pi / 2, 1e-12);
}

// REGULAR_MESH tabulates the surfaces on one grid, the upper never below the
// lower; a side face between them is meshed as a strip of columns.
TEST_F(Extrusions, TabulatedSurfacesAndTheirStrips) {
    ASSERT_TRUE(extrude(script("z = 0, 1", std::string("  REGION 1\n") + unit_square))) << error;
    CompMesh& M = *pd->mesh;
    // The layer stage orders the edges' rows of the three-dimensional mesh from
    // their start joints; here the test does.
    for (int e = 1; e <= d3().edges.count && e <= M.enodelist.length(); ++e) {
        LVector& row = M.enodelist[e];
        const DPoint3 start = d3().joints.at(d3().edges.at(e).start).pos;
        std::sort(row.begin(), row.end(),
                  [&](int a, int b) { return norm(M.pos[a] - start) < norm(M.pos[b] - start); });
    }
    ExtrusionMesher mesher(spec(), M, context());
    // The first side face, swept by the bottom edge y = 0.
    Face* wall = nullptr;
    for (int f = 1; f <= d3().faces.count && !wall; ++f)
        if (d3().faces[f]->shape == face_side) wall = d3().faces[f];
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(mesher.table_face(*wall, 1));
    ASSERT_TRUE(wall->mesh);
    const CompMesh& g = *wall->mesh;
    EXPECT_EQ(euler(g), 1);
    double area = 0;
    for (int c = 1; c <= g.ncells; ++c)
        area += norm(cross(g.pos[g.nodix(c, 2)] - g.pos[g.nodix(c, 1)],
                           g.pos[g.nodix(c, 3)] - g.pos[g.nodix(c, 1)])) /
                2;
    EXPECT_NEAR(area, 1, 1e-12);
    for (int n = 1; n <= g.nnodes; ++n)
        EXPECT_NEAR(std::fabs(dot(g.pos[n] - d3().joints.at(1).pos, area_vector(wall->number))), 0,
                    1e-12);

    ASSERT_TRUE(extrude(script("SURFACE 'b' z = 0\nSURFACE 't' z = x - 0.3",
                               std::string("  REGION 1\n") + unit_square)))
        << error;
    SurfaceFunctions(spec(), context()).table_sheets();
    const TableGrid& low = spec().sheet(1)->table_grid;
    const TableGrid& up = spec().sheet(2)->table_grid;
    ASSERT_EQ(up.dimensions, 2);
    const double dx = 1.0 / 6;
    for (int l = 2; l <= up.x.length(); ++l) {
        EXPECT_LE(up.x[l] - up.x[l - 1], 1.2 * dx + 1e-12);
        EXPECT_GT(up.x[l] - up.x[l - 1], 0.1 * dx);
    }
    for (int j = 1; j <= up.y.length(); ++j)
        for (int l = 1; l <= up.x.length(); ++l)
            EXPECT_NEAR(up.f2[j][l], std::max(up.x[l] - 0.3, low.f2[j][l]), 1e-12) << l;
}

} // namespace
