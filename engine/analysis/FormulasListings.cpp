// The analysis listings: the equations, boundary conditions, plots and fits with
// their analysed trees and sizes, written to the calling thread's log.
#include <cstring>
#include <string>

#include "containers/BStringVector.h"
#include "domain/Domain.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/RunSwitches.h"

namespace {

constexpr int bytes_per_node = 64;

int nodes(const Tree* t) {
    return t ? Tree::count_nodes(t) : 0;
}

const char* name_or_empty(const char* s) {
    return s ? s : "";
}

// Stored count k of a per-region list, else the current node count.
int base_of(const LVector& counts, int r, const Tree* t) {
    return r >= 1 && r <= counts.length() && counts[r] >= 0 ? counts[r] : nodes(t);
}

int base_of(const LVector2& counts, int r, int j, const Tree* t) {
    if (r >= 1 && r <= counts.length() && j >= 1 && j <= counts[r].length()) return counts[r][j];
    return nodes(t);
}

Tree* entry(const TreeVectorList& list, int r, int j) {
    if (r < 1 || r > list.length()) return nullptr;
    return list.row(r).get(j);
}

const char* const bc_kinds[] = {"NOBC", "NAT",   "VAL", "JMP", "VEL", "EXPL", "VPT",
                                "LPT",  "VELPT", "EQU", "NRM", "TAN", "FIX"};

void rule(FILE* f, int n) {
    fprintf(f, "%s\n", std::string((size_t)n, '-').c_str());
}

} // namespace

void Formulas::list_tree(FILE* f, const Tree* tree, const char* prefix) {
    if (pd().FULLTREES)
        Tree::dump(tree, f, "");
    else
        Tree::pretty_print(tree, f, prefix, "\n");
}

