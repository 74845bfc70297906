/*
 * Tests of CPointerList, a list of untyped pointers with a cursor walked by Rewind and Next. They
 * check that a null push is ignored and duplicates are kept, that Pop and Current follow the last
 * entry, and that deleting during a walk resumes at the following entry. They also check that
 * out-of-range indexes are ignored, that assignment copies while Assign takes entries over, and
 * that an array operation lends out the entries and rebuilds the list from those still non-null.
 */
#include <gtest/gtest.h>

#include "tools/CPointerList.h"

#include <vector>

using SDO::CPointerList;

namespace {

// Only their addresses are used, as distinct non-null entries; x stands for a pointer the list
// does not hold.
int a, b, c, x;

std::vector<void*> entries(CPointerList& list) {
    std::vector<void*> out;
    // Rewinding first makes the walk start at the first entry wherever an earlier call left the
    // cursor.
    list.Rewind();
    while (void* p = list.Next()) out.push_back(p);
    return out;
}

}  // namespace

TEST(CPointerList, PushAndPop) {
    CPointerList list;
    list.Push(nullptr);
    EXPECT_EQ(list.Count(), 0u);
    list.Push(&a);
    list.Push(&b);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Last(), &b);
    EXPECT_EQ(list.Current(), &b);
    EXPECT_EQ(list.Pop(), &b);
    EXPECT_EQ(list.Current(), &a);
    EXPECT_EQ(list.Pop(), &a);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Pop(), nullptr);
    list.Add(&a);
    list.Add(&a);
    EXPECT_EQ(list.Count(), 2u);
}

TEST(CPointerList, DeleteWhileWalkingContinuesWithNext) {
    CPointerList list;
    list.Push(&a);
    list.Push(&b);
    list.Push(&c);
    list.Rewind();
    std::vector<void*> seen;
    while (void* p = list.Next()) {
        seen.push_back(p);
        if (p == &b) list.Delete(p);
    }
    EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c}));
    EXPECT_EQ(entries(list), (std::vector<void*>{&a, &c}));
    list.Delete(&x);
    list.Delete(static_cast<void*>(nullptr));
    EXPECT_EQ(entries(list), (std::vector<void*>{&a, &c}));
}

TEST(CPointerList, PositionalAccessAndDelete) {
    CPointerList list;
    for (int* p : {&a, &b, &c}) list.Push(p);
    EXPECT_EQ(list.At(1), &b);
    // At(1) left the cursor on &b, so Next moves on to &c.
    EXPECT_EQ(list.Next(), &c);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list.At(3), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);

    list.Delete(3);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 3u);
    list.Delete(0);
    EXPECT_EQ(entries(list), (std::vector<void*>{&b, &c}));
    list.Delete(1);
    EXPECT_EQ(entries(list), (std::vector<void*>{&b}));
    EXPECT_EQ(list.Last(), &b);
}

TEST(CPointerList, CopyMoveAndSelfAssignment) {
    CPointerList source;
    source.Push(&a);
    source.Push(&b);
    CPointerList copy;
    copy.Push(&x);
    // Assignment replaces copy's own &x and reports 0.
    EXPECT_EQ(copy = source, 0);
    EXPECT_EQ(entries(copy), (std::vector<void*>{&a, &b}));
    EXPECT_EQ(entries(source), (std::vector<void*>{&a, &b}));
    copy = copy;
    EXPECT_EQ(entries(copy), (std::vector<void*>{&a, &b}));

    CPointerList moved;
    moved.Assign(source);
    EXPECT_EQ(entries(moved), (std::vector<void*>{&a, &b}));
    // Unlike operator=, Assign leaves its source empty.
    EXPECT_EQ(source.Count(), 0u);
    moved.Assign(moved);
    EXPECT_EQ(moved.Count(), 2u);
}

TEST(CPointerList, ArrayOperation) {
    CPointerList list;
    list.EndArrayOperation();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.BeginArrayOperation(), nullptr);

    for (int* p : {&a, &b, &c}) list.Push(p);
    void** items = list.BeginArrayOperation();
    ASSERT_NE(items, nullptr);
    // While the array is lent out, Count reads 0.
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(items[0], &a);
    EXPECT_EQ(items[2], &c);
    items[1] = nullptr;
    list.Push(&x);  // dropped by the rebuild
    list.EndArrayOperation();
    EXPECT_EQ(entries(list), (std::vector<void*>{&a, &c}));
}
