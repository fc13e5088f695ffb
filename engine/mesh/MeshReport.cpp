// The mesh report: column tables of cells, nodes, sides and legs, one line
// per entity under a header and a rule as wide as the header, the cell links
// and cell sets of the traps, and the summary of counts and table sizes.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "domain/Domain.h"
#include "fe/CellPoint.h"
#include "mesh/CoreMesh.h"
#include "problem/PDEData.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"

namespace {

// Kind letters of nodes, sides and legs (kinds 0..5).
char kind_letter(int kind) {
    static const char letters[] = "ijefxp";
    // An index outside 0..5 gives '?' rather than a read past the table, so a bad kind still
    // prints one character and the columns hold. Kind 2 gives 'e'.
    return kind >= 0 && kind <= 5 ? letters[kind] : '?';
}

void rule(FILE* f, int width) {
    // A width below zero is clamped first, because cast to size_t it would become a huge length
    // and the string constructor would throw.
    std::string line((size_t)(width > 0 ? width : 0), '-');
    fprintf(f, "%s\n", line.c_str());
}

// Whether the domain entity a node kind names is live in the domain.
bool entity_live(const Domain& d, int kind, int id) {
    // Kinds 1, 2 and 3 look the id up among joints, edges and faces. A joint or edge must exist
    // and be live, while a face only has to exist. Other kinds have no entity to look up here and
    // count as live.
    switch (kind) {
    case 1: {
        const Joint* j = d.joints[id];
        return j && j->live;
    }
    case 2: {
        const Edge* e = d.edges[id];
        return e && e->live();
    }
    case 3: {
        const Face* f = d.faces[id];
        return f != nullptr;
    }
    default:
        return true;
    }
}

} // namespace

// Formats x with formatter k and returns a pointer to the text. Where one fprintf takes several
// numbers, each gets its own k (0, 1, 2), so no two arguments of one call come from the same
// formatter. Keep to that when adding columns.
const char* CoreMesh::num(int k, double x) {
    return numfmt[k].format_double(x);
}

// The cast is unchecked, so whatever is attached as problem must really be a PDEData. With no
// problem attached the cycle is reported as 0.
int CoreMesh::report_cycle() const {
    return problem ? static_cast<const PDEData*>(problem)->cycle_count : 0;
}

// ---------------------------------------------------------------------------
// The whole report

void CoreMesh::print_mesh(FILE* f, const char* title, int region) {
    // The region filter reaches only the node and cell tables. Sides and legs are listed in full
    // whatever the region, and only when their tables are marked valid.
    TRACE_FN_HINT("CoreMesh::print_mesh", owner_thread);
    fprintf(f, " %s %dD GRID REPORT(%p)   u%s x%s %s Cycle=%d\n", title ? title : "", dim,
            (const void*)this, ubasis->name, xbasis->name, axis ? "Axial" : "Linear",
            report_cycle());
    fprintf(f, " %d NODES   %d CELLS   %d SIDES   %d LEGS\n", nnodes, ncells, nsides, nlegs);
    print_nodes(f, region);
    print_cells(f, region);
    if (validsides) print_sides(f);
    if (validlegs) print_legs(f);
    // The extra part belongs to the whole-mesh report, so a report on a single region leaves it
    // out.
    if (region == 0) print_extra(f, title);
    if (flush_switch) fflush(f);
}

// ---------------------------------------------------------------------------
// Cells

int CoreMesh::print_cell_header(FILE* f) {
    // fprintf returns the number of characters written, and their sum w is the width the caller
    // needs for its rule. The fixed text leaves room for two 7-wide entries, and each loop pass
    // adds 7 for one more vertex, matching the %7d of the rows.
    int w = fprintf(f, " cell  | *bwcj |      nodes     ");
    for (int k = 3; k <= vertices; k++)
        w += fprintf(f, "%7s", "");
    w += fprintf(f, "|    neighbors  ");
    for (int k = 3; k <= vertices; k++)
        w += fprintf(f, "%7s", "");
    if (sidix.rows > 0) {
        w += fprintf(f, "|     sides     ");
        for (int k = 3; k <= sidix.cols; k++)
            w += fprintf(f, "%7s", "");
    }
    if (legix.rows > 0) {
        w += fprintf(f, "|      legs     ");
        // The leg heading has a fixed width for six legs: 16 characters plus 28 make 44, the same
        // as the row's " |" plus 6 times 7.
        w += fprintf(f, "%28s", "");
    }
    // Entity number 0 asks the hook for its header text, given the width so far. Rows pass a real
    // number and width 0 instead. Zero is free for this because entities are numbered from 1. The
    // node, side and leg hooks follow the same convention.
    w += print_cell_extra(f, 0, w);
    w += fprintf(f, "| reg mat | xo ");
    if (sbdid_tags.rows > 0) w += fprintf(f, " |  tags         ");
    w += fprintf(f, "| area");
    // The newline is left out of w, so the rule is not one character too long.
    fprintf(f, "\n");
    return w;
}

