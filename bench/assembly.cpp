// Matrix and residual assembly of Poisson's equation -div(grad u) = 1 with
// value conditions on the unit square (read from a script and analysed, on a
// mesh of 2 n^2 triangles): P1, P2 and P3 on 10^5 and 10^6 triangles, on 1 and
// 8 workers.  Per configuration over repeated runs, median (minimum, maximum)
// of Coupling::build_matrix (the Jacobian inserted into the global matrix,
// reduced and scaled) plus Residual::build_residual (the right side, reduced
// and scaled): triangles per second of both and per worker, the speed-up of 8
// workers over 1 (the runs alternate, each pair's ratio counts): the first
// 8-worker run after the 1-worker one (its workers idle meanwhile, which this
// machine's processors answer with a slow start) and the one that follows it at
// once (the workers busy, as in a run whose solves keep them so); beside it the
// speed-up of a trivially parallel compute-bound control on the same pools,
// which shows what the machine gives at the time; of the matrix call the share
// of its cell loop, of the staged merge and boundary work on the calling thread
// (the only part that takes the global system's lock); and the cost of the
// dominant-eigenvalue estimate of the diagonal blocks per cell.  The last line
// holds the goal's figures: P2 on the largest size, per core and the 8-worker
// speed-ups (after idle, back to back), with the load average.
//
// Usage: bench_assembly [largest triangle count (default 1000000)] [runs (default 5)]
//                       [basis order (default all)] [1: one worker only]
// A largest count below 10^5 runs that count alone.  Environment: BENCH_LINES
// prints the timing lines of the last run, BENCH_HASH a hash of the matrix and
// the right side after it (for comparing builds bit for bit), BENCH_SCRIPT
// names a script to assemble instead of the Poisson problem.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <wx/init.h>

#include "analysis/EvaluatorProblem.h"
#include "assembly/AssemblyCall.h"
#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "bench/timing.h"
#include "linalg/BlockEigen.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "support/AssemblyProblem.h"

namespace {

const char* const poisson = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)";

using bench::now;
using bench::Stats;

// The milliseconds of a timing line "<label> %d ms" in the log text (the last one).
int timing_ms(const std::string& text, const char* label) {
    const size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(label));
}

struct Run {
    double matrix = 0, residual = 0, loop = 0, calling = 0;
};

// The dominant-eigenvalue estimate over the diagonal blocks of every cell, in
// seconds, and the seconds of the blocks themselves.
void eigen_cost(asmfix::Problem& p, double& estimate, double& blocks) {
    const Equation& eq = *p.pd->formulas->equations.get(1);
    const Tree* jacobian = eq.volume_jacobian.row(1).get(1);
    EvalProblem problem;
    fill_eval_problem(problem, *p.pd, &p.solution.eval_view(), 0);
    EvaluatorGuard e(Evaluator::get_evaluator(-1));
    e->bind(&problem);
    e->set_mesh(*p.mesh);
    DMatrix block;
    BlockEigen batch(1, 0.001);
    double sum = 0;
    estimate = blocks = 0;
    // In batches of 512, as the matrix call's parts estimate them.
    for (int c = 1; c <= p.mesh->ncells; c++) {
        const double t0 = now();
        p.mesh->load_cell(e->cx, c);
        e->quadrature.volume_weights();
        e->vol_jacobian(block, jacobian);
        const double t1 = now();
        batch.add(block);
        blocks += t1 - t0;
        if (batch.size() == 512 || c == p.mesh->ncells) {
            batch.estimate();
            for (int k = 0; k < batch.size(); k++)
                sum += batch.value(k);
            batch.clear();
            estimate += now() - t1;
        }
    }
    if (sum == 0) std::printf("(no eigenvalues)\n");
}

