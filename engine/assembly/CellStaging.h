// The pool job of a cell loop without a lock.  The cells go to the workers in
// fixed chunks of 256, a contiguous run of chunks each.  A mesh coefficient
// that the cells of one worker alone reach has rows no other worker touches:
// that worker adds into them at once.  Every other contribution is staged by
// its worker and added after the job, worker after worker; so every entry of
// the matrix and the right side sums its cells in cell order, and the result
// does not depend on the number of workers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/LVector.h"
#include "system/MasterMatrix.h"

class CompMesh;
class ServiceThreadVector;

struct RowStage;

class CellPartition {
public:
    static constexpr int chunk = 256;

    int cells = 0, chunks = 0, workers = 1;
    ServiceThreadVector* pool = nullptr;
    // Per mesh coefficient: the worker whose cells alone reach it, 0 when no
    // live cell does, -1 when several workers' cells do.
    std::shared_ptr<LVector> owner;
    const int32_t* owners = nullptr;

    // The chunks of the mesh's cells and, for more than one worker, the owners;
    // with reuse, those of the last plan for the same mesh, cell and
    // coefficient counts and workers (a loop that uses them checks that they
    // fit: see StagingSink::stale).
    void plan(const CompMesh& mesh, ServiceThreadVector* pool, bool reuse = false);
    int first_cell(int c) const { return (c - 1) * chunk + 1; }
    int last_cell(int c) const { return c * chunk < cells ? c * chunk : cells; }
    bool exclusive(int coefficient, int worker) const {
        return workers <= 1 || owners[coefficient] == worker;
    }
    // body(first cell, last cell, worker, thread) once per worker on the pool
    // (the calling thread is worker 1 without one); a worker's failure is
    // thrown here after all have ended.
    template <class F> void run(F& body, const char* name);
    // plan (with the last owners) and run into one stage per worker; when a
    // worker met a row the owners do not fit (RowStage::stale), reset() undoes
    // what the loop added and it is planned afresh and run again.  prepare()
    // runs before each run.
    template <class F, class P, class R>
    void plan_and_run(const CompMesh& mesh, ServiceThreadVector* pool,
                      std::vector<RowStage>& stages, F& body, const char* name, P&& prepare,
                      R&& reset);

private:
    template <class F>
    static int trampoline(void* data, int first, int last, int worker, int thread);
    void run_chunks(int (*callback)(void*, int, int, int, int), void* data, const char* name);
};

// A worker's contributions to rows other workers reach too, in its order.
struct StagedEntry {
    int32_t row, column;
    double value;
};
struct StagedValue {
    int32_t row;
    double value;
};
struct RowStage {
    std::vector<StagedEntry> matrix;
    std::vector<StagedValue> vector;
    // The worker met a row whose coefficient the owners give to no worker or to
    // another: they do not fit the mesh (its cells changed since the plan), and
    // the sums may not be in cell order.
    bool stale = false;
};

// A worker's sink: its own rows at once, the others staged.
class StagingSink : public EntrySink {
public:
    StagingSink(MasterMatrix& mm, const CellPartition& p, RowStage& stage, int worker)
        : mm_(mm), partition_(p), stage_(stage), worker_(worker) {}
    void add(int row, int column, double x) override {
        if (owns(row)) {
            mm_.fresh_row(row);
            mm_.Tmx.add_element(row, column, x);
        } else
            stage_.matrix.push_back({row, column, x});
    }
    void add_row(int row, const int32_t* columns, const double* x, int n) override {
        if (owns(row)) {
            // Ascending columns: one pass along the row's ascending keys.
            mm_.fresh_row(row);
            LDVector& r = mm_.Tmx.row(row);
            int p = 1;
            for (int k = 0; k < n; k++) {
                const int32_t c = columns[k];
                while (p <= r.len && r.key[p] < c)
                    p++;
                if (p <= r.len && r.key[p] == c)
                    r.val[p] += x[k];
                else
                    p = mm_.Tmx.add_element(row, c, x[k], p - 1);
            }
        } else {
            for (int k = 0; k < n; k++)
                stage_.matrix.push_back({row, columns[k], x[k]});
        }
    }
    void add_rhs(int row, double x) override {
        if (owns(row))
            mm_.rhs.data()[row] += x;
        else
            stage_.vector.push_back({row, x});
    }

private:
    // Only this worker's cells reach the row; a row that the owners give to no
    // worker or to another (when this worker's cells reach it) marks them stale.
    bool owns(int row) {
        if (row > mm_.M) return false;
        if (partition_.workers <= 1) return true;
        const int32_t o = partition_.owners[mm_.row_coefficients.data()[row]];
        if (o == worker_) return true;
        if (o != -1) stage_.stale = true;
        return false;
    }
    MasterMatrix& mm_;
    const CellPartition& partition_;
    RowStage& stage_;
    int worker_;
};

// A worker's staged matrix entries sorted by row and column, each entry's in
// their order (the worker's last step; merge_stages sorts what is not).
void sort_stage(RowStage& stage);

// The staged contributions of the workers (in worker order) added into the
// matrix (each row cleared first if the assembly has not, MasterMatrix::fresh_row)
// and into the right side.
void merge_stages(MasterMatrix& mm, std::vector<RowStage>& stages,
                  ServiceThreadVector* pool = nullptr);

template <class F>
int CellPartition::trampoline(void* data, int first, int last, int worker, int thread) {
    auto& job = *static_cast<std::pair<CellPartition*, F*>*>(data);
    const CellPartition& p = *job.first;
    const int a = first <= last ? p.first_cell(first) : 1;
    const int b = first <= last ? p.last_cell(last) : 0;
    (*job.second)(a, b, worker, thread);
    return 0;
}

template <class F> void CellPartition::run(F& body, const char* name) {
    std::pair<CellPartition*, F*> job(this, &body);
    run_chunks(&trampoline<F>, &job, name);
}

template <class F, class P, class R>
void CellPartition::plan_and_run(const CompMesh& mesh, ServiceThreadVector* p,
                                 std::vector<RowStage>& stages, F& body, const char* name,
                                 P&& prepare, R&& reset) {
    for (bool reuse : {true, false}) {
        plan(mesh, p, reuse);
        stages.assign((size_t)workers + 1, RowStage());
        prepare();
        run(body, name);
        bool stale = false;
        for (const RowStage& s : stages)
            stale = stale || s.stale;
        if (!stale || !reuse) return; // fresh owners fit the mesh
        reset();
    }
}