// Prints one cell with a context of its own and returns its area. Callers that print many cells
// use print_cell_line with a shared context, which saves setting it up for each cell. The last
// argument is ignored.
double CoreMesh::print_cell(FILE* f, int c, int) {
    CellContext cx;
    return print_cell_line(f, c, cx);
}

// Prints one cell and returns its area, adding to the live and dead counts and the area statistics
// on the way. Only print_cells resets those, so calls from elsewhere add to what is already there.
// A negative number is printed with its sign but read as its absolute value: -12 shows the data of
// cell 12. Zero or an out-of-range number prints ILLEGAL, returns 0 and counts nothing.
double CoreMesh::print_cell_line(FILE* f, int given, CellContext& cx) {
    const int c = given < 0 ? -given : given;
    if (c < 1 || c > ncells) {
        fprintf(f, "%6d | ILLEGAL\n", given);
        return 0;
    }
    // The context is set up only when it belongs to another mesh or geometry, so a loop that
    // reuses it pays for this once. The qualified call below runs CoreMesh's own load_cell even if
    // a derived class overrides it. It must come before cell_area.
    if (cx.mesh != this || cx.geometry_kind != xbasis) cx.set_mesh(*this);
    // The geometry alone: a report never depends on the coefficient tables.
    CoreMesh::load_cell(cx, c);
    const int flags = cellflags.elem[c];
    const bool live = flags & mesh_flag::live;
    fprintf(f, "%6d | ", given);
    if (live)
        ++livecells;
    else
        ++deadcells;
    fprintf(f, "%c%c%c%c%c", live ? ' ' : '*', flags & mesh_flag::boundary ? 'b' : ' ',
            flags & mesh_flag::curved ? 'w' : ' ', flags & mesh_flag::constraint ? 'c' : ' ',
            flags & mesh_flag::jump_cell ? 'j' : ' ');
    fprintf(f, " | ");
    for (int k = 1; k <= vertices; k++)
        fprintf(f, "%7d", nodix(c, k));
    fprintf(f, " |");
    for (int k = 1; k <= vertices; k++)
        fprintf(f, "%7d", nabor(c, k));
    // The table may have fewer rows than there are cells. Cells beyond its end print zeros, which
    // keeps the later columns in place. Legs and tags are handled the same way.
    if (sidix.rows > 0) {
        fprintf(f, " |");
        for (int k = 1; k <= sidix.cols; k++)
            fprintf(f, "%7d", c <= sidix.rows ? sidix(c, k) : 0);
    }
    if (legix.rows > 0) {
        fprintf(f, " |");
        for (int k = 1; k <= legix.cols; k++)
            fprintf(f, "%7d", c <= legix.rows ? legix(c, k) : 0);
    }
    print_cell_extra(f, c, 0);
    // The order shown is that of the basis for this cell: xbasis if it is curved, otherwise
    // lbasis. A missing basis shows as 0.
    const BasisKind* geometry = flags & mesh_flag::curved ? xbasis : lbasis;
    fprintf(f, " | %3d %3d | x%1d", cellreg.elem[c], cellmat.elem[c],
            geometry ? geometry->order : 0);
    if (sbdid_tags.rows > 0) {
        fprintf(f, " |");
        for (int k = 1; k <= sbdid_tags.cols; k++)
            fprintf(f, " %3d", c <= sbdid_tags.rows ? (int)sbdid_tags(c, k) : 0);
    }
    const double x = cx.cell_area(maxdim);
    fprintf(f, " | %10s", num(0, x));
    // Dead cells still print an area, but only live ones enter the total, the squares and the
    // extremes.
    if (live) {
        MeshReportStats& s = reportstats;
        s.total += x;
        s.squares += x * x;
        // Minimum and maximum are tested separately because the first live cell has to set both.
        // The strict comparisons keep the earlier cell on a tie: areas 2, 1, 1 for cells 1 to 3
        // leave min_cell at 2.
        if (x < s.minimum) s.minimum = x, s.min_cell = c;
        if (x > s.maximum) s.maximum = x, s.max_cell = c;
        fprintf(f, " (S*%s)", num(1, relative_size(c, x)));
    }
    if (keephistory && c <= cell_history.length()) {
        const LVector& h = cell_history[c];
        fprintf(f, " |");
        for (int i = 1; i < h.length(); i++)
            fprintf(f, "%7d", h.elem[i]);
    }
    fprintf(f, "\n");
    return x;
}

