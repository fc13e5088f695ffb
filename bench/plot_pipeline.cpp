// Plot-mesh validation of a P2 square of about 10^6 cells (4 * 10^6 linear plot
// cells after the cut into linear pieces; the grid count 101 refines nothing at
// this size): one domain on the calling thread, and eight domains of the same
// selection (each its own plot mesh) validated together on a pool of eight workers.
// Medians with their ranges over at least five runs; ns per plot cell, and the
// eight domains' time over the single one.
//   bench_plot_pipeline [n=707] [workers=8, 0: the single domain only] [runs=5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        auto reset = [&](PlotBase& b) {
            PlotDomainMesh::set_plot_mesh(b, nullptr);
            b.valid = 0;
        };
        // Times of runs runs of f, each after its domains' old plot meshes are dropped
        // (the dropping not timed).
        auto timed = [&](int first, int last, auto&& f) {
            std::vector<double> t;
            for (int r = 0; r < runs; r++) {
                for (int i = first; i <= last; i++)
                    reset(*(*pd.plot_bases)[i]);
                t.push_back(bench::seconds(f));
            }
            return bench::summarize(t);
        };
        auto validate_one = [&] {
            if (!PlotMeshes::validate_plotmesh(one, *m, e)) std::abort();
        };
        const bench::Stats single = timed(1, 1, validate_one);
        int plot_cells = 0;
        for (int c = 1; c <= one.plot_mesh->ncells; c++)
            plot_cells += one.plot_mesh->is_live_cell(c);
        std::printf("%d cells (P2), %d plot cells, %d plot nodes\n", m->ncells, plot_cells,
                    one.plot_mesh->nnodes);
        reset(one);
        std::printf("one domain, calling thread: %s s, %s ns per plot cell\n",
                    bench::text(single, "%.3f").c_str(),
                    bench::text(single.scaled(1e9 / plot_cells), "%.0f").c_str());

        if (workers == 0) {
            wxUninitialize();
            return 0;
        }
        ServiceThreadVector pool(workers, nullptr, nullptr);
        job.pool = &pool;
        pd.PREPLOT = pd.DOPLOTTHREADS = 1;
        const bench::Stats eight =
            timed(1, 8, [&] { PlotMeshes::get_mesh_list(pd, list, "Plots", e); });
        for (int i = 1; i <= 8; i++)
            if (!(*pd.plot_bases)[i]->valid) std::abort();
        std::printf("eight domains, %d workers: %s s, %.2fx the single domain (medians)\n", workers,
                    bench::text(eight, "%.3f").c_str(), eight.median / single.median);
        for (int i = 1; i <= 8; i++)
            reset(*(*pd.plot_bases)[i]);
        job.pool = nullptr;
    }
    wxUninitialize();
    return 0;
}
