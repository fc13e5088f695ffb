/*
 * Exercises the containers whose elements are themselves vectors: two-level and three-level forms
 * that own their rows, and pointer lists such as DVectorV that own nothing unless told to. Most
 * tests take storage_bytes() first, work inside an inner scope and compare again after it closes,
 * so a row left behind by growth, copying, re-creation or destruction shows as a difference.
 * Elements, rows and planes are numbered from 1, and the storage keeps an extra slot zero that the
 * byte counts include.
 */
#include "containers/DVector2.h"
#include "containers/DVectorV.h"
#include "containers/LDVector2.h"
#include "containers/LVector2.h"
#include "containers/NVector2.h"
#include "containers/PVector2.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "support/WxTestEnv.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DVector2, ResizeAllAndAccounting) {
    // Taking the total first makes the checks relative, so storage that other live objects hold
    // does not disturb them.
    int64_t start = storage_bytes();
    {
        DVector2 a;
        EXPECT_EQ(a.capacity(), 0);
        a.name = "before";
        a.resize_all(3, 5);
        EXPECT_EQ(a.name, nullptr); // creation clears the name
        EXPECT_EQ(a.length(), 3);
        for (int i = 1; i <= 3; i++) {
            EXPECT_EQ(a[i].length(), 5);
            EXPECT_EQ(a[i].capacity(), 5);
            EXPECT_EQ(a[i].name, nullptr);
            for (int j = 1; j <= 5; j++)
                EXPECT_EQ(a[i][j], 0.0);
        }
        // Slot zero is charged at both levels: 3 rows take 4 records of 32 bytes, and 5 doubles
        // take 6 slots of 8 bytes in each row, so 128 + 144 = 272 bytes.
        EXPECT_EQ(storage_bytes() - start, 4 * 32 + 3 * 6 * 8);
        a[3][2] = 7;
        double* row3 = a[3].data();
        // Shrinking lowers the length but keeps row 3 and its storage. Growing back within the
        // capacity must therefore return the same data pointer and the 7 stored there.
        a.resize_all(2, 5);
        EXPECT_EQ(a.length(), 2);
        a.Resize(3, 0);
        EXPECT_EQ(a[3].data(), row3);
        EXPECT_EQ(a[3][2], 7.0);

        a.name = "ucof"; // assigned after the first sizing: survives growth
        double* row1 = a[1].data();
        a.Resize(10, 0);
        EXPECT_EQ(a.name, std::string("ucof"));
        EXPECT_EQ(a[1].data(), row1); // rows moved with their storage
        EXPECT_EQ(a[3][2], 7.0);
        EXPECT_EQ(a.capacity(), 10);
        // Growth to 10 rows replaces just the array of records, now 11 with slot zero. The new
        // rows hold no elements yet, so the element part stays at the 144 bytes of the first
        // three.
        EXPECT_EQ(storage_bytes() - start, 11 * 32 + 3 * 6 * 8);
        a.resize_all(4, 2);
        // Row 4 gets its elements here for the first time and takes the name the outer vector
        // carries at that moment.
        EXPECT_EQ(a[4].name, std::string("ucof"));
        EXPECT_EQ(a[4].length(), 2);
        // Indexing is checked against the length, 4, and not against the capacity, which is still
        // 10.
        EXPECT_THROW(a[5], RTException);
    }
    EXPECT_EQ(storage_bytes(), start);
}