// Lists the cells of one region, or all of them for region 0. The statistics cover just the cells
// listed. The total area goes to the report, while the dead count, extremes and RMS go to the log.
void CoreMesh::print_cells(FILE* f, int region) {
    TRACE_FN_HINT("CoreMesh::print_cells", owner_thread);
    fprintf(f, "\n\n %d x%s CELLS  (b=boundary, w=warped, c=constraint, j=jump)\n\n", ncells,
            xbasis->name);
    const int w = print_cell_header(f);
    rule(f, w);
    // The reset must come before the loop, since print_cell_line only accumulates. The extremes
    // start at the opposite ends of the double range so that the first live area replaces both.
    reportstats = MeshReportStats{};
    reportstats.minimum = DBL_MAX;
    reportstats.maximum = -DBL_MAX;
    livecells = deadcells = 0;
    CellContext cx;
    for (int c = 1; c <= ncells; c++) {
        if (region == 0 || cellreg.elem[c] == region) print_cell_line(f, c, cx);
        // The interrupt test counts cells visited, not cells printed, so a long run of cells
        // outside the region can still be interrupted.
        if (c % 4096 == 0) test_interrupt();
    }
    rule(f, w);
    FILE* log = log_file();
    fprintf(log, "%6d DEAD CELLS", deadcells);
    fprintf(f, "%*s | %10s\n", w - 23, "", num(0, reportstats.total));
    // Root mean square over the live cells: areas 3 and 4 give sqrt(25 / 2), about 3.54. The test
    // avoids dividing by zero when no live cell was listed.
    const double rms = livecells > 0 ? std::sqrt(reportstats.squares / livecells) : 0;
    fprintf(log, "AREA MIN(%d)=%g MAX(%d)=%g RMS(%d)=%g\n", reportstats.min_cell,
            reportstats.minimum, reportstats.max_cell, reportstats.maximum, livecells, rms);
    fprintf(f, "\n\n");
}

// ---------------------------------------------------------------------------
// Nodes

int CoreMesh::print_node_header(FILE* f) {
    int w = fprintf(f, " node  |");
    static const char axes[] = "XYZ";
    for (int k = 0; k < maxdim && k < 3; k++)
        w += fprintf(f, "     %c     ", axes[k]);
    // An axis adds polar columns about that axis. print_node tests the same field, so header and
    // rows must change together.
    if (axis) w += fprintf(f, " |     R           PHI  ");
    w += fprintf(f, " | bdry ");
    if (nodescale.length() > 0) w += fprintf(f, "|  scale     ");
    w += print_node_extra(f, 0, w);
    fprintf(f, "| ( #)  cells\n");
    // The cells heading is not counted in w. The extra 49 stretches the rule over the start of the
    // cell list, whose length varies by node. Returning the same sum lets print_nodes close the
    // table with an equal rule.
    rule(f, w + 49);
    return w + 49;
}

