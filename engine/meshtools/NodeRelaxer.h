// The per-node work of relaxation: a node moves, by Newton steps, to where
// its distances to the sides (2-D) or faces (3-D) opposite it in its cells,
// in units of the local cell scale, balance the energy
//     sum_j exp(-a u_j) + k u_j^2,
// each term smallest at u_j = 1.  One relaxer serves a whole relaxation run;
// its buffers grow with the largest node ring met and are reused.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "linalg/DMatrix.h"

class CoreMesh;

// Node n's scale in a per-node table; 1 without a table or past its end.
inline double node_scale(const DVector* scales, int n) {
    return scales && n <= scales->length() ? scales->elem[n] : 1.0;
}

class NodeRelaxer {
public:
    // Newton steps of one node; a node whose step is still above the
    // tolerance after them keeps its position from before.
    static constexpr int newton_limit = 50;

    CoreMesh& mesh;
    int32_t iterations = 0; // Newton steps taken for the last node
    double stiffness;
    double a = 0, k = 0; // exponent and quadratic weight from the stiffness

    NodeRelaxer(CoreMesh& m, double stiffness = 4);
    NodeRelaxer(const NodeRelaxer&) = delete;
    NodeRelaxer& operator=(const NodeRelaxer&) = delete;

    // Moves node n of a triangle mesh; scales per node or none, weight x.
    void move2(int n, const DVector* scales, double x);
    // Moves node n of a tetrahedral mesh.
    void move3(int n, const DVector* scales, double x);
    // The nodes of the cells of the node last moved by move3 besides itself.
    const LVector& last_ring() const { return ring; }

private:
    DMatrix system; // 3-D Newton matrix
    LVector ring;   // the nodes of the cells' opposite faces, once, in order of meeting

    // The triangle path: per cell of the node its opposite side's unit normal
    // (x, y), offset, scale and outer product, and its two nodes; the ring's
    // nodes and positions.  Flat, grown to the largest node met.
    struct Side2 {
        double nx, ny, offset, scale, xx, xy, yy;
        int32_t p, q;
    };
    std::vector<Side2> sides2;
    std::vector<int32_t> ring2;
    std::vector<DPoint3> ring2_at;
    void newton2(int n, int cells, double tolerance);

    // The tetrahedral path per cell of the node: its opposite face's nodes
    // (three a cell); in columns of one entry a cell (the count rounded up to
    // even, the spare entry a face with no ring nodes) the faces' unit normals
    // (x, y, z), offsets, the places of their nodes in the ring (-1 for none)
    // and the cells' scales h and h^2; per cell the sums' coefficients
    // (normal x y z z, outer product xx xy xz yy yz zz).
    std::vector<int32_t> face_nodes;
    std::vector<double> face_cols;
    std::vector<double> face_rows;
    std::vector<double> ring_at; // the ring's positions, x y z a node
    std::vector<double> terms;   // per cell: u, exp(-a u), then the gradient and Hessian weights
    // The ring's nodes to their places (0-based), one entry a mesh node,
    // which counts only from this node's generation on.
    struct Place {
        uint32_t generation = 0;
        int32_t place = 0;
    };
    std::vector<Place> places;
    uint32_t generation = 0;
    // Empties the ring's table.
    void start_ring();
    // Entries per column: the cells rounded up to even.
    static size_t face_stride(int cells) { return (size_t(cells) + 1) & ~size_t(1); }
    // The buffers sized for a node of this many cells.
    void size_faces(int cells);
    // The ring cap of cell j: h_j lowered to sqrt(mean of e_r^2) over the
    // ring nodes off its opposite face.
    void cap_by_ring(int cells);
    // Newton steps from node n's position until one is at most the
    // tolerance; step(P, d) gives the step d at P, false where the system is
    // singular (the node stays where it is then).
    template <class Step> void iterate(int n, double tolerance, Step step);
    // The tetrahedral iteration.
    void newton3(int n, int cells, double tolerance);
};
