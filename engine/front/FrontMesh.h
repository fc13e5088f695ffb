// The working mesh of the advancing-front generators: a core mesh whose cells
// are the still open pieces of the front (directed segments in two
// dimensions), each front node standing for one node of the target mesh (its
// parent).  The generator makes the real cells in the target mesh and keeps
// the front bounding what is left to fill.
#pragma once

#include <cstdint>
#include <functional>

#include "containers/LVector.h"
#include "mesh/CoreMesh.h"

class CompMesh;
class Domain;

class FrontMesh : public CoreMesh {
public:
    // The target mesh and the generator's domain; not owned.
    CompMesh* target = nullptr;
    Domain* front_domain = nullptr;
    int32_t region_number = 0;
    double acceptance_factor = 0.5;
    double step_factor = 1;
    double max_taco_angle = 1.75, min_taco_angle = 0;
    uint8_t node_boxes = 0, reject_facelink = 1;
    uint8_t front_debug = 0;
    // The target node each front node stands for.
    LVector parent;
    BString caption;
    // Told of every segment whose end remove() moves.
    std::function<void(int segment)> segment_changed;

    // The problem's EXCLUDERANGE, REJECT_FACELINK and FRONTMESH debug level
    // (their run defaults without a problem).
    FrontMesh(void* problem, bool node_boxes, bool reject_facelink, double max_taco,
              double min_taco);
    ~FrontMesh() override;

    void more_nodes(int n, int cap) override;
    int new_node(const DPoint3& p, int bdid) override;
    void copy_node(int to, int from) override;
    int print_node_extra(FILE* f, int n, int width) override;
    void test_interrupt() override;
    void pause_quit(const char* message, int code) override;

    // The per-node table sized to the node count (its capacity the node
    // table's).
    void node_resize();
    // Nodes, then cells compressed; whether anything was removed.
    bool front_compress2();
    // Segment c (p to q) removed with its first node p: the segment before
    // it runs on to q.
    void remove(int c);
    // The named nodes (0 or dead: skipped) cleaned of zero-length segments
    // and of places where the front doubles back on itself.
    void null_check(int a, int b, int c, int d, int e, int f);

    // The segments entering and leaving front node n (0 when absent).
    int incoming(int n) const;
    int outgoing(int n) const;

private:
    void null_check1(int n);
};