// Prints one node line and adds to deadnodes if the node is dead. Resetting that count is left to
// print_nodes.
void CoreMesh::print_node(FILE* f, int n) {
    // A number below 1 leaves the line open, without a newline. print_cell_links relies on this
    // and ends the line itself.
    if (n < 1) {
        fprintf(f, "%6d |", n);
        return;
    }
    if (n > nnodes) {
        fprintf(f, "%6d | ILLEGAL\n", n);
        return;
    }
    const bool live = nodeflags.elem[n] & 1;
    // The star takes the place of a blank, so both forms are equally wide. From here w measures
    // the line up to the cell list and becomes the indent of its continuation lines.
    int w = fprintf(f, live ? "%6d |" : "%6d*|", n);
    if (!live) ++deadnodes;
    const DPoint3& p = pos.elem[n];
    w += fprintf(f, " %10s ", num(0, p.x));
    if (maxdim >= 2) w += fprintf(f, "%10s ", num(1, p.y));
    if (maxdim >= 3) w += fprintf(f, "%10s ", num(2, p.z));
    if (axis) {
        const DPoint2 ra = polar_about_axis(p, (char)axis);
        w += fprintf(f, "|");
        w += fprintf(f, " %10s ", num(0, ra.x));
        if (maxdim >= 2) w += fprintf(f, "%10s ", num(1, ra.y));
    }
    const int kind = nodekind.elem[n], id = nbdid.elem[n];
    // A '?' after the id marks a node whose joint, edge or face is missing from the domain or no
    // longer live. Without a domain the check is skipped.
    const bool unlisted = domain && kind >= 1 && kind <= 3 && !entity_live(*domain, kind, id);
    w += fprintf(f, "| %c%3d%c", kind_letter(kind), id, unlisted ? '?' : ' ');
    if (n <= nodescale.length()) w += fprintf(f, "| %10s ", num(0, nodescale.elem[n]));
    w += print_node_extra(f, n, 0);
    const LVector& cells = nodecells[n];
    w += fprintf(f, "| (%2d)", cells.length());
    for (int i = 1; i <= cells.length(); i++) {
        fprintf(f, "%7d", cells.elem[i]);
        // The list breaks after every tenth cell and continues under the first one. The second
        // test avoids an empty last line: 20 cells break once, after the tenth.
        if (i % 10 == 0 && i < cells.length()) fprintf(f, "\n%*s", w, "");
    }
    if (keephistory && n <= node_history.length()) {
        const LVector& h = node_history[n];
        // Ten cells of 7 characters fill 70. Padding a partly filled last row to that width puts
        // the history bar in the same place: 6 cells take 42 characters and get 28 blanks, and 13
        // cells leave 3 on the last row and get 49.
        fprintf(f, "%*s |", 70 - 7 * (cells.length() % 10), "");
        for (int i = 1; i < h.length(); i++)
            fprintf(f, "%7d", h.elem[i]);
    }
    fprintf(f, "\n");
}

// A node is listed for a region if at least one of its cells lies in it, so a node between two
// regions appears in the report of each. Region 0 also lists nodes that have no cells.
void CoreMesh::print_nodes(FILE* f, int region) {
    TRACE_FN_HINT("CoreMesh::print_nodes", owner_thread);
    const int w = print_node_header(f);
    deadnodes = 0;
    for (int n = 1; n <= nnodes; n++) {
        bool listed = region == 0;
        if (!listed) {
            const LVector& cells = nodecells[n];
            for (int i = 1; i <= cells.length() && !listed; i++) {
                const int c = cells.elem[i];
                // The cell number is checked before it indexes cellreg, so a stale or zero entry
                // in the list is passed over.
                listed = c >= 1 && c <= ncells && cellreg.elem[c] == region;
            }
        }
        if (listed) print_node(f, n);
        if (n % 256 == 0) test_interrupt();
    }
    rule(f, w);
    fprintf(log_file(), "%6d DEAD NODES\n", deadnodes);
    print_nodes_extra(f);
}

// Prints the given nodes in the order given, under the usual header but with no closing rule. Dead
// ones add to the current deadnodes count.
void CoreMesh::print_node_list(FILE* f, std::initializer_list<int> nodes) {
    print_node_header(f);
    for (int n : nodes)
        print_node(f, n);
}

// ---------------------------------------------------------------------------
// Sides

int CoreMesh::print_side_header(FILE* f) {
    // This legend line is kept out of w, which measures only the column header below it.
    fprintf(f,
            " %d SIDES  (b=boundary, w=warped, v=value, n=natural, p=periodic, j=jump, *=dead)\n",
            nsides);
    int w = fprintf(f, "  side | bwvnpj | bdry |     cells     ");
    if (validsiderefs) w += fprintf(f, "| refnode ");
    // The bulge array is indexed by side in 2D and by leg in 3D. The dim test here and in the leg
    // table therefore decides what an index means, and must match in header and row.
    if (dim == 2 && bulge.length() > 0) w += fprintf(f, "|   bulge                         ");
    w += print_side_extra(f, 0, w);
    fprintf(f, "\n");
    rule(f, w);
    return w;
}

