// Symmetric reordering of a square compact matrix: the reverse Cuthill-McKee
// order of its graph and the permuted copy P A P^T.  The incomplete Cholesky
// sweeps of a matrix in this order run in a few thousand levels of hundreds of
// rows, where a mesh's own numbering can leave tens of thousands of levels of
// a few rows each.
#pragma once

#include <cstdint>
#include <vector>

class CompactMatrix;
struct SweepPieces;

// The solver cuts a reordered matrix's components of at least this many rows
// into this many slabs (fixed, a multiple of many worker counts, so that the
// factor and every result are the same for any pool).
constexpr int sweep_slabs = 24;
constexpr int min_slab_rows = 4096;

// perm[i] (i = 1..a.n; perm[0] unused) is the row of a at place i of the
// reverse Cuthill-McKee order of the graph of a's leading rows 1..k (an edge
// for every entry off the diagonal within them); rows above k keep their
// places.  Each component starts from a row of least degree (then the lowest)
// in the last level of a search from its lowest row; neighbours join in order of their degree, then
// of their row, so the order depends on the pattern alone.  With `slabs` > 1 a component of at
// least slabs * min_slab_rows rows is cut along its search levels into that
// many slabs of about equal size, each in the order above, followed by the
// single levels that separate them: no row of a slab is joined to a row of
// another slab, so the slabs' sweeps are independent.  pieces (when given)
// gets the new order's pieces: the slabs (and the components not cut), the
// separating levels, the rows above k; no stages when nothing was cut.
void reverse_cuthill_mckee(const CompactMatrix& a, int k, std::vector<int32_t>& perm, int slabs = 1,
                           int min_slab_rows = 0, SweepPieces* pieces = nullptr);

// inv[perm[i]] = i.
void invert_permutation(const std::vector<int32_t>& perm, std::vector<int32_t>& inv);
