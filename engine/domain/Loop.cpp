/*
 * Prints loops and maintains their list, in which each loop is an ordered set of edge numbers. New
 * loops, copies included, get the next number and the thread number the list recorded when it was
 * constructed.
 */
#include "domain/Loop.h"

#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

void Loop::print_loop(FILE* f, const char* text, int dimension) const {
    std::fprintf(f, "%dD Loop%5d %s has %4d Edges", dimension, number, text ? text : "",
                 edges.length());
    if (sheet > 0) std::fprintf(f, " on Sheet %3d", sheet);
    if (layer > 0) std::fprintf(f, " on Layer %3d", layer);
    if (!name.empty()) std::fprintf(f, ", name=\"%s\"", name.c_str());
    std::fprintf(f, "\n%*s", 17, "");
    int n = edges.length();
    for (int i = 1; i <= n; ++i) {
        std::fprintf(f, "%5d", edges[i]);
        // A new line starts after every tenth edge, but not after the last one, so 20 edges fill
        // two lines with no blank third.
        if (i % 10 == 0 && i < n) std::fprintf(f, "\n%*s", 17, "");
    }
    std::fprintf(f, "\n");
}

LoopList::LoopList() : thread((int16_t)thread_number()) {}

int LoopList::new_loop() {
    Loop* l = new Loop;
    l->number = count + 1;
    l->thread = thread;
    l->edges.name = "loopedges";
    return append(l);
}

int LoopList::copy_loop(const Loop& o) {
    int n = new_loop();
    Loop& l = *items[n];
    l.base = o.base;
    l.layer = o.layer;
    l.sheet = o.sheet;
    l.name = o.name;
    l.edges.copy(o.edges);
    return n;
}

void LoopList::add_edge(int loop, int edge) {
    Loop* l = (*this)[loop];
    if (!l) Exec_Error("INVALID LOOP ENTRY");
    // An edge the loop already holds is not entered again.
    l->edges.add_unique(edge);
}

int LoopList::find_name(const char* name) const {
    // An empty name matches nothing, so unnamed loops are never found; among equal names the
    // lowest loop number wins.
    if (!name || !*name) return 0;
    for (int i = 1; i <= count; ++i)
        if (!items[i]->name.empty() && items[i]->name.compare(name) == 0) return i;
    return 0;
}
