/*
 * Checks the stack of function names behind the error tracebacks, from direct enter and leave
 * calls up to the scope guards. Names fill the array from its high end downwards, so top is the
 * index of the newest entry and falls as the stack grows. The stack keeps the pointers it is given
 * and tells names apart by address, so the strings must outlive their entries. The guards enter a
 * name at the start of a scope and leave it at the end, where an entry out of order is noticed.
 */
#include "runtime/TraceStack.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

namespace {

int count_lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// Names with stable addresses for stacks built in the tests.
std::vector<std::string> make_names(int n, size_t width) {
    // Callers take c_str() only once the vector is complete and leave it unchanged afterwards,
    // because growth could move the short strings and leave the stack with dangling pointers.
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        std::string s = "Name" + std::to_string(i) + "::fn";
        if (s.size() < width) s.append(width - s.size(), 'x');
        v.push_back(s);
    }
    return v;
}

} // namespace

TEST(TraceStack, FirstEnterGrowsToOneBlock) {
    TraceStack st;
    // A stack that was never entered reports the lack of data, while one that was used and emptied
    // gives an empty text.
    EXPECT_STREQ(st.traceback(10), "*NO TRACEBACK DATA*");
    st.enter("A::a");
    EXPECT_EQ(st.capacity, 64);
    // The first name goes into the last of the 64 places, index 63.
    EXPECT_EQ(st.top, 63);
    EXPECT_STREQ(st.names[63], "A::a");
    st.leave(st.names[63]);
    EXPECT_STREQ(st.traceback(10), "") << "an emptied stack gives an empty text";
}

TEST(TraceStack, GrowthKeepsOrderAndOverflowStopsAt8192) {
    LogCapture log;
    TraceStack st;
    std::vector<std::string> names = make_names(TraceStack::max_entries, 0);
    for (int i = 0; i < TraceStack::max_entries; ++i) {
        st.enter(names[i].c_str());
        // i = 64 is the 65th name and the first that doesn't fit in 64 places. The old entries
        // move to the upper half of the new 128, so names[0] goes from index 63 to 127 and
        // names[63] from 0 to 64; the new name takes index 63.
        if (i == 64) {
            EXPECT_EQ(st.capacity, 128);
            EXPECT_EQ(st.top, 63);
            EXPECT_EQ(st.names[64], names[63].c_str());
            EXPECT_EQ(st.names[127], names[0].c_str());
        }
    }
    EXPECT_EQ(st.depth(), 8192);
    EXPECT_EQ(st.capacity, 8192);
    try {
        st.enter("One::more");
        FAIL();
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "TRACEBACK OVERFLOW.");
        EXPECT_EQ(e.category, stop_exec);
    }
    // The refused entry must leave the stack as it was, or the leave calls below would no longer
    // match.
    EXPECT_EQ(st.depth(), 8192);
    EXPECT_EQ(st.newest(), names.back().c_str());
    for (int i = TraceStack::max_entries - 1; i >= 0; --i)
        st.leave(names[i].c_str());
    EXPECT_EQ(st.depth(), 0);
}

TEST(TraceStack, RepeatsCollapse) {
    TraceStack st;
    const char* f = "Test::f";
    const char* g = "Test::g";
    const char* h = "Test::h";
    st.enter(h);
    for (int i = 0; i < 3; ++i)
        st.enter(f);
    st.enter(g);
    // The count takes the place of the five dashes, three digits wide, so the lines stay aligned.
    EXPECT_STREQ(st.traceback(10),
                 "-----Called from Test::g\n(  3)Called from Test::f\n-----Called from Test::h\n");
    // Equal text at another address is another name.
    std::string copy = "Test::g";
    st.enter(copy.c_str());
    // Four lines: the copy, g, the three collapsed f and h. Were names compared by text, the two g
    // entries would merge and leave three.
    EXPECT_EQ(count_lines(st.traceback(10)), 4);
}

TEST(TraceStack, TracebackHoldsNPlusOneLines) {
    TraceStack st;
    std::vector<std::string> names = make_names(20, 0);
    for (auto& n : names)
        st.enter(n.c_str());
    std::string t = st.traceback(10);
    // An argument of 10 gives 11 lines, Name19 down to Name9.
    EXPECT_EQ(count_lines(t), 11);
    EXPECT_EQ(t.rfind("-----Called from Name19::fn\n", 0), 0u);
    EXPECT_NE(t.find("-----Called from Name9::fn\n"), std::string::npos);
    EXPECT_EQ(t.find("Name8::fn"), std::string::npos);
    EXPECT_EQ(count_lines(st.traceback(3)), 4);
}

TEST(TraceStack, TracebackCutsAtTheTextSize) {
    // 200-character names make 218-character lines: four fit in 1023, five do not.
    TraceStack st;
    std::vector<std::string> names = make_names(12, 200);
    for (auto& n : names)
        st.enter(n.c_str());
    std::string t = st.traceback(10);
    EXPECT_EQ(count_lines(t), 4);
    // Four lines take 872 characters and a fifth would make 1090. The cut falls between lines, so
    // the text still ends with a line end.
    EXPECT_EQ(t.size(), 4u * 218u);
    EXPECT_EQ(t.back(), '\n');

    // A line of exactly 1023 characters fits, one of 1024 does not.
    std::string fits(1023 - 18, 'a'), over(1024 - 18, 'b');
    TraceStack one;
    one.enter(fits.c_str());
    // The 18 characters around a name are the 17 of "-----Called from " and the line end, so a
    // name of 1005 makes a line of 1023.
    EXPECT_EQ(strlen(one.traceback(10)), 1023u);
    TraceStack two;
    two.enter(over.c_str());
    // A line that doesn't fit is dropped whole and not shortened, even when it is the newest and
    // only one.
    EXPECT_STREQ(two.traceback(10), "");
}

