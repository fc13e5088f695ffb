// The equation analysis on arbitrary script text: a script that the parse step of a
// run reads into a fresh problem is then analysed, with the program's floating-
// point traps armed.  The read must fail only at a positioned script error, the
// analysis only by raising (never a crash, never a floating-point trap).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/Formulas.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScriptParseCheck.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    fuzz::program_traps();
    std::string path = fuzz::put_file("main.pde", data, size);
    JobRecord job;
    job.script_path = path.c_str();
    PDEData pd(&job, "main", (fuzz::scratch_folder() + "/").c_str(), 1, false);
    if (!fuzz::parse_checked(pd)) return 0;
    try {
        pd.formulas->analyze_eq();
    } catch (const RTException& e) {
        if (fuzz::fp_fault(e)) {
            std::fprintf(stderr, "floating-point trap in the analysis: %s\n", e.message);
            std::abort();
        }
    }
    return 0;
}
