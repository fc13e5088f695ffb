// Test and benchmark helper: a problem read from a script with the run's
// presets and analysed over a hand-made mesh (the grid step is not built): the
// mesh's boundary sides take the domain edge they lie on, the joint nodes
// their joint, the edges and joints the regions of the cells around them; then
// the quadrature rules of the basis order, a solution set (values and time
// derivatives) the mesh sees, every variable in the current set, the unknowns
// numbered and a worker pool of the chosen size.  The toolkit must be
// initialised (tests: support/WxTestEnv.h).
#pragma once

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/SolutionSet.h"
#include "domain/Domain.h"
#include "fe/BasisTable.h"
#include "fe/QuadratureRule.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "script/ParseStep.h"
#include "support/ElementFixture.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace asmfix {

struct Triangle {
    int a, b, c, region;
};

class Problem {
public:
    JobRecord job;
    std::filesystem::path dir;
    std::unique_ptr<PDEData> pd;
    CompMesh* mesh = nullptr;
    std::unique_ptr<ServiceThreadVector> pool;
    SolutionSet solution;
    QuadratureRule rules[3];
    std::string error;
    int order = 1;

    // Reads the script (the failure text in error).
    explicit Problem(const std::string& script) {
        char tmpl[] = "/tmp/morvane_assembly_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        const std::string path = (dir / "run.pde").string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(script.data(), 1, script.size(), f);
        std::fclose(f);
        job.script_path = path.c_str();
        pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, false);
        job.problem = pd.get();
        try {
            Control::preset(*pd);
            ScriptParse::parse_script(*pd);
        } catch (const RTException& e) {
            error = e.message ? e.message : "(no message)";
        }
    }
    ~Problem() {
        job.pool = nullptr;
        pool.reset();
        std::filesystem::remove_all(dir);
    }
    Problem(const Problem&) = delete;
    Problem& operator=(const Problem&) = delete;

    // The rectangle [0, width] x [0, 1] in 2 n^2 width triangles of the order;
    // region(x, y) of the centroid gives each cell's region.
    void square(int n, int p, double width = 1, int (*region)(double, double) = nullptr) {
        std::vector<DPoint3> points;
        std::vector<Triangle> cells;
        const int m = (int)std::lround(n * width);
        auto id = [m](int i, int j) { return j * (m + 1) + i + 1; };
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= m; i++)
                points.push_back({double(i) / n, double(j) / n, 0});
        for (int j = 0; j < n; j++)
            for (int i = 0; i < m; i++) {
                const int q[2][3] = {{id(i, j), id(i + 1, j), id(i + 1, j + 1)},
                                     {id(i, j), id(i + 1, j + 1), id(i, j + 1)}};
                for (const auto& t : q) {
                    const double x =
                        (points[t[0] - 1].x + points[t[1] - 1].x + points[t[2] - 1].x) / 3;
                    const double y =
                        (points[t[0] - 1].y + points[t[1] - 1].y + points[t[2] - 1].y) / 3;
                    cells.push_back({t[0], t[1], t[2], region ? region(x, y) : 1});
                }
            }
        triangles(points, cells, p);
    }

    // A mesh of counter-clockwise triangles of the order.
    void triangles(const std::vector<DPoint3>& points, const std::vector<Triangle>& cells, int p) {
        BasisTable::build();
        order = p;
        auto* m = new CompMesh(nullptr, false, true);
        pd->mesh = Owned<CompMesh>(m, &owned_delete<CompMesh>);
        mesh = m;
        m->set_basis(2, p, 1);
        for (const DPoint3& x : points)
            m->new_node(x, 0);
        for (const Triangle& t : cells)
            m->new_triangle(t.a, t.b, t.c, t.region);
        m->resolve_nabors2();
        m->build_side_lists(p > 2);
        Domain& d = *pd->domain;
        m->domain = &d;
        for (int s = 1; s <= m->nsides; s++) {
            int a = 0, b = 0;
            if (!m->side_end_nodes(s, a, b)) continue;
            const DPoint3 mid = {(m->pos[a].x + m->pos[b].x) / 2, (m->pos[a].y + m->pos[b].y) / 2,
                                 0};
            const int e = edge_at(mid);
            if (!e) continue;
            m->sbdid[s] = e;
            if (m->sidecells(s, 2) < 1) m->sidekind[s] = 2;
        }
        for (int j = 1; j <= d.joints.count; j++) {
            const Joint* joint = d.joints[j];
            if (!joint) continue;
            for (int n = 1; n <= m->nnodes; n++)
                if (std::hypot(m->pos[n].x - joint->pos.x, m->pos[n].y - joint->pos.y) < 1e-9) {
                    m->nodekind[n] = 1;
                    m->nbdid[n] = j;
                }
        }
        m->build_coefficients();
        // The regions next to each edge and joint, as the domain analysis would give them.
        for (int e = 1; e <= d.edges.count; e++)
            if (Edge* edge = d.edges[e]) edge->regions.resize(0, edge->regions.capacity());
        for (int s = 1; s <= m->nsides; s++) {
            const int e = m->sbdid[s];
            if (e < 1 || !d.edges[e]) continue;
            for (int k = 1; k <= 2; k++) {
                const int c = m->sidecells(s, k);
                if (c > 0 && !d.edges[e]->regions.find(m->cellreg[c]))
                    d.edges[e]->regions.push(m->cellreg[c]);
            }
        }
        for (int n = 1; n <= m->nnodes; n++) {
            if (m->nodekind[n] != 1) continue;
            Joint* joint = d.joints[m->nbdid[n]];
            joint->regions.resize(0, joint->regions.capacity());
            for (int k = 1; k <= m->nodecells[n].length(); k++) {
                const int r = m->cellreg[m->nodecells[n][k]];
                if (!joint->regions.find(r)) joint->regions.push(r);
            }
        }
    }

    // The analysis, then the solution set, the set, the numbering and the pool.
    void prepare(int workers) {
        try {
            pd->formulas->analyze_eq();
        } catch (const RTException& e) {
            error = e.message ? e.message : "(no message)";
            return;
        }
        const int d = 2;
        rules[0].select(d, ElementFixture::volume_points(d, order));
        rules[1].select(d - 1, ElementFixture::side_points(d, order));
        for (int k = 0; k < 3; k++)
            pd->rules[k] = k < 2 ? &rules[k] : nullptr;
        const int F = pd->variables.field_count(), V = pd->variables.count();
        solution.resize(F, V - F, true, nullptr);
        mesh->ucoflist.resize(0, F);
        for (int v = 1; v <= F; v++) {
            for (DVector* row : {&solution.values[v], &solution.derivatives[v]}) {
                row->resize(mesh->meshdof, mesh->meshdof);
                row->fill(0);
            }
            mesh->ucoflist.push(&solution.values[v]);
        }
        if (V > F) {
            solution.globals.fill(0);
            solution.global_derivatives.fill(0);
        }
        pd->current_variables.resize(0, V);
        for (int v = 1; v <= V; v++)
            pd->current_variables.push((uint16_t)v);
        pd->solver_controls[0].direct = 1;
        use_workers(workers);
        Loading::map_master(*pd);
        MasterMatrix::of(*pd).set_controls(pd->solver_controls[0]);
    }

    // A pool of n workers for the run (0: none), logging to the file.
    void use_workers(int n, FILE* log = nullptr) {
        job.pool = nullptr;
        pool.reset();
        if (n > 0) {
            pool = std::make_unique<ServiceThreadVector>(n, log, nullptr);
            job.pool = pool.get();
        }
    }

    MasterMatrix& mm() { return MasterMatrix::of(*pd); }
    int T() { return mm().T; }
    // The assembled matrix as dense rows 1..T (entry [r][c], index 0 unused).
    std::vector<std::vector<double>> dense() {
        MasterMatrix& m = mm();
        std::vector<std::vector<double>> a((size_t)m.T + 1,
                                           std::vector<double>((size_t)m.T + 1, 0));
        for (int r = 1; r <= m.T; r++) {
            const LDVector& row = m.Tmx.row(r);
            for (int k = 1; k <= row.len; k++)
                if (row.key[k] >= 1 && row.key[k] <= m.T)
                    a[(size_t)r][(size_t)row.key[k]] = row.val[k];
        }
        return a;
    }
    std::vector<double> rhs() {
        MasterMatrix& m = mm();
        std::vector<double> out((size_t)m.T);
        for (int r = 1; r <= m.T; r++)
            out[(size_t)r - 1] = m.rhs[r];
        return out;
    }
    // The unknowns in row order (from the solution set).
    std::vector<double> unknowns() {
        MasterMatrix& m = mm();
        std::vector<double> x((size_t)m.T + 1, 0);
        for (int r = 1; r <= m.T; r++) {
            int v = 0, c = 0;
            m.row_unknown(r, v, c);
            if (r <= m.M)
                x[(size_t)r] = solution.values[v][c];
            else if (r <= m.M + m.G)
                x[(size_t)r] = solution.globals[c];
        }
        return x;
    }
    // Sets the unknown of row r.
    void set_unknown(int r, double x) {
        MasterMatrix& m = mm();
        int v = 0, c = 0;
        m.row_unknown(r, v, c);
        if (r <= m.M)
            solution.values[v][c] = x;
        else if (r <= m.M + m.G)
            solution.globals[c] = x;
    }
    // The row of variable v at mesh node n's coefficient.
    int node_row(int v, int n) { return mm().mesh_row(v, mesh->nodecoflist[1][n]); }
    int node_at(double x, double y) const {
        for (int n = 1; n <= mesh->nnodes; n++)
            if (std::hypot(mesh->pos[n].x - x, mesh->pos[n].y - y) < 1e-9) return n;
        return 0;
    }

private:
    // The line edge of the domain through the point (0: none).
    int edge_at(const DPoint3& p) const {
        const Domain& d = *pd->domain;
        for (int e = 1; e <= d.edges.count; e++) {
            const Edge* edge = d.edges[e];
            if (!edge || !d.joints[edge->start] || !d.joints[edge->end]) continue;
            const DPoint3 a = d.joints[edge->start]->pos, b = d.joints[edge->end]->pos;
            const double lx = b.x - a.x, ly = b.y - a.y, len2 = lx * lx + ly * ly;
            if (len2 == 0) continue;
            const double t = ((p.x - a.x) * lx + (p.y - a.y) * ly) / len2;
            const double dx = a.x + t * lx - p.x, dy = a.y + t * ly - p.y;
            if (t > -1e-12 && t < 1 + 1e-12 && std::hypot(dx, dy) < 1e-9) return e;
        }
        return 0;
    }
};

} // namespace asmfix
