/*
 * Opens and closes REPEAT loops while the script is being read, by re-reading text and not by
 * building a loop node. The header evaluates its bounds to constants, opens a scope and pushes a
 * loop that remembers where the header ended. ENDREPEAT then either moves the source file back to
 * that place or pops both the loop and its scope, so the two stacks stay in step.
 */
#include <cmath>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "trees/IDRecord.h"
#include "script/ScriptActions.h"

namespace {

// REPEAT name = first ... : declares the name in a new scope and opens the loop.
void repeat(PDEParserData& d, PDEValue& kw, PDEValue& name, PDEValue& first, PDEValue& step_v,
            PDEValue& last, PDEValue& resume, bool has_step) {
    IDRecord* r = name.symbol;
    if (!r || r->kind != sym::new_name)
        script_error(&name.position, "Name has already been defined");
    double a = ScriptActions::constant(first);
    double step = has_step ? ScriptActions::constant(step_v) : 1;
    double b = ScriptActions::constant(last);
    if (step == 0) script_error(&step_v.position, "Loop Increment is ZERO");
    const double n = RepeatStack::passes(a, step, b);
    // Written as a negated <= so that a NaN count is refused too.
    if (!(n <= RepeatStack::max_passes)) {
        // A step can be lost to rounding: 1e17 + 1 == 1e17 in double, so such a loop would never
        // move on. The message shows the bound of larger magnitude.
        if (a + step == a || b + step == b)
            script_error(&kw.position, "The loop increment %g does not change the value %g", step,
                         std::fabs(a) > std::fabs(b) ? a : b);
        script_error(&kw.position, "REPEAT makes more than %.0f passes", RepeatStack::max_passes);
    }
    Tree::free_tree(&first.tree);
    Tree::free_tree(&step_v.tree);
    Tree::free_tree(&last.tree);
    // The scope opens before the name is entered, so the pop at ENDREPEAT takes the loop name away
    // with it.
    d.scopes.nest();
    d.enter(r);
    r->kind = sym::repeat_variable;
    r->number = (uint16_t)d.repeats.push(r->name.c_str(), a, step, b, resume.position, kw.position);
}

// ENDREPEAT: the next pass reads on after the header, or the loop closes.
void end_repeat(PDEParserData& d, PDEValue& kw) {
    if (!d.repeats.depth()) script_error(&kw.position, "ENDREPEAT has no matching REPEAT");
    // Counts across all loops, nested ones included: 1000 passes around an inner loop of 1000 add
    // 1,000,000 inner and 1000 outer counts.
    if (++d.repeats.total_passes > RepeatStack::max_total_passes)
        script_error(&kw.position, "The REPEAT loops of the script make more than %.0f passes",
                     RepeatStack::max_total_passes);
    // True means that no pass is left.
    if (d.repeats.advance()) {
        d.repeats.pop();
        d.scopes.pop();
        return;
    }
    const TextLoc& at = d.repeats.top().resume;
    TextFile* f = d.token.source();
    // The saved line and column only have meaning in the file that held the header.
    if (!f || f != at.file)
        script_error(&kw.position, "ENDREPEAT must stand in the file of its REPEAT");
    f->clear_pending();
    f->seek(at.end_line, at.end_column + 1);
}

} // namespace

bool ScriptActions::repeat_loops(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::repeat_to: // REPEAT i = a TO b
        repeat(d, a.at(1), a.at(2), a.at(4), a.at(4), a.at(6), a.at(6), false);
        return true;
    case act::repeat_by_to: // REPEAT i = a BY s TO b
        repeat(d, a.at(1), a.at(2), a.at(4), a.at(6), a.at(8), a.at(8), true);
        return true;
    // Here the step is the last entry of the header, so reading resumes after entry 8, not after
    // the bound in entry 6.
    case act::repeat_to_by: // REPEAT i = a TO b BY s
        repeat(d, a.at(1), a.at(2), a.at(4), a.at(8), a.at(6), a.at(8), true);
        return true;
    case act::end_repeat: // ENDREPEAT
        end_repeat(d, a.at(1));
        return true;
    default:
        return false;
    }
}
