// The progress gauge of a job's side panel: start, update, increment and idle
// from the job thread and its workers change its state under its lock (nobody
// waits on the window); a start's range and the painting follow on the
// user-interface tick.
#pragma once

#include <atomic>
#include <string>

#include <wx/panel.h>

#include "runtime/NamedMutex.h"

class SidePanel;
class wxGauge;
class wxStaticBox;

class Progress : public wxPanel {
public:
    explicit Progress(SidePanel* side);
    ~Progress() override;

    std::atomic<bool> shown{false}, changed{false};
    bool percent_mode = false;
    bool hold = true; // painting leaves the gauge alone
    int position = 0;
    float percent = 0;
    std::string title;
    bool title_changed = false;
    bool range_changed = false; // a start whose range the gauge has not taken
    // Read by the worker halves without the lock to decide whether to push.
    std::atomic<int> total{0}, last{0};
    std::atomic<int> pending{0}; // steps added off the user-interface thread, not yet shown
    NamedMutex lock;
    wxStaticBox* box = nullptr;
    wxGauge* gauge = nullptr;
    SidePanel* side;

    // Worker halves, from any thread.
    void start(const char* title, int total, bool percent);
    void update(int n);
    void increment(int n);
    void idle();
    // The user-interface half: 1 start, 2 position, 3 add, 4 idle, 5 nothing,
    // 6 hold, 7 release.
    void GUIprogress(int code, const char* text, int value);
    // The tick's half: a pending start's range, and the gauge shown.
    void check_range();
    // What the gauge shows (the user-interface thread).
    int shown_value() const;
    wxString shown_title() const;

private:
    void push(int code, const char* text, int value);
    // Codes as GUIprogress, under the lock, without window calls.
    void set_state(int code, const char* text, int value);
    void apply_range(); // under the lock
    void paint_evt(wxPaintEvent&);
    wxDECLARE_EVENT_TABLE();
};
