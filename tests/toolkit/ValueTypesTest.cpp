/*
 * Checks small value types of the toolkit: rectangles, points, times and a text variant. Each test
 * builds its own values, calls the operation and compares the result, so the tests share no state
 * and can run in any order. Many of them pin down edge behaviour that callers may lean on: empty
 * and reversed rectangles, coordinates that wrap, signed mouse positions, an impossible date, and
 * the difference between empty and null text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <ostream>

#include "RectCompare.h"
#include "platform/text/WideText.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"
#include "toolkit/types/TimeV.h"
#include "toolkit/types/VariantStr.h"

using namespace velmor;

// Both operations change the left operand in place and return whether the result is not empty. An
// empty result is the zero rectangle, so {3, 3, 3, 9} joined with {7, 7, 1, 1} gives {0, 0, 0, 0}
// and not either input.
TEST(RectV, UnionAndIntersectionFollowRectangleSemantics)
{
    struct Case {
        const char* what;
        CRectV a, b;
        CRectV unionAB;
        bool unionNotEmpty;
        CRectV intersectAB;
        bool intersectNotEmpty;
    };
    const CRectV zero;
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 20, 15}, {0, 0, 20, 15}, true, {5, 5, 10, 10}, true},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, {0, 0, 10, 10}, true, {2, 3, 4, 5}, true},
        {"disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 30, 30}, true, zero, false},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 20, 10}, true, zero, false},
        // An empty side adds nothing to a union, even when it lies far away.
        {"empty right", {0, 0, 10, 10}, {50, 50, 50, 60}, {0, 0, 10, 10}, true, zero, false},
        {"empty left", {-5, -5, -5, -5}, {1, 2, 3, 4}, {1, 2, 3, 4}, true, zero, false},
        {"reversed is empty", {10, 20, 0, 5}, {1, 1, 2, 2}, {1, 1, 2, 2}, true, zero, false},
        {"both empty", {3, 3, 3, 9}, {7, 7, 1, 1}, zero, false, zero, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRectV u = c.a;
        EXPECT_EQ(u.UnionWith(c.b), c.unionNotEmpty);
        EXPECT_EQ(u, c.unionAB);
        CRectV i = c.a;
        EXPECT_EQ(i.IntersectWith(c.b), c.intersectNotEmpty);
        EXPECT_EQ(i, c.intersectAB);
        // Both operations are symmetric.
        CRectV u2 = c.b, i2 = c.a;
        u2.UnionWith(c.a);
        i2.IntersectWith(c.b);
        EXPECT_EQ(u2, c.unionAB);
        EXPECT_EQ(i2, c.intersectAB);
    }
}

// Each axis is put in order on its own: {10, 0, 0, 5} swaps only left and right and keeps top and
// bottom.
TEST(RectV, NormalizeOrdersReversedSides)
{
    struct Case {
        CRectV in, out;
    };
    const Case cases[] = {
        {{10, 20, 0, 5}, {0, 5, 10, 20}},
        {{10, 0, 0, 5}, {0, 0, 10, 5}},
        {{0, 20, 10, 5}, {0, 5, 10, 20}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{7, 7, 7, 7}, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        CRectV r = c.in;
        Rect_Normalize(r);
        EXPECT_EQ(r, c.out);
    }
    CRectV reversed(10, 20, 0, 5);
    EXPECT_TRUE(reversed.IsEmpty());
    Rect_Normalize(reversed);
    EXPECT_TRUE(reversed.IsNotEmpty());
}

TEST(RectV, GeometryAndHitTest)
{
    CRectV r = CRectV::FromXYWH(10, 20, 30, 40);
    EXPECT_EQ(r, CRectV(10, 20, 40, 60));
    EXPECT_EQ(r.Width(), 30);
    EXPECT_EQ(r.Height(), 40);
    EXPECT_TRUE(r.BottomRight().Equals(40, 60));

    // Left and top are inside, right and bottom are not.
    EXPECT_TRUE(r.Contains(10, 20));
    EXPECT_TRUE(r.Contains(39, 59));
    EXPECT_FALSE(r.Contains(40, 30));
    EXPECT_FALSE(r.Contains(20, 60));
    EXPECT_FALSE(r.Contains(9, 30));

    r.Offset(-10, 5);
    EXPECT_EQ(r, CRectV(0, 25, 30, 65));
    r.Offset(CPointV(1, 1));
    EXPECT_EQ(r, CRectV(1, 26, 31, 66));
    r.Inflate(2, 3);
    EXPECT_EQ(r, CRectV(-1, 23, 33, 69));
    r.Deflate(2, 3);
    EXPECT_EQ(r, CRectV(1, 26, 31, 66));
    // Nothing stops a side at the middle: with a width of 30, taking 20 from both sides gives left
    // 21 and right 11, a reversed rectangle with width -10.
    r.Deflate(CPointV(20, 0));
    EXPECT_EQ(r, CRectV(21, 26, 11, 66));
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.Width(), -10);

    CRectV copy;
    copy.Assign(r);
    EXPECT_TRUE(copy.Equals(r));
    copy.SetEmpty();
    EXPECT_TRUE(copy.Differs(r));
    EXPECT_EQ(copy, CRectV(0, 0, 0, 0));

    // Extreme coordinates wrap like 32-bit arithmetic instead of overflowing.
    CRectV huge(INT_MIN, 0, INT_MAX, 1);
    // INT_MAX - INT_MIN is 2^32 - 1, which is -1 in 32 bits.
    EXPECT_EQ(huge.Width(), -1);
    huge.Offset(1, 0);
    EXPECT_EQ(huge.right, INT_MIN);
}

// The low word is x and the high word y, each read as signed 16 bits: 0xFFFB is -5 and 0xFFFD is
// -3. Read as unsigned, a mouse 5 pixels left of the origin would land at 65531.
TEST(PointV, MouseParametersAreSigned)
{
    struct Case {
        intptr_t lParam;
        int32_t x, y;
    };
    const Case cases[] = {
        {0x0014000A, 10, 20},
        {0x0014FFFB, -5, 20},                   // left of the screen's origin
        {intptr_t(0xFFFD000Au), 10, -3},        // above it
        {intptr_t(int32_t(0xFFFDFFFBu)), -5, -3},  // sign-extended into a 64-bit parameter
        {0x7FFF8000, -32768, 32767},
    };
    for (const Case& c : cases) {
        CPointV p = CPointV::FromLParam(c.lParam);
        EXPECT_TRUE(p.Equals(c.x, c.y)) << std::hex << c.lParam << ": " << std::dec << p.x << "," << p.y;
    }

    CPointV p;
    EXPECT_TRUE(p.IsZero());
    p.SetInvalid();
    EXPECT_TRUE(p.Equals(-1, -1));
    EXPECT_FALSE(p.IsZero());
    p.Set(3, 4);
    // Plus returns a new point and leaves p alone, unlike Offset below.
    CPointV q = p.Plus(1, -2);
    EXPECT_TRUE(q.Equals(4, 2));
    EXPECT_TRUE(p.Equals(3, 4));
    p.Offset(-3, -4);
    EXPECT_TRUE(p.IsZero());
    EXPECT_TRUE(q.Differs(4, 3));
}

TEST(TimeV, CompareSpanAndHours)
{
    CTimeV a(7199), b;
    // 7199 seconds is one second short of two hours, and the started hour is dropped.
    EXPECT_EQ(a.TotalHours(), 1);
    EXPECT_EQ(CTimeV(-7199).TotalHours(), -1);  // truncated toward zero
    b.Set(10800);
    EXPECT_EQ(b.Minus(a).Get(), 3601);
    EXPECT_EQ(a.Minus(b).Get(), -3601);
    EXPECT_TRUE(b.IsAfter(a));
    EXPECT_TRUE(a.IsBefore(b));
    EXPECT_FALSE(a.IsAfter(a));
    // Signed comparison: times before 1970 come first.
    EXPECT_TRUE(CTimeV(-1).IsBefore(CTimeV(0)));
    // Comparing through a subtraction would overflow for this pair.
    EXPECT_TRUE(CTimeV(INT64_MAX).IsAfter(CTimeV(INT64_MIN)));
}

TEST(TimeV, FromDateIsLocalTime)
{
    // Winter and summer dates, so daylight saving is decided by the conversion.
    struct Case {
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {{2024, 1, 15, 8, 30, 0}, {2024, 7, 1, 23, 59, 59}, {1999, 12, 31, 0, 0, 1}};
    for (const Case& c : cases) {
        // Goes back through localtime_r instead of comparing fixed seconds, so the expected values
        // do not depend on the machine's time zone.
        std::time_t t = std::time_t(CTimeV::FromDate(c.year, c.month, c.day, c.hour, c.minute, c.second).Get());
        std::tm back{};
        ASSERT_NE(localtime_r(&t, &back), nullptr);
        EXPECT_EQ(back.tm_year + 1900, c.year);
        EXPECT_EQ(back.tm_mon + 1, c.month);
        EXPECT_EQ(back.tm_mday, c.day);
        EXPECT_EQ(back.tm_hour, c.hour);
        EXPECT_EQ(back.tm_min, c.minute);
        EXPECT_EQ(back.tm_sec, c.second);
    }
    // A day apart in local time is 24 hours unless a daylight-saving change lies between.
    CTimeV d1 = CTimeV::FromDate(2024, 1, 15, 12, 0, 0), d2 = CTimeV::FromDate(2024, 1, 16, 12, 0, 0);
    EXPECT_EQ(d2.Minus(d1).TotalHours(), 24);
    // A year that cannot be converted gives -1, which as a time is also one second before 1970.
    EXPECT_EQ(CTimeV::FromDate(INT_MIN, 1, 1, 0, 0, 0).Get(), -1);
}

TEST(VariantStr, OwnsACopyOfItsText)
{
    char16_t text[] = u"Mix 1";
    CVariantStr v(text);
    text[0] = u'X';  // the holder keeps its own copy
    ASSERT_EQ(v.GetValue().kind, VarKind::Text);
    EXPECT_EQ(BStr_Len(v.GetValue().text), 5u);
    EXPECT_EQ(std::u16string(v.GetValue().text), u"Mix 1");

    // Reassigning frees the previous text (the leak checker would report it otherwise).
    v.Assign(u"");
    // An empty string is held as real text of length 0, while nullptr below gives the same kind
    // with a null pointer; readers must check the pointer before they use the text.
    ASSERT_EQ(v.GetValue().kind, VarKind::Text);
    ASSERT_NE(v.GetValue().text, nullptr);
    EXPECT_EQ(BStr_Len(v.GetValue().text), 0u);

    v.Assign(nullptr);
    EXPECT_EQ(v.GetValue().kind, VarKind::Text);
    EXPECT_EQ(v.GetValue().text, nullptr);

    // The held value converts to text like any other variant.
    CVariantStr w(u"a\u00E9b");
    BStr converted = nullptr;
    // The caller owns the converted text and has to free it.
    ASSERT_EQ(Var_ToText(w.GetValue(), &converted), kHrOk);
    EXPECT_EQ(std::u16string(converted, BStr_Len(converted)), u"a\u00E9b");
    BStr_Free(converted);
}
