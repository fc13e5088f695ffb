/*
 * Starts the parse's records and, at their end, frees three trees they own.
 */
#include "reader/ParseRecords.h"

#include "trees/Tree.h"

ParseRecords::ParseRecords() {
    gvaractive.name = "gvaractive";
}

ParseRecords::~ParseRecords() {
    Tree::free_tree(&halt_condition);
    Tree::free_tree(&eigen_guess);
    Tree::free_tree(&optimisation.objective);
}
