// Writing and reading a P2 transfer file of about 10^6 triangles with one
// field: MB/s each way per CPU second of the one thread (medians of the repetitions), bytes per
// cell, and the write rate when the field is evaluated at the nodal points
// instead of copied from coefficients.
//   bench_transfer_file [n=708] [repetitions=3] [folder=/tmp]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "support/TransferFixtures.h"

namespace {

// CPU seconds of the calling thread: the machine may be shared, and the rates
// are those of one core.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("MORVANE_TIMING")) {
        timing_switch = true;
        set_log_file(stderr, true);
    }
    const int n = argc > 1 ? std::atoi(argv[1]) : 708;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string folder = argc > 3 ? argv[3] : "/tmp";
    const std::string path = folder + "/bench_transfer_" + std::to_string(getpid()) + ".xfr";

    FieldMesh m;
    build_square(m, 2, 1, n, 2);
    m.build_coefficients();
    for (int c = 1; c <= m.ncells; c++)
        m.cellmat.elem[c] = m.cellreg.elem[c];
    DVector u;
    u.resize(m.meshdof, m.meshdof);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int g = 1; g <= m.meshdof; g++)
        u.elem[g] = value(rng);
    CoefficientFields fields;
    fields.rows.push_back(&u);
    TransferContent ct;
    ct.variables = {{"u", true, 0}};

    std::vector<double> write_rates, read_rates, eval_rates;
    double bytes = 0;
    for (int r = 0; r < reps; r++) {
        std::string error;
        double t0 = cpu_now();
        if (!TransferWriter::transfer_export(path, ct, m, &fields, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const double ws = cpu_now() - t0;
        bytes = double(std::filesystem::file_size(path));
        Transfer t;
        t0 = cpu_now();
        if (!t.read_file(path)) {
            std::fprintf(stderr, "%s\n", t.error_text.c_str());
            return 1;
        }
        const double rs = cpu_now() - t0;
        write_rates.push_back(bytes / ws / 1e6);
        read_rates.push_back(bytes / rs / 1e6);
        std::printf("rep %d: write %.3f s (%.1f MB/s), read %.3f s (%.1f MB/s)\n", r + 1, ws,
                    bytes / ws / 1e6, rs, bytes / rs / 1e6);
    }
    PointField evaluated([](const DPoint3& p) { return p.x * p.x + p.x * p.y; });
    for (int r = 0; r < reps; r++) {
        std::string error;
        const double t0 = cpu_now();
        TransferWriter::transfer_export(path, ct, m, &evaluated, error);
        eval_rates.push_back(double(std::filesystem::file_size(path)) / (cpu_now() - t0) / 1e6);
    }
    std::filesystem::remove(path);
    std::printf("cells %d, file %.1f MB, %.1f bytes/cell\n", m.ncells, bytes / 1e6,
                bytes / m.ncells);
    std::printf("median write %.1f MB/s, read %.1f MB/s, write with evaluated field %.1f MB/s\n",
                median(write_rates), median(read_rates), median(eval_rates));
    return 0;
}
