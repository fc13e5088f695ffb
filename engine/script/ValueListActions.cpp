// Value lists and grids, table constructs (TABLE, TABLEDEF, TABULATE and their
// modifiers) and transfer files.
#include <cmath>

#include "problem/PDEData.h"
#include "script/ScriptActions.h"
#include "settings/Config.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "vocabulary/Table.h"

namespace {

const char* const transfermeshtime_notice =
    "\"TRANSFERMESHTIME\" is deprecated. \nConsider using the RESTART facility "
    "instead.\nTRANSFERMESHTIME will continue to be accepted for compatibility.\n(this "
    "warning will not be repeated)";

// A name defined as the value of a table or transfer leaf made for it.
void define_as(PDEParserData& d, PDEValue& name) {
    PDEValue value;
    value.tree = name.tree;
    name.tree = nullptr;
    value.position = name.position;
    define_parameter(d, nullptr, name, value);
}

} // namespace

bool ScriptActions::value_lists(ActionArgs& a) {
    PDEParserData& d = a.data;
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
    case act::table_file: // TABLE( "file"
        a.at(1).integer = d.start_table(a.at(3));
        a.at(1).tree = new Tree(op::tableval, (int16_t)a.at(1).integer);
        a.at(1).tree->loc = a.at(1).position;
        return true;
    case act::table_argument: // , name
        d.table_override(a.at(3));
        return true;
    case act::tabledef_file: // TABLEDEF( "file"
        a.at(1).integer = d.start_table(a.at(3));
        a.at(1).integer2 = 0;
        return true;
    case act::tabledef_argument: // , name: the file's next table
        d.tabledef_name(a.at(1), a.at(3));
        define_as(d, a.at(3));
        return true;
    case act::tabulate: // TABULATE
        d.start_tabulate(a.at(1));
        return true;
    case act::tabulate_range: // VS name(values)
        d.start_tabulate_vs(a.at(3));
        return true;
    case act::smooth:      // SMOOTH( a )
    case act::smooth_pair: // SMOOTH( a, b )
        a.at(1).integer = Table::mod_smooth;
        a.at(1).tree = take(a.at(3));
        if (a.action == act::smooth_pair) a.at(1).tree2 = take(a.at(5));
        return true;
    case act::spline: // SPLINE
        a.at(1).integer = Table::mod_spline;
        return true;
    case act::transfer_file: // TRANSFER( file
        d.transfer_file(a.at(3), TransferRequest::values, "Transfer1");
        a.at(1).integer = a.at(3).integer;
        return true;
    case act::transfermesh_file: // TRANSFERMESH( file
        d.transfer_file(a.at(3), TransferRequest::mesh, "TransferMesh1");
        a.at(1).integer = a.at(3).integer;
        return true;
    case act::transfermeshtime_file: { // TRANSFERMESHTIME( file
        const bool attended = d.problem && d.problem->interactive;
        first_use_notice(a.at(1).position, &Config::transfer_mesh_time, transfermeshtime_notice,
                         attended);
        d.transfer_file(a.at(3), TransferRequest::mesh_time, "TransferMeshT");
        a.at(1).integer = a.at(3).integer;
        return true;
    }
    case act::transfer_argument: // , name: the file's next data item
        d.transfer_name(a.at(1), a.at(3));
        define_as(d, a.at(3));
        return true;
    default:
        return false;
    }
}
