// The files of the export items (TABLE, VTK, VTKLIN, TRANSFER and the writers
// that plug in: netCDF, TecPlot): the dispatch by kind after the common set-up.
#pragma once

class Evaluator;
class PDEData;
class Plot;

namespace DataExports {

// A writer of one kind: the item after its set-up, with the first evaluator.
using Writer = void (*)(Plot& item, Evaluator& e);
// The writers of kinds 13 (CDF) and 14 (TECPLOT, ACUMESH), filled by the room that
// builds them; while empty an item of the kind stops with an error naming it.
struct Writers {
    Writer cdf = nullptr;
    Writer tecplot = nullptr;
    // Closes the problem's open netCDF files (end of a stage, a stopped run).
    void (*close_cdf_files)(PDEData& pd) = nullptr;
};
extern Writers writers;

// DataExport::do_plot: the set-up and the writer of the item's kind.
void do_plot(Plot& item, bool record, Evaluator* e1, Evaluator* e2);
// The transfer file of a TRANSFER item: the mesh and the item's expressions as fields.
void transfer_export(Plot& item, Evaluator& e);
// The legacy VTK file of kinds 17 and 18.
void vtklin_export(Plot& item, Evaluator& e);

} // namespace DataExports
