// Box grids: the build with its cap of 50 boxes per axis, gathers, items
// added and moved (clamped to the grid like a gather), renumbering.
#include "mesh/BoxArray.h"

#include <algorithm>
#include <cmath>

#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// int(v) + 1 lowered to n and raised to 1 (v = (p - origin) / size).
uint8_t clamped_box(double v, int n) {
    if (!(v > 0)) return 1; // also NaN
    // Tested before the cast, as converting a double too large for int is undefined. With n = 5, v
    // = 2.7 gives box 3 and v = 5.0 or infinity gives box 5.
    if (v >= n) return uint8_t(n);
    return uint8_t(std::min(int(v) + 1, n));
}

// The 0.002 * s covers the 0.001 * s that build puts below the minimum and the same above the
// maximum. An extent of 10 with s = 2 gives int(5.002) + 1 = 6 boxes; an extent of 0 gives 1.
int axis_count(double lo, double hi, double s) {
    return int((hi - lo + 0.002 * s) / s) + 1;
}

} // namespace

BoxArray::BoxArray() {
    result.name = "boxresult";
}

// Returns the box size really used, which is larger than the one asked for when the cap forced it
// up.
double BoxArray::build(const DPoint3& min, const DPoint3& max, double s, int r) {
    TRACE_FN("BoxArray::build");
    if (!(s > 0) || !std::isfinite(s)) {
        // A zero size would make no grid at all: one box per axis over the extent.
        s = std::max({max.x - min.x, max.y - min.y, max.z - min.z, 0.0});
        if (!(s > 0)) s = 1;
    }
    // With a cap of 50, an extent of 100 and s = 1 make 101 boxes, so s becomes 2.02 and the next
    // pass counts 50. The origin depends on s and is set again in each pass.
    for (;;) {
        origin = {min.x - 0.001 * s, min.y - 0.001 * s, min.z - 0.001 * s};
        nx = axis_count(min.x, max.x, s);
        ny = axis_count(min.y, max.y, s);
        nz = axis_count(min.z, max.z, s);
        const int n = std::max({nx, ny, nz});
        if (n <= max_per_axis) break;
        s *= double(float(n) / float(max_per_axis));
    }
    size = s;
    boxes.Release(true);
    // The pointers in flat lead into the old boxes. A new grid with the same number of boxes would
    // pass gather's size test, so they must go here.
    flat.clear();
    boxes.Create(nx, nx);
    for (int i = 1; i <= nx; i++) {
        boxes[i].Create(ny, ny);
        for (int j = 1; j <= ny; j++) {
            boxes[i][j].Create(nz, nz);
            for (int k = 1; k <= nz; k++)
                boxes[i][j][k].name = "boxitems";
        }
    }
    reach = r;
    result.resize(0, result.capacity());
    return s;
}

BoxIndex BoxArray::locate(const DPoint3& p) const {
    return {clamped_box((p.x - origin.x) / size, nx), clamped_box((p.y - origin.y) / size, ny),
            clamped_box((p.z - origin.z) / size, nz)};
}

