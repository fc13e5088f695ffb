// The cell loops on the worker pool: the equation scales and their signs, the
// progress step, failures on a worker and on the calling thread, the stop of
// the other workers, and results that do not depend on the number of workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assembly/CellStaging.h"
#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "runtime/ServiceThreadVector.h"
#include "support/AssemblyProblem.h"
#include "support/WxTestEnv.h"
#include "support/LogCapture.h"
#include "runtime/ThreadContext.h"

namespace {

std::string failure(const std::function<void()>& f, int* line = nullptr, int* column = nullptr) {
    try {
        f();
    } catch (const RTException& e) {
        if (line) *line = e.position ? e.position->start_line : 0;
        if (column) *column = e.position ? e.position->start_column : 0;
        return e.message ? e.message : "";
    }
    return "<no exception>";
}

const char* const plain_script = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)";

TEST(CellParts, EachCellOnceInOrderedPartsAndTheTailOnce) {
    const struct {
        int n, workers, parts;
    } cases[] = {
        {1, 8, 1},    // 2 cells: one chunk
        {12, 2, 2},   // 288 cells in 2 chunks
        {40, 1, 1},   // one worker: one part
        {40, 8, 13},  // 13 chunks: a part each
        {160, 8, 24}, // 200 chunks: three parts per worker
        {160, 0, 1},  // no pool: the calling thread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " / " + std::to_string(c.workers));
        asmfix::Problem p(plain_script);
        p.square(c.n, 1);
        std::unique_ptr<ServiceThreadVector> pool;
        if (c.workers > 0)
            pool = std::make_unique<ServiceThreadVector>(c.workers, nullptr, nullptr);
        CellPartition partition;
        partition.plan(*p.mesh, pool.get());
        ASSERT_EQ(partition.parts, c.parts);
        const int cells = p.mesh->ncells;
        std::vector<std::atomic<int>> seen((size_t)cells + 1);
        std::vector<std::pair<int, int>> ranges((size_t)c.parts + 1, {0, -1});
        std::atomic<int> tails{0};
        partition.tail = [&](int) { tails++; };
        auto body = [&](int first, int last, int part, int) {
            for (int k = first; k <= last; k++)
                seen[(size_t)k]++;
            ranges[(size_t)part] = {first, last};
            return true;
        };
        partition.run(body, "test");
        for (int k = 1; k <= cells; k++)
            ASSERT_EQ(seen[(size_t)k].load(), 1) << k;
        int next = 1;
        for (int q = 1; q <= c.parts; q++) {
            EXPECT_EQ(ranges[(size_t)q].first, next);
            next = ranges[(size_t)q].second + 1;
        }
        EXPECT_EQ(next, cells + 1);
        EXPECT_EQ(tails.load(), 1);
        // A body that stops its worker: no tail (after the stop; one worker, so
        // that no other can have taken it before).
        if (c.workers > 1) continue;
        tails = 0;
        partition.tail = [&](int) { tails++; };
        auto stop = [&](int, int, int, int) { return false; };
        partition.run(stop, "test");
        EXPECT_EQ(tails.load(), 0);
    }
}

TEST(CellParts, ASlowWorkerLeavesTheOtherPartsToTheRest) {
    // The first part waits until every other part is done: only a worker that takes
    // the parts as they come free lets it end.
    asmfix::Problem p(plain_script);
    p.square(160, 1);
    ServiceThreadVector pool(2, nullptr, nullptr);
    CellPartition partition;
    partition.plan(*p.mesh, &pool);
    ASSERT_EQ(partition.parts, 6);
    std::atomic<int> done{0};
    bool waited = true;
    auto body = [&](int, int, int part, int) {
        if (part == 1) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (done.load() < partition.parts - 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited = done.load() == partition.parts - 1;
        }
        done++;
        return true;
    };
    partition.run(body, "test");
    EXPECT_TRUE(waited);
    EXPECT_EQ(done.load(), 6);
}

