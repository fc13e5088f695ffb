// Evaluator: Galerkin integrals and element Jacobians of weak-form terms (sums
// of integral and boundary-integral nodes) over the quadrature points of the
// loaded cell, and the upwinded test functions.
#include <cmath>
#include <cstdio>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "evaluation/BasisArray.h"
#include "evaluation/Evaluator.h"
#include "trees/Tree.h"
#include "fe/BasisTable.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Storage is resized only when the length changes, so repeated calls for cells of the same order
// merely clear it.
void zero_vector(DVector& v, int n) {
    if (v.length() != n) v.resize(n, n);
    v.fill(0);
}

void zero_matrix(DMatrix& m, int r, int c) {
    if (m.rows != r || m.cols != c) m.Resize(r, c, 0);
    m.fill(0);
}

// A null term and an explicit zero contribute alike; the Jacobian drivers use this to return their
// cleared output without a point loop.
inline bool is_zero_leaf(const Tree* t) {
    return !t || t->op == op::realzero;
}

// out += w m over the common rows and columns.
void add_scaled_common(DMatrix& out, double w, const DMatrix& m) {
    // The shapes need not agree. With out 6 by 1 and m 6 by 6, only the first column is added.
    const int r = out.rows < m.rows ? out.rows : m.rows;
    const int c = out.cols < m.cols ? out.cols : m.cols;
    for (int i = 1; i <= r; i++) {
        // Rows count from one, but the pointer returned by row counts columns from zero.
        double* __restrict o = out.row(i);
        const double* __restrict s = m.row(i);
        for (int j = 0; j < c; j++)
            o[j] += w * s[j];
    }
}

// The point weight chosen by a boundary integral's first tag.
inline double tagged_weight(const CellPoint& p, int tag) {
    // Tag 2 reads weighted[1]. A tag outside 0 to 3 gives weight 0, so such a term adds nothing.
    return tag == 0 ? p.weight : tag >= 1 && tag <= 3 ? p.weighted[tag - 1] : 0;
}

// A weak-form term made of integral nodes joined by sums, differences and
// negations, as a short program over per-point slots (a block or a vector
// each): the steps in the order the tree walk takes them, so that every entry
// is computed by the same operations in the same order as by the walk.
struct TermProgram {
    enum Kind : uint8_t { integral, add, sub, negate };
    // A step writes its result to slot; other is the right operand of add and sub and is unused by
    // the remaining kinds. The node is kept for integral steps, which read its tags, index and
    // integrand.
    struct Step {
        Kind kind;
        int8_t slot, other;
        const Tree* node;
    };
    // A longer or deeper term makes build return false and is left to the general walk. The slot
    // limit also keeps slot numbers well within int8_t.
    static constexpr int max_steps = 32, max_slots = 8;
    Step steps[max_steps];
    int count = 0, slots = 0;
    // Every integral's test vector is its trial vector (a symmetric block).
    bool symmetric = true;
    // Every integral reads the point only through the basis gradients: its
    // test vector is one, and so is its trial vector (blocks), or its integrand
    // is a constant or a first derivative of a field (vectors).  At a point
    // with the previous point's gradients the slots then stand as they were.
    bool gradients_only = true;

    // False for a node outside that class (the general walk takes the term).
    bool build(const Tree* t, bool blocks) { return add_node(t, 0, blocks); }

private:
    bool push(Kind k, int slot, int other, const Tree* node) {
        if (count == max_steps) return false;
        steps[count++] = {k, (int8_t)slot, (int8_t)other, node};
        return true;
    }
    // Slots are used like a stack: the left operand lands in slot, the right one in slot + 1, and
    // the result replaces the left. For a - (b + c) the steps are a into 0, b into 1, c into 2,
    // add 2 to 1, subtract 1 from 0: five steps and three slots. By contrast, (a + b) + c needs
    // only two slots.
    bool add_node(const Tree* t, int slot, bool blocks) {
        if (!t || slot >= max_slots) return false;
        if (slot + 1 > slots) slots = slot + 1;
        switch (t->op) {
        case op::passive:
            // Passive changes no value, so its operand takes the same slot and no step is added.
            return add_node(t->c1(), slot, blocks);
        case op::negateop:
            return add_node(t->c1(), slot, blocks) && push(negate, slot, 0, t);
        case op::addop:
        case op::subop:
            return add_node(t->c1(), slot, blocks) && add_node(t->c2(), slot + 1, blocks) &&
                   push(t->op == op::addop ? add : sub, slot, slot + 1, t);
        case op::integral: {
            const int tag = t->tags[0];
            // With tag 0, test_vector reads engine[index - 1], so an index outside 1 to 3 must be
            // refused here; nothing checks it later.
            if (tag < 0 || tag > 3 || (tag == 0 && (t->index < 1 || t->index > 3))) return false;
            if (!t->c1()) return false;
            const Tree* b = t->c1();
            const bool first_derivative =
                b->tags[0] >= 1 && b->tags[0] <= 3 && b->tags[1] == 0 && b->tags[2] == 0;
            if (blocks) {
                // The block is symmetric when test and trial function carry the same first
                // derivative. An x derivative against an x derivative qualifies; x against y
                // clears the flag for the whole program, since one such integral is enough to
                // spoil the mirror.
                const bool same = tag > 0 && b->op == op::febasis && b->tags[0] == tag &&
                                  b->tags[1] == 0 && b->tags[2] == 0;
                symmetric = symmetric && same;
                gradients_only =
                    gradients_only && tag > 0 && b->op == op::febasis && first_derivative;
            } else {
                // A constant, or a first derivative of a field, depends on the point through the
                // gradients alone. With tag 0 the test vector comes from engine, which can differ
                // from point to point, so it does not qualify.
                gradients_only =
                    gradients_only && tag > 0 &&
                    (b->op == op::realval || (b->op == op::varble && first_derivative));
            }
            return push(integral, slot, 0, t);
        }
        default:
            return false;
        }
    }
};

