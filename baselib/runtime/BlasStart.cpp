// Start-up of a program: linked into executables only (a shared library may not
// carry pre-initialisers), see runtime/BlasThreads.h.
#include "runtime/BlasThreads.h"

#include <dlfcn.h>
#include <sched.h>

#include <cblas.h>

namespace {

cpu_set_t start_mask;
bool narrowed = false;

// Entry of the executable's pre-initialisers, which run before any shared
// library initialises: the process keeps one of its processors while the
// libraries start.  Only system calls here; the C library is not set up yet.
void narrow_for_library_start(int, char**, char**) {
    if (sched_getaffinity(0, sizeof start_mask, &start_mask) != 0) return;
    if (CPU_COUNT(&start_mask) <= 1) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &start_mask)) {
            CPU_SET(c, &one);
            break;
        }
    narrowed = sched_setaffinity(0, sizeof one, &one) == 0;
}

__attribute__((section(".preinit_array"),
               used)) void (*const narrow_entry)(int, char**, char**) = narrow_for_library_start;

void restore_processors() {
    if (!narrowed) return;
    narrowed = false;
    if (sched_setaffinity(0, sizeof start_mask, &start_mask) == 0) return;
    // The processors were taken away meanwhile: every processor the system
    // still allows, rather than the one kept for the start.
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c < CPU_SETSIZE; c++)
        CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
}

// The earliest of the executable's own initialisers: every shared library has
// initialised by now.
__attribute__((constructor(101))) void restore_at_start() {
    restore_processors();
}

} // namespace

// Named by the start library's link options, so every program takes this object.
extern "C" const bool morvane_blas_start = true;

void limit_blas_threads() {
    restore_processors();
    openblas_set_num_threads(1);
    // A team started anyway (a program loaded without the pre-initialiser, or on a
    // BLAS that ignores the processor mask) is ended: OpenBLAS's threaded build
    // exports the shutdown its own fork handler uses, and starts the team again
    // for a later call that asks for more threads.
    using Shutdown = int (*)();
    if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_")))
        shutdown();
}
