// The pool job of a cell loop without a lock.  The cells fall into fixed
// chunks of 256 and the chunks into parts, a contiguous run of chunks each,
// a few per worker; the workers take the parts in turn as they come free, so
// a worker that runs slow leaves its share to the others.  The worker doing a
// part adds at once into the rows of the mesh coefficients that its cells
// alone reach, and of those whose lowest part it is; every other contribution
// is staged by its part and added after the job, one by one, part after part.
// So every entry of the matrix and the right side sums its cells in cell
// order, and the result does not depend on the number of workers or on who
// took which part.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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
    // Parts per worker: enough that a slow worker's lag is a small share of
    // the loop, few enough that the rows shared by two parts stay few.
    static constexpr int parts_per_worker = 3;

    int cells = 0, chunks = 0, workers = 1, parts = 1;
    ServiceThreadVector* pool = nullptr;
    // Per mesh coefficient: the part whose cells alone reach it, 0 when no
    // live cell does, minus the lowest part when several parts' cells do.
    std::shared_ptr<LVector> owner;
    const int32_t* owners = nullptr;

    // The chunks and parts of the mesh's cells and, for more than one part, the
    // owners; with reuse, those of the last plan for the same mesh, cell and
    // coefficient counts and workers (a loop that uses them checks that they
    // fit: see StagingSink::stale).
    void plan(const CompMesh& mesh, ServiceThreadVector* pool, bool reuse = false);
    int first_cell(int c) const { return (c - 1) * chunk + 1; }
    int last_cell(int c) const { return c * chunk < cells ? c * chunk : cells; }
    // Part p's chunks: the first p * chunks / parts, less those of the parts before.
    int last_chunk(int p) const { return (int)((long long)p * chunks / parts); }
    int first_chunk(int p) const { return last_chunk(p - 1) + 1; }
    // body(first cell, last cell, part, thread) once per part, the parts taken
    // in order by the pool's workers as they come free (on the calling thread
    // without a pool); a worker takes no more when the body returns false.  A
    // failure is thrown here after all have ended.
    template <class F> void run(F& body, const char* name);
    // Work that needs no cell's result, for the first worker that finds no part
    // left while the others end theirs (not started once a body has stopped its
    // worker; the caller sees to it then).  Kept over the runs of plan_and_run.
    std::function<void(int thread)> tail;
    // plan (with the last owners) and run into one stage per part; when a part
    // met a row the owners do not fit (RowStage::stale), reset() undoes what
    // the loop added and it is planned afresh and run again.  prepare() runs
    // before each run.
    template <class F, class P, class R>
    void plan_and_run(const CompMesh& mesh, ServiceThreadVector* pool,
                      std::vector<RowStage>& stages, F& body, const char* name, P&& prepare,
                      R&& reset);

private:
    template <class F> struct Job {
        CellPartition* partition;
        F* body;
        std::atomic<int> next{0};
        std::atomic<bool> tail_taken{false}, stopped{false};
    };
    template <class F>
    static int trampoline(void* data, int first, int last, int worker, int thread);
    void run_parts(int (*callback)(void*, int, int, int, int), void* data, const char* name);
};

// A part's contributions to rows other parts reach too, in its order.
struct StagedEntry {
    int32_t row, column;
    double value;
};
struct StagedValue {
    int32_t row;
    double value;
};
// One cache line per stage: each part's worker writes its own at every
// staged entry.
struct alignas(64) RowStage {
    std::vector<StagedEntry> matrix;
    std::vector<StagedValue> vector;
    // The part met a row whose coefficient the owners give to no part, to
    // another alone or to a higher lowest part: they do not fit the mesh (its
    // cells changed since the plan), and the sums may not be in cell order.
    bool stale = false;
    bool sorted = false; // sort_stage has seen to the matrix entries
};

// A part's sink: its own rows at once, the others staged.
class StagingSink : public EntrySink {
public:
    StagingSink(MasterMatrix& mm, const CellPartition& p, RowStage& stage, int part)
        : mm_(mm), partition_(p), stage_(stage), part_(part) {}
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
    // Only this part's cells reach the row, or no lower part's do; a row that
    // the owners give to no part, to another alone or to a higher lowest part
    // (when this part's cells reach it) marks them stale.
    bool owns(int row) {
        if (row > mm_.M) return false;
        if (partition_.parts <= 1) return true;
        const int32_t o = partition_.owners[mm_.row_coefficients.data()[row]];
        if (o == part_ || o == -part_) return true;
        if (o >= 0 || -o > part_) stage_.stale = true;
        return false;
    }
    MasterMatrix& mm_;
    const CellPartition& partition_;
    RowStage& stage_;
    int part_;
};

// A part's staged matrix entries sorted by row and column, each entry's in
// their order (the part's last step; merge_stages sorts what is not).
void sort_stage(RowStage& stage);

// The staged contributions of the parts (in part order) added into the
// matrix (each row cleared first if the assembly has not, MasterMatrix::fresh_row)
// and into the right side.
void merge_stages(MasterMatrix& mm, std::vector<RowStage>& stages,
                  ServiceThreadVector* pool = nullptr);

template <class F> int CellPartition::trampoline(void* data, int, int, int, int thread) {
    auto& job = *static_cast<Job<F>*>(data);
    const CellPartition& p = *job.partition;
    for (;;) {
        const int part = job.next.fetch_add(1, std::memory_order_relaxed) + 1;
        if (part > p.parts) break;
        const int first = p.first_chunk(part), last = p.last_chunk(part);
        const int a = first <= last ? p.first_cell(first) : 1;
        const int b = first <= last ? p.last_cell(last) : 0;
        if (!(*job.body)(a, b, part, thread)) {
            job.stopped = true;
            return 0;
        }
    }
    if (!job.stopped && !job.tail_taken.exchange(true) && job.partition->tail) {
        std::function<void(int)> work = std::move(job.partition->tail);
        job.partition->tail = nullptr;
        work(thread);
    }
    return 0;
}

template <class F> void CellPartition::run(F& body, const char* name) {
    Job<F> job{this, &body};
    run_parts(&trampoline<F>, &job, name);
}

template <class F, class P, class R>
void CellPartition::plan_and_run(const CompMesh& mesh, ServiceThreadVector* p,
                                 std::vector<RowStage>& stages, F& body, const char* name,
                                 P&& prepare, R&& reset) {
    for (bool reuse : {true, false}) {
        plan(mesh, p, reuse);
        stages.assign((size_t)parts + 1, RowStage());
        prepare();
        run(body, name);
        bool stale = false;
        for (const RowStage& s : stages)
            stale = stale || s.stale;
        if (!stale || !reuse) return; // fresh owners fit the mesh
        reset();
    }
}
