/*
 * Checks the symbol table through its public calls, starting each test from an empty PDESymTable.
 * The tests install the built-in operators first and add PI as a separate step, then look records
 * up by name or walk the left and right links from the root to see what was stored. Failures are
 * provoked inside raised, which hands back an error category and message for comparison. Further
 * tests turn entered names into coordinates and read the kind texts and argument-count bits of
 * single records.
 */
#include "trees/PDESymTable.h"

#include <gtest/gtest.h>

#include <cmath>

#include "trees/Tree.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// Recurses over both links and counts an empty link as zero, so an empty table gives 0 and a
// single record gives 1.
int count_records(const SymNode* n) {
    return n ? 1 + count_records(n->left) + count_records(n->right) : 0;
}

} // namespace

TEST(PDESymTable, BuiltinsAndPiAreInstalled) {
    PDESymTable t;
    t.install_builtins();
    // The total is exact, so adding or dropping one built-in means changing this number, the 98
    // after PI, and the 98 expected after a reset.
    EXPECT_EQ(count_records(t.root), 97);
    t.install_pi();
    EXPECT_EQ(count_records(t.root), 98);

    // name, operator, first tag, second tag, accepted argument counts 0..4, component flag, kind
    struct Case {
        const char* name;
        int code, tag1, tag2;
        const char* counts; // '1' where n arguments are accepted, for n = 0..4
        int components, kind;
    } cases[] = {
        {"DEL2", op::del2, 1, 1, "01000", 0, sym::differential_op},
        {"DIV", op::vdiv, 1, 0, "01110", 1, sym::differential_op},
        {"CURL", op::vcurl, 1, 0, "01110", 1, sym::differential_op},
        {"SIN", op::sinop, 0, 0, "01000", 0, sym::builtin},
        {"ATAN2PI", op::atan2piop, 0, 0, "00100", 0, sym::builtin},
        {"ATAN2V6", op::atan2piop, 0, 0, "00100", 0, sym::builtin},
        {"MAX", op::maxop, 0, 0, "00111", 0, sym::builtin},
        {"MIN", op::minop, 0, 0, "00111", 0, sym::builtin},
        {"MAGNITUDE", op::vecleng, 0, 0, "01110", 1, sym::builtin},
        {"CEIL", op::ceilop, 0, 0, "00010", 0, sym::builtin},
        {"SWAGE", op::swageif, 0, 0, "00001", 0, sym::builtin},
        {"GAMMAF", op::gamma, 0, 0, "01100", 0, sym::builtin},
        {"TIME_ERROR", op::timerror, 0, 0, "11000", 0, sym::builtin},
        {"TIMEMAX_T", op::tmaxspot, 6, 0, "01000", 0, sym::builtin_fit},
        {"GLOBALMAX_Y", op::gmaxspot, 2, 0, "01110", 0, sym::builtin_fit},
        {"GLOBALMIN_Z", op::gminspot, 3, 0, "01110", 0, sym::builtin_fit},
        {"SURF_INTEGRAL", op::surfint, 0, 0, "01111", 0, sym::builtin_fit},
        {"ZBOUNDARY", op::bzposop, 0, 0, "01010", 0, sym::builtin_fit},
        {"EDGE_DISTANCE", op::Edgedistop, 0, 0, "11000", 0, sym::builtin_fit},
        {"JACOBIAN", op::jelem, 0, 0, "00100", 0, sym::builtin_fit},
    };
    for (const Case& c : cases) {
        // The lookup is asserted rather than expected because the lines below dereference the
        // record.
        IDRecord* r = t.lookup(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->number, c.code) << c.name;
        EXPECT_EQ(r->tag1, c.tag1) << c.name;
        EXPECT_EQ(r->tag2, c.tag2) << c.name;
        EXPECT_EQ(r->components, c.components) << c.name;
        EXPECT_EQ(r->kind, c.kind) << c.name;
        EXPECT_EQ(r->tree, nullptr) << c.name;
        // Position k of the string answers for k arguments: "01110" accepts 1, 2 and 3 but neither
        // 0 nor 4. Five arguments are refused for each listed operator.
        for (int k = 0; k <= 4; k++)
            EXPECT_EQ(r->accepts(k), c.counts[k] == '1') << c.name << " with " << k;
        EXPECT_FALSE(r->accepts(5));
    }
    // Names are stored in upper case.
    EXPECT_EQ(t.lookup("Sin"), nullptr);

    IDRecord* pi = t.lookup("PI");
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->kind, sym::literal);
    ASSERT_NE(pi->tree, nullptr);
    EXPECT_EQ(pi->tree->op, op::realval);
    EXPECT_DOUBLE_EQ(pi->tree->value(), M_PI);
}

