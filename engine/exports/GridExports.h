// The netCDF and TecPlot files of the CDF and TECPLOT export items: the item's
// expressions sampled on a regular grid (netCDF, one record per output when the
// run has times, stages or modes) or on the linear copy of the mesh (TecPlot,
// one zone per material).
#pragma once

#include <vector>

class Evaluator;
class PDEData;
class Plot;

namespace GridExports {

void cdf_export(Plot& item, Evaluator& e);
void tecp_export(Plot& item, Evaluator& e);
// Closes the open netCDF files of the problem's export items (not of replicas).
void close_cdf_files(PDEData& pd);

// The open netCDF files of a run's export items, carried from the problem of one
// stage to the problem of the next when each stage is read and meshed afresh,
// so that a file keeps one record per stage.
class CdfCarrier {
public:
    CdfCarrier() = default;
    CdfCarrier(const CdfCarrier&) = delete;
    CdfCarrier& operator=(const CdfCarrier&) = delete;
    ~CdfCarrier() { close(); }
    // Takes the open files from the problem's items.
    void take(PDEData& pd);
    // Hands each file to the same item of the next stage's problem; a file that
    // no item takes is closed.
    void give(PDEData& pd);
    // Closes the files still carried.
    void close();

private:
    struct File {
        int item = 0; // position in the export list
        void* writer = nullptr;
        void (*deleter)(void*) = nullptr;
    };
    std::vector<File> files;
};

} // namespace GridExports
