/*
 * Checks how boundary conditions are stored and merged. BCList keeps numbered records and reuses a
 * record when an equal condition is added again. A set is a vector with one record number per
 * variable, 0 meaning none, and BCSetTable stores each distinct set once and hands out its number.
 * Merging goes variable by variable and compares the two records, so a record has to be in the
 * list before a set naming it is merged. Record and set numbers start at 1.
 */
#include "vocabulary/BCSet.h"

#include "containers/BStringVector.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "support/LogCapture.h"
#include "support/ThreadLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// For a condition set the position in the list is the variable number and the value a record
// number, cut to 16 bits on the way in.
NVector set_of(std::initializer_list<int> xs) {
    NVector v;
    for (int x : xs)
        v.push((uint16_t)x);
    return v;
}

std::vector<int> values(const NVector& v) {
    std::vector<int> r;
    for (int i = 1; i <= v.length(); i++)
        r.push_back(v[i]);
    return r;
}

// Runs f and gives back the message of the RTException it throws, or a fixed text if it returns
// normally, which then fails the search in the calling test. An exception of another type passes
// through.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const RTException& e) {
        // Clears what the thread context still holds of the error, so that it cannot carry over
        // into later checks.
        thread_context()->pending_error.clear();
        return e.message ? e.message : "";
    }
    return "(no exception)";
}

TEST(BCList, EqualConditionsShareOneRecord) {
    BCList list;
    // Numbers are handed out in order, so a is 1 and the sum below is 2; the literal numbers 3 to
    // 9 further on rely on that.
    int a = list.add(new Tree(0.0), bc_val, 1, bc_order_path);
    // x + 1 and 1 + x are equal trees (addition commutes).
    auto sum = [](bool swapped) {
        Tree* t = new Tree(op::addop);
        Tree* x = new Tree(op::varble, (int16_t)2);
        Tree* one = new Tree(1.0);
        t->slot(1) = swapped ? one : x;
        t->slot(2) = swapped ? x : one;
        return t;
    };
    int s = list.add(sum(false), bc_nat, 1, bc_order_path);
    EXPECT_EQ(list.add(new Tree(0.0), bc_val, 1, bc_order_path), a);
    EXPECT_EQ(list.add(sum(true), bc_nat, 1, bc_order_path), s);
    // Any difference of value, kind, variable or order makes a new record.
    EXPECT_EQ(list.add(new Tree(1.0), bc_val, 1, bc_order_path), 3);
    EXPECT_EQ(list.add(new Tree(0.0), bc_vel, 1, bc_order_path), 4);
    EXPECT_EQ(list.add(new Tree(0.0), bc_val, 2, bc_order_path), 5);
    EXPECT_EQ(list.add(new Tree(0.0), bc_val, 1, bc_order_layer), 6);
    // A condition of kind bc_none makes no record and yields 0, so the next number is still 7.
    EXPECT_EQ(list.add(new Tree(0.0), bc_none, 1, bc_order_path), 0);
    // Point records are never shared.
    EXPECT_EQ(list.add_point(), 7);
    EXPECT_EQ(list.add_point(), 8);
    EXPECT_EQ(list.count(), 8);

    // A replaced record is found by its new contents and no longer by the old ones.
    list.replace(a, new Tree(5.0), bc_expl, 3, bc_order_surface);
    EXPECT_EQ(list.add(new Tree(5.0), bc_expl, 3, bc_order_surface), a);
    // Record a no longer holds the old condition, so adding it again has to make record 9.
    EXPECT_EQ(list.add(new Tree(0.0), bc_val, 1, bc_order_path), 9);
    EXPECT_EQ(list.record(a).kind, bc_expl);
    EXPECT_EQ(list.record(a).variable, 3);

    EXPECT_NE(message_of([&] { list.record(10); }).find("BC record 10 out of range 1 to 9"),
              std::string::npos);
}

struct Cond {
    int kind, order;
    double value;
};

// One variable: current condition c meets incoming condition i.
struct PrecedenceCase {
    const char* what;
    Cond current; // kind 0: no condition
    Cond incoming;
    bool replaced;
    bool conflict;
};

