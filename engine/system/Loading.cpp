/*
 * Sorts the coefficients of each field variable into active, inactive and explicit, maps the
 * unknowns of the global matrix, and builds the coupling pattern of the mesh coefficients. The
 * first two steps call BCTables::tabulate_bcs themselves, which returns at once when its tables
 * are current. map_master reads the active bits but does not build them, so
 * map_active_coefficients has to run before it unless all coefficients are flagged active. The
 * pattern builder uses neither result, but shares the mesh's cell context.
 */
#include "system/Loading.h"

#include <cstdio>

#include "analysis/Formulas.h"
#include "containers/BitVector.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "sparse/SparseMatrix.h"
#include "system/BCTables.h"
#include "system/MasterMatrix.h"
#include "system/VariableSetList.h"
#include "vocabulary/BCSet.h"

namespace {

// Indexed by the low three bits of a coefficient's flags.
const char* const coefficient_kind_names[5] = {"", "ISNODECOF", "ISSIDECOF", "ISLEGCOF",
                                               "ISCELLCOF"};

CompMesh& mesh_of(PDEData& pd) {
    if (!pd.mesh) Exec_Error("The unknowns are numbered without a computational mesh");
    return *pd.mesh;
}

void zero_rows(BitVector2& maps, int rows, int bits) {
    maps.Resize(rows, rows);
    for (int v = 1; v <= rows; v++) {
        maps.rows[v].name = maps.name;
        maps.rows[v].resize(bits, bits);
        maps.rows[v].zero();
    }
}

// The job thread's log (the global log without one).
FILE* job_log(const PDEData& pd) {
    ThreadContext* c = thread_context(pd.thread_number);
    return c && c->log ? c->log : global_log_file();
}

bool in_region(const CompMesh& m, int c, int region) {
    // A positive number selects by region, a negative one by material, and 0 accepts every cell:
    // -3 picks the cells whose cellmat is 3.
    if (region > 0) return m.cellreg.elem[c] == region;
    if (region < 0) return m.cellmat.elem[c] == -region;
    return true;
}

} // namespace

