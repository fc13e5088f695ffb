// Shared set-up of the fuzz targets: logs go nowhere, a private scratch folder.
#pragma once

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "runtime/Log.h"

namespace fuzz {

// Sends the global log to /dev/null once per process.
inline void quiet_logs() {
    static const bool done = [] {
        FILE* f = std::fopen("/dev/null", "w");
        set_log_file(f ? f : stderr, false);
        return true;
    }();
    (void)done;
}

// Floating-point traps as on the program's threads (division by zero, invalid
// operation, overflow) for the scope of one reader call.  The platform's fault
// translator is not installed here: a trapping operation is a crash that
// libFuzzer reports, where the program would have stopped with a fault message.
class TrapScope {
public:
    TrapScope() {
        std::feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    }
    ~TrapScope() {
        fedisableexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    TrapScope(const TrapScope&) = delete;
    TrapScope& operator=(const TrapScope&) = delete;
};

// A folder of this process, made on first use and never removed while it runs.
inline const std::string& scratch_folder() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ =
            std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/morvane_fuzz_XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        return templ;
    }();
    return dir;
}

// Writes the bytes to a file in the scratch folder; returns its path.
inline std::string put_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = scratch_folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

} // namespace fuzz
