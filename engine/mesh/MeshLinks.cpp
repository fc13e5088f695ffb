// Element choice, neighbour resolution, the side and leg builds, boundary
// inference and the link patch primitives.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "mesh/CoreMesh.h"
#include "mesh/ListScan.h"
#include "domain/Domain.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// Indexed by dimension and then order, so [2][2] is tri6; row and column 0 only make the indices
// start at 1.
const int element_kinds[4][4] = {
    {0, 0, 0, 0}, {0, line2, line3, line4}, {0, tri3, tri6, tri10}, {0, tet4, tet10, tet20}};

// A dimension or order outside 1..3 gives entry 0 of the table instead of an index out of range.
const BasisKind& element_kind(int d, int p) {
    if (d < 1 || d > 3 || p < 1 || p > 3) return basis_table[0];
    return basis_table[element_kinds[d][p]];
}

// Entries grouped by a node bucket (0..nodes) and a key within the bucket: a
// counting sort on the bucket, then an insertion sort of each (short) bucket,
// so equal (bucket, key) entries are contiguous and keep the order they were
// made in.  Linear in the entries for meshes whose node cell lists are short.
// The entries are made twice (counted, then placed), so no list of them is
// held besides the sorted one, and they are packed: 12 bytes for a 64-bit key
// and an item, 8 bytes for a side of a triangle.
struct KeyEntry {
    // Two 32-bit halves keep the entry at 12 bytes; a single 64-bit member would raise its
    // alignment and pad it to 16.
    uint32_t hi, lo; // the key's upper and lower halves
    int32_t item;
    KeyEntry() = default;
    KeyEntry(uint64_t key, int32_t i) : hi(uint32_t(key >> 32)), lo(uint32_t(key)), item(i) {}
    uint64_t key() const { return uint64_t(hi) << 32 | lo; }
    // The order within a bucket (equal keys keep their order: the sort is stable).
    uint64_t order() const { return key(); }
};

// A directed triangle side: the higher node, whether the side runs upward, and
// the item (cell * 4 + side), in the order of (node, direction, item).  Items
// grow in the order sides are made, so the order is the stable one.
struct SideEntry {
    // Bits 0 to 31 hold the item, bit 32 the direction and the bits above the higher node, so
    // comparing the whole word compares node, direction and item in turn. Cell 5, side 2 is item
    // 22, read back as 22 >> 2 = 5 and 22 & 3 = 2.
    uint64_t bits;
    SideEntry() = default;
    SideEntry(int hi, bool up, int32_t item)
        : bits(uint64_t(uint32_t(hi)) << 33 | uint64_t(up) << 32 | uint32_t(item)) {}
    int hi() const { return int(bits >> 33); }
    int up() const { return int(bits >> 32) & 1; }
    int32_t item() const { return int32_t(uint32_t(bits)); }
    uint64_t order() const { return bits; }
};

bool same_key(const KeyEntry& a, const KeyEntry& b) {
    return a.key() == b.key();
}

// An array of entries sorted within buckets, laid out once by the constructor. The generator must
// emit the same entries in both passes: the first fixes how much room each bucket has, and a
// different second pass would write into other buckets or past the end.
template <class Entry> struct Grouped {
    std::unique_ptr<Entry[]> sorted;
    std::vector<int32_t> start; // bucket b holds sorted[start[b] .. start[b + 1] - 1]
    int buckets = 0;

    // make(emit) calls emit(bucket, entry) for every entry, the same way each
    // time; a bucket outside 0..buckets goes to bucket 0.
    template <class Make> Grouped(int nodes, Make make) : buckets(nodes) {
        auto clamp = [nodes](int b) { return b < 0 || b > nodes ? 0 : b; };
        // Counts go two places up so that the placing pass can use start[b + 1] as bucket b's
        // write position and leave it at the bucket's end. Counts 2, 1, 3 are stored as 0,0,2,1,3,
        // sum to 0,0,2,3,6 and finish as 0,2,3,6,6, where bucket 1 is [2, 3).
        start.assign(size_t(nodes) + 3, 0);
        make([&](int b, const Entry&) { ++start[size_t(clamp(b)) + 2]; });
        for (size_t k = 2; k < start.size(); k++)
            start[k] += start[k - 1];
        sorted.reset(new Entry[size_t(start.back()) + 1]);
        make([&](int b, const Entry& e) { sorted[size_t(start[size_t(clamp(b)) + 1]++)] = e; });
        for (int b = 0; b <= nodes; b++) {
            Entry* first = sorted.get() + start[size_t(b)];
            const int n = start[size_t(b) + 1] - start[size_t(b)];
            for (int i = 1; i < n; i++) {
                const Entry x = first[i];
                int j = i - 1;
                // Only strictly larger entries move, so equal ones stay in the order they were
                // emitted.
                while (j >= 0 && first[j].order() > x.order()) {
                    first[j + 1] = first[j];
                    --j;
                }
                first[j + 1] = x;
            }
        }
    }
    const Entry& operator[](int i) const { return sorted[size_t(i)]; }
    Entry& operator[](int i) { return sorted[size_t(i)]; }

    // Calls f(bucket, first, end) for every run [first, end) of entries of
    // buckets lo..hi on which same(a, b) holds.
    template <class Same, class F> void for_each_group(int lo, int hi, Same same, F f) const {
        for (int b = lo; b <= hi; b++)
            for (int i = start[size_t(b)]; i < start[size_t(b) + 1];) {
                int j = i + 1;
                while (j < start[size_t(b) + 1] && same(sorted[size_t(j)], sorted[size_t(i)]))
                    ++j;
                // The positions passed on count from the start of the whole array, not of the
                // bucket, so f can use them directly as indices.
                f(b, i, j);
                i = j;
            }
    }

    // The run [first, end) of bucket b's entries with this key (empty when none).
    void find(int b, uint64_t key, int& first, int& end) const {
        // The same rule as in the constructor: entries emitted with an outside bucket are looked
        // for in bucket 0.
        if (b < 0 || b > buckets) b = 0;
        const Entry* lo = sorted.get() + start[size_t(b)];
        const Entry* hi = sorted.get() + start[size_t(b) + 1];
        auto range = std::equal_range(lo, hi, key, Less{});
        first = int(range.first - sorted.get());
        end = int(range.second - sorted.get());
    }

private:
    // equal_range compares both entry with key and key with entry, hence the two overloads.
    struct Less {
        bool operator()(const Entry& e, uint64_t k) const { return e.key() < k; }
        bool operator()(uint64_t k, const Entry& e) const { return k < e.key(); }
    };
};

} // namespace

