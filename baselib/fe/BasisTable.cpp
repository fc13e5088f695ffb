/*
 * Holds the rows that describe the element kinds and computes the node positions that go with
 * them. build hands the static rows to build_rows, which checks each row, allocates its two node
 * lists and refills the shared reference points; the flag that built reads is set only after that.
 * release frees the lists and clears the flag, so a later build starts afresh. The lookup
 * functions return references into basis_table, with row 0 standing for no kind, and they work
 * before build because they do not touch the node lists.
 */
#include "fe/BasisTable.h"

#include <atomic>
#include <cstdio>

#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Each code packs the fields that basis_code unpacks: 0x151 gives entity 1, number 2, ordinal 1
// and level 1, the function of vertex 2. Function f has the code at index f - 1, so the order here
// must match the node tables below.
const int16_t codes_line2[] = {0x149, 0x151, 0};
const int16_t codes_line3[] = {0x149, 0x151, 0x24C, 0};
const int16_t codes_line4[] = {0x149, 0x151, 0x24C, 0x38C, 0};
const int16_t codes_tri3[] = {0x149, 0x151, 0x159, 0};
const int16_t codes_tri6[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A, 0};
// 0x78A is side 1, ordinal 2, level 3 with the oriented bit set; 0x24A is the same side at level 2
// without that bit.
const int16_t codes_tri9[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A, 0x78A, 0x792, 0x79A, 0};
const int16_t codes_tri10[] = {0x149, 0x151, 0x159, 0x24A, 0x252, 0x25A,
                               0x78A, 0x792, 0x79A, 0x34C, 0};
const int16_t codes_tet4[] = {0x149, 0x151, 0x159, 0x161, 0};
const int16_t codes_tet10[] = {0x149, 0x151, 0x159, 0x161, 0x24B, 0x253,
                               0x25B, 0x263, 0x26B, 0x273, 0};
// Functions 5..10 and 11..16 belong to legs 1..6 at levels 2 and 3, and 17..20 to the faces, coded
// as sides 1..4. build_rows relies on the range 11..16.
const int16_t codes_tet20[] = {0x149, 0x151, 0x159, 0x161, 0x24B, 0x253, 0x25B,
                               0x263, 0x26B, 0x273, 0x78B, 0x793, 0x79B, 0x7A3,
                               0x7AB, 0x7B3, 0x34A, 0x352, 0x35A, 0x362, 0};
const int16_t codes_none[] = {0};

const double t = 1.0 / 3.0, u = 2.0 / 3.0;

// Node positions of the richest kind of each shape, by function number.
const double line_nodes[4][2] = {{1, 0}, {0, 1}, {0.5, 0.5}, {t, u}};
// Cubic side nodes follow the direction in triangle_side_vertices: function 7 belongs to side 1,
// from vertex 2 to vertex 3, and {0, t, u} lies two thirds of the way to vertex 3.
const double triangle_nodes[10][3] = {{1, 0, 0},     {0, 1, 0},     {0, 0, 1}, {0, 0.5, 0.5},
                                      {0.5, 0, 0.5}, {0.5, 0.5, 0}, {0, t, u}, {u, 0, t},
                                      {t, u, 0},     {t, t, t}};
const double triangle_alt[3][3] = {{0, u, t}, {t, 0, u}, {u, t, 0}}; // functions 7..9
const double tet_nodes[20][4] = {
    {1, 0, 0, 0},     {0, 1, 0, 0},     {0, 0, 1, 0},     {0, 0, 0, 1},     {0, 0.5, 0.5, 0},
    {0.5, 0, 0.5, 0}, {0.5, 0.5, 0, 0}, {0.5, 0, 0, 0.5}, {0, 0.5, 0, 0.5}, {0, 0, 0.5, 0.5},
    {0, t, u, 0},     {u, 0, t, 0},     {t, u, 0, 0},     {u, 0, 0, t},     {0, u, 0, t},
    {0, 0, u, t},     {0, t, t, t},     {t, 0, t, t},     {t, t, 0, t},     {t, t, t, 0}};
const double tet_alt[6][4] = {{0, u, t, 0}, {t, 0, u, 0}, {u, t, 0, 0},
                              {t, 0, 0, u}, {0, t, 0, u}, {0, 0, t, u}}; // functions 11..16

std::atomic<bool> table_built{false};

