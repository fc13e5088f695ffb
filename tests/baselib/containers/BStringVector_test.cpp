#include "containers/BStringVector.h"
#include "runtime/RTException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

void fill(BStringVector& v, int n, const char* prefix = "n") {
    for (int i = 1; i <= n; ++i)
        v.append((prefix + std::to_string(i)).c_str());
}

std::string joined(const BStringVector& v) {
    std::string s;
    for (int i = 1; i <= v.length; ++i)
        s += std::string(i > 1 ? "," : "") + v[i].c_str();
    return s;
}

TEST(BStringVector, GrowthRule) {
    BStringVector v;
    EXPECT_EQ(v.capacity, 0);
    v.append("a");
    EXPECT_EQ(v.capacity, 10);

    BStringVector w;
    w.create(4, 4);
    for (int i = 1; i <= 4; ++i)
        w[i].set("x");
    const char* kept = w[2].text;
    EXPECT_EQ(w.append("fifth"), 5);
    EXPECT_EQ(w.capacity, 15);  // 4 * 5 / 4 + 10
    EXPECT_EQ(w[2].text, kept); // entries move their buffers
    EXPECT_STREQ(w[5].c_str(), "fifth");

    // Appending one of its own entries while growing.
    for (int i = 6; i <= 15; ++i)
        w.append("y");
    EXPECT_EQ(w.append(w[5]), 16);
    EXPECT_EQ(w.capacity, 28);
    EXPECT_STREQ(w[16].c_str(), "fifth");
    EXPECT_EQ(BStringVector::grown_capacity(100), 135);
}

TEST(BStringVector, CreateResizeCopy) {
    BStringVector v;
    v.create(2, 5);
    EXPECT_EQ(v.length, 2);
    EXPECT_EQ(v.capacity, 5);
    v[1].set("a");
    v[2].set("b");
    v.resize(1, 0); // reduced length keeps the texts
    EXPECT_EQ(v.capacity, 5);
    v.resize(2, 0);
    EXPECT_STREQ(v[2].c_str(), "b");
    v.resize(8, 0);
    EXPECT_EQ(v.capacity, 8);
    EXPECT_STREQ(v[1].c_str(), "a");
    EXPECT_STREQ(v[2].c_str(), "b");
    EXPECT_EQ(v[8].length, 0);

    BStringVector c;
    c.copy(v);
    EXPECT_EQ(c.length, 8);
    EXPECT_EQ(c.capacity, 8);
    EXPECT_STREQ(c[2].c_str(), "b");
    EXPECT_NE(c[2].text, v[2].text);
    BStringVector d(c);
    EXPECT_EQ(joined(d), joined(v));

    EXPECT_THROW(v[9], RTException);
    EXPECT_THROW(v[-1], RTException);
    EXPECT_THROW(v.create(-1, 0), RTException);
}

TEST(BStringVector, EnterFindMergeRemove) {
    BStringVector v;
    v.append("a");
    v.append("b");
    v.append("");
    v.append("d");
    EXPECT_EQ(v.enter(BString("b")), 2);
    EXPECT_EQ(v.length, 4);
    EXPECT_EQ(v.enter(BString("c")), 3); // first empty entry
    EXPECT_EQ(joined(v), "a,b,c,d");
    EXPECT_EQ(v.enter(BString("e")), 5);

    EXPECT_EQ(v.find(BString("d")), 4);
    EXPECT_EQ(v.find(BString("D")), 0);
    EXPECT_EQ(v.ifind(BString("D")), 4);

    BStringVector other;
    other.append("c");
    other.append("f");
    other.append("a");
    v.merge(other);
    EXPECT_EQ(joined(v), "a,b,c,d,e,f");
    v.merge(v);
    EXPECT_EQ(joined(v), "a,b,c,d,e,f");

    v.remove(2);
    EXPECT_EQ(joined(v), "a,c,d,e,f");
    EXPECT_EQ(v[6].length, 0); // the vacated last entry is empty
    v.remove(5);
    v.remove(0);
    v.remove(5);
    EXPECT_EQ(joined(v), "a,c,d,e");
}

TEST(BStringVector, ReleaseWithAndWithoutTexts) {
    BStringVector v;
    fill(v, 3);
    v.release(true);
    EXPECT_EQ(v.length, 0);
    EXPECT_EQ(v.capacity, 0);
    v.append("again");
    EXPECT_EQ(v.length, 1);

    // Entries pointing at texts owned elsewhere are forgotten, not freed.
    static char shared[] = "shared";
    BStringVector b;
    b.create(2, 0);
    b[1].text = shared;
    b[1].length = 6;
    b[1].limit = 6;
    b.release(false);
    EXPECT_STREQ(shared, "shared");
}

