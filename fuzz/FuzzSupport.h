// Shared set-up of the fuzz targets: logs go nowhere, a private scratch folder.
#pragma once

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"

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

// The program's floating-point set-up, once per process, as the console program
// makes it on its threads: traps on division by zero, invalid operation and
// overflow with the fault translator, 53-bit precision.  A trap that reaches a
// target is reported as what the program would have made of it (an unpositioned
// stop), so the readers must fold and build without trapping.
inline void program_traps() {
    static const bool done = [] {
        install_fp_traps();
        set_precision_53();
        return true;
    }();
    (void)done;
    if (!fp_traps_armed()) std::abort(); // a reader left the traps off
}

// A folder of this process, made on first use and removed when the process
// ends normally (a crash leaves it for inspection).
inline const std::string& scratch_folder() {
    struct Folder {
        std::string path;
        Folder() {
            const char* tmp = std::getenv("TMPDIR");
            path = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/morvane_fuzz_XXXXXX";
            if (!mkdtemp(path.data())) std::abort();
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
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

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, got);
    std::fclose(f);
    return text;
}

// A stop that a script may cause: a script error with a position, or a run stop
// meant for the user ("Error: ... Run Halted.", such as a radius too short for
// its chord); an internal error is none.
inline bool script_stop(const RTException& e) {
    if (e.category == stop_parse) return e.position != nullptr;
    const char* halted = "\nRun Halted.";
    size_t n = e.message ? std::strlen(e.message) : 0, k = std::strlen(halted);
    return e.category == stop_exec && n >= k && std::strcmp(e.message + n - k, halted) == 0;
}

// Whether the stop is the translator's report of a floating-point trap.
inline bool fp_fault(const RTException& e) {
    const char* m = e.message ? e.message : "";
    for (const char* f : {"Floating-Point Overflow", "Floating-Point Divide by Zero",
                          "Invalid Floating-Point Operation"})
        if (std::strcmp(m, f) == 0) return true;
    return false;
}

} // namespace fuzz
