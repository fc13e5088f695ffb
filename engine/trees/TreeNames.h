// What the tree printers and Tree::CoordTag need of the problem: its names.
// The problem bound to the calling thread implements this interface; with
// nothing bound the printers use fixed labels.  Also the printing switches.
#pragma once

#include <atomic>

class BString;

class TreeNames {
public:
    virtual ~TreeNames();
    // Entry n (1 to 10) of the coordinate-name table; null when there is none.
    virtual const BString* coordinate_entry(int n) const = 0;
    // Name of variable v; null when the problem has no variable-name table.
    virtual const char* variable_name(int v) const = 0;
    // Name of summation variable n; null when unknown.
    virtual const char* sum_variable_name(int n) const = 0;
    // Name of user function f and of its argument a; null when f is not a user function.
    virtual const char* function_name(int f) const = 0;
    virtual const char* function_arg_name(int f, int a) const = 0;
};

// The names of the problem bound to the calling thread (null when none).
const TreeNames* bound_tree_names();
// Binds names to the calling thread (null unbinds); returns the previous binding.
const TreeNames* bind_tree_names(const TreeNames* names);

// Binds names for a scope.
class TreeNamesScope {
public:
    explicit TreeNamesScope(const TreeNames* names) : previous(bind_tree_names(names)) {}
    ~TreeNamesScope() { bind_tree_names(previous); }
    TreeNamesScope(const TreeNamesScope&) = delete;
    TreeNamesScope& operator=(const TreeNamesScope&) = delete;

private:
    const TreeNames* previous;
};

// Process-wide printing switches, all off at start, set from the script.
struct TreePrintSwitches {
    static std::atomic<bool> trees;          // DEBUG TREES: coordinates print their number
    static std::atomic<bool> tree_addresses; // DEBUG TREEADRESSES: listings print node addresses
    static std::atomic<bool> coord_suffix;   // SELECT COORD_SUFFIX: derivative labels carry "_n"
};
