// The id string array through the binary archive, the divider object painting from the
// divider cache, and the badge following its file list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/dirview/DirViewCount.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/window/Window.h"
#include "shell/GrobBadgeButton.h"
#include "toolkit/GrobDivider.h"
#include "shell/skin/GuiMgr.h"
#include "shell/idstrarray/IdStrArray.h"
#include "shell/PromptPane.h"
#include "shell/Prompts.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobPromptSink.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

using namespace velmor;

namespace {

// Serialize works in both directions; the way the archive was opened decides whether it writes or
// reads. The bytes are copied out while the archive that holds them still exists.
std::vector<uint8_t> Store(CIdStrArray& array)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(64);
    array.Serialize(archive);
    const uint8_t* data = archive.GetBuffer();
    return std::vector<uint8_t>(data, data + archive.GetLength());
}

// An exception from damaged bytes passes through to the caller, which the test of damaged counts
// relies on.
void Load(CIdStrArray& array, const std::vector<uint8_t>& bytes)
{
    CBinArchive archive;
    archive.OpenMemoryRead(bytes.data(), bytes.size());
    array.Serialize(archive);
}

// A chunk header as the program writes it, with the given body.
std::vector<uint8_t> Chunk(const std::vector<uint8_t>& body)
{
    CIdStrArray empty(0);
    std::vector<uint8_t> bytes = Store(empty);
    // An empty array's body is just its 4-byte count, so whatever comes before that is the header.
    const size_t header = bytes.size() - 4;
    bytes.resize(header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The stored length covers header and body together and sits in the header's last 8 bytes. It
    // is corrected here so that a load fails on the count under test and not on a wrong chunk
    // length.
    const int64_t length = int64_t(bytes.size());
    std::memcpy(bytes.data() + header - 8, &length, 8);
    return bytes;
}

}  // namespace

TEST(IdStrArray, RoundTrips)
{
    CIdStrArray empty(5);
    const std::vector<uint8_t> bytes = Store(empty);
    int32_t count = -1;
    // The count is the last thing written for an empty array; starting from -1 shows that it was
    // really read.
    std::memcpy(&count, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(count, 0) << "an empty array writes its count of 0 and nothing else";

    CIdStrArray three(7);
    for (const char16_t* text : {u"first", u"", u"a longer third string"}) three.Add(CStr(text));
    CIdStrArray loaded(9);
    // Loading has to replace the contents: had it appended, the count below would be 4.
    loaded.Add(CStr(u"stale"));
    Load(loaded, Store(three));
    EXPECT_EQ(loaded.GetId(), 9) << "the id is not stored";
    ASSERT_EQ(loaded.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(loaded.GetAt(i) == three.GetAt(i)) << i;
    // The same array, now holding three strings, has to end up empty.
    Load(loaded, bytes);
    EXPECT_EQ(loaded.GetCount(), 0);
}

TEST(IdStrArray, DamagedCountsFailBeforeAllocating)
{
    // The body is the count followed by this many zero bytes, so the first row has 4 + 16 = 20
    // bytes.
    struct Case {
        const char* what;
        int32_t count;
        size_t padding;
    };
    // The last row is the narrow one: only two bytes follow a count of 3, too few for three
    // strings even if they are empty.
    const Case cases[] = {{"a million strings in 20 bytes", 1000000, 16}, {"a negative count", -1, 16}, {"one string too many", 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> body(4 + c.padding, 0);
        std::memcpy(body.data(), &c.count, 4);
        CIdStrArray array(1);
        // Caught by hand because the error code matters as well as the type; any other exception
        // escapes and fails the test.
        try {
            Load(array, Chunk(body));
            ADD_FAILURE() << "loaded";
        } catch (const CExcptFile& e) {
            EXPECT_EQ(e.GetCode(), 7);
        }
        // A failed load leaves no partly filled array behind.
        EXPECT_EQ(array.GetCount(), 0);
    }
}

TEST(GrobDivider, PaintsOnlyWhereAsked)
{
    ASSERT_TRUE(WinSys_Start());
    // The cache is global, so it is emptied first to make the count of 0 below meaningful.
    GuiMgr_FreeDividerCache();
    {
        // The inner block destroys the drawing context and the grobs before the window system
        // stops.
        CDrawDC dc;
        ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(40, 40));
        // A grey ground, so that a pixel the divider did not touch can be recognised.
        Draw_FillRect(0x808080, dc, CRectV(0, 0, 40, 40));
        CGrob root(nullptr, false);
        root.SetPlacement(CRectV(0, 0, 40, 40));
        // Colours here carry red in the lowest byte, while DrawBitmap_GetPixel returns alpha, red,
        // green, blue: 0x0000FF is therefore read back as 0xFFFF0000.
        CGrobDivider divider(&root, 1, 0x0000FF, 0x00FF00);
        // The right edge is exclusive: the divider covers columns 10 and 11, and column 12 stays
        // grey.
        divider.SetPlacement(CRectV(10, 0, 12, 40));
        divider.Paint(dc, CRectV(20, 0, 40, 40));
        EXPECT_EQ(GuiMgr_GetDividerCacheCount(), 0) << "an invalid rectangle that misses it paints nothing";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 10, 5), 0xFF808080u);
        // Covers rows 0 to 19, so row 5 is painted and row 30 is not.
        divider.Paint(dc, CRectV(0, 0, 40, 20));
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 10, 5), 0xFFFF0000u) << "first colour in column 1";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 11, 5), 0xFF00FF00u) << "second in column 2";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 11, 30), 0xFF808080u) << "only the invalid part";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 12, 5), 0xFF808080u);
    }
    // The cached dividers are released while the window system is still running.
    GuiMgr_FreeDividerCache();
    WinSys_Stop();
}

