/*
 * Checks that a seed fixes the generator's whole sequence, that draws stay in [0, 1), and that one
 * instance can serve several threads. Expected values are compared exactly, so a change in the
 * order of the arithmetic shows up as well as a wrong constant. The tests also read the table and
 * the three integer states directly. The thread test gives one generator to several workers and
 * compares their pooled draws with those of a second generator seeded alike.
 */
#include "math/RanfGenerator.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/thread.h>

#include <algorithm>
#include <vector>

TEST(RanfGenerator, SequenceAfterSeed) {
    // Sequences of the three-generator scheme computed independently; the last
    // seed wraps when the increment is added in 32 bits.
    struct {
        uint32_t seed;
        double first[6];
    } cases[] = {
        {12345u,
         {0.83622635416161661, 0.48832468138528223, 0.47804485709492739, 0.47931252634644994,
          0.099250948018838797, 0.63400130137460176}},
        {0u,
         {0.018782754932633892, 0.16140579193560589, 0.62231670138934803, 0.10657683052333609,
          0.70745681638382607, 0.80497015892963664}},
        {4294967295u,
         {0.89452114730428134, 0.76538299041170565, 0.88859259752215047, 0.83180251194089283,
          0.00019885168157263988, 0.99921236312356443}},
    };
    RanfGenerator g;
    for (const auto& c : cases) {
        g.seed(c.seed);
        for (double want : c.first)
            EXPECT_EQ(g.ranf(), want) << "seed " << c.seed;
    }
}

TEST(RanfGenerator, ReproducibleAndInRange) {
    RanfGenerator a, b;
    a.seed(987654321u);
    // Draw from b first: seeding must restart the sequence from scratch.
    for (int i = 0; i < 50; i++)
        b.ranf();
    b.seed(987654321u);
    // Copied before the first draw, so the search below sees only what the seeding put in the
    // table.
    const std::vector<double> stored(a.table, a.table + RanfGenerator::kTableSize);
    const double first = a.ranf();
    EXPECT_NE(std::find(stored.begin(), stored.end(), first), stored.end())
        << "first deviate " << first << " is not a value stored by the seeding";
    EXPECT_EQ(b.ranf(), first);
    for (int i = 0; i < 100000; i++) {
        const double x = a.ranf();
        ASSERT_EQ(x, b.ranf()) << "draw " << i;
        ASSERT_GE(x, 0.0) << "draw " << i;
        ASSERT_LT(x, 1.0) << "draw " << i;
        ASSERT_LT(a.state1, 259200);
        ASSERT_LT(a.state2, 134456);
        ASSERT_LT(a.state3, 243000);
    }
    // The clock-seeded instances draw in range as well.
    for (int i = 0; i < 1000; i++) {
        const double x = program_ranf.ranf();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
    // A copy continues the same sequence independently.
    RanfGenerator c(a);
    // If copy and original shared state, these two calls would return successive values of one
    // sequence and differ.
    EXPECT_EQ(c.ranf(), a.ranf());
    EXPECT_EQ(c.ranf(), a.ranf());
}

namespace {

// Joinable, so the creator has to Wait for the thread and delete it. Until Wait returns, out
// belongs to the running thread.
class Drawer : public wxThread {
public:
    Drawer(RanfGenerator& g, int n) : wxThread(wxTHREAD_JOINABLE), gen(g), count(n) {}
    ExitCode Entry() override {
        out.reserve(count);
        for (int i = 0; i < count; i++)
            out.push_back(gen.ranf());
        return nullptr;
    }
    // Held by reference so that all workers advance the same generator; it must outlive them.
    RanfGenerator& gen;
    int count;
    std::vector<double> out;
};

} // namespace

TEST(RanfGenerator, ConcurrentDrawsShareOneSequence) {
    // Draws from several threads are serialised: together they are exactly the
    // single-thread sequence, each value handed out once.
    wxInitializer init;
    ASSERT_TRUE(init.IsOk());
    const int threads = 4, per_thread = 20000;
    RanfGenerator shared, single;
    shared.seed(4242u);
    single.seed(4242u);
    std::vector<Drawer*> drawers;
    for (int t = 0; t < threads; t++) {
        drawers.push_back(new Drawer(shared, per_thread));
        ASSERT_EQ(drawers.back()->Run(), wxTHREAD_NO_ERROR);
    }
    std::vector<double> all;
    for (Drawer* d : drawers) {
        d->Wait();
        all.insert(all.end(), d->out.begin(), d->out.end());
        delete d;
    }
    std::vector<double> want;
    for (int i = 0; i < threads * per_thread; i++)
        want.push_back(single.ranf());
    // The threads interleave in any order, so only the sorted lists of 4 * 20000 = 80000 values
    // can be compared. A lost or repeated draw still shows.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
    EXPECT_EQ(shared.ranf(), single.ranf());
}
