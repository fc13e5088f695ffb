// Entry points of the expression room that the job spine calls on every thread
// of a run: a thread's evaluator set and its binding to the problem handle.
// Null until the expression room installs them; a thread then has no set.
#pragma once

class EvaluatorSet;
class PDEData;
class SymNode;

struct EngineHooks {
    // Runs the script reader over the problem's script (the parse-time store
    // and parser are the script room's); null: parsing is not available.
    void (*parse_script)(PDEData& pd) = nullptr;
    // The symbol number of a script symbol found by name.
    int (*symbol_number)(const SymNode* node) = nullptr;
    EvaluatorSet* (*new_evaluator_set)() = nullptr;
    void (*bind_evaluator_set)(EvaluatorSet* set, PDEData** handle) = nullptr;
    void (*delete_evaluator_set)(EvaluatorSet* set) = nullptr;
};

extern EngineHooks engine_hooks;