// Diffusion whose conductivity changes sign at x = edge: the diagonal blocks'
// dominant eigenvalues are negative left of it and positive right of it.
std::string signed_conductivity(double edge) {
    return "VARIABLES\n    u\nDEFINITIONS\n    k = IF x < " + std::to_string(edge) +
           " THEN 1 ELSE -1\nEQUATIONS\n    div(k*grad(u)) + 1 = 0\nBOUNDARIES\n    REGION 1\n"
           "        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

TEST(EquationScales, SignOfTheMajorityAndTiesPositive) {
    const struct {
        double edge;
        int n, workers, negative;
    } cases[] = {
        {0.5, 2, 1, 4},   // 4 of 8 cells each way: positive
        {0.5, 2, 8, 4},   // one chunk: seven workers with nothing to do
        {0.75, 4, 1, 24}, // 24 of 32 negative
    };
    double tie_scale = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workers);
        asmfix::Problem p(signed_conductivity(c.edge));
        ASSERT_EQ(p.error, "");
        p.square(c.n, 1);
        p.prepare(c.workers);
        ASSERT_EQ(p.error, "");
        Coupling::assemble_matrix(*p.pd, p.solution, 0);
        const int cells = 2 * c.n * c.n;
        EXPECT_EQ(p.pd->nege[1], c.negative);
        EXPECT_EQ(p.pd->pose[1], cells - c.negative);
        const double bige = p.pd->bige[1];
        EXPECT_NE(bige, 0);
        EXPECT_EQ(bige<0, 2 * c.negative> cells);
        if (c.n == 2 && c.workers == 1) tie_scale = bige;
        if (c.n == 2 && c.workers == 8) {
            EXPECT_EQ(std::memcmp(&bige, &tie_scale, sizeof bige), 0);
        }
    }
}

TEST(EquationScales, ProgressStep) {
    const struct {
        int cells, mask;
    } cases[] = {{20, 31}, {1000, 31}, {6399, 31}, {6400, 63}, {100000, 511}};
    for (const auto& c : cases)
        EXPECT_EQ(Coupling::progress_mask(c.cells), c.mask) << c.cells;
}

// A conductivity that divides by zero in the corner x, y > 0.9.
const char* const corner_fault = R"(VARIABLES
    u
DEFINITIONS
    k = 1 + 1/(sign(x - 0.9) + sign(y - 0.9) - 2)
EQUATIONS
    div(k*grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1) TO (0,1) TO CLOSE
END
)";