TEST(BCList, PrecedenceOfOneVariable) {
    // An incoming nat needs a strictly higher order than the nat it meets: 2 beats 0, but 1
    // against 1 stays. Between value kinds a higher incoming order wins; at the same or a lower
    // order unequal values conflict and the current one stays. Contact ignores that ranking, as
    // bc_jmp at order 0 over bc_val at order 3 shows. In these rows equ, nrm and tan do not
    // replace, not even an empty entry in the case of equ.
    const PrecedenceCase cases[] = {
        {"nat meets val: val stays", {bc_val, 0, 1}, {bc_nat, 0, 2}, false, false},
        {"val meets nat: val replaces", {bc_nat, 0, 2}, {bc_val, 0, 1}, true, false},
        {"nat level 2 over nat level 0", {bc_nat, 0, 1}, {bc_nat, 2, 2}, true, false},
        {"nat level 0 under nat level 2", {bc_nat, 2, 1}, {bc_nat, 0, 2}, false, false},
        {"nat of equal level stays", {bc_nat, 1, 1}, {bc_nat, 1, 2}, false, false},
        {"nat fills an empty entry", {0, 0, 0}, {bc_nat, 0, 2}, true, false},
        {"val fills an empty entry", {0, 0, 0}, {bc_val, 0, 2}, true, false},
        {"contact replaces val", {bc_val, 3, 1}, {bc_jmp, 0, 2}, true, false},
        {"contact replaces contact", {bc_jmp, 0, 1}, {bc_jmp, 0, 2}, true, false},
        {"point load replaces contact", {bc_jmp, 0, 1}, {bc_lpt, 0, 2}, true, false},
        {"val never replaces contact", {bc_jmp, 0, 1}, {bc_val, 3, 2}, false, false},
        {"nat never replaces contact", {bc_jmp, 0, 1}, {bc_nat, 3, 2}, false, false},
        {"val replaces point load", {bc_lpt, 3, 1}, {bc_val, 0, 2}, true, false},
        {"val replaces equ", {bc_equ, 0, 1}, {bc_val, 0, 2}, true, false},
        {"fix replaces nat", {bc_nat, 0, 1}, {bc_fix, 0, 2}, true, false},
        {"val of a higher level wins", {bc_val, 0, 1}, {bc_vel, 2, 2}, true, false},
        {"different val of the same level conflicts", {bc_val, 0, 1}, {bc_val, 0, 2}, false, true},
        {"different val of a lower level conflicts", {bc_vpt, 3, 1}, {bc_val, 0, 2}, false, true},
        {"equal value of another kind agrees", {bc_val, 1, 4}, {bc_expl, 1, 4}, false, false},
        {"equ never replaces", {0, 0, 0}, {bc_equ, 0, 2}, false, false},
        {"nrm never replaces", {bc_nat, 0, 1}, {bc_nrm, 2, 2}, false, false},
        {"tan never replaces", {bc_nat, 0, 1}, {bc_tan, 2, 2}, false, false},
        {"unknown kind never replaces", {bc_nat, 0, 1}, {13, 2, 2}, false, false},
    };
    for (const PrecedenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        BCList list;
        int cur = c.current.kind
                      ? list.add(new Tree(c.current.value), c.current.kind, 1, c.current.order)
                      : 0;
        int in = list.add(new Tree(c.incoming.value), c.incoming.kind, 1, c.incoming.order);
        // Identical conditions would share one record, and merging a record with itself would
        // prove nothing about precedence.
        ASSERT_NE(in, cur);
        NVector dest = set_of({cur});
        // The sets have one entry, so a conflict is reported as variable number 1, and 0 means
        // none.
        EXPECT_EQ(list.merge_sets(dest, set_of({in})), c.conflict ? 1 : 0);
        EXPECT_EQ(dest[1], c.replaced ? in : cur);
    }
}

TEST(BCList, MergeSetsGrowsAndReportsTheLastConflict) {
    BCList list;
    int v0 = list.add(new Tree(0.0), bc_val, 1, 0);
    int v1 = list.add(new Tree(1.0), bc_val, 1, 0);
    int w0 = list.add(new Tree(0.0), bc_val, 2, 0);
    int w1 = list.add(new Tree(1.0), bc_val, 2, 0);
    int n3 = list.add(new Tree(7.0), bc_nat, 3, 0);

    NVector dest = set_of({v0});
    // dest grows from one entry to three; the incoming 0 leaves entry 2 empty.
    EXPECT_EQ(list.merge_sets(dest, set_of({v0, 0, n3})), 0);
    EXPECT_EQ(values(dest), (std::vector<int>{v0, 0, n3}));

    dest.copy(set_of({v0, w0}));
    // Both variables conflict and both keep their current record; only the last one, 2, is
    // returned.
    EXPECT_EQ(list.merge_sets(dest, set_of({v1, w1})), 2);
    EXPECT_EQ(values(dest), (std::vector<int>{v0, w0}));
    // A record number that does not exist is refused.
    dest.copy(set_of({v0}));
    EXPECT_NE(message_of([&] { list.merge_sets(dest, set_of({42})); }).find("BC record 42"),
              std::string::npos);
}

TEST(BCSetTable, SetsAreStoredOncePerContent) {
    BCSetTable t;
    int a = t.list.add(new Tree(0.0), bc_val, 1, 0);
    int b = t.list.add(new Tree(2.0), bc_nat, 2, 0);
    // A set without conditions, whether empty or all zeros, is number 0 and takes no place in the
    // table.
    EXPECT_EQ(t.find_or_add(set_of({})), 0);
    EXPECT_EQ(t.find_or_add(set_of({0, 0, 0})), 0);
    EXPECT_EQ(t.set_count(), 0);
    EXPECT_EQ(t.find_or_add(set_of({a})), 1);
    EXPECT_EQ(t.find_or_add(set_of({a, b})), 2);
    EXPECT_EQ(t.find_or_add(set_of({a})), 1);
    // Equal entries but another length is another set.
    EXPECT_EQ(t.find_or_add(set_of({a, 0})), 3);
    EXPECT_EQ(t.find_or_add(set_of({a, b})), 2);
    EXPECT_EQ(t.set_count(), 3);
    EXPECT_EQ(values(t.set(2)), (std::vector<int>{a, b}));
    EXPECT_NE(message_of([&] { t.set(4); }).find("BC set 4 out of range 1 to 3"),
              std::string::npos);
}