// ---------------------------------------------------------------------------
// Element choice

void CoreMesh::set_element(int d, int p, int g) {
    TRACE_FN_HINT("CoreMesh::set_element", owner_thread);
    // The geometry order chosen here stops at 2: p = 3 with g = 0 gives 2, and p = 1 gives 1. With
    // keepvel beyond one dimension, a g passed in is replaced as well.
    if (g == 0 || (d > 1 && keepvel)) g = p < 2 ? p : 2;
    ubasis = &element_kind(d, p);
    xbasis = &element_kind(d, g);
    lbasis = &linear_basis_kind(d);
    order = p;
    geoorder = g;
    dim = d;
    vertices = d + 1;
    unodes = ubasis->function_count;
    xnodes = xbasis->function_count;
    bulgelinks = d == 2 ? 3 : d == 3 ? 6 : 0;
    if (d > maxdim) maxdim = d;
    curved = g > 1;
    // The fourth power of the vertex count: 16, 81 or 256 for one, two or three dimensions.
    crowdlimit = (d + 1) * (d + 1) * (d + 1) * (d + 1);
    nodix.Resize(ncells, vertices, cellcap);
    nabor.Resize(ncells, vertices, cellcap);
    // With keepvel the bulge vectors are needed even when the geometry is linear, so curved alone
    // does not decide.
    if (curved || (d > 1 && keepvel)) {
        if (d == 2) bulge.resize(nsides, sidecap);
        if (d == 3) bulge.resize(nlegs, legcap);
    }
    // Done last and without a test, since load_cell does not rebind a context that already points
    // to this mesh.
    context.set_mesh(*this);
}

// ---------------------------------------------------------------------------
// Neighbours

void CoreMesh::resolve_nabors1() {
    TRACE_FN_HINT("CoreMesh::resolve_nabors1", owner_thread);
    nabor.fill(0);
    for (int n = 1; n <= nnodes; n++) {
        if (!(nodeflags.elem[n] & 1) || nodecells[n].length() < 2) continue;
        const int b = nodecells[n].elem[1], c = nodecells[n].elem[2];
        if (nodix(b, 1) == n && nodix(c, 2) == n) {
            nabor(b, 2) = c;
            nabor(c, 1) = b;
        } else if (nodix(b, 2) == n && nodix(c, 1) == n) {
            nabor(b, 1) = c;
            nabor(c, 2) = b;
        } else {
            // Two cells that both start or both end at the node run against each other, and no
            // pair of slots fits them.
            fprintf(log_file(), "Bad 1D Nabors (%d,%d)\n", b, c);
            mesh_summary(log_file(), "BAD 1D NABORS");
            Exec_Error("Bad 1D Nabors");
        }
    }
    validnabors = 1;
}

