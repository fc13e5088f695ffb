// The edges of one domain: their list, the edge makers and the bookkeeping
// that keeps joints and edges consistent.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "domain/Edge.h"
#include "domain/OwnedList.h"

class CoordinateMetric;
class JointList;
class TextLoc;
struct DomainTolerance;

class EdgeList : public OwnedList<Edge> {
public:
    explicit EdgeList(JointList* joints);
    ~EdgeList();

    JointList* joints;
    int16_t thread = 0;
    DPoint2Vector scratch; // result points of the intersection operations

    // The edge, or the internal error "INVALID EDGE ENTRY" for a number outside
    // the list.
    Edge& at(int i) const {
        if (__builtin_expect(i < 1 || i > count || !items[i], 0)) invalid_entry();
        return *items[i];
    }

    int new_edge(int start, int end, const char* name);
    int copy_edge(const Edge& e);
    // Cuts edge e at joint j (on it): e runs from j to its end, the returned
    // new edge from e's start to j.
    int split(int e, int j, DomainTolerance& tol);
    // Gives edge e new end joints (the way every change of them goes, so that the
    // index of edges by their joints stays right).
    void set_joints(int e, int start, int end);
    // Rebuilds every joint's edge list from the edges' end joints.
    void joinings();

    // Makers: each returns a signed edge number, negative when an existing
    // edge was reused with its joints in the opposite order.
    int make_line_edge(int start, int end, DomainTolerance& tol, const char* name);
    int make_arc_edge(int start, int end, int third, int form, const DPoint3& centre, double radius,
                      double angle, DomainTolerance& tol, const TextLoc* at, const char* name);
    // A vertical edge: a line between joints given in Cartesian coordinates,
    // else an arc about the metric's axis (geometry code 7: x, otherwise y).
    int make_vline_edge(int start, int end, DomainTolerance& tol, const char* name,
                        const CoordinateMetric* metric);

private:
    [[noreturn]] static void invalid_entry();
    int finish_arc_edge(int start, int end, int kind, const ArcShape& shape, DomainTolerance& tol,
                        const TextLoc* at, const char* name);
    // An existing edge of the kind joining the two joints, signed; 0 when none.
    int find_joining(int kind, int start, int end) const;
    void add_name(Edge& e, const char* name);
    // The edges by their lower end joint, in ascending order: new_edge and
    // set_joints, which alone set an edge's joints, keep it.
    std::unordered_map<int, std::vector<int>> by_joint;
    void index_edge(int e);
    void unindex_edge(int e, int start, int end);
};
