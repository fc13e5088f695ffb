// The variables' ranges: the error scale of each variable over a solution,
// which the scaling of the global system and the error measure read.
#pragma once

struct EvalSolution;
class PDEData;

namespace Measure {

// get_urange over the field coefficients, then get_grange over the globals.
void get_range(PDEData& pd, const EvalSolution& solution);
// Per field variable over the node coefficients: the mean magnitude, the
// smallest and largest value, and the range (the threshold or the spread, at
// least XERRLIM times the mean; 1 for 0); with MODES every field variable gets
// the largest range.  Into the variable records and the problem's range and
// mean vectors.
void get_urange(PDEData& pd, const EvalSolution& solution);
// Per global variable its magnitude as mean and maximum, its range the larger
// of the magnitude and the threshold (1 for 0; a script error in a
// time-dependent problem).
void get_grange(PDEData& pd, const EvalSolution& solution);

} // namespace Measure
