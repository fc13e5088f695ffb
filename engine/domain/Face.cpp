#include "domain/Face.h"

#include "domain/Edge.h"
#include "expr/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

Face::~Face() {
    Tree::free_tree(&function);
    Tree::free_tree(&normal);
}

int Face::attach_region(int r) {
    if (left == r) return -1;
    if (right == r) return 1;
    if (left == 0) {
        left = r;
        return -1;
    }
    if (right == 0) {
        right = r;
        return 1;
    }
    return 0;
}

int FaceList::add(int shape) {
    Face* f = new Face;
    f->number = count + 1;
    f->shape = shape;
    f->loops.name = "loops";
    f->bloops.name = "bloops";
    f->spaces.name = "fspaces";
    return append(f);
}

void Face::edge_function(const Edge& e) {
    TRACE_FN("Face::edge_function");
    switch (e.kind) {
    case edge_line:
    case edge_arc:
    case edge_erc:
    case edge_cubic:
    case edge_implicit:
        Exec_Error("Face::edge_function needs the expression simplifier, classifier and "
                   "differentiator, which are not available in this build");
    default:
        Exec_Error("Illegal Boundary Shape");
    }
}

void Face::axiface_function(int) {
    TRACE_FN("Face::axiface_function");
    Exec_Error("Face::axiface_function needs the expression simplifier, classifier and "
               "differentiator, which are not available in this build");
}
