// Benchmark helper: a script written into a folder and read into a fresh
// problem (preset, parsed, sized), its job log open beside it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "job/Control.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"

namespace bench {

struct ScriptProblem {
    JobRecord job;
    std::unique_ptr<PDEData> pd;

    ScriptProblem(const std::filesystem::path& dir, const std::string& text) {
        job.script_path = (dir / "bench.pde").string().c_str();
        {
            std::ofstream out(dir / "bench.pde");
            out << text;
        }
        job.job_log = std::fopen((dir / "bench_log.txt").c_str(), "w");
        pd = std::make_unique<PDEData>(&job, "bench", (dir.string() + "/").c_str(), 1, false);
        Control::preset(*pd);
        ScriptParse::parse_script(*pd);
        Control::size_defaults(*pd);
    }
    ~ScriptProblem() {
        pd.reset();
        if (job.job_log) std::fclose(job.job_log);
    }
    ScriptProblem(const ScriptProblem&) = delete;
    ScriptProblem& operator=(const ScriptProblem&) = delete;
};

// `runs` calls of run(), sorted by their total seconds (the median in the
// middle, the fastest first); empty, after printing the failure under label,
// when a run throws.
template <class F> auto sorted_runs(int runs, const char* label, F&& run) {
    std::vector<decltype(run())> results;
    for (int i = 0; i < runs; i++) {
        try {
            results.push_back(run());
        } catch (const RTException& e) {
            printf("%s: %s\n", label, e.message ? e.message : "failed");
            results.clear();
            break;
        }
    }
    std::sort(results.begin(), results.end(),
              [](const auto& a, const auto& b) { return a.total < b.total; });
    return results;
}

} // namespace bench
