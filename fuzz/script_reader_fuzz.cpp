// The script reader on arbitrary script text, with a problem behind it: the input
// is one script, read by the parse step of a run into a fresh problem whose
// equation record and domain take what the statements file (its INCLUDE
// directives may name the scratch files "a.inc" and "b.inc", which hold the
// input's halves).  The program's floating-point traps are armed.  Every failure
// must be a script error with a position (or a run stop meant for the user).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ScriptParseCheck.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    fuzz::program_traps();
    size_t half = size / 2;
    fuzz::put_file("a.inc", data, half);
    fuzz::put_file("b.inc", data + half, size - half);
    std::string path = fuzz::put_file("main.pde", data, size);
    JobRecord job;
    job.script_path = path.c_str();
    PDEData pd(&job, "main", (fuzz::scratch_folder() + "/").c_str(), 2, false);
    fuzz::parse_checked(pd);
    return 0;
}
