// Point location and the size field: the finder's tree built over about 10^6
// triangles, random-point lookups on 1 and 8 workers (lookups per second, and
// the speed-up), 10^6 size queries against 10^4 border features and the border
// boxes of 10^4 features, indexed and by the loop over the list.  Medians of
// five runs, in wall-clock and in processor time (on a shared machine the two
// part).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <time.h>

#include <wx/init.h>

#include "fe/BasisTable.h"
#include "mesh/CoreMesh.h"
#include "meshshape/FeatureIndex.h"
#include "runtime/ServiceThreadVector.h"

namespace {

class BenchMesh : public CoreMesh {
public:
    void pause_quit(const char* message, int) override { fprintf(stderr, "%s\n", message); }
};

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A square of 2 n^2 triangles on a grid whose inner nodes are jittered.
void jittered_square(BenchMesh& m, int n) {
    BasisTable::build();
    m.set_element(2, 1, 1);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            const bool inner = i > 0 && j > 0 && i < n && j < n;
            m.new_node({(i + (inner ? u(rng) : 0)) / n, (j + (inner ? u(rng) : 0)) / n, 0}, 0);
        }
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            m.new_triangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), 1);
            m.new_triangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), 1);
        }
    m.resolve_nabors2();
}

double thread_cpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Lookups {
    CoreMesh* mesh;
    const std::vector<DPoint3>* points;
    std::atomic<long> found{0};
    std::atomic<long long> cpu_ns{0}; // processor time of the workers
};

int lookup_chunk(void* data, int first, int last, int, int) {
    auto& w = *static_cast<Lookups*>(data);
    const double t0 = thread_cpu();
    CellContext cx;
    cx.set_mesh(*w.mesh);
    long found = 0;
    for (int i = first; i <= last; i++)
        found += w.mesh->finder.find_cell(cx.point, (*w.points)[size_t(i - 1)], 1e-9, false, 0) > 0;
    w.found += found;
    w.cpu_ns += (long long)((thread_cpu() - t0) * 1e9);
    return 0;
}

void point_location() {
    BenchMesh m;
    jittered_square(m, 708);
    printf("point location: %d triangles\n", m.ncells);
    std::vector<double> builds, build_cpu;
    for (int run = 0; run < 5; run++) {
        m.finder.clear();
        const double t0 = now(), c0 = thread_cpu();
        m.finder.build_finder(m, "bench");
        builds.push_back(now() - t0);
        build_cpu.push_back(thread_cpu() - c0);
    }
    printf("  tree build              %8.3f s   (%.3f s processor time, %d boxes)\n",
           median(builds), median(build_cpu), m.finder.boxes);
    const int count = 1000000;
    std::vector<DPoint3> points(static_cast<size_t>(count));
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    for (DPoint3& p : points)
        p = {u(rng), u(rng), 0};
    // Wall-clock rates, and per core the lookups per second of processor time
    // (on a machine shared with other work the two part).
    double single = 0;
    for (int workers : {1, 8}) {
        ServiceThreadVector pool(workers, nullptr, nullptr);
        std::vector<double> rates, per_core;
        long found = 0;
        for (int run = 0; run < 5; run++) {
            Lookups w{&m, &points, {}, {}};
            const double t0 = now();
            pool.parallel_service(lookup_chunk, &w, count, "lookups");
            rates.push_back(count / (now() - t0));
            per_core.push_back(count / (1e-9 * double(w.cpu_ns.load())));
            found = w.found;
        }
        const double rate = median(rates);
        if (workers == 1) single = rate;
        printf("  lookups on %d worker%s %12.0f /s, %10.0f /s per core (%ld of %d found)", workers,
               workers > 1 ? "s" : " ", rate, median(per_core), found, count);
        if (workers > 1) printf("  speed-up %.1f", rate / single);
        printf("\n");
    }
}

