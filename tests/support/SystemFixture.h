// Test helper: a problem on the unit square for the global system: a
// computational mesh of n x n squares in 2 n^2 triangles owned by the problem,
// whose boundary sides lie on the domain edges 1 (bottom), 2 (right), 3 (top)
// and 4 (left), boundary conditions added per edge, and the current
// equation set.
#pragma once

#include <cmath>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "reader/ParseRecords.h"
#include "support/DomainFixtures.h"
#include "support/FieldMesh.h"
#include "support/ProblemFixture.h"
#include "trees/NodeBuild.h"
#include "vocabulary/BCSet.h"

namespace sysfix {

struct Square : pfix::Problem {
    CompMesh* mesh = nullptr;
    std::vector<DVector> values; // the current solution, one row per field variable

    // Edges 1-4 of the unit square; n x n cells of basis order p; regions is
    // the number of the domain's regions (the upper triangle of each square
    // gets the last one).
    Square(int n, int order, int regions = 1) : pfix::Problem("CARTESIAN2", regions) {
        line_loop(*pd.domain, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        auto* m = new CompMesh(nullptr, false, true);
        pd.mesh = make_owned(m);
        mesh = m;
        build_square(*m, order, 1, n, regions);
        m->domain = pd.domain.get();
        for (int s = 1; s <= m->nsides; s++) {
            int a = 0, b = 0;
            if (!m->side_end_nodes(s, a, b)) continue;
            const DPoint3 p = {(m->pos[a].x + m->pos[b].x) / 2, (m->pos[a].y + m->pos[b].y) / 2, 0};
            int e = 0;
            if (std::fabs(p.y) < 1e-12)
                e = 1;
            else if (std::fabs(p.x - 1) < 1e-12)
                e = 2;
            else if (std::fabs(p.y - 1) < 1e-12)
                e = 3;
            else if (std::fabs(p.x) < 1e-12)
                e = 4;
            if (e) {
                m->sbdid[s] = e;
                m->sidekind[s] = 2;
            }
        }
        m->build_coefficients();
        pd.records = make_owned(new ParseRecords);
    }

    // A field variable with an interpolation order (0: the basis order).
    int field(const char* name, int interpolation = 0) {
        const int v = variable(name);
        pd.variables[v].interpolation = (uint8_t)interpolation;
        return v;
    }
    // After the variables are declared: the solution rows, seen by the mesh.
    void bind_values() {
        const int F = pd.variables.field_count();
        values.resize((size_t)F);
        mesh->ucoflist.resize(0, F);
        for (DVector& u : values) {
            u.resize(mesh->meshdof, mesh->meshdof);
            u.fill(0);
            mesh->ucoflist.push(&u);
        }
    }
    // A condition of the kind for variable v on edge e; returns its record.
    int add_bc(int e, int v, int kind, double value = 0) {
        BCSetTable& sets = f->bc_sets;
        const int record = sets.list.add(node_build::num(value), kind, v, 0);
        Edge& edge = pd.domain->edges.at(e);
        NVector set;
        const int n = pd.variables.count();
        set.resize(n, n);
        set.fill(0);
        if (edge.bcset > 0)
            for (int k = 1; k <= sets.set(edge.bcset).length(); k++)
                set[k] = sets.set(edge.bcset)[k];
        set[v] = (uint16_t)record;
        edge.bcset = sets.find_or_add(set);
        return record;
    }
    // The current equation set: these variables in this order.
    void solve_for(std::initializer_list<int> vars) {
        pd.current_variables.resize(0, (int)vars.size());
        for (int v : vars)
            pd.current_variables.push((uint16_t)v);
    }
    // The side of the mesh between the nodes at p and q (0 when none).
    int side_between(DPoint3 p, DPoint3 q) const {
        for (int s = 1; s <= mesh->nsides; s++) {
            int a = 0, b = 0;
            if (!mesh->side_end_nodes(s, a, b)) continue;
            auto at = [&](int n, const DPoint3& x) {
                return std::fabs(mesh->pos[n].x - x.x) + std::fabs(mesh->pos[n].y - x.y) < 1e-12;
            };
            if ((at(a, p) && at(b, q)) || (at(a, q) && at(b, p))) return s;
        }
        return 0;
    }
    int node_at(double x, double y) const {
        for (int n = 1; n <= mesh->nnodes; n++)
            if (std::fabs(mesh->pos[n].x - x) + std::fabs(mesh->pos[n].y - y) < 1e-12) return n;
        return 0;
    }
};

} // namespace sysfix
