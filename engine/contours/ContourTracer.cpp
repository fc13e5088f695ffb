/*
 * Follows contour lines and field lines through a triangle mesh cell by cell, taking the values as
 * linear inside a cell. Contours are started on the mesh rim, then at interfaces, then in the
 * interior, so that open lines are taken before closed loops are looked for; a field line starts
 * at a given point and runs up or down the gradient. Both kinds cross sides through the same
 * neighbour lookup and share one set of cell marks, which must be renewed before a new level or
 * field line. Finished lines pass through one reused buffer to the listing and the drawing.
 */
#include "contours/ContourTracer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "fe/CellPoint.h"
#include "plots/PlotMesh.h"

namespace {

// Slot k of a triangle runs from node k+1 to node k+2 (cyclically).
inline int next_slot(int k) {
    return k % 3 + 1;
}
inline int prev_slot(int k) {
    return (k + 1) % 3 + 1;
}

// Fraction of the way from a to b where the level lies: level 3 between 1 and 5 gives 0.5. The
// clamp keeps rounding from placing a point beyond the side's ends.
inline double crossing(double level, double ua, double ub) {
    if (ua == ub) return 0.5;
    return std::clamp((level - ua) / (ub - ua), 0.0, 1.0);
}

inline DPoint2 along(const DPoint3& p, const DPoint3& q, double t) {
    return {(1 - t) * p.x + t * q.x, (1 - t) * p.y + t * q.y};
}

} // namespace

// Collects the starting sides once per mesh, packed as c * 4 + k: cell 7, slot 2 is 30, and 30 / 4
// and 30 % 4 give them back. A neighbour of 0 is the rim, a negative one an interface; edges holds
// both sorts, outer the rim alone.
ContourTracer::ContourTracer(PlotMesh& mesh) : m(mesh) {
    marks.assign((size_t)m.ncells + 1, 0);
    line.resize(0, 500);
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++) {
            const int e = m.nabor(c, k);
            if (e == 0) outer.push_back(c * 4 + k);
            if (e <= 0) edges.push_back(c * 4 + k);
        }
    }
}

// Raising the stamp unmarks the cells without touching the array. On wrap-around the array is
// cleared and 0 skipped, since 0 is the value of a cell never marked.
void ContourTracer::new_marks() {
    if (++stamp == 0) {
        std::fill(marks.begin(), marks.end(), 0u);
        stamp = 1;
    }
}

// Lowest and highest corner value per live cell, kept while the same array address and length come
// in, so successive levels over one value vector share a single pass.
void ContourTracer::ranges(const DVector& values) {
    if (range_of == values.data() && range_len == values.length()) return;
    range_of = values.data();
    range_len = values.length();
    low.assign((size_t)m.ncells + 1, 0);
    high.assign((size_t)m.ncells + 1, 0);
    const double* u = values.data();
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const double a = u[m.nodix(c, 1)], b = u[m.nodix(c, 2)], d = u[m.nodix(c, 3)];
        low[(size_t)c] = std::min({a, b, d});
        high[(size_t)c] = std::max({a, b, d});
    }
}

// Finds the cell beyond side k of c and the slot by which that cell sees c. Across an interface
// both records are negated: if cell 5 holds -9, cell 9 is searched for -5. Returns 0, with slot
// untouched, at the rim, at a dead cell, or when the far cell does not point back.
int ContourTracer::across(int c, int k, int& slot, bool& interface) const {
    const int e = m.nabor(c, k);
    interface = e < 0;
    const int f = e < 0 ? -e : e;
    if (f == 0 || f > m.ncells || !m.is_live_cell(f)) return 0;
    const int back = e < 0 ? -c : c;
    for (int j = 1; j <= 3; j++)
        if (m.nabor(f, j) == back) {
            slot = j;
            return f;
        }
    return 0;
}

