// The element basis kinds: for each shape and order the hierarchical functions,
// the mesh entity each lives on, its level and its reference node position.
// The rows are static; the node tables are filled once at start-up and then
// only read, by every thread, without locks.
#pragma once

#include <cstdint>

#include "containers/CountedList.h"
#include "fe/LocalCoords.h"

// Magnitude of the edge orientation factors of the cubic edge functions.
constexpr double edge_orientation_factor = 10.392633701232565;

// Function code fields.
namespace basis_code {
enum Entity : int { vertex = 1, side = 2, leg = 3, cell = 4 };
inline int entity(int code) {
    return code & 7;
}
inline int number(int code) {
    return (code >> 3) & 7;
}
inline int ordinal(int code) {
    return (code >> 6) & 3;
}
inline int level(int code) {
    return (code >> 8) & 3;
}
inline bool oriented(int code) {
    return (code >> 10) & 1;
}
} // namespace basis_code

struct BasisKind {
    int32_t id;
    uint8_t dimension;
    uint8_t order;
    uint8_t function_count;
    uint8_t per_vertex;
    uint8_t per_side;
    uint8_t per_leg;
    uint8_t per_cell;
    const int16_t* codes; // function_count codes, then 0
    char name[12];
    CountedList<LocalCoords>* nodes;     // 1..function_count; filled by BasisTable::build
    CountedList<LocalCoords>* alt_nodes; // positions for reversed edges
};

enum BasisId : int {
    no_basis = 0,
    line2 = 1,
    line3 = 2,
    line4 = 3,
    tri3 = 4,
    tri6 = 5,
    tri9 = 6,
    tri10 = 7,
    tet4 = 8,
    tet10 = 9,
    tet20 = 10,
    basis_kind_count = 11
};

extern BasisKind basis_table[basis_kind_count];

// The row of a kind number; "ILLEGAL BASIS ID=%d" outside 0..10.
const BasisKind& basis_kind(int id);
// "ILLEGAL BASIS ID=%d", formatted in the thread's message buffer; where, when
// given, is registered as the raising function.
[[noreturn]] void illegal_basis_id(int id, const char* where = nullptr);
// The kind of dimension d and order p (tri10 for cubic triangles); kind 0 when
// either is 0 or out of range.
const BasisKind& select_basis_kind(int d, int p);
// line2, tri3 or tet4; kind 0 for another dimension.
const BasisKind& linear_basis_kind(int d);

class BasisTable {
public:
    // Node tables of kinds 1..10 and the reference points; a second call while
    // built does nothing.
    static void build();
    // Frees the node tables of kinds 1..10.
    static void release();
    static bool built();

    // The same on a given row array (row i must have id i).
    static void build_rows(BasisKind* rows, int count);
    static void release_rows(BasisKind* rows, int count);

    // Reference points, 1-based.
    static LocalCoords vertices[5];       // vertex k has lam k = 1
    static LocalCoords cell_center[4];    // by dimension
    static LocalCoords side_midpoints[4]; // triangle sides
    static LocalCoords face_centroids[5]; // tetrahedron faces
    static LocalCoords leg_midpoints[7];  // tetrahedron legs
    static LocalCoords line_midpoint;
};

// Vertices (start, end) of triangle side k and tetrahedron leg k, 1-based.
extern const int8_t triangle_side_vertices[4][2];
extern const int8_t tetrahedron_leg_vertices[7][2];
