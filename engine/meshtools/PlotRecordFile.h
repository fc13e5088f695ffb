// One plot record of a graphics-file group, and the group of a single picture:
// shared by the plot groups of the plots room and the debug pictures of the
// grid step, which lies below it.
#pragma once

class BFile;
class Drawing;

// Slot, plot number, mode, sequence, title, the count k of kind values and the
// kind (none for k = 0), then the drawing's four lists with ids 4 slot to
// 4 slot + 3.
void write_plot_record(BFile& file, int slot, int number, int mode, int sequence, const char* title,
                       int kind_count, int kind, Drawing& drawing);
