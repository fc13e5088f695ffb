// The drawing canvas as the engine's pictures draw into it, until the drawing
// library lands: a recording stand-in.  Every call appends one line to
// `record` (its name, then its arguments; numbers in %g), so that a picture can
// be checked; nothing is displayed.  The calls, their arguments and the
// palette entries follow the drawing library's canvas (`Drawing`, `DrawList`,
// `PlotStyle`), which replaces this file.
#pragma once

#include <string>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DRect.h"

// Fixed palette entries of the debug pictures: default (black), highlight
// (red) and feature (blue) colour.
enum PictureColor : int {
    picture_default = 1,
    picture_highlight = 3,
    picture_feature = 8,
};

class Drawing;

// A display list of the drawing: positioned text.
class DrawList {
public:
    explicit DrawList(Drawing& owner) : drawing(owner) {}
    void move(float x, float y);
    void print(const char* text);

private:
    Drawing& drawing;
};

// The colours of a plot style; without a style the level number itself.
struct PlotStyle {
    static int level_color(const PlotStyle* style, int i, int n);
};

class Drawing {
public:
    Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    std::vector<std::string> record;
    DrawList* current; // the selected display list
    PlotStyle* style = nullptr;

    void select_list(int n);
    void set_window_padded(const DRect2& box, int log_flags, bool equal);
    void set_window_framed(const DRect2& box, int log_flags, bool equal, const char* x_title,
                           const char* y_title);
    void draw_frame(const char* x_title, const char* y_title);
    void pen_color(int color);
    void text_color(int color, bool opaque);
    void set_font(double size, int style_bits, int angle);
    void text_center(double h, double v);
    void text_at(const DPoint2& p, const char* text);
    void line(double x0, double y0, double x1, double y1);
    void move_to(const DPoint2& p);
    void draw_to(const DPoint2& p);
    // An elliptic arc from the start point: radii a, b, start parameter t0,
    // sweep, longest chord, tilt of the axes.
    void arc(const DPoint2& start, double a, double b, double t0, double sweep, double chord,
             double tilt);
    void line_3d(const DPoint3& p, const DPoint3& q);
    void text_3d(const DPoint3& p, const char* text);
    // Shows the finished drawing; shows its pane enlarged.
    void swap_redraw();
    void explode();

    // The recorded lines that begin with the call's name.
    int count(const char* call) const;
    void add(const std::string& line) { record.push_back(line); }

private:
    DrawList list;
};