void CoreMesh::print_side(FILE* f, int s) {
    if (s < 1 || s > nsides) {
        fprintf(f, "%6d | ILLEGAL\n", s);
        return;
    }
    fprintf(f, "%6d | ", s);
    // The lowest bit marks a live side. The 'b' comes from a positive boundary id and not from a
    // flag. A dead side prints a star in a field of the same six characters and is counted.
    const int flags = sideflags.elem[s];
    if (flags & 1)
        fprintf(f, "%c%c%c%c%c%c", sbdid.elem[s] > 0 ? 'b' : ' ',
                flags & mesh_flag::warped ? 'w' : ' ', flags & mesh_flag::value ? 'v' : ' ',
                flags & mesh_flag::natural ? 'n' : ' ', flags & mesh_flag::periodic ? 'p' : ' ',
                flags & mesh_flag::side_jump ? 'j' : ' ');
    else {
        fprintf(f, "  *   ");
        ++deadsides;
    }
    fprintf(f, " | %c%3d | %6d %6d ", kind_letter(sidekind.elem[s]), sbdid.elem[s], sidecells(s, 1),
            sidecells(s, 2));
    // A side beyond the end of srefnode shows 0, and one beyond the end of bulge shows a zero
    // vector, so short arrays do not shift the columns.
    if (validsiderefs) fprintf(f, "| %6d  ", s <= srefnode.length() ? srefnode.elem[s] : 0);
    if (dim == 2 && bulge.length() > 0) {
        const DPoint3 b = s <= bulge.length() ? bulge.elem[s] : DPoint3{0, 0, 0};
        fprintf(f, "| %10s %10s %10s", num(0, b.x), num(1, b.y), num(2, b.z));
    }
    print_side_extra(f, s, 0);
    fprintf(f, "\n");
}

void CoreMesh::print_sides(FILE* f) {
    TRACE_FN_HINT("CoreMesh::print_sides", owner_thread);
    const int w = print_side_header(f);
    // print_side only increments this count, so it has to be cleared before the loop for the log
    // line to describe this table alone.
    deadsides = 0;
    for (int s = 1; s <= nsides; s++)
        print_side(f, s);
    rule(f, w);
    fprintf(log_file(), "%6d DEAD SIDES\n", deadsides);
}

// ---------------------------------------------------------------------------
// Legs

int CoreMesh::print_leg_header(FILE* f) {
    fprintf(f, " %d LEGS  (b=boundary, w=warped, v=value, n=natural, p=periodic, j=jump)\n", nlegs);
    int w = fprintf(f, "   leg | bwvnj | bdry ");
    w += fprintf(f, "|       nodes     ");
    if (dim == 3 && bulge.length() > 0) {
        w += fprintf(f, "|             bulge                 ");
        if (axis) w += fprintf(f, "|       axibulge        ");
    }
    w += print_leg_extra(f, 0, w);
    fprintf(f, "|     cells     \n");
    // The cells heading is left out of w, and the 36 extends the rule over the cell list that ends
    // each row. print_legs gets the same width back for its closing rule.
    rule(f, w + 36);
    return w + 36;
}

