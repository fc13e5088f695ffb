// The sparse matrix of the global system: its progress, residual, interrupt and
// stop hooks report to the run that owns it.  With no problem attached it
// behaves like the base matrix.
#pragma once

#include "sparse/SparseMatrix.h"

class PDEData;

class FSparseMatrix : public SparseMatrix {
public:
    // The slot that holds the owning problem (the job's problem-object field);
    // null until the global system attaches it.
    PDEData** owner = nullptr;

    int progress_start(const char* label, int total) override;
    void progress_update(int handle, int count) override;
    void progress_reset(int handle) override;
    void plot_residual(double value) override;
    void check_interrupt() override;
    bool stop_requested() override;

private:
    PDEData* problem() const { return owner ? *owner : nullptr; }
};
