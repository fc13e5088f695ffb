// Plot objects: construction from the problem's options, replicas for eigenmodes,
// value ranges, logarithmic axes, the view line, set-up, and the kinds whose
// picture is not drawn in this build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "evaluation/Evaluator.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "trees/Tree.h"
#include "support/TestUtil.h"

namespace {

// Builds plots of every numbered kind over a bare job and problem record and checks the steps a
// plot goes through: construction, replication for a mode, value ranges, set-up and drawing. The
// problem record must carry its options before a plot is made, because construction copies them.
// The table of hooks is shared by the whole program, so it is saved when the fixture is built,
// emptied before a test and put back after it. Errors are collected as message texts, and log
// output goes to temporary files that are read back.
struct PlotObjects : ::testing::Test {
    JobRecord job;
    PDEData pd{&job, "t", "/tmp/", 1, false};
    // The records alone: the slots the rooms above fill at load stay empty here.
    PlotHooks saved = plot_hooks;
    void SetUp() override { plot_hooks = PlotHooks{}; }
    void TearDown() override { plot_hooks = saved; }

    // The result is null when there is no plot of that kind; the kinds test relies on this for 9
    // and 23.
    std::unique_ptr<Plot> make(int kind) { return std::unique_ptr<Plot>(make_plot(kind, &pd)); }
    static std::string error_of(const std::function<void()>& f) { return raised_error(f).message; }
};

TEST_F(PlotObjects, KindsCopyTheProblemsOptions) {
    // NOMINMAX has the opposite sense of the plot's own field: 1 here gives show_extremes 0 below.
    pd.NOTIPS = 1, pd.NOMINMAX = 1, pd.LOGLIMIT = 6, pd.CONTOURS = 20, pd.PENWIDTH = 3;
    for (int kind = 1; kind <= 22; ++kind) {
        auto p = make(kind);
        if (kind == 9) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr) << kind;
        EXPECT_EQ(p->kind, kind);
        EXPECT_EQ(p->notips, 1);
        EXPECT_EQ(p->show_extremes, 0);
        EXPECT_EQ(p->loglimit, 6);
        EXPECT_EQ(p->contours, 20);
        EXPECT_EQ(p->penwidth, 3);
        EXPECT_EQ(p->mode, 0);
        EXPECT_EQ(p->base, nullptr);
        // Exactly the kinds 13 to 19 are data exports, so the cast must succeed for these and fail
        // for the others.
        EXPECT_EQ(dynamic_cast<DataExport*>(p.get()) != nullptr, kind >= 13 && kind <= 19);
    }
    EXPECT_EQ(make(23), nullptr);
}

TEST_F(PlotObjects, ReplicaCopiesOptionsAndDataForItsMode) {
    auto p = make(plot_kind::contour);
    // Both plots only point to this local domain. It is destroyed before p, so a plot must neither
    // free it nor use it in its destructor.
    PlotBase base(&pd, 1);
    p->base = &base;
    p->paint = 1, p->log_bits = 4, p->export_flag = 1, p->list_position = 3;
    p->pictures[Plot::png] = {1024, 2};
    p->file_name.set("out.txt");
    p->titles.append("u");
    p->expressions.push(new Tree(2.5));
    p->legends.append("u");
    p->range_trees[1] = new Tree(9.0);
    p->reports.emplace_back();
    p->reports.back().name.set("a");
    p->reports.back().values.push(new Tree(1.0));
    p->levels.push(0.5);
    p->view.set_angles(2, 30, 40);
    std::unique_ptr<Plot> r(p->replicate(3));
    EXPECT_EQ(r->kind, plot_kind::contour);
    EXPECT_EQ(r->mode, 3);
    EXPECT_EQ(r->source, p.get());
    EXPECT_EQ(r->base, &base);
    EXPECT_EQ(r->paint, 1);
    EXPECT_EQ(r->log_bits, 4);
    EXPECT_EQ(r->export_flag, 1);
    EXPECT_EQ(r->list_position, 3);
    EXPECT_EQ(r->pictures[Plot::png].size, 1024);
    EXPECT_EQ(r->pictures[Plot::png].value, 2);
    EXPECT_STREQ(r->file_name.c_str(), "out.txt");
    EXPECT_STREQ(r->titles[1].c_str(), "u");
    ASSERT_EQ(r->expressions.length(), 1);
    EXPECT_NE(r->expressions[1], p->expressions[1]); // its own copy
    EXPECT_TRUE(Tree::equal(r->expressions[1], p->expressions[1]));
    ASSERT_NE(r->range_trees[1], nullptr);
    // Trees are copied in depth, so that each plot can free its own and a change to one constant
    // does not reach the other plot.
    EXPECT_NE(r->range_trees[1], p->range_trees[1]);
    ASSERT_EQ(r->reports.size(), 1u);
    EXPECT_NE(r->reports[0].values[1], p->reports[0].values[1]);
    EXPECT_EQ(r->levels[1], 0.5);
    // The first argument of set_angles is the distance factor, 2 here.
    EXPECT_EQ(r->view.distance_factor, 2);

    auto h = make(plot_kind::history);
    // Members that exist only in the derived class have to survive replication too, which a copy
    // of the common part alone would lose.
    static_cast<HistoryPlot&>(*h).axis = 'S';
    static_cast<HistoryPlot&>(*h).abscissa = new Tree(1.0);
    std::unique_ptr<Plot> hr(h->replicate(2));
    EXPECT_EQ(static_cast<HistoryPlot&>(*hr).axis, 'S');
    EXPECT_NE(static_cast<HistoryPlot&>(*hr).abscissa, static_cast<HistoryPlot&>(*h).abscissa);

    auto mesh = make(plot_kind::mesh3dview);
    // The delete is there for the case that no error comes: a replica returned by mistake would
    // otherwise leak.
    EXPECT_NE(
        error_of([&] { delete mesh->replicate(2); }).find("Unknown plot kind in Plot::replicate"),
        std::string::npos);
}