void Formulas::summarize_equations(FILE* f, bool) {
    TRACE_FN("Formulas::summarize_equations");
    PDEData& p = pd();
    ProblemContext& c = contexts(0);
    const int all = p.variables.count();
    const int regions = c.region_count();
    int W = 8;
    for (int v = 1; v <= all; v++)
        W = std::max(W, (int)std::strlen(name_or_empty(p.variables.name(v))));
    auto name = [&](int v) { return name_or_empty(p.variables.name(v)); };

    fputs("\n==========================\nSUMMARIZE EQUATIONS\n==========================\n"
          "In the following equation definitions\n"
          "Derivatives are represented by appending a dot and the differentiated coordinate.\n"
          "The operator <V> represents volume integration. \n<Vb> is weighted by basis "
          "function.\n"
          "<Vu> is weighted by the upwind modifer. \n<Vbu> is weighted by both.\n"
          "A dotted volume integral (eg, <Vb.x>) represents volume integration weighted by the "
          "indicated\n"
          "derivative of the basis function.\n"
          "'tri3', 'tet20', etc., represents a basis function in the indicated basis.\n"
          "The operator <S.c> represents surface integration weighted by the indicated\n"
          "direction cosine.\n\n",
          f);
    rule(f, 98);

    // The equation sets of the problem; equations filed without sets form one primary set.
    struct Listed {
        int kind;
        std::vector<int> equations;
    };
    std::vector<Listed> sets;
    for (int s = 1; s <= p.equation_set_count && s <= 9; s++) {
        const EquationSet* set = p.equation_sets[s].get();
        if (!set) continue;
        NVector vars, eqs;
        bool nonlinear = false;
        if (!set->list_variables(vars, eqs, nonlinear)) continue;
        Listed l{set->kind, {}};
        for (int k = 1; k <= eqs.length(); k++)
            l.equations.push_back(eqs[k]);
        sets.push_back(std::move(l));
    }
    if (sets.empty()) {
        Listed l{set_equations, {}};
        for (int i = 1; i <= equations.length(); i++)
            if (equations.get(i)->kind != equation_constraint) l.equations.push_back(i);
        if (!l.equations.empty()) sets.push_back(std::move(l));
    }

    for (const Listed& set : sets) {
        switch (set.kind) {
        case set_then:
            fputs("\nTHEN EQUATIONS\n--------------------\n", f);
            break;
        case set_finally:
            fputs("\nFINAL EQUATIONS\n--------------------\n", f);
            break;
        case set_initial:
            fputs("\nINITIAL EQUATIONS\n--------------------\n", f);
            break;
        default:
            fputs("\nPRIMARY EQUATIONS\n--------------------\n", f);
            break;
        }
        fprintf(f, "%*s %*s %*s %*s %*s\n", W + 7, "DEFINES", 5, "REGION/", W, "DEPENDS", 26,
                "BASE", 10, "CSE");
        fprintf(f, "EQUATION %*s %*s %*s %*s %*s %*s %*s %*s\n", W - 2, "VAR", 6, "BLOCK", W + 1,
                "ON VAR", 15, "FUNCTION", 11, "COMPLEXITY", 10, "COMPLEXITY", 9, "MEMORY", 20,
                "DEFINITION");
        rule(f, 110);
        int k = 0;
        for (int number : set.equations) {
            const Equation* e = equations.get(number);
            if (!e || e->kind == equation_constraint) continue;
            ++k;
            const int v = e->variable;
            const bool field = e->kind == equation_field;
            const bool timedep =
                e->time_dependent || (p.variables.valid(v) && p.variables[v].time_dependent);
            auto line3 = [&](const char* label, int base, const Tree* t) {
                fprintf(f, "%*s %*s %10d %10d %10d", 2 * W + 15, " ", 16, label, base, nodes(t),
                        bytes_per_node * nodes(t));
                list_tree(f, t);
            };
            auto jacobian = [&](int j, const char* label, int base, const Tree* t) {
                fprintf(f, "%*s %*s %*s %10d %10d %10d", W + 14, " ", W, name(j), 16, label, base,
                        nodes(t), bytes_per_node * nodes(t));
                list_tree(f, t);
            };
            if (field) {
                fprintf(f, "%6d %*s %*s %*s %*s ", k, W, name(v), W + 7, " ", 16,
                        "Generic Equation", 31, " ");
                list_tree(f, e->tree);
            } else {
                fprintf(f, "%6d %*s %*s %*s  %*s ", k, W, name(v), W + 7, " ", 16,
                        "Global Equation", 30, " ");
                list_tree(f, e->tree);
                line3("Space Galerkin", 0, e->result2);
                if (timedep) line3("Time Galerkin", 0, e->result1);
                const int fields = p.variables.field_count();
                for (int g = 1; g <= all - fields; g++) {
                    jacobian(fields + g, "Space Jacobian", 0, e->global_jacobian.get(g));
                    if (timedep)
                        jacobian(fields + g, "Time Jacobian", 0, e->global_time_jacobian.get(g));
                }
            }
            for (int r = 1; r <= regions; r++) {
                if (!c.region_eligible(r)) continue;
                if (field) {
                    line3("LHS Equation", base_of(e->field_count, r, e->field_terms.get(r)),
                          e->field_terms.get(r));
                    line3("Source", base_of(e->source_count, r, e->source.get(r)),
                          e->source.get(r));
                    line3("Space Galerkin", base_of(e->volume_count, r, e->volume_residual.get(r)),
                          e->volume_residual.get(r));
                    if (timedep) line3("Time Galerkin", 0, e->time_term.get(r));
                }
                for (int j = 1; j <= all; j++) {
                    const Tree* t = entry(e->volume_jacobian, r, j);
                    if ((nodes(t) > 0 && !is_zero(t)) || (field && j == v))
                        jacobian(j, "Space Jacobian",
                                 field ? base_of(e->volume_jacobian_count, r, j, t) : 0, t);
                    if (timedep && r <= e->time_jacobian.length()) {
                        const Tree* tt = entry(e->time_jacobian, r, j);
                        if (nodes(tt) > 0 && !is_zero(tt)) jacobian(j, "Time Jacobian", 0, tt);
                    }
                }
                if (field) {
                    const Tree* s = e->surface_term.get(r);
                    fprintf(f, "%*s Surface Galerkin %10d %10d %10d", 2 * W + 15, " ",
                            base_of(e->surface_count, r, s), nodes(s), bytes_per_node * nodes(s));
                    list_tree(f, s);
                    for (int j = 1; j <= all; j++) {
                        const Tree* t = entry(e->surface_jacobian, r, j);
                        if (nodes(t) > 0 && !is_zero(t))
                            jacobian(j, "Surface Jacobian",
                                     base_of(e->surface_jacobian_count, r, j, t), t);
                    }
                }
            }
        }
    }

    for (int i = 1; i <= equations.length(); i++) {
        const Equation* e = equations.get(i);
        if (e->kind == equation_constraint || e->parameters.length() == 0) continue;
        fprintf(f, "\nEQUATION %d PARAMETER DEPENDENCIES:\n", (int)e->number);
        int running = 0;
        for (int k = 1; k <= e->parameters.length(); k++)
            params.list_name(f, e->parameters[k], 0, running);
        if (running > 0) fputs("\n", f);
    }
    if (flush_switch) fflush(f);
}

