// Neighbour resolution and the side and leg builds of about 10^6 triangles
// and 10^6 tetrahedra on structured meshes: cells per second on one core and
// the table storage per cell.
#include <chrono>
#include <cstdio>

#include "fe/BasisTable.h"
#include "mesh/CoreMesh.h"
#include "runtime/ThreadContext.h"

namespace {

class BenchMesh : public CoreMesh {
public:
    void pause_quit(const char* message, int) override { fprintf(stderr, "%s\n", message); }
};

template <class F> double seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, int cells, double s) {
    printf("  %-22s %8.3f s  %12.0f cells/s\n", what, s, cells / s);
}

void triangles(int n) {
    BenchMesh m;
    m.set_element(2, 1, 1);
    const long long before = thread_context()->storage_bytes;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            m.new_node({double(i), double(j), 0}, 0);
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            m.new_triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), 1);
            m.new_triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), 1);
        }
    printf("%d triangles, %d nodes\n", m.ncells, m.nnodes);
    int zeros = 0;
    report("resolve_nabors2", m.ncells, seconds([&] { zeros = m.resolve_nabors2(); }));
    report("build_side_lists", m.ncells, seconds([&] { m.build_side_lists(false); }));
    const long long bytes = thread_context()->storage_bytes - before;
    printf("  boundary sides %d, sides %d, %.1f bytes per cell\n", zeros, m.nsides,
           double(bytes) / m.ncells);
}

void tetrahedra(int n) {
    BenchMesh m;
    m.set_element(3, 1, 1);
    const long long before = thread_context()->storage_bytes;
    auto id = [n](int i, int j, int k) { return (k * (n + 1) + j) * (n + 1) + i + 1; };
    for (int k = 0; k <= n; k++)
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++)
                m.new_node({double(i), double(j), double(k)}, 0);
    // Six tetrahedra per cube around its main diagonal.
    static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; k++)
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                for (const auto& p : perms) {
                    int c[3] = {i, j, k}, v[4];
                    v[0] = id(c[0], c[1], c[2]);
                    for (int s = 0; s < 3; s++) {
                        c[p[s]]++;
                        v[s + 1] = id(c[0], c[1], c[2]);
                    }
                    if (CoreMesh::tetra_volume(m.pos[v[0]], m.pos[v[1]], m.pos[v[2]], m.pos[v[3]]) <
                        0)
                        std::swap(v[1], v[2]);
                    m.new_tetrahedron(v[0], v[1], v[2], v[3], 1);
                }
    printf("%d tetrahedra, %d nodes\n", m.ncells, m.nnodes);
    report("resolve_nabors3", m.ncells, seconds([&] { m.resolve_nabors3(0); }));
    report("build_side_lists", m.ncells, seconds([&] { m.build_side_lists(false); }));
    report("build_leg_lists", m.ncells, seconds([&] { m.build_leg_lists(false); }));
    const long long bytes = thread_context()->storage_bytes - before;
    printf("  sides %d, legs %d, %.1f bytes per cell\n", m.nsides, m.nlegs,
           double(bytes) / m.ncells);
}

} // namespace

int main() {
    BasisTable::build();
    triangles(708);
    tetrahedra(55);
    return 0;
}
