// The fonts the windows use, made from the system font at start-up.
#pragma once

#include <wx/font.h>

// A copy of the system font with the weight (400 normal, 700 bold) and, when
// size is above 0, that point size.
void system_font(wxFont& font, int weight, int size);

struct ProgramFonts {
    wxFont plot_window;  // bold 8 points: pane captions
    wxFont gauge;        // bold, the system size: gauge and status-plot group boxes
    wxFont small_status; // 6 points: status-plot axis labels
    wxFont normal;       // 10 points
    wxFont large;        // bold 12 points

    // Makes them (the editor font is the editor style's, EditorStyle.h).
    void build();
};

extern ProgramFonts program_fonts;
