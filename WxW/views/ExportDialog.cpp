/*
 * Builds the export dialog from three side-by-side groups over an OK and Cancel row, and ties each
 * control to the shared settings. The constructor reads the settings to choose the selected
 * buttons, the slider position and the label. After that the data flows the other way: the event
 * table sends clicks and slider moves to setformat, setpen and setsize, which write the settings
 * straight away. OK and Cancel differ only in the value they end the modal loop with, so Cancel
 * does not bring earlier choices back.
 */
#include "views/ExportDialog.h"

#include <cmath>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

ExportSettings ExportDialog::settings;

// clang-format off
wxBEGIN_EVENT_TABLE(ExportDialog, wxDialog)
    EVT_RADIOBUTTON(export_png, ExportDialog::setformat)
    EVT_RADIOBUTTON(export_jpg, ExportDialog::setformat)
    EVT_RADIOBUTTON(export_eps, ExportDialog::setformat)
    EVT_RADIOBUTTON(export_emf, ExportDialog::setformat)
    EVT_RADIOBUTTON(export_svg, ExportDialog::setformat)
    EVT_RADIOBUTTON(export_thin, ExportDialog::setpen)
    EVT_RADIOBUTTON(export_thin + 1, ExportDialog::setpen)
    EVT_RADIOBUTTON(export_thin + 2, ExportDialog::setpen)
    EVT_RADIOBUTTON(export_thin + 3, ExportDialog::setpen)
    EVT_RADIOBUTTON(export_thin + 4, ExportDialog::setpen)
    EVT_SCROLL(ExportDialog::setsize)
    EVT_BUTTON(wxID_OK, ExportDialog::ok)
    EVT_BUTTON(wxID_CANCEL, ExportDialog::cancel)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    // Ties a button's label and id to the stored format code and file extension. The row order
    // differs from the code order, so a selection is matched by code or id and not by index.
    struct FormatRow {
        const char* label;
        int id, code;
        const char* extension;
    };

    // In the dialog's order.
    constexpr FormatRow format_rows[5] = {{"PNG", export_png, 4, ".png"},
                                          {"JPG", export_jpg, 5, ".jpg"},
                                          {"SVG", export_svg, 3, ".svg"},
                                          {"EPS", export_eps, 2, ".eps"},
                                          {"EMF", export_emf, 1, ".emf"}};
    constexpr const char* pen_labels[5] = {"Thin", "0.001", "0.002", "0.003", "0.004"};

} // namespace

// The height is three quarters of the width, rounded up: 2048 gives "2048 x 1536". Padding keeps
// at least four places for the width, so 960 gives " 960 x 720".
wxString ExportDialog::size_text(int width, bool padded) {
    const int height = (int)std::ceil(0.75 * width);
    return wxString::Format(padded ? "%4d x %d" : "%d x %d", width, height);
}

ExportDialog::ExportDialog(wxWindow* parent, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    auto* format_box = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, "format", wxDefaultPosition, wxDefaultSize, 0, "groupBox"),
        wxVERTICAL);
    // wxRB_GROUP on the first button starts a new exclusive group. The pen buttons start their own
    // the same way, so choosing a pen leaves the format alone.
    for (int i = 0; i < 5; ++i) {
        formats[i] = new wxRadioButton(format_box->GetStaticBox(), format_rows[i].id,
                                       format_rows[i].label, wxDefaultPosition, wxDefaultSize,
                                       i == 0 ? wxRB_GROUP : 0, wxDefaultValidator, "radioButton");
        formats[i]->SetValue(format_rows[i].code == settings.format);
        format_box->Add(formats[i], 0, wxALL, 5);
    }
    row->Add(format_box, 0, wxALL, 5);

    auto* size_column = new wxBoxSizer(wxVERTICAL);
    auto* size_box = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, "Size", wxDefaultPosition, wxDefaultSize, 0, "groupBox"),
        wxVERTICAL);
    size_box->SetMinSize(160, -1);
    size_label =
        new wxStaticText(size_box->GetStaticBox(), wxID_ANY, size_text(settings.width, false),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    size_label->SetFont(wxFont(16, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    size_box->Add(size_label, 0, wxALIGN_CENTRE | wxALL, 5);
    size_column->Add(size_box, 0, wxALIGN_CENTRE | wxALL, 5);
    // The slider counts in steps of 64 pixels: the default width of 2048 puts it at 32, and its
    // end at 120 means 7680. setsize multiplies by the same 64, so both places must change
    // together.
    slider = new wxSlider(this, export_slider, settings.width / 64, 0, 120, wxDefaultPosition,
                          wxSize(100, -1), wxSL_HORIZONTAL, wxDefaultValidator, "slider");
    slider->SetLineSize(1);
    slider->SetPageSize(1);
    size_column->Add(slider, 0, wxEXPAND | wxALL, 5);
    row->Add(size_column, 0, wxALL, 5);

    auto* pen_box = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, "Pen", wxDefaultPosition, wxDefaultSize, 0, "groupBox"),
        wxVERTICAL);
    for (int i = 0; i < 5; ++i) {
        // The ids run on from export_thin in index order, which is what lets setpen get the pen
        // back by subtraction.
        pens[i] = new wxRadioButton(pen_box->GetStaticBox(), export_thin + i, pen_labels[i],
                                    wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0,
                                    wxDefaultValidator, "radioButton");
        pens[i]->SetValue(i == settings.pen);
        pen_box->Add(pens[i], 0, wxALL, 5);
    }
    row->Add(pen_box, 0, wxALL, 5);
    main->Add(row, 0, wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(20, 20);
    buttons->Add(new wxButton(this, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTRE | wxALL, 5);
    buttons->Add(20, 20);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTRE | wxALL, 5);
    buttons->Add(20, 20);
    main->Add(buttons, 0, wxALIGN_CENTRE | wxALL, 5);
    SetSizer(main);
    main->Fit(this);
}

// Indices 2 to 4 are SVG, EPS and EMF in format_rows, so this loop depends on that table's order.
void ExportDialog::vector_formats(bool on) {
    for (int i = 2; i < 5; ++i)
        formats[i]->Enable(on);
}

void ExportDialog::setformat(wxCommandEvent& e) {
    for (const FormatRow& r : format_rows)
        if (r.id == e.GetId()) {
            // Code and extension change together so that they keep naming the same format: the SVG
            // button stores 3 and ".svg".
            settings.format = r.code;
            settings.extension = r.extension;
        }
}

void ExportDialog::setpen(wxCommandEvent& e) {
    // Ids 1307 to 1311 become pens 0 to 4; an id outside that range leaves the setting as it was.
    const int k = e.GetId() - export_thin;
    if (k >= 0 && k < 5) settings.pen = k;
}

void ExportDialog::setsize(wxScrollEvent&) {
    settings.width = slider->GetValue() * 64;
    size_label->SetLabel(size_text(settings.width, true));
    // The new text can need a different width, so the dialog is fitted to its contents again after
    // each move.
    GetSizer()->Fit(this);
}
