// The decisions of the step control apart from the solves: the verdict on a
// solved step with the next step, the start-up's verdict, the proposal
// factor and the halt threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "timestep/StepControl.h"

namespace {

struct JudgeCase {
    const char* what;
    double g;      // the proposal, in units of dt
    double smooth; // dt_smooth before, in units of dt
    bool cut;
    double max_step;
    bool retry;
    double next; // the retry step or the next step, in units of dt
};

TEST(StepControl, VerdictsOnASolvedStep) {
    const JudgeCase cases[] = {
        {"far too large an error retries at a tenth", 0.01, 1, false, 0, true, 0.1},
        {"a proposal below 0.7 dt retries with it", 0.5, 1, false, 0, true, 0.5},
        {"0.95 dt: accepted, the step stays", 0.95, 1, false, 0, false, 1},
        {"0.75 dt smooths below CUTDT: the smoothed step", 0.75, 1, false, 0, false, 0.95},
        {"just above GROWDT, smoothing below it: the step stays", 1.03, 1, false, 0, false, 1},
        {"growth is clipped at 1.25", 10, 1, false, 0, false, 1.25},
        {"moderate growth follows the smoothed step", 2, 1, false, 0, false, 1.2},
        {"a cut step proposes itself", 10, 1, true, 0, false, 1},
        {"the maximum step bounds the proposal", 10, 1, false, 1.1, false, 1.1},
        {"a non-finite proposal retries at a tenth", NAN, 1, false, 0, true, 0.1},
    };
    StepControl::Settings s;
    const double dt = 0.02;
    for (const JudgeCase& c : cases) {
        double smooth = c.smooth * dt;
        bool cut = c.cut;
        s.max_step = c.max_step * dt;
        const StepControl::Verdict v = StepControl::judge(s, dt, dt, c.g * dt, 1e-3, smooth, cut);
        EXPECT_EQ(v.retry, c.retry) << c.what;
        EXPECT_NEAR(v.dt / dt, c.next, 1e-12) << c.what;
        if (c.retry) {
            EXPECT_TRUE(cut) << c.what;
        }
    }
}

TEST(StepControl, ANonFiniteEstimateIsNeverAccepted) {
    StepControl::Settings s;
    double smooth = 1;
    bool cut = false;
    for (double E : {(double)NAN, (double)INFINITY}) {
        const double g = StepControl::factor(s, E);
        const StepControl::Verdict v = StepControl::judge(s, 1, 1, g, E, smooth, cut);
        EXPECT_TRUE(v.retry) << E;
        EXPECT_DOUBLE_EQ(v.dt, 0.1) << E;
    }
}

TEST(StepControl, FixedStepsNeitherRetryNorGrow) {
    StepControl::Settings s;
    s.fixdt = true;
    s.max_step = 0.5;
    double smooth = 1;
    bool cut = false;
    for (double g : {0.01, 1.0, 100.0}) {
        const StepControl::Verdict v = StepControl::judge(s, 1, 1, g, 50, smooth, cut);
        EXPECT_FALSE(v.retry);
        EXPECT_DOUBLE_EQ(v.dt, 1);
    }
    EXPECT_DOUBLE_EQ(smooth, 1);
}

TEST(StepControl, ProposalFactorIsTheRootOfTheErrorRatio) {
    StepControl::Settings s;
    s.terrlim = 1e-3;
    EXPECT_NEAR(StepControl::factor(s, 16e-3), 0.5, 1e-14); // fourth root
    s.tpower = 2;
    EXPECT_NEAR(StepControl::factor(s, 4e-3), 0.5, 1e-14);
    s.tpower = 3;
    EXPECT_NEAR(StepControl::factor(s, 8e-3), 0.5, 1e-14);
    s.tpower = 5;
    EXPECT_NEAR(StepControl::factor(s, 32e-3), 0.5, 1e-14);
    EXPECT_DOUBLE_EQ(StepControl::factor(s, 0), 1.1 * s.growdt);
}

TEST(StepControl, StartupVerdictsByTheErrorRatio) {
    StepControl::Settings s;
    s.terrlim = 1e-3;
    const double d = 0.01;
    struct {
        double ratio; // E / TERRLIM
        bool retry;
        double next; // in units of d
    } cases[] = {{0, false, 1},    {0.5, false, 1},  {1, false, 1},   {2.25, false, 2.0 / 3},
                 {4, false, 0.5},  {4.5, true, 0.5}, {99, true, 0.5}, {101, true, 0.1},
                 {1e4, true, 0.1}, {NAN, true, 0.1}};
    for (const auto& c : cases) {
        const StepControl::Verdict v = StepControl::startup(s, d, c.ratio * s.terrlim);
        EXPECT_EQ(v.retry, c.retry) << c.ratio;
        EXPECT_NEAR(v.dt / d, c.next, 1e-12) << c.ratio;
    }
    s.fixdt = true;
    const StepControl::Verdict v = StepControl::startup(s, d, 1e3);
    EXPECT_FALSE(v.retry);
    EXPECT_DOUBLE_EQ(v.dt, d);
}

TEST(StepControl, HaltThreshold) {
    EXPECT_EQ(StepControl::halt(1e-3, 1e-2, -1, 1e-9), nullptr);
    const char* m = StepControl::halt(1e-12, 1e-2, -1, 1e-9);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(std::string(m).find("You may have a temporal discontinuity"), std::string::npos);
    EXPECT_NE(std::string(m).find("in the TIME section."), std::string::npos);
    // The TIME section's HALT replaces DTCUTLIMIT.
    EXPECT_STREQ(StepControl::halt(1e-3, 1e-2, 2e-3, 1e-9),
                 "Timestep has fallen below halt threshold!");
    EXPECT_EQ(StepControl::halt(1e-12, 1e-2, 1e-13, 1e-9), nullptr);
}

// Accepted steps within ten times the threshold halt on the hundredth in a
// row; a step beyond it starts the count again.  The threshold is the HALT
// when given, else DTCUTLIMIT times the first step.
TEST(StepControl, StepsPinnedNearTheThresholdHalt) {
    const struct {
        double near, beyond, halt_step;
    } cases[] = {{9.9e-11, 1.1e-10, -1}, {9.9e-3, 1.1e-2, 1e-3}};
    for (const auto& c : cases) {
        int count = 0;
        for (int k = 1; k < StepControl::pinned_limit; k++)
            ASSERT_FALSE(StepControl::pinned(c.near, 1e-2, c.halt_step, 1e-9, count)) << k;
        // A step beyond ten times the threshold starts the count again.
        EXPECT_FALSE(StepControl::pinned(c.beyond, 1e-2, c.halt_step, 1e-9, count));
        EXPECT_EQ(count, 0);
        for (int k = 1; k < StepControl::pinned_limit; k++)
            ASSERT_FALSE(StepControl::pinned(c.near, 1e-2, c.halt_step, 1e-9, count)) << k;
        EXPECT_TRUE(StepControl::pinned(c.near, 1e-2, c.halt_step, 1e-9, count));
    }
}

} // namespace

