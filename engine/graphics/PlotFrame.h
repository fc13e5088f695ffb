// The frame of every plot picture: its title and bottom strips, the pictures of
// a plot that cannot be drawn, showing the finished lists and the picture
// exports after a recorded drawing.  `install` fills `plot_hooks.frame`.
#pragma once

class Evaluator;
class Plot;

namespace PlotFrame {

// Title strip, bottom strip (status line, mode and eigenvalue, stage), with
// report_line the REPORT values, and the integrals with the integrate flag.
void plot_labels(Plot& plot, bool report_line, Evaluator* e);
// "EMPTY PLOT DOMAIN" in red in the main list, shown.
void empty_plot(Plot& plot);
// "ARITHMETIC ERROR" in the current list, shown; drawing debug level 2 from then on.
void plot_crash(Plot& plot);
// The built lists become the shown ones (on the task thread), then a redraw.
void show_picture(Plot& plot);
// EMF, EPS and SVG files of the shown picture, for each format with a size; PNG
// and JPEG are not written by this program (one log line per plot).
void check_bmp(Plot& plot);

void install();

} // namespace PlotFrame
