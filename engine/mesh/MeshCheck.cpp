// The topology check of a mesh and its traps: each test stops the check at
// its first failure with a report in the thread's log.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "mesh/CoreMesh.h"
#include "domain/Domain.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

void chain_line(FILE* f) {
    ThreadContext* t = thread_context();
    if (t && t->trace) t->trace->chain(f, 10);
    fprintf(f, "\n");
}

char* message_buffer(int owner) {
    return thread_context(owner)->text;
}

} // namespace

// ---------------------------------------------------------------------------
// Traps

const char* CoreMesh::trap_tangled(const char* text, const DPoint3& p) {
    char* buf = message_buffer(owner_thread);
    char local[900];
    snprintf(local, sizeof local, "%s", text ? text : "");
    snprintf(buf, ThreadContext::text_size, "%s\nMesh is tangled near (%g,%g,%g)!", local, p.x, p.y,
             p.z);
    FILE* f = log_file();
    fprintf(f, "%s\n", buf);
    chain_line(f);
    pause_quit(buf, 0);
    trapping = 0;
    return buf;
}

const char* CoreMesh::traparea(const LVector& cells, const char* text) {
    FILE* f = log_file();
    fprintf(f, " %d Cells Are Inverted! trapping=%d areatrap=%d\n", cells.length(), trapping,
            areatrap);
    if (!(trapping && areatrap)) return nullptr;
    char* buf = message_buffer(owner_thread);
    snprintf(buf, ThreadContext::text_size, " %d Cells Are Inverted!\n", cells.length());
    fprintf(f, "%s", buf);
    cells.print_row(f, "", 7, 20);
    chain_line(f);
    for (int i = 1; i <= cells.length(); i++)
        print_cell_links(f, cells.elem[i]);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    trapping = 0;
    return buf;
}

int CoreMesh::trap_node_cell(const char* message, int n, int c, const char* text) {
    FILE* f = log_file();
    fprintf(f, "%s\n", message);
    chain_line(f);
    print_cell(f, c);
    print_node(f, n);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    return 0;
}

const char* CoreMesh::trapdupnode(int a, int b) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, "Node %d Duplicates Node %d!", a, b);
    FILE* f = log_file();
    fprintf(f, "%s\n", local);
    chain_line(f);
    mesh_summary(f, "DUPLICATE NODE");
    fprintf(f, "%s\n", local);
    fflush(f);
    return trap_tangled(local, pos.elem[a]);
}

const char* CoreMesh::trap_listed(const char* format, int n, int c, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, format, n, c);
    trap_node_cell(local, n, c, text);
    return trap_tangled(local, pos.elem[n]);
}

const char* CoreMesh::trapdupnodecell(int n, int c, const char* text) {
    return trap_listed("Node %d Cell %d Listed Twice!\n", n, c, text);
}

const char* CoreMesh::trapnodecell(int n, int c, const char* text) {
    return trap_listed("Node %d Cell %d Nonreciprocal!\n", n, c, text);
}

const char* CoreMesh::trapnodix(int c, int n, bool dead, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    if (dead)
        snprintf(local, sizeof local, "Cell %d Live, Vertex %d Dead!", c, n);
    else
        snprintf(local, sizeof local, "Cell %d Vertex %d Nonreciprocal!", c, n);
    trap_node_cell(local, n, c, text);
    int at = n;
    if (at <= 0) {
        at = 0;
        for (int k = 1; k <= vertices && !at; k++)
            if (nodix(c, k) > 0 && nodix(c, k) <= nnodes) at = nodix(c, k);
        if (!at) return nullptr;
    }
    return trap_tangled(local, pos.elem[at]);
}

const char* CoreMesh::trapnabor(int a, int b, const char* text) {
    if (!trapping) return nullptr;
    char local[ThreadContext::text_size];
    snprintf(local, sizeof local, "Cell %d Nabor %d Nonreciprocal!", a, b);
    FILE* f = log_file();
    fprintf(f, "%s\n", local);
    chain_line(f);
    print_cell(f, a);
    print_cell(f, b < 0 ? -b : b);
    if (text) fprintf(f, "%s\n", text);
    fflush(f);
    DPoint3 centre = {0, 0, 0};
    int count = 0;
    for (int k = 1; k <= vertices; k++) {
        const int n = nodix(a, k);
        if (n < 1 || n > nnodes) continue;
        centre.x += pos.elem[n].x;
        centre.y += pos.elem[n].y;
        centre.z += pos.elem[n].z;
        ++count;
    }
    if (count) centre = {centre.x / count, centre.y / count, centre.z / count};
    return trap_tangled(local, centre);
}

// ---------------------------------------------------------------------------
// The check