TEST(AssemblyFailures, EvaluationErrorOnAWorkerIsAScriptErrorAtTheExpression) {
    // The Jacobian divides basis arrays, the residual scalars (under DIVTRAP).
    const struct {
        const char *message, *heading;
        std::function<void(asmfix::Problem&)> run;
    } cases[] = {
        {"DIVIDE BY ZERO", "PARTIAL_MATRIX: DIVIDE BY ZERO\nEVALUATING",
         [](asmfix::Problem& p) { Coupling::build_matrix(*p.pd, p.solution, 0); }},
        {"Divide by Zero", "PARTIAL_RESIDUAL: Divide by Zero\nEVALUATING",
         [](asmfix::Problem& p) { Residual::build_residual(*p.pd, p.solution, 0, true, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        asmfix::Problem p(corner_fault);
        ASSERT_EQ(p.error, "");
        p.square(40, 1);
        p.prepare(0);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.pd->DIVTRAP, 1);
        FILE* log = tmpfile();
        p.use_workers(8, log);
        int line = 0, column = 0;
        EXPECT_EQ(failure([&] { c.run(p); }, &line, &column), c.message);
        EXPECT_EQ(line, 4);
        EXPECT_GE(column, 9); // within "1 + 1/(...)"
        EXPECT_LE(column, 50);
        p.use_workers(0);
        const std::string text = LogCapture::read_all(log);
        std::fclose(log);
        EXPECT_NE(text.find(c.heading), std::string::npos) << text;
        EXPECT_NE(text.find("IN CONTEXT"), std::string::npos);
        p.job.request = 0;
    }
}

TEST(AssemblyFailures, AcknowledgedRequestStopsEachWorkerAfterItsCurrentCell) {
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        asmfix::Problem p(R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)");
        p.square(40, 1); // 3200 cells in 13 chunks: every worker has some
        p.prepare(workers);
        ASSERT_EQ(p.error, "");
        p.job.request = request_acknowledged;
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        p.job.request = 0;
        int touched = 0;
        for (double r : p.rhs())
            touched += r != 0;
        // One P1 cell per worker, three rows each.
        EXPECT_GT(touched, 0);
        EXPECT_LE(touched, 3 * workers);
    }
}

TEST(AssemblyFailures, ValueSideFailureIsTheSameWithOrWithoutWorkers) {
    // With workers, a worker walks the value sides while the others end their
    // cells; a failure there is met again on the calling thread, as without.
    const char* const script = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0)
        VALUE(u) = u^2/(sign(y - 0.9) - 1) LINE TO (1,1) VALUE(u) = 0 LINE TO (0,1) TO CLOSE
END
)";
    const struct {
        const char* heading;
        std::function<void(asmfix::Problem&)> run;
    } cases[] = {
        {"SIDEVBC_MATRIX",
         [](asmfix::Problem& p) { Coupling::build_matrix(*p.pd, p.solution, 0); }},
        {"SIDEVBC_RESIDUAL",
         [](asmfix::Problem& p) { Residual::build_residual(*p.pd, p.solution, 0, true, true); }},
    };
    for (const auto& c : cases) {
        std::string first;
        for (int workers : {0, 8}) {
            SCOPED_TRACE(std::string(c.heading) + " / " + std::to_string(workers));
            asmfix::Problem p(script);
            ASSERT_EQ(p.error, "");
            p.square(40, 2);
            p.prepare(0);
            ASSERT_EQ(p.error, "");
            for (int r = 1; r <= p.mm().T; r++)
                p.set_unknown(r, 1);
            FILE* log = tmpfile();
            ThreadContext* tc = thread_context(-1);
            FILE* saved = tc->log;
            tc->log = log;
            p.use_workers(workers, log);
            int line = 0, column = 0;
            const std::string message = failure([&] { c.run(p); }, &line, &column);
            p.use_workers(0);
            tc->log = saved;
            const std::string text = LogCapture::read_all(log);
            std::fclose(log);
            EXPECT_NE(message, "<no exception>");
            // Reported once, by the calling thread.
            size_t count = 0;
            for (size_t at = text.find(c.heading); at != std::string::npos;
                 at = text.find(c.heading, at + 1))
                count++;
            EXPECT_EQ(count, 1u) << text;
            const std::string outcome =
                message + " at " + std::to_string(line) + ":" + std::to_string(column);
            if (workers == 0)
                first = outcome;
            else
                EXPECT_EQ(outcome, first);
            p.job.request = 0;
        }
    }
}

TEST(AssemblyFailures, CallingThreadChecks) {
    const char* const script = R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = 0 LINE TO (1,1) POINT LOAD(u) = 2
        LINE TO (0,1) TO CLOSE
END
)";
    {
        asmfix::Problem p(script);
        p.square(2, 1);
        p.prepare(1);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.pd->pointbcnodes.length(), 1);
        p.mesh->nodekind[p.pd->pointbcnodes[1]] = 0;
        EXPECT_EQ(failure([&] { Coupling::build_matrix(*p.pd, p.solution, 0); }),
                  "Point BC Node is not a Joint");
        EXPECT_EQ(failure([&] { Residual::build_residual(*p.pd, p.solution, 0, true, true); }),
                  "Point BC Node is not a Joint");
    }
    {
        asmfix::Problem p(script);
        p.square(2, 1);
        p.prepare(1);
        p.pd->formulas->equations.get(1)->point_equation = 1;
        p.pd->formulas->point_equations = 1;
        EXPECT_NE(failure([&] {
                      Coupling::build_matrix(*p.pd, p.solution, 0);
                  }).find("EQUATION 1 IS A POINT EQUATION!"),
                  std::string::npos);
    }
}

// A nonlinear equation with a global variable on 3200 P2 cells (13 chunks).
const char* const pooled_script = R"(VARIABLES
    u