// The test vector of an integral node at the point (null: not of n entries).
inline const double* test_vector(CellPoint& p, const Tree* node, int n) {
    // Returns a pointer counted from zero into a vector counted from one. Gradients are evaluated
    // only when first needed at the point. The index was checked by add_node.
    const int tag = node->tags[0];
    const DVector* v;
    if (tag != 0) {
        if (!p.gradients_valid) p.evaluate_derivatives();
        v = tag == 1 ? &p.bx : tag == 2 ? &p.by : &p.bz;
    } else {
        v = &p.engine[node->index - 1];
    }
    return v->length() == n ? v->data() + 1 : nullptr;
}

// The trial vector of an integral node at the point: the basis gradients
// themselves, or the integrand's basis array in work (null: not of n entries).
inline const double* trial_vector(Evaluator& e, CellPoint& p, const Tree* node, int n,
                                  DVector& work) {
    // The shortcut takes a plain first derivative directly from the point, which needs a loaded
    // cell. Otherwise the result lies in work and holds only until work is used again. An
    // integrand that evaluates to a scalar has length 1 and so, for n above 1, returns null.
    const Tree* trial = node->c1();
    if (trial->op == op::febasis && trial->tags[1] == 0 && trial->tags[2] == 0 &&
        trial->tags[0] >= 1 && trial->tags[0] <= 3 && e.cx.cell != 0) {
        if (!p.gradients_valid) p.evaluate_derivatives();
        const int tag = trial->tags[0];
        const DVector& v = tag == 1 ? p.bx : tag == 2 ? p.by : p.bz;
        return v.length() == n ? v.data() + 1 : nullptr;
    }
    // The program bypasses the tree walk, so the current node is set by hand around the evaluation
    // of the integrand.
    const Tree* saved = e.current;
    e.current = node;
    e.eval_ba(work, trial);
    e.current = saved;
    return work.length() == n ? work.data() + 1 : nullptr;
}

// The slots of one point by the program (slot s at slots + s n^2), then
// out += w slot 0; with Half only the upper triangles (j >= i).  N is the
// block order when known at compile time, else 0 and n gives it.  False: a
// vector of another length, which the general walk handles; out is then
// unchanged.
template <int N, bool Half>
bool run_block(Evaluator& e, double* __restrict out, double* __restrict slots,
               const TermProgram& program, CellPoint& p, int n_rt, DVector& work, double w,
               bool held) {
    // With N fixed, the compiler knows the loop bounds. The arithmetic is the same as with the
    // run-time n.
    const int n = N > 0 ? N : n_rt;
    const size_t size = (size_t)n * n;
    // When the slots are held no step runs at all, and only the weighted sum at the end is done,
    // with the new point's weight.
    for (int k = 0; k < (held ? 0 : program.count); k++) {
        const TermProgram::Step& step = program.steps[k];
        double* __restrict a = slots + step.slot * size;
        switch (step.kind) {
        case TermProgram::integral: {
            const double* __restrict t = test_vector(p, step.node, n);
            if (!t) return false;
            const double* __restrict b = trial_vector(e, p, step.node, n, work);
            if (!b) return false;
            for (int i = 0; i < n; i++) {
                double* __restrict o = a + (size_t)i * n;
                const double ti = t[i];
                // Assigns and does not add, so slots need no clearing between points. With Half
                // and n = 3, six of the nine entries are computed.
                for (int j = Half ? i : 0; j < n; j++)
                    o[j] = ti * b[j];
            }
            break;
        }
        case TermProgram::add:
        case TermProgram::sub: {
            const double* __restrict c = slots + step.other * size;
            if (step.kind == TermProgram::add) {
                for (int i = 0; i < n; i++)
                    for (int j = Half ? i : 0; j < n; j++)
                        a[(size_t)i * n + j] += c[(size_t)i * n + j];
            } else {
                for (int i = 0; i < n; i++)
                    for (int j = Half ? i : 0; j < n; j++)
                        a[(size_t)i * n + j] -= c[(size_t)i * n + j];
            }
            break;
        }
        case TermProgram::negate:
            // Negates the whole block even with Half. The entries below the diagonal are then
            // meaningless, but none of the Half loops reads them.
            for (size_t i = 0; i < size; i++)
                a[i] = -a[i];
            break;
        }
    }
    // This is the only place where out changes, after the last return of false. A caller can
    // therefore fall back to the general walk without counting the point twice.
    for (int i = 0; i < n; i++)
        for (int j = Half ? i : 0; j < n; j++)
            out[(size_t)i * n + j] += w * slots[(size_t)i * n + j];
    return true;
}

