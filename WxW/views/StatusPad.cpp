/*
 * Keeps two parallel lists of labels and values and paints them as lines, labels at the left and
 * values at the right edge. report and clearreport change the lists and set dirty, which the side
 * panel's tick turns into a repaint. Both the writers and paint_evt take the lock, unless a
 * writer's caller already holds it.
 */
#include "views/StatusPad.h"

#include <algorithm>

#include <wx/dcclient.h>

#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

// clang-format off
wxBEGIN_EVENT_TABLE(StatusPad, wxPanel)
    EVT_PAINT(StatusPad::paint_evt)
wxEND_EVENT_TABLE()
    // clang-format on

    StatusPad::StatusPad(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "StatusPad"),
      width(global_data.side_panel_width) {
    SetBackgroundColour(*wxWHITE);
    fit_font();
    SetSize(width, height);
    SetMinSize(wxSize(width, 60));
}

StatusPad::~StatusPad() {
    thread_context_checked(thread_table.ui_thread, "StatusPad::Destructor");
}

int StatusPad::report(int line, const char* label, const char* text, bool no_lock) {
    if (!no_lock) lock.lock("SidePanel::report");
    int result = 0;
    const int n = count();
    if (line == 0) {
        // Both lists grow together, as paint_evt reads a value for each label.
        labels.emplace_back(label ? label : "");
        values.emplace_back(text ? text : "");
        result = n + 1;
    } else if (line >= 1 && line <= n) {
        if (label) labels[(size_t)line - 1] = label;
        if (text) values[(size_t)line - 1] = text;
        result = line;
    }
    if (result) dirty = true;
    if (!no_lock) lock.unlock("SidePanel::report");
    return result;
}

void StatusPad::clearreport(int first, bool no_lock) {
    if (!no_lock) lock.lock("SidePanel::report");
    // With first = 3 two lines stay; 0 or 1 clears them all. The size test below keeps resize from
    // adding empty lines when first lies beyond the end.
    const size_t keep = (size_t)std::max(first - 1, 0);
    if (keep < labels.size()) {
        labels.resize(keep);
        values.resize(keep);
    }
    dirty = true;
    if (!no_lock) lock.unlock("SidePanel::report");
}

void StatusPad::fit_font() {
    // The line count used here never shrinks, so clearing lines does not enlarge the text again,
    // and it stops at 18. At a height of 220, 10 lines give 210 / 11 = 19, cut to 18 pixels, while
    // 18 lines give 210 / 19 = 11.
    most_lines = std::min(std::max(most_lines, count()), 18);
    int h = (height - 10) / (most_lines + 1);
    if (h < 5) h = 4;
    if (h >= 19) h = 18;
    line_height = h;
    wxFont f = GetFont();
    f.SetPixelSize(wxSize(0, h));
    SetFont(f);
}

void StatusPad::paint_evt(wxPaintEvent&) {
    wxPaintDC dc(this);
    MutexLocker hold(lock, "StatusPad::paint_evt", 0);
    const wxSize s = GetClientSize();
    width = s.x;
    // Stored before fit_font, which derives the line height from it.
    height = s.y;
    fit_font();
    dc.SetFont(GetFont());
    const int n = count();
    for (int i = 1; i <= n; ++i) {
        const int y = (i - 1) * line_height + 5;
        dc.SetTextForeground(i == 1 ? *wxBLUE : *wxBLACK);
        dc.DrawText(wxString::From8BitData(labels[(size_t)i - 1].c_str()), margin, y);
        const std::string& v = values[(size_t)i - 1];
        if (v.empty()) continue;
        const wxString t = wxString::From8BitData(v.c_str());
        const wxSize e = dc.GetTextExtent(t);
        // Right-aligned: with a width of 200, a 40 pixel text starts at 155.
        dc.DrawText(t, width - margin - e.x, y);
    }
}
