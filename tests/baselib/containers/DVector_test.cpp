/*
 * Exercises DVector, a growable array of doubles indexed from 1 that keeps one extra zeroed
 * element at index 0, so a capacity of n costs (n + 1) * 8 bytes. Several tests read the thread's
 * byte counter first and compare later readings with it, which shows both leaks and double
 * credits. Owned storage goes through create, resize, push and release, while a view borrows
 * another vector's elements and is given up with detach. The last two tests allocate on a worker
 * thread and free on the test's own thread, which moves the two counters apart.
 */
#include "containers/DVector.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(DVector, GrowthSequenceAndAccounting) {
    int64_t start = storage_bytes();
    {
        DVector v;
        EXPECT_EQ(v.capacity(), 0);
        // A vector without storage belongs to no thread. The first allocation sets the owner,
        // which is checked at the end of the block.
        EXPECT_EQ(v.owner, -1);
        std::vector<int> caps;
        for (int i = 1; i <= 118; i++) {
            int before = v.capacity();
            EXPECT_EQ(v.push(i * 0.5), i);
            if (v.capacity() != before) caps.push_back(v.capacity());
        }
        // Each full block grows to capacity + capacity / 4 + 8 in integer arithmetic: 0 gives 8, 8
        // + 2 + 8 = 18, 18 + 4 + 8 = 30, 30 + 7 + 8 = 45, up to 88 + 22 + 8 = 118.
        EXPECT_EQ(caps, (std::vector<int>{8, 18, 30, 45, 64, 88, 118}));
        // The 118th push fills the last block exactly. The six smaller blocks must have been
        // credited back on the way, which leaves 119 * 8 = 952 bytes charged.
        EXPECT_EQ(storage_bytes() - start, (118 + 1) * 8);
        for (int i = 1; i <= 118; i++)
            ASSERT_EQ(v[i], i * 0.5);
        EXPECT_EQ(v.data()[0], 0.0);
        EXPECT_EQ(v.owner, thread_context(-1)->thread_number);
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVector, CreateResizeRelease) {
    int64_t start = storage_bytes();
    DVector v;
    // Zero length with zero capacity must not allocate even element 0, so the pointer stays null
    // and the counter stands still.
    v.resize(0, 0);
    EXPECT_EQ(v.length(), 0);
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(storage_bytes(), start);

    // A second argument of 0 asks for no spare room, so the capacity equals the length. The loop
    // below starts at 0 because the block holds six elements, 48 bytes in all.
    v.create(5, 0);
    EXPECT_EQ(v.length(), 5);
    EXPECT_EQ(v.capacity(), 5);
    for (int i = 0; i <= 5; i++)
        EXPECT_EQ(v.data()[i], 0.0);
    EXPECT_EQ(storage_bytes() - start, 6 * 8);

    for (int i = 1; i <= 5; i++)
        v[i] = i;
    v.resize(2, 0); // shrink keeps storage
    EXPECT_EQ(v.capacity(), 5);
    v.resize(5, 0); // old values come back
    EXPECT_EQ(v[3], 3.0);
    EXPECT_EQ(v[5], 5.0);

    v.resize(3, 12); // growth keeps the elements and zeroes only the new ones
    EXPECT_EQ(v.capacity(), 12);
    EXPECT_EQ(v.length(), 3);
    v.resize(12, 0);
    // Element 5 lay beyond the length of 3 given when the block grew to 12, yet it is still there.
    // Growth must therefore copy more than the new length, or lengthening the vector again would
    // show zeros here.
    EXPECT_EQ(v[5], 5.0);
    for (int i = 6; i <= 12; i++)
        EXPECT_EQ(v[i], 0.0);
    EXPECT_EQ(storage_bytes() - start, 13 * 8);

    v.release();
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.length(), 0);
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(storage_bytes(), start);
    v.release(); // releasing an empty vector changes nothing
    EXPECT_EQ(storage_bytes(), start);

    DVector w(4);
    EXPECT_EQ(w.length(), 4);
    EXPECT_EQ(w.capacity(), 4);
}

TEST(DVector, EightPushesAllocateOnce) {
    DVector v;
    v.push(1);
    double* p = v.data();
    for (int i = 2; i <= 8; i++)
        v.push(i);
    // An unchanged pointer shows that pushes 2 to 8 stayed in the block made by the first one.
    // Only the ninth has to move the elements.
    EXPECT_EQ(v.data(), p);
    EXPECT_EQ(v.capacity(), 8);
    v.push(9);
    EXPECT_EQ(v.capacity(), 18);
}

TEST(DVector, PushOfOwnElementSurvivesGrowth) {
    DVector v;
    for (int i = 1; i <= 8; i++)
        v.push(i);
    // The vector is full at 8, so this push replaces the block that holds its own argument. The
    // value must be read before the old block is given up.
    v.push(v[3]);
    EXPECT_EQ(v[9], 3.0);
}

