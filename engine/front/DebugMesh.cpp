#include "front/DebugMesh.h"

#include <cstdio>

#include "mesh/CoreMesh.h"

namespace debug_mesh {

namespace {

void ask(CoreMesh& m, const char* title, bool pause) {
    fprintf(m.log_file(), "%s\n", title ? title : "");
    if (pause && m.problem) m.pause_quit(title ? title : "", 0);
}

} // namespace

void show_front(CoreMesh& m, const char* title, double, bool pause, int) {
    ask(m, title, pause);
}

void show_node_links(CoreMesh& m, int, const char* title, const DPoint3*, bool pause) {
    ask(m, title, pause);
}

void show_node_taco(CoreMesh& m, int, int, int, int, const char* title, bool pause, int) {
    ask(m, title, pause);
}

void show_cell_and_ask(CoreMesh& m, int, int, const char* title) {
    ask(m, title, true);
}

} // namespace debug_mesh