// Links the triangles around node n by comparing their sides pair by pair. It only writes the
// links it finds: a side without a partner in this list keeps whatever its slot held, so nothing
// is cleared here.
void CoreMesh::naborize2(int n) {
    if (!is_live_node(n)) return;
    const LVector& list = nodecells[n];
    const int L = list.length();
    // A sketch of each cell's nodes besides n (all bits for a cell with a
    // node twice): two cells that share a side share a node besides n, so
    // cells with no common bit are not compared.
    constexpr int most = 64;
    uint64_t sketch[most + 1];
    // The sketch array has a fixed size. A node with more than 64 cells goes without it and has
    // every pair compared, with the same result.
    const bool sketched = L <= most;
    if (sketched)
        for (int i = 1; i <= L; i++) {
            const int32_t* r = nodix.row(list.elem[i]);
            uint64_t h = 0;
            for (int k = 0; k < 3; k++)
                if (r[k] != n) h |= sketch_bit(r[k]);
            sketch[i] = r[0] == r[1] || r[1] == r[2] || r[0] == r[2] ? ~uint64_t(0) : h;
        }
    for (int i = 1; i <= L; i++) {
        const int a = list.elem[i];
        for (int j = i + 1; j <= L; j++) {
            // No common bit proves that no node is shared; a common bit may be chance, so the
            // nodes are still compared.
            if (sketched && !(sketch[i] & sketch[j])) continue;
            const int b = list.elem[j];
            const int32_t* bn = nodix.row(b);
            for (int m = 1; m <= 3; m++) {
                const int x = nodix(a, tri_side_nodes[m][0]), y = nodix(a, tri_side_nodes[m][1]);
                for (int s = 1; s <= 3; s++)
                    if (bn[tri_side_nodes[s][1] - 1] == x && bn[tri_side_nodes[s][0] - 1] == y) {
                        nabor(a, m) = b;
                        nabor(b, s) = a;
                        break;
                    }
            }
        }
    }
}

// Rebuilds all triangle links by sorting the sides, and returns how many slots were left at 0.
// Image links are wiped along with the rest and have to be made again afterwards.
int CoreMesh::resolve_nabors2() {
    TRACE_FN_HINT("CoreMesh::resolve_nabors2", owner_thread);
    bool dropped = false;
    for (int c = 1; c <= ncells; c++) {
        if (!(cellflags.elem[c] & 1)) continue;
        const int32_t* r = nodix.row(c);
        // A triangle with a repeated node has no area and would pair with itself or confuse a
        // group, so it is marked dead.
        if (r[0] == r[1] || r[1] == r[2] || r[0] == r[2]) {
            cellflags.elem[c] &= uint16_t(~1);
            dropped = true;
        }
    }
    // Compression comes before the sort because the sorted entries carry cell numbers.
    if (dropped) cell_compress(0, false);
    nabor.fill(0);

    // Directed sides keyed by their (lower, higher) node pair: the opposite
    // orientations of one pair are neighbours.
    const Grouped<SideEntry> sorted(nnodes, [&](auto emit) {
        for (int c = 1; c <= ncells; c++) {
            if (!(cellflags.elem[c] & 1)) continue;
            const int32_t* r = nodix.row(c);
            for (int m = 1; m <= 3; m++) {
                const int x = r[tri_side_nodes[m][0] - 1], y = r[tri_side_nodes[m][1] - 1];
                if (x < 1 || y < 1 || x > nnodes || y > nnodes) continue;
                // A side counts if at least one of its ends is live; only when both are dead is it
                // left out.
                if (!is_live_node(x) && !is_live_node(y)) continue;
                // A side from 7 to 3 goes into bucket 3 with higher node 7 and direction down; its
                // neighbour's side from 3 to 7 lands next to it with direction up.
                emit(x < y ? x : y, SideEntry(x < y ? y : x, x < y, c * 4 + m));
            }
        }
    });
    std::vector<SideEntry> group;
    auto same_pair = [](const SideEntry& a, const SideEntry& b) { return a.hi() == b.hi(); };
    sorted.for_each_group(1, nnodes, same_pair, [&](int bk, int i, int j) {
        const int n = j - i;
        if (n == 2) {
            const SideEntry &a = sorted[i], &b = sorted[i + 1];
            // Two cells that run along the side in the same direction do not face each other, and
            // both slots stay 0.
            if (a.up() != b.up()) {
                nabor(a.item() >> 2, a.item() & 3) = b.item() >> 2;
                nabor(b.item() >> 2, b.item() & 3) = a.item() >> 2;
            }
        } else if (n > 2) {
            // Several cells on one pair: pair them in the order of the
            // higher live node's cell list, later pairs overwriting earlier.
            const int hi = sorted[i].hi();
            const int node = is_live_node(hi) ? hi : bk;
            const LVector& list = nodecells[node];
            // A cell's rank is its place in the node's list. One that is not listed ranks behind
            // all others and is passed over when links are made.
            auto rank = [&](const SideEntry& e) {
                const int k = list.find(e.item() >> 2);
                return k ? k : list.length() + 1;
            };
            group.assign(&sorted[i], &sorted[i] + n);
            std::stable_sort(
                group.begin(), group.end(),
                [&](const SideEntry& x, const SideEntry& y) { return rank(x) < rank(y); });
            // Every pair of opposite directions is linked in turn. For cells 1, 2, 3 running up,
            // down, down, cell 1 is linked to 2 and then to 3: it ends with 3, while 2 and 3 both
            // point to 1.
            for (int p = 0; p < n; p++)
                for (int q = p + 1; q < n; q++) {
                    const SideEntry &a = group[size_t(p)], &b = group[size_t(q)];
                    if (a.up() == b.up()) continue;
                    if (rank(a) > list.length() || rank(b) > list.length()) continue;
                    nabor(a.item() >> 2, a.item() & 3) = b.item() >> 2;
                    nabor(b.item() >> 2, b.item() & 3) = a.item() >> 2;
                }
        }
    });
    // Every empty slot counts, including slots of cells that are not live.
    int zeros = 0;
    for (int c = 1; c <= ncells; c++)
        for (int k = 1; k <= vertices; k++)
            if (nabor(c, k) == 0) ++zeros;
    validnabors = 1;
    return zeros;
}

