// Dialog templates written as text: the compiler against windres, the parse of the bytes,
// the conversions of units and fonts, damaged and missing templates, and placing objects.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GrobProbe.h"
#include "RectCompare.h"
#include "TestHostWindow.h"
#include "ToolRun.h"
#include "platform/resources/ResModule.h"
#include "platform/resources/script/DialogScript.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobGroupBox.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/draw/GdiHolders.h"

using namespace velmor;
using namespace velmor::test;

namespace {

// Casts each UTF-16 unit to char, so the result is faithful for ASCII text. The copy stops at the
// first NUL.
std::string Narrow(const CStr& s)
{
    std::string out;
    for (const char16_t* p = s.GetString(); *p; ++p) out += char(*p);
    return out;
}

// Ordinal and string classes, an ordinal title, an odd-length caption and texts that
// leave items off a DWORD boundary, a help id and creation data.
constexpr const char* kReferenceScript = R"(601 DIALOGEX 10, 20, 200, 120
STYLE 0x80880040
EXSTYLE 0x00000100
CAPTION "Odd"
FONT 9, "MS Shell Dlg", 700, 1, 0x1
BEGIN
    CONTROL "Grp", 1000, 0x80, 0x7, 5, 5, 100, 50
    CONTROL "Tx", -1, 0x82, 0x0, 10, 15, 40, 8, 0x4
    CONTROL 5000, 1002, 0x82, 0x3, 60, 15, 16, 16
    CONTROL "Track bar", 1003, "MSCTLS_TRACKBAR32", 0x50010000, 10, 70, 90, 12, 0x200, 77
    CONTROL "Data", 1004, 0x80, 0x0, 110, 70, 40, 14
    BEGIN
        0x1234, "abc"
    END
    CONTROL "E", 1005, 0x81, 0x80, -4, 90, 40, 12
END
)";

// The data of the one DIALOG resource in a .res file.
std::vector<uint8_t> DialogFromRes(const std::vector<uint8_t>& res)
{
    // Reads a little-endian DWORD. The top byte is widened to uint32_t before its shift, because a
    // byte of 0x80 or more would otherwise reach the sign bit of int.
    auto u32 = [&](size_t at) { return uint32_t(res[at] | res[at + 1] << 8 | res[at + 2] << 16 | uint32_t(res[at + 3]) << 24); };
    // A .res file is a chain of entries, each opening with the data size and then the header size,
    // with the data right behind the header. The loop hops from entry to entry by these two sizes.
    for (size_t at = 0; at + 8 <= res.size();) {
        uint32_t dataSize = u32(at), headerSize = u32(at + 4);
        // The type follows the two sizes. 0xFFFF says that an ordinal comes next instead of a
        // name, and ordinal 5 is RT_DIALOG.
        bool isDialog = res[at + 8] == 0xFF && res[at + 9] == 0xFF && res[at + 10] == 5;
        if (isDialog && at + headerSize + dataSize <= res.size())
            return {res.begin() + long(at + headerSize), res.begin() + long(at + headerSize + dataSize)};
        // Entries start on DWORD boundaries: a header of 32 and data of 5 make 37, rounded up to
        // 40.
        at += (headerSize + dataSize + 3) & ~size_t(3);
    }
    // Empty when there is no dialog or its data runs past the file; the caller asserts against it
    // before comparing bytes.
    return {};
}

// Gives each of its tests the test library and a freshly started parser, so row numbers begin at 0
// and one test's scale does not reach the next.
class ParserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = Res_LoadModule(VELMOR_TEST_DIALOGS);
        ASSERT_NE(module, nullptr);
        DlgResParser_Kill();
        // Set before Init, so that the 1.5 which one test puts in does not carry over into another
        // test's conversions.
        DlgResParser_SetScale(1.0f, 1.0f);
        // A fatal failure in SetUp makes the test body be skipped, while TearDown still runs.
        ASSERT_EQ(DlgResParser_Init(module), 1);
    }
    void TearDown() override
    {
        // The parser goes first, while the module it was initialised with is still loaded.
        DlgResParser_Kill();
        Res_FreeModule(module);
    }
    ResModule* module = nullptr;
};

}  // namespace

