/*
 * Lets the user pick one plot group of a graphics file. The constructor fills the list from the
 * page's group numbers and labels, so these must be complete before the dialog is created. A
 * double-click stores the pick in the page and ends the dialog with 1; Cancel ends it with 0 and
 * leaves the earlier pick alone.
 */
#include "shell/SelectList.h"

#include <cstdio>

#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "runtime/Log.h"
#include "shell/ViewPage.h"

namespace {

constexpr int list_id = 1322;

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(SelectList, wxDialog)
    EVT_LISTBOX_DCLICK(list_id, SelectList::select)
    EVT_BUTTON(wxID_CANCEL, SelectList::cancel)
wxEND_EVENT_TABLE()
    // clang-format on

    SelectList::SelectList(ViewPage* page_)
    : wxDialog(page_, wxID_ANY, "Plot Group Selector", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      page(page_) {
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(new wxStaticText(this, wxID_ANY, "Double-click to Select Time", wxDefaultPosition,
                            wxDefaultSize, 0, "staticText"),
           0, wxALL, 15);
    list = new wxListBox(this, list_id, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                         wxDefaultValidator, "listBox");
    const size_t n = page->group_numbers.size();
    for (size_t i = 0; i < n; ++i) {
        // A group without a label still gets a row, such as (3) alone.
        const char* label = i < page->group_labels.size() ? page->group_labels[i].c_str() : "";
        list->Append(wxString::Format("(%d)%s", page->group_numbers[i], wxString::FromUTF8(label)));
    }
    s->Add(list, 0, wxALL, 15);
    SetSizer(s);
    s->SetSizeHints(this);
    Fit();
}

void SelectList::select(wxCommandEvent&) {
    const int selection = list->GetSelection();
    log_printf("SelectGroup %d\n", selection);
    // Rows count from 0 and groups from 1, so the first row stores 1.
    page->selected_group = selection + 1;
    EndModal(1);
}

void SelectList::cancel(wxCommandEvent&) {
    log_printf("Cancel Select\n");
    EndModal(0);
}
