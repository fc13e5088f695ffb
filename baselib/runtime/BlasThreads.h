// The BLAS library's own threads.  OpenBLAS sizes its thread team from the
// processors the process may use and starts it when the library is loaded,
// before main; each of its threads then spins for a while before it sleeps.
// The system calls BLAS from its own workers, one BLAS thread per calling
// thread, so such a team would only cost CPU time.
//
// Every program linking the base library takes the start-up object
// (runtime/BlasStart.cpp): it lets the shared libraries initialise while the
// process may use one processor only, so OpenBLAS starts no threads, and gives
// the full set of processors back before the program's own static
// initialisers and main run.
#pragma once

// Start-up, before any BLAS call: one BLAS thread, and any threads the library
// started at load are ended.  Programs call it first thing in main.
void limit_blas_threads();

// One BLAS thread per calling thread from here on (the worker pool sets it
// whenever it is built).
void single_blas_thread();
