/*
 * Pins down CStr, a reference-counted string of 16-bit characters that copies its block only when
 * it is changed, and the managers that allocate those blocks. Tests compare texts and also buffer
 * addresses, since equal addresses prove that a block is shared. Two helpers read the header in
 * front of the characters where capacity or reference count matters. CountingMgr replaces the
 * default manager where allocations must be counted or made to fail; strings that use it live in
 * an inner scope when its counters are checked afterwards. Tests that need the resource module or
 * the time zone set that process-wide state themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <new>
#include <ctime>
#include <thread>
#include <vector>

#include "TestStrings.h"
#include "CountingMgr.h"
#include "foundation/Exceptions.h"
#include "foundation/Str.h"
#include "platform/resources/ResModule.h"

using namespace velmor;

namespace {

// The character pointer lies just behind the header, so index -1 of a CStrData pointer reaches it.
// Both helpers depend on that layout.
int Capacity(const CStr& s) { return reinterpret_cast<const CStrData*>(s.GetString())[-1].capacity; }
int Refs(const CStr& s) { return reinterpret_cast<const CStrData*>(s.GetString())[-1].refs; }

}  // namespace

TEST(Str, EmptyStringsShareTheManagersEmptyBlock)
{
    CStr a, b;
    EXPECT_EQ(a.GetString(), b.GetString());
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_EQ(a.GetString()[0], 0);
    int refs = Refs(a);
    a.Empty();
    // Emptying a string that is already empty must not release or add a reference to the common
    // block.
    EXPECT_EQ(Refs(b), refs);

    CStr c(u"x");
    // c gives up its own block and joins the common empty one, which is the one extra reference
    // counted below.
    c.Empty();
    EXPECT_EQ(c.GetString(), a.GetString());
    EXPECT_EQ(Refs(a), refs + 1);

    CStr fromNull(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_TRUE(CStr(u"abc", 0).IsEmpty());
}

TEST(Str, CopyOnWrite)
{
    CStr a(u"media");
    CStr b(a);
    EXPECT_EQ(a.GetString(), b.GetString());  // shared, not copied
    // The block has two owners here, so the write must first give b its own copy. The same rule is
    // then tried through appending, a raw buffer, and case change with trimming.
    b.SetAt(0, u'M');
    EXPECT_EQ(a, u"media");
    EXPECT_EQ(b, u"Media");
    EXPECT_NE(a.GetString(), b.GetString());

    CStr c = a;
    c.Append(u"!", 1);
    EXPECT_EQ(a, u"media");
    EXPECT_EQ(c, u"media!");

    CStr d = a;
    // The caller writes straight through this pointer, so the block must be forked before it is
    // handed out, not at release. ReleaseBuffer without a length then takes the text up to its
    // terminator.
    char16_t* buf = d.GetBuffer(10);
    buf[0] = u'X';
    d.ReleaseBuffer();
    EXPECT_EQ(a, u"media");
    EXPECT_EQ(d, u"Xedia");

    CStr e = a;
    e.MakeUpper();
    e.TrimLeft();
    EXPECT_EQ(a, u"media");
    EXPECT_EQ(e, u"MEDIA");
}

TEST(Str, SourcesInsideTheStringItself)
{
    CStr s(u"abc");
    // The source is the block that has to grow, so it must stay readable, or be found again by its
    // offset, after the text moves to a larger block.
    s.AppendStr(s);
    EXPECT_EQ(s, u"abcabc");
    for (int i = 0; i < 12; ++i) s.AppendStr(s);  // grows the block many times from inside
    // Six characters doubled twelve times: 6 * 4096 = 24576.
    EXPECT_EQ(s.GetLength(), 6 << 12);
    EXPECT_EQ(s.Left(7), u"abcabca");

    CStr t(u"world");
    t.Append(t.GetString() + 1, 3);
    EXPECT_EQ(t, u"worldorl");
    // The source is the tail orl at offset 5, which itself shifts when room is made at the front.
    // Three characters before eight give 11.
    EXPECT_EQ(t.Prepend(t.GetString() + 5), 11);
    EXPECT_EQ(t, u"orlworldorl");

    CStr u(u"xy");
    // Source and destination overlap in the same block, so the characters must be moved, not
    // blindly copied.
    u.SetString(u.GetString() + 1, 1);
    EXPECT_EQ(u, u"y");

    CStr v(u"ab");
    // Both parts come from the string being overwritten: two characters, ab, and one, a, give aba.
    v.SetConcat(v.GetString(), 2, v.GetString(), 1);
    EXPECT_EQ(v, u"aba");
    CStr w(u"aXa");
    // Both arguments point into the text being rewritten, so the result must not be built over
    // them while they are still read. The a at the front stays and Xa turns into aXa, which gives
    // aaXa.
    EXPECT_EQ(w.Replace(w.GetString() + 1, w.GetString()), 1);  // old "Xa" -> new "aXa"
    EXPECT_EQ(w, u"aaXa");
}

TEST(Str, GrowthDoublesThenAddsBlocksOf1024)
{
    CountingMgr mgr;
    {
        CStr s(&mgr);
        std::vector<int> caps;
        for (int i = 0; i < 3000; ++i) {
            s.AppendChar(u'a');
            // Notes a capacity only when it changes, so caps ends up as the list of growth steps.
            if (caps.empty() || caps.back() != Capacity(s)) caps.push_back(Capacity(s));
        }
        // Capacity doubles up to 1024 and then grows by 1024 at a time: 2048 is followed by 3072,
        // not 4096, and that holds all 3000 characters.
        std::vector<int> want{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 3072};
        EXPECT_EQ(caps, want);
        EXPECT_EQ(s.GetMgr(), &mgr);
    }
    EXPECT_EQ(mgr.live, 1);  // only the manager's own empty block is left
    // The manager's first allocation is its own empty block; the second is the block for one
    // character, made by the first append.
    EXPECT_EQ(mgr.sizes[0], StrData_Bytes(0));
    EXPECT_EQ(mgr.sizes[1], StrData_Bytes(1));
}

TEST(Str, ManagersAreRespectedBySharingAndCopying)
{
    CountingMgr mgr;
    {
        CStr pooled(u"in the pool", &mgr);
        // Strings can share a block only if they have the same manager. pooled belongs to mgr and
        // heap to the default one, so the text is copied and the addresses differ.
        CStr heap(pooled);  // copy construction uses the default manager
        EXPECT_NE(heap.GetString(), pooled.GetString());
        EXPECT_EQ(heap.GetMgr(), StringMgr_GetDefault());

        CStr target(&mgr);
        target = heap;  // assignment keeps the target's manager
        EXPECT_EQ(target.GetMgr(), &mgr);
        CStr other(&mgr);
        other = target;  // same manager: shared
        EXPECT_EQ(other.GetString(), target.GetString());

        CStr whole = pooled.Left(100);  // a whole-string result of a foreign manager is copied
        EXPECT_EQ(whole.GetMgr(), StringMgr_GetDefault());
        // Here source and result both use the default manager, so taking the whole string costs no
        // copy.
        CStr shared = heap.Mid(0);
        EXPECT_EQ(shared.GetString(), heap.GetString());
    }
    EXPECT_EQ(mgr.live, 1);
}

TEST(Str, ExhaustedManagerThrowsAndLeavesTheStringAlone)
{
    // Growing, forking a shared block and copying into the manager: each failure is a
    // CExcptMemory, so handlers of std::bad_alloc see it, and the target keeps its text.
    CountingMgr mgr;
    CStr s(u"keep", &mgr);
    CStr heap(u"from the heap");
    // Each entry needs exactly the kind of allocation that is refused while dry is set. The append
    // brings 4 characters to 19, and the last two cross from the default manager into mgr, where
    // sharing is impossible.
    const std::function<void()> operations[] = {
        [&] { s.Append(u" more than fits", 15); },
        [&] {
            // Making the alias needs no memory, so the exception comes from the append, and s must
            // remain the intact owner of the block.
            CStr alias(s, &mgr);  // shares the block, so the change forks it
            alias.AppendChar(u'!');
        },
        [&] { CStr copy(heap, &mgr); },
        [&] { s = heap; },
    };
    for (size_t i = 0; i < std::size(operations); ++i) {
        // Set only around the operation, so that the checks and the next round are not affected.
        mgr.dry = true;
        try {
            operations[i]();
            ADD_FAILURE() << "no throw in operation " << i;
        } catch (const std::bad_alloc& error) {
            const auto* memory = dynamic_cast<const CExcptMemory*>(&error);
            ASSERT_NE(memory, nullptr) << i;
            EXPECT_EQ(memory->GetValue(), kStrOutOfMemory) << i;
        }
        mgr.dry = false;
        // Holds only if the new block is obtained before the old one is changed or released.
        EXPECT_EQ(s, u"keep") << i;
    }
}

TEST(Str, SearchAndCompareTable)
{
    CStr s(u"Beat Grid beat");
    EXPECT_EQ(s.Find(u"beat"), 10);
    // The search is case-sensitive: past position 0 only the lower-case beat is left.
    EXPECT_EQ(s.Find(u"Beat", 1), -1);
    // The text has 14 characters, so 14 is the last valid start, and only an empty text can be
    // found there. A start beyond it gives -1, not an error.
    EXPECT_EQ(s.Find(u"", 14), 14);  // the empty tail holds the empty text
    EXPECT_EQ(s.Find(u"t", 14), -1);
    EXPECT_EQ(s.Find(u"t", 15), -1);
    EXPECT_EQ(s.FindChar(u'G'), 5);
    EXPECT_EQ(s.FindChar(u'B', 1), -1);
    EXPECT_EQ(s.FindChar(u't', 14), -1);
    EXPECT_EQ(s.ReverseFind(u'e'), 11);
    EXPECT_EQ(CStr(u"a\r\nb").FindLineBreak(), 1);
    EXPECT_EQ(s.FindLineBreak(), -1);

    struct Cmp {
        const char16_t* a;
        const char16_t* b;
        int compare, noCase, lengthNoCase;
    };
    for (const Cmp& c : {Cmp{u"abc", u"abc", 0, 0, 0}, Cmp{u"abc", u"ABC", 1, 0, 0},
                         Cmp{u"abc", u"ABCD", 1, -1, -1}, Cmp{u"b", u"aa", 1, 1, -1},
                         Cmp{u"", u"a", -1, -1, -1}, Cmp{u"\uFFFF", u"a", 1, 1, 1}}) {
        CStr a(c.a), b(c.b);
        EXPECT_EQ(a.Compare(c.b), c.compare) << a.ToUtf8() << " vs " << b.ToUtf8();
        EXPECT_EQ(a.CompareNoCase(c.b), c.noCase) << a.ToUtf8() << " vs " << b.ToUtf8();
        EXPECT_EQ(a.CompareLengthNoCase(b), c.lengthNoCase) << a.ToUtf8() << " vs " << b.ToUtf8();
        EXPECT_EQ(a.Equals(b), c.compare == 0 ? 1 : 0);
        EXPECT_EQ(a.NotEqualSz(c.b), c.compare == 0 ? 0 : 1);
    }
    // Comparison walks to the first 0 of either side.
    CStr embedded(u"ab\0cd", 5);
    EXPECT_EQ(embedded.GetLength(), 5);
    EXPECT_EQ(embedded.EqualsSz(u"ab"), 1);
    EXPECT_EQ(CStr(u"0129").IsDigits(), 1);
    EXPECT_EQ(CStr(u"12a").IsDigits(), 0);
    EXPECT_EQ(CStr().IsDigits(), 0);
    EXPECT_EQ(CStr().IsEmptyText(), 1);
}

TEST(Str, Substrings)
{
    CStr s(u"timeline");
    EXPECT_EQ(s.Left(4), u"time");
    EXPECT_TRUE(s.Left(0).IsEmpty());
    EXPECT_TRUE(s.Left(-3).IsEmpty());
    EXPECT_EQ(s.Right(4), u"line");
    // A count beyond the length is cut to the whole string, and then the block is shared instead
    // of copied, as the equal addresses show.
    EXPECT_EQ(s.Right(100).GetString(), s.GetString());  // whole string shared
    EXPECT_EQ(s.Mid(4, 2), u"li");
    EXPECT_EQ(s.Mid(4, 100), u"line");
    // A start at the end, 8, or past it, 9, gives empty text.
    EXPECT_TRUE(s.Mid(9, 1).IsEmpty());
    EXPECT_TRUE(s.Mid(8).IsEmpty());
    EXPECT_EQ(s.Mid(0, 8).GetString(), s.GetString());

    CStr d(u"abcdef");
    // Returns the new length, not the number of characters removed. Counts are cut at the end of
    // the text, and a start past the end changes nothing.
    EXPECT_EQ(d.Delete(1, 2), 4);
    EXPECT_EQ(d, u"adef");
    EXPECT_EQ(d.Delete(3, 10), 3);
    EXPECT_EQ(d, u"ade");
    EXPECT_EQ(d.Delete(5, 1), 3);
    EXPECT_EQ(d.Delete(0, 0), 3);
}

TEST(Str, Tokenize)
{
    CStr s(u"a,,b");
    int pos = 0;
    EXPECT_EQ(s.Tokenize(u",", pos), u"a");
    // pos moves to just behind the delimiter that ended the token. The next call skips the second
    // comma at 2, so no empty token comes out between two delimiters.
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(s.Tokenize(u",", pos), u"b");
    CStr last = s.Tokenize(u",", pos);
    EXPECT_TRUE(last.IsEmpty());
    EXPECT_EQ(pos, -1);
    EXPECT_TRUE(s.Tokenize(u",", pos).IsEmpty());  // stays finished
    EXPECT_EQ(pos, -1);

    int keep = 1;
    EXPECT_EQ(s.Tokenize(u"", keep), u"a,,b");  // no delimiters: whole string, position unchanged
    EXPECT_EQ(keep, 1);

    CStr cmd(u"/testmode/log3//showlog/");
    std::vector<std::u16string> tokens;
    for (int p = 0;;) {
        CStr t = cmd.Tokenize(u"/", p);
        // The end is told by a negative position, not by an empty token, so p has to be tested
        // before t is used.
        if (p < 0) break;
        tokens.emplace_back(t.GetString());
    }
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"testmode", u"log3", u"showlog"}));
}

TEST(Str, EditingTable)
{
    struct Case {
        const char16_t* in;
        void (*op)(CStr&);
        const char16_t* out;
    };
    // Replacement runs from left to right without overlap: ana occurs twice in banana but is
    // replaced once, giving bna. Lower-casing leaves Ä as it is. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer in Case.
    const Case cases[] = {
        {u"1.500", [](CStr& s) { s.TrimFractionZeros(); }, u"1.5"},
        {u"2.000", [](CStr& s) { s.TrimFractionZeros(); }, u"2"},
        {u"3.", [](CStr& s) { s.TrimFractionZeros(); }, u"3"},
        {u"0.0", [](CStr& s) { s.TrimFractionZeros(); }, u"0"},
        {u"10", [](CStr& s) { s.TrimFractionZeros(); }, u"10"},
        {u"100.50", [](CStr& s) { s.TrimFractionZeros(); }, u"100.5"},
        {u"123", [](CStr& s) { s.InsertThousandsSeparators(); }, u"123"},
        {u"1234", [](CStr& s) { s.InsertThousandsSeparators(); }, u"1,234"},
        {u"1234567", [](CStr& s) { s.InsertThousandsSeparators(); }, u"1,234,567"},
        {u"-123", [](CStr& s) { s.InsertThousandsSeparators(); }, u"-,123"},
        {u"a\r\n\r\nb\nc\r", [](CStr& s) { s.CollapseLineBreaks(); }, u"a b c "},
        {u" \t\u3000 x y \n", [](CStr& s) { s.Trim(); }, u"x y"},
        {u"   ", [](CStr& s) { s.TrimLeft(); }, u""},
        {u"x  ", [](CStr& s) { s.TrimRight(); }, u"x"},
        {u"MiXed Ä", [](CStr& s) { s.MakeLower(); }, u"mixed Ä"},
        {u"banana", [](CStr& s) { EXPECT_EQ(s.Remove(u'a'), 3); }, u"bnn"},
        {u"banana", [](CStr& s) { EXPECT_EQ(s.ReplaceChar(u'a', u'o'), 3); }, u"bonono"},
        {u"banana", [](CStr& s) { EXPECT_EQ(s.ReplaceChar(u'a', u'a'), 0); }, u"banana"},
        {u"banana", [](CStr& s) { EXPECT_EQ(s.Replace(u"an", u"AN"), 2); }, u"bANANa"},
        {u"banana", [](CStr& s) { EXPECT_EQ(s.Replace(u"ana", u""), 1); }, u"bna"},
        {u"aaaa", [](CStr& s) { EXPECT_EQ(s.Replace(u"a", u"bcd"), 4); }, u"bcdbcdbcdbcd"},
        {u"abc", [](CStr& s) { EXPECT_EQ(s.Replace(u"", u"x"), 0); }, u"abc"},
        {u"abc", [](CStr& s) { EXPECT_EQ(s.Replace(nullptr, u"x"), 0); }, u"abc"},
        {u"abc", [](CStr& s) { EXPECT_EQ(s.Replace(u"b", nullptr), 1); }, u"ac"},
        {u"ab", [](CStr& s) { EXPECT_EQ(s.InsertChar(99, u'!'), 3); }, u"ab!"},
        {u"ab", [](CStr& s) { EXPECT_EQ(s.InsertChar(-4, u'!'), 3); }, u"!ab"},
        {u"a", [](CStr& s) { s.AppendComma(); s.AppendSz(nullptr); s.AppendA("ü"); }, u"a,ü"},
    };
    for (const Case& c : cases) {
        CStr s(c.in);
        // A second owner of the same block, so every row also proves that the operation forks
        // before it writes, whether it grows, shrinks or keeps the text.
        CStr original(s);
        c.op(s);
        EXPECT_EQ(s, c.out) << "from " << original.ToUtf8();
        EXPECT_EQ(original, c.in) << "the shared original changed";
    }

    // Replace scans each NUL-separated piece up to the length.
    CStr pieces(u"xa\0ax", 5);
    // Each a becomes two characters, one on either side of the embedded 0, so the length goes from
    // 5 to 7 and the 0 stays.
    EXPECT_EQ(pieces.Replace(u"a", u"bb"), 2);
    EXPECT_EQ(pieces.GetLength(), 7);
    EXPECT_EQ(std::u16string(pieces.GetString(), 7), std::u16string(u"xbb\0bbx", 7));
}

TEST(Str, FormatAndConcatenation)
{
    CStr s;
    // Format takes C-style variable arguments, so the string passes its character pointer. The
    // temporary lives until the end of the statement, long enough for the call.
    s.Format(u"%s(%d)[%s]", u"line", 12, CStr(u"L3").GetString());
    EXPECT_EQ(s, u"line(12)[L3]");
    // Width 5 counts the decimal point, so 42.2 gets one leading zero; the doubled percent sign
    // prints one.
    s.Format(u"%05.1f%%", 42.25);
    EXPECT_EQ(s, u"042.2%");
    std::u16string longText(3000, u'z');
    s.Format(u"<%s>", longText.c_str());
    EXPECT_EQ(s.GetLength(), 3002);
    // An unknown conversion empties the string instead of leaving the long text from the line
    // before.
    s.Format(u"%q");
    EXPECT_TRUE(s.IsEmpty());

    CStr a(u"Velmor"), b(u"PC");
    EXPECT_EQ(a + b, u"VelmorPC");
    EXPECT_EQ(a + u"", u"Velmor");
    // A null pointer counts as empty text in a concatenation.
    EXPECT_EQ(CStr::ConcatSzStr(nullptr, b), u"PC");
    EXPECT_EQ(u"<" + a + u">", u"<Velmor>");
}

TEST(Str, AnsiAndVariantConversions)
{
    EXPECT_EQ(CStr("Müller"), u"Müller");
    CStr s(u"keep");
    s.AssignA(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.AssignCharA('Q');
    EXPECT_EQ(s, u"Q");

    VarValue v;
    v.kind = VarKind::I4;
    v.i = 1234;
    EXPECT_EQ(CStr(v), u"1234");
    VarValue null;
    null.kind = VarKind::Null;
    // The constructor has no return value to report a failed conversion, so it throws the status
    // code as a plain int32_t. VariantToString below returns 0 instead and keeps the old text.
    try {
        CStr bad(null);
        FAIL() << "no throw";
    } catch (int32_t hr) {
        EXPECT_EQ(hr, kHrTypeMismatch);
    }
    CStr kept(u"unchanged");
    EXPECT_EQ(kept.VariantToString(null), 0);
    EXPECT_EQ(kept, u"unchanged");
    EXPECT_EQ(kept.VariantToString(v), 1);
    EXPECT_EQ(kept, u"1234");

    // The caller owns the returned system string and has to free it with BStr_Free; the temporary
    // CStr is already gone by then.
    BStr b = CStr(u"sys").AllocSysString();
    EXPECT_EQ(BStr_Len(b), 3u);
    EXPECT_EQ(std::u16string(b), u"sys");
    BStr_Free(b);
}

TEST(Str, StringResourcesById)
{
    // Clears the process-wide module first, so the empty result below does not depend on what ran
    // before.
    CStr::SetResourceModule(nullptr);
    EXPECT_TRUE(CStr(StrResId(1)).IsEmpty());  // nothing registered yet

    ResModule* module = Res_LoadModule(VELMOR_TEST_RESOURCES);
    ASSERT_NE(module, nullptr);
    CStr::SetResourceModule(module);
    CStr open(StrResId(1));
    EXPECT_EQ(open, u"Open");
    EXPECT_EQ(open.GetLength(), 4);
    EXPECT_EQ(CStr(StrResIdA(300)), u"Größe");
    // The highest id that fits 16 bits must still load, while 0 and an id without text give an
    // empty string.
    EXPECT_EQ(CStr(StrResId(65535)), u"last id");
    EXPECT_TRUE(CStr(StrResId(0)).IsEmpty());
    EXPECT_TRUE(CStr(StrResId(2)).IsEmpty());

    CStr s(u"File: ");
    // The argument carries a resource id in place of a text, so the append loads string 1.
    s.AppendA(StrResIdA(1));
    EXPECT_EQ(s, u"File: Open");
    EXPECT_EQ(s.LoadString(module, 2), 0);  // missing: unchanged
    EXPECT_EQ(s, u"File: Open");
    EXPECT_EQ(s.LoadString(module, 17), 1);
    EXPECT_EQ(s.GetLength(), 18);

    // The module is detached before it is freed; otherwise later id lookups would use a dead
    // pointer.
    CStr::SetResourceModule(nullptr);
    Res_FreeModule(module);
}

TEST(Str, FormatTime64)
{
    // The expected texts are in UTC. tzset makes the C library read the changed variable, so the
    // result does not depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTime64(0, u"%Y-%m-%d %H:%M:%S"), u"1970-01-01 00:00:00");
    EXPECT_EQ(FormatTime64(1700000000, u"%d/%m/%Y"), u"14/11/2023");
    EXPECT_TRUE(FormatTime64(-1, u"%Y").IsEmpty());
    // This moment lies in the year 3237, beyond the accepted range. Like the negative time and the
    // format that is too long, it gives empty text and no partial result.
    EXPECT_TRUE(FormatTime64(40000000000LL, u"%Y").IsEmpty());
    EXPECT_TRUE(FormatTime64(0, u"").IsEmpty());
    std::u16string tooLong(200, u'x');
    EXPECT_TRUE(FormatTime64(0, tooLong.c_str()).IsEmpty());
}

TEST(Str, SharedBlocksAcrossThreads)
{
    CStr shared(u"shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            // Every round adds and drops a reference to the same block from four threads at once.
            // The count must be changed atomically, or it would not be back at exactly 1 after the
            // joins.
            for (int i = 0; i < 20000; ++i) {
                CStr copy(shared);
                if (i % 100 == 0) copy.AppendChar(u'x');  // forks its own block
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Refs(shared), 1);
    EXPECT_EQ(shared, u"shared between threads");
}
