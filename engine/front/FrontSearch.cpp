/*
 * Keeps two heaps by lazy deletion: a change in the front adds a new entry and leaves the old one,
 * and the picks drop entries from the top until one equals the values now in the front's tables. A
 * pick leaves its entry in the heap, so the caller must clear the flag or change the value to get
 * a different one. The rebuilds start from the tables alone and set the marks that FrontMesh
 * checks before it adds entries.
 */
#include "front/FrontSearch.h"

#include "front/FrontMesh.h"

void FrontSearch::clear() {
    tacos = {};
    nodes = {};
    tacos_built = nodes_built = false;
}

void FrontSearch::rebuild_tacos() {
    std::vector<TacoEntry> all;
    for (int c = 1; c <= front.ncells; c++) {
        if (!front.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++)
            if (front.taco_flag(c, k)) all.push_back({front.taco_angle(c, k), c, k});
    }
    tacos = decltype(tacos)(std::greater<TacoEntry>(), std::move(all));
    tacos_built = true;
}

void FrontSearch::add_taco(int c, int k) {
    if (front.taco_flag(c, k)) tacos.push({front.taco_angle(c, k), c, k});
}

bool FrontSearch::top_taco(int& c, int& k) {
    while (!tacos.empty()) {
        const TacoEntry& e = tacos.top();
        if (e.cell <= front.ncells && front.is_live_cell(e.cell) &&
            front.taco_flag(e.cell, e.side) && front.taco_angle(e.cell, e.side) == e.angle) {
            c = e.cell;
            k = e.side;
            return true;
        }
        tacos.pop();
    }
    c = k = 0;
    return false;
}

void FrontSearch::rebuild_nodes() {
    std::vector<NodeEntry> all;
    for (int n = 1; n <= front.nnodes; n++)
        if (front.linkable.elem[n]) {
            const double p = front.nodescale.elem[n] * front.solidang.elem[n];
            // A product of 1e300 or more, or one that is not a number, fails this test and stays
            // out.
            if (p < 1e300) all.push_back({p, n});
        }
    nodes = decltype(nodes)(std::greater<NodeEntry>(), std::move(all));
    nodes_built = true;
}

void FrontSearch::add_node(int n) {
    if (n < 1 || n > front.nnodes || !front.linkable.elem[n]) return;
    const double p = front.nodescale.elem[n] * front.solidang.elem[n];
    if (p < 1e300) nodes.push({p, n});
}

int FrontSearch::top_node() {
    while (!nodes.empty()) {
        const NodeEntry& e = nodes.top();
        const int n = e.node;
        if (n <= front.nnodes && front.linkable.elem[n] &&
            front.nodescale.elem[n] * front.solidang.elem[n] == e.priority)
            return n;
        nodes.pop();
    }
    return 0;
}