// Walks from side (a, b) of cell c, which is slot k, until the line meets the rim, a marked cell
// or a side that does not match. False means that no line starts here.
bool ContourTracer::trace_contour(DPoint2Vector& out, const DVector& values, int a, int b, int c,
                                  int k, double level) {
    out.resize(0, out.capacity());
    if (c < 1 || c > m.ncells || marked(c)) return false;
    const double* u = values.data();
    // A corner equal to the level counts as above it, so a crossed triangle has exactly two
    // crossed sides. Passing this test also means u[a] and u[b] differ, which the division below
    // needs.
    if ((level > u[a]) == (level > u[b])) return false;
    const DPoint3* P = m.pos.data();
    out.push(along(P[a], P[b], (level - u[a]) / (u[b] - u[a])));
    bool first_below = level > u[a];
    for (;;) {
        const int n3 = m.nodix(c, k);
        int exit;
        // The third corner replaces whichever end lies on its own side of the level, so a and b
        // keep straddling it. With level 2, u[a] = 1, u[b] = 4 and a third value 3, b is replaced
        // and the next point lies halfway from a to the third corner. The exit slot is the one
        // opposite the replaced corner.
        if (first_below != (level > u[n3])) {
            exit = m.nodix(c, next_slot(k)) == b ? next_slot(k) : prev_slot(k);
            b = n3;
        } else {
            exit = m.nodix(c, next_slot(k)) == a ? next_slot(k) : prev_slot(k);
            a = n3;
        }
        out.push(along(P[a], P[b], crossing(level, u[a], u[b])));
        mark(c);
        int j = 0;
        bool interface = false;
        const int f = across(c, exit, j, interface);
        if (f == 0) return true;
        const int p = m.nodix(f, next_slot(j)), q = m.nodix(f, prev_slot(j));
        if (!interface) {
            if (!((p == a && q == b) || (p == b && q == a))) return true;
        } else {
            // The far cell's own copies of the side's ends, matched by position.
            const double dp = std::hypot(P[p].x - P[a].x, P[p].y - P[a].y);
            const double dq = std::hypot(P[q].x - P[a].x, P[q].y - P[a].y);
            a = dp <= dq ? p : q;
            b = dp <= dq ? q : p;
            double t = 0.5;
            if (u[a] != u[b]) {
                t = (level - u[a]) / (u[b] - u[a]);
                // The far cell has its own values, so the crossing is worked out afresh. With 4
                // and 6 there and level 3, t is -0.5 and the line ends at the interface.
                if (!(t > 0 && t < 1)) return true;
            }
            out.push(along(P[a], P[b], t));
            first_below = level > u[a];
        }
        c = f;
        k = j;
        // Ends a closed loop on return to its first cell; the point just added already lies on the
        // starting side.
        if (marked(c)) return true;
    }
}

void ContourTracer::emit(Drawing& d, const char* label, DPoint2Vector& taken, FILE* listing,
                         const char* header) {
    if (listing) print_polyline(listing, header, line);
    d.draw_curve_points(line, taken, label);
    if (keep_drawn) drawn.emplace_back(line.begin(), line.end());
}

void ContourTracer::draw_contour(Drawing& d, const DVector& values, double level,
                                 DPoint2Vector& taken, const char* label, FILE* listing) {
    char header[64];
    std::snprintf(header, sizeof header, "CONTOUR %c %g\n", label && *label ? label[0] : ' ',
                  level);
    // Marks and kept lines are reset before the length test, so a refused value vector does not
    // leave the previous level's lines in drawn.
    new_marks();
    drawn.clear();
    labelled_open = labelled_closed = 0;
    if (values.length() < m.nnodes) return; // values of another mesh
    ranges(values);
    auto trace_side = [&](int c, int k, int& labelled) {
        const int a = m.nodix(c, next_slot(k)), b = m.nodix(c, prev_slot(k));
        if (!trace_contour(line, values, a, b, c, k, level) || line.length() == 0) return;
        // Lines under four points go unlabelled, and at most four open and four closed lines per
        // level carry the label.
        const bool labelled_line = label && line.length() >= 4 && labelled < 4;
        if (labelled_line) ++labelled;
        emit(d, labelled_line ? label : nullptr, taken, listing, header);
        line.resize(0, line.capacity());
    };
    // Interface sides come after the rim because a contour can stop at an interface where the
    // values jump; its continuation then has to start from the other side.
    for (const std::vector<int32_t>* list : {&outer, &edges})
        for (int32_t s : *list) {
            const int c = s / 4;
            if (!marked(c)) trace_side(c, s % 4, labelled_open);
        }
    for (int c = 1; c <= m.ncells; c++) {
        // The same half-open rule as the side test: corner values 1, 2, 2 are crossed by level 2,
        // but 2, 2, 3 are not.
        if (!(low[(size_t)c] < level && level <= high[(size_t)c]) || !m.is_live_cell(c)) continue;
        for (int k = 1; k <= 3 && !marked(c); k++)
            trace_side(c, k, labelled_closed);
    }
}

void ContourTracer::print_polyline(FILE* f, const char* header, const DPoint2Vector& pts) {
    std::fprintf(f, "\n        %s\n", header);
    char x[64], y[64];
    for (const DPoint2& p : pts) {
        BString::format_double_text(x, p.x, 12, false, false);
        BString::format_double_text(y, p.y, 12, false, false);
        std::fprintf(f, "%s  %s\n", x, y);
    }
}

