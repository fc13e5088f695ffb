/*
 * Turns a table's raw coordinates and values into the form that is interpolated: a linear grid,
 * either copied, smoothed or blocked, or a fitted spline. apply_modifier records the chosen kind
 * and its argument trees, then builds the result at once. For tables marked staged,
 * TableList::apply_modifiers later repeats the smoothing or blocking with freshly evaluated
 * arguments. The raw data is only read, so each rebuild starts from the same input and smoothing
 * does not accumulate. The list owns the tables and the argument trees given to keep, while a
 * table holds plain pointers to its trees.
 */
#include "vocabulary/Table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

// One sweep over the interior points of a line: v(i) moves towards the
// smoothed value of its neighbours and its raw value u(i), over-relaxed with
// factor 1.8.  Returns the sum of the squared changes.
double smooth_line(const double* x, const double* u, double* v, int n, double w) {
    double changes = 0;
    // The loop leaves out points 1 and n, so the ends of the line keep the values the grid was
    // given. With fewer than three points nothing changes and the sum is 0.
    for (int i = 2; i < n; ++i) {
        double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i], H = x[i + 1] - x[i - 1];
        if (!(H > 0)) continue; // three equal coordinates: a step, kept as it is
        double m = H * h1 * h2;
        // The balance point between neighbours and raw value, weighted for uneven spacing. With
        // unit spacing and w = 1, H = 2 and m = 2, so s = (v[i-1] + v[i+1] + u[i]) / 3; a larger w
        // pulls harder towards the neighbours.
        double s = ((h2 * v[i - 1] + h1 * v[i + 1]) * 2 * w + m * u[i]) / (2 * w * H + m);
        // Overshoots the balance point to converge in fewer sweeps: from v = 3 with s = 1 the new
        // value is 1.8 - 2.4 = -0.6. At convergence v equals s, and the step is zero.
        double next = 1.8 * s - 0.8 * v[i];
        changes += (next - v[i]) * (next - v[i]);
        // Updated in place, so the next point already sees this value in the same sweep.
        v[i] = next;
    }
    return changes;
}

double sum_of_squares(const DVector2& rows) {
    double s = 0;
    for (int j = 1; j <= rows.length(); ++j)
        s += DVector::selfdot_range(rows[j], 1, rows[j].length());
    return s;
}

// One sweep over a grid of rows (j along y, i along x).
double smooth_grid(const double* x, int n, const double* y, int m, const DVector2& raw,
                   DVector2& grid, double wx, double wy) {
    // The first and last rows have a neighbour row on one side only, so they are smoothed along x
    // alone and the four corners stay fixed.
    double changes = smooth_line(x, raw[1].data(), grid[1].data(), n, wx);
    for (int j = 2; j < m; ++j) {
        double h1y = y[j] - y[j - 1], h2y = y[j + 1] - y[j], Hy = y[j + 1] - y[j - 1];
        if (!(Hy > 0)) continue;
        double my = Hy * h1y * h2y;
        const double* u = raw[j].data();
        double* v = grid[j].data();
        const double* below = grid[j - 1].data();
        const double* above = grid[j + 1].data();
        auto relax = [&](int i, double s) {
            double next = 1.8 * s - 0.8 * v[i];
            changes += (next - v[i]) * (next - v[i]);
            v[i] = next;
        };
        // The first and last columns lack a neighbour in x, so they are smoothed along y alone,
        // with the formula of smooth_line.
        auto edge = [&](int i) {
            relax(i, ((h1y * above[i] + h2y * below[i]) * 2 * wy + my * u[i]) / (2 * wy * Hy + my));
        };
        edge(1);
        for (int i = 2; i < n; ++i) {
            double h1x = x[i] - x[i - 1], h2x = x[i + 1] - x[i], Hx = x[i + 1] - x[i - 1];
            if (!(Hx > 0)) continue;
            double mx = Hx * h1x * h2x, ex = mx * wy, fy = my * wx;
            // The x and y balances combined over a common denominator. With unit spacing and both
            // weights 1 this is the mean of five numbers: the raw value and the four neighbours.
            relax(i, (mx * my * u[i] + 2 * (ex * (h1y * above[i] + h2y * below[i]) +
                                            fy * (h2x * v[i - 1] + h1x * v[i + 1]))) /
                         (2 * (ex * Hy + fy * Hx) + mx * my));
        }
        // With a single column, edge(1) has already relaxed this point.
        if (n > 1) edge(n);
    }
    if (m > 1) changes += smooth_line(x, raw[m].data(), grid[m].data(), n, wx);
    return changes;
}

} // namespace

Table::Table() {
    values1.name = "Table values";
    values2.name = "Table rows";
    values3.name = "Table planes";
}

Table::~Table() {}

// Replaces the previous grid, so references into the old one are dead after this call. The axes
// and values are left for the caller to fill.
DLinearTable& Table::fresh_grid() {
    grid = std::make_unique<DLinearTable>();
    grid->dimensionality = dimension;
    return *grid;
}

