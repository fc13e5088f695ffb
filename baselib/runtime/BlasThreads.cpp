/*
 * Limits OpenBLAS to one thread for the calls that follow.
 */
#include "runtime/BlasThreads.h"

#include <cblas.h>

void single_blas_thread() {
    openblas_set_num_threads(1);
}
