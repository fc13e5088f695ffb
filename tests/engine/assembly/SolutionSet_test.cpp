// Solution sets: sizing, copying with and without derivatives, and the view
// the evaluator reads.
#include <gtest/gtest.h>

#include "runtime/ServiceThreadVector.h"
#include "assembly/SolutionSet.h"
#include "support/WxTestEnv.h"

namespace {

// Each value encodes its own place, so a wrong row or index shows up in a comparison. With base 0,
// values[2][3] is 0 + 20 + 3 = 23 and globals[2] is 2. Indices start at 1.
void fill(SolutionSet& s, double base) {
    for (int v = 1; v <= s.values.length(); v++) {
        s.values[v].resize(3, 3);
        for (int i = 1; i <= 3; i++)
            s.values[v][i] = base + 10 * v + i;
    }
    for (int g = 1; g <= s.globals.length(); g++)
        s.globals[g] = base + g;
}

TEST(SolutionSet, ResizeKeepsRowsAndGlobals) {
    BVector layout;
    SolutionSet s;
    s.resize_named(2, 2, false, &layout, "uset");
    EXPECT_EQ(s.name, "uset");
    EXPECT_EQ(s.layout, &layout);
    EXPECT_EQ(s.values.length(), 2);
    EXPECT_EQ(s.derivatives.length(), 0);
    EXPECT_EQ(s.global_derivatives.length(), 0);
    fill(s, 0);
    // Growing V keeps the sized rows; G = 0 leaves the globals alone.
    s.resize(3, 0, true, &layout);
    EXPECT_EQ(s.values.length(), 3);
    EXPECT_EQ(s.values[2][3], 23.0);
    // A row added by resize starts empty: the set knows the number of variables, while fill or the
    // caller sizes each row.
    EXPECT_EQ(s.values[3].length(), 0);
    EXPECT_EQ(s.globals.length(), 2);
    EXPECT_EQ(s.globals[2], 2.0);
    EXPECT_EQ(s.derivatives.length(), 3);
    // Derivatives were requested, but G = 0 leaves their global part empty too. It appears with
    // the next call, which passes G = 4.
    EXPECT_EQ(s.global_derivatives.length(), 0);
    s.resize(3, 4, true, &layout);
    EXPECT_EQ(s.globals.length(), 4);
    EXPECT_EQ(s.global_derivatives.length(), 4);
}

TEST(SolutionSet, AssignCopiesWhatTheSourceHas) {
    ServiceThreadVector pool(3, nullptr, nullptr);
    // The copy must give the same result without a thread pool and with one.
    for (ServiceThreadVector* p : {(ServiceThreadVector*)nullptr, &pool}) {
        SolutionSet source, target;
        source.resize(2, 1, false, nullptr);
        fill(source, 100);
        target.resize(2, 1, true, nullptr);
        // The marks -5 and -6 are values that fill never writes, so an overwritten or cleared
        // derivative is noticed.
        target.derivatives[1].resize(1, 1);
        target.derivatives[1][1] = -5;
        target.global_derivatives[1] = -6;
        target.assign(source, p);
        EXPECT_EQ(target.values[2][1], 121.0);
        EXPECT_EQ(target.globals[1], 101.0);
        // The source has no derivatives: the target keeps its own.
        EXPECT_EQ(target.derivatives[1][1], -5.0);
        EXPECT_EQ(target.global_derivatives[1], -6.0);
        // Copies are deep.
        source.values[2][1] = 0;
        EXPECT_EQ(target.values[2][1], 121.0);
    }
}

TEST(SolutionSet, EvaluatorViewAndList) {
    SolutionSet s;
    s.resize(2, 1, false, nullptr);
    fill(s, 0);
    const EvalSolution& view = s.eval_view();
    ASSERT_EQ(view.values->length(), 2);
    // Comparing addresses shows that the view points at the set's own rows instead of holding
    // copies.
    EXPECT_EQ(view.values->elem[2], &s.values[2]);
    EXPECT_EQ(view.derivatives, nullptr);
    EXPECT_EQ(view.globals, &s.globals);
    SolutionSetList list(3);
    list.resize_all(2, 1, true, nullptr, "eigu");
    EXPECT_EQ(list[3].name, "eigu");
    EXPECT_EQ(list[3].derivatives.length(), 2);
    // Entry 0 exists but resize_all leaves it unsized; the entries in use start at 1.
    EXPECT_EQ(list[0].values.length(), 0);
}

} // namespace