GLOBAL VARIABLES
    g
EQUATIONS
    u: div((1 + u^2)*grad(u)) + 1 + x*y + g = 0
    g: g - 0.5 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = x LINE TO (1,0) NATURAL(u) = 1 - u*g LINE TO (1,1)
        VALUE(u) = 0 LINE TO (0,1) NATURAL(u) = y LINE TO CLOSE
END
)";

struct Result {
    std::vector<int32_t> keys;
    std::vector<double> values, rhs, solution;
};

Result pooled(int workers, bool group) {
    asmfix::Problem p(pooled_script);
    p.square(40, 2);
    p.prepare(workers);
    EXPECT_EQ(p.error, "");
    p.pd->GROUPLOAD = group;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> pick(0, 1);
    MasterMatrix& mm = p.mm();
    for (int r = 1; r <= mm.T; r++)
        p.set_unknown(r, pick(random));
    p.pd->solver_controls[0].direct = 0;
    p.pd->solver_controls[0].pool_slot = &p.job.pool;
    mm.set_controls(p.pd->solver_controls[0]);
    Coupling::build_matrix(*p.pd, p.solution, 0);
    Residual::build_residual(*p.pd, p.solution, 0, true, true);
    Result out;
    for (int r = 1; r <= mm.T; r++) {
        const LDVector& row = mm.Tmx.row(r);
        out.keys.insert(out.keys.end(), row.key + 1, row.key + 1 + row.len);
        out.values.insert(out.values.end(), row.val + 1, row.val + 1 + row.len);
    }
    out.rhs = p.rhs();
    EXPECT_GE(mm.solve(false, 10), 0);
    for (int r = 1; r <= mm.T; r++)
        out.solution.push_back(mm.solution[r]);
    return out;
}

template <class T> bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(AssemblyPool, MatrixResidualAndSolutionDoNotDependOnTheWorkers) {
    const Result one = pooled(1, true);
    ASSERT_GT(one.values.size(), 0u);
    const struct {
        int workers;
        bool group;
    } cases[] = {{0, true}, {2, true}, {8, true}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workers);
        const Result r = pooled(c.workers, c.group);
        EXPECT_TRUE(same_bits(r.keys, one.keys));
        EXPECT_TRUE(same_bits(r.values, one.values));
        EXPECT_TRUE(same_bits(r.rhs, one.rhs));
        EXPECT_TRUE(same_bits(r.solution, one.solution));
    }
}

// Poisson's equation with a term of the case and value conditions, on one
// side the natural condition of the case instead (none: value everywhere).
std::string reduction_script(const char* term, const char* natural) {
    const std::string side = natural ? std::string(" LINE TO (1,0) NATURAL(u) = ") + natural +
                                           " LINE TO (1,1) VALUE(u) = 0 LINE TO (0,1)"
                                     : " LINE TO (1,0) TO (1,1) TO (0,1)";
    return std::string("VARIABLES\n    u\nEQUATIONS\n    div(grad(u)) ") + term +
           " + 1 = 0\nBOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0" + side +
           " TO CLOSE\nEND\n";
}

// The reduced and scaled matrix (keys and value bits of Tmx, IBmx and BBmx) and its
// symmetry flag.
std::vector<double> reduced_matrix(MasterMatrix& mm) {
    std::vector<double> out;
    for (const SparseMatrix* m : {(const SparseMatrix*)&mm.Tmx, (const SparseMatrix*)&mm.IBmx,
                                  (const SparseMatrix*)&mm.BBmx})
        for (int r = 1; r <= m->n; r++) {
            out.push_back(-r);
            for (int k = 1; k <= m->row(r).len; k++) {
                out.push_back(m->row(r).key[k]);
                out.push_back(m->row(r).val[k]);
            }
        }
    out.push_back(mm.symmetric);
    out.push_back(mm.scaled_entries);
    return out;
}

