/*
 * Carries out the script actions for small value forms, array definitions and SIZEOF, reading a
 * rule's parts by position through a.at(). Arc forms are passed on to arc_forms, and a false
 * result tells the caller that the action is not handled here. The array cases share state in the
 * parser data: a declared size stays in d.column_length to check the list that follows. A
 * tabulation is opened at ARRAY VERSUS, receives its numbers from the range, and is closed once
 * its elements are built.
 */
#include "script/DomainForms.h"
#include <cmath>

#include "symbolic/Classifier.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"
#include "script/ScriptActions.h"

namespace {

// name = ARRAY ( e1, e2, ... ): the elements take the list over.
void array_values(PDEParserData& d, PDEValue& name, PDEValue& list) {
    ParamRecord& p = ScriptActions::parameter_of(d, name);
    int n = list.list.length();
    // A column_length of 0 switches the check off, so a list of any length fits. After ARRAY [3],
    // a list of two values stops here with (3 : 2).
    if (d.column_length != 0 && d.column_length != n)
        script_error(&list.position, "Incompatible ARRAY Length (%d : %d)", d.column_length, n);
    p.values_given = true;
    p.elements.clear(true);
    p.elements.take(list.list);
    Tree::free_tree(&list.tree); // the list holds its own copy of the last value
    Tree* placeholder = name.symbol->tree;
    for (int i = 1; i <= p.elements.length(); ++i) {
        Tree* e = p.elements[i];
        ScriptActions::classify_element(d, e, placeholder);
        // The flag is read after each classify_element call. While it is set, the element is
        // replaced by a plain number that keeps its own script position, or the list's position
        // when the element is null.
        if (p.constant_elements) {
            const TextLoc& at = e ? e->loc : list.position;
            p.elements.set(i, new Tree(ScriptActions::constant_of(e, at), at));
        }
    }
}

} // namespace