// Finds the cell across each face of tetrahedron a as the other cell listed at all three face
// nodes, and writes the link on both sides. The node cell lists must be up to date. The work list
// is overwritten for each face.
void CoreMesh::naborize_cell3(int a, LVector& work) {
    // Each corner's list sketched once for the four faces.
    uint64_t sketch[5];
    for (int k = 1; k <= 4; k++)
        sketch[k] = node_sketch(nodix(a, k));
    for (int i = 1; i <= 4; i++) {
        const int x = nodix(a, tet_face_nodes[i][0]), y = nodix(a, tet_face_nodes[i][1]),
                  z = nodix(a, tet_face_nodes[i][2]);
        // The search walks x's own list, so only the sketches of y and z can rule a cell out.
        const int n = common_cells3(work, x, y, z,
                                    sketch[tet_face_nodes[i][1]] & sketch[tet_face_nodes[i][2]]);
        if (n == 2) {
            const int e1 = work.elem[1], e2 = work.elem[2];
            // Cell a must be among the cells of its own corners; if it is not, the node lists and
            // nodix disagree and no link can be trusted.
            if (e1 != a && e2 != a) Exec_Error("Neighbor Failure");
            const int d = e1 == a ? e2 : e1;
            // The neighbour lists the face in the opposite turn, hence x, z, y. A slot of 0 means
            // that the cells share the nodes but lie on the same side of the face.
            const int s = oriented_face_slot(d, x, z, y);
            if (s == 0) Exec_Error("Neighbor Failure");
            nabor(a, i) = d;
            nabor(d, s) = a;
        } else if (n == 1) {
            if (work.elem[1] != a) Exec_Error("Neighbor Failure");
            // A face held by a alone is cleared whatever its slot contained, an image link
            // included.
            nabor(a, i) = 0;
        } else if (n > 2) {
            ThreadContext* t = thread_context(owner_thread);
            snprintf(t->text, ThreadContext::text_size, "Too Many Neighbors for (%d,%d,%d)", x, y,
                     z);
            fprintf(log_file(), "%s\n", t->text);
            // If this call returns, the slot keeps its old value and the next face is tried.
            pause_quit(t->text, 0);
        }
    }
}

// Redoes all faces of all cells at node n, including those opposite n. The caller's scratch list
// is reused, so a loop over many nodes need not allocate one each time.
void CoreMesh::naborize3_with(int n, LVector& work) {
    if (n < 1 || n > nnodes) return;
    const LVector& list = nodecells[n];
    for (int i = 1; i <= list.length(); i++)
        naborize_cell3(list.elem[i], work);
}

void CoreMesh::naborize3(int n) {
    LVector work;
    work.name = "naborize3";
    naborize3_with(n, work);
}