// Turns the run-time order into a template argument for the listed sizes; any other order uses N =
// 0 and gives the same sums.
template <bool Half>
bool block_of_order(Evaluator& e, double* out, double* slots, const TermProgram& program,
                    CellPoint& p, int n, DVector& work, double w, bool held) {
    switch (n) {
    case 3:
        return run_block<3, Half>(e, out, slots, program, p, n, work, w, held);
    case 4:
        return run_block<4, Half>(e, out, slots, program, p, n, work, w, held);
    case 6:
        return run_block<6, Half>(e, out, slots, program, p, n, work, w, held);
    case 10:
        return run_block<10, Half>(e, out, slots, program, p, n, work, w, held);
    default:
        return run_block<0, Half>(e, out, slots, program, p, n, work, w, held);
    }
}

// out += w (the program's block at the point); see run_block.  Held: the
// slots already hold this point's values (only the sum is added).
bool program_block(Evaluator& e, double* out, double* slots, const TermProgram& program,
                   CellPoint& p, int n, DVector& work, double w, bool half, bool held) {
    return half ? block_of_order<true>(e, out, slots, program, p, n, work, w, held)
                : block_of_order<false>(e, out, slots, program, p, n, work, w, held);
}

// The vector slots of one point by the program (slot s at slots + s n), then
// out += w slot 0 (false: a test vector of another length; out unchanged).
template <int N>
bool run_vector(Evaluator& e, double* __restrict out, double* __restrict slots,
                const TermProgram& program, CellPoint& p, int n_rt, double w, bool held) {
    const int n = N > 0 ? N : n_rt;
    for (int k = 0; k < (held ? 0 : program.count); k++) {
        const TermProgram::Step& step = program.steps[k];
        double* __restrict a = slots + step.slot * n;
        switch (step.kind) {
        case TermProgram::integral: {
            // The integrand is a number here, so eval is used in place of eval_ba. The caller must
            // have made p the current point, because eval reads point and not p.
            const Tree* saved = e.current;
            e.current = step.node;
            const double s = e.eval(step.node->c1());
            e.current = saved;
            const double* __restrict t = test_vector(p, step.node, n);
            // Earlier steps may already have overwritten some slots at this stage. The callers
            // therefore keep the returned value as their held flag, so that half-filled slots are
            // never reused.
            if (!t) return false;
            for (int i = 0; i < n; i++)
                a[i] = s * t[i];
            break;
        }
        case TermProgram::add:
        case TermProgram::sub: {
            const double* __restrict c = slots + step.other * n;
            if (step.kind == TermProgram::add)
                for (int i = 0; i < n; i++)
                    a[i] += c[i];
            else
                for (int i = 0; i < n; i++)
                    a[i] -= c[i];
            break;
        }
        case TermProgram::negate:
            for (int i = 0; i < n; i++)
                a[i] = -a[i];
            break;
        }
    }
    for (int i = 0; i < n; i++)
        out[i] += w * slots[i];
    return true;
}

// Held as for program_block.
bool program_vector(Evaluator& e, double* out, double* slots, const TermProgram& program,
                    CellPoint& p, int n, double w, bool held) {
    switch (n) {
    case 3:
        return run_vector<3>(e, out, slots, program, p, n, w, held);
    case 6:
        return run_vector<6>(e, out, slots, program, p, n, w, held);
    case 10:
        return run_vector<10>(e, out, slots, program, p, n, w, held);
    default:
        return run_vector<0>(e, out, slots, program, p, n, w, held);
    }
}

} // namespace

// Sets out to the product of a column and a row, overwriting every entry: rows (1, 2) and cols (3,
// 4) give (3, 4) over (6, 8). A scalar in cols, of length 1, gives a block one column wide.
void Evaluator::colrow(DMatrix& out, const DVector& rows, const DVector& cols) {
    const int r = rows.length(), c = cols.length();
    if (out.rows != r || out.cols != c) out.Resize(r, c, 0);
    const double* __restrict a = rows.data();
    const double* __restrict b = cols.data();
    for (int i = 1; i <= r; i++) {
        double* __restrict o = out.row(i);
        const double t = a[i];
        for (int j = 0; j < c; j++)
            o[j] = t * b[j + 1];
    }
}

