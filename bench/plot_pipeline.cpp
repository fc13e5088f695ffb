// Plot-mesh validation of a P2 square of about 10^6 cells (4 * 10^6 linear plot
// cells after the cut into linear pieces; the grid count 101 refines nothing at
// this size): one domain on the calling thread, and eight domains of the same
// selection (each its own plot mesh) validated together on a pool of eight workers.
// A revalidation (a domain made invalid by a new solution keeps its old plot mesh,
// whose storage the new one takes) and a first validation, in paired runs; medians
// with their ranges over at least five runs, ns per plot cell, and the eight
// domains' time over the single one's.
//   bench_plot_pipeline [n=707] [workers=8, 0: the single domain only] [runs=5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotmeshes/PlotMeshList.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ServiceThreadVector.h"
#include "support/FieldMesh.h"

#include <wx/init.h>

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 707;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 8;
    const int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 5;
    if (n < 1 || workers < 0) {
        std::fprintf(stderr, "n and workers must be positive (got %d, %d)\n", n, workers);
        return 2;
    }
    if (!wxInitialize()) return 1;
    JobRecord job;
    {
        PDEData pd(&job, "bench", "/tmp/", 1, false);
        pd.dimension = 2;
        auto* m = new CompMesh(nullptr, false, false);
        build_square(*m, 2, 1, n);
        m->mesh_bounds();
        pd.mesh = make_owned(m);
        pd.plots = make_owned(new PlotList());
        pd.plot_bases = make_owned(new PlotBaseList());
        NVector list;
        for (int i = 1; i <= 8; i++) {
            PlotBase* b = pd.plot_bases->push(&pd);
            b->pbinit(101, 1, TextLoc{});
            Plot* p = make_plot(plot_kind::contour, &pd);
            p->base = b;
            list.push(pd.plots->push(p));
        }
        Evaluator e;
        PlotBase& one = *(*pd.plot_bases)[1];
        // A new solution leaves a domain invalid with its old plot mesh, whose storage
        // the next validation takes (revalidation); a first validation starts without
        // one (the old mesh dropped, not timed).
        auto invalidate = [&](int first, int last, bool drop) {
            for (int i = first; i <= last; i++) {
                PlotBase& b = *(*pd.plot_bases)[i];
                if (drop) PlotDomainMesh::set_plot_mesh(b, nullptr);
                b.valid = 0;
            }
        };
        // Paired runs of f: a first validation, then a revalidation, runs times.
        auto timed = [&](int first, int last, auto&& f, bench::Stats& fresh, bench::Stats& again) {
            std::vector<double> tf, ta;
            for (int r = 0; r < runs; r++) {
                invalidate(first, last, true);
                tf.push_back(bench::seconds(f));
                invalidate(first, last, false);
                ta.push_back(bench::seconds(f));
            }
            fresh = bench::summarize(tf);
            again = bench::summarize(ta);
        };
        auto validate_one = [&] {
            if (!PlotMeshes::validate_plotmesh(one, *m, e)) std::abort();
        };
        bench::Stats fresh, again;
        timed(1, 1, validate_one, fresh, again);
        int plot_cells = 0;
        for (int c = 1; c <= one.plot_mesh->ncells; c++)
            plot_cells += one.plot_mesh->is_live_cell(c);
        std::printf("%d cells (P2), %d plot cells, %d plot nodes; medians [min - max] of %d "
                    "paired runs\n",
                    m->ncells, plot_cells, one.plot_mesh->nnodes, runs);
        invalidate(1, 1, true);
        auto line = [&](const char* what, const bench::Stats& s) {
            std::printf("one domain, calling thread, %s: %s s, %s ns per plot cell\n", what,
                        bench::text(s, "%.3f").c_str(),
                        bench::text(s.scaled(1e9 / plot_cells), "%.0f").c_str());
        };
        line("revalidation", again);
        line("first validation", fresh);

        if (workers == 0) {
            wxUninitialize();
            return 0;
        }
        ServiceThreadVector pool(workers, nullptr, nullptr);
        job.pool = &pool;
        pd.PREPLOT = pd.DOPLOTTHREADS = 1;
        bench::Stats fresh8, again8;
        timed(
            1, 8, [&] { PlotMeshes::get_mesh_list(pd, list, "Plots", e); }, fresh8, again8);
        for (int i = 1; i <= 8; i++)
            if (!(*pd.plot_bases)[i]->valid) std::abort();
        std::printf("eight domains, %d workers, revalidation: %s s, %.2fx the single domain "
                    "(medians)\n",
                    workers, bench::text(again8, "%.3f").c_str(), again8.median / again.median);
        std::printf("eight domains, %d workers, first validation: %s s, %.2fx the single domain "
                    "(medians)\n",
                    workers, bench::text(fresh8, "%.3f").c_str(), fresh8.median / fresh.median);
        // The machine's own limit in the same run: a compute-bound loop on eight threads
        // against one.
        auto spin = [] {
            volatile double x = 1;
            for (int i = 0; i < 40000000; i++)
                x = x * 1.0000001 + 1e-9;
        };
        std::vector<double> t1, t8;
        for (int r = 0; r < runs; r++) {
            t1.push_back(bench::seconds(spin));
            t8.push_back(bench::seconds([&] {
                std::vector<std::thread> threads;
                for (int i = 0; i < workers; i++)
                    threads.emplace_back(spin);
                for (std::thread& t : threads)
                    t.join();
            }));
        }
        std::printf("control, a compute-bound loop on %d threads: %.2fx one thread's time "
                    "(medians)\n",
                    workers, bench::summarize(t8).median / bench::summarize(t1).median);
        invalidate(1, 8, true);
        job.pool = nullptr;
    }
    wxUninitialize();
    return 0;
}
