// The modal dialog that chooses how a plot picture is exported: format, width
// and pen.  The choices are program-wide settings that each click updates at
// once and the next showing starts from.
#pragma once

#include <string>

#include <wx/dialog.h>

class wxRadioButton;
class wxSlider;
class wxStaticText;

struct ExportSettings {
    int format = 4; // 1 EMF, 2 EPS, 3 SVG, 4 PNG, 5 JPG
    std::string extension = ".png";
    int width = 2048; // pixels, a multiple of 64
    int pen = 0;      // 0 "Thin", 1 to 4 thousandths of the larger side
};

enum ExportDialogId : int {
    export_png = 1301,
    export_jpg = 1302,
    export_eps = 1303,
    export_emf = 1304,
    export_svg = 1305,
    export_slider = 1306,
    export_thin = 1307, // to 1311 for "0.004"
};

class ExportDialog : public wxDialog {
public:
    ExportDialog(wxWindow* parent, const wxString& title);

    static ExportSettings settings;

    wxRadioButton* formats[5] = {}; // PNG, JPG, SVG, EPS, EMF
    wxRadioButton* pens[5] = {};
    wxStaticText* size_label = nullptr;
    wxSlider* slider = nullptr;

    // Enables or disables the vector formats (an OpenGL pane has none).
    void vector_formats(bool on);
    // The size label's text for a width ("%d x %d", or "%4d x %d" after a move).
    static wxString size_text(int width, bool padded);

private:
    void setformat(wxCommandEvent& e);
    void setpen(wxCommandEvent& e);
    void setsize(wxScrollEvent& e);
    void ok(wxCommandEvent&) { EndModal(1); }
    void cancel(wxCommandEvent&) { EndModal(0); }
    wxDECLARE_EVENT_TABLE();
};