// Gives the term's vector at the current point, without the point weight, which vol_galerkins and
// motion_jacobian apply. The length is 1 for constants, while an integral takes the length of its
// test vector.
void Evaluator::eval_vg(DVector& out, const Tree* term) {
    eval_detail::at_node(current, term, [&] {
        if (out.length() != 1) out.resize(1, 1);
        out.data()[1] = 0;
        if (!term) return;
        switch (term->op) {
        case op::realzero:
            return;
        case op::realval:
            out.data()[1] = term->value();
            return;
        case op::negateop:
        case op::passive:
        case op::square:
        case op::abs: {
            eval_vg(out, term->c1());
            double* o = out.data();
            const int n = out.length();
            // Square and abs act on each entry by itself: (-2, 3) becomes (4, 9) or (2, 3).
            if (term->op == op::negateop)
                out.negate();
            else if (term->op == op::square)
                for (int i = 1; i <= n; i++)
                    o[i] *= o[i];
            else if (term->op == op::abs)
                for (int i = 1; i <= n; i++)
                    o[i] = std::fabs(o[i]);
            return;
        }
        case op::addop:
        case op::subop: {
            eval_vg(out, term->c1());
            WorkTake<DVector> r(work_vectors);
            eval_vg(*r, term->c2());
            // The operands may have different lengths, for example a constant plus an integral,
            // which arith has to combine.
            basis_array::arith(out, term->op, *r, ba_report);
            return;
        }
        case op::integral: {
            // The integrand is evaluated into a local number first; out then receives the test
            // vector and is scaled by it.
            const double s = eval(term->c1());
            quadrature.galerkin_weights(out, term->tags[0], term->index);
            out.scale(s);
            return;
        }
        default:
            illegal(term);
        }
    });
}

// Gives the term's block at the current point, test functions by row and trial functions by
// column, without the point weight. Constants and boundary integrals give a 1 by 1 block, which
// vol_jacobian passes over when the cell has more than one function.
void Evaluator::eval_vj(DMatrix& out, const Tree* term) {
    eval_detail::at_node(current, term, [&] {
        if (!term) illegal(term);
        switch (term->op) {
        case op::realzero:
        case op::realval:
        case op::bintegral:
            if (out.rows != 1 || out.cols != 1) out.Resize(1, 1, 0);
            out(1, 1) = term->op == op::realval ? term->value() : 0;
            return;
        case op::negateop:
            eval_vj(out, term->c1());
            out.negate();
            return;
        case op::passive:
            eval_vj(out, term->c1());
            return;
        case op::addop:
        case op::subop: {
            eval_vj(out, term->c1());
            WorkTake<DMatrix> m(work_matrices);
            m->name = "JM";
            eval_vj(*m, term->c2());
            if (term->op == op::addop)
                out.add(*m);
            else
                out.sub(*m);
            return;
        }
        case op::integral: {
            WorkTake<DVector> b(work_vectors), t(work_vectors);
            b->name = "ba";
            eval_ba(*b, term->c1());
            // Emptied first, so that a length of zero after galerkin_weights shows that no weights
            // were supplied. The test vector is then taken as nb zeros and the block comes out
            // zero with the right number of rows.
            if (t->length() != 0) t->resize(0, 0);
            quadrature.galerkin_weights(*t, term->tags[0], term->index);
            if (t->length() == 0) zero_vector(*t, cx.function_count);
            colrow(out, *t, *b);
            return;
        }
        default:
            illegal(term);
        }
    });
}

// Gives the boundary term's value at the current point with the point weight already included,
// unlike eval_vg. That is why boundary_galerkin does not multiply by p.weight.
double Evaluator::eval_sg(const Tree* term) {
    return eval_detail::at_node(current, term, [&]() -> double {
        if (!term) return 0;
        switch (term->op) {
        case op::realzero:
            return 0;
        case op::realval:
            return term->value();
        case op::negateop:
            return -eval_sg(term->c1());
        case op::passive:
            return eval_sg(term->c1());
        case op::addop:
            return eval_sg(term->c1()) + eval_sg(term->c2());
        case op::subop:
            return eval_sg(term->c1()) - eval_sg(term->c2());
        case op::bintegral: {
            const int tag = term->tags[0];
            // Tags 4 and 5 stop with an error that names the coordinate, or shows an empty name
            // when the list is missing or too short. Tags above 5 contribute 0.
            if (tag == 4 || tag == 5) {
                const BStringVector* names = problem ? problem->coordinate_names : nullptr;
                const char* name = names && tag <= names->length ? (*names)[tag].c_str() : "";
                char text[160];
                std::snprintf(text, sizeof text, "Illegal coordinate \"%s\" in eval_sg", name);
                Exec_Error(text);
            }
            if (tag > 5) return 0;
            return eval(term->c1()) * tagged_weight(*point, tag);
        }
        default:
            illegal(term);
        }
    });
}

