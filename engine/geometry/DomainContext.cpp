/*
 * Answers the domain build's questions about its settings by reading the problem object, with a
 * fixed fallback where there is no problem or, for several settings, where the value is not
 * positive. Nothing is cached here: each call reads the problem again, so a changed setting takes
 * effect at the next call. Pauses, interrupts and progress are passed on to the problem or the UI
 * services, and faults that must stop the run leave through an exception or a script error.
 */
#include "geometry/DomainContext.h"

#include <cstdarg>

#include "problem/PDEData.h"
#include "text/ParseError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/UIServices.h"

int DomainContext::dimension() const {
    // A dimension of 0 counts as 2, which also decides the default that ngrid() picks.
    return problem && problem->dimension > 0 ? problem->dimension : 2;
}

int DomainContext::field_variables() const {
    return problem ? problem->variables.field_count() : 0;
}

int DomainContext::global_variables() const {
    return problem ? problem->variables.count() - problem->variables.field_count() : 0;
}

bool DomainContext::check_dup_regions() const {
    return problem ? problem->CHECK_DUP_REGIONS != 0 : true;
}

bool DomainContext::ghost_boundaries() const {
    return problem && problem->GHOST_BOUNDARIES != 0;
}

bool DomainContext::review() const {
    return problem && (problem->run_mode == 1 || problem->getdbflag("DOMAIN") != 0);
}

double DomainContext::aspect() const {
    return problem && problem->ASPECT > 0 ? problem->ASPECT : 2;
}

double DomainContext::gridarc() const {
    return problem && problem->GRIDARC > 0 ? problem->GRIDARC : 25;
}

double DomainContext::grow2d() const {
    // A positive GROW2D wins; GROW3D stands in for it only in three dimensions. GROW3D = 0.5 alone
    // thus gives 0.5 in 3D and 0.25 in 2D.
    if (problem && problem->GROW2D > 0) return problem->GROW2D;
    if (problem && dimension() == 3 && problem->GROW3D > 0) return problem->GROW3D;
    return 0.25;
}

double DomainContext::min_feature() const {
    return problem ? problem->MIN_FEATURE : 0;
}

double DomainContext::zcurvature() const {
    return problem ? problem->ZCURVATURE : 1;
}

int DomainContext::ngrid() const {
    if (problem && problem->NGRID > 0) return problem->NGRID;
    int d = dimension();
    return d == 1 ? 100 : d == 2 ? 20 : 12;
}

int DomainContext::ngrid_x() const {
    return problem ? problem->NGRIDX : 0;
}

int DomainContext::ngrid_y() const {
    return problem ? problem->NGRIDY : 0;
}

bool DomainContext::regular_mesh() const {
    return problem && problem->REGULAR_MESH != 0;
}

void DomainContext::pause(const char* message, bool may_continue) const {
    if (problem) {
        problem->pause_quit(message, may_continue);
        return;
    }
    // Without a problem nobody can be asked, so a question that may not be passed throws and the
    // caller does not run on.
    log_printf("%s\n", message);
    if (!may_continue) throw RTException(message, stop_exec);
}

void DomainContext::pause_at(const char* message, const TextLoc* at) const {
    // After a question the call can return, so callers must cope with that; the other path ends in
    // domain_error(), which does not.
    if (problem && problem->asks_questions()) {
        problem->pause_quit(message, false);
        return;
    }
    if (problem) problem->log(message);
    domain_error(at, message);
}

double DomainContext::grow3d() const {
    return problem && problem->GROW3D > 0 ? problem->GROW3D : 0.25;
}

double DomainContext::bend_fraction() const {
    return problem && problem->BEND_FRACTION > 0 ? problem->BEND_FRACTION : 0.25;
}

double DomainContext::side_factor() const {
    return problem && problem->SIDEFACTOR > 0 ? problem->SIDEFACTOR : 1.25;
}

bool DomainContext::cse_on() const {
    return problem && problem->CSE != 0;
}

bool DomainContext::proximity() const {
    return problem && problem->PROXIMITY != 0;
}

bool DomainContext::relax2() const {
    return !problem || problem->RELAX2 != 0;
}

bool DomainContext::domain_only() const {
    return problem && problem->run_mode == 1;
}

void DomainContext::interrupt() const {
    if (problem) problem->test_interrupt();
}

void DomainContext::progress_start(const char* title, int total) const {
    ui_services().progress_start(problem ? problem->gauge : nullptr, title, total, true);
}

void DomainContext::progress_update(int position) const {
    ui_services().progress_update(problem ? problem->gauge : nullptr, position);
}

void DomainContext::progress_idle() const {
    ui_services().progress_idle(problem ? problem->gauge : nullptr);
}

FILE* DomainContext::log() const {
    // The result is not null, which matters to flush_log(): fflush of a null pointer would flush
    // every open stream.
    if (problem && problem->job && problem->job->job_log) return problem->job->job_log;
    ThreadContext* c = thread_context(problem ? problem->thread_number : thread_number());
    return c && c->log ? c->log : stderr;
}

void DomainContext::flush_log() const {
    if (flush_switch) std::fflush(log());
}

void DomainContext::clear_autotransfer() const {
    if (problem) problem->AUTOTRANSFER = 0;
}

const char* DomainContext::axis_title(int k) const {
    const char* name = problem ? problem->coordinate_name(k) : "";
    if (*name) return name;
    return k == 1 ? "x" : k == 2 ? "y" : "z";
}

void domain_error(const TextLoc* at, const std::string& text) {
    // The copy outlives the caller's object, so a reference to it stays valid while the error
    // unwinds, until the next positioned error on the same thread overwrites it.
    static thread_local TextLoc position;
    if (!at) Parse_Error(text.c_str());
    position = *at;
    Parse_Error(position, text.c_str());
}

std::string format_text(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // n leaves out the terminator: "%d" with 25 gives n = 2, and the second pass writes 3 bytes,
    // the last over the string's own end mark. A failed format (negative n) gives an empty string.
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), (size_t)n + 1, fmt, again);
    va_end(again);
    return s;
}
