// The interactive program's application object: start-up (logs, per-user
// folder, settings, tables, preferences, windows, the file named on the
// command line), the main loop and the ordered shutdown.
#pragma once

#include <wx/app.h>

class Morvane : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    // The start-up's own result: false when it ended the program before its loop.
    bool started = false;

private:
    // Opens the file named on the command line; false when the program is to end.
    bool open_named(const char* named);
};

// The program's whole life for an application object already made the
// instance: start-up, loop and shutdown; the exit code (1 when the start-up
// ended the program).
int run_program(int argc, char** argv);
