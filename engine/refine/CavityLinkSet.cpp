// The cavity pattern table and the pick of the best triangulation of a ring.
#include "refine/CavityLinkSet.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

#include "mesh/CoreMesh.h"
#include "runtime/TraceStack.h"

namespace {

// Triangulates small rings by table lookup: the first call for a ring size builds all its
// triangulations by cutting ears recursively, and later calls on any thread share that row. The
// pick walks the row of its ring size, drops patterns that use a forbidden diagonal or miss a
// linked one and, unless quality is off, those with badly uneven triangles, then keeps the one
// with the shortest new links. Ring positions count from 1 and take four bits each in a triangle
// code, so none may exceed 15.
constexpr int least_ring = 3, largest_table_ring = 10, largest_pick_ring = 9;

// The ring positions of a triangle code.
inline int first_of(uint16_t t) {
    return t >> 8 & 15;
}
inline int middle_of(uint16_t t) {
    return t >> 4 & 15;
}
inline int last_of(uint16_t t) {
    return t & 15;
}

// Bit of the diagonal (a, b) of a polygon of at most ten nodes: one of the
// 45 node pairs.
inline uint64_t diagonal_bit(int a, int b) {
    if (a > b) std::swap(a, b);
    // Pairs are numbered by their larger end: (1, 2) gets bit 0, (3, 7) gets 6 * 5 / 2 + 2 = 17
    // and (9, 10) gets 44. The formula needs a below b, hence the swap.
    return uint64_t(1) << ((b - 1) * (b - 2) / 2 + (a - 1));
}

// One triangulation turns up once for each order in which its ears can be cut, so seen keeps the
// diagonal sets already entered. The pattern is the stack of the current recursion path.
struct RowBuilder {
    std::vector<std::vector<uint16_t>>& row;
    std::unordered_set<uint64_t> seen;
    std::vector<uint16_t> pattern;

    static uint16_t code(int f, int m, int l) { return uint16_t(f << 8 | m << 4 | l); }

    // The ears cut so far are the pattern's diagonals; a pattern enters the row
    // when its set of diagonals is new.
    void emit() {
        // The last triangle is left out because its first-to-last pair only repeats the last
        // diagonal. For five nodes the path 5-1-2, 5-2-3, 3-4-5 has the diagonals 2-5 and 3-5,
        // bits 7 and 8.
        uint64_t key = 0;
        for (size_t i = 0; i + 1 < pattern.size(); i++)
            key |= diagonal_bit(first_of(pattern[i]), last_of(pattern[i]));
        if (seen.insert(key).second) row.push_back(pattern);
    }

    void recurse(const std::vector<int>& L, int s) {
        const int n = int(L.size());
        auto at = [&](int i) { return L[size_t((i % n + n) % n)]; };
        if (n == 3) {
            // Here s is the node after the ear just cut, so the final triangle runs from that node
            // round to the one before the ear, the two ends of the last diagonal. The pick relies
            // on this when it takes the last length off its sum.
            const int i = (s + 1) % 3;
            pattern.push_back(code(at(i - 1), at(i), at(i + 1)));
            emit();
            pattern.pop_back();
            return;
        }
        for (int k = 0; k < n; k++) {
            const int i = (s + k) % n;
            pattern.push_back(code(at(i - 1), at(i), at(i + 1)));
            std::vector<int> rest;
            rest.reserve(size_t(n) - 1);
            for (int j = 0; j < n; j++)
                if (j != i) rest.push_back(L[size_t(j)]);
            // With node i gone, index i of the rest is the node that followed it; the modulo wraps
            // to 0 when the cut node was the last.
            recurse(rest, i % (n - 1));
            pattern.pop_back();
        }
    }
};

struct PatternTable {
    std::once_flag built[largest_table_ring + 1];
    std::vector<std::vector<uint16_t>> rows[largest_table_ring + 1];
};

PatternTable& table() {
    static PatternTable t;
    return t;
}

inline bool holds_code(const LVector& list, int a, int b) {
    return list.find(a << 8 | b) || list.find(b << 8 | a);
}

} // namespace

const std::vector<std::vector<uint16_t>>& CavityLinkSet::patterns(int n) {
    static const std::vector<std::vector<uint16_t>> none;
    if (n < least_ring || n > largest_table_ring) return none;
    PatternTable& t = table();
    // Concurrent first callers wait here until the row is complete. It is not changed afterwards,
    // so it can be read without a lock.
    std::call_once(t.built[n], [&] {
        std::vector<std::vector<uint16_t>>& row = t.rows[n];
        // Entered by hand, because the recursion from start 0 would give 1, 2, 3 and so another
        // first-to-last pair.
        if (n == 3) {
            row.push_back({RowBuilder::code(3, 1, 2)});
            return;
        }
        RowBuilder b{row, {}, {}};
        std::vector<int> L;
        for (int i = 1; i <= n; i++)
            L.push_back(i);
        b.recurse(L, 0);
    });
    return t.rows[n];
}

CavityLinkSet::CavityLinkSet() {
    cutnodes.name = "cutnodes";
    cutvol.name = "cutvol";
    cutdist.name = "cutdist";
    linked.name = "linked";
    gotlink.name = "gotlink";
    nlink1.name = "nlink1";
    nlink2.name = "nlink2";
    klink1.name = "klink1";
    klink2.name = "klink2";
    cutnodes.Resize(21, 3, 21);
    cutnodes.rows = 0;
    cutvol.resize(21, 21);
    cutdist.resize(21, 21);
}