TEST(DialogScript, CompilesTheSameBytesAsWindres)
{
    ToolDir dir;
    { std::ofstream(dir / "t.rc") << kReferenceScript; }
    // The stream in the braces above is closed by now, so windres reads the whole script. With cat
    // as the preprocessor the text passes through unchanged.
    ASSERT_TRUE(RunTool("x86_64-w64-mingw32-windres --preprocessor=cat -O res -i " + dir.Quoted("t.rc") + " -o " +
                        dir.Quoted("t.res")));
    std::vector<uint8_t> reference = DialogFromRes(ReadBytes(dir / "t.res"));
    ASSERT_FALSE(reference.empty());

    std::vector<uint8_t> ours;
    std::string error;
    uint32_t id = 0;
    ASSERT_TRUE(DlgScript_Compile(kReferenceScript, id, ours, error)) << error;
    EXPECT_EQ(id, 601u);
    // Compares length and content, so alignment padding between the items has to agree as well.
    EXPECT_EQ(ours, reference);

    // Parses the bytes from windres and not our own: the comparison above is not fatal, and the
    // parser is thus still tested against the reference if the compiler goes astray.
    DlgResRow row;
    ASSERT_TRUE(DlgRes_ParseBytes(reference, 601, row));
    EXPECT_EQ(Narrow(row.caption), "Odd");
    // The script says 0x80880040; WS_CAPTION is 0x00C00000, and the two together make 0x80C80040.
    EXPECT_EQ(row.style, 0x80C80040u) << "a caption brings the caption style";
    EXPECT_EQ(row.exStyle, 0x100u);
    EXPECT_EQ(row.unitSize.x, 200);
    EXPECT_EQ(Narrow(row.fontFace), "MS Shell Dlg");
    EXPECT_EQ(row.pointSize, 9);
    EXPECT_EQ(row.weight, 700);
    // Italic and charset are two neighbouring bytes read as one word: italic 1 in the low byte and
    // charset 1 in the high byte.
    EXPECT_EQ(row.italic, 0x0101);
    // Fatal, because the loop below indexes six items.
    ASSERT_EQ(row.items.size(), 6u);
    struct Expect {
        int32_t id;
        const char* className;
        const char* text;
        uint32_t style, exStyle;
    };
    // Ordinal classes come back as names (0x80 Button, 0x81 Edit, 0x82 Static) and a class given
    // by name stays as written. The ordinal title 5000 reads as "Unknown". Items without child and
    // visible bits get them: style 0x7 becomes 0x50000007.
    const Expect expected[] = {
        {1000, "Button", "Grp", 0x50000007, 0},   {-1, "Static", "Tx", 0x50000000, 4},
        {1002, "Static", "Unknown", 0x50000003, 0}, {1003, "MSCTLS_TRACKBAR32", "Track bar", 0x50010000, 0x200},
        {1004, "Button", "Data", 0x50000000, 0},  {1005, "Edit", "E", 0x50000080, 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.items[i].controlId, expected[i].id);
        EXPECT_EQ(Narrow(row.items[i].className), expected[i].className);
        EXPECT_EQ(Narrow(row.items[i].text), expected[i].text);
        EXPECT_EQ(row.items[i].style, expected[i].style);
        EXPECT_EQ(row.items[i].exStyle, expected[i].exStyle);
    }
    // The script gives x, y, width and height, the row holds edges: -4 + 40 = 36 and 90 + 12 =
    // 102.
    EXPECT_EQ(row.items[5].unitRect, CRectV(-4, 90, 36, 102));
    // Tree coordinates are twice the dialog units: -4, 90, 36, 102 become -8, 180, 72, 204.
    EXPECT_EQ(row.items[5].treeRect, CRectV(-8, 180, 72, 204)) << "division toward zero keeps the sign";
}

TEST(DialogScript, RefusesTextThatIsNoDialog)
{
    // One mistake per text: the plain DIALOG form, an unknown style name, a control without its
    // height, an unclosed caption, a width beyond a signed 16-bit value, and an END too many.
    const char* const bad[] = {
        "601 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n",
        "601 DIALOGEX 0, 0, 10, 10\nSTYLE WS_NOSUCH\nBEGIN\nEND\n",
        "601 DIALOGEX 0, 0, 10, 10\nBEGIN\n CONTROL \"a\", 1, 0x80, 0, 1, 2, 3\nEND\n",
        "601 DIALOGEX 0, 0, 10, 10\nCAPTION \"open\nBEGIN\nEND\n",
        "601 DIALOGEX 0, 0, 40000, 10\nBEGIN\nEND\n",
        "601 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\nEND\n",
    };
    for (const char* text : bad) {
        std::vector<uint8_t> out;
        std::string error;
        uint32_t id;
        EXPECT_FALSE(DlgScript_Compile(text, id, out, error)) << text;
        // A refusal has to say where it happened, so the message must name a line.
        EXPECT_NE(error.find("line "), std::string::npos) << text;
    }
}

TEST(DialogScript, DamagedTemplatesAddNoRow)
{
    std::vector<uint8_t> bytes;
    std::string error;
    uint32_t id;
    ASSERT_TRUE(DlgScript_Compile(kReferenceScript, id, bytes, error));
    DlgResRow row;
    // Every cut short of the whole template fails, however far it reaches.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(DlgRes_ParseBytes(std::span(bytes.data(), size), 601, row)) << size;
    // Damage goes into a copy, taken anew for the second case, so that each failure has a single
    // cause.
    std::vector<uint8_t> changed = bytes;
    changed[2] = 0;  // not the extended form
    EXPECT_FALSE(DlgRes_ParseBytes(changed, 601, row));
    changed = bytes;
    changed[16] = 0xFF;  // far more items than bytes
    changed[17] = 0x7F;
    EXPECT_FALSE(DlgRes_ParseBytes(changed, 601, row));
    // The same row object, after all the failed attempts, still takes the intact template.
    EXPECT_TRUE(DlgRes_ParseBytes(bytes, 601, row));
}

