// The replayer of display lists on a toolkit device context: a pane's drawing
// window, a printer page, the bitmap of a PNG or JPEG export, and (for the
// OpenGL records) the current OpenGL context of a pane's canvas.  It shares the
// vector exporters' replay (the export device: the region mapping, the
// decoding of every record) and draws what they write into files.
#pragma once

#include "containers/Bounds.h"
#include "export/ExportDevice.h"

class wxDC;
class PlotWindow;

class WPlayList : public ExportDevice {
public:
    bool fill_polygons = true;
    // Fills and solid lines through the pixel layer where the context allows
    // it; false: the context draws every record.
    bool pixel_layer = true;
    // Unturned text drawn by the context's graphics context with the extents
    // already known; false: by the context's own text call, which measures it
    // again.
    bool direct_text = true;

    // A device of width x height pixels whose pens start at line_width_factor
    // thousandths of the larger side (at least one pixel).
    WPlayList(int width, int height, int line_width_factor);

    // Replays the list when it exists and shows at least one page.
    void replay(DrawList* list, wxDC& dc, bool clip);
    // The replay itself (user-interface thread only).
    void replay1(DrawList& list, wxDC& dc, bool clip);
    // The OpenGL records of the list into the current OpenGL context.
    void replay_gl(DrawList* list);

    // Draws the page's four lists, in the regions they have, on a width x height
    // device: the OpenGL pane's frame, stretched over the main list's region,
    // takes that list's place when one is given.
    static void replay_page(wxDC& dc, int width, int height, int pen, PageList* pages,
                            PlotWindow* gl_pane);
    // Writes the page's four lists into a width x height bitmap file: type 4 PNG,
    // 5 JPEG (".png"/".jpg" appended unless the name holds it); the OpenGL pane's
    // frame takes the main list's place when one is given.  False, with the user
    // told, when the picture has no pixels.
    static bool exportbitmap(const char* file, int type, PageList* pages, PlotWindow* gl_pane,
                             int width, int height, int pen);
    // The file name an export of type 4 or 5 writes.
    static std::string bitmap_name(const char* file, int type);

    // The three-dimensional box of the first DLglBoundBox record of the list
    // (minima, then maxima); unchanged without one.
    static void boundbox(Bounds& result, DrawList* list);
};