TEST(BStringVector2, CreateResizeRelease) {
    BStringVector2 t;
    t.Create(2, 0);
    EXPECT_EQ(t.length, 2);
    EXPECT_EQ(t.capacity, 2);
    fill(t[1], 3, "a");
    fill(t[2], 2, "b");
    const char* kept = t[1][1].text;
    t.Resize(5, 0);
    EXPECT_EQ(t.capacity, 5);
    EXPECT_EQ(t[1].length, 3);
    EXPECT_EQ(t[1][1].text, kept);
    EXPECT_EQ(joined(t[2]), "b1,b2");
    EXPECT_EQ(t[5].length, 0);
    t.Resize(1, 0);
    EXPECT_EQ(t.length, 1);
    EXPECT_EQ(t.capacity, 5);
    EXPECT_THROW(t[6], RTException);
    t.Release(true);
    EXPECT_EQ(t.capacity, 0);
    EXPECT_THROW(t[0], RTException);
}

// A full ring of 20 names r1..r20 whose head is the given index.
RecentList full_ring(int head) {
    RecentList r(20);
    char name[16];
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(name, sizeof name, "r%d", i);
        r.push(BString(name));
    }
    // Advance the head by replacing the oldest names.
    for (int i = 1; i <= head; ++i) {
        std::snprintf(name, sizeof name, "s%d", i);
        r.push(BString(name));
    }
    return r;
}

TEST(RecentList, PushGrowsUntilLimit) {
    RecentList r(20);
    EXPECT_EQ(r.head, 0);
    EXPECT_EQ(r.push(BString("a")), 1);
    EXPECT_EQ(r.push(BString("b")), 2);
    EXPECT_EQ(r.push(BString("c")), 3);
    EXPECT_EQ(r.push(BString("d")), 4);
    EXPECT_EQ(joined(r.list), "a,b,c,d");
    EXPECT_EQ(r.push(BString("d")), 4); // already the head
    EXPECT_EQ(joined(r.list), "a,b,c,d");

    RecentList q(20);
    q.push(BString("a"));
    q.push(BString("b"));
    q.push(BString("c"));
    EXPECT_EQ(q.push(BString("b")), 3); // moved from place 2 to the end
    EXPECT_EQ(joined(q.list), "a,c,b");
    EXPECT_STREQ(q.recent(1).c_str(), "b");
    EXPECT_STREQ(q.recent(3).c_str(), "a");
    EXPECT_THROW(q.recent(4), RTException);

    EXPECT_EQ(q.push(BString("a"), true), 4); // duplicates allowed
    EXPECT_EQ(joined(q.list), "a,c,b,a");
}

TEST(RecentList, FullRing) {
    // Head 5: entries 1..5 are s1..s5, 6..20 are r6..r20.
    RecentList r = full_ring(5);
    ASSERT_EQ(r.head, 5);
    ASSERT_STREQ(r.list[3].c_str(), "s3");
    EXPECT_EQ(r.push(BString("s3")), 5);
    EXPECT_STREQ(r.list[3].c_str(), "s4");
    EXPECT_STREQ(r.list[4].c_str(), "s5");
    EXPECT_STREQ(r.list[5].c_str(), "s3");
    EXPECT_STREQ(r.list[6].c_str(), "r6");
    EXPECT_EQ(r.length(), 20);

    // A name after the head: the older names close the gap, wrapping round.
    EXPECT_EQ(r.push(BString("r18")), 5);
    const char* expect[] = {"s2",  "s4",  "s5",  "s3",  "r18", "r6",  "r7",  "r8",  "r9",  "r10",
                            "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r19", "r20", "s1"};
    for (int i = 1; i <= 20; ++i)
        EXPECT_STREQ(r.list[i].c_str(), expect[i - 1]) << i;
    // Newest first from the head, wrapping from 1 to 20.
    EXPECT_STREQ(r.recent(1).c_str(), "r18");
    EXPECT_STREQ(r.recent(2).c_str(), "s3");
    EXPECT_STREQ(r.recent(6).c_str(), "s1");
    EXPECT_STREQ(r.recent(20).c_str(), "r6");

    RecentList h = full_ring(19);
    EXPECT_EQ(h.push(BString("new1")), 20);
    EXPECT_EQ(h.push(BString("new2")), 1); // replaces the oldest
    EXPECT_STREQ(h.list[1].c_str(), "new2");
    EXPECT_STREQ(h.recent(2).c_str(), "new1");
    EXPECT_STREQ(h.recent(2).c_str(), h.list[20].c_str()); // head 1: the next older is entry 20

    // Head at the last entry: a repeated name is removed and appended.
    RecentList e = full_ring(0);
    ASSERT_EQ(e.head, 20);
    EXPECT_EQ(e.push(BString("r2")), 20);
    EXPECT_STREQ(e.list[2].c_str(), "r3");
    EXPECT_STREQ(e.list[20].c_str(), "r2");

    // Pushing an entry's own name.
    EXPECT_EQ(e.push(e.list[1]), 20);
    EXPECT_STREQ(e.recent(1).c_str(), "r1");

    // A ring created full has no head yet: a repeated name is moved to the end, never into
    // the spare entry 0.
    RecentList c(3, 3, 0);
    c.list[1].set("a");
    c.list[2].set("b");
    c.list[3].set("c");
    EXPECT_EQ(c.push(BString("b")), 3);
    EXPECT_EQ(joined(c.list), "a,c,b");
    EXPECT_EQ(c.list[0].length, 0);
    EXPECT_STREQ(c.recent(1).c_str(), "b");
}

} // namespace
