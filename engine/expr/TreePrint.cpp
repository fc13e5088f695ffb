// Tree printers: one-line script form and the debug listing.
#include "expr/Tree.h"
#include "runtime/ExecError.h"

void Tree::pretty_print(const Tree*, FILE*, const char*, const char*) {
    Exec_Error("Tree::pretty_print not available yet");
}
// Writes an empty string, and only when the buffer has room for the terminator; with size 0 dest
// is not touched.
void Tree::dlabel(char* dest, size_t size, const char*, int, int, int, int) {
    if (size) dest[0] = 0;
}
void Tree::dump(const Tree*, FILE*, const char*) {
    Exec_Error("Tree::dump not available yet");
}
void Tree::print_leaf_name(const Tree*, const char*, int, FILE*) {}
void Tree::dump_node(const Tree*, FILE*, int, int) {}
void Tree::dump_leaf_label(const Tree*, FILE*, int, int, const char*, const char*) {}