// Links tetrahedra through a sorted table of their faces, for one region or, with region 0, the
// whole mesh. A first walk over the groups checks that every face concerned is regular; if so, the
// links are written straight from the groups. Otherwise a slower pass over the cells looks up each
// face and reports what does not fit.
void CoreMesh::resolve_nabors3(int region) {
    TRACE_FN_HINT("CoreMesh::resolve_nabors3", owner_thread);
    // Faces keyed by their sorted node triple; every face of every live cell
    // takes part, whatever the region asked for.
    auto face_key = [&](int c, int i, int& bucket) {
        const int32_t* r = nodix.row(c);
        int v[3] = {r[tet_face_nodes[i][0] - 1], r[tet_face_nodes[i][1] - 1],
                    r[tet_face_nodes[i][2] - 1]};
        std::sort(v, v + 3);
        // The triple is sorted, so testing its smallest and largest node covers all three. A face
        // with a node outside the mesh gets -1 and is left out.
        bucket = v[0] < 1 || v[2] > nnodes ? -1 : v[0];
        // The lowest node is the bucket and the other two make the key: face (9,4,6) goes into
        // bucket 4 with 6 in the upper half and 9 in the lower.
        return uint64_t(v[1]) << 32 | uint32_t(v[2]);
    };
    const Grouped<KeyEntry> sorted(nnodes, [&](auto emit) {
        for (int c = 1; c <= ncells; c++) {
            if (!(cellflags.elem[c] & 1)) continue;
            for (int i = 1; i <= 4; i++) {
                int bucket;
                const uint64_t key = face_key(c, i, bucket);
                // Slots go up to 4 and need three bits: cell 5, face 3 is item 43, read back as 43
                // >> 3 = 5 and 43 & 7 = 3.
                if (bucket > 0) emit(bucket, KeyEntry(key, c * 8 + i));
            }
        }
    });
    // When every face a cell of the region has is single or a pair whose cells
    // find each other's face in it, each link is written by its own face's
    // group alone, as the pass over the cells below writes it: the groups are
    // then walked instead, with no search.
    auto in_region = [&](int c) { return region == 0 || cellreg.elem[c] == region; };
    // The slot of d that holds face i of c seen from the other side; the second and third nodes
    // are swapped for the opposite turn.
    auto facing_slot = [&](int c, int i, int d) {
        const int32_t* r = nodix.row(c);
        return oriented_face_slot(d, r[tet_face_nodes[i][0] - 1], r[tet_face_nodes[i][2] - 1],
                                  r[tet_face_nodes[i][1] - 1]);
    };
    bool paired = true;
    sorted.for_each_group(1, nnodes, same_key, [&](int, int first, int end) {
        if (!paired || end - first == 1) return;
        bool any = false;
        for (int k = first; k < end; k++)
            any = any || in_region(sorted[k].item >> 3);
        // Trouble among cells outside the region must not force the slow pass, which would not
        // look at them either.
        if (!any) return;
        const int a = sorted[first].item >> 3, i = sorted[first].item & 7;
        const int d = sorted[first + 1].item >> 3, j = sorted[first + 1].item & 7;
        // Three or more cells on a face, one cell holding it twice, or a pair that does not face
        // each other calls for the slow pass, where errors are raised.
        if (end - first > 2 || a == d || (in_region(a) && facing_slot(a, i, d) != j) ||
            (in_region(d) && facing_slot(d, j, a) != i))
            paired = false;
    });
    if (paired) {
        sorted.for_each_group(1, nnodes, same_key, [&](int, int first, int end) {
            const int a = sorted[first].item >> 3, i = sorted[first].item & 7;
            if (end - first == 1) {
                if (in_region(a)) nabor(a, i) = 0;
                return;
            }
            const int d = sorted[first + 1].item >> 3, j = sorted[first + 1].item & 7;
            // One cell in the region is enough to write both ends, so a link across the region's
            // border also updates the cell outside.
            if (in_region(a) || in_region(d)) {
                nabor(a, i) = d;
                nabor(d, j) = a;
            }
        });
        // Links of a single region do not make the neighbours of the whole mesh valid, so the mark
        // is set for region 0 only.
        if (region == 0) validnabors = 1;
        return;
    }
    // The slow pass is reached only after an irregular face was found. It treats the cells in
    // number order, so a later cell can overwrite a link written by an earlier one.
    for (int a = 1; a <= ncells; a++) {
        if (!(cellflags.elem[a] & 1) || (region != 0 && cellreg.elem[a] != region)) continue;
        for (int i = 1; i <= 4; i++) {
            int bucket, first = 0, end = 0;
            const uint64_t key = face_key(a, i, bucket);
            if (bucket > 0) sorted.find(bucket, key, first, end);
            // n is 0 when the face has a node outside the mesh; none of the branches then applies
            // and the slot is left as it was.
            const int n = end - first;
            const int x = nodix(a, tet_face_nodes[i][0]), y = nodix(a, tet_face_nodes[i][1]),
                      z = nodix(a, tet_face_nodes[i][2]);
            if (n == 2) {
                const int e1 = sorted[first].item >> 3, e2 = sorted[first + 1].item >> 3;
                const int d = e1 == a ? e2 : e1;
                const int s = oriented_face_slot(d, x, z, y);
                if (s == 0) Exec_Error("Neighbor Failure");
                nabor(a, i) = d;
                nabor(d, s) = a;
            } else if (n == 1) {
                nabor(a, i) = 0;
            } else if (n > 2) {
                ThreadContext* t = thread_context(owner_thread);
                snprintf(t->text, ThreadContext::text_size, "Too Many Neighbors for (%d,%d,%d)", x,
                         y, z);
                fprintf(log_file(), "%s\n", t->text);
                pause_quit(t->text, 0);
            }
        }
    }
    if (region == 0) validnabors = 1;
}

// ---------------------------------------------------------------------------
// Sides and legs

void CoreMesh::build_side_lists(bool f) {
    TRACE_FN_HINT("CoreMesh::build_side_lists", owner_thread);
    nsides = 0;
    sidix.Resize(ncells, vertices, cellcap);
    sidix.fill(0);
    if (f) srefnode.resize(0, srefnode.capacity());
    // Set before the loop because infer_sbdid, called for each cell, reads it to decide whether
    // sides can be marked.
    validsides = 1;
    validsiderefs = f;
    for (int j = 1; j <= ncells; j++) {
        if (!(cellflags.elem[j] & 1)) continue;
        for (int k = 1; k <= vertices; k++) {
            const int e = nabor(j, k);
            int l = 0;
            // Only a lower-numbered neighbour has its sides already. A higher one, none, or a
            // negated image neighbour gives a new side, so the two sides of a periodic pair keep
            // separate numbers.
            if (e > 0 && e < j)
                for (int m = 1; m <= vertices && !l; m++)
                    if (nabor(e, m) == j) l = m;
            if (l) {
                const int s = sidix(e, l);
                sidix(j, k) = s;
                add_sidecell(s, j);
            } else {
                const int s = new_side(j, 0);
                sidix(j, k) = s;
                if (f && dim == 2) srefnode.elem[s] = nodix(j, tri_side_nodes[k][0]);
            }
        }
        // Called once all sides of j are in sidix, since the boundary marks are written through
        // that table.
        infer_sbdid(j);
    }
}

