/*
 * Sorts the live nodes and segments of a front into square bins so that the clearance and
 * closeness tests look at a small part of it. The grid is laid out once by build; after that,
 * changed entities are added again through touch, and what they leave behind is cleared up by the
 * queries as they pass. Positions are mapped to plane coordinates and clamped to the grid, for
 * storing and for asking alike, so what lies outside the box is still found in the edge bins. A
 * stamp that is raised for each query keeps an entity found in several bins from being returned
 * twice.
 */
#include "front/FrontIndex.h"

#include <algorithm>
#include <cmath>

#include "front/FrontMesh.h"

void FrontIndex::clear() {
    // The stamp counter is left as it is: the stamp arrays regrow filled with 0, and no query runs
    // with a stamp of 0.
    built = false;
    node_bins.clear();
    segment_bins.clear();
    node_stamp.clear();
    segment_stamp.clear();
    node_place.clear();
    segment_place.clear();
}

int FrontIndex::col(double x) const {
    const double t = (x - x0) * inv;
    // Written as a negation so that NaN also lands in bin 0. The upper limit is tested before the
    // cast, because converting a huge double to int is undefined. With x0 = 0, inv = 1 and nx = 4,
    // x = -3 gives 0, 2.7 gives 2 and 9 gives 3.
    if (!(t > 0)) return 0;
    return t >= nx - 1 ? nx - 1 : (int)t;
}

int FrontIndex::row(double y) const {
    const double t = (y - y0) * inv;
    if (!(t > 0)) return 0;
    return t >= ny - 1 ? ny - 1 : (int)t;
}

void FrontIndex::build(const FrontMesh& f, const DPoint3& u_, const DPoint3& v_, const DPoint2& lo,
                       const DPoint2& hi, double size) {
    clear();
    u = u_;
    v = v_;
    const double wx = std::max(hi.x - lo.x, 0.0), wy = std::max(hi.y - lo.y, 0.0);
    const double w = std::max(wx, wy);
    // A size that is zero, negative, NaN or infinite is replaced by a 64th of the longer side, or
    // by 1 for a box without extent. The floor of w / 2048 then fits the cap on bins per axis.
    if (!(size > 0) || !std::isfinite(size)) size = w > 0 ? w / 64 : 1;
    if (w > 0) size = std::max(size, w / 2048);
    x0 = lo.x;
    y0 = lo.y;
    // At most half a million bins, or four per entity: a fine front in a
    // large box gets coarser bins rather than a huge empty grid.
    const double limit = std::max(double(1 << 19), 4.0 * (f.nnodes + f.ncells));
    // Each round widens the bins by half and so cuts their number to about 4/9. A square box at
    // 2048 by 2048 goes through 1366 and 911 to 607 per side, or 368449 bins, which is under the
    // half million.
    for (;;) {
        inv = 1 / size;
        nx = std::max(1, std::min(2048, (int)(wx * inv) + 1));
        ny = std::max(1, std::min(2048, (int)(wy * inv) + 1));
        if (double(nx) * ny <= limit) break;
        size *= 1.5;
    }
    node_bins.assign(size_t(nx) * ny, {});
    segment_bins.assign(size_t(nx) * ny, {});
    // Must be set before the two loops, since add_node and add_segment do nothing while it is
    // false.
    built = true;
    for (int n = 1; n <= f.nnodes; n++)
        if (f.nodeflags.elem[n] & 1) add_node(f, n);
    for (int c = 1; c <= f.ncells; c++)
        if (f.cellflags.elem[c] & 1) add_segment(f, c);
}

void FrontIndex::add_node(const FrontMesh& f, int n) {
    if (!built) return;
    const DPoint2 p = map(f.pos.elem[n]);
    const uint32_t bin = uint32_t(row(p.y)) * uint32_t(nx) + uint32_t(col(p.x));
    if (node_place.size() <= size_t(n)) node_place.resize(size_t(std::max(n, f.nodecap)) + 1, 0);
    // An unchanged bin needs no second entry. A node that moves away and comes back is entered
    // twice in the same bin, which the stamps of the query absorb.
    if (node_place[size_t(n)] == bin + 1) return;
    node_place[size_t(n)] = bin + 1;
    node_bins[bin].push_back(n);
}