double CoreMesh::duplicate_tolerance() {
    mesh_bounds();
    const double dx = bounds[1].x - bounds[0].x, dy = bounds[1].y - bounds[0].y,
                 dz = bounds[1].z - bounds[0].z;
    return 1e-6 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// Prints a list with the leg-link and side-link trap layout.
void print_list(FILE* f, const LVector& list, const char* caption) {
    list.print_row(f, caption, 7, 20);
}

} // namespace

const char* CoreMesh::link_trap(const LVector& bad, const char* what, bool legs) {
    if (!trapping) return nullptr;
    FILE* f = log_file();
    char* buf = message_buffer(owner_thread);
    snprintf(buf, ThreadContext::text_size, "%d %s!", bad.length(), what);
    fprintf(f, "%s\n", buf);
    print_list(f, bad, "");
    chain_line(f);
    if (legs) print_leg_header(f);
    for (int i = 1; i <= bad.length(); i++)
        if (legs)
            print_leg(f, bad.elem[i]);
        else
            print_cell_links(f, bad.elem[i]);
    fflush(f);
    return buf;
}

const char* CoreMesh::check_mesh(const char* title, int flags, int) {
    TRACE_FN_HINT("CoreMesh::check_mesh", owner_thread);
    flags &= 255;
    trapping = 1;
    if (!title) title = "";
    FILE* f = log_file();
    CellContext cx;
    LVector bad, work;
    bad.name = "badcells";
    work.name = "kcells";

    // 1. Neighbour reciprocity.
    if ((flags & 16) && validnabors && ncells > 0)
        for (int k = 1; k <= ncells; k++) {
            if (!(cellflags.elem[k] & 1)) continue;
            for (int s = 1; s <= vertices; s++) {
                const int g = nabor(k, s);
                if (g <= 0) continue;
                bool ok = g <= ncells && (cellflags.elem[g] & 1) && which_nabor(g, k);
                if (ok && (flags & 1)) {
                    int same = 0;
                    for (int i = 1; i <= vertices; i++)
                        for (int j = 1; j <= vertices; j++)
                            if (nodix(k, i) == nodix(g, j)) ++same;
                    ok = same == dim;
                }
                if (!ok) return trapnabor(k, g, nullptr);
            }
        }

    // 2. Cell nodes against node cell lists.
    for (int i = 1; i <= ncells; i++) {
        if (!(cellflags.elem[i] & 1)) continue;
        for (int s = 1; s <= vertices; s++) {
            const int n = nodix(i, s);
            if (n < 1 || n > nnodes) return trapnodix(i, 0, false, nullptr);
            if (!(nodeflags.elem[n] & 1)) return trapnodix(i, n, true, nullptr);
            if (!nodecells[n].find(i)) return trapnodix(i, n, false, nullptr);
        }
    }

    // 3. Node cell lists against cell nodes.
    for (int k = 1; k <= nnodes; k++) {
        if (!(nodeflags.elem[k] & 1)) continue;
        const LVector& list = nodecells[k];
        for (int i = 1; i <= list.length(); i++) {
            const int c = list.elem[i];
            for (int j = 1; j < i; j++)
                if (list.elem[j] == c) return trapdupnodecell(k, c, nullptr);
            if (c < 1 || c > ncells || !which_node(c, k)) return trapnodecell(k, c, nullptr);
        }
    }

    // 4. Inverted cells.
    if (flags & 8) {
        for (int c = 1; c <= ncells; c++) {
            if (!(cellflags.elem[c] & 1)) continue;
            load_cell(cx, c);
            if (cx.cell_area(maxdim) <= 0) bad.push(c);
        }
        if (bad.length()) return traparea(bad, nullptr);
    }

    // 5. Neighbour completeness.
    if ((flags & 16) && validnabors) {
        if (dim == 2)
            for (int k = 1; k <= ncells; k++) {
                if (!(cellflags.elem[k] & 1)) continue;
                for (int l = 1; l <= 3; l++) {
                    int x, y;
                    cell_side_nodes(k, l, x, y);
                    int v = common_cell(x, y);
                    if (v == k) v = last_common_cell(x, y);
                    bool ok;
                    if (v == k)
                        ok = nabor(k, l) < 1;
                    else
                        ok = v == nabor(k, l) && v >= 1 && v <= ncells && which_nabor(v, k) != 0;
                    if (!ok) return trapnabor(k, l, nullptr);
                }
            }
        else if (dim == 3)
            for (int k = 1; k <= ncells; k++) {
                if (!(cellflags.elem[k] & 1)) continue;
                for (int m = 1; m <= 4; m++) {
                    int x, y, z;
                    face_nodes(k, m, x, y, z);
                    bool ok;
                    if (common_cells3(work, x, y, z) == 2) {
                        const int g = work.elem[1] == k ? work.elem[2] : work.elem[1];
                        ok = which_nabor(g, k) ? nabor(k, m) == g : nabor(k, m) == -g;
                    } else
                        ok = nabor(k, m) <= 0;
                    if (!ok) return trapnabor(k, m, nullptr);
                }
            }
    }

    // 6. Duplicate nodes: a sweep along x finds every pair closer than the
    // tolerance; the pair with the smallest (first, second) numbers fires.
    if (flags & 128) {
        trapping = 1;
        const double tol = duplicate_tolerance();
        std::vector<int> live;
        for (int n = 1; n <= nnodes; n++)
            if (nodeflags.elem[n] & 1) live.push_back(n);
        std::sort(live.begin(), live.end(),
                  [&](int a, int b) { return pos.elem[a].x < pos.elem[b].x; });
        int best_a = 0, best_b = 0;
        for (size_t i = 0; i < live.size(); i++) {
            const DPoint3& p = pos.elem[live[i]];
            for (size_t j = i + 1; j < live.size() && pos.elem[live[j]].x - p.x < tol; j++) {
                const DPoint3& q = pos.elem[live[j]];
                const double ex = p.x - q.x, ey = p.y - q.y, ez = p.z - q.z;
                if (std::sqrt(ex * ex + ey * ey + ez * ez) >= tol) continue;
                const int a = std::min(live[i], live[j]), b = std::max(live[i], live[j]);
                if (!best_a || a < best_a || (a == best_a && b < best_b)) best_a = a, best_b = b;
            }
        }
        if (best_a) return trapdupnode(best_a, best_b);
    }

    // 7. Side links.
    if ((flags & 2) && validsides) {
        bad.resize(0, bad.capacity());
        if (sidecells.rows > 0)
            for (int k = 1; k <= ncells; k++) {
                if (!(cellflags.elem[k] & 1)) continue;
                for (int m = 1; m <= vertices; m++) {
                    const int s = sidix(k, m);
                    if (s > 0 && (s > nsides || (sidecells(s, 1) != k && sidecells(s, 2) != k)))
                        bad.add_unique(k);
                }
            }
        for (int k = 1; k <= nsides; k++) {
            if (!(sideflags.elem[k] & 1)) continue;
            for (int j = 1; j <= 2; j++) {
                const int h = sidecells(k, j);
                if (h <= 0) continue;
                if (h > ncells) {
                    bad.add_unique(h);
                    continue;
                }
                int count = 0, o = 0;
                for (int m = 1; m <= vertices; m++)
                    if (sidix(h, m) == k) ++count, o = m;
                if (count != 1) {
                    bad.add_unique(h);
                    continue;
                }
                if (flags & 32) {
                    const bool warped = sideflags.elem[k] & mesh_flag::warped;
                    if (warped && !(cellflags.elem[h] & mesh_flag::curved)) {
                        bad.add_unique(h);
                        fprintf(f, "SIDE %d CELL %d WARP FLAGS DISAGREE\n", k, h);
                    }
                    if ((flags & 4) && validlegs && dim == 3 && !warped)
                        for (int i = 0; i < 3; i++) {
                            const int l = legix(h, tet_face_legs[o][i]);
                            if (l >= 1 && l <= nlegs && (legflags.elem[l] & mesh_flag::warped)) {
                                bad.add_unique(h);
                                fprintf(f, "LEG %d SIDE %d CELL %d WARP FLAGS DISAGREE\n", l, k, h);
                            }
                        }
                }
            }
        }
        if (validsiderefs && dim == 2)
            for (int k = 1; k <= nsides && k <= srefnode.length(); k++) {
                if (!(sideflags.elem[k] & 1)) continue;
                const int r = srefnode.elem[k], o = sidecells(k, 1);
                if (o < 1 || o > ncells) continue;
                int J = 0;
                for (int m = 1; m <= 3; m++)
                    if (sidix(o, m) == k) J = m;
                if (!J) continue;
                int u, t;
                cell_side_nodes(o, J, u, t);
                bool first_ok = r == u || r == t;
                if (!first_ok) {
                    fprintf(f, "BAD SIDE REFNODES SIDE %d REF %d CELLS %d NODES(%d,%d)\n", k, r, o,
                            u, t);
                    chain_line(f);
                    bad.add_unique(o);
                }
                const int v = sidecells(k, 2);
                if (v >= 1 && v <= ncells) {
                    int G = 0, w = 0;
                    for (int m = 1; m <= 3; m++)
                        if (sidix(v, m) == k) cell_side_nodes(v, m, G, w);
                    if (!first_ok || !(G == t && w == u) || !(r == G || r == w)) {
                        fprintf(f,
                                "BAD SIDE REFNODES SIDE %d REF %d CELLS(%d,%d) "
                                "NODES(%d,%d)(%d,%d)\n",
                                k, r, o, v, u, t, G, w);
                        chain_line(f);
                        bad.add_unique(o);
                    }
                }
            }
        if (bad.length()) {
            return link_trap(bad, "Cells With Inconsistent Side Links", false);
        }
    }

    // 8. Leg links.
    if ((flags & 4) && validlegs && legcells.length() > 0) {
        bad.resize(0, bad.capacity());
        for (int k = 1; k <= ncells; k++) {
            if (!(cellflags.elem[k] & 1)) continue;
            for (int a = 1; a <= 6; a++) {
                const int g = legix(k, a);
                if (g < 1 || g > nlegs || !(legflags.elem[g] & 1)) {
                    bad.add_unique(k);
                    fprintf(f, "CELL %d LEG %d(%d) IS EMPTY\n", k, a, g);
                    continue;
                }
                const LVector& cells = legcells[g];
                if (!cells.find(k)) {
                    bad.add_unique(k);
                    continue;
                }
                int p = 0, q = 0;
                leg_end_nodes(g, p, q);
                const int common = common_cells(work, p, q);
                if (common != cells.length()) {
                    bad.add_unique(k);
                    fprintf(f, "CELL %d LEG %d CELL COUNTS DON'T MATCH (Common=%d, Legcells=%d)\n",
                            k, g, common, cells.length());
                }
                bool lists_match = true;
                for (int i = 1; i <= work.length(); i++)
                    if (!cells.find(work.elem[i])) lists_match = false;
                if (!lists_match) {
                    bad.add_unique(k);
                    fprintf(f, "CELL %d LEG %d CELL LISTS DON'T MATCH\n", k, g);
                    print_list(f, work, "KCELLS");
                    print_list(f, cells, "LEGCELLS");
                }
                if ((flags & 32) && (legflags.elem[g] & mesh_flag::warped) &&
                    !(cellflags.elem[k] & mesh_flag::curved)) {
                    bad.add_unique(k);
                    fprintf(f, "CELL %d LEG %d WARP FLAGS DISAGREE\n", k, g);
                    print_leg(f, g);
                    print_cell(f, k);
                }
                if (checktags) {
                    const int e = side_edge(p, q);
                    const char* which = nullptr;
                    if (e >= 1) {
                        if (legkind.elem[g] != 2 || lbdid.elem[g] != e) which = "EDGE";
                    } else if (domain) {
                        const int fc = side_face(p, q);
                        if (fc >= 1 && (legkind.elem[g] != 3 || lbdid.elem[g] != fc))
                            which = "FACE";
                    }
                    if (which) {
                        bad.add_unique(k);
                        fprintf(f, "CELL %d LEG %d %s TAGS DISAGREE (%s)\n", k, g, which, title);
                        chain_line(f);
                        print_cell(f, k);
                        print_leg(f, g);
                        print_node_list(f, {p, q});
                    }
                }
            }
        }
        if (bad.length()) {
            return link_trap(bad, "BAD CELL/LEG LINKS", false);
        }
        for (int k = 1; k <= nlegs; k++) {
            if (!(legflags.elem[k] & 1)) continue;
            const LVector& cells = legcells[k];
            if (cells.length() == 0) {
                bad.add_unique(k);
                continue;
            }
            for (int i = 1; i <= cells.length(); i++) {
                const int h = cells.elem[i];
                if (h <= 0) continue;
                int count = 0;
                for (int a = 1; a <= 6 && h <= ncells; a++)
                    if (legix(h, a) == k) ++count;
                if (count == 0) bad.add_unique(k);
                if (count > 1) {
                    bad.add_unique(k);
                    fprintf(f, "CELL %d LEG %d DUPLICATED\n", h, k);
                    print_cell(f, h);
                }
            }
            if (validlegrefs && k <= lrefnode.length()) {
                const int h = cells.elem[1];
                int s = 0;
                for (int a = 1; a <= 6 && h >= 1 && h <= ncells; a++)
                    if (legix(h, a) == k) s = a;
                if (s) {
                    int o, w;
                    cell_leg_nodes(h, s, o, w);
                    const int r = lrefnode.elem[k];
                    if (r != o && r != w) {
                        fprintf(f, "BAD LEG REFNODES LEG %d REF %d CELL %d NODES(%d,%d)\n", k, r, h,
                                o, w);
                        chain_line(f);
                        bad.add_unique(k);
                    }
                }
            }
        }
        if (bad.length()) {
            return link_trap(bad, "LEGS WITH BAD DATA", true);
        }
    }
    return nullptr;
}
