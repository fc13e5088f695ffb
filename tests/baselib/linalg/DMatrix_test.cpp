/*
 * Pins down the storage rules of the dense matrix and the arithmetic built on them. Elements lie
 * row by row, and a matrix may own more rows than it shows, so the tests compare pointers, element
 * counts and the global byte counter as well as values. A view is a header over another matrix's
 * elements: it can be written through, but it can't be resized, released or moved from. The
 * arithmetic tests then check which shapes are accepted, how an owning target grows, and which
 * error is reported first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "linalg/DMatrix.h"
#include "support/DenseTestFill.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"
#include "runtime/ThreadContext.h"

namespace {

// Compares the prefix only: rfind with position 0 can match nowhere but at the start. The tests
// use it for messages of which just the beginning is fixed.
bool starts(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}

TEST(DMatrix, CreateResizeKeepsStorage) {
    long long b0 = storage_bytes();
    DMatrix m;
    // The third argument is the number of rows to allocate: 5 rows of 2 columns make 10 elements,
    // or 80 bytes, of which 3 rows are visible. stored_capacity reads one higher than
    // row_capacity.
    m.Create(3, 2, 5);
    EXPECT_EQ(m.count, 10);
    EXPECT_EQ(m.row_capacity(), 5);
    EXPECT_EQ(m.stored_capacity(), 6);
    EXPECT_EQ(storage_bytes() - b0, 80);
    double* p = m.elem;
    // Five rows fit the allocation, so the elements must stay where they are.
    m.Resize(5, 2, 0);
    EXPECT_EQ(m.elem, p);
    EXPECT_EQ(m(4, 1), 0);
    EXPECT_EQ(m(5, 2), 0);
    m(3, 2) = 7;
    // Shrinking changes just the visible row count. Growing back within the capacity doesn't clear
    // the row, so the old 7 reappears; callers can't count on zeros there.
    m.Resize(2, 2, 0);
    m.Resize(3, 2, 0);
    EXPECT_EQ(m(3, 2), 7);
    m.Resize(12, 2, 0); // grows, keeps contents
    EXPECT_EQ(m.count, 24);
    EXPECT_EQ(m(3, 2), 7);
    EXPECT_EQ(m(12, 2), 0);
    EXPECT_EQ(storage_bytes() - b0, 24 * 8);
    m.Release();
    EXPECT_EQ(storage_bytes(), b0);
    EXPECT_EQ(m.elem, nullptr);
    DMatrix e;
    e.Create(0, 3, 0);
    // A shape without elements allocates nothing, which leaves a null pointer and owner -1.
    EXPECT_EQ(e.elem, nullptr);
    EXPECT_EQ(e.owner, -1);
    EXPECT_EQ(storage_bytes(), b0);
}

TEST(DMatrix, ReshapeKeepsOverlap) {
    DMatrix m;
    set(m, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A new column count changes the row stride, so elements have to be relocated: the 4 at (2, 1)
    // moves from offset 3 to offset 4. The third row is dropped and the added column is zero.
    m.Resize(2, 4, 0);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 4);
    EXPECT_EQ(m(1, 3), 3);
    EXPECT_EQ(m(2, 1), 4);
    EXPECT_EQ(m(2, 3), 6);
    EXPECT_EQ(m(1, 4), 0);
    EXPECT_EQ(m(2, 4), 0);
}

TEST(DMatrix, CopyCapacityRule) {
    DMatrix src;
    src.Create(3, 2, 3);
    src.fill(1.5);
    DMatrix dst;
    dst.copy(src);
    // A copy that has to allocate takes one spare row: (3 + 1) * 2 = 8 elements, although the
    // source has just 6.
    EXPECT_EQ(dst.count, 8);
    EXPECT_EQ(dst.row_capacity(), 4);
    EXPECT_EQ(dst.stored_capacity(), 5);
    EXPECT_EQ(dst(3, 2), 1.5);
    double* p = dst.elem;
    // The second copy fits what is already allocated, so neither the pointer nor the count may
    // change.
    dst.copy(src);
    EXPECT_EQ(dst.elem, p);
    EXPECT_EQ(dst.count, 8);
}

TEST(DMatrix, CopyIntoViewIsBounded) {
    // Two 2x2 blocks side by side in one storage; the source has spare rows
    // whose copy would run into the second block.
    DMatrix store;
    store.Create(4, 2, 0);
    store.fill(9);
    DMatrix src;
    src.Create(2, 2, 4);
    // fill writes all 8 allocated elements, so the spare rows hold 1 as well and an overrun would
    // replace the 9s in the store.
    src.fill(1);
    DMatrix view;
    view.view(store.elem, 2, 2, 4);
    view.copy(src);
    EXPECT_EQ(store(2, 2), 1);
    EXPECT_EQ(store(3, 1), 9); // second block untouched
    // Three rows don't fit a view of two, and a view can't allocate, so the copy has to fail.
    DMatrix other;
    other.Create(3, 2, 0);
    EXPECT_TRUE(starts(error_message([&] { view.copy(other); }), "MATRIX DIMENSION ERROR"));
    // A view header whose storage is shorter than its shape is refused.
    DMatrix bad;
    bad.view(store.elem, 2, 2, 3);
    EXPECT_TRUE(starts(error_message([&] { bad.copy(src); }), "MATRIX DIMENSION ERROR"));
    EXPECT_EQ(store(3, 1), 9);
    bad.detach();
    // Release throws on a view, so the header is dropped with detach, which leaves the elements to
    // their owner.
    view.detach();
}

TEST(DMatrix, ViewRefusesStorageOperations) {
    DMatrix store(3, 3);
    DMatrix v;
    v.view(store.elem, 3, 3, 9);
    EXPECT_EQ(error_message([&] { v.Release(); }), "Illegal DMatrix Reference Release");
    EXPECT_EQ(error_message([&] { v.Resize(4, 3, 0); }), "Illegal DMatrix Reference Resize");
    EXPECT_EQ(error_message([&] { v.Reshape(3, 4, 0); }), "Illegal DMatrix Reference Reshape");
    DMatrix w;
    EXPECT_EQ(error_message([&] { w.Move(v); }), "Move(reference) is illegal.");
    // The refused calls must leave the view as it was.
    EXPECT_EQ(v.rows, 3);
    v.detach();
    EXPECT_EQ(v.elem, nullptr);
}

TEST(DMatrix, MoveKeepsCounters) {
    DMatrix a(2, 3);
    a(2, 3) = 4;
    long long b0 = storage_bytes();
    DMatrix b;
    b.Move(a);
    // Move hands over the allocation itself, so the byte counter stays put and the source ends up
    // empty.
    EXPECT_EQ(storage_bytes(), b0);
    EXPECT_EQ(a.elem, nullptr);
    EXPECT_EQ(a.rows, 0);
    EXPECT_EQ(b(2, 3), 4);
}

TEST(DMatrix, ElementWiseUnionShape) {
    DMatrix a, b;
    set(a, 2, 3, {1, 2, 3, 4, 5, 6});
    set(b, 3, 2, {10, 20, 30, 40, 50, 60});
    DMatrix s;
    s.copy(a);
    // The target grows to the larger row count and the larger column count, and an element missing
    // from one operand counts as 0. So (2, 2) is 5 + 40 = 45, (3, 1) is 50 from b alone, and (3,
    // 3), present in neither, is 0.
    s.add(b);
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.cols, 3);
    EXPECT_EQ(s(3, 3), 0);
    EXPECT_EQ(s(1, 3), 3);
    EXPECT_EQ(s(3, 1), 50);
    EXPECT_EQ(s(2, 2), 45);
    DMatrix m;
    m.copy(a);
    // With missing elements as 0, products outside the common 2 x 2 part vanish, which the loop
    // checks for row 3 and column 3.
    m.multiply(b);
    EXPECT_EQ(m(1, 1), 10);
    EXPECT_EQ(m(2, 2), 5 * 40);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(m(3, k), 0);
        EXPECT_EQ(m(k, 3), 0);
    }
    DMatrix d;
    d.copy(b);
    d.sub(a);
    EXPECT_EQ(d(1, 3), -3);
    // Continues from the difference: -3 + 2 * 3 = 3 at (1, 3), and 10 - 1 + 2 * 1 = 11 at (1, 1).
    d.add_scaled(2, a);
    EXPECT_EQ(d(1, 3), 3);
    EXPECT_EQ(d(1, 1), 10 + 1);
}

TEST(DMatrix, ElementWiseIntoViews) {
    DMatrix store(3, 3);
    DMatrix v;
    v.view(store.elem, 3, 3, 9);
    DMatrix small(2, 2);
    small.fill(1);
    // A smaller operand is fine for a view because the union shape is still 3 x 3. A larger one
    // would need the view to grow, hence the error below.
    v.add(small);
    EXPECT_EQ(store(2, 2), 1);
    EXPECT_EQ(store(3, 3), 0);
    DMatrix v2;
    v2.view(store.elem, 2, 2, 4);
    DMatrix big(3, 3);
    EXPECT_TRUE(starts(error_message([&] { v2.add(big); }), "MATRIX DIMENSION ERROR"));
    v.detach();
    v2.detach();
}

TEST(DMatrix, ProductsAndErrorOrder) {
    DMatrix a, b, c;
    set(a, 2, 3, {1, 2, 3, 4, 5, 6});
    set(b, 3, 2, {7, 8, 9, 10, 11, 12});
    c.product(a, b);
    EXPECT_EQ(c.rows, 2);
    EXPECT_EQ(c.cols, 2);
    // 1 * 7 + 2 * 9 + 3 * 11 = 58.
    EXPECT_EQ(c(1, 1), 58);
    EXPECT_EQ(c(2, 2), 154);
    DMatrix t;
    t.product_transposed(a, a); // A A^T
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t(1, 2), 32);
    DMatrix u;
    u.transposed_product(a, a); // A^T A
    EXPECT_EQ(u.rows, 3);
    EXPECT_EQ(u.cols, 3);
    EXPECT_EQ(u(1, 3), 1 * 3 + 4 * 6);

    // The shapes agree here, so what is refused is the target being one of the operands.
    EXPECT_TRUE(starts(error_message([&] { a.product(a, b); }), "MATRIX OVERWRITE"));
    // mismatching inner dimensions: the dimension error comes first
    EXPECT_TRUE(starts(error_message([&] { a.product(a, a); }), "MATRIX DIMENSION ERROR"));
    DMatrix sq(3, 3);
    // Equal column counts are not enough for this call: 2 x 3 against 3 x 3 is expected to fail.
    EXPECT_TRUE(
        starts(error_message([&] { c.product_transposed(a, sq); }), "MATRIX DIMENSION ERROR"));
    EXPECT_TRUE(
        starts(error_message([&] { c.transposed_product(a, sq); }), "MATRIX DIMENSION ERROR"));
    // A diagonal can be set on square matrices only; a is 2 x 3.
    EXPECT_TRUE(starts(error_message([&] { a.set_diagonal(0, 1); }), "MATRIX DIMENSION ERROR"));
    // inner dimension 0 gives zeros
    DMatrix z1, z2, z;
    z1.Create(2, 0, 0);
    z2.Create(0, 2, 0);
    // Each element is a sum over no terms, so the result must be written as 0 and not left unset.
    z.product(z1, z2);
    EXPECT_EQ(z.rows, 2);
    EXPECT_EQ(z(2, 2), 0);
}

TEST(DMatrix, WholeStorageOperations) {
    DMatrix m;
    m.Create(2, 2, 4);
    m.fill(3);
    EXPECT_EQ(m.elem[7], 3); // spare rows too
    m.scale(2);
    EXPECT_EQ(m.elem[6], 6);
    m.fill(0);
    m.negate();
    // Negating 0 gives -0.0, which compares equal to 0, so only the sign bit shows that negate
    // ran.
    EXPECT_TRUE(std::signbit(m(1, 1)));
    m.set_diagonal(0, 1);
    EXPECT_EQ(m(1, 1), 1);
    EXPECT_EQ(m(1, 2), 0);
    BMatrix f;
    EXPECT_STREQ(f.name, "BMatrix");
    f.Resize(2, 3, 0);
    f.fill(0x102);
    // Elements are single bytes: 0x102 is 258, and its low byte is 2.
    EXPECT_EQ(f(2, 3), 2);
}

} // namespace