void Formulas::summarize_bcs(FILE* f, bool) {
    TRACE_FN("Formulas::summarize_bcs");
    PDEData& p = pd();
    const int all = p.variables.count();
    const int fields = p.variables.field_count();
    int W = 8;
    for (int v = 1; v <= fields; v++)
        W = std::max(W, (int)std::strlen(name_or_empty(p.variables.name(v))));
    auto name = [&](int v) { return name_or_empty(p.variables.name(v)); };
    BStringVector names;
    names.resize(all, all);
    for (int v = 1; v <= all; v++)
        names[v].set(name(v));

    fputs("\n========================================================\n     SUMMARIZE BOUNDARY "
          "CONDITIONS\n========================================================\n",
          f);
    bc_sets.print(f, names);
    fputs("\n", f);
    fprintf(f, "    BC  KIND %*s %*s %*s     FUNCTION  COMPLEXITY    MEMORY    DEFINITION\n", W + 1,
            "DEFINES", 5, "REGION", W, "DEPENDS");
    rule(f, 101);
    const Domain* d = p.domain.get();
    const BCList& list = bc_sets.list;
    for (int b = 1; b <= list.count(); b++) {
        const BCRecord& rec = list.record(b);
        const char* K = rec.kind >= 0 && rec.kind <= 12 ? bc_kinds[rec.kind] : "???";
        const char* N = name(rec.variable);
        if (rec.kind == bc_expl) {
            // Nothing is built for an EXPLICIT record: its value is listed as parsed.
            fprintf(f, "%6d", b);
            fprintf(f, " %5s %*s   %5d                       %10d %10d", K, W, N, 0,
                    nodes(rec.value), bytes_per_node * nodes(rec.value));
            list_tree(f, rec.value);
            continue;
        }
        bool first = true;
        for (int q = 1; q <= rec.regions.length(); q++) {
            const int r = rec.regions[q];
            const Region* reg = d ? d->regions[r] : nullptr;
            if (reg && reg->void_flag) continue;
            if (first)
                fprintf(f, "%6d", b);
            else
                fputs("      ", f);
            first = false;
            const Tree* t = rec.terms2.get(q);
            fprintf(f, " %5s %*s   %5d         Surf Galerkin %10d %10d", K, W, N, q, nodes(t),
                    bytes_per_node * nodes(t));
            list_tree(f, t);
            for (int j = 1; j <= all; j++) {
                const Tree* J = entry(rec.lists1, q, j);
                if (nodes(J) > 0 && !is_zero(J)) {
                    fprintf(f, "%*s %*s   Surf Jacobian %10d %10d", W + 18, " ", W, name(j),
                            nodes(J), bytes_per_node * nodes(J));
                    list_tree(f, J);
                }
            }
        }
    }

    // Mesh movers without a condition where a coupled variable has one (moving 2-D mesh).
    if (p.MOVING && p.dimension == 2 && d) {
        for (int s = 1; s <= bc_sets.set_count(); s++) {
            const NVector& set = bc_sets.set(s);
            auto has = [&](int v) { return v >= 1 && v <= set.length() && set[v] != 0; };
            for (int m = 1; m <= fields; m++) {
                if (!p.variables[m].moves || has(m)) continue;
                for (int j = 1; j <= fields; j++) {
                    if (j == m || !has(j) || m > coupling.rows || j > coupling.cols ||
                        !coupling(m, j))
                        continue;
                    for (int e = 1; e <= d->edges.count; e++) {
                        const Edge* edge = d->edges[e];
                        if (!edge || edge->bcset != s) continue;
                        char text[512];
                        snprintf(text, sizeof text,
                                 "Mesh mover %s needs a Boundary condition on Edge %d.\nIt is not "
                                 "uniquely defined by BC on %s\n",
                                 name(m), e, name(j));
                        p.log_line(text);
                    }
                }
            }
        }
    }
    if (flush_switch) fflush(f);
}

