// The console's form of the drawing canvas: no panel, pane or view.  Its
// pictures are built in the back chains and handed to the main thread, which
// writes them to the graphics file; nothing is displayed.
#pragma once

#include "canvas/Drawing.h"
#include "runtime/NamedMutex.h"

class FDrawing : public Drawing {
public:
    NamedMutex lock;
    short creator = 0; // the creating thread

    explicit FDrawing(PlotStyle* style = nullptr);

    // Formats 1, 2 and 3 (EMF, EPS, SVG) export the drawing on the main thread
    // (another thread hands it over and waits); others do nothing.
    void exportplot(const char* file, int format, int width, int pen);
    // The built records are appended to the shown ones, by the main thread.
    void merge_redraw();
    // The built records replace the shown ones, by the main thread.
    void swap_redraw();
};
