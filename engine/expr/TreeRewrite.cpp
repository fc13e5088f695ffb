// Small in-place rewriting steps.
#include "expr/Tree.h"
#include "runtime/ExecError.h"

// Control leaves through Exec_Error, so no value comes back and the tree passed in is neither
// changed nor freed; the same holds for the functions below.
Tree* Tree::distribute_left(Tree*) {
    Exec_Error("not available yet");
}
Tree* Tree::distribute_right(Tree*) {
    Exec_Error("not available yet");
}
Tree* Tree::sum_components(Tree*) {
    Exec_Error("not available yet");
}
bool Tree::convert_time_derivatives(Tree*) {
    Exec_Error("not available yet");
}
bool Tree::keep_plain_basis_terms(Tree*) {
    Exec_Error("not available yet");
}
bool Tree::strip_time_derivative(Tree*) {
    Exec_Error("not available yet");
}
bool Tree::coefficient_of(Tree*, int, int, int) {
    Exec_Error("not available yet");
}
void Tree::eigenvalues_to_unit(Tree*) {
    Exec_Error("not available yet");
}
void Tree::basis_to_unit(Tree*) {
    Exec_Error("not available yet");
}
Tree* Tree::find_coordinate_derivative(Tree*, int) {
    Exec_Error("not available yet");
}
