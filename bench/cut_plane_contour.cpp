// Seconds to the drawn picture of a contour plot on a cut plane of a P2 field on
// about 10^6 tetrahedra: a unit cube of n^3 cubes of six tetrahedra (hand-built,
// support/BoxMesh.h; n = 55 gives 998 250) carrying u = x^2 + y z, the script's
// CONTOUR(u) ON z = 0.37 drawn on the calling thread: the plot mesh of the plane
// (crossed tetrahedra copied, cut into linear pieces, intersected, refined to the
// grid), its values, the contours, the strips and the shown lists.  Medians [min -
// max] of the runs, each from a fresh plot mesh.
//   bench_cut_plane_contour [n=55] [runs=5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "bench/timing.h"
#include "contours/ContourPlots.h"
#include "domain/Domain.h"
#include "exports/PlotDomainMesh.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveStep.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/BoxMesh.h"
#include "support/FieldMesh.h"
#include "text/BFile.h"

#include <wx/init.h>

namespace {

const char* const script = "TITLE 'cut'\nCOORDINATES\n    CARTESIAN3\nSELECT\n    ORDER = 2\n"
                           "VARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\nEXTRUSION\n"
                           "    SURFACE z = 0\n    SURFACE z = 1\nBOUNDARIES\n    REGION 1\n"
                           "        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                           "PLOTS\n    CONTOUR(u) ON z = 0.37\nEND\n";

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 55;
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 5;
    if (n < 1) {
        std::fprintf(stderr, "n must be positive (got %d)\n", n);
        return 2;
    }
    if (!wxInitialize()) return 1;
    ColorNameTable::build_palette(palette, 7);
    const std::string folder = "/tmp/morvane_bench_cut_plane";
    std::filesystem::create_directories(folder);
    {
        FILE* f = std::fopen((folder + "/cut.pde").c_str(), "w");
        std::fputs(script, f);
        std::fclose(f);
    }
    JobRecord job;
    job.script_path = (folder + "/cut.pde").c_str();
    int status = 0;
    try {
        PDEData pd(&job, "cut", (folder + "/").c_str(), 1, false);
        BFile graphics;
        graphics.create(32768, (folder + "/cut.pg8").c_str());
        pd.graphics = &graphics;
        Control::preset(pd);
        ScriptParse::parse_script(pd);
        Control::size_defaults(pd);
        // The extruded unit cube and its mesh in place of the grid step.
        BoxSpec box;
        box.nx = box.ny = n;
        box.nz = {n};
        auto* d = new Domain(&pd);
        build_box_domain(*d, box);
        pd.domain = make_owned(d);
        pd.domain_description = d;
        pd.region_count = d->regions.count;
        double t0 = bench::now();
        CompMesh& m = Control::new_problem_mesh(pd);
        build_box_mesh(m, box, d, 2);
        m.finder.build_finder(m, "bench");
        m.build_coefficients();
        Control::do_analyze(pd);
        Control::check_select_override(pd);
        SolveStep::set_quadratures(pd);
        SolutionSet& u = SolveStep::size_solution(pd);
        set_field(m, u.values[1], [](const DPoint3& p) { return p.x * p.x + p.y * p.z; });
        std::printf("%d tetrahedra (P2, %d coefficients), built in %.1f s\n", m.ncells, m.meshdof,
                    bench::now() - t0);
        Plot& plot = *(*pd.plots)[pd.plots_list[1]];
        PlotBase& base = *plot.base;
        SolveEvaluator ev(pd, u, 0);
        std::vector<double> total, mesh, values, picture;
        int plot_cells = 0, lines = 0;
        for (int r = 0; r < runs; r++) {
            PlotDomainMesh::set_plot_mesh(base, nullptr);
            base.valid = 0;
            plot.data.clear();
            base.served = &plot;
            const double a = bench::now();
            if (!base.validate_plotmesh(m, ev.evaluator())) std::abort();
            const double b = bench::now();
            DVector v;
            PlotRange range;
            ContourPlots::build_contour_data(base, 1, v, range, ev.evaluator(), false);
            const double c = bench::now();
            base.valid = 1; // the drawing step finds its plot mesh made
            plot.do_plot(true, &ev.evaluator(), &ev.evaluator());
            const double e = bench::now();
            mesh.push_back(b - a);
            values.push_back(c - b);
            picture.push_back(e - c);
            // The drawing step evaluates the values itself: its time is the picture's
            // whole time after the plot mesh.
            total.push_back((b - a) + (e - c));
            plot_cells = base.plot_mesh->ncells;
            lines = 0;
            for (DrawListPage* p = plot.drawing.page_list->list(1)->front_head; p; p = p->next)
                lines += p->count;
        }
        std::printf("plot mesh of the plane: %d triangles; main list %d words\n", plot_cells,
                    lines);
        std::printf("  plot mesh            %s s\n",
                    bench::text(bench::summarize(mesh), "%.3f").c_str());
        std::printf("  values               %s s\n",
                    bench::text(bench::summarize(values), "%.3f").c_str());
        std::printf("  drawing step         %s s (values, contours, strips, shown)\n",
                    bench::text(bench::summarize(picture), "%.3f").c_str());
        std::printf("  to the drawn picture %s s (goal: under 1 s on one core)\n",
                    bench::text(bench::summarize(total), "%.3f").c_str());
    } catch (const RTException& x) {
        std::fprintf(stderr, "%s\n", x.message ? x.message : "error");
        status = 1;
    }
    std::filesystem::remove_all(folder);
    wxUninitialize();
    return status;
}