TEST(DVector, Assign) {
    DVector a, b;
    a.create(10, 20);
    for (int i = 1; i <= 10; i++)
        a[i] = 100 + i;
    b.create(4, 0);
    for (int i = 1; i <= 4; i++)
        b[i] = i;

    a.assign(b); // enough capacity: storage and capacity kept
    EXPECT_EQ(a.length(), 4);
    EXPECT_EQ(a.capacity(), 20);
    EXPECT_EQ(a[4], 4.0);

    DVector c;
    c.create(2, 0);
    DVector big;
    big.create(7, 9);
    for (int i = 1; i <= 7; i++)
        big[i] = -i;
    // The capacity of 2 is too small for 7 elements, so the target takes over the other's spare
    // room as well and ends with 9, not 7.
    c.assign(big); // grows to the other's length and capacity
    EXPECT_EQ(c.length(), 7);
    EXPECT_EQ(c.capacity(), 9);
    EXPECT_EQ(c[7], -7.0);
    // Assigning a vector to itself must leave it as it was, although source and target share one
    // block.
    c.assign(c);
    EXPECT_EQ(c.length(), 7);
}

TEST(DVector, MoveKeepsAccounting) {
    int64_t start = storage_bytes();
    DVector a, b;
    a.create(3, 0);
    a[2] = 7;
    b.create(10, 0);
    int64_t held = storage_bytes();
    double* p = a.data();
    b.move(a);
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(b.length(), 3);
    EXPECT_EQ(b[2], 7.0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.length(), 0);
    // Besides the pointer and the length, the capacity word must be cleared too, or the emptied
    // source would still claim storage it no longer holds.
    EXPECT_EQ(a.capw, 0);
    EXPECT_EQ(storage_bytes(), held - 11 * 8); // only b's old storage was freed
    // Releasing the target before taking the source would lose the elements here, since both are
    // the same object.
    b.move(b);
    EXPECT_EQ(b.length(), 3);
    b.release();
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVector, ViewsRefuseResizeAndRelease) {
    int64_t start = storage_bytes();
    DVector base;
    base.create(10, 0);
    for (int i = 1; i <= 10; i++)
        base[i] = i;
    int64_t held = storage_bytes();
    {
        DVector view;
        // The offset is added to the data pointer, so view[1] is base[4] and index 0 of the view
        // falls on base[3]. Unlike in an owning vector, that element is ordinary data and need not
        // be zero.
        view.view(base, 3, 4); // elements 4..7
        EXPECT_EQ(view.ref_flag(), 1);
        EXPECT_EQ(view.length(), 4);
        EXPECT_EQ(view.capacity(), 4);
        EXPECT_EQ(view[1], 4.0);
        view[2] = 50;
        EXPECT_EQ(base[5], 50.0);

        EXPECT_EQ(error_message([&] { view.resize(8, 0); }), "Illegal DVector Reference Resize");
        EXPECT_EQ(error_message([&] { view.release(); }), "Illegal DVector Reference Release");
        // Both refusals must come before anything is changed: length, pointer and byte counter are
        // as they were.
        EXPECT_EQ(view.length(), 4);
        EXPECT_EQ(view.data(), base.data() + 3);
        EXPECT_EQ(storage_bytes(), held);
        view.detach();
        EXPECT_EQ(view.data(), nullptr);
        EXPECT_EQ(view.capw, 0);
        // After detach the vector counts as empty and no longer as a view, so the same call that
        // threw above now does nothing.
        view.release();
    }
    {
        // A view destroyed without detach does not free what it views.
        DVector view;
        view.view(base, 0, 10);
    }
    EXPECT_EQ(storage_bytes(), held);
    EXPECT_EQ(base[10], 10.0);
    DVector taker;
    DVector view;
    view.view(base, 0, 2);
    EXPECT_EQ(error_message([&] { taker.move(view); }), "Illegal DVector Reference Move");
    view.detach();
    // Offset 8 with 3 elements would reach base[11], one past the length of 10.
    EXPECT_NE(error_message([&] { view.view(base, 8, 3); }), "<no exception>");
    base.release();
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVector, IndexErrors) {
    DVector v;
    // The spare room matters for the cases below: index 4 fits the capacity of 10 but must be
    // refused, because indexing is checked against the length.
    v.create(3, 10);
    struct Case {
        int index;
        const char* message;
    } cases[] = {{0, "Length Error 0:3 in DVector[]"},
                 {4, "Length Error 4:3 in DVector[]"},
                 {-1, "Length Error -1:3 in DVector[]"},
                 {11, "Length Error 11:3 in DVector[]"}};
    for (const Case& c : cases) {
        EXPECT_EQ(error_message([&] { v[c.index] = 1.0; }), c.message) << c.index;
    }
    // None of the refused assignments may have stored its 1.0, neither in the spare room nor in
    // element 0.
    for (int i = 0; i <= 10; i++)
        EXPECT_EQ(v.data()[i], 0.0);
    const DVector& cv = v;
    EXPECT_EQ(error_message([&] { (void)cv[4]; }), "Length Error 4:3 in DVector[]");
    EXPECT_EQ(error_message([&] { v.resize(-1, 0); }), "Length Error -1:0 in DVector::resize");
    DVector e;
    EXPECT_EQ(error_message([&] { e.create(-2, 0); }), "Length Error -2:0 in DVector::create");
    // The capacity is checked even when the length is 0. The limit of 134217727 is 2^27 - 1, and
    // the 2^28 asked for is reported next to it.
    EXPECT_EQ(error_message([&] { e.create(0, 1 << 28); }),
              "Length Error 268435456:134217727 in DVector::create");
    EXPECT_EQ(e.capacity(), 0);
}

} // namespace

