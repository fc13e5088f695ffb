// A script reader for the coordinate, variable and equation statements, with
// stand-ins for the statements of other families those scripts need, and the
// problem records it fills.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"
#include "reader/ParseRecords.h"
#include "support/ScriptLines.h"

// The reader with stand-ins for the statements of other families that these scripts
// need: variable declarations, the INITIAL VALUES header, products, vector and
// complex values and one-argument calls.
class EquationParser : public PDEParser {
public:
    explicit EquationParser(PDEParserData* d) : PDEParser(d) {}

protected:
    void reduce(int action, int first, int extra) override {
        if (!stand_in(action, first)) {
            PDEParser::reduce(action, first, extra);
            // The constant-point action keeps its tree in the entry and the path steps read
            // only the numbers; the tree is freed here so that a sanitizer run of these
            // tests reports the leaks of the statements under test alone.
            if (action == 285) Tree::free_tree(&store->value(first).tree);
            return;
        }
        merge_positions(action, first, first + extra);
        for (int i = first + extra; i > first; --i) {
            Tree::free_tree(&store->value(i).tree);
            clear_value(i);
        }
    }

private:
    PDEValue& at(int first, int k) { return store->value(first + k - 1); }
    Tree* take(int first, int k) {
        Tree* t = at(first, k).tree;
        at(first, k).tree = nullptr;
        return t;
    }
    Tree* node(int code, std::initializer_list<Tree*> kids, const TextLoc& loc) {
        Tree* t = new Tree(code, loc);
        int k = 1;
        for (Tree* c : kids)
            t->slot(k++) = c;
        return t;
    }
    bool stand_in(int action, int first) {
        PDEParserData& d = *store;
        PDEValue& a = at(first, 1);
        switch (action) {
        case 61: // a variable name
            if (a.symbol->kind != sym::new_name)
                script_error(&a.position, "Name has already been defined");
            d.scopes.innermost()->insert(a.symbol);
            d.adopt(a.symbol);
            d.newvar(a, a.position);
            return true;
        case 56: // = COMPLEX(re, im)
            d.complexvars(a, at(first, 5), at(first, 7));
            return true;
        case 143: // INITIAL VALUES
            d.build_coords();
            d.section = 11;
            return true;
        case 149: // an equation in the list
            return true;
        case 404: // *
            a.tree = node(op::mulop, {take(first, 1), take(first, 3)}, at(first, 2).position);
            return true;
        case 412:
        case 413:
        case 414: { // VECTOR(...)
            Tree* t =
                node(op::vector, {take(first, 3), take(first, 4), take(first, 5)}, a.position);
            t->arity = (uint8_t)(action - 411);
            a.tree = t;
            return true;
        }
        case 457: // COMPLEX(a, b)
            a.tree = node(op::complexval, {take(first, 3), take(first, 4)}, a.position);
            return true;
        case 436: { // f(x)
            const IDRecord* f = a.symbol;
            if (f->kind == sym::builtin_fit) { // an integral: a leaf naming its record
                Tree::free_tree(&at(first, 3).tree);
                a.tree = new Tree((int)f->number, a.position);
                return true;
            }
            Tree* t = node(f->number, {take(first, 3)}, a.position);
            t->tags[0] = f->tag1;
            t->tags[1] = f->tag2;
            if (f->kind == sym::differential_op && f->tag1 == time_tag) d.set_timedep(a.position);
            a.tree = t;
            return true;
        }
        default:
            return false;
        }
    }
};

// A problem with its analysis record and a store linked to them.
struct Script {
    ParseProblem parse_problem;
    PDEData pde{nullptr, "t", "", 1, false};
    Formulas formulas{nullptr};
    PDEParserData d{&parse_problem};
    std::string message;
    int line = 0, column = 0;

    Script() {
        d.pde = &pde;
        d.formulas = &formulas;
        d.boundaries_seen = true;
        d.eof_check = false;
    }
    bool run(const std::vector<std::string>& lines) {
        EquationParser parser(&d);
        ParseOutcome o = parse_lines(d, parser, lines, "t.pde");
        if (!o.failed) return true;
        message = o.error;
        line = o.line;
        column = o.column;
        return false;
    }
    ParseRecords& rec() { return *pde.records; }
    const Equation& eq(int n) { return *formulas.equations.get(n); }
    std::string name(int v) { return pde.variables.name(v); }
    const EquationSet& set(int n) { return *pde.equation_sets[n]; }
    IDRecord* symbol(const char* n) {
        return static_cast<IDRecord*>(d.scopes.find(n, (int)std::strlen(n)));
    }
};

// The message of a script that fails; empty when it parses.
inline std::string failure_of(const std::vector<std::string>& lines) {
    Script s;
    return s.run(lines) ? "" : s.message;
}
