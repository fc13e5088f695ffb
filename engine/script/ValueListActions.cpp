#include <cmath>

#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "script/ScriptActions.h"

bool ScriptActions::value_lists(ActionArgs& a) {
    switch (a.action) {
    case act::list_first: { // the first value
        PDEValue& v = a.at(1);
        v.list.clear(true);
        v.list.push(Tree::copy(v.tree));
        return true;
    }
    case act::list_next: // , value: the list keeps a copy, the entry the value
        a.at(1).list.push(Tree::copy(a.at(3).tree));
        Tree::free_tree(&a.at(1).tree);
        a.at(1).tree = take(a.at(3));
        return true;
    case act::list_range: { // list BY step TO last
        PDEValue& v = a.at(1);
        PDEValue& step = a.at(3);
        PDEValue& last = a.at(5);
        PDEValue first;
        first.tree = Tree::copy(v.list[v.list.length()]);
        first.position = v.position;
        double from = constant(first);
        double by = take_constant(step);
        double to = constant(last);
        if (by == 0 || !std::isfinite(by)) script_error(&step.position, "The BY step is ZERO");
        double count = std::floor((to - from) / by + 0.99999);
        if (!(count >= 1)) script_error(&last.position, "Empty List");
        if (count > 1e6) script_error(&last.position, "List too long (%g values)", count);
        for (int i = 1; i < (int)count; ++i)
            v.list.push(new Tree(from + i * by, last.position));
        v.list.push(Tree::copy(last.tree));
        Tree::free_tree(&v.tree);
        v.tree = take(last);
        return true;
    }
    case act::grid_first_row:  // ( list ): the first row of a grid
    case act::grid_next_row: { // grid, ( list )
        PDEValue& g = a.at(1);
        PDEValue& list = a.at(a.action == act::grid_first_row ? 2 : 4);
        if (a.action == act::grid_first_row) g.grid.clear(true);
        int n = list.list.length();
        int want = a.data.matrix_columns;
        if (want == 0 && g.grid.length() > 0) want = g.grid.row(g.grid.length()).length();
        if (want != 0 && want != n)
            script_error(&list.position, "Incompatible Row Length (%d : %d)", want, n);
        int row = g.grid.add_row();
        g.grid.row(row).take(list.list);
        Tree::free_tree(&list.tree); // the list holds its own copy of the last value
        return true;
    }
    default:
        return false;
    }
}
