// Seconds per accepted time step of the heat equation on the unit disk with
// linear elements (86,286 unknowns at the default spacing, the size of the
// issue's 86,406-unknown comparison), on 1 and 8 workers, with the share of the
// time-error estimate; medians of the repeats with their minimum and maximum.
// The goal is at most 0.37 s per step on 8 workers (an implicit Euler step of
// the same problem, measured on this machine).
//   bench_time_steps [spacing] [end time] [repeats]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/init.h>

#include "bench/timing.h"
#include "job/Control.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/BlasThreads.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "script/ParseStep.h"

namespace {

struct Result {
    double seconds = 0, estimate = 0;
    int steps = 0, unknowns = 0;
};

Result run_once(const std::filesystem::path& dir, const std::string& script, int workers) {
    JobRecord job;
    const std::string path = (dir / "disk.pde").string();
    std::ofstream(path) << script;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().filename().string().find("initialmesh") != std::string::npos) {
            std::filesystem::remove(e.path());
            break;
        }
    job.script_path = path.c_str();
    std::unique_ptr<ServiceThreadVector> pool;
    if (workers > 0) {
        pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        job.pool = pool.get();
    }
    Result r;
    {
        PDEData pd(&job, "disk", (dir.string() + "/").c_str(), 1, false);
        job.problem = &pd;
        try {
            Control::preset(pd);
            ScriptParse::parse_script(pd);
            Control::size_defaults(pd);
            static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                                 "ORDER",  "REGRID",  "CELL_LIMIT"};
            for (int i = 0; i < 6; i++)
                pd.magic[i] = Control::find_magic(pd, names[i]);
            Control::do_gridgen(pd);
            Control::do_analyze(pd);
            Control::do_runjob(pd);
        } catch (const RTException& e) {
            std::fprintf(stderr, "run failed: %s\n", e.message ? e.message : "");
            std::exit(2);
        }
        r.seconds = pd.timestate.step_seconds;
        r.estimate = pd.timestate.estimate_seconds;
        r.steps = pd.timestate.cycle - 2;
        r.unknowns = pd.mesh_unknowns();
        job.problem = nullptr;
    }
    job.pool = nullptr;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    limit_blas_threads();
    wxInitialize();
    const double spacing = argc > 1 ? std::atof(argv[1]) : 0.00627;
    const double end = argc > 2 ? std::atof(argv[2]) : 2e-3;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    char script[1024];
    std::snprintf(script, sizeof script,
                  "TITLE 'disk'\nSELECT\n    ORDER = 1\n    REGRID = OFF\n    ERRLIM = 1e-3\n"
                  "VARIABLES\n    u\nINITIAL VALUES\n    u = 1 - x^2 - y^2\nEQUATIONS\n"
                  "    dt(u) = div(grad(u)) + 4\nBOUNDARIES\n    REGION 1\n"
                  "        MESH_SPACING = %g\n        START(1,0) VALUE(u) = 0\n"
                  "        ARC(CENTER = 0,0) ANGLE = 360\nTIME 0 TO %g\nEND\n",
                  spacing, end);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_time_steps_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int workers : {1, 8}) {
        std::vector<double> per_step, share;
        Result last;
        for (int k = 0; k < repeats; k++) {
            last = run_once(dir, script, workers);
            per_step.push_back(last.seconds / std::max(last.steps, 1));
            share.push_back(last.seconds > 0 ? last.estimate / last.seconds : 0);
        }
        const bench::Stats s = bench::summarize(per_step), e = bench::summarize(share);
        std::printf("workers %d: %d unknowns, %d steps: %.4f s per accepted step (min %.4f, max "
                    "%.4f); error estimate %.1f%% of the step\n",
                    workers, last.unknowns, last.steps, s.median, s.min, s.max, 100 * e.median);
    }
    std::printf("goal: at most 0.37 s per accepted step on 8 workers\n");
    std::filesystem::remove_all(dir);
    return 0;
}