// Prints one leg. Its two end nodes are not stored with the leg but found through a cell: the one
// given if cell is positive, otherwise the first in the leg's own list. A dead leg prints only its
// kind and boundary id, then returns.
void CoreMesh::print_leg(FILE* f, int l, int cell) {
    if (l < 1 || l > nlegs) {
        fprintf(f, "%6d | ILLEGAL\n", l);
        return;
    }
    const int flags = legflags.elem[l];
    if (!(flags & 1)) {
        fprintf(f, "%6d |   *   | %c%3d | \n", l, kind_letter(legkind.elem[l]), lbdid.elem[l]);
        ++deadlegs;
        return;
    }
    fprintf(f, "%6d | %c%c%c%c%c | %c%3d | ", l, lbdid.elem[l] > 0 ? 'b' : ' ',
            flags & mesh_flag::warped ? 'w' : ' ', flags & mesh_flag::value ? 'v' : ' ',
            flags & mesh_flag::natural ? 'n' : ' ', flags & mesh_flag::leg_jump ? 'j' : ' ',
            kind_letter(legkind.elem[l]), lbdid.elem[l]);
    const LVector& cells = legcells[l];
    // These values stand when the leg has no cells: both nodes print as 0 with a star.
    int a = 0, b = 0;
    char ma = '*', mb = '*';
    if (cells.length() > 0) {
        const int c = cell > 0 ? cell : cells.elem[1];
        // which_leg turns the mesh-wide leg number into the cell's local one. Zero means no match,
        // and the nodes then stay 0.
        const int k = which_leg(c, l);
        if (k) cell_leg_nodes(c, k, a, b);
        ma = mb = ' ';
        if (validlegrefs && l <= lrefnode.length()) {
            // An 'r' marks whichever end is the reference node: with ends 12 and 40 and reference
            // 40, the 40 gets it. A reference equal to neither end is printed in parentheses ahead
            // of the pair.
            const int r = lrefnode.elem[l];
            if (r == a)
                ma = 'r';
            else if (r == b)
                mb = 'r';
            else
                fprintf(f, "(%d)", r);
        }
    }
    fprintf(f, "%6d%c %6d%c ", a, ma, b, mb);
    if (dim == 3 && bulge.length() > 0) {
        const DPoint3 g = l <= bulge.length() ? bulge.elem[l] : DPoint3{0, 0, 0};
        fprintf(f, "| %10s %10s %10s  ", num(0, g.x), num(1, g.y), num(2, g.z));
    }
    print_leg_extra(f, l, 0);
    fprintf(f, "|");
    for (int i = 1; i <= cells.length(); i++)
        fprintf(f, "%6d ", cells.elem[i]);
    fprintf(f, "\n");
}

void CoreMesh::print_legs(FILE* f) {
    TRACE_FN_HINT("CoreMesh::print_legs", owner_thread);
    const int w = print_leg_header(f);
    deadlegs = 0;
    for (int l = 1; l <= nlegs; l++)
        print_leg(f, l, 0);
    rule(f, w);
    fprintf(log_file(), "%6d DEAD LEGS\n", deadlegs);
}

// ---------------------------------------------------------------------------
// Cell links and cell sets

void CoreMesh::print_cell_links(FILE* f, int c) {
    // Prints a cell followed by everything it points to: its nodes, then neighbors, sides and legs
    // where those tables are valid.
    fprintf(f, "=========================================\nCELL ");
    CellContext cx;
    print_cell_line(f, c, cx);
    // A negative c has had its line printed above but stops here, because from now on c indexes
    // the tables directly.
    if (c < 1 || c > ncells) return;
    for (int k = 1; k <= vertices; k++) {
        fprintf(f, "Node ");
        print_node(f, nodix(c, k));
        // Ends the line that print_node leaves open for a number below 1.
        if (nodix(c, k) < 1) fprintf(f, "\n");
    }
    if (validnabors)
        for (int k = 1; k <= vertices; k++) {
            fprintf(f, "Nabor ");
            // The neighbor is passed on with its sign, which print_cell_line shows. A zero entry
            // prints as ILLEGAL.
            print_cell_line(f, nabor(c, k), cx);
        }
    if (validsides && sidix.rows >= c)
        for (int k = 1; k <= vertices; k++) {
            fprintf(f, "Side ");
            print_side(f, sidix(c, k));
        }
    if (validlegs && legix.rows >= c)
        for (int k = 1; k <= 6; k++) {
            fprintf(f, "Leg ");
            // Passing c makes print_leg take the end nodes from this cell rather than from the
            // first cell on the leg.
            print_leg(f, legix(c, k), c);
        }
}

