#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include <memory>
#include <string>

#include "containers/DVector.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/LevelSchedule.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "sparse/SparseMatrix.h"
#include "support/Golden.h"
#include "support/SparseFixtures.h"
#include "support/WxTestEnv.h"

namespace {

DVector wave(int n) {
    DVector r(n);
    for (int i = 1; i <= n; i++)
        r[i] = std::cos(0.3 * i) + 1e-3 * i;
    return r;
}

bool same_bits(const DVector& a, const DVector& b) {
    return a.length() == b.length() &&
           std::memcmp(a.data() + 1, b.data() + 1, sizeof(double) * a.length()) == 0;
}

struct Factor {
    std::string name;
    SparseMatrix f;
    DVector u; // empty for the symmetric build
};

// What the solver applies: L^-1, L^-T and both in turn (the second in place)
// for the incomplete Cholesky factor, the LU solve for the unsymmetric one.
struct Solves {
    DVector lower, upper, in_place, lu, lu_transposed;
};

Solves solve_all(const CompactMatrix& c, const DVector& u, const DVector& r,
                 ServiceThreadVector* pool) {
    Solves s;
    if (u.length() > 0) {
        c.lu_solve(s.lu, u, r, pool);
        c.lu_solve_transposed(s.lu_transposed, u, r, pool);
        return s;
    }
    c.lower_solve(s.lower, r, pool);
    c.upper_solve(s.upper, r, pool);
    s.in_place.copy(s.lower);
    c.upper_solve(s.in_place, s.in_place, pool);
    return s;
}

TEST(LevelSolve, SameBitsAsTheSerialSweepForAnyWorkerCount) {
    std::vector<std::unique_ptr<Factor>> factors;
    {
        auto f = std::make_unique<Factor>();
        f->name = "incomplete Cholesky, 2-D Laplacian";
        SparseMatrix a;
        laplace2d(a, 300, 300);
        ASSERT_TRUE(f->f.ic_factor(a, 0));
        factors.push_back(std::move(f));
    }
    {
        auto f = std::make_unique<Factor>();
        f->name = "incomplete LU, convection-diffusion";
        SparseMatrix a;
        convection_diffusion(a, 300, 0.5);
        f->f.ilu_factor(a, f->u);
        factors.push_back(std::move(f));
    }
    {
        auto f = std::make_unique<Factor>();
        f->name = "incomplete LU, random pattern";
        SparseMatrix a;
        random_band(a, 100000, 1200, 5); // levels cross every worker's share
        f->f.ilu_factor(a, f->u);
        factors.push_back(std::move(f));
    }
    for (const auto& f : factors) {
        SCOPED_TRACE(f->name);
        CompactMatrix c(f->f);
        DVector r = wave(c.n);
        Solves serial = solve_all(c, f->u, r, nullptr);
        for (int workers : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            ServiceThreadVector pool(workers, nullptr, nullptr);
            Solves par = solve_all(c, f->u, r, &pool);
            if (workers > 1) {
                // Otherwise the comparison below would only see the serial sweep.
                for (bool dir : {true, false}) {
                    const LevelSchedule* s = c.schedule(dir, &pool);
                    ASSERT_NE(s, nullptr);
                    EXPECT_TRUE(s->parallel()) << s->levels() << " levels";
                }
            }
            EXPECT_TRUE(same_bits(serial.lower, par.lower));
            EXPECT_TRUE(same_bits(serial.upper, par.upper));
            EXPECT_TRUE(same_bits(serial.in_place, par.in_place));
            EXPECT_TRUE(same_bits(serial.lu, par.lu));
            EXPECT_TRUE(same_bits(serial.lu_transposed, par.lu_transposed));
        }
    }
}

TEST(LevelSolve, LevelsFollowTheDependencies) {
    // A 2-D grid in natural order has one level per anti-diagonal; a chain
    // (every row reads the previous one) has one row per level and stays serial.
    // Narrow levels (fewer than 16 rows per worker) pay when neighbouring
    // blocks share most of their levels (short grid lines per block), not when
    // each block's levels lie mostly above the block before it.
    struct Case {
        const char* name;
        int nx, ny;
        int levels;
        bool parallel;
        int workers;
    };
    const Case cases[] = {
        {"grid 300 x 300", 300, 300, 599, true, 4},
        {"grid 500 x 200", 500, 200, 699, true, 4},
        {"chain", 120000, 1, 120000, false, 4},
        {"narrow levels, blocks side by side", 2000, 60, 2059, true, 8},
        {"narrow levels, blocks one after the other", 40, 12000, 12039, false, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServiceThreadVector pool(k.workers, nullptr, nullptr);
        SparseMatrix a;
        laplace2d(a, k.nx, k.ny);
        // Values whose sweeps stay bounded: the diagonal multiplies.
        for (int i = 1; i <= a.n; i++)
            for (int e = 1; e <= a.row(i).len; e++)
                a.row(i).val[e] = a.row(i).key[e] == i ? 0.25 : -0.2;
        CompactMatrix c(a);
        for (bool dir : {true, false}) {
            const LevelSchedule* s = c.schedule(dir, &pool);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->levels(), k.levels);
            EXPECT_EQ(s->parallel(), k.parallel);
        }
        DVector r = wave(c.n), z1, z2;
        c.lower_solve(z1, r, nullptr);
        c.lower_solve(z2, r, &pool);
        EXPECT_TRUE(same_bits(z1, z2));
        c.upper_solve(z1, r, nullptr);
        c.upper_solve(z2, r, &pool);
        EXPECT_TRUE(same_bits(z1, z2));
    }
}

TEST(LevelSolve, FailingRowIsRethrownAndThePoolStaysUsable) {
    // A zero in u makes the row divide by zero in the backward sweep; the
    // workers that wait for that row must stop instead of waiting for ever.
    SparseMatrix a, f;
    convection_diffusion(a, 300, 0.5);
    DVector u;
    f.ilu_factor(a, u);
    CompactMatrix c(f);
    DVector r = wave(c.n), z;
    ServiceThreadVector pool(8, nullptr, nullptr);
    for (int bad : {c.n, c.n / 2, 1}) {
        SCOPED_TRACE(testing::Message() << "zero u at row " << bad);
        DVector ubad;
        ubad.copy(u);
        ubad[bad] = 0;
        EXPECT_THROW(c.lu_solve(z, ubad, r, &pool), RTException);
        DVector ok, ref;
        c.lu_solve(ok, u, r, &pool);
        c.lu_solve(ref, u, r, nullptr);
        EXPECT_TRUE(same_bits(ok, ref));
    }
}

TEST(LevelSolve, SolverResultIsIdenticalForAnyWorkerCount) {
    // The incomplete Cholesky path (Orthomin: L^-1 and L^-T by levels) and the
    // incomplete LU paths (BiCGstab: the LU solve by levels; Lanczos: also the
    // transposed solve).
    struct Case {
        const char* name;
        int method;
        bool symmetric;
    };
    const Case cases[] = {{"Orthomin / incomplete Cholesky", method_orthomin, true},
                          {"BiCGstab / incomplete LU", method_bicgstab, false},
                          {"Lanczos / transposed incomplete LU", method_lanczos, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SparseMatrix a;
        if (k.symmetric)
            laplace2d(a, 300, 300);
        else
            convection_diffusion(a, 300, 0.3);
        DVector xs, b;
        manufactured(xs, a.n);
        a.multiply(b, xs);
        DVector first;
        for (int workers : {1, 2, 8}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
            ServiceThreadVector* slot = pool.get();
            SolverControls controls;
            controls.init(nullptr, &slot, nullptr);
            controls.method = k.method;
            controls.precon = precon_ilu;
            controls.iteration_limit = 40; // enough iterations to compare
            SparseCG cg;
            cg.apply_settings(controls);
            cg.set_matrix(&a, "A");
            DVector x;
            int status = cg.cg(x, b);
            EXPECT_TRUE(status == cg_ok || status == cg_limit) << status;
            ASSERT_EQ(cg.built_kind(), precon_ilu);
            if (workers == 1)
                first.copy(x);
            else
                EXPECT_TRUE(same_bits(first, x));
        }
    }
}

TEST(LevelSolve, AWorkerThatStallsChangesNoBits) {
    // One worker sleeps inside a row; the others take what is ready elsewhere
    // and wait only for what reads that row.  Every row runs once, and the
    // result is the serial sweep's.
    SparseMatrix a, f;
    laplace2d(a, 300, 300);
    ASSERT_TRUE(f.ic_factor(a, 0));
    CompactMatrix c(f);
    DVector r = wave(c.n), ref, z(c.n);
    c.lower_solve(ref, r, nullptr);
    ServiceThreadVector pool(4, nullptr, nullptr);
    const LevelSchedule* s = c.schedule(true, &pool);
    ASSERT_TRUE(s && s->parallel());
    for (int stalled : {1, c.n / 3, c.n}) {
        SCOPED_TRACE(testing::Message() << "stall at row " << stalled);
        std::vector<std::atomic<int>> calls(c.n + 1);
        double* zp = z.data();
        const double* rp = r.data();
        s->run(c, &pool,
               [&](int j, const int32_t* col, const double* v, int64_t count, int64_t low) {
                   if (calls[j]++ == 0 && j == stalled)
                       std::this_thread::sleep_for(std::chrono::milliseconds(30));
                   double sum = 0;
                   for (int64_t k = 0; k < low; k++)
                       sum += v[k] * zp[col[k]];
                   zp[j] = count > low ? (rp[j] - sum) * v[low] : 0.0;
               });
        int wrong = 0;
        for (int j = 1; j <= c.n; j++)
            wrong += calls[j] != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(same_bits(ref, z));
    }
}

// A 2-D grid and a random band with its pattern made symmetric.
struct SymmetricPatterns {
    SparseMatrix grid, band;
    SymmetricPatterns() {
        laplace2d(grid, 300, 300);
        random_band(band, 100000, 1200, 7);
        for (int i = 1; i <= band.n; i++)
            for (int e = 1; e <= band.row(i).len; e++)
                if (band.row(i).key[e] != i) band.add_element(band.row(i).key[e], i, 0.0);
    }
};

// A schedule runs every row once, after every row it reads (checked row by row
// as the workers go, with a worker stalled now and then so that a missing wait
// shows): the forward and backward builds, and the backward schedule made by
// reversing the forward one of a symmetric pattern, which has the same number
// of levels (the longest path of the pattern's graph either way).
TEST(LevelSolve, EveryRowRunsAfterTheRowsItReads) {
    SymmetricPatterns p;
    const std::pair<const char*, SparseMatrix*> patterns[] = {{"2-D grid", &p.grid},
                                                              {"symmetric band", &p.band}};
    for (const auto& [name, a] : patterns) {
        SCOPED_TRACE(name);
        CompactMatrix c(*a);
        for (int workers : {2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            ServiceThreadVector pool(workers, nullptr, nullptr);
            LevelSchedule forward, backward, reversed;
            forward.build(c, LevelSchedule::forward, workers, &pool, false);
            backward.build(c, LevelSchedule::backward, workers, &pool, false);
            reversed.build_reversed(forward, c, &pool, false);
            ASSERT_TRUE(forward.parallel() && backward.parallel() && reversed.parallel());
            EXPECT_EQ(reversed.levels(), backward.levels());
            struct Run {
                const LevelSchedule* s;
                bool forward;
            };
            for (const Run& run :
                 {Run{&forward, true}, Run{&backward, false}, Run{&reversed, false}}) {
                std::vector<std::atomic<int>> done(c.n + 1);
                std::atomic<int> early{0}, repeated{0};
                run.s->run_rows(&pool, [&](int i, int64_t) {
                    if (i % 5003 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                    const int64_t from = run.forward ? c.start[i] : c.diag[i];
                    const int64_t to = run.forward ? c.diag[i] : c.start[i + 1];
                    for (int64_t k = from; k < to; k++) {
                        const int j = c.col[k];
                        if (j != i && !done[j].load(std::memory_order_acquire)) early++;
                    }
                    if (done[i].exchange(1, std::memory_order_release)) repeated++;
                });
                int missed = 0;
                for (int i = 1; i <= c.n; i++)
                    missed += !done[i].load();
                EXPECT_EQ(early.load(), 0) << (run.forward ? "forward" : "backward");
                EXPECT_EQ(repeated.load(), 0);
                EXPECT_EQ(missed, 0);
            }
        }
    }
}

// The side calls of a run by rows: each block's early and sealed calls come once,
// and the sealed one after every row that reads a row of the block (for a
// symmetric pattern: the rows named right of the diagonal), with a worker
// stalled now and then so that an early seal shows.
TEST(LevelSolve, SealedBlocksFollowTheirReaders) {
    SymmetricPatterns p;
    const std::pair<const char*, SparseMatrix*> patterns[] = {{"2-D grid", &p.grid},
                                                              {"symmetric band", &p.band}};
    for (const auto& [name, a] : patterns) {
        CompactMatrix c(*a);
        for (int workers : {2, 8}) {
            SCOPED_TRACE(testing::Message() << name << ", " << workers << " workers");
            ServiceThreadVector pool(workers, nullptr, nullptr);
            LevelSchedule s;
            s.build(c, LevelSchedule::forward, workers, &pool, false);
            ASSERT_TRUE(s.parallel());
            std::vector<std::atomic<int>> done(c.n + 1);
            std::vector<std::atomic<int>> calls(2 * c.n + 2);
            std::atomic<int> early_seal{0}, rows{0};
            s.run_rows(
                &pool,
                [&](int i, int64_t) {
                    if (i % 4001 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
                    done[i].store(1, std::memory_order_release);
                },
                [&](int b, bool sealed) {
                    calls[2 * b + sealed]++;
                    if (!sealed) return;
                    const auto [lo, hi] = s.block_rows(b);
                    for (int r = lo; r <= hi; r++, rows++)
                        for (int64_t k = c.diag[r]; k < c.start[r + 1]; k++)
                            if (c.col[k] > r && !done[c.col[k]].load(std::memory_order_acquire))
                                early_seal++;
                });
            EXPECT_EQ(early_seal.load(), 0);
            EXPECT_EQ(rows.load(), c.n); // the blocks' rows cover the matrix
            int wrong = 0, blocks = 0;
            for (int b = 1; 2 * b + 1 < int(calls.size()); b++) {
                const int e = calls[2 * b].load(), t = calls[2 * b + 1].load();
                if (e == 0 && t == 0) continue;
                blocks++;
                wrong += e != 1 || t != 1;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(blocks, 1);
        }
    }
}

// The 7-point pattern of an n^3 grid in natural order.
void grid3d(SparseMatrix& a, int n) {
    a.resize1(n * n * n, n * n * n, n * n * n);
    a.clear_rows();
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const int i = 1 + x + n * (y + n * z);
                for (int d : {-n * n, -n, -1, 0, 1, n, n * n}) {
                    const int j = i + d;
                    const bool inside = (d != -1 || x > 0) && (d != 1 || x < n - 1) &&
                                        (d != -n || y > 0) && (d != n || y < n - 1) &&
                                        (d != -n * n || z > 0) && (d != n * n || z < n - 1);
                    if (inside) a.add_element(i, j, d == 0 ? 6.0 : -1.0);
                }
            }
}

Digest digest(const LevelSchedule& s) {
    std::vector<int64_t> tables;
    s.fingerprint(tables);
    Digest d;
    for (int64_t x : tables)
        d.add(x);
    return d;
}

// The schedules of grids, of a random band and of a grid whose rows now and then
// read a row far back (their levels follow no stride of the grid), as recorded
// from the serial build: forward, backward and the forward one reversed (made
// apart, and in the forward build's passes), for several worker counts, built
// with the pool and without it.
TEST(LevelSolve, SchedulesAreThoseRecorded) {
    GoldenTable golden("level_schedules");
    SparseMatrix grid, cube, band, far;
    laplace2d(grid, 320, 320);
    grid3d(cube, 48);
    random_band(band, 100000, 1200, 7);
    laplace2d(far, 320, 320);
    for (int i = 40001; i <= far.n; i += 997)
        far.add_element(i, i - 40000 + (i % 13) * 17, -0.1);
    const std::pair<const char*, SparseMatrix*> patterns[] = {
        {"grid", &grid}, {"cube", &cube}, {"band", &band}, {"far", &far}};
    for (const auto& [name, a] : patterns) {
        CompactMatrix c(*a);
        for (int workers : {2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << name << ", " << workers << " workers");
            ServiceThreadVector pool(workers, nullptr, nullptr);
            LevelSchedule forward, backward, reversed, serial, paired;
            forward.build(c, LevelSchedule::forward, workers, &pool, false);
            backward.build(c, LevelSchedule::backward, workers, &pool, false);
            reversed.build_reversed(forward, c, &pool, false);
            EXPECT_TRUE(forward.parallel());
            const std::string key = std::string(name) + "/" + std::to_string(workers);
            golden.check(key + "/forward", digest(forward));
            golden.check(key + "/backward", digest(backward));
            golden.check(key + "/reversed", digest(reversed));
            serial.build(c, LevelSchedule::forward, workers, nullptr, false, &paired);
            EXPECT_EQ(digest(serial).h, digest(forward).h);
            EXPECT_EQ(digest(paired).h, digest(reversed).h);
            serial.build(c, LevelSchedule::forward, workers, &pool, false, &paired);
            EXPECT_EQ(digest(paired).h, digest(reversed).h);
            serial.build(c, LevelSchedule::backward, workers, nullptr, false);
            EXPECT_EQ(digest(serial).h, digest(backward).h);
        }
    }
}

} // namespace