// Collects pointers to the lists of the boxes around p, not copies of their items. With
// clear_result false the lists are added to those of earlier gathers.
BoxIndex BoxArray::gather(const DPoint3& p, bool clear_result) {
    if (clear_result) result.resize(0, result.capacity());
    if (empty()) return {};
    // A list joins the result once: the boxes taken since the result was last
    // emptied carry this gather's mark.
    const size_t count = size_t(nx) * size_t(ny) * size_t(nz);
    if (taken.size() != count) {
        taken.assign(count, 0);
        gathering = 0;
    }
    if (clear_result || result.length() == 0) {
        // A new number makes all older marks stale without touching the table. When the counter
        // wraps to 0, old marks could match the numbers to come, so the table is zeroed and
        // counting restarts at 1.
        if (++gathering == 0) {
            std::fill(taken.begin(), taken.end(), 0);
            gathering = 1;
        }
    }
    if (flat.size() != count) {
        // The boxes by their place in taken; they stay where they are until the next build.
        flat.resize(count);
        // k runs fastest, the order take's index assumes: with ny = 4 and nz = 5, box (2, 3, 4) is
        // at 20 + 10 + 3 = 33.
        size_t at = 0;
        for (int i = 1; i <= nx; i++)
            for (int j = 1; j <= ny; j++)
                for (int k = 1; k <= nz; k++)
                    flat[at++] = &boxes[i][j][k];
    }
    const size_t row = size_t(nz), plane = size_t(ny) * size_t(nz);
    auto take = [&](size_t at) {
        if (taken[at] == gathering) return;
        taken[at] = gathering;
        result.push(flat[at]);
    };
    const BoxIndex b = locate(p);
    // The point's own box goes in ahead of its neighbours; the loops below meet it again and its
    // mark skips it.
    take(size_t(b.i - 1) * plane + size_t(b.j - 1) * row + size_t(b.k - 1));
    const int i0 = std::max(1, b.i - reach), i1 = std::min(nx, b.i + reach);
    const int j0 = std::max(1, b.j - reach), j1 = std::min(ny, b.j + reach);
    const int k0 = std::max(1, b.k - reach), k1 = std::min(nz, b.k + reach);
    for (int i = i0; i <= i1; i++)
        for (int j = j0; j <= j1; j++) {
            const size_t start = size_t(i - 1) * plane + size_t(j - 1) * row;
            for (int k = k0; k <= k1; k++)
                take(start + size_t(k - 1));
        }
    return b;
}

BoxIndex BoxArray::add_item(int item, const DPoint3& p) {
    if (empty()) {
        TRACE_FN("BoxArray::add_item");
        Exec_Error("BoxArray::add_item: the grid has no boxes");
    }
    const BoxIndex b = locate(p);
    box(b).push(item);
    return b;
}

BoxIndex BoxArray::move_item(int item, BoxIndex old, const DPoint3& p) {
    if (empty()) {
        TRACE_FN("BoxArray::move_item");
        Exec_Error("BoxArray::move_item: the grid has no boxes");
    }
    const BoxIndex b = locate(p);
    // An item that stays in its box is not pushed again, so old must be the box that holds it.
    if (b == old) return b;
    // An old index outside the grid, such as one with a 0, has no list to clean; the item is then
    // just added.
    if (old.i >= 1 && old.i <= nx && old.j >= 1 && old.j <= ny && old.k >= 1 && old.k <= nz)
        box(old).remove_value(item);
    box(b).push(item);
    return b;
}

void BoxArray::clear() {
    boxes.Release(true);
    flat.clear();
    nx = ny = nz = 0;
    result.resize(0, result.capacity());
}

// Replaces each item by map's entry for it and drops items that map to 0 or less or lie outside
// map. Items 3, 5, 7 with new numbers 1, 0, 2 become 1, 2.
void BoxArray::renumber(const LVector& map) {
    for (int i = 1; i <= nx; i++)
        for (int j = 1; j <= ny; j++)
            for (int k = 1; k <= nz; k++) {
                LVector& list = boxes[i][j][k];
                int kept = 0;
                for (int n = 1; n <= list.length(); n++) {
                    const int item = list.elem[n];
                    const int to = item >= 1 && item <= map.length() ? map.elem[item] : 0;
                    // kept never passes n, so the list can be packed in place without overwriting
                    // an item still to be read.
                    if (to > 0) list.elem[++kept] = to;
                }
                list.resize(kept, list.capacity());
            }
}

void BoxArrayList::resize(int n, int cap) {
    cap = std::max(n, cap);
    // The list is only ever lengthened: lowering n keeps the objects, and as each is held by
    // pointer, growth does not move them.
    if (size_t(cap) + 1 > entries.size()) {
        entries.reserve(size_t(cap) + 1);
        while (entries.size() < size_t(cap) + 1)
            entries.push_back(std::make_unique<BoxArray>());
    }
    capacity = int16_t(std::max<int>(capacity, cap));
    count = int16_t(n);
}
