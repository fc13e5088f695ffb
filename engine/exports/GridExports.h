// The netCDF and TecPlot files of the CDF and TECPLOT export items: the item's
// expressions sampled on a regular grid (netCDF, one record per output when the
// run has times, stages or modes) or on the linear copy of the mesh (TecPlot,
// one zone per material).
#pragma once

class Evaluator;
class PDEData;
class Plot;

namespace GridExports {

void cdf_export(Plot& item, Evaluator& e);
void tecp_export(Plot& item, Evaluator& e);
// Closes the open netCDF files of the problem's export items (not of replicas).
void close_cdf_files(PDEData& pd);

} // namespace GridExports