// The counterpart of eval_sg for Jacobians: one derivative per coefficient, again with the point
// weight included. Volume integrals count as 0. The length is 1 when the integrand does not depend
// on the coefficients one by one.
void Evaluator::eval_sj(DVector& out, const Tree* term) {
    eval_detail::at_node(current, term, [&] {
        if (out.length() != 1) out.resize(1, 1);
        out.data()[1] = 0;
        if (!term) return;
        switch (term->op) {
        case op::realzero:
        case op::integral:
            return;
        case op::realval:
            out.data()[1] = term->value();
            return;
        case op::negateop:
        case op::passive:
            eval_sj(out, term->c1());
            if (term->op == op::negateop) out.negate();
            return;
        case op::addop:
        case op::subop: {
            eval_sj(out, term->c1());
            WorkTake<DVector> r(work_vectors);
            eval_sj(*r, term->c2());
            basis_array::arith(out, term->op, *r, ba_report);
            return;
        }
        case op::bintegral: {
            eval_ba(out, term->c1());
            out.scale(tagged_weight(*point, term->tags[0]));
            return;
        }
        default:
            illegal(term);
        }
    });
}

void Evaluator::vol_galerkin(DVector& out, const Tree* term) {
    DVector* outs[1] = {&out};
    vol_galerkins(outs, &term, 1);
}

// Integrates up to four terms in a single pass over the volume points. Each term runs as a program
// where build accepts it and falls back to eval_vg point by point where it does not.
void Evaluator::vol_galerkins(DVector* const* outs, const Tree* const* terms, int count) {
    TRACE_FN_HINT("Evaluator::vol_galerkins", thread);
    constexpr int most = 4;
    // The arrays below are sized by this limit, so a larger count must not get past it.
    if (count < 1 || count > most) QuadraturePoints::bad_index("term count", count, most);
    const int nb = cx.function_count;
    // A sum of integrals runs as a program over flat vectors.
    TermProgram programs[most];
    bool fast[most], held[most] = {};
    // Each program has slots of its own, so that they stay from one point to
    // the next.
    int offset[most], size = 0;
    // Outputs are cleared for null terms too. Each program gets its own stretch of the shared slot
    // vector: with three functions and programs of two and one slots, the offsets are 0 and 6 and
    // the size is 9.
    for (int t = 0; t < count; t++) {
        zero_vector(*outs[t], nb);
        fast[t] = nb > 0 && terms[t] && programs[t].build(terms[t], false);
        offset[t] = size;
        if (fast[t]) size += programs[t].slots * nb;
    }
    PointScope restore(*this);
    WorkTake<DVector> g(work_vectors), slots(work_vectors);
    // A longer vector from an earlier use is kept; the offsets address only its first entries.
    if (slots->length() < size) slots->resize(size, size);
    // Each vector takes the same sums in the same order as alone; the terms
    // only share the point loop.
    for (int k = 1; k <= quadrature.volume_count; k++) {
        CellPoint& p = quadrature.volume[k];
        set_point(&p);
        quadrature.current_index = k;
        const bool as_previous = quadrature.gradients_as_previous(k);
        for (int t = 0; t < count; t++) {
            const Tree* term = terms[t];
            if (!term) continue;
            // The context follows the term within the point loop, so an error names the term being
            // evaluated, and it is cleared after the loop.
            context = term;
            DVector& out = *outs[t];
            if (fast[t]) {
                // Reuse needs all three: slots filled at the point just before, the same gradients
                // there, and a program that reads nothing but gradients. This pays where gradients
                // are constant, as on linear elements: one evaluation serves every point and only
                // the weight changes.
                const bool reuse = held[t] && as_previous && programs[t].gradients_only;
                held[t] = program_vector(*this, out.data() + 1, slots->data() + 1 + offset[t],
                                         programs[t], p, nb, p.weight, reuse);
                // After a false return out is unchanged, so the general walk below adds this point
                // exactly once. The held flag is then false, and the next point recomputes its
                // slots.
                if (held[t]) continue;
            }
            eval_vg(*g, term);
            if (g->length() == 0) continue;
            basis_array::accumulate(out, *g, p.weight, ba_report);
        }
    }
    context = nullptr;
}

void Evaluator::surf_galerkin(DVector& out, const Tree* term, int side) {
    TRACE_FN_HINT("Evaluator::surf_galerkin", thread);
    const int d = cx.dimension;
    // A cell of dimension d has d + 1 sides; the limit of 4 holds whatever dimension is loaded.
    if (side < 1 || side > 4 || side > d + 1) QuadraturePoints::bad_index("side", side, d + 1);
    boundary_galerkin(&out, nullptr, term, side, 0);
}

void Evaluator::leg_galerkin(DVector& out, const Tree* term, int leg) {
    TRACE_FN_HINT("Evaluator::leg_galerkin", thread);
    if (leg < 1 || leg > 6) QuadraturePoints::bad_index("leg", leg, 6);
    boundary_galerkin(&out, nullptr, term, 0, leg);
}