// Gives each edge of the tetrahedra one leg number and lists the cells around it. It works from
// node pairs alone and does not need the neighbour links.
void CoreMesh::build_leg_lists(bool f) {
    TRACE_FN_HINT("CoreMesh::build_leg_lists", owner_thread);
    nlegs = 0;
    legix.Resize(ncells, 6, cellcap);
    legix.fill(0);
    lrefnode.resize(0, lrefnode.capacity());
    validlegs = 1;
    validlegrefs = f;
    // The lowest-numbered cell that holds a node pair makes its leg, the
    // later ones share it: each leg is listed under the pair's lower node
    // (node 0 for one outside the mesh) with the higher one, where the later
    // cells find it.
    struct Listed {
        int32_t key, leg, next; // the higher node, the leg, the next listed under the node
    };
    std::vector<int32_t> first(size_t(nnodes) + 1, -1);
    std::vector<Listed> listed;
    // Room for one and a half legs per cell is only a starting size; the vector grows if there are
    // more.
    listed.reserve(size_t(ncells) * 3 / 2 + 16);
    for (int i = 1; i <= ncells; i++) {
        if (cellflags.elem[i] & 1) {
            if (warpall) cellflags.elem[i] |= mesh_flag::curved;
            for (int j = 1; j <= 6; j++) {
                const int p = nodix(i, tet_leg_nodes[j][0]), q = nodix(i, tet_leg_nodes[j][1]);
                const int lo = p < q ? p : q, key = p < q ? q : p;
                // The reference stays good while listed grows, because first itself is not resized
                // in the loop.
                int32_t& head = first[size_t(lo < 0 || lo > nnodes ? 0 : lo)];
                int l = 0;
                for (int s = head; s >= 0 && !l; s = listed[size_t(s)].next)
                    if (listed[size_t(s)].key == key) l = listed[size_t(s)].leg;
                if (l == 0) {
                    l = new_leg(i, 0);
                    // The leg's direction is set by the cell that made it; cells that share the
                    // leg later do not change it.
                    if (f) lrefnode.elem[l] = nodix(i, tet_leg_nodes[j][0]);
                    listed.push_back({key, l, head});
                    head = int32_t(listed.size()) - 1;
                } else {
                    // The leg's cells come in order: i is there when it is the last.
                    LVector& row = legcells[l];
                    if (row.elem[row.length()] != i) row.push(i);
                }
                legix(i, j) = l;
            }
        }
        // Runs for every cell, live or not, after the cell's own legs have been entered.
        CoreRefine::fix_bflag3(*this, i);
    }
}

// The domain answers when there is one. Without it, only two nodes of kind 2 with the same number
// are known to share an edge; a pair with a node of another kind gives 0.
int CoreMesh::side_edge(int a, int b) const {
    if (domain)
        return domain->common_edge(nodekind.elem[a], nbdid.elem[a], nodekind.elem[b],
                                   nbdid.elem[b]);
    if (nodekind.elem[a] == 2 && nodekind.elem[b] == 2 && nbdid.elem[a] == nbdid.elem[b])
        return nbdid.elem[a];
    return 0;
}

int CoreMesh::side_face(int a, int b) const {
    if (!domain) return 0;
    return domain->common_face(nodekind.elem[a], nbdid.elem[a], nodekind.elem[b], nbdid.elem[b]);
}