// Visits the whole table with an explicit stack, so a newly added built-in is covered without
// being named here.
TEST(PDESymTable, EveryBuiltinsOperatorIsALegalTreeCode) {
    PDESymTable t;
    t.install_builtins();
    std::vector<const SymNode*> stack{t.root};
    while (!stack.empty()) {
        // The links are typed as SymNode, and the cast relies on each node in this table being an
        // IDRecord. Null links are pushed too and skipped after the pop, which also covers an
        // empty root.
        const auto* r = static_cast<const IDRecord*>(stack.back());
        stack.pop_back();
        if (!r) continue;
        EXPECT_LE(r->number, max_tree_op) << r->name.c_str();
        // With no count bits set, an operator could not be called with any number of arguments.
        EXPECT_NE(r->arg_counts, 0) << r->name.c_str();
        EXPECT_TRUE(r->kind == sym::builtin || r->kind == sym::builtin_fit ||
                    r->kind == sym::differential_op)
            << r->name.c_str();
        stack.push_back(r->left);
        stack.push_back(r->right);
    }
}

TEST(PDESymTable, DuplicatesAreInternalErrors) {
    PDESymTable t;
    t.install_builtins();
    // The name is already in the table from install_builtins, so this second install must raise
    // the stop_exec category, not the stop_parse used for conflicts in a user's names.
    auto [category, message] =
        raised([&] { t.install_operator("SIN", op::sinop, 0, 0, args_1, false, sym::builtin); });
    EXPECT_EQ(category, stop_exec);
    EXPECT_NE(message.find("DUPLICATE OPERATOR NAME SIN\n"), std::string::npos);
    t.install_pi();
    auto pi = raised([&] { t.install_pi(); });
    EXPECT_EQ(pi.first, stop_exec);
    EXPECT_NE(pi.second.find("DUPLICATE BUILTIN NAME"), std::string::npos);

    // After the reset the root is null, and installing the same names again must not count as
    // duplication.
    t.reset();
    EXPECT_EQ(t.root, nullptr);
    t.install_builtins(); // a cleared table takes the list again
    t.install_pi();
    EXPECT_EQ(count_records(t.root), 98);
}

TEST(PDESymTable, CoordinatesTakeOverNewNamesOnly) {
    PDESymTable t;
    IDRecord* fresh = t.enter("R");
    EXPECT_EQ(fresh->kind, sym::new_name);
    // Entering a known name returns the existing record, so pointers to it stay valid and its kind
    // is kept.
    EXPECT_EQ(t.enter("R"), fresh);
    // The record that enter created is converted in place: same address, new kind and number. "Z"
    // below was not entered beforehand, and install_coordinate creates it.
    IDRecord* r = t.install_coordinate("R", 1);
    EXPECT_EQ(r, fresh);
    EXPECT_EQ(r->kind, sym::coordinate);
    EXPECT_EQ(r->number, 1);
    IDRecord* z = t.install_coordinate("Z", 2);
    EXPECT_EQ(z->number, 2);
    EXPECT_EQ(t.lookup("Z"), z);

    struct Case {
        int kind;
        const char* text;
    } cases[] = {{sym::variable, "Variable"},
                 {sym::parameter, "Parameter"},
                 {sym::builtin, "Function"},
                 {sym::coordinate, "Coordinate"}};
    for (const Case& c : cases) {
        // Each pass gets the same "U" record back and overwrites its kind, so one name serves all
        // four conflicts. The last case shows that even an existing coordinate cannot be installed
        // again.
        IDRecord* u = t.enter("U");
        u->kind = c.kind;
        auto [category, message] = raised([&] { t.install_coordinate("U", 3); });
        EXPECT_EQ(category, stop_parse);
        EXPECT_EQ(message,
                  std::string("Coordinate name 'U' Conflicts with use of the name as a ") + c.text);
        // A refused install must leave the record as it was.
        EXPECT_EQ(u->kind, c.kind);
    }
}

TEST(SymbolKinds, TextsAndArgumentCounts) {
    EXPECT_STREQ(symbol_kind_text(0), "Nullid");
    EXPECT_STREQ(symbol_kind_text(8), "Function Argument");
    EXPECT_STREQ(symbol_kind_text(22), "Illegal");
    EXPECT_STREQ(symbol_kind_text(23), "Illegal");
    EXPECT_STREQ(symbol_kind_text(-1), "Illegal");
    IDRecord r("F");
    EXPECT_EQ(r.key, 1);
    EXPECT_EQ(r.kind, 0);
    EXPECT_FALSE(r.accepts(0));
    // Each flag stands for one argument count and not for a range: combining the flags for 0 and 4
    // still refuses 3.
    r.arg_counts = args_none | args_4;
    EXPECT_TRUE(r.accepts(0));
    EXPECT_TRUE(r.accepts(4));
    EXPECT_FALSE(r.accepts(3));
}