TEST(TraceStack, ChainLine) {
    FILE* f = tmpfile();
    TraceStack empty;
    empty.chain(f, 5);
    TraceStack st;
    st.enter("A::a");
    st.enter("B::b");
    st.enter("B::b");
    // Unlike the traceback, the chain doesn't collapse repeats, and its limit counts entries: with
    // 2, both places go to B::b and A::a is left out.
    st.chain(f, 5);
    st.chain(f, 2);
    std::vector<std::string> names = make_names(10, 300);
    for (auto& n : names)
        st.enter(n.c_str());
    st.chain(f, 10);
    std::string out = LogCapture::read_all(f);
    fclose(f);
    std::string expect = "*NO TRACEBACK DATA*\n<-B::b <-B::b <-A::a \n<-B::b <-B::b \n";
    ASSERT_EQ(out.substr(0, expect.size()), expect);
    std::string last = out.substr(expect.size());
    // An entry is "<-", 300 characters and a space. Three take 909, a fourth would reach 1212; the
    // extra 1 is the line end.
    EXPECT_EQ(last.size(), 3u * 303u + 1u) << "three 303-character entries fit below 1024";
}

TEST(TraceStack, MismatchRaisesAndKeepsNewest) {
    LogCapture log;
    TraceStack st;
    const char* f = "Test::f";
    const char* g = "Test::g";
    st.enter(f);
    st.enter(g);
    try {
        st.leave(f);
        FAIL();
    } catch (RTException& e) {
        char expect[512];
        // The message gives the addresses besides the names, since a mismatch is decided by
        // address and the two texts could look the same.
        snprintf(expect, sizeof expect,
                 "STACK ERROR LEAVING %p(%p)Test::f\nTOP ENTRY IS (%p)Test::g",
                 static_cast<void*>(&st), static_cast<const void*>(f), static_cast<const void*>(g));
        EXPECT_STREQ(e.message, expect);
        EXPECT_EQ(e.category, stop_exec);
    }
    // A failed leave removes nothing, so the stack still shows the state that caused the error.
    EXPECT_EQ(st.newest(), g);
    EXPECT_EQ(st.depth(), 2);
    EXPECT_NE(log.text().find("UNCLE: STACK ERROR LEAVING"), std::string::npos);

    TraceStack empty;
    empty.enter(f);
    empty.leave(f);
    EXPECT_THROW(empty.leave(f), RTException) << "leaving an empty stack is a mismatch";
}

TEST(TraceStack, GuardOnTheMainThread) {
    LogCapture log;
    TraceStack* st = thread_context()->trace;
    const int depth0 = st->depth();
    const char* name = "GuardTest::outer";
    {
        TRACE_FN(name);
        EXPECT_EQ(st->newest(), name);
        EXPECT_EQ(st->depth(), depth0 + 1);
        {
            TRACE_FN_HINT("GuardTest::inner", 0);
            EXPECT_EQ(st->depth(), depth0 + 2);
        }
    }
    EXPECT_EQ(st->depth(), depth0);

    // A stray entry found on normal exit raises from the guard and stays newest.
    const char* stray = "GuardTest::stray";
    try {
        // The guard leaves its scope with the stray name on top, so its destructor raises, and the
        // handler below catches it.
        TRACE_FN("GuardTest::leaver");
        st->enter(stray);
    } catch (RTException& e) {
        EXPECT_NE(std::string(e.message).find("TOP ENTRY IS"), std::string::npos);
    }
    EXPECT_EQ(st->newest(), stray);
    st->leave(stray);
    // The failed leave kept both entries, so they are removed by hand, newest first, to give the
    // main thread its stack back.
    st->leave(st->newest()); // the guard's own entry
    EXPECT_EQ(st->depth(), depth0);

    // While an exception unwinds, the guard logs and repairs instead of raising.
    try {
        TRACE_FN("GuardTest::outer2");
        {
            TRACE_FN("GuardTest::unwinding");
            st->enter(stray);
            // The inner guard meets the stray entry while the int is in flight. A second exception
            // from its destructor would end the process, so it logs the mismatch and drops the
            // entries down to and including its own; the outer guard then finds its name on top
            // and the depth returns to depth0.
            throw 42;
        }
    } catch (int) {
    }
    EXPECT_EQ(st->depth(), depth0);
    std::string l = log.text();
    EXPECT_NE(l.find(")GuardTest::unwinding\nTOP ENTRY IS ("), std::string::npos) << l;
}

TEST(TraceStack, CopyAndDump) {
    TraceStack st;
    st.enter("A::a");
    st.enter("B::b");
    TraceStack c(st);
    EXPECT_EQ(c.capacity, st.capacity);
    EXPECT_EQ(c.top, st.top);
    EXPECT_NE(c.names, st.names);
    // The copy has its own array but the same name pointers, so the names must outlive both
    // stacks.
    EXPECT_EQ(c.names[c.top], st.names[st.top]);
    EXPECT_NE(c.text, st.text);
    FILE* f = tmpfile();
    c.dump(f);
    // A null file is accepted and writes nothing, which is why the expected text below holds only
    // one dump.
    c.dump(nullptr);
    std::string out = LogCapture::read_all(f);
    fclose(f);
    char table[64];
    snprintf(table, sizeof table, "Table %p\n", static_cast<void*>(&c));
    EXPECT_EQ(out, std::string("-----Called from B::b\n-----Called from A::a\n") + table);
}
