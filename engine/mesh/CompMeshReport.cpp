// The computational mesh's columns of the mesh report (coefficients, images,
// reference areas), its closing block with the domain and the edge node
// lists, and the report of one edge's nodes.
#include <cstdio>

#include "domain/Domain.h"
#include "fe/CellPoint.h"
#include "mesh/CompMesh.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"

namespace {

// "| Coef " and the padding of the further lists: 7 per list.
int coef_header(FILE* f, const LVector2& lists, const char* head) {
    // With no lists nothing is written and the width is 0. coef_columns makes the same test, so
    // the Coef column vanishes from the header and the rows together.
    if (lists.length() == 0) return 0;
    // The "%*s" prints an empty string at a given width: three lists give 7 * 2 = 14 blanks after
    // head, one list gives none. The result is the number of characters written.
    return fprintf(f, "%s%*s", head, 7 * (lists.length() - 1), "");
}

// Writes row e of each list and returns the width. The lists may differ in length; one that ends
// before e prints 0, which keeps the columns aligned.
int coef_columns(FILE* f, const LVector2& lists, int e, const char* format) {
    if (lists.length() == 0) return 0;
    int w = fprintf(f, "|");
    for (int j = 1; j <= lists.length(); j++)
        w += fprintf(f, format, e <= lists[j].length() ? lists[j].elem[e] : 0);
    return w;
}

const char* node_kind_word(int kind) {
    switch (kind) {
    case 0:
        return "Interior";
    case 1:
        return "Joint";
    case 2:
        return "Edge";
    case 3:
        return "Face";
    default:
        return "?";
    }
}

} // namespace

// Index 0 asks for the column headings and a positive c for that cell's row; the return value is
// the number of characters written. The node, side and leg versions follow the same rule.
int CompMesh::print_cell_extra(FILE* f, int c, int) {
    int w = 0;
    if (c == 0) {
        w += coef_header(f, cellcoflist, "| Coef ");
        if (refarea.length() > 0) w += fprintf(f, "|  RefArea   ");
        return w;
    }
    w += coef_columns(f, cellcoflist, c, "%7d");
    if (refarea.length() > 0)
        w += fprintf(f, " | %10s", num(0, c <= refarea.length() ? refarea.elem[c] : 0));
    return w;
}

int CompMesh::print_node_extra(FILE* f, int n, int) {
    int w = 0;
    if (n == 0) {
        if (nodeimage.length() > 0) w += fprintf(f, "|  image ");
        return w + coef_header(f, nodecoflist, "| Coef ");
    }
    // A node beyond the end of nodeimage gets seven blanks instead of a number, so the columns
    // after it stay in line.
    if (nodeimage.length() > 0)
        w += n <= nodeimage.length() ? fprintf(f, "| %7d", nodeimage.elem[n])
                                     : fprintf(f, "| %7s", "");
    return w + coef_columns(f, nodecoflist, n, "%7d");
}

int CompMesh::print_side_extra(FILE* f, int s, int) {
    int w = 0;
    if (s == 0) {
        if (sideimage.length() > 0) w += fprintf(f, "| image ");
        return w + coef_header(f, sidecoflist, "| Coef ");
    }
    if (sideimage.length() > 0)
        w += s <= sideimage.length() ? fprintf(f, "| %5d ", sideimage.elem[s])
                                     : fprintf(f, "| %5s ", "");
    return w + coef_columns(f, sidecoflist, s, "%7d");
}

int CompMesh::print_leg_extra(FILE* f, int l, int) {
    if (l == 0) return coef_header(f, legcoflist, "|  Coef ");
    return coef_columns(f, legcoflist, l, "%7d ");
}

void CompMesh::print_nodes_extra(FILE*) {
    TRACE_FN_HINT("CompMesh::print_nodes_extra", owner_thread);
}

void CompMesh::print_extra(FILE* f, const char* title) {
    TRACE_FN_HINT("CompMesh::print_extra", owner_thread);
    if (!domain) return;
    domain->print_domain(f, title ? title : "", "");
    // Bounded by both counts, since print_edgenodes looks the edge up in the domain.
    for (int e = 1; e <= enodelist.length() && e <= domain->edges.count; e++)
        print_edgenodes(f, e, title ? title : "");
    if (domain->periodics.count > 0) domain->periodics.print(f, "PERIODIC RECORDS");
    if (flush_switch) fflush(f);
}

// Reads domain without a test, so it must be set; print_extra returns early when it is not.
void CompMesh::print_edgenodes(FILE* f, int e, const char* caption) {
    const Domain& d = *domain;
    const Edge& edge = d.edges.at(e);
    fprintf(f, "\n%s Edge%5d joints(%d,%d)", caption ? caption : "", e, edge.start, edge.end);
    for (int i = 1; i <= edge.names.length; i++)
        fprintf(f, "'%s' ", edge.names[i].c_str());
    if (!edge.live()) {
        fprintf(f, "DEAD)\n");
        return;
    }
    // Stands in for the list of an edge beyond enodelist, which is then reported with 0 nodes.
    static const LVector none;
    const LVector& row = e <= enodelist.length() ? enodelist[e] : none;
    fprintf(f, ", %d Boundary Nodes\n", row.length());
    for (int j = 1; j <= row.length(); j++) {
        const int n = row.elem[j];
        if (n == 0) {
            fprintf(f, "%6d | %7d | <<<<<<<<<<<<<<<< BAD ENTRY! n == 0\n", j, 0);
            continue;
        }
        fprintf(f, "%6d | %7d | ", j, n);
        // Zero was handled above, so this catches negative numbers and those past nnodes before n
        // indexes pos, nodekind and nbdid. With 50 nodes, entry 51 prints ILLEGAL.
        if (n < 1 || n > nnodes) {
            fprintf(f, "ILLEGAL\n");
            continue;
        }
        const DPoint3& p = pos.elem[n];
        fprintf(f, "(%s,%s,%s)=", d.coordinate_name(1), d.coordinate_name(2), d.coordinate_name(3));
        fprintf(f, "(%s,%s,%s) ", num(0, p.x), num(1, p.y), num(2, p.z));
        if (axis) {
            const DPoint2 ra = polar_about_axis(p, (char)axis);
            fprintf(f, "(%s,%s)", d.coordinate_name(4), d.coordinate_name(5));
            fprintf(f, "=(%s,%s) ", num(0, ra.x), num(1, ra.y));
        }
        const int kind = nodekind.elem[n], id = nbdid.elem[n];
        int bcset = 0;
        // The meaning of nbdid depends on the kind: kind 1 takes it as a joint number, other kinds
        // look it up among the edges. A null result leaves bcset at 0.
        if (kind == 1) {
            if (const Joint* j = d.joints[id]) bcset = j->bcset;
        } else if (const Edge* g = d.edges[id]) {
            bcset = g->bcset;
        }
        fprintf(f, " | %6s%4d | BCSET%3d", node_kind_word(kind), id, bcset);
        if (keepscale && n <= nodescale.length()) fprintf(f, " | Scale %g", nodescale.elem[n]);
        fprintf(f, "\n");
    }
}