void size_queries() {
    BenchMesh m;
    BasisTable::build();
    m.set_element(2, 1, 1);
    m.maxscale = 0.2;
    // 10^4 border features on the unit square's boundary, sizes 1e-4 to 1e-3.
    LDVector f;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1), lim(1e-4, 1e-3);
    for (int i = 0; i < 10000; i++) {
        const double t = i / 2500.0, s = t - int(t);
        const DPoint3 p = t < 1   ? DPoint3{s, 0, 0}
                          : t < 2 ? DPoint3{1, s, 0}
                          : t < 3 ? DPoint3{1 - s, 1, 0}
                                  : DPoint3{0, 1 - s, 0};
        f.push(m.new_node(p, 0), lim(rng));
    }
    const int count = 1000000;
    std::vector<DPoint3> points(static_cast<size_t>(count));
    for (DPoint3& p : points)
        p = {u(rng), u(rng), 0};
    std::vector<double> indexed, indexed_cpu;
    double sum = 0;
    for (int run = 0; run < 5; run++) {
        m.features_changed(); // every run builds its index again
        const double t0 = now(), c0 = thread_cpu();
        for (const DPoint3& p : points) {
            double nearest = 0;
            sum += m.bspace_feature(p, f, nullptr, nullptr, &nearest);
        }
        indexed.push_back(now() - t0);
        indexed_cpu.push_back(thread_cpu() - c0);
    }
    printf("size field: %d border features\n", f.len);
    printf("  10^6 indexed queries    %8.3f s   (%.3f s processor time, mean size %.6f)\n",
           median(indexed), median(indexed_cpu), sum / (5.0 * count));
    // The loop over the list, on a sample.
    const int sample = 2000;
    const double t0 = now();
    double check = 0;
    for (int i = 0; i < sample; i++) {
        double n1 = 1e37, n2 = 1e37;
        check += size_field::feature_loop(m, f, points[size_t(i)], m.maxscale, 0.25, &n1, &n2);
    }
    printf("  the loop, per 10^6      %8.3f s   (from %d queries, %.3g)\n",
           (now() - t0) * count / sample, sample, check);
}

void border_boxes() {
    BenchMesh m;
    BasisTable::build();
    m.set_element(3, 1, 1);
    m.maxscale = 0.2;
    // 10^4 border features on the faces of the unit cube.
    m.borderfeatures.Resize(1, 1);
    LDVector& f = m.borderfeatures[1];
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(0, 1), lim(0.01, 0.03);
    for (int i = 0; i < 10000; i++) {
        DPoint3 p = {u(rng), u(rng), u(rng)};
        const int face = i % 6;
        (face / 2 == 0 ? p.x : face / 2 == 1 ? p.y : p.z) = face % 2;
        f.push(m.new_node(p, 0), lim(rng));
    }
    std::vector<double> times, times_cpu;
    double size = 0;
    for (int run = 0; run < 5; run++) {
        m.features_changed();
        const double t0 = now(), c0 = thread_cpu();
        size = m.build_border_boxes(1);
        times.push_back(now() - t0);
        times_cpu.push_back(thread_cpu() - c0);
    }
    const BoxArray& b = m.borderboxes[1];
    printf("border boxes: %d features, %d x %d x %d boxes of %.4f\n", f.len, b.nx, b.ny, b.nz,
           size);
    printf("  indexed build           %8.3f s   (%.3f s processor time)\n", median(times),
           median(times_cpu));
    std::vector<int> items;
    const int sample = 200;
    const double t0 = now();
    for (int i = 0; i < sample; i++)
        size_field::box_items_loop(m, f, {u(rng), u(rng), u(rng)}, size, m.maxscale, 0.25, items);
    printf("  the loop, all boxes     %8.3f s   (from %d boxes)\n",
           (now() - t0) * b.nx * b.ny * b.nz / sample, sample);
}

} // namespace

int main() {
    wxInitializer toolkit;
    point_location();
    size_queries();
    border_boxes();
    return 0;
}
