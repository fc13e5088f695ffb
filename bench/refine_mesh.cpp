// Adaptive refinement of a two-dimensional P2 mesh from about 10^4 to 10^6
// triangles: every refinement call splits every cell once (the measure of all
// cells just above the split limit), carrying a quadratic field across.
// Prints new cells per second on one core per call and the compression time of
// the refined mesh after merging a part of it back: median, minimum and maximum
// over the repetitions (at least five).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/timing.h"
#include "refine/CompRefine.h"
#include "support/FieldMesh.h"

namespace {

class BenchMesh : public CompMesh {
public:
    BenchMesh() : CompMesh(nullptr, false, false) {}
    void pause_quit(const char* message, int) override { fprintf(stderr, "%s\n", message); }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double quadratic(const DPoint3& p) {
    return p.x * p.x + p.x * p.y;
}

struct Run {
    std::vector<int> cells;    // before each call
    std::vector<double> rates; // new cells per second of each call
    double compress = 0;       // seconds
    int merged = 0, compressed_cells = 0;
};

Run refine_run(int n, int target) {
    Run run;
    BenchMesh m;
    DVector u;
    m.ucoflist.push(&u);
    build_square(m, 2, 1, n);
    m.build_coefficients();
    set_field(m, u, quadratic);
    m.split_history = 1;
    while (m.ncells < target) {
        const int before = m.ncells;
        m.measure.fill(1.5);
        const auto t0 = std::chrono::steady_clock::now();
        CompRefine::refine(m, 1, 0.01, 2 * target, 0);
        const double s = seconds_since(t0);
        run.cells.push_back(before);
        run.rates.push_back((m.ncells - before) / s);
    }
    // Merge the newest splits of the left half back, then compress.
    m.measure.fill(1e-6);
    for (int c = 1; c <= m.ncells; c++) {
        m.cellflags[c] &= uint16_t(~(mesh_flag::split | mesh_flag::merged));
        if (!(m.cellflags[c] & 1) || m.pos[m.nodix(c, 1)].x > 0.5) continue;
        run.merged += CompRefine_2d::merge_cell2(m, c, 1);
    }
    const auto t0 = std::chrono::steady_clock::now();
    m.mesh_compress(319, false);
    run.compress = seconds_since(t0);
    run.compressed_cells = m.ncells;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = std::max(argc > 1 ? std::atoi(argv[1]) : 5, 5);
    const int n = 71, target = 1000000; // 2 * 71^2 = 10082 cells to start
    std::vector<Run> runs;
    for (int r = 0; r < repeats; r++)
        runs.push_back(refine_run(n, target));
    printf("P2 refinement on one worker, every cell split once per call, %d runs: median [min - "
           "max]\n",
           repeats);
    printf("  %10s %14s\n", "cells", "new cells/s");
    for (size_t k = 0; k < runs[0].rates.size(); k++) {
        std::vector<double> rates;
        for (const Run& run : runs)
            if (k < run.rates.size()) rates.push_back(run.rates[k]);
        printf("  %10d %s\n", runs[0].cells[k],
               bench::text(bench::summarize(rates), "%.0f").c_str());
    }
    std::vector<double> compress;
    for (const Run& run : runs)
        compress.push_back(run.compress);
    printf("  merged %d splits back; compression to %d cells: %s s\n", runs[0].merged,
           runs[0].compressed_cells, bench::text(bench::summarize(compress), "%.3f").c_str());
    return 0;
}