void ContourTracer::start_field(Drawing& d, const DVector& values, const DPoint3& p, int c,
                                int number, FILE* listing) {
    char header[64];
    std::snprintf(header, sizeof header, "FIELDLINE %d\n", number);
    new_marks();
    drawn.clear();
    if (c < 1 || c > m.ncells || !m.is_live_cell(c) || values.length() < m.nnodes) return;
    double w[3];
    const double smallest = triangle_barycentric(w, m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                                 m.pos[m.nodix(c, 3)], p);
    // Chooses the slot opposite the corner with the smallest weight, the side the point lies
    // closest to in barycentric terms. Weights 0.6, 0.3, 0.1 give slot 3, with nodes 1 and 2 as
    // its ends.
    int k = 1;
    while (k < 3 && w[k - 1] != smallest)
        ++k;
    trace_field(line, values, m.nodix(c, next_slot(k)), m.nodix(c, prev_slot(k)), c, k, {p.x, p.y});
    if (line.length() > 0) {
        if (listing) print_polyline(listing, header, line);
        d.polyline(line);
        if (keep_drawn) drawn.emplace_back(line.begin(), line.end());
    }
    line.resize(0, line.capacity());
}

namespace {

// The ray q + r g against the segment from s to e: r (ahead when > 0) and the
// parameter t along the segment; false when nearly parallel.
bool ray_hit(const DPoint2& q, const DPoint2& g, const DPoint2& s, const DPoint2& e, double& r,
             double& t) {
    const double ex = e.x - s.x, ey = e.y - s.y;
    const double cross = g.x * ey - g.y * ex;
    // The squared comparison is independent of scale and rejects angles whose sine is about 1e-5
    // or less. It also catches a zero ray or a zero-length segment before the divisions.
    if (cross * cross <= 1e-10 * (g.x * g.x + g.y * g.y) * (ex * ex + ey * ey)) return false;
    const double wx = s.x - q.x, wy = s.y - q.y;
    // For q = (0, 0), g = (1, 0) and a segment from (2, -1) to (2, 3), r is 2 and t is 0.25. As r
    // counts in lengths of g, it compares only between hits of the same ray.
    r = (wx * ey - wy * ex) / cross;
    t = (wx * g.y - wy * g.x) / cross;
    return true;
}

} // namespace

