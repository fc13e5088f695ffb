/*
 * Checks the text written about an analysed problem: summaries of equations, boundary conditions,
 * fits and plots, and the printing of single trees. A test either runs the matching build step or
 * fills in the analysed terms by hand, then searches the captured text for headings, labels and
 * their counts. Output is caught in three places: a temporary file passed to the summary, the
 * job's log for the mesh mover report, and the thread's log for dbeqn. Many expected strings
 * include spacing and newlines, so a change of layout breaks them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "problem/JobRecord.h"
#include "runtime/ThreadContext.h"
#include "support/DomainFixtures.h"
#include "support/LogCapture.h"
#include "support/ProblemFixture.h"
#include "support/ThreadLog.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

int occurrences(const std::string& s, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "--" occurs twice in "---".
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1))
        n++;
    return n;
}

// Runs a writer on a temporary file and returns what it wrote. The text has to be read before
// fclose, which also deletes the file.
std::string listing(const std::function<void(FILE*)>& write) {
    FILE* f = tmpfile();
    write(f);
    std::string s = LogCapture::read_all(f);
    fclose(f);
    return s;
}

TEST(FormulasListings, AFieldEquationIsListedPerRegionWithItsOwnJacobian) {
    pfix::Problem p("CARTESIAN2", 2);
    int u = p.variable("U");
    int w = p.variable("W");
    int e = p.f->equations.append(equation_field);
    Equation& eq = *p.f->equations.get(e);
    eq.variable = u;
    p.f->equations.set_tree(e, bin(op::addop, p.var(u), p.var(w)));
    // Analysed terms as the field step leaves them: the own Jacobian is 0, w's is not.
    for (TreeVector* v : {&eq.field_terms, &eq.source, &eq.volume_residual, &eq.surface_term}) {
        v->resize(2, 2);
        v->set(1, num(1));
        v->set(2, num(2));
    }
    // Rows are regions and columns are variables, so two regions with two variables give the four
    // "Space Jacobian" entries expected below.
    eq.volume_jacobian.resize(2, 2);
    for (int r = 1; r <= 2; r++) {
        eq.volume_jacobian.row(r).resize(2, 2);
        eq.volume_jacobian.row(r).set(u, num(0));
        eq.volume_jacobian.row(r).set(w, p.var(w));
    }
    int k = p.parameter("KAPPA", num(2));
    // No analysis runs in this test, so the dependency that the summary prints by name is recorded
    // by hand.
    eq.parameters.push(k);
    const std::string s = listing([&](FILE* f) { p.f->summarize_equations(f, false); });
    EXPECT_TRUE(contains(s, "\n==========================\nSUMMARIZE EQUATIONS\n"));
    EXPECT_TRUE(contains(s, "\nEQUATION 1 PARAMETER DEPENDENCIES:\n        KAPPA\n")) << s;
    EXPECT_TRUE(contains(s, "\nPRIMARY EQUATIONS\n--------------------\n"));
    EXPECT_TRUE(contains(s, "Generic Equation"));
    for (const char* label : {"LHS Equation", "Source", "Space Galerkin", "Surface Galerkin"})
        EXPECT_EQ(occurrences(s, label), 2) << label;
    // Both regions list u's zero Jacobian and w's entry.
    EXPECT_EQ(occurrences(s, "Space Jacobian"), 4);
    // The newlines on both sides make this match only a line of exactly 98 dashes, not part of a
    // longer one.
    EXPECT_EQ(occurrences(s, "\n" + std::string(98, '-') + "\n"), 1);
}

// Equations of THEN and FINALLY sets are listed under their own headings, after
// the primary set's, each with its own equations.
TEST(FormulasListings, FurtherEquationSetsHaveTheirHeadings) {
    pfix::Problem p("CARTESIAN2", 1);
    const int u = p.variable("U");
    const int kinds[3] = {set_equations, set_then, set_finally};
    for (int s = 1; s <= 3; s++) {
        const int e = p.f->equations.append(equation_field);
        p.f->equations.get(e)->variable = u;
        // The constant differs per set (u + 1, u + 2, u + 3), which keeps the three equations
        // distinct.
        p.f->equations.set_tree(e, bin(op::addop, p.var(u), num(s)));
        auto set = make_owned(new EquationSet);
        // Sets are numbered from 1 while the array starts at 0, so set 2 takes kinds[1], the THEN
        // kind.
        set->kind = kinds[s - 1];
        set->add(u, e, false);
        p.pd.equation_sets[s] = std::move(set);
    }
    // The slots above were filled directly, so the count has to be set to match them.
    p.pd.equation_set_count = 3;
    const std::string s = listing([&](FILE* f) { p.f->summarize_equations(f, false); });
    const size_t primary = s.find("\nPRIMARY EQUATIONS\n--------------------\n");
    const size_t then = s.find("\nTHEN EQUATIONS\n--------------------\n");
    const size_t final = s.find("\nFINAL EQUATIONS\n--------------------\n");
    ASSERT_NE(primary, std::string::npos) << s;
    ASSERT_NE(then, std::string::npos) << s;
    ASSERT_NE(final, std::string::npos) << s;
    // Each find gives a position in the text, so comparing them checks the order of the headings
    // and not just their presence.
    EXPECT_LT(primary, then);
    EXPECT_LT(then, final);
    // Counts the ending that the three headings share: three hits mean one heading per set and no
    // further one.
    EXPECT_EQ(occurrences(s, "EQUATIONS\n--------------------\n"), 3);
}

TEST(FormulasListings, AGlobalEquationIsListedWithItsTimeAndJacobianTerms) {
    pfix::Problem p;
    p.pd.time_dependent = 1;
    p.variable("U");
    int g = p.variable("G", true);
    int e = p.f->equations.append(equation_global);
    p.f->equations.get(e)->variable = g;
    Tree* dt = new Tree(op::globaldot, g, static_cast<IDRecord*>(p.pd.variables[g].symbol));
    p.f->equations.set_tree(e, bin(op::subop, dt, p.var(g)));
    // Needed before build_globals, which enters its couplings in this matrix; 2 by 2 covers U and
    // G.
    p.f->coupling.Create(2, 2, 0);
    p.f->build_globals(false);
    const std::string s = listing([&](FILE* f) { p.f->summarize_equations(f, false); });
    for (const char* label :
         {"Global Equation", "Space Galerkin", "Time Galerkin", "Space Jacobian", "Time Jacobian"})
        EXPECT_TRUE(contains(s, label)) << label << "\n" << s;
    // U is declared but has no field equation, so the label used for field equations must not
    // appear.
    EXPECT_FALSE(contains(s, "Generic Equation"));
}

TEST(FormulasListings, ConditionsFitsAndPlotsHaveTheirSummaries) {
    pfix::Problem p;
    Domain& d = *p.pd.domain;
    d.regions.clear();
    loop_region(d, line_loop(d, {{0, 0}, {1, 0}, {1, 1}}));
    for (int e = 1; e <= d.edges.count; e++)
        d.edges[e]->regions.push(1);
    int u = p.variable("TEMPERATURE");
    int b = p.f->bc_sets.list.add(num(4), bc_val, u, 0);
    NVector set;
    set.resize(1, 1);
    set[1] = b;
    d.edges[1]->bcset = p.f->bc_sets.find_or_add(set);
    p.f->build_bcs(false);
    const std::string bcs = listing([&](FILE* f) { p.f->summarize_bcs(f, false); });
    EXPECT_TRUE(contains(bcs, "SUMMARIZE BOUNDARY CONDITIONS"));
    // The blanks are part of the check: this line fixes the column widths of the condition table.
    EXPECT_TRUE(contains(bcs, "     1   VAL TEMPERATURE       1         Surf Galerkin")) << bcs;
    EXPECT_TRUE(contains(bcs, "Surf Jacobian"));

    // No fits: no fit summary; a fit reading a function argument is listed as dynamic.
    EXPECT_EQ(listing([&](FILE* f) { p.f->summarize_fits(f, false); }), "");
    int n = p.f->fits.append();
    p.f->fits.record(n).op = op::volint;
    p.f->fits.record(n).definition = p.var(u);
    p.f->build_fits(false);
    // Set only after build_fits, so the fit is built as an ordinary integral and the flag affects
    // just the summary.
    p.f->fits.record(n).has_argument = true;
    const std::string fits = listing([&](FILE* f) { p.f->summarize_fits(f, false); });
    EXPECT_TRUE(contains(fits, "SUMMARIZE FITS AND INTEGRALS"));
    EXPECT_TRUE(contains(fits, "Volume Integral"));
    EXPECT_TRUE(contains(fits, "  : (Dynamic)"));

    const std::string plots = listing([&](FILE* f) { p.f->summarize_plots(f, false); });
    // The test defines no plot, yet the heading and the rule of 78 dashes are printed, whereas the
    // fit summary above was empty without fits.
    EXPECT_TRUE(contains(plots, "  SUMMARIZE PLOTS\n"));
    EXPECT_TRUE(contains(plots, std::string(78, '-') + "\n"));
}

TEST(FormulasListings, AMeshMoverWithoutAConditionIsReportedPerEdge) {
    pfix::Problem p;
    JobRecord job;
    // The report goes to the job's log and not to the file passed to summarize_bcs, so the job
    // needs a log of its own and the listing's text is ignored further down.
    job.job_log = tmpfile();
    p.pd.job = &job;
    p.pd.MOVING = 1;
    Domain& d = *p.pd.domain;
    d.regions.clear();
    loop_region(d, line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    int u = p.variable("U");
    int m = p.variable("XM");
    p.pd.variables[m].moves = 1;
    NVector set;
    set.resize(2, 2);
    // The set has a condition for U and none for the mover XM.
    set[u] = p.f->bc_sets.list.add(num(1), bc_val, u, 0);
    const int s = p.f->bc_sets.find_or_add(set);
    // Edges 1 and 3 share the set, while 2 and 4 are given none; the expected two reports are for
    // the edges that have one.
    d.edges[1]->bcset = d.edges[3]->bcset = s;
    p.f->coupling.Create(2, 2, 0);
    p.f->coupling.fill(0);
    // Makes the equation of XM depend on U, which is what leads the report to name U's condition.
    p.f->coupling(m, u) = 1;
    listing([&](FILE* f) { p.f->summarize_bcs(f, false); });
    const std::string text = LogCapture::read_all(job.job_log);
    EXPECT_EQ(occurrences(text, "Mesh mover XM needs a Boundary condition on Edge"), 2) << text;
    EXPECT_TRUE(contains(text, "Edge 1.")) << text;
    EXPECT_TRUE(contains(text, "Edge 3.")) << text;
    EXPECT_TRUE(contains(text, "It is not uniquely defined by BC on U")) << text;
    // The job is declared after the problem and so is destroyed before it; clearing the pointer
    // keeps the problem from holding a dead record.
    p.pd.job = nullptr;
    fclose(job.job_log);
    job.job_log = nullptr;
}

TEST(FormulasListings, HeadingsOfSingleTreesAndFullTrees) {
    pfix::Problem p("CARTESIAN2", 2);
    int u = p.variable("U");
    int w = p.variable("W");
    tb::Owned t(bin(op::mulop, p.var(u), p.var(w)));
    ThreadLog log;
    // A region or second variable of 0 is left out of the heading. This call prints just the title
    // and [U], while the next one, with region 2 and w, gets the REGION prefix and both names.
    p.f->dbeqn(u, 0, 0, t, "GLOBAL SPATIAL EQUATION");
    p.f->dbeqn(u, 2, w, t, "VOLUME JACOBIAN");
    const std::string s = log.text();
    EXPECT_TRUE(contains(s, "GLOBAL SPATIAL EQUATION [U]\n")) << s;
    EXPECT_TRUE(contains(s, "REGION 2 VOLUME JACOBIAN [U][W]\n")) << s;

    const std::string plain = listing([&](FILE* f) { p.f->list_tree(f, t); });
    p.pd.FULLTREES = 1;
    const std::string full = listing([&](FILE* f) { p.f->list_tree(f, t); });
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(plain.rfind(" : ", 0), 0u) << plain;
    EXPECT_NE(plain, full);
    // With FULLTREES set the same tree is spread over several lines, hence more than one newline.
    EXPECT_GT(std::count(full.begin(), full.end(), '\n'), 1) << full;
}

} // namespace
