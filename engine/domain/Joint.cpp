/*
 * Keeps the domain's joints and finds the one near a given point, so that a place reached twice
 * can share one joint. Searches go through a grid of cells that is built on the first search,
 * extended as joints are added and rebuilt when a wider tolerance is asked for. The grid is filed
 * by position, so code that moves joints must call positions_changed before the next search.
 */
#include "domain/Joint.h"

#include <algorithm>
#include <cmath>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

void Joint::to_cartesian(const CoordinateMetric& metric) {
    if (coord_code) pos = metric.to_cartesian(script);
}

void Joint::add_image(int m) {
    // All three slots are checked for m before an empty one is taken, so a map is not entered
    // twice.
    for (int k = 0; k < 3; ++k)
        if (master[k] == m) return;
    for (int k = 0; k < 3; ++k)
        if (master[k] == 0) {
            master[k] = m;
            return;
        }
    script_error(&source, "%s", "Too Many Periodic Images");
}

bool Joint::near_point(const DPoint3& p, const DPoint3& tol) const {
    return std::fabs(pos.x - p.x) <= tol.x && std::fabs(pos.y - p.y) <= tol.y &&
           std::fabs(pos.z - p.z) <= tol.z;
}

void JointList::invalid_entry() {
    Exec_Error("INVALID JOINT ENTRY");
}

int JointList::add(const DPoint3& p, int coord_code) {
    Joint* j = new Joint;
    j->pos = p;
    j->script = p;
    j->coord_code = (uint8_t)coord_code;
    j->number = j->base = count + 1;
    j->edges.name = "jedges";
    j->faces.name = "jfaces";
    j->regions.name = "jregions";
    int n = append(j);
    // Without a grid there is nothing to update: the first search builds one from all joints.
    if (cell > 0) index_joint(n);
    return n;
}

// A cell number of the grid, clamped so that it stays an integer (a point far out
// shares its cell with others; the search still tests each candidate).
long long JointList::cell_of(double x) const {
    const double limit = 4e18;
    // Converting a value too large for the integer type would be undefined. The negated test also
    // catches a NaN, and the limit leaves room for the neighbouring cells at plus and minus one.
    if (!(std::fabs(x) / limit < cell)) return x < 0 ? (long long)-limit : (long long)limit;
    return (long long)std::floor(x / cell);
}

// Two cells may hash to the same key; that only adds candidates, which near_point then rejects.
JointList::CellKey JointList::cell_key(long long i, long long j, long long k) const {
    CellKey h = (CellKey)i * 0x9E3779B97F4A7C15ull;
    h ^= (CellKey)j + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= (CellKey)k + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    return h;
}

void JointList::index_joint(int n) const {
    const DPoint3& q = items[n]->pos;
    grid[cell_key(cell_of(q.x), cell_of(q.y), cell_of(q.z))].push_back(n);
}

void JointList::rebuild_grid(double width) const {
    grid.clear();
    cell = width;
    for (int i = 1; i <= count; ++i)
        if (items[i]) index_joint(i);
}

int JointList::find_near(const DPoint3& p, const DPoint3& tol) const {
    const double widest = std::max(tol.x, std::max(tol.y, tol.z));
    if (!(widest < 1e300)) { // no grid holds such a box: look at every joint
        for (int i = 1; i <= count; ++i)
            if (items[i] && items[i]->near_point(p, tol)) return i;
        return 0;
    }
    // Cells four times the tolerance spare rebuilds: 0.01 gives cells of 0.04, which still serve a
    // search with 0.02, while 0.05 rebuilds them at 0.2. As no cell is narrower than the
    // tolerance, a match lies at most one cell away along each axis.
    if (cell == 0 || widest > cell) rebuild_grid(widest > 0 ? 4 * widest : 1.0);
    const long long ci = cell_of(p.x), cj = cell_of(p.y), ck = cell_of(p.z);
    int found = 0;
    for (long long i = ci - 1; i <= ci + 1; ++i)
        for (long long j = cj - 1; j <= cj + 1; ++j)
            for (long long k = ck - 1; k <= ck + 1; ++k) {
                auto it = grid.find(cell_key(i, j, k));
                if (it == grid.end()) continue;
                for (int n : it->second)
                    if ((found == 0 || n < found) && items[n] && items[n]->near_point(p, tol))
                        found = n;
            }
    return found;
}

int JointList::find_or_add(const DPoint3& p, DomainTolerance& tol, int coord_code) {
    TRACE_FN("JointList::find_or_add");
    // Existing joints are reused only while feature_induction is positive; otherwise each call
    // adds a joint, even at an occupied place.
    if (domain && domain->feature_induction > 0) {
        if (int j = find_near(p, tol.axis)) return j;
    }
    tol.bounds.include(p);
    int n = add(p, coord_code);
    tol.update();
    return n;
}

// The copy keeps its new number but takes over the original's base. Its edge, face and region
// lists start empty.
int JointList::copy_joint(const Joint& o) {
    int n = add(o.pos, o.coord_code);
    Joint& j = *items[n];
    j.script = o.script;
    j.bcset = o.bcset;
    j.base = o.base;
    for (int k = 0; k < 3; ++k)
        j.master[k] = o.master[k];
    j.image_of = o.image_of;
    j.image_map = o.image_map;
    j.source = o.source;
    j.flags = o.flags;
    j.live = o.live;
    return n;
}
