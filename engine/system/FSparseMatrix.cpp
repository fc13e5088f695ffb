/*
 * Forwards the sparse solver's hooks to the owning problem's gauge, side panel and interrupt test;
 * each hook looks the problem up anew and has no effect without one.
 */
#include "system/FSparseMatrix.h"

#include "problem/PDEData.h"
#include "runtime/UIServices.h"

int FSparseMatrix::progress_start(const char* label, int total) {
    if (PDEData* p = problem()) ui_services().progress_start(p->gauge, label, total, false);
    // The handle is always 0, and the update and reset hooks ignore theirs.
    return 0;
}

void FSparseMatrix::progress_update(int, int count) {
    if (PDEData* p = problem()) ui_services().progress_update(p->gauge, count);
}

void FSparseMatrix::progress_reset(int) {
    if (PDEData* p = problem()) ui_services().progress_start(p->gauge, "", 100, false);
}

void FSparseMatrix::plot_residual(double value) {
    if (PDEData* p = problem())
        if (p->side_panel) ui_services().plot_residual(p->side_panel, value);
}

void FSparseMatrix::check_interrupt() {
    if (PDEData* p = problem()) p->test_interrupt();
}

bool FSparseMatrix::stop_requested() {
    PDEData* p = problem();
    return p && p->stop_request >= 107;
}