int CavityLinkSet::pick_pattern(const CoreMesh& m, int apex, const LVector& ring, int dimension,
                                LVector& forbidden, bool quality_off) {
    TRACE_FN_HINT("CavityLinkSet::pick_pattern", m.owner_thread);
    const int n = ring.length();
    // This return comes before any result is touched, so the members still hold the previous
    // choice.
    if (n > largest_pick_ring) return 0;
    const bool space = (dimension == 0 ? m.dim : dimension) == 3;
    auto P = [&](int k) -> const DPoint3& { return m.pos.elem[ring.elem[k]]; };
    auto sq = [](const DPoint3& a, const DPoint3& b) {
        const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
        return x * x + y * y + z * z;
    };
    linked.resize(0, linked.capacity());
    if (space)
        for (int k = 1; k <= n; k++)
            for (int j = k + 2; j <= n; j++) {
                if (k == 1 && j == n) continue;
                if (m.common_cell(ring.elem[k], ring.elem[j]) == 0) continue;
                // A pair two steps apart cuts off the single node between them. It counts as
                // linked only if that ear spans a positive volume with the apex.
                if (j == k + 2 &&
                    !(CoreMesh::tetra_volume(P(k + 2), P(k + 1), P(k), m.pos.elem[apex]) > 0))
                    continue;
                if (k == 1 && j == n - 1 &&
                    !(CoreMesh::tetra_volume(P(n), P(n - 1), P(1), m.pos.elem[apex]) > 0))
                    continue;
                // A pattern must use every linked diagonal, so one left on the forbidden list
                // would reject the whole row. Both orders of the code are removed, and they stay
                // removed even if no pattern is found.
                linked.push(k << 8 | j);
                forbidden.remove_value(k << 8 | j);
                forbidden.remove_value(j << 8 | k);
            }
    const std::vector<std::vector<uint16_t>>& row = patterns(n);
    double best = 1e300, best_spread = 1e300;
    int chosen = -1;
    gotlink.resize(linked.length(), linked.length());
    for (size_t p = 0; p < row.size(); p++) {
        const std::vector<uint16_t>& tris = row[p];
        gotlink.fill(0);
        double max = 0, min = 1e300, sum = 0, last_sq = 0;
        bool rejected = false;
        for (uint16_t t : tris) {
            const int f = first_of(t), mid = middle_of(t), l = last_of(t);
            for (int i = 1; i <= linked.length(); i++) {
                const int a = linked.elem[i] >> 8, b = linked.elem[i] & 255;
                if ((a == f && b == l) || (a == l && b == f)) gotlink.elem[i] = 1;
            }
            if (forbidden.length() > 0 && holds_code(forbidden, f, l)) {
                rejected = true;
                break;
            }
            // A triangle turned against the ring has a negative measure, so a
            // non-convex ring never takes a pattern that folds over itself.
            const double w = space ? CoreMesh::tetra_volume(P(f), P(l), P(mid), m.pos.elem[apex])
                                   : 0.5 * ((P(mid).x - P(f).x) * (P(l).y - P(f).y) -
                                            (P(l).x - P(f).x) * (P(mid).y - P(f).y));
            max = std::max(max, w);
            min = std::min(min, w);
            last_sq = sq(P(f), P(l));
            sum += last_sq;
        }
        if (rejected) continue;
        // The last triangle repeats the last diagonal, so its square is taken off and n - 3 links
        // remain. For five nodes with links of length 2 and 3 this is sqrt((4 + 9) / 2), about
        // 2.55. A triangle has no new link and gets 0.
        const double rms = n - 2 >= 2 ? std::sqrt((sum - last_sq) / (n - 3)) : 0;
        bool ok = true;
        for (int i = 1; i <= gotlink.length() && ok; i++)
            ok = gotlink.elem[i] != 0;
        // The smallest measure must exceed a tenth of the largest: with a largest of 5, anything
        // up to 0.5 fails.
        if (ok && !quality_off) ok = min > 0 && min > 0.1 * max;
        if (!ok) continue;
        const double spread = max - min;
        // A clearly shorter pattern wins outright; within 0.1 percent the more even one does.
        // Against a best of 10, an rms of 9.98 wins, while 10.005 needs a smaller spread. Near
        // ties otherwise keep the earlier pattern of the row.
        if (rms < 1.001 * best && (rms < 0.999 * best || spread < 0.999 * best_spread)) {
            best = rms;
            best_spread = spread;
            chosen = int(p);
        }
    }
    if (chosen < 0) {
        cutnodes.rows = 0;
        measure = 1e300;
        return 0;
    }
    const std::vector<uint16_t>& tris = row[size_t(chosen)];
    cutnodes.rows = int(tris.size());
    longest = 0;
    for (int r = 1; r <= cutnodes.rows; r++) {
        const uint16_t t = tris[size_t(r) - 1];
        const int f = first_of(t), mid = middle_of(t), l = last_of(t);
        cutnodes(r, 1) = ring.elem[f];
        cutnodes(r, 2) = ring.elem[mid];
        cutnodes(r, 3) = ring.elem[l];
        cutdist.elem[r] = std::sqrt(sq(P(f), P(l)));
        longest = std::max(longest, cutdist.elem[r]);
    }
    nlink1.resize(0, nlink1.capacity());
    nlink2.resize(0, nlink2.capacity());
    for (int i = 1; i <= linked.length(); i++) {
        nlink1.push(ring.elem[linked.elem[i] >> 8]);
        nlink2.push(ring.elem[linked.elem[i] & 255]);
    }
    measure = best;
    return cutnodes.rows;
}
