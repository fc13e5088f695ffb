// Test helper: a stand-in for the two-dimensional front generator that fills
// each region by ear clipping the ring of its boundary nodes (the edge node
// rows along its loops), then resolves the neighbours.  It serves regions
// bounded by one loop (no holes) and ignores fixed points; it never relaxes.
// Scripts meshed through it: the domain built by DomainScript, the problem's
// mesh laid out and completed by newmesh2.
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "domain/Domain.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "meshgen/FrontGenerator.h"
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
    bool inside(int p, int a, int b, int c) const {
        return cross(a, b, p) > 0 && cross(b, c, p) > 0 && cross(c, a, p) > 0;
    }
    bool clip(std::vector<int> ring, int region) {
        while (ring.size() > 3) {
            bool cut = false;
            for (size_t i = 0; i < ring.size() && !cut; i++) {
                const size_t n = ring.size();
                const int a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
                if (cross(a, b, c) <= 1e-14) continue;
                bool empty = true;
                for (int p : ring)
                    if (p != a && p != b && p != c && inside(p, a, b, c)) empty = false;
                if (!empty) continue;
                mesh.new_triangle(a, b, c, region);
                ring.erase(ring.begin() + (long)i);
                cut = true;
            }
            if (!cut) return false;
        }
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
            mesh->grid_edges(0, context());
            if (!mesh->newmesh2("test", 1, 1, 0, context())) Exec_Error("the stand-in failed");
        });
    }
    // The node of the joint at (x, y), its first one.
    int joint_node(double x, double y) const {
        const int j = pd->domain->joints.find_near({x, y, 0}, pd->domain->tol.axis);
        return j > 0 ? mesh->jnodelist[j][1] : 0;
    }
};