bool ScriptActions::small_forms(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::equal_value: // = x
    case act::unary_plus:
    case act::parenthesized:    // ( x )
    case act::parenthesized_if: // ( IF ... )
    case act::comma_value:      // , x
    case act::equation_next:    // <equation.list> <equation>
        pass_up(a.at(1), a.at(2));
        return true;
    // arc segments and small domain forms
    case act::align_mesh:              // ALIGN_MESH
    case act::bc_group_head:           // "name" : a boundary-condition group
    case act::arc_angle:               // ARC (CENTER ...) ANGLE a
    case act::arc_center_to:           // ARC (CENTER ...) TO p
    case act::arc_radius_to:           // ARC (RADIUS ...) TO p
    case act::arc_three_points:        // ARC TO p1 TO p2
    case act::arc_next_to:             // a further TO p
    case act::adapt_curve:             // ADAPT CURVE (f)
    case act::antiperiodic:            // ANTIPERIODIC
    case act::arc_radius:              // ARC (RADIUS ...)
    case act::arc_center:              // ARC (CENTER ...)
    case act::arc_center_tilt:         // ARC (CENTER ... ROTATE ...)
    case act::arc_center_comma_tilt:   // ARC (CENTER ..., ROTATE ...)
    case act::center_pair:             // CENTER x, y
    case act::center_equal_pair:       // CENTER = x, y
    case act::center_point_name:       // CENTER point
    case act::center_equal_point_name: // CENTER = point
        return arc_forms(a);
    case act::antiperiodic_extrusion: // ANTIPERIODIC EXTRUSION
        d.extrux(-1, a.at(1).position);
        return true;
    case act::array_declaration: // name = ARRAY
        declare_array(d, a.at(1), sym::array);
        return true;
    case act::array_size: { // ARRAY [ n ]
        double size = take_constant(a.at(3));
        // The test is written as a negated range so that NaN fails it too. Fractions are allowed
        // and cut off by the cast below: 3.7 gives 3 elements and -0.5 gives 0, which is why the
        // bounds lie one beyond the legal sizes.
        if (!(size > -1 && size < max_elements + 1))
            script_error(&a.at(3).position, "Illegal ARRAY size %g", std::trunc(size));
        int n = (int)size;
        ParamRecord& p = ScriptActions::parameter_of(d, a.at(1));
        p.elements.clear(true);
        p.elements.resize(n, n);
        // array_values compares the length of a following list with this number.
        d.column_length = n;
        p.values_given = true;
        return true;
    }
    case act::array_values: // ARRAY ( list ), with or without a size
        array_values(d, a.at(1), a.at(3));
        return true;
    case act::array_versus:  // ARRAY VERSUS
    case act::matrix_versus: // MATRIX VERSUS
        open_tabulation(d);
        return true;
    case act::array_range: // ARRAY VERSUS x(...)
        // The numbers move to the first entry because array_tabulation looks for them there.
        a.at(1).numbers.swap(a.at(2).numbers);
        return true;
    case act::array_tabulation: { // ARRAY VERSUS x(...) : f(x)
        PDEValue& v = a.at(1);
        ParamRecord& p = ScriptActions::parameter_of(d, v);
        Tree* f = a.at(3).tree;
        if (d.formulas->modifier) f = d.formulas->modifier->intercept_params(f, d.tab_outer, 1);
        // The modifier may hand back another tree, so the entry is updated to let the free_tree at
        // the end of the case release the current one.
        a.at(3).tree = f;
        int n = (int)v.numbers.size();
        p.elements.clear(true);
        p.elements.resize(n, n);
        Tree* placeholder = v.symbol->tree;
        bool all_constant = true;
        for (int i = 1; i <= n; ++i) {
            bool is_constant = false;
            // The function is built once for each tabulated number. The numbers count from 0 and
            // the elements from 1, so element 1 belongs to numbers[0].
            Tree* e =
                tabulated_element(d, f, v.numbers[(size_t)i - 1], 0, placeholder, is_constant);
            if (is_constant && e) {
                // The value has to be read before the tree is freed, since the new leaf replaces
                // that tree.
                double value = constant_of(e, a.at(3).position);
                Tree::free_tree(&e);
                e = new Tree(value, a.at(3).position);
            }
            all_constant = all_constant && is_constant;
            p.elements.set(i, e);
        }
        // With problem classes and a placeholder, the placeholder's class decides. Otherwise a
        // single element that is not constant clears the flag, and an empty range leaves it set.
        p.constant_elements = problem_classes(d) && placeholder
                                  ? placeholder->rhs_class == RhsConstant
                                  : all_constant;
        v.numbers.clear();
        p.values_given = true;
        Tree::free_tree(&a.at(3).tree);
        close_tabulation(d);
        return true;
    }
    case act::array_element_definition: { // name [ i ] = expr
        IDRecord* r = a.at(1).symbol;
        // Record numbers start at 1, and 0 means that the symbol has no parameter record. The
        // formulas pointer is tested before its count is used, so the order of these conditions
        // matters.
        if (!r || r->number == 0 || !d.formulas || r->number > d.formulas->params.count())
            script_error(&a.at(1).position, "Invalid ARRAY Identifier");
        // A fractional index is cut off: 2.9 selects element 2, while 0.5 becomes 0 and is refused
        // below.
        int i = (int)take_constant(a.at(3));
        ParamRecord& p = d.formulas->params.record(r->number);
        if (i < 1 || i > p.elements.length())
            script_error(&a.at(3).position, "Invalid ARRAY Index");
        p.elements.set(i, a.at(6).tree);
        // The element list now holds the tree, so the entry must let go of it or two places would
        // own the same tree.
        a.at(6).tree = nullptr;
        p.values_given = true;
        return true;
    }
    case act::size_of: { // SIZEOF ( name )
        IDRecord* r = a.at(3).symbol;
        if (!r || (r->kind != sym::array && r->kind != sym::matrix))
            script_error(&a.at(3).position, "Illegal Argument");
        // The count stays 0 for a name that has no parameter record yet. An array counts its
        // elements, a matrix its rows.
        int count = 0;
        if (r->number != 0 && d.formulas && r->number <= d.formulas->params.count()) {
            const ParamRecord& p = d.formulas->params.record(r->number);
            count = r->kind == sym::array ? p.elements.length() : p.rows.length();
        }
        a.at(1).tree = new Tree((double)count, a.at(4).position);
        a.at(1).number = count;
        return true;
    }
    default:
        return false;
    }
}
