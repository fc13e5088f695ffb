// The text export of an elevation plot: the axis coordinates and the values of each
// expression along the line, at the plot nodes or at EXPORT(n) even distances.
#pragma once

#include <vector>

#include "containers/DVector.h"

class Plot;

namespace LineExport {

void print_lineout(Plot& plot, const std::vector<DVector>& data, const DVector& integrals);

} // namespace LineExport