void FrontIndex::add_segment(const FrontMesh& f, int c) {
    if (!built) return;
    const DPoint2 a = map(f.pos.elem[f.nodix(c, 1)]), b = map(f.pos.elem[f.nodix(c, 2)]);
    // The segment goes into each bin its box touches, not only those it crosses, so a long
    // slanting one fills a whole rectangle of bins.
    const int i0 = col(std::min(a.x, b.x)), i1 = col(std::max(a.x, b.x));
    const int j0 = row(std::min(a.y, b.y)), j1 = row(std::max(a.y, b.y));
    // Bins are below 2^12 per axis: the range packs in 48 bits, 0 meaning none.
    const uint64_t place =
        (uint64_t(i0) | uint64_t(i1) << 12 | uint64_t(j0) << 24 | uint64_t(j1) << 36) + 1;
    if (segment_place.size() <= size_t(c))
        segment_place.resize(size_t(std::max(c, f.cellcap)) + 1, 0);
    if (segment_place[size_t(c)] == place) return;
    segment_place[size_t(c)] = place;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            segment_bins[size_t(j) * nx + i].push_back(c);
}

void FrontIndex::touch(const FrontMesh& f, int n) {
    // Dead nodes and numbers out of range are ignored, so callers may pass nodes that have just
    // been removed.
    if (!built || n < 1 || n > f.nnodes || !(f.nodeflags.elem[n] & 1)) return;
    add_node(f, n);
    const LVector& cells = f.nodecells[n];
    // Moving a node changes the boxes of the segments at it, so they are entered again too. A
    // query near their new place could miss them otherwise.
    for (int i = 1; i <= cells.length(); i++)
        if (f.cellflags.elem[cells.elem[i]] & 1) add_segment(f, cells.elem[i]);
}

void FrontIndex::next_stamp() {
    // When the counter wraps to 0, old marks could equal new stamps, so they are all wiped and
    // counting restarts at 1; 0 is kept for entities not yet seen.
    if (++stamp == 0) {
        std::fill(node_stamp.begin(), node_stamp.end(), 0);
        std::fill(segment_stamp.begin(), segment_stamp.end(), 0);
        stamp = 1;
    }
}

void FrontIndex::segments(const FrontMesh& f, const DPoint2& lo, const DPoint2& hi,
                          std::vector<int>& out) {
    // The grid must have been built, since the bins are indexed without a test; out is emptied
    // first and belongs to the caller.
    out.clear();
    next_stamp();
    if (segment_stamp.size() < size_t(f.ncells) + 1) segment_stamp.resize(size_t(f.ncells) + 1, 0);
    const int i0 = col(lo.x), i1 = col(hi.x), j0 = row(lo.y), j1 = row(hi.y);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            std::vector<int32_t>& bin = segment_bins[size_t(j) * nx + i];
            size_t keep = 0;
            for (size_t k = 0; k < bin.size(); k++) {
                const int c = bin[k];
                if (c > f.ncells || !(f.cellflags.elem[c] & 1)) continue; // dead: dropped
                bin[keep++] = c;
                // Already returned from another bin during this query. The entry still stays in
                // this bin, as later queries may reach only this one.
                if (segment_stamp[c] == stamp) continue;
                segment_stamp[c] = stamp;
                out.push_back(c);
            }
            bin.resize(keep);
        }
}

void FrontIndex::nodes(const FrontMesh& f, const DPoint2& lo, const DPoint2& hi,
                       std::vector<int>& out) {
    out.clear();
    next_stamp();
    if (node_stamp.size() < size_t(f.nnodes) + 1) node_stamp.resize(size_t(f.nnodes) + 1, 0);
    const int i0 = col(lo.x), i1 = col(hi.x), j0 = row(lo.y), j1 = row(hi.y);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            std::vector<int32_t>& bin = node_bins[size_t(j) * nx + i];
            size_t keep = 0;
            for (size_t k = 0; k < bin.size(); k++) {
                const int n = bin[k];
                if (n > f.nnodes || !(f.nodeflags.elem[n] & 1)) continue;
                bin[keep++] = n;
                if (node_stamp[n] == stamp) continue;
                node_stamp[n] = stamp;
                out.push_back(n);
            }
            bin.resize(keep);
        }
    // The order within the bins depends on the history of the front. Sorting makes close_node meet
    // the nodes as its plain scan does, so ties fall the same way.
    std::sort(out.begin(), out.end());
}
