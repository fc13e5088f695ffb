// The console program's start-up, task loop and shutdown.
#pragma once

namespace Morvane {

// The start-up; false when the program is to end without a loop (the script is
// missing), with the exit code set.
bool OnInit(int argc, char** argv);
int OnRun();
int OnExit();

// The program's exit code: 0 for a normal end, 1 for no argument, 2 when the
// script is missing, the job could not start or the run failed, 3 when the run
// ended but a solve stopped without meeting its convergence test.
int exit_code();

} // namespace Morvane