TEST(AssemblyPool, MirroredBlocksSkipTheSymmetryTestWithTheSameResult) {
    // The matrix call reduces and scales in one pass and takes the symmetry of
    // mirrored blocks on trust; the separate steps test it.  Both agree bit for
    // bit, and so do the reduced right sides.
    const struct {
        const char* term;
        const char* natural;
        bool mirrored, symmetric;
    } cases[] = {
        {"", nullptr, true, true},           // mirrored cell blocks
        {"", "-u", false, true},             // a side block symmetric up to rounding
        {"+ dx(u)", "0", false, false},      // advection
        {"+ 1e-12*dx(u)", "0", false, true}, // unsymmetric within the test's tolerance
        {"", "dx(u)", false, false},         // an unsymmetric side block
    };
    for (const auto& c : cases)
        for (int workers : {1, 8}) {
            SCOPED_TRACE(std::string(c.term) + " / " + (c.natural ? c.natural : "value") + " / " +
                         std::to_string(workers));
            asmfix::Problem p(reduction_script(c.term, c.natural));
            ASSERT_EQ(p.error, "");
            p.square(24, 2);
            p.prepare(workers);
            ASSERT_EQ(p.error, "");
            MasterMatrix& mm = p.mm();
            Coupling::assemble_matrix(*p.pd, p.solution, 0);
            EXPECT_EQ(mm.mirrored.load(), c.mirrored);
            mm.reduce(false);
            const bool ranges = p.pd->SCALERANGE != 0;
            mm.scale_factors(ranges ? p.pd->ranges : p.pd->means,
                             ranges ? p.pd->global_ranges : p.pd->global_means, p.pd->bige,
                             p.pd->SCALING);
            mm.scale_matrix();
            ASSERT_TRUE(mm.reduced);
            const std::vector<double> separate = reduced_matrix(mm);
            Residual::build_residual(*p.pd, p.solution, 0, true, true);
            const std::vector<double> rhs = p.rhs();
            // Twice: the second call clears what the first left.
            for (int k = 0; k < 2; k++) {
                Coupling::build_matrix(*p.pd, p.solution, 0);
                EXPECT_EQ(mm.symmetric, c.symmetric);
                EXPECT_TRUE(same_bits(reduced_matrix(mm), separate));
            }
            Residual::build_residual(*p.pd, p.solution, 0, true, true);
            EXPECT_TRUE(same_bits(p.rhs(), rhs));
        }
}

TEST(AssemblyPool, ReusedOwnersThatDoNotFitArePlannedAgain) {
    // Both twins take the owners of the last plan.  Owners that give every row
    // shared by two parts to part 7 alone (of 13 parts of one chunk on 8
    // workers) would have it add its cells at once and part 6's after the
    // loop, out of cell order: part 6 sees the misfit, and the loop runs again
    // with a fresh plan.
    auto twins = [](int workers, bool misfit) {
        asmfix::Problem p(pooled_script);
        p.square(40, 2);
        p.prepare(workers);
        EXPECT_EQ(p.error, "");
        std::mt19937 random(5);
        std::uniform_real_distribution<double> pick(0, 1);
        for (int r = 1; r <= p.mm().T; r++)
            p.set_unknown(r, pick(random));
        auto spoil = [&] {
            if (!misfit) return;
            CellPartition cached;
            cached.plan(*p.mesh, p.job.pool, true);
            ASSERT_TRUE(cached.owner);
            for (int k = 1; k <= cached.owner->length(); k++)
                if ((*cached.owner)[k] < 0) (*cached.owner)[k] = 7;
        };
        Coupling::build_matrix(*p.pd, p.solution, 0);
        spoil();
        Coupling::build_matrix(*p.pd, p.solution, 0);
        spoil();
        Residual::build_residual(*p.pd, p.solution, 0, true, true);
        std::vector<double> out = p.rhs();
        MasterMatrix& mm = p.mm();
        for (int r = 1; r <= mm.T; r++)
            out.insert(out.end(), mm.Tmx.row(r).val + 1, mm.Tmx.row(r).val + 1 + mm.Tmx.row(r).len);
        return out;
    };
    const std::vector<double> one = twins(1, false);
    EXPECT_TRUE(same_bits(twins(8, false), one));
    EXPECT_TRUE(same_bits(twins(8, true), one));
}

} // namespace