// Shared by the side and leg integrals. Callers pass either vector or block and leave the other
// null; a positive leg selects the leg points and otherwise side does.
void Evaluator::boundary_galerkin(DVector* vector, DMatrix* block, const Tree* term, int side,
                                  int leg) {
    eval_detail::in_context(context, term, [&] {
        const int nb = cx.function_count;
        if (vector) zero_vector(*vector, nb);
        if (block) zero_matrix(*block, nb, nb);
        // Starts from 1 so that no factor from an earlier edge remains, then lets tangent_setup
        // choose one for signed edges. It is put back to 1 after the loop, so later integrals are
        // not affected.
        quadrature.tangent_factor = 1.0;
        if (quadrature.signed_edges && quadrature.edge_lookup) quadrature.tangent_setup(side, leg);
        WorkTake<DVector> s(work_vectors);
        PointScope restore(*this);
        CellPointList& list = leg > 0 ? quadrature.legs[leg] : quadrature.sides[side];
        const int count = leg > 0 ? quadrature.leg_count : quadrature.side_count;
        for (int k = 1; k <= count; k++) {
            CellPoint& p = list[k];
            const double* __restrict b = p.b.data();
            // A point may hold fewer basis values than the cell has functions, and the loops must
            // not read past either length.
            const int rows = p.b.length() < nb ? p.b.length() : nb;
            set_point(&p);
            quadrature.current_index = k;
            if (vector) {
                // out += S(term) N
                const double v = eval_sg(term);
                double* __restrict o = vector->data();
                for (int i = 1; i <= rows; i++)
                    o[i] += v * b[i];
                continue;
            }
            // block(j, c) += N_j s_c; a point without basis values is skipped.
            if (rows == 0) continue;
            eval_sj(*s, term);
            // Bounds the columns by the block's size as well as by the length of s.
            const int cols = s->length() < nb ? s->length() : nb;
            const double* __restrict v = s->data();
            for (int j = 1; j <= rows; j++) {
                double* __restrict o = block->row(j);
                for (int c = 1; c <= cols; c++)
                    o[c - 1] += b[j] * v[c];
            }
        }
        quadrature.tangent_factor = 1.0;
    });
}

// Adds the weighted blocks of all volume points. The program is the usual path; if it declines a
// point, eval_vj takes that point and the program is tried again at the next one.
void Evaluator::vol_jacobian(DMatrix& out, const Tree* term) {
    TRACE_FN_HINT("Evaluator::vol_jacobian", thread);
    const int nb = cx.function_count;
    zero_matrix(out, nb, nb);
    if (is_zero_leaf(term)) return;
    // A negated term is summed as its operand with negated weights: the same
    // products (negation is exact), one pass less per point.
    const Tree* body = term;
    // Each negation taken off the top flips the sign: -A gives -1, and -(-A) gives 1 again.
    double sign = 1;
    while (body->op == op::negateop && body->c1()) {
        body = body->c1();
        sign = -sign;
    }
    // A sum of integrals runs as a program over flat blocks, the upper half of
    // each only when the blocks are symmetric (mirrored at the end).
    TermProgram program;
    const bool fast = program.build(body, true);
    bool half = fast && program.symmetric;
    // Copies the upper triangle onto the lower one. This is right only while out holds nothing but
    // half-block sums, so it runs once at most, either at the first fallback or at the end.
    auto mirror = [&] {
        for (int i = 1; i <= nb; i++)
            for (int j = i + 1; j <= nb; j++)
                out(j, i) = out(i, j);
    };
    eval_detail::in_context(context, term, [&] {
        WorkTake<DMatrix> jw(work_matrices);
        WorkTake<DVector> work(work_vectors);
        PointScope restore(*this);
        jw->name = "JW";
        // The trial gradients are the point's own in a loaded cell only.
        const bool invariant = fast && program.gradients_only && cx.cell != 0;
        bool held = false; // jw holds the previous point's slots
        for (int k = 1; k <= quadrature.volume_count; k++) {
            CellPoint& p = quadrature.volume[k];
            set_point(&p);
            quadrature.current_index = k;
            if (fast) {
                // The slots are stacked as rows, so two slots of order 6 need 12 by 6. The shape
                // is checked at every point because eval_vj uses the same matrix and may have
                // given it another shape.
                if (jw->rows != program.slots * nb || jw->cols != nb)
                    jw->Resize(program.slots * nb, nb, 0);
                const bool reuse = held && invariant && quadrature.gradients_as_previous(k);
                held = program_block(*this, out.elem, jw->elem, program, p, nb, *work,
                                     sign * p.weight, half, reuse);
                if (held) continue;
                // Out holds only its upper triangle at this moment, while eval_vj gives whole
                // blocks. The lower half must be filled in before the first whole block is added,
                // and half stays false so that later points add whole blocks too and the final
                // mirror is skipped.
                if (half) {
                    // The general walk adds whole blocks from here on.
                    mirror();
                    half = false;
                }
            }
            eval_vj(*jw, body);
            const DMatrix& m = *jw;
            if (m.cols == nb) {
                add_scaled_common(out, sign * p.weight, m);
                continue;
            }
            // A block of one column comes from a constant or from an integrand with no
            // per-function derivative, and adds nothing to a field Jacobian.
            if (m.cols <= 1) continue;
            // A block of the wrong width is tolerated if all its entries are zero. Otherwise the
            // term and both matrices go to the log, if there is one, before the error is raised.
            bool all_zero = true;
            for (int i = 1; i <= m.rows && all_zero; i++)
                for (int j = 1; j <= m.cols; j++)
                    if (m(i, j) != 0) {
                        all_zero = false;
                        break;
                    }
            if (all_zero) continue;
            if (FILE* f = ba_report.log) {
                std::fputs("VOL_JACOBIAN\n", f);
                Tree::pretty_print(term, f);
                std::fputc('\n', f);
                std::fputs("VOL_JACOBIAN Array size mismatch\n", f);
                out.print(f, "JM", 6, 10);
                jw->print(f, "JW", 6, 10);
            }
            report_error(term, "VOL_JACOBIAN Array size mismatch", true);
        }
        if (half) mirror();
    });
}

