// The plot page of a script job: runs the job, asks before it closes, and
// shows the run's parse errors in the editor.
#pragma once

#include "shell/GUIPage.h"

class EditPage;

class PDEPage : public GUIPage {
public:
    PDEPage(PageItem* owner, const wxPoint& position, const wxSize& size);
    ~PDEPage() override;

    EditPage* editor = nullptr;
    short thread_number = 0;

    // Releases the idle job thread into a run (0 Run, 1 Domain Review).
    void runjob(int run_mode);
    // Asks the job thread to close; an idle thread is woken for it.
    void force_close();
    // Whether the page may close now (asks the user as needed).
    bool oktoclose();
    // Worker half of task PARSERROR (any thread; waits).
    void catch_parserror(const UIPosition& at, const char* message);
    void GUIcatch_parserror(const UIPosition& at, const char* message) override;
};
