// The progress gauge of a job's side panel: start, update, increment and idle
// from the job thread and its workers, each handed to the user-interface thread
// as task PROGRESS and waited for; painted on the user-interface tick.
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
    // Read by the worker halves without the lock to decide whether to push.
    std::atomic<int> total{0}, last{0};
    std::atomic<int> pending{0}; // steps added off the user-interface thread, not yet shown
    NamedMutex lock;
    wxStaticBox* box = nullptr;
    wxGauge* gauge = nullptr;
    SidePanel* side;

    // Worker halves (never on the user-interface thread: they wait for it).
    void start(const char* title, int total, bool percent);
    void update(int n);
    void increment(int n);
    void idle();
    // The user-interface half: 1 start, 2 position, 3 add, 4 idle, 5 nothing,
    // 6 hold, 7 release.
    void GUIprogress(int code, const char* text, int value);
    // What the gauge shows (the user-interface thread).
    int shown_value() const;
    wxString shown_title() const;

private:
    void push(int code, const char* text, int value, const char* name);
    void paint_evt(wxPaintEvent&);
    wxDECLARE_EVENT_TABLE();
};
