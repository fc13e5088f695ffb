#include "sparse/Reordering.h"

#include <algorithm>

#include "sparse/CompactMatrix.h"

namespace {

struct Graph {
    const CompactMatrix& a;
    int k;
    std::vector<int32_t> degree;

    template <class F> void each_neighbour(int i, F&& f) const {
        for (int64_t e = a.start[i]; e < a.start[i + 1]; e++) {
            const int c = a.col[e];
            if (c != i && c >= 1 && c <= k) f(c);
        }
    }
};

// Breadth-first levels from `root` over the rows not yet reached (mark[r] is
// neither stamp nor negative, the mark of a placed row), marking them with
// stamp; order gets the rows level by level (neighbours by
// degree, then row), returns the number of levels and, in last_level, where
// the last level starts in order.
int bfs(const Graph& g, int root, std::vector<int32_t>& mark, int stamp,
        std::vector<int32_t>& order, size_t& last_level, std::vector<size_t>* level_starts,
        bool sorted) {
    order.clear();
    if (level_starts) level_starts->clear();
    order.push_back(root);
    mark[root] = stamp;
    size_t level_begin = 0;
    int levels = 0;
    last_level = 0;
    while (level_begin < order.size()) {
        const size_t level_end = order.size();
        if (level_starts) level_starts->push_back(level_begin);
        last_level = level_begin;
        levels++;
        for (size_t q = level_begin; q < level_end; q++) {
            const size_t from = order.size();
            g.each_neighbour(order[q], [&](int c) {
                if (mark[c] >= 0 && mark[c] != stamp) {
                    mark[c] = stamp;
                    order.push_back(c);
                }
            });
            if (!sorted) continue;
            // By degree, then row (insertion sort: a row adds a few at most).
            int32_t* o = order.data();
            const int32_t* d = g.degree.data();
            for (size_t j = from + 1; j < order.size(); j++) {
                const int32_t x = o[j];
                size_t at = j;
                while (at > from &&
                       (d[o[at - 1]] > d[x] || (d[o[at - 1]] == d[x] && o[at - 1] > x))) {
                    o[at] = o[at - 1];
                    at--;
                }
                o[at] = x;
            }
        }
        level_begin = level_end;
    }
    if (level_starts) level_starts->push_back(order.size());
    return levels;
}

} // namespace

void reverse_cuthill_mckee(const CompactMatrix& a, int k, std::vector<int32_t>& perm, int slabs,
                           int min_slab_rows, SweepPieces* pieces) {
    const int n = a.n;
    k = std::clamp(k, 0, n);
    perm.assign(size_t(n) + 1, 0);
    if (pieces) pieces->stages.assign(3, {});
    // A range of rows to its stage; the components that are not cut make one
    // range while they follow each other (they are independent too).
    bool joinable = false;
    auto add_piece = [&](int stage, int first, int last, bool whole) {
        if (!pieces || first > last) return;
        auto& list = pieces->stages[size_t(stage)];
        if (whole && joinable && list.back().second + 1 == first)
            list.back().second = last;
        else
            list.push_back({first, last});
        joinable = whole;
    };
    for (int i = k + 1; i <= n; i++)
        perm[i] = i;
    if (k == 0) return;
    Graph g{a, k, std::vector<int32_t>(size_t(k) + 1, 0)};
    for (int i = 1; i <= k; i++) {
        int d = 0;
        g.each_neighbour(i, [&](int) { d++; });
        g.degree[i] = d;
    }
    // mark: 0 unplaced, -1 placed; the searches for a start use stamps 1, 2, ...
    std::vector<int32_t> mark(size_t(k) + 1, 0), order, trial;
    std::vector<size_t> starts;
    int stamp = 0;
    int placed = 0;
    size_t last_level = 0;
    for (int seed = 1; seed <= k; seed++) {
        // (An unsymmetric pattern may leave the seed out of its root's search.)
        while (mark[seed] >= 0) {
            // A pseudo-peripheral root: a least-degree row (then the lowest) of
            // the last level of a search from the seed.
            bfs(g, seed, mark, ++stamp, trial, last_level, nullptr, false);
            int root = 0;
            for (size_t q = last_level; q < trial.size(); q++) {
                const int r = trial[q];
                if (root == 0 || g.degree[r] < g.degree[root] ||
                    (g.degree[r] == g.degree[root] && r < root))
                    root = r;
            }
            // The component in Cuthill-McKee order from the root (marks -1: placed).
            bfs(g, root, mark, -1, order, last_level, &starts, true);
            const size_t size = order.size();
            const int levels_found = int(starts.size()) - 1;
            // Separating levels: one between each two slabs, at about equal counts.
            std::vector<int> cut;
            if (slabs > 1 && size >= size_t(slabs) * size_t(min_slab_rows) &&
                levels_found >= 4 * slabs) {
                int l = 0;
                for (int p = 1; p < slabs; p++) {
                    const size_t target = size * size_t(p) / size_t(slabs);
                    while (l + 1 < levels_found && starts[size_t(l) + 1] <= target)
                        l++;
                    // lo <= 2 slabs - 1 < levels_found - 2 by the test above.
                    const int lo = cut.empty() ? 1 : cut.back() + 2;
                    cut.push_back(std::clamp(l, lo, levels_found - 2));
                }
            }
            // Pieces: each slab's levels, then each separating level; each piece
            // in reversed Cuthill-McKee order.
            size_t to = size_t(placed);
            auto piece = [&](int l0, int l1, int stage) { // levels l0 .. l1 - 1
                const int first = int(to) + 1;
                for (size_t q = starts[size_t(l1)]; q > starts[size_t(l0)]; q--)
                    perm[++to] = order[q - 1];
                add_piece(stage, first, int(to), cut.empty());
            };
            int from = 0;
            for (int c : cut) {
                piece(from, c, 0);
                from = c + 1;
            }
            piece(from, levels_found, 0);
            for (int c : cut)
                piece(c, c + 1, 1);
            placed += int(size);
        }
    }
    if (pieces) {
        add_piece(2, k + 1, n, false);
        if (pieces->stages[1].empty()) pieces->stages.clear();
    }
}

void invert_permutation(const std::vector<int32_t>& perm, std::vector<int32_t>& inv) {
    inv.assign(perm.size(), 0);
    for (size_t i = 1; i < perm.size(); i++)
        inv[size_t(perm[i])] = int32_t(i);
}