TEST_F(PlotObjects, RangerWidensNearlyConstantAndZeroFieldsAndCutsLogAxes) {
    auto p = make(plot_kind::contour);
    PlotRange r;
    r.data_min = 100, r.data_max = 100.001;
    // g = 100.001; the spread 0.001 is below g * 1e-4: +-g * 5e-5 about the centre,
    // and 2 + int(32 * 0.001 / (g * 1e-4)) = 5 levels.
    EXPECT_EQ(p->ranger(r, 32), 5);
    EXPECT_NEAR(r.low, 100.0005 - 100.001 * 5e-5, 1e-9);
    EXPECT_NEAR(r.high, 100.0005 + 100.001 * 5e-5, 1e-9);

    PlotRange zero;
    zero.data_min = 0, zero.data_max = 0;
    // With both extremes 0 there is no magnitude to scale a margin by, so the range becomes -1 to
    // 1 and all 32 levels stay.
    EXPECT_EQ(p->ranger(zero, 32), 32);
    EXPECT_EQ(zero.low, -1);
    EXPECT_EQ(zero.high, 1);

    PlotRange wide;
    wide.data_min = 1e-10, wide.data_max = 100;
    // The limit counts decades below the maximum: 100 / 10^3 = 0.1. It has no effect until the
    // axis bit is set, which is why the first call keeps 1e-10.
    p->loglimit = 3;
    EXPECT_EQ(p->ranger(wide, 32), 32);
    EXPECT_EQ(wide.low, 1e-10); // a linear axis keeps the data
    p->log_bits = 4;
    PlotRange logged;
    logged.data_min = 1e-10, logged.data_max = 100;
    p->ranger(logged, 32);
    EXPECT_NEAR(logged.low, 0.1, 1e-15); // the top three decades
    // Elevations read the y bit.
    auto e = make(plot_kind::elevation);
    // Bit 2 stands for y and bit 4 for z. A contour's values lie on z, an elevation's on y, so the
    // same data needs a different bit here.
    e->loglimit = 3, e->log_bits = 2;
    PlotRange er;
    er.data_min = 1e-10, er.data_max = 100;
    e->ranger(er, 32);
    EXPECT_NEAR(er.low, 0.1, 1e-15);

    // The log bit and the limit of 3 are still set on this plot, yet a fixed range is neither
    // trimmed to three decades nor widened to the data's -5 to 5.
    p->fixed_range = 1;
    PlotRange fixed;
    fixed.low = 0, fixed.high = 1, fixed.data_min = -5, fixed.data_max = 5;
    EXPECT_EQ(p->ranger(fixed, 7), 7);
    EXPECT_EQ(fixed.low, 0);
    EXPECT_EQ(fixed.high, 1);
}

TEST_F(PlotObjects, NonPositiveLogAxesRevertToLinear) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    set_log_file(log, true);
    auto p = make(plot_kind::elevation);
    // All three axes start logarithmic: 1 for x, 2 for y, 4 for z.
    p->log_bits = 7;
    // x = -1 clears bit 1, so 7 becomes 6. The z value of 0 is not positive either, but an axis
    // count of 2 keeps it from being looked at.
    p->check_logs(-1, 0.5, 0, 2); // x reverts; z is beyond the axis count
    EXPECT_EQ(p->log_bits, 6);
    // Zero counts as non-positive: y = 0 clears bit 2 and z = -3 clears bit 4, which takes 6 to 0.
    p->check_logs(1, 0, -3, 3);
    EXPECT_EQ(p->log_bits, 0);
    // The log has to be detached before the file is closed, or later messages would go to a closed
    // stream.
    set_log_file(nullptr, false);
    std::rewind(log);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, log))
        text += buf;
    std::fclose(log);
    EXPECT_NE(text.find("Negative X (-1) reverts to Linear scale"), std::string::npos) << text;
    EXPECT_NE(text.find("Negative Y (0) reverts to Linear scale"), std::string::npos) << text;
    EXPECT_NE(text.find("Negative Z (-3) reverts to Linear scale"), std::string::npos) << text;
}