TEST(BCSetTable, MergeBySetNumber) {
    BCSetTable t;
    int nat = t.list.add(new Tree(1.0), bc_nat, 1, 0);
    int val = t.list.add(new Tree(0.0), bc_val, 1, 0);
    int val2 = t.list.add(new Tree(3.0), bc_val, 1, 0);
    int w = t.list.add(new Tree(4.0), bc_val, 2, 0);
    int s_nat = t.find_or_add(set_of({nat}));
    int s_val = t.find_or_add(set_of({val}));
    int s_val2w = t.find_or_add(set_of({val2, w}));
    // Set number 0 is neutral: merging with it on either side gives back the other number.
    EXPECT_EQ(t.merge(0, s_val), s_val);
    EXPECT_EQ(t.merge(s_val, 0), s_val);
    EXPECT_EQ(t.merge(s_nat, s_nat), s_nat);
    EXPECT_EQ(t.set_count(), 3);
    // val over nat gives the existing val set; nat does not displace val.
    EXPECT_EQ(t.merge(s_nat, s_val), s_val);
    EXPECT_EQ(t.merge(s_val, s_nat), s_val);
    EXPECT_EQ(t.set_count(), 3);
    // The conflict keeps a's entry silently; the longer b grows the result.
    int m = t.merge(s_val, s_val2w);
    EXPECT_EQ(m, 4);
    // Entry 1 stays val against val2, and entry 2, which the first set lacked, is filled with w.
    EXPECT_EQ(values(t.set(m)), (std::vector<int>{val, w}));
}

TEST(BCRecord, RegionIndex) {
    BCList list;
    BCRecord& r = list.record(list.add_point());
    r.regions.push(3);
    r.regions.push(5);
    EXPECT_EQ(r.region_index(3), 1);
    // The result is the position in the region list, counted from 1, so region 5 gives 2.
    EXPECT_EQ(r.region_index(5), 2);
    ThreadLog log;
    EXPECT_NE(message_of([&] { r.region_index(7); }).find("Look Up BC in Unlisted Region"),
              std::string::npos);
    EXPECT_NE(log.text().find("UNLISTED REGION 7 OF 2: 3 5\n"), std::string::npos) << log.text();
}

TEST(BCSetTable, Listing) {
    BCSetTable t;
    BStringVector names;
    names.append("U");
    names.append("TEMP");
    auto listing = [&] {
        FILE* f = tmpfile();
        t.print(f, names);
        std::string s = LogCapture::read_all(f);
        fclose(f);
        return s;
    };
    EXPECT_EQ(listing(), "\nBOUNDARY CONDITION TAGS with associated BC INDEX\n");

    // v, p and x become records 1, 2 and 3, the numbers shown in brackets in the listing.
    int v = t.list.add(new Tree(0.0), bc_val, 1, 0);
    int p = t.list.add(new Tree(1.0), bc_velpt, 2, bc_order_point);
    // Kind 13 has no name to print, so the listing shows question marks for it.
    int x = t.list.add(new Tree(1.0), 13, 2, 0);
    t.find_or_add(set_of({v, p}));
    t.find_or_add(set_of({0, x}));
    t.find_or_add(set_of({v}));
    // An entry of 0, or one beyond the end of the set as in set 3, is listed as nat(0). The
    // backslashes in the expected text keep the question marks from forming a trigraph.
    EXPECT_EQ(listing(), "\nBOUNDARY CONDITION TAGS with associated BC INDEX\n"
                         "BC SET   1: BC(   U)= val(1)\n"
                         "            BC(TEMP)= velpt(2)\n"
                         "            \n"
                         "BC SET   2: BC(   U)= nat(0)\n"
                         "            BC(TEMP)= ?\?\?(3)\n"
                         "            \n"
                         "BC SET   3: BC(   U)= val(1)\n"
                         "            BC(TEMP)= nat(0)\n"
                         "            \n");

    // A record listed under another variable's slot is an internal error.
    t.find_or_add(set_of({p}));
    FILE* f = tmpfile();
    ThreadLog log;
    EXPECT_NE(message_of([&] { t.print(f, names); }).find("BC variable mismatch"),
              std::string::npos);
    EXPECT_NE(log.text().find("BC SET 4 variable 1: record 2 is of variable 2\n"),
              std::string::npos)
        << log.text();
    fclose(f);
}

} // namespace
