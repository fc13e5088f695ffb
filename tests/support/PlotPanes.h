// Test helper for the plot views of the interactive program: script jobs run
// to their end, the panes of a page, and pictures compared pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/statbox.h>

#include "job/PDEThread.h"
#include "shell/PDEPage.h"
#include "support/GuiProgram.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/SidePanel.h"

namespace gui_test {

// Answers the notices of a run (the warnings a sample's plots raise) with their
// first button (OK, Yes).
inline bool answer_notices(wxDialog* d) {
    for (int id : {wxID_OK, wxID_YES})
        if (d->FindWindow(id)) {
            press(d, id);
            return true;
        }
    return false;
}

inline bool job_idle(PageItem* item) {
    return item->thread && item->thread->state == PDEIdle && (item->mode & 8);
}

inline PageItem* open_script(const fs::path& p) {
    PageItem* item = stack()->GUIcreatejob(p.c_str(), job_script, false, false);
    EXPECT_NE(item, nullptr) << p;
    if (item) {
        EXPECT_TRUE(pump_until([&] { return item->code == 473; })) << item->code;
    }
    return item;
}

// Selects the page and runs its script (Run Script).
inline void run_script(PageItem* item) {
    stack()->SetSelection(stack()->page_index(item));
    pump(20);
    command(1001);
    // The run starts: the job leaves its idle state.
    pump_until([&] { return !job_idle(item); }, 5000);
}

inline PDEPanel* panel_of(PageItem* item) {
    if (item->plot_page) return item->plot_page->plot_panel;
    return nullptr;
}

// The panes of the grid that are shown.
inline std::vector<PlotPane*> shown_panes(PDEPanel* panel) {
    std::vector<PlotPane*> out;
    for (int i = 1; i <= panel->n; ++i) {
        PlotPane* p = panel->getplot(i);
        if (p && p->IsShown()) out.push_back(p);
    }
    return out;
}

// Whether a pane's page list holds a drawn main picture.
inline bool drawn(PlotWindow* p) {
    PageList* pages = p->pages();
    return pages && !DrawList::is_empty(pages->list(1));
}

// Mean absolute difference per channel (0 to 255) of two images of one size.
inline double mean_difference(const wxImage& a, const wxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 255;
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    const size_t n = size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(p[i]) - int(q[i]));
    return n ? sum / double(n) : 0;
}

// Share of the pixels that differ by more than 60 in a channel sum.
inline double changed_fraction(const wxImage& a, const wxImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 1;
    long changed = 0;
    const long n = long(a.GetWidth()) * a.GetHeight();
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    for (long i = 0; i < n; ++i) {
        const int d = std::abs(p[3 * i] - q[3 * i]) + std::abs(p[3 * i + 1] - q[3 * i + 1]) +
                      std::abs(p[3 * i + 2] - q[3 * i + 2]);
        changed += d > 60;
    }
    return n ? double(changed) / double(n) : 0;
}

inline wxImage load_image(const fs::path& file) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    EXPECT_TRUE(image.LoadFile(file.string())) << file;
    return image;
}

} // namespace gui_test
