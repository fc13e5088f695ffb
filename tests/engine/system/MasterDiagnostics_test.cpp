// The global system's reports and dumps: the eigenvalue order, condition
// numbers against numpy's, the singular-row report and the block dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/GlobalData.h"
#include "support/GlobalSystemFixture.h"
#include "support/TestUtil.h"
#include "system/DenseWork.h"
#include "system/MasterMatrix.h"

namespace {

// The numbers of the line after the caption in a vector dump.
std::vector<double> dumped(const std::string& text, const std::string& caption) {
    std::vector<double> out;
    size_t p = text.find(caption);
    // A missing caption gives an empty vector, so the size assertions of the caller fail before
    // any element is read.
    if (p == std::string::npos) return out;
    p = text.find('|', p);
    std::istringstream line(text.substr(p + 1, text.find('\n', p) - p - 1));
    double x;
    while (line >> x)
        out.push_back(x);
    return out;
}

// A full interior system of order n from row-major values.
std::unique_ptr<HandSystem> dense_system(int n, const std::vector<double>& a) {
    // The values come 0-based and row-major, while rows and columns count from 1: with n = 3,
    // entry (2, 1) is a[3]. Zeros are skipped, so the matrix stores only the couplings that exist.
    auto h = std::make_unique<HandSystem>(n, 0);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            if (a[(size_t)((i - 1) * n + j - 1)] != 0)
                h->put(i, j, a[(size_t)((i - 1) * n + j - 1)]);
    return h;
}

} // namespace

TEST(Diagnostics, EigenvaluesByIncreasingModulus) {
    DVector re, im;
    for (auto [r, i] : {std::pair{3.0, 0.0}, {-1.0, 2.0}, {-1.0, -2.0}, {0.5, 0.0}}) {
        re.push(r);
        im.push(i);
    }
    DenseWork::sort_eigenvalues(re, im);
    // The pair -1 + 2i and -1 - 2i has equal modulus, so modulus alone does not settle its order.
    // The input has +2 first and the result must have -2 first, which pins the tie-break.
    const double er[4] = {0.5, -1, -1, 3}, ei[4] = {0, -2, 2, 0};
    for (int k = 1; k <= 4; k++) {
        EXPECT_EQ(re[k], er[k - 1]) << k;
        EXPECT_EQ(im[k], ei[k - 1]) << k;
    }
    // The report on a matrix with these eigenvalues lists them by modulus.
    auto h = dense_system(4, {3, 0, 0, 0, 0, -1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 0.5});
    DenseWork work;
    h->mm.show_modes(work, "Primary", false);
    const std::string text = h->text();
    EXPECT_NE(text.find("SHOW_MODES Primary"), std::string::npos);
    const std::vector<double> lr = dumped(text, "LambdaR"), li = dumped(text, "LambdaI");
    ASSERT_EQ(lr.size(), 4u) << text;
    ASSERT_EQ(li.size(), 4u);
    // Only moduli are compared, because the order inside the conjugate pair does not matter here:
    // both members give sqrt(1 + 4).
    const double moduli[4] = {0.5, std::sqrt(5.0), std::sqrt(5.0), 3};
    for (size_t k = 0; k < 4; k++)
        EXPECT_NEAR(std::hypot(lr[k], li[k]), moduli[k], 1e-6) << k;
}

TEST(Diagnostics, ConditionNumbersAgreeWithNumpy) {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/system/condition_matrices.txt");
    int count = 0;
    in >> count;
    // The data file starts with the number of matrices. Each record then holds the order n, the
    // expected condition number and n * n values in row-major order.
    ASSERT_EQ(count, 4);
    for (int m = 1; m <= count; m++) {
        int n;
        double expected;
        in >> n >> expected;
        std::vector<double> a((size_t)n * n);
        for (double& x : a)
            in >> x;
        ASSERT_FALSE(in.fail());
        auto h = dense_system(n, a);
        DenseWork work;
        h->mm.show_condition(work, "Primary", false);
        const std::string text = h->text();
        const size_t p = text.find("Primary Condition number = ");
        ASSERT_NE(p, std::string::npos) << text;
        // 27 is the length of the searched caption, trailing blank included, so the conversion
        // starts at the number itself. A change to the caption must change this offset too.
        const double estimate = std::atof(text.c_str() + p + 27);
        // The report is an estimate, so a factor of three either way is accepted: an expected 300
        // passes for results between 100 and 900.
        EXPECT_GT(estimate, expected / 3) << "matrix " << m;
        EXPECT_LT(estimate, expected * 3) << "matrix " << m;
    }
}

