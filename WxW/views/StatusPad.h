// The side panel's status lines: labelled values that the solvers keep
// current, written from any thread under the pad's lock and painted on the
// user-interface tick when they changed.
#pragma once

#include <atomic>

#include <wx/panel.h>

#include <string>
#include <vector>

#include "runtime/NamedMutex.h"

class StatusPad : public wxPanel {
public:
    explicit StatusPad(wxWindow* parent);
    ~StatusPad() override;

    static constexpr int margin = 5;
    int width, height = 220;
    int line_height = 11;
    std::vector<std::string> labels, values; // line i at i - 1
    NamedMutex lock;
    std::atomic<bool> dirty{false};
    int most_lines = 10;

    int count() const { return (int)labels.size(); }
    // Line 0 appends; 1 .. count rewrites (a null label or text keeps the old);
    // above count: nothing, 0.  The caller holds the lock when no_lock is set.
    int report(int line, const char* label, const char* text, bool no_lock);
    // Empties lines max(first, 1) .. count; the count becomes first - 1.
    void clearreport(int first, bool no_lock);
    // The pixel height of a line for the current size and line count.
    void fit_font();

private:
    void paint_evt(wxPaintEvent&);
    wxDECLARE_EVENT_TABLE();
};
