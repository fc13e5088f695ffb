/*
 * Draws the program's pictures with device-context calls instead of loading image files. Each
 * public function passes a drawing callback to draw_picture, which supplies a white canvas and
 * turns white into transparency. The mesh emblem is shared by the logo, one tool, the default tab
 * and the frame icon, scaled by its size argument. Coordinates are fixed pixels, so a change of
 * picture size means changing the callback as well.
 */
#include "dialogs/ProgramArt.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

// A picture drawn on a transparent ground.
template <class Draw> wxBitmap draw_picture(int w, int h, Draw draw) {
    // The callback runs before this function returns, so lambdas may capture locals by reference.
    // Pure white is the mask colour: whatever a callback paints in it becomes transparent too, so
    // visible ink needs another shade.
    wxBitmap b(w, h, 24);
    {
        // The inner block ends the device context, and with it the selection of the bitmap, before
        // the pixels are read.
        wxMemoryDC dc(b);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        draw(dc);
    }
    wxImage image = b.ConvertToImage();
    image.SetMaskColour(255, 255, 255);
    return wxBitmap(image);
}

// The emblem: a triangle split into four, the mesh of an element.
void mesh_emblem(wxDC& dc, int x, int y, int size, const wxColour& ink) {
    // The position is the top left corner of the emblem's box. For 6, 8 and size 66 the corners
    // are (6,74), (72,74) and (39,8), and the midpoints, rounded down, are (39,74), (55,41) and
    // (22,41).
    const wxPoint a(x, y + size), b(x + size, y + size), c(x + size / 2, y);
    const wxPoint ab((a.x + b.x) / 2, a.y), bc((b.x + c.x) / 2, (b.y + c.y) / 2),
        ca((c.x + a.x) / 2, (c.y + a.y) / 2);
    dc.SetPen(wxPen(ink, size > 40 ? 3 : 1));
    dc.SetBrush(wxBrush(wxColour(250, 214, 120)));
    wxPoint outer[] = {a, b, c};
    dc.DrawPolygon(3, outer);
    wxPoint inner[] = {ab, bc, ca};
    dc.SetBrush(wxBrush(wxColour(120, 170, 230)));
    // Drawn over the outer triangle, this leaves three corner triangles in the first fill.
    dc.DrawPolygon(3, inner);
}

} // namespace

wxBitmap about_picture() {
    return draw_picture(480, 200, [](wxDC& dc) {
        dc.GradientFillLinear(wxRect(0, 0, 480, 200), wxColour(236, 242, 250),
                              wxColour(196, 212, 236), wxSOUTH);
        dc.SetPen(wxPen(wxColour(90, 110, 150), 2));
        // Without the transparent brush the frame's rectangle would paint over the gradient. The
        // gradient holds no pure white, so the card stays opaque.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(1, 1, 478, 198);
    });
}

wxBitmap about_logo() {
    return draw_picture(80, 80, [](wxDC& dc) { mesh_emblem(dc, 6, 8, 66, wxColour(40, 60, 110)); });
}

// The grey variant is derived from the finished coloured one, so a tool needs to be drawn only
// once. A value without a case, such as art_count, gives an empty picture.
wxBitmap tool_picture(ToolArt which, bool grey) {
    const wxColour ink(30, 60, 120);
    wxBitmap b = draw_picture(18, 18, [&](wxDC& dc) {
        dc.SetPen(wxPen(ink, 1));
        switch (which) {
        case art_new:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(4, 2, 10, 14);
            dc.DrawLine(11, 2, 14, 5);
            break;
        case art_open:
            dc.SetBrush(wxBrush(wxColour(230, 190, 90)));
            dc.DrawRectangle(2, 5, 14, 10);
            dc.DrawRectangle(2, 3, 6, 3);
            break;
        case art_save:
            dc.SetBrush(wxBrush(wxColour(80, 110, 180)));
            dc.DrawRectangle(2, 2, 14, 14);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(5, 2, 8, 5);
            break;
        case art_print:
            dc.SetBrush(wxBrush(wxColour(170, 170, 170)));
            dc.DrawRectangle(2, 7, 14, 7);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(5, 2, 8, 5);
            break;
        case art_review:
            mesh_emblem(dc, 2, 3, 14, ink);
            break;
        case art_run: {
            dc.SetBrush(wxBrush(wxColour(40, 160, 60)));
            wxPoint p[] = {{4, 2}, {15, 9}, {4, 16}};
            dc.DrawPolygon(3, p);
            break;
        }
        case art_stop:
            dc.SetBrush(wxBrush(wxColour(200, 40, 40)));
            dc.DrawRectangle(3, 3, 12, 12);
            break;
        case art_editor:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(2, 2, 14, 14);
            // Gives three text lines, at 5, 8 and 11.
            for (int y = 5; y <= 13; y += 3)
                dc.DrawLine(4, y, 14, y);
            break;
        case art_plots:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(2, 2, 14, 14);
            dc.SetPen(wxPen(wxColour(200, 60, 40), 1));
            dc.DrawSpline(4, 13, 8, 4, 14, 9);
            break;
        case art_help:
            dc.SetBrush(wxBrush(wxColour(80, 130, 210)));
            dc.DrawCircle(9, 9, 7);
            dc.SetTextForeground(*wxWHITE);
            // The font is sized in pixels, 11 high with the width left to the toolkit, so that the
            // mark fits the circle whatever the screen resolution.
            dc.SetFont(
                wxFont(wxSize(0, 11), wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
            dc.DrawText("?", 6, 2);
            break;
        default:
            break;
        }
    });
    if (!grey) return b;
    wxImage image = b.ConvertToImage().ConvertToGreyscale();
    // Lighter, as a disabled tool is shown.
    for (int i = 0, n = image.GetWidth() * image.GetHeight(); i < n; ++i) {
        unsigned char* p = image.GetData() + 3 * i;
        // Moves each channel half the way to 255, rounded down: 0 becomes 127 and 100 becomes 177.
        // Only 255 itself gives 255, so no darker shade turns into the mask colour.
        for (int k = 0; k < 3; ++k)
            p[k] = (unsigned char)(p[k] + (255 - p[k]) / 2);
    }
    image.SetMaskColour(255, 255, 255);
    return wxBitmap(image);
}

// An index without its own case, 0 included, gets the emblem.
wxBitmap tab_icon(int index) {
    return draw_picture(16, 16, [index](wxDC& dc) {
        const wxColour ink(30, 60, 120);
        dc.SetPen(wxPen(ink, 1));
        switch (index) {
        case 1: {
            dc.SetBrush(wxBrush(wxColour(40, 160, 60)));
            wxPoint p[] = {{3, 2}, {14, 8}, {3, 14}};
            dc.DrawPolygon(3, p);
            break;
        }
        case 2:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(3, 1, 10, 14);
            dc.DrawLine(5, 5, 11, 5);
            dc.DrawLine(5, 8, 11, 8);
            break;
        case 3:
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(1, 2, 14, 12);
            dc.SetPen(wxPen(wxColour(200, 60, 40), 1));
            dc.DrawSpline(3, 11, 7, 4, 13, 8);
            break;
        default:
            mesh_emblem(dc, 1, 2, 13, ink);
            break;
        }
    });
}

wxIcon frame_icon() {
    wxIcon icon;
    // An icon cannot be drawn on directly here, so the picture is made as a bitmap and converted.
    icon.CopyFromBitmap(
        draw_picture(32, 32, [](wxDC& dc) { mesh_emblem(dc, 2, 4, 27, wxColour(40, 60, 110)); }));
    return icon;
}
