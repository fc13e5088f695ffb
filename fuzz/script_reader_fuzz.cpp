// The script reader on arbitrary script text, as the parse step of a run reads it:
// the input is one script (its INCLUDE directives may name the scratch files "a.inc"
// and "b.inc", which hold the input's halves), read into a problem object with its
// parameter table and domain.  Every failure must be a script error with a position,
// or a run stop meant for the user (Fatal_Error: "Error: \n..." of category 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    size_t half = size / 2;
    fuzz::put_file("a.inc", data, half);
    fuzz::put_file("b.inc", data + half, size - half);
    std::string path = fuzz::put_file("main.pde", data, size);
    JobRecord job;
    job.script_path = path.c_str();
    std::string folder = fuzz::scratch_folder() + "/";
    PDEData pd(&job, "main", folder.c_str(), 2, false);
    try {
        ScriptParse::parse_script(pd);
    } catch (const RTException& e) {
        bool user_stop =
            e.category == stop_exec && e.message && std::strncmp(e.message, "Error: \n", 8) == 0;
        if (e.category != stop_parse && !user_stop) std::abort();
    }
    return 0;
}
