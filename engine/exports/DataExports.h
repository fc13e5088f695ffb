// The files of the export items (CDF, TECPLOT, TABLE, TRANSFER, VTK, VTKLIN):
// the dispatch by kind after the common set-up.
#pragma once

class Evaluator;
class Plot;

namespace DataExports {

// DataExport::do_plot: the set-up and the writer of the item's kind.
void do_plot(Plot& item, bool record, Evaluator* e1, Evaluator* e2);
// The transfer file of a TRANSFER item: the mesh and the item's expressions as fields.
void transfer_export(Plot& item, Evaluator& e);
// EXPORT RESTART: the restart file of the current solution, numbered by the
// export's sequence ("_restart_N.xfr"), or one file per eigenmode.
void restart_export(Plot& item);
// The legacy VTK file of kinds 17 and 18.
void vtklin_export(Plot& item, Evaluator& e);

} // namespace DataExports
