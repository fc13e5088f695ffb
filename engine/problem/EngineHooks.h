// Stage entry points that the job spine calls through slots, so that a test or
// a front end can stand in for a stage.  job/PDEThread.cpp fills them with the
// script room's functions; a null slot makes the stage "not available".
#pragma once

class PDEData;
class SymNode;

struct EngineHooks {
    // Runs the script reader over the problem's script (the parse step and the
    // parser are the script room's); null: parsing is not available.
    void (*parse_script)(PDEData& pd) = nullptr;
    // The symbol number of a script symbol found by name.
    int (*symbol_number)(const SymNode* node) = nullptr;
    // ASK USER: the number the user enters (the front end's number entry); null: the
    // statement is refused.
    double (*ask_number)(PDEData& pd, const char* title, const char* prompt,
                         double value) = nullptr;
};

extern EngineHooks engine_hooks;
