// The queues of the three-dimensional front: the flagged taco sides by angle
// and the linkable nodes by advance priority.  Each holds a superset of what
// it stands for; an entry is used only while it still matches the front (the
// side flagged with that angle, the node linkable with that priority), so the
// picks are those of the plain scans, ties to the lowest cell and side or the
// lowest node.
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

class FrontMesh;

class FrontSearch {
public:
    explicit FrontSearch(FrontMesh& f) : front(f) {}

    // Every flagged side of a live cell again.
    void rebuild_tacos();
    void add_taco(int c, int k);
    // The flagged side of least angle: cell and side, 0 when none.
    bool top_taco(int& c, int& k);
    bool tacos_built = false;

    // Every linkable node again.
    void rebuild_nodes();
    void add_node(int n);
    // The linkable node of least priority below 1e300, 0 when none.
    int top_node();
    bool nodes_built = false;

    // Forgets both queues (the numbers changed).
    void clear();

private:
    struct TacoEntry {
        double angle;
        int32_t cell;
        int32_t side;
        bool operator>(const TacoEntry& o) const {
            if (angle != o.angle) return angle > o.angle;
            if (cell != o.cell) return cell > o.cell;
            return side > o.side;
        }
    };
    struct NodeEntry {
        double priority;
        int32_t node;
        bool operator>(const NodeEntry& o) const {
            if (priority != o.priority) return priority > o.priority;
            return node > o.node;
        }
    };
    FrontMesh& front;
    std::priority_queue<TacoEntry, std::vector<TacoEntry>, std::greater<TacoEntry>> tacos;
    std::priority_queue<NodeEntry, std::vector<NodeEntry>, std::greater<NodeEntry>> nodes;
};
