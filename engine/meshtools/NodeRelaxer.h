// The per-node work of relaxation: a node moves, by Newton steps, to where
// its distances to the sides (2-D) or faces (3-D) opposite it in its cells,
// in units of the local cell scale, balance the energy
//     sum_j exp(-a u_j) + k u_j^2,
// each term smallest at u_j = 1.  One relaxer serves a whole relaxation run;
// its buffers grow with the largest node ring met and are reused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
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

// What move3 gathers of a node from its cells and the scales, whatever the
// positions: its ring, the places of its faces' nodes in the ring, its
// cells' scales and its tolerance.  Kept for the node's later moves, so it
// holds while no cell of the mesh and no scale (nor the weight) changes: one
// relaxation run.  A node is given room before it moves (one thread); moves
// side by side then each write only their own node's entry.
class GatherMemo {
public:
    explicit GatherMemo(int nodes) : index(size_t(nodes) + 1, -1) {}
    // Room for the entries of these nodes with their cells as they are (once a node).
    void reserve(const CoreMesh& m, const int32_t* nodes, size_t count);
    // Whether node n's entry is filled.
    bool holds(int n) const {
        return index[size_t(n)] >= 0 && entries[size_t(index[size_t(n)])].ring >= 0;
    }
    // Asks ahead for the positions of a filled entry's ring; false for none.
    bool ask_ahead(const CoreMesh& m, int n) const;

private:
    friend class NodeRelaxer;
    struct Entry {
        size_t scale_at = 0, ring_at = 0, slot_at = 0; // where its parts start
        int32_t cells = 0, room = 0;                   // its cells, the ring nodes it has room for
        int32_t ring = -1;                             // the ring nodes, -1 until filled
        double tolerance = 0;
    };
    // An array grown without filling its new part: each entry is written
    // before it is read.
    template <class T> struct Store {
        std::unique_ptr<T[]> items;
        size_t size = 0, capacity = 0;
        T* data() { return items.get(); }
        const T* data() const { return items.get(); }
        void resize(size_t n) {
            if (n > capacity) {
                capacity = std::max(n, 2 * capacity);
                T* grown = new T[capacity];
                std::copy_n(items.get(), size, grown);
                items.reset(grown);
            }
            size = n;
        }
    };
    std::vector<int32_t> index; // per node its entry, -1 for none
    std::vector<Entry> entries;
    Store<double> scales; // h a cell
    Store<int32_t> rings; // the ring's nodes
    Store<int16_t> slots; // per face node its place (-1 for none), face by face a column
};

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
    // Moves node n of a tetrahedral mesh; with a memo, what it gathered of
    // the node before is taken from there (and kept there where it has room).
    void move3(int n, const DVector* scales, double x, GatherMemo* memo = nullptr);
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
    // even, the spare entry a face with no ring nodes) the places of the
    // faces' nodes in the ring (-1 for none), and the faces' unit normals
    // (x, y, z), offsets and the cells' scales h and h^2; per cell the sums'
    // coefficients (normal x y z z, outer product xx xy xz yy yz zz).
    std::vector<int32_t> face_nodes;
    std::vector<int16_t> face_slots;
    std::vector<double> face_cols;
    std::vector<double> face_rows;
    std::vector<double> ring_at; // node 0's position, then the ring's, x y z a node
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
    // Gathers node n's ring, its faces' places and nodes and its cells'
    // scales; the tolerance.
    double gather3(int n, int cells, const DVector* scales, double x);
    // The ring cap of cell j: h_j lowered to sqrt(mean of e_r^2) over the
    // ring nodes off its opposite face (their positions in ring_at).
    void cap_by_ring(int cells, const int16_t* places);
    // Newton steps from node n's position until one is at most the
    // tolerance; step(P, d) gives the step d at P, false where the system is
    // singular (the node stays where it is then).
    template <class Step> void iterate(int n, double tolerance, Step step);
    // The tetrahedral iteration.
    void newton3(int n, int cells, double tolerance);
};
