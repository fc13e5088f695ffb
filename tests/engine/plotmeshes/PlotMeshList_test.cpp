// The pre-validation of a plot group's domains: which domains a group needs, the
// same plot meshes on the worker pool as on the job thread, and a worker's failure
// carried back with its message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plotmeshes/PlotMeshList.h"
#include "plotrecords/PlotHooks.h"
#include "plots/PlotMesh.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "support/PlotMeshScript.h"
#include "support/WxTestEnv.h"

namespace {

struct MeshList : PlotMeshScript {
    std::unique_ptr<ServiceThreadVector> pool;
    ~MeshList() override { job.pool = nullptr; }
    void use_workers(int n) {
        job.pool = nullptr;
        pool = std::make_unique<ServiceThreadVector>(n, nullptr, nullptr);
        job.pool = pool.get();
    }
    NVector all_plots() {
        NVector list;
        for (int i = 1; i <= pd->plots->count; i++)
            list.push(i);
        return list;
    }
    // Validates the group's domains through the plot slot.
    void get_mesh_list(const NVector& list) {
        ASSERT_TRUE(plot_hooks.meshes.get_mesh_list);
        SolveEvaluator ev(*pd, *u, 0);
        plot_hooks.meshes.get_mesh_list(*pd, list, "Plots", ev.evaluator());
    }
};

// Everything a build of a domain gives, for comparing two builds.
struct MeshPicture {
    std::vector<double> values;
    std::vector<int> numbers;
    explicit MeshPicture(const PlotBase& b) {
        const PlotMesh& p = *b.plot_mesh;
        numbers = {p.nnodes, p.ncells, b.arrow_points.length()};
        for (int n = 1; n <= p.nnodes; n++)
            values.insert(values.end(), {p.pos[n].x, p.pos[n].y, p.REFPOS[n].x, p.REFPOS[n].y});
        for (int c = 1; c <= p.ncells; c++)
            numbers.insert(numbers.end(), {p.REFCELL[c], p.nodix(c, 1), p.nodix(c, 2),
                                           p.nodix(c, 3), p.nabor(c, 1), p.cellflags[c]});
        for (int i = 1; i <= b.arrow_points.length(); i++)
            values.insert(values.end(), {b.arrow_points[i].x, b.arrow_points[i].y});
        values.insert(values.end(), b.data_rect, b.data_rect + 4);
        values.insert(values.end(), b.frame_rect, b.frame_rect + 4);
    }
};

const char* const eight_domains = "  CONTOUR(u)\n"
                                  "  CONTOUR(u) POINTS = 51\n"
                                  "  CONTOUR(u) ZOOM(0.1, 0.1, 0.5, 0.5)\n"
                                  "  CONTOUR(u) FRAME(0.2, 0.2, 0.6, 0.3)\n"
                                  "  CONTOUR(u) ON GRID(x + u, y)\n"
                                  "  VECTOR(grad(u))\n"
                                  "  SURFACE(u) POINTS = 61\n"
                                  "  CONTOUR(u) POINTS = 201\n"
                                  "  CONTOUR(u + 1)\n"; // shares the first plot's domain

} // namespace

// A group's stale domains, each once with the first plot that uses it; line plots
// want a line mesh, summaries none; a valid domain is not listed again.
TEST_F(MeshList, TheDomainsAGroupNeeds) {
    prepare(square_script("  CONTOUR(u)\n  ELEVATION(u) FROM (0,0) TO (1,1)\n  SUMMARY\n"
                          "  CONTOUR(u + 1)\n  SURFACE(u) POINTS = 61\n"));
    std::vector<PlotMeshes::MeshWork> work = PlotMeshes::mesh_work(*pd, all_plots());
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(plot(4).base, plot(1).base);
    const int kinds[3] = {2, 1, 2};
    const int plots[3] = {1, 2, 5};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(work[(size_t)i].kind, kinds[i]);
        EXPECT_EQ(work[(size_t)i].plot, &plot(plots[i]));
        EXPECT_EQ(work[(size_t)i].base, plot(plots[i]).base);
    }
    plot(1).base->valid = 1;
    EXPECT_EQ(PlotMeshes::mesh_work(*pd, all_plots()).size(), 2u);
}

// Eight domains validated on eight workers give the plot meshes of the job thread;
// without PREPLOT nothing is validated ahead.
TEST_F(MeshList, WorkersBuildWhatTheJobThreadBuilds) {
    prepare(square_script(eight_domains, "  NGRID = 8\n"));
    ASSERT_EQ(pd->plot_bases->count, 8);
    use_workers(8);
    const NVector list = all_plots();
    pd->PREPLOT = 0;
    get_mesh_list(list);
    for (int i = 1; i <= 8; i++)
        EXPECT_EQ((*pd->plot_bases)[i]->valid, 0);
    std::vector<MeshPicture> pooled;
    pd->PREPLOT = 1;
    pd->DOPLOTTHREADS = 1;
    get_mesh_list(list);
    int on_workers = 0;
    for (int i = 1; i <= 8; i++) {
        const PlotBase& b = *(*pd->plot_bases)[i];
        ASSERT_EQ(b.valid, 1) << i;
        on_workers += b.thread != thread_number();
        pooled.emplace_back(b);
    }
    EXPECT_EQ(on_workers, 8);
    pd->plot_bases->invalidate_plotmeshes();
    pd->DOPLOTTHREADS = 0;
    get_mesh_list(list);
    for (int i = 1; i <= 8; i++) {
        const PlotBase& b = *(*pd->plot_bases)[i];
        ASSERT_EQ(b.valid, 1) << i;
        EXPECT_EQ(b.thread, thread_number());
        const MeshPicture here(b);
        EXPECT_EQ(here.numbers, pooled[(size_t)i - 1].numbers) << i;
        EXPECT_EQ(here.values, pooled[(size_t)i - 1].values) << i;
    }
}

// Line domains wait for their own plot while their builder's slot is empty; the
// plane domains of the group are built.
TEST_F(MeshList, DomainsWithoutABuilderAreLeftToTheirPlots) {
    prepare(square_script("  ELEVATION(u) FROM (0,0) TO (1,1)\n  CONTOUR(u)\n"));
    const auto kept = plot_hooks.meshes.validate_1d;
    plot_hooks.meshes.validate_1d = nullptr;
    pd->PREPLOT = 1;
    pd->DOPLOTTHREADS = 0;
    const bool done = attempt([&] { get_mesh_list(all_plots()); });
    plot_hooks.meshes.validate_1d = kept;
    ASSERT_TRUE(done) << error;
    EXPECT_EQ(plot(1).base->valid, 0);
    EXPECT_EQ(plot(2).base->valid, 1);
}

// A failing validation on a worker comes back to the job thread with its message,
// logged with the operation's name.
TEST_F(MeshList, AWorkersFailureIsCarriedBack) {
    prepare(square_script("  CONTOUR(u)\n  CONTOUR(u) ZOOM(3, 0, 1, 1)\n"));
    use_workers(2);
    pd->PREPLOT = pd->DOPLOTTHREADS = 1;
    EXPECT_FALSE(attempt([&] { get_mesh_list(all_plots()); }));
    EXPECT_EQ(error, "Empty ZOOM Box(X)");
    EXPECT_NE(job_log_text().find("get_mesh_list: Empty ZOOM Box(X)"), std::string::npos);
    EXPECT_EQ(plot(1).base->valid, 1);
    EXPECT_EQ(plot(2).base->valid, 0);
}