// Prints the listed cells and their direct neighbors, then the nodes, sides and legs of all of
// them. Everything is collected first, so an entity shared by several cells is printed once. The
// live, dead and area counters are not reset here.
void CoreMesh::print_cell_set(FILE* f, const LVector& list) {
    TRACE_FN_HINT("CoreMesh::print_cell_set", owner_thread);
    LVector cells, nodes, sides, legs;
    auto in_range = [](int x, int n) { return x >= 1 && x <= n; };
    for (int i = 1; i <= list.length(); i++) {
        const int c = list.elem[i] < 0 ? -list.elem[i] : list.elem[i];
        if (!in_range(c, ncells)) continue;
        cells.add_unique(c);
        if (validnabors)
            for (int k = 1; k <= vertices; k++) {
                // Signs are dropped and out-of-range entries skipped: a list holding 5, with
                // neighbors 3, 0 and -8, collects cells 5, 3 and 8. The outer loop runs over list
                // and not over cells, so the set grows by one layer only.
                const int m = nabor(c, k) < 0 ? -nabor(c, k) : nabor(c, k);
                if (in_range(m, ncells)) cells.add_unique(m);
            }
    }
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        for (int k = 1; k <= vertices; k++)
            if (in_range(nodix(c, k), nnodes)) nodes.add_unique(nodix(c, k));
        if (validsides && sidix.rows >= c)
            for (int k = 1; k <= vertices; k++)
                if (in_range(sidix(c, k), nsides)) sides.add_unique(sidix(c, k));
        if (validlegs && legix.rows >= c)
            for (int k = 1; k <= 6; k++)
                if (in_range(legix(c, k), nlegs)) legs.add_unique(legix(c, k));
    }
    print_cell_header(f);
    CellContext cx;
    for (int i = 1; i <= cells.length(); i++)
        print_cell_line(f, cells.elem[i], cx);
    // Flushing here means the cell table has already left the stdio buffer if printing stops in
    // one of the tables below.
    fflush(f);
    print_node_header(f);
    for (int i = 1; i <= nodes.length(); i++)
        print_node(f, nodes.elem[i]);
    // Sides, and legs below, get a header only if some were collected, so a mesh without those
    // tables shows no empty ones.
    if (sides.length() > 0) {
        print_side_header(f);
        for (int i = 1; i <= sides.length(); i++)
            print_side(f, sides.elem[i]);
    }
    if (legs.length() > 0) {
        print_leg_header(f);
        for (int i = 1; i <= legs.length(); i++)
            print_leg(f, legs.elem[i], 0);
    }
}

// ---------------------------------------------------------------------------
// Summary

namespace {

// Works for any container with length() and capacity(). Both must return int to match the %d.
template <class V> void size_line(FILE* f, const char* label, const V& v) {
    fprintf(f, " %-10s length=%d capacity=%d\n", label, v.length(), v.capacity());
}

// The matrix counterpart reads the rows and cols fields, and reports capacity in rows rather than
// in elements.
template <class M> void matrix_line(FILE* f, const char* label, const M& m) {
    fprintf(f, " %-10s rows=%d columns=%d capacity=%d\n", label, m.rows, m.cols, m.row_capacity());
}

} // namespace

// Prints sizes only and changes no counters. Comparing a table's length or rows with the counts at
// the top shows which tables are empty or shorter than the entities they describe.
void CoreMesh::mesh_summary(FILE* f, const char* title) {
    fprintf(f,
            " %s  MESH_SUMMARY(%p)   g%s(%dd) validsides=%d validlegs=%d validsiderefs=%d "
            "validlegrefs=%d\n",
            title ? title : "", (const void*)this, xbasis->name, dim, validsides ? 1 : 0,
            validlegs ? 1 : 0, validsiderefs ? 1 : 0, validlegrefs ? 1 : 0);
    fprintf(f, " CELLS=%d NODES=%d SIDES=%d LEGS=%d\n", ncells, nnodes, nsides, nlegs);
    matrix_line(f, "NODIX", nodix);
    matrix_line(f, "NABOR", nabor);
    size_line(f, "CELLFLAGS", cellflags);
    size_line(f, "CELLREG", cellreg);
    size_line(f, "CELLMAT", cellmat);
    size_line(f, "SPLITNODE", splitnode);
    matrix_line(f, "SIDIX", sidix);
    matrix_line(f, "LEGIX", legix);
    size_line(f, "POS", pos);
    size_line(f, "NODEFLAGS", nodeflags);
    size_line(f, "NODEKIND", nodekind);
    size_line(f, "NBDID", nbdid);
    size_line(f, "NODECELLS", nodecells);
    matrix_line(f, "SIDECELLS", sidecells);
    size_line(f, "SIDEFLAGS", sideflags);
    size_line(f, "SIDEKIND", sidekind);
    size_line(f, "SBDID", sbdid);
    size_line(f, "LEGCELLS", legcells);
    size_line(f, "LEGFLAGS", legflags);
    size_line(f, "LEGKIND", legkind);
    size_line(f, "LBDID", lbdid);
    size_line(f, "SREFNODE", srefnode);
    size_line(f, "LREFNODE", lrefnode);
    size_line(f, "BULGE", bulge);
}
