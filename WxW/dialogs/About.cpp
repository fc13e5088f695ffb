/*
 * Shows a fixed-size picture card with a logo and five centred lines of text taken from
 * global_data. The constructor loads the pictures, sizes the dialog to the background and shows it
 * at once. Each paint then moves the card over its parent, makes sure the fonts exist, and draws
 * the background before the logo and text that lie on it.
 */
#include "dialogs/About.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "dialogs/ProgramArt.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

// clang-format off
wxBEGIN_EVENT_TABLE(About, wxDialog)
    EVT_PAINT(About::OnPaint)
    EVT_LEFT_DOWN(About::OnClick)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    // Shared by all cards, so only the first paint in the program takes this path. A card made
    // later gets its fonts from the IsOk checks in OnPaint.
    bool fonts_to_make = true;

} // namespace

wxString About::title_line() {
    // The minor number is padded to two digits: major 8 and minor 5 print as 8.05.
    return wxString::Format("%s %d.%02d", global_data.program_name.c_str(),
                            global_data.major_version, global_data.minor_version);
}

wxString About::build_line() {
    return wxString::FromUTF8(global_data.build_stamp.c_str());
}

About::About(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE, "dialog") {
    TRACE_FN("About::About");
    const wxSize client = parent ? parent->GetClientSize() : wxSize(0, 0);
    parent_width = client.x;
    parent_height = client.y;
    picture = about_picture();
    picture_width = picture.GetWidth();
    picture_height = picture.GetHeight();
    // Centres within the parent's client area: a 480 x 200 picture in a 1000 x 700 area lands at
    // 260, 250. Without a parent the size counts as zero and the position comes out negative.
    x = (parent_width - picture_width) / 2;
    y = (parent_height - picture_height) / 2;
    SetSize(x, y, picture_width, picture_height, wxSIZE_AUTO);
    logo = about_logo();
    logo_width = logo.GetWidth();
    logo_height = logo.GetHeight();
    Show();
}

About::~About() = default;

void About::OnPaint(wxPaintEvent&) {
    // A paint handler must create this object even if it draws nothing, or the window stays marked
    // as needing a repaint.
    wxPaintDC dc(this);
    // The card sits centred over the main window whenever it repaints.
    if (wxWindow* p = GetParent()) {
        const wxPoint at = p->GetScreenPosition();
        const wxSize size = p->GetSize();
        Move(at.x + (size.x - picture_width) / 2, at.y + (size.y - picture_height) / 2);
    }
    if (fonts_to_make) {
        title_font = wxFont(wxSize(0, 36), wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC,
                            wxFONTWEIGHT_BOLD, false, "", wxFONTENCODING_DEFAULT);
        text_font = wxFont(wxSize(0, 16), wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD,
                           false, "", wxFONTENCODING_DEFAULT);
        fonts_to_make = false;
    }
    if (!title_font.IsOk())
        title_font =
            wxFont(wxSize(0, 36), wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD);
    if (!text_font.IsOk())
        text_font =
            wxFont(wxSize(0, 16), wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD);
    dc.DrawBitmap(picture, 0, 0, true);
    dc.DrawBitmap(logo, 20, 14, true);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    // The centre line of the text, 10 pixels right of the middle: 250 for a 480-pixel picture.
    const int column = picture_width / 2 + 10;
    struct Line {
        wxString text;
        const wxFont* font;
        // Top of the line as a fraction of the picture height; 0.5 of 200 is 100.
        double f;
    };
    const Line lines[] = {
        {title_line(), &title_font, 0.1},
        {wxString::FromUTF8(global_data.tagline.c_str()), &text_font, 0.5},
        {build_line(), &text_font, 0.6},
        {wxString::FromUTF8(global_data.notice.c_str()), &text_font, 0.7},
        {wxString::FromUTF8(global_data.contact.c_str()), &text_font, 0.8},
    };
    for (const Line& l : lines) {
        dc.SetFont(*l.font);
        const wxSize extent = dc.GetTextExtent(l.text);
        dc.DrawText(l.text, column - extent.x / 2, int(picture_height * l.f));
    }
}