void Loading::map_active_coefficients(PDEData& pd) {
    // With all coefficients active the bit maps are not built at all, so readers must check that
    // flag first, as map_master does.
    if (pd.all_coefficients_active || pd.coefficient_maps_valid) return;
    TRACE_FN("Loading::map_active_coefficients");
    BCTables::tabulate_bcs(pd, false);
    CompMesh& mesh = mesh_of(pd);
    const Domain& domain = *pd.domain;
    const int C = mesh.meshdof, F = pd.variables.field_count();
    BitVector2 &active = pd.active_coefficients, &inactive = pd.inactive_coefficients,
               &expl = pd.explicit_coefficients;
    zero_rows(active, F, C);
    zero_rows(inactive, F, C);
    zero_rows(expl, F, C);
    pd.explicit_cell.resize(mesh.ncells, mesh.ncells);
    pd.explicit_cell.zero();
    pd.explicit_eq.resize_all(F, C);
    for (int v = 1; v <= F; v++)
        for (int c = 0; c <= C; c++)
            pd.explicit_eq.rows[v].elem[c] = nullptr;
    // Explicit outranks the other two states, so their bits are removed. A later call for the same
    // coefficient replaces its tree.
    auto make_explicit = [&](int v, int g, void* tree) {
        expl.rows[v].set(g);
        active.rows[v].unset(g);
        inactive.rows[v].unset(g);
        pd.explicit_eq.rows[v].elem[g] = tree;
    };
    CellContext& cx = mesh.context;
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c)) continue;
        mesh.load_cell(cx, c);
        const Region* region = domain.regions[mesh.cellreg.elem[c]];
        for (int i = 1; i <= cx.ecofix.length(); i++) {
            const int g = cx.ecofix[i];
            if (g < 1 || g > C) continue;
            for (int v = 1; v <= F; v++) {
                // Without a region or an entry in its status table, the variable counts as active.
                const int status =
                    region && v <= region->varactive.length() ? region->varactive[v] : 1;
                // Cells sharing a coefficient may disagree, and the outcome must not depend on
                // their order: explicit beats active, and active beats inactive. A coefficient
                // between a cell of status 0 and one of status 1 ends up active whichever comes
                // first.
                switch (status) {
                case 1:
                    if (!expl.rows[v].test(g)) active.rows[v].set(g);
                    inactive.rows[v].unset(g);
                    break;
                case 2:
                    pd.explicit_cell.set(c);
                    make_explicit(v, g,
                                  v <= region->explicit_trees.length()
                                      ? (void*)region->explicit_trees[v]
                                      : nullptr);
                    break;
                case 0:
                    if (!active.rows[v].test(g) && !expl.rows[v].test(g)) inactive.rows[v].set(g);
                    break;
                default: {
                    const int kind = mesh.ucofflags.elem[g] & 7;
                    // An unknown status is only logged; the bits stay as they were.
                    std::fprintf(job_log(pd), "Cell %d Var %d Cof %d %s MISLABELED %d\n", c, v, g,
                                 kind <= 4 ? coefficient_kind_names[kind] : "", status);
                }
                }
            }
        }
    }
    // Sides with an explicit boundary condition make their coefficients explicit.
    const BCList& records = pd.formulas->bc_sets.list;
    // Runs after the cell sweep, so a side condition overrides whatever state the cells gave its
    // coefficients.
    for (int k = 1; k <= pd.xbcsides.length(); k++) {
        const int s = pd.xbcsides[k];
        const int c1 = mesh.sidecells(s, 1), c2 = mesh.sidecells(s, 2);
        if (c1 > 0) pd.explicit_cell.set(c1);
        if (c2 > 0) pd.explicit_cell.set(c2);
        const LVector& codes = pd.xbcsidemap[k];
        for (int p = 1; p <= codes.length(); p++) {
            // Code 0x20005 stands for record 5 on variable 2.
            const int v = bc_code_variable(codes[p]);
            void* tree = (void*)records.record(bc_code_record(codes[p])).value;
            if (v < 1 || v > F) continue;
            for (int j = 1; j <= mesh.sidecoflist.length(); j++)
                make_explicit(v, mesh.sidecoflist[j][s], tree);
            if (c1 < 1) continue;
            int slot = 0;
            for (int q = 1; q <= mesh.dim + 1 && !slot; q++)
                if (mesh.sidix(c1, q) == s) slot = q;
            if (!slot) continue;
            // The coefficients at the side's nodes become explicit too; the nodes are found
            // through the first cell and its local slot.
            LVector nodes;
            mesh.side_nodes(nodes, c1, slot);
            for (int n = 1; n <= nodes.length(); n++)
                for (int j = 1; j <= mesh.nodecoflist.length(); j++)
                    make_explicit(v, mesh.nodecoflist[j][nodes[n]], tree);
        }
    }
    pd.coefficient_maps_valid = 1;
    pd.cofcount.resize(F, F);
    // Counted last, when explicit sides have already taken their coefficients out of the active
    // set.
    for (int v = 1; v <= F; v++)
        pd.cofcount[v] = active.rows[v].count();
}

