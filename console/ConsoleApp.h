// The console program's start-up, task loop and shutdown.
#pragma once

namespace Morvane {

// The start-up; false when the program is to end without a loop (the command
// line names no script to run), with the exit code set.
bool OnInit(int argc, char** argv);
int OnRun();
int OnExit();

// The program's exit code: 0 for a normal end, 1 when the command line names no
// script to run (no argument, an unknown switch, a help request, a missing,
// empty or non-file script), 2 when the job could not start or the run failed.
int exit_code();

// The one line of usage: the switches and what they do.
extern const char* usage_line;

} // namespace Morvane
