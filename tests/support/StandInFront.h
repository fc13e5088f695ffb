// Test helper: a stand-in for the two-dimensional front generator that fills
// each region by ear clipping the ring of its boundary nodes (the edge node
// rows along its loops), then resolves the neighbours.  It serves regions
// bounded by one loop (no holes) and ignores fixed points; it never relaxes.
// Scripts meshed through it: the domain built by DomainScript, the problem's
// mesh laid out by grid_edges and completed by newmesh2.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "domain/Domain.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "meshgen/FrontGenerator.h"
#include "meshgen/MeshCompletion.h"
#include "runtime/ExecError.h"
#include "support/DomainScript.h"

class EarClippingFront : public FrontGenerator2d {
public:
    explicit EarClippingFront(CompMesh& m) : mesh(m) {}

    static std::unique_ptr<FrontGenerator2d> make(CompMesh& m) {
        return std::make_unique<EarClippingFront>(m);
    }

    bool meshgen(const char*, int, const DomainContext&) override {
        const Domain& d = *mesh.domain;
        for (int r = 1; r <= d.regions.count; r++) {
            const Region& region = *d.regions[r];
            if (!region.alive() || region.loops.length() != 1) continue;
            std::vector<int> ring = boundary_ring(d, *d.loops[region.loops[1]]);
            if (ring.size() < 3) return false;
            if (signed_area(ring) < 0) std::reverse(ring.begin(), ring.end());
            if (!clip(ring, r)) return false;
        }
        mesh.resolve_nabors2();
        return true;
    }
    void relax_hooks(int, int, const DomainContext&) override {}

private:
    CompMesh& mesh;

    std::vector<int> boundary_ring(const Domain& d, const Loop& loop) const {
        std::vector<int> ring;
        for (int i = 1; i <= loop.edges.length(); i++) {
            const int e = loop.edges[i];
            const LVector& row = mesh.enodelist[std::abs(e)];
            const int n = row.length();
            for (int k = 1; k < n; k++) // the row's last node starts the next edge
                ring.push_back(e > 0 ? row[k] : row[n + 1 - k]);
        }
        (void)d;
        return ring;
    }
    const DPoint3& at(int n) const { return mesh.pos[n]; }
    double cross(int a, int b, int c) const {
        return (at(b).x - at(a).x) * (at(c).y - at(a).y) -
               (at(b).y - at(a).y) * (at(c).x - at(a).x);
    }
    double signed_area(const std::vector<int>& ring) const {
        double s = 0;
        for (size_t i = 0; i < ring.size(); i++) {
            const DPoint3 &p = at(ring[i]), &q = at(ring[(i + 1) % ring.size()]);
            s += p.x * q.y - q.x * p.y;
        }
        return s / 2;
    }
    // p inside triangle (a, b, c) or on its border.
    bool inside(int p, int a, int b, int c) const {
        return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
    }
    // Triangle quality: 1 for an equilateral one, 0 for a flat one.
    double quality(int a, int b, int c) const {
        auto sq = [&](int p, int q) {
            const double dx = at(q).x - at(p).x, dy = at(q).y - at(p).y;
            return dx * dx + dy * dy;
        };
        return 2 * std::sqrt(3.0) * cross(a, b, c) / (sq(a, b) + sq(b, c) + sq(c, a));
    }
    // Cuts the best-shaped ear until a triangle is left, so that rows of
    // collinear edge nodes never end as flat triangles.
    bool clip(std::vector<int> ring, int region) {
        while (ring.size() > 3) {
            const size_t n = ring.size();
            size_t best = n;
            double best_quality = 1e-9;
            for (size_t i = 0; i < n; i++) {
                const int a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
                const double q = quality(a, b, c);
                if (q <= best_quality) continue;
                bool empty = true;
                for (int p : ring)
                    if (p != a && p != b && p != c && inside(p, a, b, c)) empty = false;
                if (empty) best = i, best_quality = q;
            }
            if (best == n) return false;
            mesh.new_triangle(ring[(best + n - 1) % n], ring[best], ring[(best + 1) % n], region);
            ring.erase(ring.begin() + (long)best);
        }
        if (quality(ring[0], ring[1], ring[2]) <= 1e-9) return false;
        mesh.new_triangle(ring[0], ring[1], ring[2], region);
        return true;
    }
};

// A script's domain built, its edges laid out and its regions meshed by the
// stand-in front and completed.
struct StandInMesh : DomainScript {
    CompMesh* mesh = nullptr;

    void SetUp() override {
        DomainScript::SetUp();
        make_front_generator2d = &EarClippingFront::make;
    }
    void TearDown() override {
        make_front_generator2d = nullptr;
        DomainScript::TearDown();
    }

    // The script meshed with basis order p and geometric order g; false with
    // the error of the failed step.
    bool mesh_script(const std::string& text, int p = 1, int g = 1) {
        if (!build(text, true)) return false;
        pd->ORDER = pd->effective_order = p;
        pd->geometric_order = g;
        return attempt([&] {
            mesh = &Control::new_problem_mesh(*pd);
            mesh->set_basis(2, 1, 1);
            mesh->assign_joint_nodes();
            grid_edges(*mesh, 0, context());
            if (!newmesh2(*mesh, "test", 1, 1, 0, context())) Exec_Error("the stand-in failed");
        });
    }
    // The node of the joint at (x, y), its first one.
    int joint_node(double x, double y) const {
        const int j = pd->domain->joints.find_near({x, y, 0}, pd->domain->tol.axis);
        return j > 0 ? mesh->jnodelist[j][1] : 0;
    }
};
