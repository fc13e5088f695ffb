/*
 * Numbers distinct nodes from 1 by pairing an ordered list with a map keyed on the node's address,
 * so equal-looking trees at different addresses stay separate.
 */
#include "trees/CSETable.h"

int CSETable::find(const Tree* node) const {
    auto it = positions.find(node);
    return it == positions.end() ? 0 : it->second;
}

int CSETable::enter(Tree* node, bool* added) {
    *added = false;
    if (int position = find(node)) return position;
    int position = count() + 1;
    if (position > max_entries) return position;
    entries.push(node);
    positions.emplace(node, position);
    *added = true;
    return position;
}

void CSETable::clear() {
    entries.release();
    positions.clear();
}