void Evaluator::surf_jacobian(DMatrix& out, const Tree* term, int side) {
    TRACE_FN_HINT("Evaluator::surf_jacobian", thread);
    const int d = cx.dimension;
    if (side < 1 || side > 4 || side > d + 1) QuadraturePoints::bad_index("side", side, d + 1);
    boundary_galerkin(nullptr, &out, term, side, 0);
}

void Evaluator::leg_jacobian(DMatrix& out, const Tree* term, int leg) {
    TRACE_FN_HINT("Evaluator::leg_jacobian", thread);
    if (leg < 1 || leg > 6) QuadraturePoints::bad_index("leg", leg, 6);
    boundary_galerkin(nullptr, &out, term, 0, leg);
}

// For each wanted direction, entry (i, j) sums weight times the term's vector entry i times the
// derivative of basis function j in that direction. Blocks that are not wanted are left untouched,
// not even cleared.
void Evaluator::motion_jacobian(DMatrix& bx, bool use_x, DMatrix& by, bool use_y, DMatrix& bz,
                                bool use_z, const Tree* term) {
    TRACE_FN_HINT("Evaluator::motion_jacobian", thread);
    const int nb = cx.function_count;
    DMatrix* blocks[3] = {&bx, &by, &bz};
    const bool use[3] = {use_x, use_y, use_z};
    for (int c = 0; c < 3; c++)
        if (use[c]) zero_matrix(*blocks[c], nb, nb);
    if (is_zero_leaf(term)) return;
    eval_detail::in_context(context, term, [&] {
        WorkTake<DVector> g(work_vectors);
        PointScope restore(*this);
        WorkTake<DMatrix> m(work_matrices);
        for (int k = 1; k <= quadrature.volume_count; k++) {
            CellPoint& p = quadrature.volume[k];
            set_point(&p);
            quadrature.current_index = k;
            eval_vg(*g, term);
            // The gradients must exist before the three vectors are read, and evaluating the term
            // need not have asked for them.
            if (!p.gradients_valid) p.evaluate_derivatives();
            const DVector* grads[3] = {&p.bx, &p.by, &p.bz};
            for (int c = 0; c < 3; c++) {
                if (!use[c]) continue;
                // The same work matrix serves each direction in turn, because colrow overwrites it
                // completely.
                colrow(*m, *g, *grads[c]);
                add_scaled_common(*blocks[c], p.weight, *m);
            }
        }
    });
}

void Evaluator::field_global_jacobian(DMatrix& out, const Tree* term) {
    TRACE_FN_HINT("Evaluator::field_global_jacobian", thread);
    // A global unknown has a single coefficient, so the block is nb by 1. An integrand that
    // evaluates to a scalar makes eval_vj return just that shape.
    zero_matrix(out, cx.function_count, 1);
    if (is_zero_leaf(term)) return;
    eval_detail::in_context(context, term, [&] {
        PointScope restore(*this);
        WorkTake<DMatrix> m(work_matrices);
        for (int k = 1; k <= quadrature.volume_count; k++) {
            CellPoint& p = quadrature.volume[k];
            set_point(&p);
            quadrature.current_index = k;
            eval_vj(*m, term);
            add_scaled_common(out, p.weight, *m);
        }
    });
}

void Evaluator::global_field_jacobian(DVector& out, const Tree* term, const BitVector* regions) {
    TRACE_FN_HINT("Evaluator::global_field_jacobian", thread);
    // Set before the evaluation, because unweighted_integral reads it to decide whether this cell
    // takes part; null admits all regions.
    integral_regions = regions;
    eval_detail::in_context(context, term, [&] { eval_ba(out, term); });
}

