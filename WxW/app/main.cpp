// Entry point of the interactive program.
#include "app/MorvaneApp.h"
#include "runtime/BlasThreads.h"

int main(int argc, char** argv) {
    limit_blas_threads();
    wxApp::SetInstance(new Morvane);
    return run_program(argc, argv);
}