// Creating again frees what the rows held: the charge is the new storage's alone.
TEST(LVector2, CreateAgainFreesTheEarlierRows) {
    int64_t start = storage_bytes();
    {
        LVector2 a;
        a.Create(3, 3);
        for (int i = 1; i <= 3; i++)
            a[i].resize(4, 4);
        const int64_t first = storage_bytes() - start;
        a.Create(3, 3);
        EXPECT_EQ(a.length(), 3);
        EXPECT_EQ(a[1].capacity(), 0);
        // What remains is 3 records plus slot zero, with no element storage. The 4-element buffers
        // given to the rows above must have been returned.
        EXPECT_EQ(storage_bytes() - start, 4 * LVector2::record_size);
        EXPECT_LT(storage_bytes() - start, first);
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVector2, CopyFillAndResizeLike) {
    int64_t start = storage_bytes();
    {
        DVector2 a, b;
        a.resize_all(2, 3);
        // Row 2 is made longer than row 1, so a copy that used one common row length would fail
        // the checks on b[2] and c[2].
        a[2].resize(6, 0);
        a.fill(1.5);
        EXPECT_EQ(a[2][6], 1.5);
        b.copy(a);
        EXPECT_EQ(b.length(), 2);
        EXPECT_EQ(b[2].length(), 6);
        EXPECT_EQ(b[2][6], 1.5);
        // Writing to the copy must leave the source alone, which shows that the rows do not share
        // storage.
        b[1][1] = 9;
        EXPECT_EQ(a[1][1], 1.5);

        DVector2 c;
        c.name = "like";
        c.resize_like(a);
        EXPECT_EQ(c.length(), 2);
        EXPECT_EQ(c[2].length(), 6);
        // Only the shape is taken over from a: its elements are 1.5 here, while those of c start
        // at zero.
        EXPECT_EQ(c[2][6], 0.0);
        EXPECT_GE(c[2].capacity(), a[2].capacity());
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVector2, CopyOnTheWorkerPoolAndPrint) {
    DVector2 a;
    a.resize_all(3, 0);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 1000 * i; j++)
            a[i].push(i + j * 0.25);
    {
        ServiceThreadVector pool(3, nullptr, nullptr);
        DVector2 b;
        // The target starts with another shape, one row of 7, so the copy has to reshape it as
        // well as fill it. Source rows of 1000, 2000 and 3000 elements give the pool uneven pieces
        // of work.
        b.resize_all(1, 7);
        b.copy(a, &pool);
        ASSERT_EQ(b.length(), 3);
        for (int i = 1; i <= 3; i++) {
            ASSERT_EQ(b[i].length(), 1000 * i);
            for (int j = 1; j <= 1000 * i; j++)
                ASSERT_EQ(b[i][j], a[i][j]);
        }
        DVector2 c;
        c.copy(a, nullptr);
        EXPECT_EQ(c[3][3000], a[3][3000]);
    }
    DVector2 p;
    p.resize_all(2, 1);
    std::string text = capture_output([&](FILE* f) { p.print(f, "m", 6, 4); });
    EXPECT_EQ(text.substr(0, 4), "m(2)");
    size_t r1 = text.find("\n        m[1]\n"), r2 = text.find("\n        m[2]\n");
    EXPECT_NE(r1, std::string::npos) << text;
    EXPECT_NE(r2, std::string::npos) << text;
    EXPECT_LT(r1, r2);
}

TEST(DVector2, ViewRowTrapsAndIsNotFreed) {
    DVector base(4);
    base[1] = 3;
    {
        DVector2 a;
        a.resize_all(1, 0);
        a[1].view(base, 0, 4);
        // Release(true) refuses a row that is a view onto another vector's storage, and the array
        // keeps its length after the throw.
        EXPECT_THROW(a.Release(true), RTException);
        EXPECT_EQ(a.length(), 1);
    } // the destructor frees the array but not the viewed storage
    EXPECT_EQ(base[1], 3.0);
}

TEST(DVector3, PlanesPushRowAndCopy) {
    int64_t start = storage_bytes();
    {
        DVector3 p;
        p.resize_all(2, 3);
        EXPECT_EQ(p.length(), 2);
        EXPECT_EQ(p[1].length(), 3);
        EXPECT_EQ(p[1][3].length(), 0);
        p[1][2].resize(4, 0);
        p[1][2][4] = 2.5;
        EXPECT_EQ(p.push_row(), 3);
        EXPECT_EQ(p[3].length(), 0);
        DVector3 q;
        q.copy(p);
        EXPECT_EQ(q[1][2][4], 2.5);
        for (int i = 0; i < 10; i++)
            p.push_row();
        // Row 3 exceeds the capacity of 2 and brings it to 10; row 11 brings it to 20, and the 13
        // rows pushed in total fit in that.
        EXPECT_EQ(p.capacity(), 20); // 2, then 10, then 20
        EXPECT_EQ(p[1][2][4], 2.5);
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(LVector2, ClearRowsPrintAndDescribe) {
    LVector2 a;
    a.resize_all(3, 2);
    a[1][1] = 4;
    a[1][2] = -1;
    // With the length cut to 1, rows 2 and 3 still hold two elements each. Growing back to 3 after
    // the clear makes them visible again.
    a.Resize(1, 0);
    a.clear_rows(); // rows beyond the length become empty too
    a.Resize(3, 0);
    EXPECT_EQ(a[1].length(), 0);
    EXPECT_EQ(a[3].length(), 0);
    a[1].push(4);
    a[2].push(5);
    a[2].push(6);
    a.Resize(2, 0);
    EXPECT_EQ(capture_output([&](FILE* f) { a.print(f, "nb", 3, 8); }),
              "nb(2)\n        nb[1]\n    1 |   4\n\n        nb[2]\n    1 |   5  6\n");
    EXPECT_EQ(capture_output([&](FILE* f) { a.print_hex(f, "h", 2, 8); }),
              "h(2)\nh[1] 4h\nh[2] 5h 6h\n");
    std::string d = capture_output([&](FILE* f) { a.describe(f, "pre", "!"); });
    // The 16 characters compared end just after the 3, so the test leaves the rest of the line
    // open.
    EXPECT_EQ(d.substr(0, 16), "pre LVector2(2,3");
    EXPECT_EQ(d.back(), '!');

    LVector row;
    row.push(8);
    EXPECT_EQ(a.push_row(row), 3);
    EXPECT_EQ(a[3].length(), 1);
    EXPECT_EQ(a[3][1], 8);
}

TEST(LDVector2, RecordsOfFortyBytes) {
    int64_t start = storage_bytes();
    {
        LDVector2 a;
        a.Resize(3, 0);
        EXPECT_EQ(storage_bytes() - start, 4 * 40);
        a[2].push(5, 1.0);
        LDVector2 b;
        b.copy(a);
        EXPECT_EQ(b[2].key[1], 5);
    }
    EXPECT_EQ(storage_bytes(), start);
}

TEST(DVectorV, OwnsOnlyWhenReleasedWithTheFlag) {
    int64_t start = storage_bytes();
    DVector* kept = new DVector(3);
    {
        DVectorV v;
        v.push(kept);
        EXPECT_EQ(v.capacity(), 8);
    } // destruction does not free the vectors
    EXPECT_EQ(kept->length(), 3);
    delete kept;
    EXPECT_EQ(storage_bytes(), start);

    DVectorV v;
    v.resize(2, 5);
    for (int i = 1; i <= 5; i++)
        v.data()[i] = new DVector(4);
    // All five slots were filled through data(), three of them past the length of 2. Cutting the
    // length to 1 must not hide slots 2 to 5 from release(true).
    v.resize(1, 0); // slots beyond the length are freed too
    v.release(true);
    // v is still in scope here, so release(true) has returned the pointer array as well as the
    // vectors.
    EXPECT_EQ(storage_bytes(), start);

    LVectorV l;
    LVector a, b;
    // A null pointer is refused with 0. A pointer already in the list returns its existing
    // position, so adding &a again gives 1 and the length stays 2.
    EXPECT_EQ(l.add_unique(nullptr), 0);
    EXPECT_EQ(l.add_unique(&a), 1);
    EXPECT_EQ(l.add_unique(&b), 2);
    EXPECT_EQ(l.add_unique(&a), 1);
    EXPECT_EQ(l.length(), 2);

    DVectorV view;
    DVector* outside[4] = {};
    view.view(outside, 0, 3);
    EXPECT_THROW(view.resize(3, 0), RTException);
    // outside is declared after view and so is destroyed first; detaching ends the view while the
    // array still exists.
    view.detach();
}

} // namespace