// Gives the upwind fraction coth(pe) - 1 / pe, with pe = q h / (2 |b|) the cell Peclet number. For
// q = 2, h = 1, b = 1, pe is 1 and the result about 0.313; with dt = 0.1 it is capped at 2 * 0.1 /
// 1 = 0.2.
double Evaluator::alpha_opt(double q, double h, double b, double dt) {
    // Written as a negated test so that a NaN in q or h also returns 0.
    if (!(h > 0 && q > 1e-37)) return 0;
    const double qh = q * h, ab = std::fabs(b);
    double alpha;
    // Above pe = 5 coth is taken as 1, which drops about 0.00009 at the switch and keeps exp from
    // overflowing. Zero diffusion also comes here and gives 1, so b is never a zero divisor below.
    if (qh > 10 * ab) {
        alpha = 1 - 2 * ab / qh;
    } else {
        const double pe = std::fabs(qh / (2 * b));
        // Near zero the closed formula subtracts two large, nearly equal numbers, so the first two
        // terms of its series, pe / 3 - pe^3 / 45, are used.
        if (pe < 0.1) {
            alpha = (1 - pe * pe / 15) * pe / 3;
        } else {
            const double e = std::exp(2 * pe);
            alpha = (e + 1) / (e - 1) - 1 / pe;
        }
    }
    if (dt > 0) {
        const double cap = q * dt / h;
        if (alpha > cap) alpha = cap;
    }
    return alpha;
}

// Builds the upwinded test functions at each volume point: the plain ones plus a perturbation
// along the mean velocity. Integrals with tag 0 choose among the engine vectors by their index, as
// test_vector does, so this must run before such terms are integrated.
void Evaluator::upwind_weights(const Tree* diffusion, const Tree* advection, double factor,
                               bool time_dependent) {
    TRACE_FN_HINT("Evaluator::upwind_weights", thread);
    if (!advection) return;
    const int d = cx.dimension;
    if (d < 1 || d > 3) return;
    CellPoint& c = cx.point;
    set_point(&c);
    DPoint3 mean{0, 0, 0}, v{0, 0, 0}, k{0, 0, 0};
    PointScope restore(*this);
    {
        // Mean velocity over the vertices, the diffusion at the last one.
        for (int i = 1; i <= d + 1; i++) {
            c.set_local(BasisTable::vertices[i]);
            eval_vec_root(advection, v);
            mean = {mean.x + v.x, mean.y + v.y, mean.z + v.z};
        }
        const double m = 1.0 / (d + 1);
        mean = {mean.x * m, mean.y * m, mean.z * m};
        const double q = std::sqrt(mean.x * mean.x + mean.y * mean.y + mean.z * mean.z);
        // Without a mean velocity there is no direction to normalize. The call ends here, before
        // any volume point's vectors are changed; a NaN speed ends it too.
        if (!(q > 0)) return;
        const DPoint3 u{mean.x / q, mean.y / q, mean.z / q};
        const double h = quadrature.vsize(u);
        // The point c still stands at the last vertex of the loop above. Without a diffusion term
        // k stays zero, b becomes 0, and alpha_opt returns 1 unless the time step caps it.
        if (diffusion) eval_vec_root(diffusion, k);
        const double b = k.x * u.x + k.y * u.y + k.z * u.z;
        // A step of 0 switches off the time-step cap in alpha_opt.
        const double dt = time_dependent && problem ? problem->time_step : 0;
        const double alpha = alpha_opt(q, h, b, dt);
        const double up = problem ? problem->upfactor : 1;
        // Dividing by q turns the mean velocity below into a unit direction. With factor and up 1,
        // h = 0.5, alpha = 1, q = 2 and d = 2, scale is 0.0625, and a mean of (2, 0, 0) gives sx =
        // 0.125.
        const double scale = factor * 0.5 * up * h * alpha / q / d;
        const double sx = scale * mean.x, sy = scale * mean.y, sz = scale * mean.z;
        for (int i = 1; i <= quadrature.volume_count; i++) {
            CellPoint& p = quadrature.volume[i];
            if (!p.gradients_valid) p.evaluate_derivatives();
            const int n = p.b.length();
            DVector& pert = p.engine[QuadraturePoints::perturbation];
            DVector& upw = p.engine[QuadraturePoints::upwinded];
            if (pert.length() != n) pert.resize(n, n);
            if (upw.length() != n) upw.resize(n, n);
            // The plain vector is only read and must already hold n entries, one for each basis
            // value at the point.
            const double* plain = p.engine[QuadraturePoints::plain].data();
            for (int j = 1; j <= n; j++) {
                double w = sx * p.bx.data()[j];
                // Gradient vectors beyond the cell's dimension are not read.
                if (d >= 2) w += sy * p.by.data()[j];
                if (d >= 3) w += sz * p.bz.data()[j];
                pert.data()[j] = w;
                upw.data()[j] = plain[j] + w;
            }
            p.engine_serial = 0;
        }
    }
}