[[noreturn]] void mismatch(int row, int id) {
    char text[96];
    snprintf(text, sizeof text, "Basis Table mismatch: row %d has id %d", row, id);
    Exec_Error(text);
}

void fill_reference_points(int dimension) {
    switch (dimension) {
    case 1:
        BasisTable::cell_center[1].set(0.5, 0.5);
        BasisTable::line_midpoint.set(0.5, 0.5);
        break;
    case 2:
        BasisTable::cell_center[2].set(t, t, t);
        BasisTable::side_midpoints[1].set(0, 0.5, 0.5);
        BasisTable::side_midpoints[2].set(0.5, 0, 0.5);
        BasisTable::side_midpoints[3].set(0.5, 0.5, 0);
        break;
    case 3:
        BasisTable::cell_center[3].set(0.25, 0.25, 0.25, 0.25);
        // Face k lies opposite vertex k, so its own coordinate is 0 and the others are 1/3: face 2
        // gets (t, 0, t, t).
        for (int k = 1; k <= 4; k++) {
            for (int j = 0; j < 4; j++)
                BasisTable::face_centroids[k].lam[j] = j == k - 1 ? 0 : t;
        }
        // Functions 5..10 are the leg nodes and tet_nodes counts from 0, so leg 1 reads index 4
        // and leg 6 reads index 9.
        for (int k = 1; k <= 6; k++)
            BasisTable::leg_midpoints[k].set(tet_nodes[k + 3][0], tet_nodes[k + 3][1],
                                             tet_nodes[k + 3][2], tet_nodes[k + 3][3]);
        break;
    }
}

} // namespace

// The counts per entity must add up to function_count: tet20 has 4 vertices, 4 sides and 6 legs
// with 2 each, which makes 20. The table is not const because build_rows stores the node lists in
// it.
BasisKind basis_table[basis_kind_count] = {
    {0, 0, 0, 0, 0, 0, 0, 0, codes_none, "no_basis", nullptr, nullptr},
    {1, 1, 1, 2, 1, 0, 0, 0, codes_line2, "line2", nullptr, nullptr},
    {2, 1, 2, 3, 1, 0, 0, 1, codes_line3, "line3", nullptr, nullptr},
    {3, 1, 3, 4, 1, 0, 0, 2, codes_line4, "line4", nullptr, nullptr},
    {4, 2, 1, 3, 1, 0, 0, 0, codes_tri3, "tri3", nullptr, nullptr},
    {5, 2, 2, 6, 1, 1, 0, 0, codes_tri6, "tri6", nullptr, nullptr},
    {6, 2, 3, 9, 1, 2, 0, 0, codes_tri9, "tri9", nullptr, nullptr},
    {7, 2, 3, 10, 1, 2, 0, 1, codes_tri10, "tri10", nullptr, nullptr},
    {8, 3, 1, 4, 1, 0, 0, 0, codes_tet4, "tet4", nullptr, nullptr},
    {9, 3, 2, 10, 1, 0, 1, 0, codes_tet10, "tet10", nullptr, nullptr},
    {10, 3, 3, 20, 1, 1, 2, 0, codes_tet20, "tet20", nullptr, nullptr},
};

const int8_t triangle_side_vertices[4][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}};
const int8_t tetrahedron_leg_vertices[7][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2},
                                               {4, 1}, {4, 2}, {4, 3}};

LocalCoords BasisTable::vertices[5];
LocalCoords BasisTable::cell_center[4];
LocalCoords BasisTable::side_midpoints[4];
LocalCoords BasisTable::face_centroids[5];
LocalCoords BasisTable::leg_midpoints[7];
LocalCoords BasisTable::line_midpoint;

const BasisKind& basis_kind(int id) {
    if (id < 0 || id >= basis_kind_count) illegal_basis_id(id, "basis_kind");
    return basis_table[id];
}

// Without a thread context or its buffer, the message is formatted in a local one, so a bad id can
// be reported from such a thread too.
void illegal_basis_id(int id, const char* where) {
    TraceEntry trace(where ? where : "illegal_basis_id");
    ThreadContext* ctx = thread_context();
    char local[64];
    char* text = ctx && ctx->text ? ctx->text : local;
    const int size = ctx && ctx->text ? ThreadContext::text_size : (int)sizeof local;
    snprintf(text, size, "ILLEGAL BASIS ID=%d", id);
    Exec_Error(text);
}