TEST(Diagnostics, SingularMatrixReportsItsRowAndLeavesNoIncrement) {
    // Row 2 is twice row 1 while row 3 is independent of them, so the rank is 2 and exactly one
    // pivot vanishes.
    auto h = dense_system(3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
    for (int r = 1; r <= 3; r++)
        h->mm.rhs[r] = r;
    h->mm.reduce(false);
    global_data.silent = true;
    const int result = h->mm.solve(false, 10);
    // The flag is global, so it is put back before the first assertion: a failing ASSERT returns
    // from the test at once and would leave later tests silent.
    global_data.silent = false;
    EXPECT_EQ(result, -3);
    ASSERT_EQ(h->ui.questions.size(), 1u);
    int row = 0, cof = 0;
    char name[16] = {};
    // The width 15 leaves room for the terminating null in name[16]. A result of 3 means that row,
    // variable name and coefficient were all read.
    ASSERT_EQ(std::sscanf(h->ui.questions[0].c_str(),
                          "Matrix is singular at row %d (%15[^.].%d): \n", &row, name, &cof),
              3)
        << h->ui.questions[0];
    EXPECT_EQ(std::string(name), "u");
    EXPECT_EQ(cof, row);
    // The first column has non-zero entries, so elimination finds its first pivot and can break
    // down only at step 2 or 3.
    EXPECT_GE(row, 2);
    for (int r = 1; r <= 3; r++)
        EXPECT_EQ(h->mm.solution[r], 0.0) << "a failed solve leaves no increment";
    EXPECT_EQ(h->mm.failed_solves, 1);
    EXPECT_NE(h->text().find("DGESV RETURNS"), std::string::npos);
    EXPECT_NE(h->text().find(">>>>>>>>>>>>>>>> ERROR\nMatrix is singular"), std::string::npos);
    EXPECT_NE(h->text().find("***** Direct Failed"), std::string::npos);
    // A row beyond the row lists has no coefficient in its message.
    h->mm.singular_trap(7);
    EXPECT_EQ(h->ui.questions.back(), "Matrix is singular at row 7 (): \n");
}

TEST(Diagnostics, BlockDumps) {
    // Two interior rows, one boundary row, no global row and one constraint row: row 3 is the
    // boundary and row 4 the constraint. The three entries therefore fall into the II, IB and KI
    // blocks.
    HandSystem h(2, 1, 0, 1);
    h.put(1, 1, 4);
    h.put(1, 3, -1);
    h.put(4, 1, 7);
    std::string s = capture_output([&](FILE* f) { h.mm.print_blocks(f, h.mm.Tmx, "", "M", "GK"); });
    // With G = 0 the GK block has no rows, so the exact text ends after its titles.
    EXPECT_EQ(s, "\n M MATRIX GK length=4\nI=2 B=1 M=3 G=0 K=1 T=4\n\n== GK matrix ==\n== Global "
                 "to Constraint Couplings ==\n");
    s = capture_output([&](FILE* f) { h.mm.print_blocks(f, h.mm.Tmx, "", "M", "T*"); });
    EXPECT_NE(s.find("== T matrix =="), std::string::npos);
    EXPECT_EQ(s.find("== II matrix =="), std::string::npos);
    s = capture_output([&](FILE* f) { h.mm.print_matrix(f, "L", "*I"); });
    for (const char* title : {"== II matrix ==\n== Interior to Interior Couplings ==",
                              "== BI matrix ==", "== KI matrix ==\n== Constraint to Interior"})
        EXPECT_NE(s.find(title), std::string::npos) << title;
    EXPECT_EQ(s.find("== IB matrix =="), std::string::npos);
    EXPECT_NE(s.find("(u.1)"), std::string::npos) << "rows labelled by variable and coefficient";
    h.mm.rhs[1] = 2.5;
    // M stands for the mesh rows, interior and boundary together, so the constraint part stays
    // out.
    s = capture_output([&](FILE* f) { h.mm.print_rhs(f, "RHS", "M"); });
    EXPECT_NE(s.find("== I rhs =="), std::string::npos);
    EXPECT_NE(s.find("== B rhs =="), std::string::npos);
    EXPECT_EQ(s.find("== K rhs =="), std::string::npos);
}
