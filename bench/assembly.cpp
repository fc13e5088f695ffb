// Matrix and residual assembly of Poisson's equation -div(grad u) = 1 with
// value conditions on the unit square (read from a script and analysed, on a
// mesh of 2 n^2 triangles): P1, P2 and P3 on 10^5 and 10^6 triangles, on 1 and
// 8 workers.  Per configuration over repeated runs, median (minimum, maximum)
// of Coupling::build_matrix (the Jacobian inserted into the global matrix,
// reduced and scaled) plus Residual::build_residual (the right side, reduced
// and scaled): triangles per second of both and per worker, the speed-up of 8
// workers over 1; of the matrix call the share of its cell loop, of the
// staged merge and boundary work on the calling thread (the only part that
// takes the global system's lock); and the cost of the dominant-eigenvalue
// estimate of the diagonal blocks per cell.
//
// Usage: bench_assembly [largest triangle count (default 1000000)] [runs (default 5)]
//                       [basis order (default all)]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/init.h>

#include "analysis/EvaluatorProblem.h"
#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "bench/timing.h"
#include "math/RanfGenerator.h"
#include "runtime/RunSwitches.h"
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
    DVector x, y;
    RanfGenerator random;
    double sum = 0;
    estimate = blocks = 0;
    for (int c = 1; c <= p.mesh->ncells; c++) {
        const double t0 = now();
        p.mesh->load_cell(e->cx, c);
        e->quadrature.volume_weights();
        e->vol_jacobian(block, jacobian);
        const double t1 = now();
        sum += block.largest_eigenvalue(x, y, random, 0, 1, 0.001);
        const double t2 = now();
        blocks += t1 - t0;
        estimate += t2 - t1;
    }
    if (sum == 0) std::printf("(no eigenvalues)\n");
}

// Where the analysis listing and the workers' lines go.
FILE* quiet() {
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void run_case(int order, int triangles, int runs) {
    const int n = (int)std::lround(std::sqrt(triangles / 2.0));
    ThreadContext* tc = thread_context(-1);
    FILE* saved = tc ? tc->log : nullptr;
    if (tc) tc->log = quiet();
    asmfix::Problem p(poisson);
    if (!p.error.empty()) {
        std::printf("script: %s\n", p.error.c_str());
        return;
    }
    p.square(n, order);
    p.prepare(1);
    if (tc) tc->log = saved;
    if (!p.error.empty()) {
        std::printf("analysis: %s\n", p.error.c_str());
        return;
    }
    const int cells = p.mesh->ncells;
    std::vector<Run> one, eight;
    for (int workers : {1, 8}) {
        p.use_workers(workers, quiet());
        std::vector<Run>& out = workers == 1 ? one : eight;
        for (int k = 0; k <= runs; k++) {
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
            if (std::getenv("BENCH_LINES") && k == runs) std::printf("%s", lines.c_str());
            r.matrix = t1 - t0;
            r.residual = t2 - t1;
            const int start = timing_ms(lines, "Build_Matrix: Start Threads ");
            const int end = timing_ms(lines, "Build_Matrix: End Threads ");
            const int bcs = timing_ms(lines, "Build_Matrix: End BC's ");
            r.loop = (end - start) / 1000.0;
            r.calling = (bcs - end) / 1000.0;
            if (k > 0) out.push_back(r); // the first run warms up
        }
    }
    p.use_workers(0);
    if (tc) tc->log = saved;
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
    const Stats r1 = rate(one), r8 = rate(eight);
    std::printf("P%d %8d triangles %8d unknowns\n", order, cells, p.mm().T);
    std::printf("   1 worker : %9.0f triangles/s (%.0f..%.0f)   matrix %.3f s  residual %.3f s\n",
                r1.median, r1.min, r1.max, part(one, &Run::matrix).median,
                part(one, &Run::residual).median);
    std::printf("   8 workers: %9.0f triangles/s (%.0f..%.0f) = %.0f per worker, speed-up %.2f"
                "   matrix %.3f s  residual %.3f s\n",
                r8.median, r8.min, r8.max, r8.median / 8, r8.median / r1.median,
                part(eight, &Run::matrix).median, part(eight, &Run::residual).median);
    for (int w : {1, 8}) {
        const std::vector<Run>& v = w == 1 ? one : eight;
        const double m = part(v, &Run::matrix).median;
        std::printf("   matrix on %d: cell loop %.3f s (%.0f%%), merge and boundary work under the "
                    "lock %.3f s (%.1f%%)\n",
                    w, part(v, &Run::loop).median, 100 * part(v, &Run::loop).median / m,
                    part(v, &Run::calling).median, 100 * part(v, &Run::calling).median / m);
    }
    double estimate = 0, blocks = 0;
    eigen_cost(p, estimate, blocks);
    std::printf("   dominant-eigenvalue estimate %.2f us per cell (%.0f%% of the block's %.2f us), "
                "%.1f%% of the 1-worker matrix call\n",
                1e6 * estimate / cells, 100 * estimate / blocks, 1e6 * blocks / cells,
                100 * estimate / part(one, &Run::matrix).median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    wxInitialize();
    std::printf("Assembly of -div(grad u) = 1, medians of %d runs (minimum..maximum)\n", runs);
    for (int triangles : {100000, 1000000}) {
        if (triangles > largest) continue;
        for (int order = 1; order <= 3; order++)
            if (only == 0 || order == only) run_case(order, triangles, runs);
    }
    wxUninitialize();
    return 0;
}