// Marks the sides of cell c that lie on the domain boundary, flags the cell and decides which
// sides are curved. One and two dimensions work from the boundary marks of the nodes and can flag
// cells without a side table; three dimensions read face numbers kept per side and need that
// table.
void CoreMesh::infer_sbdid(int c) {
    if (!domain) return;
    if (dim == 1) {
        for (int k = 1; k <= 2; k++) {
            // Side k of a line cell is the end opposite node k, so side 1 is node 2.
            const int n = nodix(c, 3 - k);
            if (nodekind.elem[n] != 1) continue;
            const int s = validsides ? sidix(c, k) : 0;
            if (s >= 1) {
                sidekind.elem[s] = 1;
                sbdid.elem[s] = nbdid.elem[n];
            }
            cellflags.elem[c] |= mesh_flag::boundary;
        }
    } else if (dim == 2) {
        for (int k = 1; k <= 3; k++) {
            const int x = nodix(c, tri_side_nodes[k][0]), y = nodix(c, tri_side_nodes[k][1]);
            const int e = side_edge(x, y);
            if (e <= 0) continue;
            const int s = validsides ? sidix(c, k) : 0;
            if (s >= 1) {
                sidekind.elem[s] = 2;
                sbdid.elem[s] = e;
            }
            const int m = nabor(c, k);
            cellflags.elem[c] |= mesh_flag::boundary;
            // An edge inside the domain has a cell on either side, and both need the flag; zero
            // and negated neighbours are passed over.
            if (m > 0) cellflags.elem[m] |= mesh_flag::boundary;
            // Bending needs geometry above the linear triangle and a solution order above 1.
            // warpall stands in for the edge's own curve flag, not for these two conditions.
            if ((warpall ||
                 (curved && domain->edges[e] && (domain->edges[e]->flags & edge_curve))) &&
                xbasis->id != tri3 && order > 1) {
                if (s >= 1) sideflags.elem[s] |= mesh_flag::warped;
                cellflags.elem[c] |= mesh_flag::curved;
                if (m > 0) cellflags.elem[m] |= mesh_flag::curved;
            }
        }
    } else if (dim == 3) {
        const bool tags = sbdid_tags.rows > 0 && sbdid_tags.rows >= c;
        for (int k = 1; k <= 4; k++) {
            const int s = validsides ? sidix(c, k) : 0;
            if (s < 1) continue;
            // When the tag table reaches this cell its numbers replace those stored; otherwise the
            // number already on the side is used.
            if (tags) sbdid.elem[s] = sbdid_tags(c, k);
            const int id = sbdid.elem[s];
            if (id <= 0) continue;
            cellflags.elem[c] |= mesh_flag::boundary;
            sidekind.elem[s] = 3;
            const Face* face = domain->faces[id];
            // Unlike in two dimensions, warpall does not replace the curve test here: a face
            // without a curve is not marked by this step.
            if ((warpall || (curved && xbasis->id != tet4)) && order > 1 && face && face->curve) {
                sideflags.elem[s] |= mesh_flag::warped;
                cellflags.elem[c] |= mesh_flag::curved;
            }
        }
    }
}

// Stores a domain number on side k of c. A number of 0 or below is stored too but leaves the
// side's kind as it was.
void CoreMesh::set_side_bdid(int c, int k, int id) {
    if (!validsides) return;
    const int s = sidix(c, k);
    if (s < 1) return;
    sbdid.elem[s] = id;
    if (id > 0) sidekind.elem[s] = uint8_t(dim);
}

// Enters c in the first free place of the side's two. A repeat is ignored, and so is a third cell.
void CoreMesh::add_sidecell(int s, int c) {
    int32_t* r = sidecells.row(s);
    if (r[0] == c || r[1] == c) return;
    if (r[0] == 0)
        r[0] = c;
    else if (r[1] == 0)
        r[1] = c;
}

void CoreMesh::set_sidecell(int s, int a, int b) {
    if (s == 0) return;
    sidecells(s, 1) = a;
    sidecells(s, 2) = b;
}

// Replaces cell a by b at side s, where b = 0 takes a out. The first place is kept filled: (4,9)
// with 4 removed becomes (9,0) and returns 1. Only positive entries count, so a negated cell is
// not included in the result.
int CoreMesh::fix_sidecell(int s, int a, int b) {
    if (s == 0) return 0;
    int32_t* r = sidecells.row(s);
    if (r[0] == a)
        r[0] = b;
    else if (r[1] == a)
        r[1] = b;
    if (r[0] == 0) {
        r[0] = r[1];
        r[1] = 0;
    }
    return (r[0] > 0) + (r[1] > 0);
}

// Lists c at leg l once. A cell of 0 or below is ignored, but a leg outside 1..nlegs ends in an
// error, since it means the leg table is wrong.
void CoreMesh::add_legcell(int l, int c) {
    if (c <= 0) return;
    if (l <= 0 || l > nlegs) {
        TRACE_FN_HINT("CoreMesh::add_legcell", owner_thread);
        fprintf(log_file(), "ADD_LEGCELL LEG %d CELL %d\n", l, c);
        Exec_Error("BAD LEGCELL");
    }
    LVector& row = legcells[l];
    if (list_find(row, c) == 0) row.push(c);
}

// Rewrites a to b in place, or removes a when b is 0. The rewrite does not look for b in the list
// first, so b should not already be there.
void CoreMesh::fix_legcell(int l, int a, int b) {
    if (l < 1 || l > nlegs) return;
    LVector& row = legcells[l];
    if (b != 0) {
        const int k = list_find(row, a);
        if (k) row.elem[k] = b;
    } else
        row.swap_remove(a);
}

// ---------------------------------------------------------------------------
// Neighbour patches

void CoreMesh::replace_nabor(int c, int a, int b) {
    if (c == 0) return;
    const int cell = c > 0 ? c : -c;
    const int from = c > 0 ? a : -a, to = c > 0 ? b : -b;
    if (cell > ncells) return;
    int32_t* r = nabor.row(cell);
    for (int k = 0; k < vertices; k++)
        if (r[k] == from) {
            r[k] = to;
            return;
        }
}