// Where the analysis listing and the workers' lines go.
FILE* quiet() {
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// The control: a trivially parallel, compute-bound job on the same pool, one
// fixed amount of arithmetic per item and no shared memory.
struct Control {
    std::vector<double> out;
    static int item(void* data, int first, int last, int, int) {
        auto& c = *static_cast<Control*>(data);
        for (int i = first; i <= last; i++) {
            double x = i, y = 0;
            for (int k = 0; k < 40000; k++) {
                x = x * 0.999999 + 1e-3;
                y += std::sqrt(x);
            }
            c.out[(size_t)i] = y;
        }
        return 0;
    }
    double run(ServiceThreadVector& pool, int items) {
        out.assign((size_t)items + 1, 0);
        const double t0 = now();
        pool.parallel_service(&Control::item, this, items, "control");
        return now() - t0;
    }
};

struct Figures {
    Stats one, eight, speedup, control, busy;
    bool valid = false;
};

Figures run_case(int order, int triangles, int runs, bool only_one) {
    Figures fig;
    const int n = (int)std::lround(std::sqrt(triangles / 2.0));
    ThreadContext* tc = thread_context(-1);
    FILE* saved = tc ? tc->log : nullptr;
    if (tc) tc->log = quiet();
    const char* script_path = std::getenv("BENCH_SCRIPT");
    std::string script = poisson;
    if (script_path) {
        FILE* sf = std::fopen(script_path, "rb");
        script.clear();
        char buf[4096];
        size_t got;
        while (sf && (got = std::fread(buf, 1, sizeof buf, sf)) > 0)
            script.append(buf, got);
        if (sf) std::fclose(sf);
    }
    asmfix::Problem p(script);
    if (!p.error.empty()) {
        std::printf("script: %s\n", p.error.c_str());
        return fig;
    }
    p.square(n, order);
    p.prepare(1);
    if (tc) tc->log = saved;
    if (!p.error.empty()) {
        std::printf("analysis: %s\n", p.error.c_str());
        return fig;
    }
    const int cells = p.mesh->ncells;
    // Both pools live through the case; the runs alternate between them, so
    // that the 1- and 8-worker figures of a pair see the same load.
    p.use_workers(0);
    ServiceThreadVector pool1(1, quiet(), nullptr), pool8(8, quiet(), nullptr);
    auto assembly = [&](ServiceThreadVector& pool, bool keep_lines) {
        p.job.pool = &pool;
        char* text = nullptr;
        size_t size = 0;
        FILE* log = open_memstream(&text, &size);
        if (tc) tc->log = log;
        timing_switch = true;
        Run r;
        const double t0 = now();
        Coupling::build_matrix(*p.pd, p.solution, 0);
        const double t1 = now();
        Residual::build_residual(*p.pd, p.solution, 0, true, true);
        const double t2 = now();
        timing_switch = false;
        if (tc) tc->log = quiet();
        std::fclose(log);
        const std::string lines(text, size);
        std::free(text);
        if (keep_lines && std::getenv("BENCH_LINES")) std::printf("%s", lines.c_str());
        r.matrix = t1 - t0;
        r.residual = t2 - t1;
        const int start = timing_ms(lines, "Build_Matrix: Start Threads ");
        const int end = timing_ms(lines, "Build_Matrix: End Threads ");
        const int bcs = timing_ms(lines, "Build_Matrix: End BC's ");
        r.loop = (end - start) / 1000.0;
        r.calling = (bcs - end) / 1000.0;
        return r;
    };
    const int items = (cells - 1) / 256 + 1;
    Control control;
    std::vector<Run> one, eight, eight_busy;
    std::vector<double> ratio, busy_ratio, control_ratio;
    for (int k = 0; k <= runs; k++) {
        const Run a = assembly(pool1, k == runs);
        if (only_one) {
            if (k > 0) one.push_back(a);
            continue;
        }
        const Run b = assembly(pool8, false);
        const Run busy = assembly(pool8, k == runs);
        const double c1 = control.run(pool1, items), c8 = control.run(pool8, items);
        if (k == 0) continue; // the first pair warms up
        one.push_back(a);
        eight.push_back(b);
        eight_busy.push_back(busy);
        ratio.push_back((a.matrix + a.residual) / (b.matrix + b.residual));
        busy_ratio.push_back((a.matrix + a.residual) / (busy.matrix + busy.residual));
        control_ratio.push_back(c1 / c8);
    }
    p.job.pool = nullptr;
    if (tc) tc->log = saved;
    if (std::getenv("BENCH_HASH")) {
        MasterMatrix& m = p.mm();
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](const void* data, size_t n) {
            const unsigned char* c = static_cast<const unsigned char*>(data);
            for (size_t i = 0; i < n; i++)
                h = (h ^ c[i]) * 1099511628211ull;
        };
        for (int r = 1; r <= m.T; r++) {
            const LDVector& row = m.Tmx.row(r);
            mix(row.key + 1, sizeof(int32_t) * (size_t)row.len);
            mix(row.val + 1, sizeof(double) * (size_t)row.len);
        }
        mix(m.rhs.data() + 1, sizeof(double) * (size_t)m.T);
        std::printf("   hash %016llx\n", (unsigned long long)h);
    }
    auto rate = [&](const std::vector<Run>& v) {
        std::vector<double> x;
        for (const Run& r : v)
            x.push_back(cells / (r.matrix + r.residual));
        return bench::summarize(x);
    };
    auto part = [&](const std::vector<Run>& v, double Run::*f) {
        std::vector<double> x;
        for (const Run& r : v)
            x.push_back(r.*f);
        return bench::summarize(x);
    };
    fig.one = rate(one);
    fig.valid = true;
    std::printf("P%d %8d triangles %8d unknowns\n", order, cells, p.mm().T);
    std::printf("   1 worker : %9.0f triangles/s (%.0f..%.0f)   matrix %.3f s  residual %.3f s\n",
                fig.one.median, fig.one.min, fig.one.max, part(one, &Run::matrix).median,
                part(one, &Run::residual).median);
    if (!only_one) {
        fig.eight = rate(eight);
        fig.speedup = bench::summarize(ratio);
        fig.busy = bench::summarize(busy_ratio);
        fig.control = bench::summarize(control_ratio);
        std::printf("   8 workers: %9.0f triangles/s (%.0f..%.0f) = %.0f per worker, speed-up %.2f "
                    "(%.2f..%.2f)   matrix %.3f s  residual %.3f s\n",
                    fig.eight.median, fig.eight.min, fig.eight.max, fig.eight.median / 8,
                    fig.speedup.median, fig.speedup.min, fig.speedup.max,
                    part(eight, &Run::matrix).median, part(eight, &Run::residual).median);
        const Stats busy = rate(eight_busy);
        std::printf("   8 workers back to back: %9.0f triangles/s (%.0f..%.0f), speed-up %.2f "
                    "(%.2f..%.2f)   matrix %.3f s  residual %.3f s\n",
                    busy.median, busy.min, busy.max, fig.busy.median, fig.busy.min, fig.busy.max,
                    part(eight_busy, &Run::matrix).median, part(eight_busy, &Run::residual).median);
        std::printf(
            "   control (compute-bound, same pool and chunks): speed-up %.2f (%.2f..%.2f)\n",
            fig.control.median, fig.control.min, fig.control.max);
    }
    for (int w : {1, 8}) {
        const std::vector<Run>& v = w == 1 ? one : eight_busy;
        if (v.empty()) continue;
        const double m = part(v, &Run::matrix).median;
        std::printf("   matrix on %d: cell loop %.3f s (%.0f%%), merge and boundary work under the "
                    "lock %.3f s (%.1f%%)\n",
                    w, part(v, &Run::loop).median, 100 * part(v, &Run::loop).median / m,
                    part(v, &Run::calling).median, 100 * part(v, &Run::calling).median / m);
    }
    if (!only_one) {
        // One whole-matrix pass (clearing the values, as every matrix call
        // starts), for what the memory of this machine gives such passes.
        std::vector<double> c1, c8;
        for (int k = 0; k < runs; k++) {
            c1.push_back(bench::seconds([&] { p.mm().Tmx.fill_values(0, &pool1); }));
            c8.push_back(bench::seconds([&] { p.mm().Tmx.fill_values(0, &pool8); }));
        }
        const Stats f1 = bench::summarize(c1), f8 = bench::summarize(c8);
        std::printf("   clearing the matrix's values (%d rows): 1 worker %.1f ms (%.1f..%.1f), "
                    "8 workers %.1f ms (%.1f..%.1f)\n",
                    p.mm().T, 1e3 * f1.median, 1e3 * f1.min, 1e3 * f1.max, 1e3 * f8.median,
                    1e3 * f8.min, 1e3 * f8.max);
        double estimate = 0, blocks = 0;
        eigen_cost(p, estimate, blocks);
        std::printf("   dominant-eigenvalue estimate %.2f us per cell (%.0f%% of the block's %.2f "
                    "us), %.1f%% of the 1-worker matrix call\n",
                    1e6 * estimate / cells, 100 * estimate / blocks, 1e6 * blocks / cells,
                    100 * estimate / part(one, &Run::matrix).median);
    }
    std::fflush(stdout);
    return fig;
}

} // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool only_one = argc > 4 && std::atoi(argv[4]) == 1;
    wxInitialize();
    std::printf("Assembly of -div(grad u) = 1, medians of %d runs (minimum..maximum)\n", runs);
    std::vector<int> sizes;
    for (int triangles : {100000, 1000000})
        if (triangles <= largest) sizes.push_back(triangles);
    if (sizes.empty()) sizes.push_back(largest);
    std::vector<std::pair<int, Figures>> goal; // P2 per size
    for (int triangles : sizes)
        for (int order = 1; order <= 3; order++)
            if (only == 0 || order == only) {
                const Figures f = run_case(order, triangles, runs, only_one);
                if (order == 2 && f.valid) goal.emplace_back(triangles, f);
            }
    if (!goal.empty()) {
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
        const auto& [size, last] = goal.back();
        std::printf("\nGOAL P2 matrix plus residual: %d triangles %.0f triangles/s per core "
                    "(%.0f..%.0f; goal 250000)",
                    size, last.one.median, last.one.min, last.one.max);
        if (!only_one)
            for (const auto& [triangles, f] : goal)
                std::printf("; %d triangles 8 workers speed-up (goal 6) %.2f (%.2f..%.2f) after "
                            "idle, %.2f (%.2f..%.2f) back to back, control %.2f (%.2f..%.2f)",
                            triangles, f.speedup.median, f.speedup.min, f.speedup.max,
                            f.busy.median, f.busy.min, f.busy.max, f.control.median, f.control.min,
                            f.control.max);
        std::printf("; load %.1f %.1f %.1f\n", load[0], load[1], load[2]);
    }
    wxUninitialize();
    return 0;
}
