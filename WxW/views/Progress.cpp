/*
 * Turns start, update, increment and idle calls into numbered codes that push hands to set_state,
 * where the state changes under the lock. On the user-interface thread push goes through
 * GUIprogress, which also gives the gauge its new range. From other threads the range waits in
 * range_changed until check_range runs there. The title and the value reach the controls in
 * paint_evt.
 */
#include "views/Progress.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "dialogs/ProgramFonts.h"
#include "job/TaskList.h"
#include "runtime/ThreadContext.h"
#include "views/SidePanel.h"

// clang-format off
wxBEGIN_EVENT_TABLE(Progress, wxPanel)
    EVT_PAINT(Progress::paint_evt)
wxEND_EVENT_TABLE()
    // clang-format on

    Progress::Progress(SidePanel* side_)
    : wxPanel(side_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      side(side_) {
    Hide();
    box = new wxStaticBox(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    box->SetFont(program_fonts.gauge);
    auto* outer = new wxStaticBoxSizer(box, wxHORIZONTAL);
    gauge = new wxGauge(box, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                        wxGA_HORIZONTAL | wxGA_SMOOTH | wxGA_TEXT, wxDefaultValidator, "gauge");
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddStretchSpacer(1);
    column->Add(gauge, 2, wxEXPAND | wxALL, 3);
    outer->Add(column, 1, wxEXPAND | wxALL, 2);
    SetSizer(outer);
    SetMinSize(wxSize(-1, 40));
}

Progress::~Progress() {
    // Lets a side panel that outlives its gauge see null; the panel's own destructor clears side
    // first, so then this is skipped.
    if (side && side->gauge == this) side->gauge = nullptr;
}

void Progress::push(int code, const char* text, int value) {
    if (is_thread(thread_table.ui_thread)) {
        GUIprogress(code, text, value);
        return;
    }
    // Off the user-interface thread only the state changes; the window takes it
    // with its next tick, so the job and its workers never wait on the window.
    MutexLocker hold_lock(lock, "Progress::push", 0);
    set_state(code, text, value);
}

// Packs the step count and the percent flag into one number: 50 steps in percent mode travel as
// 101, which set_state splits into 101 >> 1 = 50 and 101 & 1 = 1. The count must stay below 2^30
// to fit. Steps left in pending from an earlier loop are dropped.
void Progress::start(const char* t, int n, bool pct) {
    pending = 0;
    push(1, t ? t : "", n * 2 + (pct ? 1 : 0));
}

void Progress::update(int n) {
    // A total of 0 means that no loop is being shown, as after idle or a hold.
    if (total == 0 || n == last) return;
    push(2, nullptr, n);
}

void Progress::increment(int n) {
    if (total == 0 || n <= 0) return;
    if (is_thread(thread_table.ui_thread)) {
        GUIprogress(3, nullptr, n);
        return;
    }
    // The workers of a loop add their steps here; the sum goes to the window once
    // it is a hundredth of the gauge, so a loop does not wait on it for each step.
    const int sum = pending.fetch_add(n) + n;
    // With a total of 1000 a push waits for 10 steps; with 50 the limit is 1, so steps go through
    // at once.
    if (sum < std::max(total.load() / 100, 1)) return;
    // The exchange takes the whole sum at once, so of two workers that both pass the test, the
    // second gets only what was added since, or 0, and no step counts twice.
    const int take = pending.exchange(0);
    if (take > 0) push(3, nullptr, take);
}

void Progress::idle() {
    pending = 0;
    push(4, nullptr, 0);
}

void Progress::GUIprogress(int code, const char* text, int value) {
    MutexLocker hold_lock(lock, "Progress::GUIprogress", 0);
    set_state(code, text, value);
    apply_range();
}

void Progress::apply_range() {
    if (!range_changed) return;
    range_changed = false;
    // The range is at least 1, so a start with no steps still gives the gauge a valid one.
    gauge->SetRange(percent_mode ? 100 : std::max(total.load(), 1));
    if (!IsShown()) Show();
    Refresh();
}

void Progress::check_range() {
    MutexLocker hold_lock(lock, "Progress::check_range", 0);
    apply_range();
}

void Progress::set_state(int code, const char* text, int value) {
    auto set_percent = [&] {
        // Position 50 of 200 gives 5001 / 200 = 25.005, painted as 25.
        if (percent_mode && total > 0) percent = float(100 * position + 1) / float(total.load());
    };
    switch (code) {
    case 1:
        title = text ? text : "";
        title_changed = true;
        position = 0;
        percent = 0;
        last = 0;
        total = value >> 1;
        percent_mode = (value & 1) != 0;
        shown = changed = true;
        hold = false;
        range_changed = true;
        break;
    case 2:
        position = value;
        last = value;
        if (position > total) position = total;
        set_percent();
        changed = true;
        break;
    case 3:
        // last keeps the full sum while position stops at the total: 95 + 10 of 100 leaves last at
        // 105 and position at 100.
        last = last + value;
        position = std::min(last.load(), total.load());
        set_percent();
        changed = true;
        break;
    case 4:
        title.clear();
        title_changed = true;
        total = last = 0;
        position = 0;
        changed = true;
        break;
    case 6:
        last = total = 0;
        percent_mode = false;
        title = text ? text : "";
        title_changed = true;
        // While hold is set paint_evt changes nothing, so this title appears only after code 7 or
        // a new start.
        hold = true;
        changed = true;
        break;
    case 7:
        title_changed = true;
        hold = false;
        changed = true;
        break;
    default:
        break;
    }
}

int Progress::shown_value() const {
    return gauge->GetValue();
}

wxString Progress::shown_title() const {
    return box->GetLabel();
}

void Progress::paint_evt(wxPaintEvent&) {
    wxPaintDC dc(this);
    MutexLocker hold_lock(lock, "Progress::paint_evt", 0);
    if (hold) return;
    if (title_changed) {
        box->SetLabel(wxString::FromUTF8(title.c_str()));
        title_changed = false;
    }
    const int v = percent_mode ? int(percent) : position;
    // Clamped to the gauge's own range, which can still be an earlier loop's; 1 step of 1 in
    // percent mode also gives 101 and is cut to 100.
    if (gauge->GetValue() != v) gauge->SetValue(std::min(std::max(v, 0), gauge->GetRange()));
}
