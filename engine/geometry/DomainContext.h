// What the domain build reads and asks of its problem: the boundary-condition
// sets and parameters, the evaluator and expression tools, the settings of
// the script, the questions, interrupts and progress of the run and the
// drawing of the debug pictures.  The grid step fills it from the problem
// object; without a problem the settings take their run defaults.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "containers/BVector.h"
#include "containers/NVector.h"
#include "text/TextFile.h"

class BCSetTable;
class CSETable;
class Classifier;
class Differentiator;
class Drawing;
class Evaluator;
class Parameter;
class PDEData;
class Tree;
struct ModifierContext;

// A point of a history plot with the position of its definition.
struct HistoryPoint {
    const Tree* point = nullptr;       // a point expression
    const TextLoc* position = nullptr; // where the plot defines it
};

struct DomainContext {
    PDEData* problem = nullptr;
    BCSetTable* bc_sets = nullptr;
    Parameter* params = nullptr;
    Evaluator* evaluator = nullptr;
    ModifierContext* modifier = nullptr; // parameters expanded in the periodic maps
    Classifier* classifier = nullptr;
    Differentiator* differentiator = nullptr;
    // Sets the region the classifier and the differentiator work in.
    std::function<void(int region)> set_region;
    Drawing* drawing = nullptr; // debug pictures; none without a drawing
    // The problem's common subexpressions (the surface functions enter theirs
    // when CSE is selected); none without an analysis record.
    CSETable* cse = nullptr;
    // Parameters that the surface functions expanded; the material sort
    // compares the others.
    const NVector* surface_params = nullptr;
    // The byte per global variable that the reader keeps ("gvaractive", 2 for
    // an explicit global); the build sizes it to the global count.
    BVector* global_active = nullptr;
    // The points of the problem's history plots.
    std::vector<HistoryPoint> history;

    // Settings of the script (run defaults without a problem).
    int dimension() const;
    int field_variables() const;
    int global_variables() const;
    bool check_dup_regions() const;
    bool ghost_boundaries() const;
    // A domain review run, or DEBUG(DOMAIN).
    bool review() const;
    double aspect() const;
    double gridarc() const;
    double grow2d() const;
    double min_feature() const;
    double zcurvature() const;
    int ngrid() const;
    // NGRIDX and NGRIDY (0 when not given).
    int ngrid_x() const;
    int ngrid_y() const;
    // REGULAR_MESH: a table-given surface is meshed on its table's grid.
    bool regular_mesh() const;
    double grow3d() const;
    double bend_fraction() const;
    double side_factor() const;
    bool cse_on() const;
    bool proximity() const;
    bool relax2() const;
    // The run reviews the domain only (the Domain Review mode).
    bool domain_only() const;

    // Pause-or-quit: returns to go on; in a batch or silent run a question
    // that may not be passed ends the run.
    void pause(const char* message, bool may_continue) const;
    // The same question about a fault at a script position: where the run would
    // stop at it (a batch or silent run, or no problem), it stops with the
    // message as a script error at the position.
    void pause_at(const char* message, const TextLoc* at) const;
    void interrupt() const;
    void progress_start(const char* title, int total) const;
    void progress_update(int position) const;
    void progress_idle() const;
    // The job's log (the thread's log, standard error without either).
    FILE* log() const;
    void flush_log() const;
    // Clears the restart-transfer switch after a reported domain fault.
    void clear_autotransfer() const;
    // The problem's coordinate name k (1, 2) for the picture titles.
    const char* axis_title(int k) const;
};

// The script error of a domain fault at a position (a copy of it is kept):
// the text in full, whatever the length of the script names in it.
[[noreturn]] void domain_error(const TextLoc* at, const std::string& text);
// printf-style text into a string.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
