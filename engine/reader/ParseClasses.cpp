/*
 * Answers classification queries from the parser's store, falling back to a default when a record
 * or an index is missing.
 */
#include "reader/ParseClasses.h"

#include "analysis/Formulas.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "reader/PDEParserData.h"

int ParseClasses::dimension() const {
    return d.pde && d.pde->dimension > 0 ? d.pde->dimension : 2;
}

Tree* ParseClasses::parameter_definition(int n) const {
    if (!d.formulas || n < 1 || n > d.formulas->params.count()) return nullptr;
    return d.formulas->params.lookup(n, d.current_region, d.current_layer);
}

uint8_t ParseClasses::array_rhs_class(int n) const {
    const Tree* t = parameter_definition(n);
    return t && t->rhs_class ? t->rhs_class : RhsConstant;
}

int ParseClasses::table_coordinate(int n, int k) const {
    if (!d.formulas) return 0;
    const TableList& t = d.formulas->params.tables;
    if (n < 1 || n > t.count() || k < 1 || k > 3) return 0;
    // Callers count coordinates 1 to 3 while keys starts at 0, so k = 1 reads keys[0].
    return t[n].keys[k - 1];
}