// The row is d and the column p: d = 2, p = 3 gives 7, tri10. tri9 is never chosen here and has to
// be asked for by id.
const BasisKind& select_basis_kind(int d, int p) {
    static const int8_t by_order[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 7}, {0, 8, 9, 10}};
    if (d < 0 || d > 3 || p < 0 || p > 3) return basis_table[0];
    return basis_table[by_order[d][p]];
}

const BasisKind& linear_basis_kind(int d) {
    static const int8_t linear[4] = {0, line2, tri3, tet4};
    return basis_table[d >= 1 && d <= 3 ? linear[d] : 0];
}

bool BasisTable::built() {
    return table_built.load(std::memory_order_acquire);
}

void BasisTable::build() {
    TRACE_FN("BasisTable::build");
    if (built()) return;
    build_rows(basis_table, basis_kind_count);
    // Stored last and with release order, so a thread that sees true through built also sees the
    // finished lists. A build that stops in an error leaves the flag false.
    table_built.store(true, std::memory_order_release);
}

// No thread may still be using a node list, since references into the lists end here. The
// reference points keep their values.
void BasisTable::release() {
    TRACE_FN("BasisTable::release");
    release_rows(basis_table, basis_kind_count);
    table_built.store(false, std::memory_order_release);
}

void BasisTable::build_rows(BasisKind* rows, int count) {
    TRACE_FN("BasisTable::build_rows");
    for (int k = 1; k <= 4; k++)
        for (int j = 0; j < 4; j++)
            vertices[k].lam[j] = j == k - 1 ? 1 : 0;
    for (int i = 1; i < count; i++) {
        BasisKind& kind = rows[i];
        // Lookups use the id as the row index, so a row out of place would hand out the wrong
        // kind.
        if (kind.id != i) mismatch(i, kind.id);
        const int n = kind.function_count;
        // Lists from an earlier pass are reused and refilled, so a repeated call neither leaks
        // them nor allocates new ones.
        if (!kind.nodes) kind.nodes = new CountedList<LocalCoords>(n, n);
        if (!kind.alt_nodes) kind.alt_nodes = new CountedList<LocalCoords>(n, n);
        CountedList<LocalCoords>& main = *kind.nodes;
        CountedList<LocalCoords>& alt = *kind.alt_nodes;
        switch (kind.id) {
        case line2:
        case line3:
        case line4:
            for (int f = 1; f <= n; f++)
                main[f].set(line_nodes[f - 1][0], line_nodes[f - 1][1]);
            break;
        case tri3:
        case tri6:
        case tri9:
        case tri10:
            for (int f = 1; f <= n; f++)
                main[f].set(triangle_nodes[f - 1][0], triangle_nodes[f - 1][1],
                            triangle_nodes[f - 1][2]);
            break;
        case tet4:
        case tet10:
        case tet20:
            for (int f = 1; f <= n; f++)
                main[f].set(tet_nodes[f - 1][0], tet_nodes[f - 1][1], tet_nodes[f - 1][2],
                            tet_nodes[f - 1][3]);
            break;
        default: {
            char text[64];
            snprintf(text, sizeof text, "ILLEGAL BASIS SELECTOR. id %d", kind.id);
            Exec_Error(text);
        }
        }
        fill_reference_points(kind.dimension);
        // Only the cubic edge functions have nodes that depend on direction; the other entries of
        // alt stay equal to main. The blocks below overwrite functions 7..9 or 11..16.
        for (int f = 1; f <= n; f++)
            alt[f] = main[f];
        if (kind.id == tri9 || kind.id == tri10)
            for (int f = 7; f <= 9; f++)
                alt[f].set(triangle_alt[f - 7][0], triangle_alt[f - 7][1], triangle_alt[f - 7][2]);
        if (kind.id == tet20)
            for (int f = 11; f <= 16; f++)
                alt[f].set(tet_alt[f - 11][0], tet_alt[f - 11][1], tet_alt[f - 11][2],
                           tet_alt[f - 11][3]);
    }
}

void BasisTable::release_rows(BasisKind* rows, int count) {
    TRACE_FN("BasisTable::release_rows");
    for (int i = 1; i < count; i++) {
        BasisKind& kind = rows[i];
        if (kind.id != i) mismatch(i, kind.id);
        delete kind.nodes;
        delete kind.alt_nodes;
        // The null pointers make a second release do nothing here and tell build_rows to allocate
        // again.
        kind.nodes = kind.alt_nodes = nullptr;
    }
}
