// The drawing operations that run on the task thread: writing a drawing's
// lists to the graphics file, exporting it as a vector file, and swapping,
// merging and freeing page lists.
#pragma once

struct Task;

// Installs the drawing library's task hook: off the task thread, a drawing
// operation is pushed onto the task queue and its thread waits until it ran.
void install_drawing_task_hook();
// Runs tasks 24 (WRITEPLOT), 43, 44 and 45 (SWAPLISTS, MERGELISTS,
// ERASELISTS) and 50 (EXPORTDRAWING: the drawing, the file name as second
// pointer, the format, and width x 256 + base line width); false for any
// other code.
bool run_drawing_task(Task& task);
