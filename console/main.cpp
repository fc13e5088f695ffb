// Console program entry: the toolkit's base, then start-up, task loop and
// shutdown of Morvane::OnInit, OnRun and OnExit.
#include <cstdio>

#include <wx/init.h>

#include "console/ConsoleApp.h"
#include "runtime/BlasThreads.h"

int main(int argc, char** argv) {
    limit_blas_threads();
    if (argc < 2) {
        std::fprintf(stderr, "Morvane8n: No script named\n%s\n", Morvane::usage_line);
        return 1;
    }
    wxInitializer wx_base;
    if (!wx_base.IsOk()) return 1;
    if (Morvane::OnInit(argc, argv)) Morvane::OnRun();
    Morvane::OnExit();
    return Morvane::exit_code();
}
