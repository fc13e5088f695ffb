// The about box: a borderless card with the program's title and build lines.
// It is also the start-up splash; a left click hides it.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/font.h>

class About : public wxDialog {
public:
    explicit About(wxWindow* parent);
    ~About() override;

    int x = 0, y = 0;
    int parent_width = 0, parent_height = 0;
    int picture_width = 0, picture_height = 0;
    int logo_width = 0, logo_height = 0;
    wxBitmap picture; // 480 x 200, the card's background
    wxBitmap logo;    // 80 x 80, top left
    wxFont title_font, text_font;

    // The lines drawn on the card, top to bottom.
    static wxString title_line();
    static wxString build_line();

private:
    void OnPaint(wxPaintEvent&);
    void OnClick(wxMouseEvent&) { Hide(); }
    wxDECLARE_EVENT_TABLE();
};