void Table::copy_to_grid() {
    DLinearTable& g = fresh_grid();
    if (dimension >= 1) g.x_axis.copy(coordinates[0]);
    if (dimension >= 2) g.y_axis.copy(coordinates[1]);
    if (dimension >= 3) g.z_axis.copy(coordinates[2]);
    if (dimension == 1) g.values1.copy(values1);
    if (dimension == 2) g.values2.copy(values2);
    if (dimension == 3) g.values3.copy(values3);
}

// The argument trees are stored, not copied, and must outlive the table's last evaluation. The
// spline flag has to be cleared before smoothing, because smooth_with refuses a table that has it
// set.
void Table::apply_modifier(int kind, const Tree* first, const Tree* second, Evaluator* evaluator) {
    TRACE_FN("Table::apply_modifier");
    modifier = kind;
    if (kind == mod_spline) {
        spline = 1;
        build_spline();
        return;
    }
    spline = 0;
    switch (kind) {
    case mod_none:
        copy_to_grid();
        break;
    case mod_smooth:
        smooth_weights[0] = first;
        smooth_weights[1] = second;
        smooth(evaluator);
        break;
    case mod_block:
        block_fraction = first;
        block_table(evaluator);
        break;
    default:
        script_error(first && first->loc.file ? &first->loc : &position, "Illegal table modifier");
    }
}

void Table::smooth(Evaluator* evaluator) {
    TRACE_FN("Table::smooth");
    double bx = argument(smooth_weights[0], evaluator);
    // Without a second weight, the first one serves both directions.
    double by = smooth_weights[1] ? argument(smooth_weights[1], evaluator) : bx;
    smooth_with(bx, by);
}

void Table::block_table(Evaluator* evaluator) {
    TRACE_FN("Table::block_table");
    block_with(block_fraction ? argument(block_fraction, evaluator) : default_block_fraction);
}

// Returns the number of sweeps made: 0 when there is nothing to smooth, max_sweeps also when the
// tolerance was not reached, which raises no error. Sweeping stops once the root of the summed
// squared changes, relative to that of the raw values, falls below sweep_tolerance.
int Table::smooth_with(double bx, double by) {
    TRACE_FN("Table::smooth_with");
    if (spline) script_error(&position, "Spline Table smoothing is not implemented.");
    if (dimension == 3) script_error(&position, "3D Table smoothing is not implemented.");
    // Copied before the early returns below, so the grid holds the raw values even when no sweep
    // runs; it is also the starting guess for the sweeps.
    copy_to_grid();
    if (dimension == 1) {
        if (bx == 0) return 0;
        double s = DVector::selfdot_range(values1, 1, values1.length());
        if (s == 0) return 0; // all zero: already its own smoothed form
        const double* x = coordinates[0].data();
        int n = std::min(coordinates[0].length(), values1.length());
        for (int sweep = 1; sweep <= max_sweeps; ++sweep)
            if (std::sqrt(smooth_line(x, values1.data(), grid->values1.data(), n, bx * bx) / s) <
                sweep_tolerance)
                return sweep;
        return max_sweeps;
    }
    if (dimension != 2 || (bx == 0 && by == 0)) return 0;
    double s = sum_of_squares(values2);
    if (s == 0) return 0;
    int n = coordinates[0].length(), m = std::min(coordinates[1].length(), values2.length());
    // The sweeps index n values in each row, so a shorter row would be read past its end.
    for (int j = 1; j <= m; ++j)
        if (values2[j].length() < n) {
            char text[160];
            std::snprintf(text, sizeof text, "Table %s: row %d holds %d of %d values", name.c_str(),
                          j, values2[j].length(), n);
            Exec_Error(text);
        }
    for (int sweep = 1; sweep <= max_sweeps; ++sweep)
        if (std::sqrt(smooth_grid(coordinates[0].data(), n, coordinates[1].data(), m, values2,
                                  grid->values2, bx * bx, by * by) /
                      s) < sweep_tolerance)
            return sweep;
    return max_sweeps;
}

// Turns the points into a staircase with steep ramps: the value u[i - 1] holds until just before
// x[i], then u[i] takes over. For x = 0, 1, 3, u = 5, 7, 9 and fraction 0.1, the grid is (0, 5),
// (0.95, 5), (1.05, 7), (2.9, 7), (3.1, 9).
void Table::block_with(double fraction) {
    TRACE_FN("Table::block_with");
    if (dimension != 1) script_error(&position, "Only 1D Tables can be BLOCKed");
    const DVector& x = coordinates[0];
    const DVector& u = values1;
    int n = std::min(x.length(), u.length());
    if (n < 2) {
        copy_to_grid();
        return;
    }
    DLinearTable& g = fresh_grid();
    double a = fraction / 2;
    // The first point gives one entry and each of the others two, hence 2n - 1.
    g.x_axis.resize(0, 2 * n - 1);
    g.values1.resize(0, 2 * n - 1);
    auto point = [&](double at, double value) {
        g.x_axis.push(at);
        g.values1.push(value);
    };
    point(x[1], u[1]);
    for (int i = 2; i < n; ++i) {
        // Half the ramp width, taken from the narrower neighbouring interval, so ramps of adjacent
        // points do not overlap for fractions from 0 to 1.
        double d = a * std::min(x[i + 1] - x[i], x[i] - x[i - 1]);
        point(x[i] - d, u[i - 1]);
        point(x[i] + d, u[i]);
    }
    double d = a * (x[n] - x[n - 1]);
    point(x[n] - d, u[n - 1]);
    // The last ramp is centred on x[n] too, so the axis ends d beyond the last raw coordinate.
    point(x[n] + d, u[n]);
}

