// The program's pictures, drawn at start-up: the about card and its logo,
// the tool pictures (a normal and a grey one each), the tab icons and the
// frame icon.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

// Tool pictures, 18 x 18.
enum ToolArt {
    art_new,
    art_open,
    art_save,
    art_print,
    art_review,
    art_run,
    art_stop,
    art_editor,
    art_plots,
    art_help,
    art_count
};

wxBitmap about_picture(); // 480 x 200
wxBitmap about_logo();    // 80 x 80
wxBitmap tool_picture(ToolArt which, bool grey);
// Tab images: 0 script idle, 1 script running, 2 text file, 3 view job (16 x 16).
wxBitmap tab_icon(int index);
wxIcon frame_icon(); // 32 x 32
