// The stage steps of a run and their helpers: methods of the problem object in
// the module Control.  Each step but do_optimize and the helpers returns the
// job state that follows.
#pragma once

#include <cstdint>

class PDEData;
class PDEThread;
class SolutionSet;
class TextLoc;

namespace Control {

int do_parse(PDEData& pd);
int parse_file(PDEData& pd);
int do_gridgen(PDEData& pd);
// The settings the grid step applies first: the deferred SELECT values, the
// order and the sizes.
void grid_settings(PDEData& pd);
void do_optimize(PDEData& pd);
int do_analyze(PDEData& pd);
int do_runjob(PDEData& pd);
int do_finalplots(PDEData& pd);
int do_nextstage(PDEData& pd);
int do_stop(PDEData& pd, int state);
int do_close(PDEData& pd);
// The INITIAL EQUATIONS of a time run, solved as a steady state from its initial
// values u with the INITIAL SELECT settings, which hold for them alone.
void initial_equations(PDEData& pd, SolutionSet& u);

void preset(PDEData& pd);
void batch_presets(PDEData& pd, const PDEData& parent);
void check_select_override(PDEData& pd);
int order_selection(PDEData& pd);
// The run's array sizes and size defaults, from the stage's values that
// check_select_override settled.
bool sizes(PDEData& pd);
// The size settings' run defaults (ASPECT, GROW2D, GROW3D, GRIDARC, NGRID, MERGERR).
void size_defaults(PDEData& pd);
void ulinks(PDEData& pd);
void log_options(PDEData& pd);
// With best clear: the optimiser's next proposal as the values of the
// optimisation parameters; with best set: its lowest vertex into its output
// vector, the parameters unchanged.
void get_optvars(PDEData& pd, bool best);
// The optimisation step of the next-stage step: the stage's objective value to
// the optimiser and its next proposal set.  False when the search has stopped
// (the best point in the optimiser's output, the parameters those of the stage
// just solved); a value that is not finite is a script error at the objective.
bool next_optimize(PDEData& pd);
int16_t find_magic(PDEData& pd, const char* name);

// The effective order from the value of an ORDER parameter: a whole number, else
// the parse error "Illegal Polynomial Order" at the parameter's expression.
int order_parameter(double value, const TextLoc* at);

void initialize_plots(PDEData& pd);
void eig_caption(PDEData& pd, int mode, int pane, const char* title);
void eig_write(PDEData& pd, int stage);

// The error of a step whose subsystem has not landed: "<what> is not available
// in this build" (category 1, the run halts).
[[noreturn]] void not_available(const char* what);

// The run header: "<name>.pde  <time>"; keeps the time text as the start time.
void build_header(PDEData& pd);

// The program-wide tuning constants the presets set.
extern double optimiser_factor;
extern double eigen_overshoot;

} // namespace Control