void Table::build_spline() {
    TRACE_FN("Table::build_spline");
    if (dimension == 3) script_error(nullptr, "3D Spline Tables are not supported");
    for (int k = 1; k <= dimension; ++k) {
        const DVector& x = coordinates[k - 1];
        // Written as a negated comparison so that a NaN coordinate is refused along with equal or
        // falling ones.
        for (int i = 2; i <= x.length(); ++i)
            if (!(x[i] > x[i - 1]))
                script_error(&position, "SPLINE Table coordinates must be strictly increasing.");
    }
    // Spacings whose powers leave the range of a double (below about 1e-103,
    // far above 1e100) leave the fit without a pivot: the data is refused.
    try {
        if (dimension == 1) {
            line_spline = std::make_unique<NurbTable>();
            NurbTable::fit(*line_spline, coordinates[0], values1, 3, 0);
        } else if (dimension == 2) {
            surface_spline = std::make_unique<NurbTable2>();
            NurbTable2::build(*surface_spline, coordinates[0], coordinates[1], values2, 3, 0);
        }
    } catch (const RTException& e) {
        // Only a stop_exec failure is reported as a fault of the table's data; other exceptions
        // pass through unchanged.
        if (e.category != stop_exec) throw;
        // The spline object was assigned before the fit began, so a failed fit would otherwise
        // leave a partly built one behind.
        line_spline.reset();
        surface_spline.reset();
        script_error(&position, "SPLINE Table %s cannot be fitted to its data: %s", name.c_str(),
                     e.message ? e.message : "");
    }
}

// Evaluation hook shared by all tables, null until it is set elsewhere.
double (*Table::evaluate_argument)(const Tree* tree, Evaluator& evaluator) = nullptr;

// Literal numbers are read straight from the tree, so they work without an evaluator; other
// expressions need both the evaluator and the hook. A null tree is an error here, so callers with
// an optional argument test for it first.
double Table::argument(const Tree* tree, Evaluator* evaluator) const {
    char text[200];
    if (!tree) {
        std::snprintf(text, sizeof text, "Table %s: modifier %d has no argument", name.c_str(),
                      modifier);
        Exec_Error(text);
    }
    if (tree->op == op::realzero) return 0;
    if (tree->op == op::realval) return tree->value();
    if (evaluator && evaluate_argument) return evaluate_argument(tree, *evaluator);
    std::snprintf(text, sizeof text,
                  "Table %s: a modifier argument that is not a number needs the expression "
                  "evaluator, and none was given",
                  name.c_str());
    Exec_Error(text);
}

Table& TableList::add(const char* name) {
    if (entries.size() == entries.capacity()) entries.reserve(entries.size() + growth);
    entries.push_back(std::make_unique<Table>());
    Table& t = *entries.back();
    // Taken after the insertion, so numbers start at 1 and match operator[].
    t.number = (int32_t)entries.size();
    t.name.set(name);
    return t;
}

Table& TableList::operator[](int n) {
    if (n < 1 || n > count()) {
        char text[96];
        std::snprintf(text, sizeof text, "Table number %d outside the list of %d", n, count());
        Exec_Error(text);
    }
    return *entries[n - 1];
}

const Table& TableList::operator[](int n) const {
    return const_cast<TableList&>(*this)[n];
}

TableList::~TableList() {
    destruct();
}

void TableList::destruct() {
    // Tables go before the kept trees, since they may still point to them. Swapping with an empty
    // vector also releases the storage and leaves the list empty for a repeated call.
    std::vector<std::unique_ptr<Table>>().swap(entries);
    for (Tree*& t : kept)
        Tree::free_tree(&t);
    std::vector<Tree*>().swap(kept);
}

// Takes ownership until destruct and hands the same pointer back. A tree must be given only once,
// as each entry is freed separately; null passes through unrecorded.
const Tree* TableList::keep(Tree* tree) {
    if (tree) kept.push_back(tree);
    return tree;
}

void TableList::apply_modifiers(Evaluator* evaluator) {
    TRACE_FN("TableList::apply_modifiers");
    for (auto& t : entries) {
        // Unstaged tables keep the result apply_modifier built; staged ones with a spline or no
        // modifier are left alone too.
        if (!t->staged) continue;
        if (t->modifier == Table::mod_smooth)
            t->smooth(evaluator);
        else if (t->modifier == Table::mod_block)
            t->block_table(evaluator);
    }
}
