/*
 * Exercises a bag that stores each property as text and converts it only when read. The caller
 * presets the kind in a variant, and Read answers with a value of that kind, or with Null for a
 * kind it does not convert. Names match without regard to case. The setters format numbers to text
 * first, so what Find returns is what a later Read has to parse.
 */
#include <gtest/gtest.h>

#include "effects/PropBag.h"

using namespace velmor;

TEST(PropBag, ReadConvertsToTheRequestedKind)
{
    CPropBag bag;
    bag.SetValue(u"n", u"  -70000xyz");
    bag.SetValue(u"r", u"0.75");
    bag.SetValue(u"big", u"99999999999");
    // The whole number is parsed first and then narrowed by keeping its low bits: -70000 becomes
    // -4464 as I2, -112 as I1, 144 as UI1 and 61072 as UI2. Text beyond the 32-bit range stops at
    // the limit instead, so 99999999999 reads as 2147483647.
    const struct { const char16_t* name; VarKind kind; int64_t i; uint64_t u; double r; } cases[] = {
        {u"n", VarKind::I4, -70000, 0, 0},
        {u"N", VarKind::Int, -70000, 0, 0},
        {u"n", VarKind::I2, int16_t(-70000), 0, 0},
        {u"n", VarKind::I1, int8_t(-70000), 0, 0},
        {u"n", VarKind::UI1, 0, uint8_t(-70000), 0},
        {u"n", VarKind::UI2, 0, uint16_t(-70000), 0},
        {u"n", VarKind::UI4, 0, uint32_t(-70000), 0},
        {u"big", VarKind::I4, 2147483647, 0, 0},
        {u"r", VarKind::R8, 0, 0, 0.75},
        {u"r", VarKind::R4, 0, 0, 0.75},
        {u"r", VarKind::I4, 0, 0, 0},
    };
    for (const auto& c : cases) {
        VarValue v;
        v.kind = c.kind;
        ASSERT_EQ(bag.Read(c.name, &v), kHrOk);
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind == VarKind::R4 || c.kind == VarKind::R8) EXPECT_DOUBLE_EQ(v.r, c.r);
        else if (c.u) EXPECT_EQ(v.u, c.u);
        else EXPECT_EQ(v.i, c.i) << int(c.kind);
    }
    VarValue b;
    b.kind = VarKind::Bool;
    bag.SetValue(u"flag", u"-1");
    ASSERT_EQ(bag.Read(u"flag", &b), kHrOk);
    EXPECT_EQ(b.b, -1);
}

TEST(PropBag, TextNullForEmptyUnknownKindsMissingNamesAndNullArguments)
{
    CPropBag bag;
    bag.SetValue(u"empty", u"");
    bag.SetValue(u"word", u"in");
    VarValue text;
    text.kind = VarKind::Text;
    ASSERT_EQ(bag.Read(u"empty", &text), kHrOk);
    EXPECT_EQ(text.text, nullptr);
    ASSERT_EQ(bag.Read(u"WORD", &text), kHrOk);
    EXPECT_EQ(std::u16string(text.text), u"in");
    Var_Clear(text);

    VarValue other;
    other.kind = VarKind::Date;
    other.r = 5;
    ASSERT_EQ(bag.Read(u"word", &other), kHrOk);
    EXPECT_EQ(other.kind, VarKind::Null);
    EXPECT_EQ(other.i, 0);

    VarValue v;
    v.kind = VarKind::I4;
    EXPECT_EQ(bag.Read(u"missing", &v), kHrInvalidArg);
    EXPECT_EQ(bag.Read(nullptr, &v), kHrPointer);
    EXPECT_EQ(bag.Read(u"word", nullptr), kHrPointer);
    EXPECT_EQ(bag.Write(u"word", &v), kHrFail);
}

TEST(PropBag, SettersFormatAndReplace)
{
    CPropBag bag;
    bag.SetValue(u"Motion", u"in");
    // Differs from the name before only in case, so it replaces that value, and four setter calls
    // leave three entries.
    bag.SetValue(u"motion", u"out");
    bag.SetInt(u"Bands", -12);
    bag.SetFloat(u"Overlap", 0.666);
    EXPECT_EQ(bag.GetCount(), 3);
    EXPECT_EQ(std::u16string(bag.Find(u"Motion")), u"out");
    EXPECT_EQ(std::u16string(bag.Find(u"Bands")), u"-12");
    EXPECT_EQ(std::u16string(bag.Find(u"Overlap")), u"0.67");
    bag.Clear();
    EXPECT_EQ(bag.GetCount(), 0);
}