namespace {

// Advances the time in steps of 0.01 until the kTickDiv25 division fires, then passes that one
// tick to the grob. If it does not fire within 25 steps, the grob gets no tick and the caller's
// next check shows it.
void TickTo25(CGrob& grob, CGrobTickInfo& tick)
{
    for (int i = 0; i < 25; ++i) {
        tick.Advance(i * 0.01, CPointV(), CPointV());
        if (tick.HasFired(kTickDiv25)) {
            grob.OnTick(tick);
            return;
        }
    }
}

std::u16string Text(const CGrob& grob) { return grob.GetText().GetString(); }

// A file list that only counts its rows.
struct CountedList : CDirViewCount {
    // Changed directly by the test; the badge notices it at its next tick, not at once.
    int32_t rows = 0;
    int32_t GetRowCount() const override { return rows; }
};

}  // namespace

TEST(GrobBadgeButton, FollowsItsListAndTooltips)
{
    ASSERT_TRUE(WinSys_Start());
    PromptPane_ConnectGrobs();
    Prompts_Reset();
    // Loads a single prompt, so that one id has a tooltip and other ids have none.
    ASSERT_TRUE(Prompts_ParseAll(u"<IDENTIFIER> = E_PID_MEDIAMGR_BTN_FILECOUNT\r\n<TOOLTIP> = T<Files listed>T\r\n"
                                 u"<TITLE> = T<t>T\r\n<BLURB> = T<b>T\r\n"));
    {
        CGrob root(nullptr, false);
        root.SetPlacement(CRectV(0, 0, 200, 100));
        CountedList list;
        CGrobBadgeButton hidden(&root, &list);
        EXPECT_FALSE(hidden.IsVisible()) << "an empty list hides it from the start";
        // Set before the second badge is made, which is therefore visible without a tick.
        list.rows = 1234;
        CGrobBadgeButton badge(&root, &list);
        badge.SetPlacement(CRectV(10, 10, 90, 40));
        EXPECT_TRUE(badge.IsVisible());
        EXPECT_EQ(badge.GetButton()->GetRect().right, 40);
        CGrobTickInfo tick;
        TickTo25(badge, tick);
        // The number is shown with a separator between the thousands.
        EXPECT_EQ(Text(badge), u"1,234");
        CDrawDC dc;
        ASSERT_TRUE(dc.CreateCompatible(nullptr) && dc.ResizeBitmap(100, 200));
        Draw_FillRect(0x808080, dc, CRectV(0, 0, 200, 100));
        badge.Paint(dc, CRectV(0, 0, 200, 100));
        // The badge spans 10 to 90 across and 10 to 40 down, so (50, 25) is its middle, (10, 10)
        // its corner and (95, 25) a point beyond its right edge.
        EXPECT_NE(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 50, 25), 0xFF808080u) << "the badge paints its pill";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 10, 10), 0xFF808080u) << "with rounded corners";
        EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 95, 25), 0xFF808080u);

        list.rows = 0;
        TickTo25(badge, tick);
        EXPECT_FALSE(badge.IsVisible());
        EXPECT_EQ(badge.GetCount(), 0);
        list.rows = 1;
        TickTo25(badge, tick);
        EXPECT_TRUE(badge.IsVisible());
        EXPECT_EQ(Text(badge), u"1") << "the count 0 was remembered, so the text is set again";

        struct Case {
            const char16_t* own;
            int32_t prompt;
            const char16_t* shown;
        };
        // The badge's own text wins over the prompt's. Without one, prompt 296 supplies "Files
        // listed", while 0 and 320 give no tooltip.
        const Case cases[] = {{u"", 0, u""}, {u"", 296, u"Files listed"}, {u"Own", 296, u"Own"}, {u"", 320, u""}};
        for (const Case& c : cases) {
            badge.SetTooltipText(CStr(c.own));
            badge.SetPrompt(c.prompt);
            // A new event for each row, so that no text from the row before can be mistaken for an
            // answer.
            CGrobMouseEvent event;
            badge.OnMouseMove(event);
            EXPECT_EQ(std::u16string(event.tooltipText.GetString()), c.shown) << c.prompt;
        }
        // The prompt is passed on to the inner button, which still holds the one from the last
        // row.
        EXPECT_EQ(badge.GetButton()->GetPromptId(), 320);
    }
    Prompts_Reset();
    // Undoes the connection made at the start, which would otherwise reach into later tests.
    Grob_SetPromptSink(nullptr);
    WinSys_Stop();
}