#include "support/RegisteredThread.h"

namespace {

TEST(DVector, StorageFreedOnAnotherThreadCreditsThatThread) {
    int64_t start = storage_bytes();
    DVector* v = new DVector;
    int worker = -1;
    int64_t worker_bytes = run_on_registered_thread(
        [&] {
            v->create(10, 0);
            for (int i = 1; i <= 10; i++)
                v->push(i);
        },
        &worker);
    // The first push finds the block of 10 full and grows it to 10 + 2 + 8 = 20, which the other
    // nine just fill. That leaves 21 * 8 = 168 bytes on the worker's counter.
    EXPECT_EQ(worker_bytes, (20 + 1) * 8); // charged to the allocating thread
    EXPECT_EQ(v->owner, worker);
    EXPECT_EQ(storage_bytes(), start);
    delete v; // freed here: this thread's counter goes below its start
    EXPECT_EQ(storage_bytes() - start, -(20 + 1) * 8);
    // Puts the counter back by hand, since the 168 bytes credited here were charged to the worker.
    thread_context(-1)->storage_bytes = start;
}

} // namespace

#include "runtime/Log.h"

namespace {

// Captures the global log while alive.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { set_log_file(file_, true); }
    ~LogCapture() {
        // The log must be pointed back at stdout before the file is closed, or the next log line
        // would go to a closed stream.
        set_log_file(stdout, false);
        std::fclose(file_);
    }
    std::string text() {
        // Flushing first brings buffered log lines into the file. Reading on to its end leaves the
        // position there, so later log lines are appended and a second call returns the old text
        // plus the new.
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            s.append(buf, n);
        return s;
    }

private:
    FILE* file_;
};

TEST(DVector, DiagnosticLines) {
    int64_t start = storage_bytes();
    LogCapture log;
    DVector base(6);
    DVector view;
    view.view(base, 2, 3);
    EXPECT_THROW(view.resize(9, 4), RTException);
    view.detach();
    char expect[160];
    // The line gives the request first, then length, capacity and data pointer as they were. The
    // pointer is base.data() + 2 because the view starts at offset 2.
    std::snprintf(expect, sizeof expect, "RESIZE %p (9,4) was (3,3,%p) REF=1\n", (void*)&view,
                  (void*)(base.data() + 2));
    std::string text = log.text();
    EXPECT_NE(text.find(expect), std::string::npos) << text;
    EXPECT_NE(text.find("TRAP: Illegal DVector Reference Resize"), std::string::npos);

    // With the thread check on, growth on another thread than the owner is reported.
    DVector* v = new DVector;
    int worker = -1;
    run_on_registered_thread([&] { v->create(2, 0); }, &worker);
    set_thread_check(1);
    // The worker owns the block of 2, so growing it here is reported, but it still succeeds and
    // hands ownership to this thread, whose number is 0.
    v->resize(50, 0);
    set_thread_check(0);
    char mismatch[80];
    std::snprintf(mismatch, sizeof mismatch, "Thread Mismatch was %d is 0(", worker);
    text = log.text();
    EXPECT_NE(text.find(mismatch), std::string::npos) << text;
    EXPECT_NE(text.find(") in DVector::resize"), std::string::npos) << text;
    EXPECT_EQ(v->owner, 0);
    delete v;
    // The block of 51 elements was both charged and credited here and cancels out. What remains is
    // 56 bytes for base less the 24 the worker paid for: 32.
    EXPECT_EQ(storage_bytes() - start, 7 * 8 - 3 * 8); // base, less the worker's first storage
    thread_context(-1)->storage_bytes = start;
}

} // namespace