namespace {

TEST(StepControl, StepsLandOnPlotAndCriticalTimes) {
    const double none = 10; // next_plot_time answers ENDTIME when nothing is pending
    struct {
        const char* what;
        double tp;
        std::vector<double> critical;
        double max_step;
        double dt, dt_next;
        bool target;
        size_t left;
    } cases[] = {
        {"nothing ahead", none, {}, 0, 0.1, 0.1, false, 0},
        {"a plot time 1.2 steps ahead is stretched to", 1.12, {}, 0, 0.12, 0.1, true, 0},
        {"a plot time 1.3 steps ahead waits", 1.13, {}, 0, 0.1, 0.1, false, 0},
        {"a critical time 0.5 steps ahead shortens the step",
         none,
         {1.05, 2},
         0,
         0.05,
         0.1,
         true,
         1},
        {"a critical time at t(n) is dropped without shortening",
         none,
         {1.0},
         0,
         0.1,
         0.1,
         false,
         0},
        {"the maximum step bounds the step and the next one", none, {}, 0.08, 0.08, 0.08, false, 0},
    };
    for (auto& c : cases) {
        double dt_next = 0.1;
        std::vector<double> critical = c.critical;
        const StepControl::Plan p = StepControl::plan(1.0, dt_next, c.tp, critical, c.max_step);
        EXPECT_NEAR(p.dt, c.dt, 1e-12) << c.what;
        EXPECT_NEAR(dt_next, c.dt_next, 1e-12) << c.what;
        EXPECT_EQ(p.target, c.target) << c.what;
        EXPECT_EQ(critical.size(), c.left) << c.what;
    }
}

TEST(StepControl, TheSizeResumesAfterAFittedStep) {
    double dt_next = 0.1;
    std::vector<double> critical;
    const StepControl::Plan p = StepControl::plan(1.0, dt_next, 1.12, critical, 0);
    // The proposal for the stretched step is not smaller than the stretch: back to 0.1.
    EXPECT_DOUBLE_EQ(StepControl::next_step(dt_next, 0.125, p, false), 0.1);
    // A smaller proposal is taken.
    EXPECT_DOUBLE_EQ(StepControl::next_step(dt_next, 0.09, p, false), 0.09);
    // An unfitted step takes its proposal; FIXDT keeps the step.
    const StepControl::Plan free = StepControl::plan(1.0, dt_next, 10, critical, 0);
    EXPECT_DOUBLE_EQ(StepControl::next_step(dt_next, 0.125, free, false), 0.125);
    EXPECT_DOUBLE_EQ(StepControl::next_step(dt_next, 0.125, free, true), 0.1);
}

} // namespace