TEST_F(PlotObjects, ViewLineAndQuotedNames) {
    ViewPoint v;
    v.set_eye_xy(1.5, -2, 30);
    BString line;
    Plot::view_string(line, v);
    EXPECT_STREQ(line.c_str(), "viewpoint(1.5,-2,30)");
    // A plain name stays bare; an operator or parentheses bring the quotes.
    EXPECT_STREQ(Plot::quoted_name("u"), "u");
    EXPECT_STREQ(Plot::quoted_name("u+v"), "\"u+v\"");
    EXPECT_STREQ(Plot::quoted_name("dx(u)"), "\"dx(u)\"");
}

TEST_F(PlotObjects, SetupNeedsADomainAndANonZeroRange) {
    auto p = make(plot_kind::contour);
    EXPECT_NE(error_of([&] { p->plot_setup(true, nullptr, nullptr); }).find("No Pbase!"),
              std::string::npos);
    // Start the count from a known value, whatever the failed call above did to it.
    p->sequence = 0;
    PlotBase base(&pd, 1);
    base.pbinit(101, 1, TextLoc());
    p->base = &base;
    // One expression gives one entry in ranges.
    p->expressions.push(new Tree(1.0));
    p->plot_setup(true, nullptr, nullptr);
    EXPECT_EQ(p->sequence, 1);
    p->plot_setup(false, nullptr, nullptr); // unrecorded: the count stays
    EXPECT_EQ(p->sequence, 1);
    ASSERT_EQ(p->ranges.size(), 1u);
    // Without range trees the limits start inverted, so the first data value met can become both
    // the minimum and the maximum.
    EXPECT_EQ(p->ranges[0].low, 1e300);
    EXPECT_EQ(p->ranges[0].high, -1e300);

    Evaluator e;
    p->range_trees[0] = new Tree(-2.0);
    p->range_trees[1] = new Tree(3.0);
    p->plot_setup(true, &e, nullptr);
    EXPECT_EQ(p->ranges[0].low, -2);
    EXPECT_EQ(p->ranges[0].high, 3);
    // The upper limit is changed in place to equal the lower one, -2, which leaves a range of no
    // width.
    Tree::set_constant(p->range_trees[1], -2.0);
    EXPECT_EQ(error_of([&] { p->plot_setup(true, &e, nullptr); }), "Zero Range Specified!");

    // A plot of an eigenmode needs the mode's solution.
    p->mode = 2;
    // The range is still of zero width here, so the missing mode has to be noticed before the
    // range is refused.
    EXPECT_NE(error_of([&] { p->plot_setup(true, &e, nullptr); }).find("not available"),
              std::string::npos);
}

TEST_F(PlotObjects, KindsWithoutAPictureLogOnceAndGoOn) {
    job.job_log = std::tmpfile();
    ASSERT_NE(job.job_log, nullptr);
    PlotBase base(&pd, 1);
    base.pbinit(101, 1, TextLoc());
    for (int kind : {plot_kind::contour, plot_kind::history, plot_kind::glsurface}) {
        auto p = make(kind);
        p->number = 4;
        p->base = &base;
        p->do_plot(true, nullptr, nullptr);
        p->do_plot(true, nullptr, nullptr);
        // Both calls count as recorded plots although the notice is written only for the first.
        EXPECT_EQ(p->sequence, 2);
    }
    std::rewind(job.job_log);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, job.job_log))
        text += buf;
    std::fclose(job.job_log);
    // The record outlives the closed file, so its pointer is cleared before more plots run on the
    // same job.
    job.job_log = nullptr;
    auto count = [&](const std::string& s) {
        int n = 0;
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Plot 4 (CONTOUR, kind 6) not drawn in this build"), 1) << text;
    EXPECT_EQ(count("Plot 4 (HISTORY, kind 10) not drawn in this build"), 1) << text;
    EXPECT_EQ(count("Plot 4 (GLSURFACE, kind 22) not drawn in this build"), 1) << text;

    // A text export without its room stops with what is missing; data exports alike.
    auto c = make(plot_kind::contour);
    c->base = &base;
    c->export_flag = 1;
    // The job log is gone by now, so the notice is marked as already given.
    c->not_drawn_logged = 1;
    EXPECT_NE(error_of([&] { c->do_plot(true, nullptr, nullptr); }).find("Text exports"),
              std::string::npos);
    // This plot has no domain. The message about data exports must therefore come before the
    // set-up that would complain about the missing domain.
    auto x = make(plot_kind::vtk);
    EXPECT_NE(error_of([&] {
                  x->do_plot(true, nullptr, nullptr);
              }).find("Data exports (VTK, kind 17) are not available in this build"),
              std::string::npos);
}

} // namespace