TEST_F(ParserFixture, ConversionsAndMissingTemplates)
{
    // The measured scales follow the dialog font; they are never below a pixel a unit.
    float sx, sy;
    DlgResParser_GetScale(sx, sy);
    EXPECT_EQ(sx, 1.0f) << "the test library has no template 396";

    // nativeRect is read below as a plain field of the item, so the scale is in place before
    // template 501 is first looked up.
    DlgResParser_SetScale(1.5f, 1.5f);
    int32_t row = DlgRes_FindTemplate(501);
    ASSERT_EQ(row, 0);
    EXPECT_EQ(DlgRes_FindTemplate(501), 0) << "parsed once";
    EXPECT_EQ(Narrow(DlgRes_GetCaption(row)), "Panel");
    // Both sizes come from 160 x 100 dialog units: doubled for the tree, and times 1.5 for the
    // native size.
    EXPECT_EQ(DlgRes_GetTreeSize(row), CPointV(320, 200));
    EXPECT_EQ(DlgRes_GetNativeSize(row), CPointV(240, 150));

    struct Case {
        int32_t id;
        CRectV tree, native;
    };
    // Edges are scaled one by one and halves round up here. Item 1001 spans units 12, 35, 52, 43,
    // which times 1.5 are 18, 52.5, 78, 64.5 and so 18, 53, 78, 65.
    const Case cases[] = {
        {1000, {10, 10, 310, 130}, {8, 8, 233, 98}},  // x 5, cx 150: 7.5 and 232.5 away from zero
        {1001, {24, 70, 104, 86}, {18, 53, 78, 65}},
        {1005, {10, 160, 30, 176}, {8, 120, 23, 132}},  // x 5, cx 10: 7.5 and 22.5
        {4242, {}, {}},  // unknown id: the empty rect
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DlgRes_GetItemRect(row, c.id), c.tree);
        const DlgResItem* item = DlgRes_GetItem(row, c.id);
        // An unknown id yields a null item, which is turned into the empty rect to fit the table.
        EXPECT_EQ(item ? item->nativeRect : CRectV(), c.native);
    }
    EXPECT_EQ(Narrow(DlgRes_GetItemText(row, 1001)), "Value");
    EXPECT_EQ(Narrow(DlgRes_GetItemText(row, 4242)), "");
    // An answer of -1 has two meanings: item 1 is a label whose own id is -1, while index 99 is
    // past the items.
    EXPECT_EQ(DlgRes_GetItemIdAt(row, 1), -1);
    EXPECT_EQ(DlgRes_GetItemIdAt(row, 99), -1);
    EXPECT_TRUE(DlgRes_IsGroupBox(row, 0));
    EXPECT_TRUE(DlgRes_IsStatic(row, 1));
    EXPECT_FALSE(DlgRes_IsStatic(row, 2)) << "a static with an id is no label";

    // A missing template answers -1 and every query with it is empty, also when other
    // rows exist.
    EXPECT_EQ(DlgRes_FindTemplate(777), -1);
    EXPECT_EQ(DlgRes_GetItemCount(-1), 0);
    EXPECT_EQ(DlgRes_GetTreeSize(-1), CPointV());
    EXPECT_EQ(Narrow(DlgRes_GetCaption(-1)), "");
    EXPECT_EQ(DlgRes_GetItemRect(-1, 1000), CRectV());
    EXPECT_EQ(Narrow(DlgRes_GetItemTextAt(-1, 0)), "");
    CGrob parent(nullptr, false), child(&parent, false);
    EXPECT_FALSE(DlgRes_PlaceGrob(1000, &parent, -1, &child));
    std::vector<std::unique_ptr<CGrob>> owned;
    EXPECT_EQ(DlgRes_CreateStatics(&parent, owned, -1, CPointV(), 0), 0);
}

TEST_F(ParserFixture, FontsOfTemplates)
{
    struct Case {
        int32_t id;
        const char16_t* face;
        int32_t height;
        bool bold, italic;
    };
    // Eight points at 96 dpi are 10.67 pixels, rounded to 11. As in a LOGFONT, a negative height
    // measures the characters and a positive one the whole cell.
    const Case cases[] = {
        {501, u"Tahoma", -11, false, false},  // "MS Shell Dlg", 8 points, bold italic in the template
        {502, u"Arial", -13, true, true},
        {503, u"MS Sans Serif", 10, false, false},  // no font block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t row = DlgRes_FindTemplate(c.id);
        ASSERT_GE(row, 0);
        CFontHolder font;
        ASSERT_TRUE(DlgRes_GetFont(row, font));
        DrawFontSpec spec;
        ASSERT_TRUE(DrawFont_GetSpec(font.GetFont(), spec));
        EXPECT_EQ(std::u16string(spec.face), c.face);
        EXPECT_EQ(spec.height, c.height);
        EXPECT_EQ(spec.weight == kFontWeightBold, c.bold);
        EXPECT_EQ(spec.italic != 0, c.italic);
    }
}