void Loading::map_master(PDEData& pd) {
    TRACE_FN("Loading::map_master");
    const int start = GlobalData::elapsed_ms(0);
    MasterMatrix& mm = MasterMatrix::of(pd);
    mm.reset();
    mm.bind(&pd);
    const int F = pd.variables.field_count();
    // Variables past the field count are the global ones.
    const int G = pd.variables.count() - F;
    const ParseRecords* rec = pd.records.get();
    const int K = rec ? rec->constraint_count : 0;
    CompMesh* mesh = pd.mesh.get();
    const int C = mesh ? mesh->meshdof : 0;
    if (F > 0 && C > 0 && !mesh)
        Exec_Error("The unknowns are numbered without a computational mesh");
    LVector2& map = mm.VCRowmap;
    // Rows run fields first, then globals, then constraints. With F = 2, G = 1 and K = 1, rows 1
    // and 2 hold C entries each, while rows 3 and 4 hold one.
    map.Resize(F + G + K, F + G + K);
    for (int v = 1; v <= F + G + K; v++) {
        LVector& row = map.rows[v];
        row.name = map.name;
        const int n = v <= F ? C : 1;
        row.resize(n, n);
        row.fill(0);
    }
    mm.row_coefficients.resize(0, G + K + C);
    mm.row_variables.resize(0, G + K + C);
    mm.global_rows.resize(G, G);
    mm.global_rows.fill(0);
    mm.constraint_rows.resize(K, K);
    mm.constraint_rows.fill(0);
    const NVector& set = pd.current_variables;
    if (mesh && F > 0) {
        BCTables::tabulate_bcs(pd, false);
        BitVector2 tags;
        tags.name = "VBCtags";
        zero_rows(tags, F, C);
        // Turns the table of fixed coefficients around, from variables per coefficient to
        // coefficients per variable, for the test in the loop below.
        if (const VariableSetList* vbc = pd.variable_sets[0].get())
            for (int r = 1; r <= vbc->rows(); r++)
                for (int v = vbc->next_bit(r, 0); v; v = vbc->next_bit(r, v))
                    if (v <= F) tags.rows[v].set(vbc->value(r));
        const bool every = pd.all_coefficients_active != 0;
        const int basis_order = mesh->order;
        for (const char cls : {'I', 'B'}) {
            const bool boundary = cls == 'B';
            for (int c = 1; c <= C; c++) {
                const int flags = mesh->ucofflags.elem[c];
                if ((flags & 7) == 0) continue; // a dead coefficient is no unknown
                const int level = (flags >> 8) & 3;
                for (int k = 1; k <= set.length(); k++) {
                    const int v = set[k];
                    if (v < 1 || v > F) continue;
                    if (!every && !pd.active_coefficients[v].test(c)) continue;
                    if (tags.rows[v].test(c) != boundary) continue;
                    // A variable of order class 1 has no unknown on a coefficient of level 2.
                    if (pd.variables.order_class(v, basis_order) < level) continue;
                    mm.map_unknown(cls, v, c);
                }
            }
        }
    }
    for (int j = 1; j <= G; j++) {
        bool listed = false;
        for (int k = 1; k <= set.length() && !listed; k++)
            listed = set[k] == F + j;
        const bool explicit_global =
            rec && j <= rec->gvaractive.length() && rec->gvaractive[j] == 2;
        // A global variable becomes an unknown only if it is among the current variables and not
        // explicit; constraints below are mapped without such a test.
        if (listed && !explicit_global) mm.map_unknown('G', F + j, j);
    }
    for (int j = 1; j <= K; j++)
        mm.map_unknown('K', F + G + j, j);
    // Comes after every map_unknown call, since it works from the finished numbering.
    mm.map_matrix();
    if (timing_switch)
        std::fprintf(job_log(pd), "Timing: Matrix Mapping=%d\n", GlobalData::elapsed_ms(start));
}

void Loading::build_coefficient_pattern(PDEData& pd, SparseMatrix& pattern, LVector& list,
                                        LVector& map, int region) {
    TRACE_FN("Loading::build_coefficient_pattern");
    CompMesh& mesh = mesh_of(pd);
    mesh.build_coefficients();
    const int C = mesh.meshdof;
    list.resize(0, std::max(list.capacity(), C));
    // Leads from a mesh coefficient to its row in the pattern; 0 means it lies outside the chosen
    // region.
    map.resize(C, C);
    map.fill(0);
    CellContext& cx = mesh.context;
    if (region != 0) {
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c) || !in_region(mesh, c, region)) continue;
            mesh.load_cell(cx, c);
            for (int i = 1; i <= cx.ecofix.length(); i++) {
                const int g = cx.ecofix[i];
                // Rows are numbered by first appearance: a first cell with coefficients 8, 3, 5
                // gives them rows 1, 2, 3. The zero test keeps shared coefficients from being
                // listed twice.
                if (g >= 1 && g <= C && map[g] == 0) map[g] = list.push(g);
            }
        }
    } else {
        // Without a region, row and coefficient numbers agree.
        for (int g = 1; g <= C; g++)
            map[g] = list.push(g);
    }
    const int n = list.length();
    pattern.resize1(n, n, -1);
    pattern.clear_rows();
    int done = 0;
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c) || !in_region(mesh, c, region)) continue;
        mesh.load_cell(cx, c);
        const int k = cx.ecofix.length();
        for (int i = 1; i <= k; i++) {
            const int r = map[cx.ecofix[i]];
            if (r <= 0) continue;
            // Couples all coefficients of a cell with each other, so the structure is symmetric.
            // The zeros only create the entries.
            for (int j = 1; j <= k; j++) {
                const int col = map[cx.ecofix[j]];
                if (col > 0) pattern.set_element(r, col, 0.0);
            }
        }
        if (++done % 4096 == 0) pd.show_times(pd.elapsed_line, false);
    }
}
