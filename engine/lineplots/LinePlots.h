// The steps of the line plot kinds (elevation and ARRAY plots, the mesh plot of a
// one-dimensional problem) and their text export, installed in the plot slots.
#pragma once

class Evaluator;
class Plot;

namespace LinePlots {

// Fills the picture slots of kinds 1 and 2, the text export of kind 1, the
// validation of line domains and the loop points of contour plots (job/PDEThread.cpp
// calls it at load).
void install();

void elevation_steps(Plot& plot, bool record, Evaluator* e1, Evaluator* e2);
void mesh1d_steps(Plot& plot, bool record, Evaluator* e1, Evaluator* e2);
void elevation_export(Plot& plot, Evaluator* e1);

} // namespace LinePlots
