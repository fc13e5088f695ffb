// What a time run shows: the plot groups due at a time level, the next plot
// time a step can land on, the one-line log of an accepted step.
#pragma once

#include <string>
#include <vector>

class PDEData;
class PlotTimeList;
struct PlotTime;

// The drawing of one scheduled group; plot scheduling (exports) fills it.  While
// it is empty a group that falls due stops the run with an error naming it.
struct TimePlotHooks {
    // The group's plots and exports, or its monitors (monitor set), at the
    // problem's current time level.
    void (*draw_group)(PDEData& pd, const PlotTime& group, bool monitor) = nullptr;
};
extern TimePlotHooks time_plot_hooks;

namespace TimePlots {

struct Due {
    int record = 0;       // 1-based record of the schedule
    bool monitor = false; // draw as monitors
};

// The groups due at time T after a step dt in cycle c, advancing the schedule:
// a cycle record when c reaches its next cycle, a time record when T + dt/100
// passes its next listed time (one listed time per call); a stop code of 108 or
// more draws every pending record.  With monitors_only, monitor records are
// drawn on every call and their schedule stays.
std::vector<Due> due(PlotTimeList& list, double T, double dt, int c, bool monitors_only,
                     int stop_code);
// The earliest listed time after T of the time records, at most end_time.
double next_plot_time(PlotTimeList* list, double T, double end_time);
// Passes the listed times before T (a run that starts at T, as a restart
// does, draws none of them).
void start_at(PlotTimeList* list, double T);
// Draws the groups due (TimeSolve::show_timeplots): the problem's time is T
// for the call.
void show(PDEData& pd, double T, double dt, int c, bool monitors_only);
// Every non-monitor group once more (the halt path).
void force(PDEData& pd);

// The label of the time error's record in the step log: "G%d" / "V%d" with a
// trailing blank below 10 globals / field variables, "Vol", "Skw", or "".
std::string error_label(int kind, int number, int fields, int globals);
// The time run's rows of the side panel's report (none without a panel).
void tr_status(PDEData& pd);
// The job-log line of an accepted step.
std::string step_line(PDEData& pd);
void log_step(PDEData& pd);

} // namespace TimePlots
