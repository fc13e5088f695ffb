// Test helper: parses script lines through the real reader with the expression,
// call, declaration and form actions running; the statements around them (definitions,
// equations, section headers) are replaced by recording the trees they were given.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "script/PDEParserActions.h"
#include "reader/PDEParserData.h"
#include "support/ScriptLines.h"

namespace script_harness {

// A compact tree text: op[:name][#index][@tags](children); numbers as %g.
inline std::string show(const Tree* t) {
    if (!t) return "null";
    char buf[64];
    if (t->op == op::realval) {
        std::snprintf(buf, sizeof buf, "%g", t->value());
        return buf;
    }
    std::string s = operator_info(t->op).name;
    if (t->op == op::treestring) return s + ":" + t->symbol_name();
    if (t->symbol) s += std::string(":") + t->symbol_name();
    if (t->index != 0 && t->index != t->op) s += "#" + std::to_string(t->index);
    if (t->has_tags()) {
        s += "@";
        for (int k = 0; k < 4; ++k)
            s += std::to_string(t->tags[k]);
    }
    if (t->arity) {
        s += "(";
        for (int k = 1; k <= t->arity; ++k) {
            if (k > 1) s += ",";
            s += show(t->child(k));
        }
        s += ")";
    }
    return s;
}

// Families whose actions run for real (the rest are recorded).
inline bool runs(int action) {
    static const std::set<std::string> real = {"",
                                               "arc segments, arrays and small forms",
                                               "variable, array and matrix declarations",
                                               "expressions",
                                               "built-in function calls",
                                               "expression forms",
                                               "script end and section boundaries",
                                               "REPEAT loops",
                                               "SELECT and DEBUG items",
                                               "tables, value lists and transfers"};
    return real.count(PDEParserActions::family(action)) > 0;
}

class RecordingParser : public PDEParser {
public:
    explicit RecordingParser(PDEParserData* d) : PDEParser(d) {}
    std::vector<std::string> trees;           // recorded statement trees, in order
    std::vector<std::string> texts;           // recorded statement texts
    std::function<void(const Tree*)> inspect; // sees each recorded tree

protected:
    void reduce(int action, int first, int extra) override {
        if (action == 53 || action == 54) store->section = action == 54 ? 5 : 4;
        if (action == 0 || runs(action)) {
            PDEParser::reduce(action, first, extra);
            return;
        }
        for (int i = first; i <= first + extra; ++i) {
            PDEValue& v = store->value(i);
            if (v.tree) trees.push_back(show(v.tree));
            if (v.tree && inspect) inspect(v.tree);
            if (v.text.length && v.kind == 5) texts.push_back(v.text.c_str());
            Tree::free_tree(&v.tree);
            Tree::free_tree(&v.tree2);
        }
        merge_positions(action, first, first + extra);
        for (int i = first + extra; i > first; --i)
            clear_value(i);
    }
};

struct Outcome : ParseOutcome {
    std::vector<std::string> trees;
    std::vector<std::string> texts;
    std::string tree() const { return trees.empty() ? "" : trees[0]; }
};

// The error of an outcome and where it stands (in the script t.pde).
inline void expect_error(const Outcome& o, const std::string& message, int line, int column,
                         const std::string& what) {
    EXPECT_EQ(o.error, message) << what;
    EXPECT_EQ(o.file, "t.pde") << what;
    EXPECT_EQ(o.line, line) << what;
    EXPECT_EQ(o.column, column) << what;
}

// A problem with its formulas record and a parse store over it.
struct Harness {
    JobRecord job;
    PDEData pd{&job, "t", "/tmp/", 1, false};
    Formulas formulas{nullptr};
    ParseProblem problem;
    PDEParserData d{&problem};
    std::vector<IDRecord*> declared;

    Harness() {
        d.pde = &pd;
        d.formulas = &formulas;
        d.boundaries_seen = true;
        d.time_range_given = true; // scripts that read the time need no TIME section here
        pd.dimension = 2;
    }
    IDRecord* declare(const char* name, int kind, int number, int second = 0) {
        IDRecord* r = static_cast<IDRecord*>(d.scopes.innermost()->insert(new IDRecord(name)));
        r->kind = kind;
        r->number = (uint16_t)number;
        r->second = (uint16_t)second;
        return r;
    }
    Outcome parse(const std::vector<std::string>& lines,
                  std::function<void(const Tree*)> inspect = nullptr) {
        RecordingParser parser(&d);
        parser.inspect = std::move(inspect);
        Outcome o;
        static_cast<ParseOutcome&>(o) = parse_lines(d, parser, lines, "t.pde");
        o.trees = parser.trees;
        o.texts = parser.texts;
        return o;
    }
    // One definition's right side.
    Outcome define(const std::string& text, std::function<void(const Tree*)> inspect = nullptr) {
        return parse({"DEFINITIONS", "a = " + text, "END"}, std::move(inspect));
    }
};

} // namespace script_harness
