// Neighbour resolution and the side and leg builds of about 10^6 triangles
// and 10^6 tetrahedra on structured meshes, on one core: the neighbour search
// cold (the first call on a freshly built mesh) and warm (repeated calls on
// one mesh), the side and leg builds repeated; medians of repeated runs with
// their range, and the table storage per cell.
#include <cstdio>
#include <memory>

#include "bench/timing.h"
#include "fe/BasisTable.h"
#include "mesh/CoreMesh.h"
#include "runtime/ThreadContext.h"

namespace {

// The override prints the message and returns, so control goes back to the mesh routine that
// reported it; the integer argument is ignored.
class BenchMesh : public CoreMesh {
public:
    void pause_quit(const char* message, int) override { fprintf(stderr, "%s\n", message); }
};

void report(const char* what, int cells, const bench::Stats& s) {
    printf("  %-24s %s s  %s cells/s  (%d runs)\n", what, bench::text(s, "%.3f").c_str(),
           bench::text(s.rate(cells), "%.0f").c_str(), s.runs);
}

// A square of n x n unit cells, each cut into two triangles: 2 n^2 triangles on (n + 1)^2 nodes.
std::unique_ptr<BenchMesh> triangle_mesh(int n) {
    auto m = std::make_unique<BenchMesh>();
    m->set_element(2, 1, 1);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            m->new_node({double(i), double(j), 0}, 0);
    // Nodes are counted from 1 in the order of the loops above, i running fastest; for n = 2 the
    // node at (1, 1) is 1 * 3 + 1 + 1 = 5. Changing the loop order means changing this formula
    // too.
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Both triangles run counterclockwise and share the diagonal from (i, j) to (i + 1, j
            // + 1).
            m->new_triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), 1);
            m->new_triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), 1);
        }
    return m;
}

std::unique_ptr<BenchMesh> tetrahedron_mesh(int n) {
    auto m = std::make_unique<BenchMesh>();
    m->set_element(3, 1, 1);
    auto id = [n](int i, int j, int k) { return (k * (n + 1) + j) * (n + 1) + i + 1; };
    for (int k = 0; k <= n; k++)
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++)
                m->new_node({double(i), double(j), double(k)}, 0);
    // Six tetrahedra per cube around its main diagonal.
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                for (const auto& p : perms) {
                    // Each permutation is a walk along the cube's edges from its lowest to its
                    // highest corner, one axis per step: {1, 0, 2} steps in y, then x, then z. As
                    // each cube is cut in the same way, the diagonals on a face shared by two
                    // cubes coincide and the cells meet face to face.
                    int c[3] = {i, j, k}, v[4];
                    v[0] = id(c[0], c[1], c[2]);
                    for (int s = 0; s < 3; s++) {
                        c[p[s]]++;
                        v[s + 1] = id(c[0], c[1], c[2]);
                    }
                    // Odd permutations give the opposite orientation to even ones; exchanging the
                    // two middle nodes turns the sign and keeps the same four nodes.
                    if (CoreMesh::tetra_volume(m->pos[v[0]], m->pos[v[1]], m->pos[v[2]],
                                               m->pos[v[3]]) < 0)
                        std::swap(v[1], v[2]);
                    m->new_tetrahedron(v[0], v[1], v[2], v[3], 1);
                }
    return m;
}

// The first call of f on each of `runs` freshly built meshes.
template <class Build, class F> bench::Stats cold(Build build, F f, int runs = 5) {
    // Building stays outside the timed call, and each round drops its mesh, so no run finds tables
    // left by an earlier one.
    std::vector<double> t;
    for (int r = 0; r < runs; r++) {
        auto m = build();
        t.push_back(bench::seconds([&] { f(*m); }));
    }
    return bench::summarize(t);
}

void triangles(int n) {
    auto build = [n] { return triangle_mesh(n); };
    auto resolve = [](BenchMesh& m) { m.resolve_nabors2(); };
    const bench::Stats first = cold(build, resolve);
    // Read before the mesh is built, so the difference taken below covers its nodes and cells too.
    const long long before = thread_context()->storage_bytes;
    auto m = build();
    printf("%d triangles, %d nodes\n", m->ncells, m->nnodes);
    report("resolve_nabors2 cold", m->ncells, first);
    // This untimed call fills the tables first, so that the timed ones below are repeats.
    int zeros = m->resolve_nabors2();
    report("resolve_nabors2 warm", m->ncells, bench::repeat([&] { zeros = m->resolve_nabors2(); }));
    report("build_side_lists", m->ncells, bench::repeat([&] { m->build_side_lists(false); }));
    const long long bytes = thread_context()->storage_bytes - before;
    printf("  boundary sides %d, sides %d, %.1f bytes per cell\n", zeros, m->nsides,
           double(bytes) / m->ncells);
}

void tetrahedra(int n) {
    auto build = [n] { return tetrahedron_mesh(n); };
    const bench::Stats first = cold(build, [](BenchMesh& m) { m.resolve_nabors3(0); });
    const long long before = thread_context()->storage_bytes;
    auto m = build();
    printf("%d tetrahedra, %d nodes\n", m->ncells, m->nnodes);
    report("resolve_nabors3 cold", m->ncells, first);
    report("resolve_nabors3 warm", m->ncells, bench::repeat([&] { m->resolve_nabors3(0); }));
    report("build_side_lists", m->ncells, bench::repeat([&] { m->build_side_lists(false); }));
    report("build_leg_lists", m->ncells, bench::repeat([&] { m->build_leg_lists(false); }));
    const long long bytes = thread_context()->storage_bytes - before;
    printf("  sides %d, legs %d, %.1f bytes per cell\n", m->nsides, m->nlegs,
           double(bytes) / m->ncells);
}

} // namespace

int main() {
    BasisTable::build();
    // 2 * 708^2 = 1,002,528 triangles.
    triangles(708);
    // 6 * 55^3 = 998,250 tetrahedra.
    tetrahedra(55);
    return 0;
}
