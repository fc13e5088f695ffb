/*
 * Lays out one control for each general setting and fills it from global_data.config, or from
 * fixed fallbacks when there is no settings object. The page has no event handlers and stores
 * nothing back. Its controls are public members, so the code that owns the page can read the
 * edited values from them.
 */
#include "dialogs/GeneralTab.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "settings/Config.h"
#include "settings/GlobalData.h"

GeneralTab::GeneralTab(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL) {
    const Config* c = global_data.config;
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(this, wxID_ANY, "Default computation thread count : ");
    label->SetToolTip("Enter the default number of computation threads to use in a script (when "
                      "not specified in the script)");
    // Shows 4 when there is no settings object.
    threads = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", c ? c->threads : 4),
                             wxDefaultPosition, wxSize(30, -1));
    row->Add(label, 0, wxALIGN_CENTRE_VERTICAL);
    row->Add(threads, 0, wxLEFT | wxALIGN_CENTRE_VERTICAL, 5);
    column->Add(row, 0, wxLEFT | wxTOP, 20);
    column->AddSpacer(10);

    // Both pointers are reused for the second row. The first sizer already belongs to the column
    // and its label to the panel, so nothing is lost.
    row = new wxBoxSizer(wxHORIZONTAL);
    label = new wxStaticText(this, wxID_ANY, "Default FEA interpolation order : ");
    label->SetToolTip("Enter the default FEA interpolation order to use in a script (when not "
                      "specified in the script)");
    const wxString items[] = {"Linear (1)", "Quadratic (2)", "Cubic (3)"};
    order = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, items);
    const int o = c ? c->default_order : 3;
    // Orders 1 to 3 map to list positions 0 to 2, so order 2 selects "Quadratic (2)". Any other
    // value, such as 0 or 7, selects cubic. Reading the choice back needs the reverse step of
    // adding 1.
    order->SetSelection(o >= 1 && o <= 3 ? o - 1 : 2);
    row->Add(label, 0, wxALIGN_CENTRE_VERTICAL);
    row->Add(order, 0, wxLEFT | wxALIGN_CENTRE_VERTICAL, 5);
    column->Add(row, 0, wxLEFT, 20);

    struct Flag {
        const char* label;
        const char* tip;
        bool value;
    };
    // The position of a row is its index in the flags member, so reordering rows changes which
    // setting each check box stands for. The test of c leaves every box unticked when there are no
    // settings.
    const Flag rows[5] = {
        {"   Consolidate Morvane output into subdirectory",
         "Choose whether or not Morvane will consolidate input/output in a sub-directory named "
         "\"<pdename>_output\"",
         c && c->consolidate_output},
        {"   Remember last window size and position",
         "Choose whether or not Morvane will start up with the previous window size and position",
         c && c->remember_window},
        {"   Auto-load initial mesh file when possible",
         "Choose whether or not Morvane will automatically load the previously generated initial "
         "mesh (file \"<pdename>_initalmesh.xfr\")",
         c && c->auto_load_mesh},
        {"   Auto-save final RESTART transfer file",
         "Choose whether or not Morvane will automatically save a RESTART file \n with final mesh "
         "and primary variables in the file \"<pdename>_restart.xfr\"",
         c && c->auto_transfer},
        {"   Auto-save a backup copy of the initial PDE script",
         "Choose whether or not Morvane will automatically save a backup copy\n of the initial "
         "PDE script file with name \"<pdename>.pde.bak\"",
         c && c->auto_backup},
    };
    // The bound has to match both the rows here and the size of the flags member.
    for (int i = 0; i < 5; ++i) {
        column->AddSpacer(10);
        flags[i] = new wxCheckBox(this, wxID_ANY, rows[i].label);
        flags[i]->SetToolTip(rows[i].tip);
        flags[i]->SetValue(rows[i].value);
        column->Add(flags[i], 0, wxLEFT, 20);
    }
    column->AddSpacer(20);
    // The panel takes ownership of the sizer tree here; the controls are already its children.
    SetSizer(column);
}
