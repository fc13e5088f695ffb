// Stage entry points that the job spine calls through slots, so that a test or
// a front end can stand in for a stage.  job/PDEThread.cpp fills them with the
// script room's functions; a null slot makes the stage "not available".
#pragma once

#include <string>

class CompMesh;
class Evaluator;
class PDEData;
class Transfer;
class SymNode;
class Tree;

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
    // Reads the file of the problem's transfer request `number` into its
    // transfer readers (the reader takes the request's number); false with
    // error holding the message when the file does not open or is not a valid
    // transfer file.  Null: transfer files are not available.
    bool (*read_transfer)(PDEData& pd, int number, std::string& error) = nullptr;
    // The value of an item of a transfer file read by the run (an `xferval`
    // leaf) at the evaluator's point; pull moves the search point 0.1%
    // towards the cell.  Null: transfer files are not available.
    double (*transfer_value)(Evaluator& ev, const Tree* node, bool pull) = nullptr;
    // 1 when item `item` of transfer `transfer` of the problem is a field, 0
    // when it is a value, -1 when the problem has no such item.
    int (*transfer_field)(const PDEData& pd, int transfer, int item) = nullptr;
    // Imports the mesh of a read transfer file into the mesh (the grid step's
    // import; trap on: a mismatch is a script error, off: false).  Null: mesh
    // import is not available.
    bool (*import_mesh)(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap) = nullptr;
    // Takes the variables of the restart file the script names (RESTART) as the
    // current solution; false when it names none.  Null: restarts are not
    // available.
    bool (*import_restart)(PDEData& pd) = nullptr;
    // Repeats the side panel's last status view after the mesh changed; null: no
    // status view (the console program).
    void (*redraw_status_mesh)(PDEData& pd) = nullptr;
};

extern EngineHooks engine_hooks;
