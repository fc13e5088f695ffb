// Point location and the size field: the finder's tree built over about 10^6
// triangles, random-point lookups on 1 and 8 workers (lookups per second, and
// the speed-up, beside two trivially parallel controls), 10^6 size queries
// against 10^4 border features and the border boxes of 10^4 features, indexed
// and by the loop over the list.  Medians with their ranges, in wall-clock and
// in processor time (on a shared machine the two part).  An argument
// "location" runs the point location alone.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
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

// "median [min, max]" of v, each figure with format f.
std::string spread(const std::vector<double>& v, const char* f) {
    char m[32], lo[32], hi[32];
    snprintf(m, sizeof m, f, median(v));
    snprintf(lo, sizeof lo, f, *std::min_element(v.begin(), v.end()));
    snprintf(hi, sizeof hi, f, *std::max_element(v.begin(), v.end()));
    return std::string(m) + " [" + lo + ", " + hi + "]";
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

// Work spread over a pool: its items per second of wall-clock and per second
// of the workers' processor time.
struct Rates {
    double wall, per_core;
};

struct Job {
    std::atomic<long> found{0};
    std::atomic<long long> cpu_ns{0}; // processor time of the workers
    void add_cpu(double t0) { cpu_ns += (long long)((thread_cpu() - t0) * 1e9); }
};

struct Lookups : Job {
    CoreMesh* mesh;
    const std::vector<DPoint3>* points;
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
    w.add_cpu(t0);
    return 0;
}

// The controls: per item a chain of floating-point operations on registers
// (compute-bound), or one chain of dependent random reads over 64 MB through
// all items (bound by memory latency, as lookups in a large mesh are).
struct Control : Job {
    const std::vector<uint32_t>* chain = nullptr;
};

int compute_chunk(void* data, int first, int last, int, int) {
    auto& w = *static_cast<Control*>(data);
    const double t0 = thread_cpu();
    long found = 0;
    for (int i = first; i <= last; i++) {
        double x = i;
        for (int k = 0; k < 200; k++)
            x = x * 0.999999 + 1e-3;
        found += x > 0;
    }
    w.found += found;
    w.add_cpu(t0);
    return 0;
}

int memory_chunk(void* data, int first, int last, int, int) {
    auto& w = *static_cast<Control*>(data);
    const double t0 = thread_cpu();
    const uint32_t* chain = w.chain->data();
    const uint32_t mask = uint32_t(w.chain->size() - 1);
    long found = 0;
    uint32_t at = uint32_t(first) * 2654435761u & mask;
    for (int i = first; i <= last; i++) {
        for (int k = 0; k < 6; k++)
            at = chain[at];
        found += at != 0;
    }
    w.found += found;
    w.add_cpu(t0);
    return 0;
}

template <typename Work> Rates run(ServiceThreadVector& pool, ServiceCallback f, Work& w, int n) {
    const double t0 = now();
    pool.parallel_service(f, &w, n, "bench");
    return {n / (now() - t0), n / (1e-9 * double(w.cpu_ns.load()))};
}

// Paired runs on one and eight workers: per pair the eight-worker speed-up.
struct Scaling {
    std::vector<double> wall1, core1, wall8, core8, speedup;
    void add(Rates one, Rates eight) {
        wall1.push_back(one.wall), core1.push_back(one.per_core);
        wall8.push_back(eight.wall), core8.push_back(eight.per_core);
        speedup.push_back(eight.wall / one.wall);
    }
    void print(const char* what) const {
        printf("  %s\n    1 worker : %s /s wall, %s /s per core\n", what,
               spread(wall1, "%.0f").c_str(), spread(core1, "%.0f").c_str());
        printf("    8 workers: %s /s wall, %s /s per core, speed-up %s\n",
               spread(wall8, "%.0f").c_str(), spread(core8, "%.0f").c_str(),
               spread(speedup, "%.2f").c_str());
    }
};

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
    printf("  tree build %s s (processor time %s s), %d boxes, grid depth %d\n",
           spread(builds, "%.3f").c_str(), spread(build_cpu, "%.3f").c_str(), m.finder.boxes,
           m.finder.grid_depth);
    const int count = 1000000;
    std::vector<DPoint3> points(static_cast<size_t>(count));
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    for (DPoint3& p : points)
        p = {u(rng), u(rng), 0};
    std::vector<uint32_t> chain(size_t(1) << 24); // 64 MB: a random cycle
    for (uint32_t i = 0; i < chain.size(); i++)
        chain[i] = i;
    for (size_t i = chain.size() - 1; i > 0; i--)
        std::swap(chain[i], chain[std::uniform_int_distribution<size_t>(0, i - 1)(rng)]);
    // Wall-clock rates, and per core the rate in processor time (on a machine
    // shared with other work the two part).  Lookups and controls alternate,
    // one worker and eight in pairs.
    ServiceThreadVector one(1, nullptr, nullptr), eight(8, nullptr, nullptr);
    Scaling lookups, compute, memory;
    long found1 = 0, found8 = 0;
    for (int r = 0; r < 7; r++) {
        Lookups l1, l8;
        l1.mesh = l8.mesh = &m;
        l1.points = l8.points = &points;
        const Rates r1 = run(one, lookup_chunk, l1, count);
        const Rates r8 = run(eight, lookup_chunk, l8, count);
        lookups.add(r1, r8);
        found1 = l1.found, found8 = l8.found;
        Control c1, c8, m1, m8;
        m1.chain = m8.chain = &chain;
        const Rates cr1 = run(one, compute_chunk, c1, count);
        const Rates cr8 = run(eight, compute_chunk, c8, count);
        compute.add(cr1, cr8);
        const Rates mr1 = run(one, memory_chunk, m1, count / 4);
        const Rates mr8 = run(eight, memory_chunk, m8, count / 4);
        memory.add(mr1, mr8);
    }
    printf("  found %ld and %ld of %d points; medians [min, max] of 7 pairs\n", found1, found8,
           count);
    lookups.print("lookups");
    compute.print("control, compute-bound (200 dependent multiply-adds per item)");
    memory.print("control, memory-bound (6 dependent random reads in 64 MB per item)");
    printf("headline: lookups per core %s /s (target 1e6), 8-worker speed-up %s (target 6; "
           "compute-bound control %s)\n",
           spread(lookups.core1, "%.0f").c_str(), spread(lookups.speedup, "%.2f").c_str(),
           spread(compute.speedup, "%.2f").c_str());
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

int main(int argc, char** argv) {
    wxInitializer toolkit;
    point_location();
    if (argc > 1 && std::string(argv[1]) == "location") return 0;
    size_queries();
    border_boxes();
    return 0;
}