void Formulas::summarize_plots(FILE* f, bool) {
    TRACE_FN("Formulas::summarize_plots");
    fputs("\n===============================\n  SUMMARIZE PLOTS\n"
          "===============================\n"
          "                      REGION/       BASE        CSE\n"
          "  PLOT    TYPE     COMPARTMENT  COMPLEXITY  COMPLEXITY    MEMORY    DEFINITION\n",
          f);
    rule(f, 78);
    // The problem's plot list holds no plot records in this build: the headings only.
    if (flush_switch) fflush(f);
}

void Formulas::summarize_fits(FILE* f, bool) {
    TRACE_FN("Formulas::summarize_fits");
    if (fits.count() == 0) return;
    fputs("\n================================\nSUMMARIZE FITS AND "
          "INTEGRALS\n=================================\n"
          "                             REGION/       BASE        CSE\n"
          "    FIT         KIND       COMPARTMENT  COMPLEXITY  COMPLEXITY  MEMORY  DEFINITION\n",
          f);
    rule(f, 89);
    for (int n = 1; n <= fits.count(); n++) {
        const FitRecord& r = fits.record(n);
        bool first = true;
        for (int g = 1; g <= r.regional.length(); g++) {
            const Tree* t = r.regional.get(g);
            if (!t) continue;
            const int base =
                (size_t)n < fit_base_counts.size() && (size_t)g < fit_base_counts[(size_t)n].size()
                    ? fit_base_counts[(size_t)n][(size_t)g]
                    : nodes(t);
            if (first)
                fprintf(f, "%6d %20s %7d %11d %10d %10d   ", n, operator_info(r.op).display, g,
                        base, nodes(t), bytes_per_node * nodes(t));
            else
                fprintf(f, "%*s %7d %11d %10d %10d   ", 27, " ", g, base, nodes(t),
                        bytes_per_node * nodes(t));
            first = false;
            list_tree(f, t, r.has_argument ? "  : (Dynamic)" : "  : ");
        }
    }
    if (flush_switch) fflush(f);
}

void Formulas::dbeqn(int v, int region, int column, const Tree* tree, const char* label) {
    PDEData& p = pd();
    ThreadContext* tc = thread_context(thread);
    char local[512];
    char* buffer = tc ? tc->text : local;
    const size_t size = tc ? (size_t)ThreadContext::text_size : sizeof local;
    const char* nv = name_or_empty(p.variables.name(v));
    const char* nj = name_or_empty(p.variables.name(column));
    if (region < 1) {
        if (column < 1)
            snprintf(buffer, size, "%s [%s]\n", label, nv);
        else
            snprintf(buffer, size, "%s [%s][%s]\n", label, nv, nj);
    } else if (column < 1) {
        snprintf(buffer, size, "REGION %d %s [%s]\n", region, label, nv);
    } else {
        snprintf(buffer, size, "REGION %d %s [%s][%s]\n", region, label, nv, nj);
    }
    std::string heading = buffer;
    Tree::pretty_print(tree, log(), heading.c_str(), "\n");
}