// Makes the same patch as replace_nabor, but for callers sure that the link exists: a missing
// entry or a cell beyond ncells is logged and ends in an error.
void CoreMesh::dbfix(int c, int a, int b) {
    if (c == 0) return;
    const int cell = c > 0 ? c : -c;
    const int from = c > 0 ? a : -a, to = c > 0 ? b : -b;
    if (cell <= ncells) {
        int32_t* r = nabor.row(cell);
        for (int k = 0; k < vertices; k++)
            if (r[k] == from) {
                r[k] = to;
                return;
            }
    }
    TRACE_FN_HINT("CoreMesh::dbfix", owner_thread);
    FILE* f = log_file();
    fprintf(f, "FIX_NABOR cell %d  from %d to %d was(%d", c, a, b,
            cell <= ncells ? nabor(cell, 1) : 0);
    for (int k = 2; k <= vertices && cell <= ncells; k++)
        fprintf(f, ",%d", nabor(cell, k));
    fprintf(f, ")\n");
    Exec_Error("BAD NEIGHBOR PATCH");
}

void CoreMesh::set_nabors(int c, int n1, int n2, int n3, int n4) {
    nabor(c, 1) = n1;
    nabor(c, 2) = n2;
    if (dim >= 2) nabor(c, 3) = n3;
    if (dim == 3) nabor(c, 4) = n4;
}

// Only positive values are written, so a 0 or a negated image number leaves the slot as it is;
// set_nabors writes whatever it is given.
void CoreMesh::set_cell_nabors(int c, int n1, int n2, int n3, int n4) {
    const int v[4] = {n1, n2, n3, n4};
    for (int k = 0; k < 4 && k < vertices; k++)
        if (v[k] > 0) nabor(c, k + 1) = v[k];
}

// ---------------------------------------------------------------------------
// Shared cells and face slots

int CoreMesh::common_cells(LVector& list, int a, int b) const {
    list.resize(0, list.capacity());
    if (a == 0 || b == 0) return 0;
    const LVector &la = nodecells[a], &lb = nodecells[b];
    const uint64_t sb = list_sketch(lb);
    for (int i = 1; i <= la.length(); i++) {
        const int c = la.elem[i];
        // The sketch bit is a cheap first test that rules out most misses; list_holds then gives
        // the real answer.
        if ((sb & sketch_bit(c)) && list_holds(lb, c) && !list_holds(list, c)) list.push(c);
    }
    return list.length();
}

int CoreMesh::common_cells3(LVector& list, int a, int b, int c) const {
    return common_cells3(list, a, b, c, node_sketch(b) & node_sketch(c));
}

// The sketch must combine those of b and c. Callers that handle several faces of one cell compute
// it once per corner and pass it in, as naborize_cell3 does.
int CoreMesh::common_cells3(LVector& list, int a, int b, int c, uint64_t sketch) const {
    list.resize(0, list.capacity());
    if (a == 0 || b == 0 || c == 0) return 0;
    const LVector &la = nodecells[a], &lb = nodecells[b], &lc = nodecells[c];
    for (int i = 1; i <= la.length(); i++) {
        const int e = la.elem[i];
        if ((sketch & sketch_bit(e)) && list_holds(lb, e) && list_holds(lc, e) &&
            !list_holds(list, e))
            list.push(e);
    }
    return list.length();
}

// Finds the face of t with these nodes in this turn. Any starting node will do: a face listed as
// 1,2,3 matches 2,3,1 but not 1,3,2. 0 means no such face.
int CoreMesh::oriented_face_slot(int t, int a, int b, int d) const {
    for (int k = 1; k <= 4; k++) {
        const int p = nodix(t, tet_face_nodes[k][0]), q = nodix(t, tet_face_nodes[k][1]),
                  r = nodix(t, tet_face_nodes[k][2]);
        if ((p == a && q == b && r == d) || (p == b && q == d && r == a) ||
            (p == d && q == a && r == b))
            return k;
    }
    return 0;
}

// Accepts the face in either turn, for callers that know the nodes but not which side they are
// seen from.
int CoreMesh::face_slot(int t, int a, int b, int d) const {
    const int k = oriented_face_slot(t, a, b, d);
    return k ? k : oriented_face_slot(t, a, d, b);
}

// Bits 0 to 3 stand for the corners and bits 8 to 13 for the legs, so leg 1 sets bit 8 and the
// bits of its two end nodes.
int CoreMesh::leg_mask(int k) {
    if (k < 1 || k > 6) return 0;
    return 1 << (tet_leg_nodes[k][0] - 1) | 1 << (tet_leg_nodes[k][1] - 1) | 1 << (k + 7);
}

int CoreMesh::side_mask(int k) const {
    switch (dim) {
    case 1:
        return k >= 1 && k <= 2 ? 1 << (k - 1) : 0;
    case 2:
        if (k < 1 || k > 3) return 0;
        return 1 << (k + 3) | 1 << (tri_side_nodes[k][0] - 1) | 1 << (tri_side_nodes[k][1] - 1);
    case 3: {
        if (k < 1 || k > 4) return 0;
        // The face's own bit is one of 4 to 7, between the corners and the legs. With its three
        // corners and three legs a face sets seven bits, and the corner and leg bits agree with
        // those of leg_mask.
        int m = 1 << (k + 3);
        for (int i = 0; i < 3; i++)
            m |= 1 << (tet_face_nodes[k][i] - 1) | 1 << (tet_face_legs[k][i] + 7);
        return m;
    }
    default:
        return 0;
    }
}
