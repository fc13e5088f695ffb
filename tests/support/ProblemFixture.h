// Test helper: a small problem object for the equation analysis: a coordinate
// system, variables with symbols, a domain of ordinary regions, and the
// problem's Formulas record.
#pragma once

#include <memory>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "trees/IDRecord.h"
#include "trees/PDESymTable.h"

namespace pfix {

struct Problem {
    PDEData pd{nullptr, "test", "", 1, false};
    PDEData* handle = &pd;
    PDESymTable symbols;
    Formulas* f = nullptr;

    // A problem in the coordinate system named (upper case) with `regions` ordinary
    // regions (none: no domain).
    explicit Problem(const char* system = "CARTESIAN2", int regions = 1) {
        pd.metric = make_owned(new CoordinateMetric);
        pd.dimension = pd.metric->select(system, BStringVector(), pd.name_lists[1]);
        pd.metric->install_operators(symbols, 0, pd.name_lists[1]);
        pd.formulas = make_owned(new Formulas(&handle));
        f = pd.formulas.get();
        if (regions > 0) {
            pd.domain = make_owned(new Domain(&pd));
            pd.domain->dimension = (uint8_t)pd.dimension;
            for (int r = 1; r <= regions; r++)
                pd.domain->regions.add(includereg, 0, 0);
        }
    }

    // Declares a field (or global) variable; returns its number.
    int variable(const char* name, bool global = false) {
        IDRecord* s = symbols.enter(name);
        int v = pd.variables.add(name, s, global ? variable_global : variable_field);
        s->kind = global ? sym::global : sym::variable;
        s->number = (uint16_t)v;
        return v;
    }
    // A leaf of variable v.
    Tree* var(int v) {
        auto* s = static_cast<IDRecord*>(pd.variables[v].symbol);
        return new Tree(s->kind == sym::global ? op::globalvar : op::varble, (int16_t)v, s);
    }
    // Declares a parameter with a default definition (taken); returns its number.
    int parameter(const char* name, Tree* definition) {
        IDRecord* s = symbols.enter(name);
        s->kind = sym::parameter;
        int n = f->params.add(s);
        s->number = (uint16_t)n;
        if (definition) f->params.define(n, 0, 0, definition);
        return n;
    }
    Tree* par(int n) {
        IDRecord* s = f->params.record(n).symbol;
        return new Tree(op::param, (int16_t)n, s);
    }
    // The coordinate leaf of coordinate c (1 to 3, 6 time).
    Tree* coord(int c) {
        IDRecord* s = symbols.lookup(pd.name_lists[1][c].c_str());
        return new Tree(op::coordop, (int16_t)c, s);
    }
};

} // namespace pfix