void ContourTracer::trace_field(DPoint2Vector& out, const DVector& values, int a, int b, int c,
                                int k, const DPoint2& start) {
    out.resize(0, out.capacity());
    out.push(start);
    if (c < 1 || c > m.ncells || marked(c)) return;
    const double* u = values.data();
    const DPoint3* P = m.pos.data();
    auto xy = [&](int n) { return DPoint2{P[n].x, P[n].y}; };
    // The gradient of the linear interpolant on cell c, times the sense.
    auto gradient = [&](int cell, double sense) {
        const int n1 = m.nodix(cell, 1), n2 = m.nodix(cell, 2), n3 = m.nodix(cell, 3);
        const double ax = P[n1].x - P[n3].x, ay = P[n1].y - P[n3].y;
        const double bx = P[n2].x - P[n3].x, by = P[n2].y - P[n3].y;
        const double da = u[n1] - u[n3], db = u[n2] - u[n3];
        const double det = ax * by - ay * bx;
        // The division by the determinant is left out because just the direction matters; its sign
        // is kept so that the node order does not reverse the result.
        const double s = det < 0 ? -sense : sense;
        return DPoint2{s * (by * da - ay * db), s * (ax * db - bx * da)};
    };
    const int third = m.nodix(c, k);
    // The line heads away from the starting side: downhill if both its ends are above the third
    // corner, otherwise uphill. The sense then holds for the whole line.
    const double sense = (u[a] > u[third] && u[b] > u[third]) ? -1.0 : 1.0;
    DPoint2 q = start;
    int pivot_from = 0;      // entered at this vertex (no entry side), else 0
    std::vector<int> pivots; // vertices passed since the last side crossed
    // Cells passed through a vertex are not marked, so this bound guarantees an end whatever path
    // the vertices give.
    const long limit = 4L * std::max(m.ncells, 1);
    for (long step = 0; step < limit; ++step) {
        const DPoint2 g = gradient(c, sense);
        if (g.x == 0 && g.y == 0) return;
        int exit = 0, pivot = 0;
        if (out.length() == 1) {
            // The start point lies inside its cell (or on a side): the line
            // leaves through the side its ray meets first, the start side too.
            double best = 0;
            for (int j = 1; j <= 3; j++) {
                double r, t;
                const int s = m.nodix(c, next_slot(j)), e = m.nodix(c, prev_slot(j));
                if (ray_hit(q, g, xy(s), xy(e), r, t) && r > 0 && t > 1e-4 && t < 1 - 1e-4 &&
                    (exit == 0 || r < best)) {
                    exit = j;
                    best = r;
                }
            }
        }
        // A start ray passing within 1e-4 of a corner finds no exit above and is handled by the
        // branch for an entry side.
        if (exit) {
            // leaves through that side below
        } else if (pivot_from == 0) {
            const int n3 = m.nodix(c, k);
            // Sides (b, c) and (a, c), each counted from its first end.
            const int ends[2] = {b, a};
            bool hit[2] = {false, false}, far_end = false;
            bool line_ahead_before[2] = {false, false};
            for (int i = 0; i < 2; i++) {
                double r, t;
                if (!ray_hit(q, g, xy(ends[i]), xy(n3), r, t) || r <= 0) continue;
                if (t > 1e-4 && t < 1 - 1e-4)
                    hit[i] = true;
                else if (t >= 0 && t <= 1e-4)
                    hit[i] = true;
                else if (t >= 1 - 1e-4 && t <= 1 + 1e-4)
                    far_end = true;
                else if (t < 0)
                    line_ahead_before[i] = true;
            }
            if (hit[0] != hit[1] && !far_end) {
                // Leaves through (b, n3) or (a, n3): the slot opposite a or b.
                const int opposite = hit[0] ? a : b;
                exit = m.nodix(c, next_slot(k)) == opposite ? next_slot(k) : prev_slot(k);
            } else if (far_end || (hit[0] && hit[1])) {
                pivot = n3;
            } else if (line_ahead_before[1]) {
                pivot = a;
            } else if (line_ahead_before[0]) {
                pivot = b;
            } else {
                // The field turns back through the side it came in by: a ridge
                // or a valley, where the line ends.
                return;
            }
        } else {
            // Entered at a vertex: only the side opposite it can be left through.
            const int j = m.which_node(c, pivot_from);
            const int s = m.nodix(c, next_slot(j)), e = m.nodix(c, prev_slot(j));
            double r, t;
            if (!ray_hit(q, g, xy(s), xy(e), r, t) || r <= 0 || t < -1e-4 || t > 1 + 1e-4) return;
            if (t <= 1e-4)
                pivot = s;
            else if (t >= 1 - 1e-4)
                pivot = e;
            else
                exit = j;
        }
        if (exit) {
            const int s = m.nodix(c, next_slot(exit)), e = m.nodix(c, prev_slot(exit));
            double r = 0, t = 0.5;
            ray_hit(q, g, xy(s), xy(e), r, t);
            t = std::clamp(t, 0.0, 1.0);
            q = along(P[s], P[e], t);
            out.push(q);
            mark(c);
            // Crossing a side marks the cell left behind, which is progress enough to let earlier
            // vertices be passed again.
            pivots.clear();
            int j = 0;
            bool interface = false;
            const int f = across(c, exit, j, interface);
            if (f == 0 || marked(f)) return;
            c = f;
            k = j;
            // The ends are read from the new cell, so beyond an interface its own nodes and values
            // are used.
            a = m.nodix(c, next_slot(k));
            b = m.nodix(c, prev_slot(k));
            pivot_from = 0;
            continue;
        }
        // Through a vertex: a pivot passed twice with no side crossed would
        // pass the line to and fro for ever.
        if (std::find(pivots.begin(), pivots.end(), pivot) != pivots.end()) return;
        pivots.push_back(pivot);
        q = xy(pivot);
        out.push(q);
        int next = 0;
        const LVector& around = m.nodecells[pivot];
        // Takes the first live, unmarked cell around the vertex whose own gradient ray leads from
        // it to the opposite side; without one the line ends at the vertex.
        for (int i = 1; i <= around.length() && !next; i++) {
            const int cell = around[i];
            if (cell == c || !m.is_live_cell(cell) || marked(cell)) continue;
            const int j = m.which_node(cell, pivot);
            if (j < 1) continue;
            const DPoint2 gc = gradient(cell, sense);
            double r, t;
            const int s = m.nodix(cell, next_slot(j)), e = m.nodix(cell, prev_slot(j));
            if (ray_hit(q, gc, xy(s), xy(e), r, t) && r > 0 && t >= -1e-4 && t <= 1 + 1e-4)
                next = cell;
        }
        if (!next) return;
        c = next;
        pivot_from = pivot;
    }
}
