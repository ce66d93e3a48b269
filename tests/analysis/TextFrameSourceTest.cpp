// The text frame source: page counts, the page under a progress and the composed scroll
// window against pages whose rows and columns carry their own numbers; the alpha tables
// against python3; and pages of real text, whose alpha must match what Qt's own
// antialiasing covers when the run is drawn on a transparent image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "analysis/TextFrameSource.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawSys.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/TextHost.h"

namespace velmor {
namespace {

// Plain text in one colour and size, standing in for the document's store.
class PlainContent : public CTextContent {
public:
    PlainContent(std::u16string text, uint32_t colour, int32_t pixels) : m_text(std::move(text)), m_colour(colour), m_pixels(pixels) {}
    bool LoadText(uint32_t, uint64_t, CSpecRichTextIo& io) override
    {
        auto* host = dynamic_cast<CTextHost*>(&io);
        if (!host) return false;
        RichSetText set;
        host->TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&set), reinterpret_cast<intptr_t>(m_text.c_str()));
        RichCharFormat format;
        format.mask = kCfmSize | kCfmColor | kCfmBold;
        format.effects = kCfeBold;
        format.height = m_pixels * kRichTwipsPerPixel;
        format.colour = m_colour;
        host->TxSendMessage(kEmSetCharFormat, kScfAll, reinterpret_cast<intptr_t>(&format));
        ++loads;
        return true;
    }
    int loads = 0;

private:
    std::u16string m_text;
    uint32_t m_colour;
    int32_t m_pixels;
};

CTextDescription Describe(int32_t width, int32_t height, float top, float bottom, float left, float right, int32_t mode)
{
    CTextDescription d;
    d.textValue = 1;
    d.textId = 2;
    d.frameWidth = width;
    d.frameHeight = height;
    d.area[0] = top;
    d.area[1] = bottom;
    d.area[2] = left;
    d.area[3] = right;
    d.mode = mode;
    return d;
}

uint32_t Pixel(const CVideoBuffer& frame, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(frame.GetPlane(0) + size_t(y) * frame.GetPitch(0))[x];
}

// Every pixel opaque and numbered: page in the red byte, row (mode 2) or column in green
// and blue.
CVideoBuffer* NumberedPage(int32_t width, int32_t height, uint32_t page, bool rows)
{
    auto* frame = new CVideoBuffer(CPointV(width, height), kPixelRgb32);
    frame->SetTopDown(true);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(frame->GetPlane(0) + size_t(y) * frame->GetPitch(0))[x] =
                0xFF000000u | page << 16 | uint32_t(rows ? y : x);
    return frame;
}

TEST(TextFrameSource, PageCountsFollowTheExtent)
{
    // Window of 640 × 480 frame at full size: 480 rows, 640 columns.
    struct Case {
        int32_t mode;
        CPointV extent;
        int32_t pages;
    } cases[] = {
        {2, {0, 0}, 1},      {2, {0, 960}, 3},  {2, {0, 1000}, 4}, {2, {5000, 479}, 2},
        {1, {0, 0}, 1},      {1, {1280, 0}, 3}, {1, {1281, 9}, 4}, {0, {640, 0}, 2},
    };
    for (const Case& c : cases) {
        CTextDescription d = Describe(640, 480, 0, 1, 0, 1, c.mode);
        EXPECT_EQ(TextPageCount(c.extent, d), c.pages) << "mode " << c.mode << " extent " << c.extent.x << "," << c.extent.y;
    }
}

// Frame 40 × 30, window rows 6..24 (18) and columns 10..30 (20); the extent is 45 along the
// scroll, so p = 0.5 is position 22 (page 1, 4 into it) and p = 1 or more is 45 (page 2, 9).
TEST(TextFrameSource, ComposeScrollShowsTwoPagesInTheWindow)
{
    struct Case {
        int32_t mode;
        double progress;
        int32_t page;
        int32_t within;
    } cases[] = {
        {2, 0.0, 0, 0}, {2, 0.5, 1, 4}, {2, 1.0, 2, 9}, {2, 1.3, 2, 9},
        {1, 0.0, 0, 0}, {1, 0.5, 1, 2}, {1, 1.0, 2, 5}, {1, 1.3, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " p " << c.progress);
        bool vertical = c.mode == 2;
        CTextDescription d = Describe(40, 30, 0.2f, 0.8f, 0.25f, 0.75f, c.mode);
        CPointV extent = vertical ? CPointV(0, 45) : CPointV(45, 0);
        ASSERT_EQ(CTextFrameSource::PageAt(extent, d, c.progress), c.page);
        CVideoBuffer* a = NumberedPage(40, 30, 1, vertical);
        CVideoBuffer* b = NumberedPage(40, 30, 2, vertical);
        CVideoBuffer* out = CTextFrameSource::ComposeScroll(extent, *a, c.progress, d, b);
        ASSERT_TRUE(out);
        int32_t lo = vertical ? 6 : 10, hi = vertical ? 24 : 30, span = hi - lo;
        int32_t shown = span - c.within;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                int32_t at = vertical ? y : x;
                uint32_t want = 0;
                if (at >= lo && at < lo + shown) want = 0xFF010000u | uint32_t(at + c.within);
                else if (at >= lo + shown && at < hi - 1) want = 0xFF020000u | uint32_t(at - shown + 1);
                ASSERT_EQ(Pixel(*out, x, y), want) << x << "," << y;
            }
        RefPtr_Release(out);
        RefPtr_Release(a);
        RefPtr_Release(b);
    }
}

TEST(TextFrameSource, StillTextShowsPageAsWindow)
{
    CTextDescription d = Describe(40, 30, 0.2f, 0.8f, 0.25f, 0.75f, 0);
    CVideoBuffer* a = NumberedPage(40, 30, 1, true);
    CVideoBuffer* out = CTextFrameSource::ComposeScroll(CPointV(0, 0), *a, 0.7, d, nullptr);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            bool inside = y >= 6 && y < 24 && x >= 10 && x < 30;
            ASSERT_EQ(Pixel(*out, x, y), inside ? Pixel(*a, x, y) : 0u) << x << "," << y;
        }
    RefPtr_Release(out);
    RefPtr_Release(a);
}

TEST(TextFrameSource, AlphaTablesMatchPython)
{
    ToolDir dir;
    std::string script =
        "import math\n"
        "for base in (255, 0):\n"
        "  for r in range(32):\n"
        "    for g in range(32):\n"
        "      for b in range(32):\n"
        "        R, G, B = r*8, g*8, b*8\n"
        "        m = (R + base) // 2\n"
        "        d2 = (((512 + m) * (R - base)**2) >> 8) + 4 * (G - base)**2 + (((767 - m) * (B - base)**2) >> 8)\n"
        "        print('%.4f' % math.sqrt(d2))\n";
    WriteBytes(dir / "t.py", std::vector<uint8_t>(script.begin(), script.end()));
    std::istringstream in(ToolOutput("python3 " + dir.Quoted("t.py")));
    const float* tables[2] = {TextAlpha_TableFromWhite(), TextAlpha_TableFromBlack()};
    for (const float* table : tables)
        for (int32_t i = 0; i < 32 * 32 * 32; ++i) {
            double want = -1;
            ASSERT_TRUE(in >> want) << i;
            ASSERT_NEAR(table[i], want, 1e-3) << i;
        }
}

// A page of real text: every pixel is the text colour or transparent, the glyph cores are
// opaque, and the alpha follows the coverage Qt gives the same run on a transparent image.
TEST(TextFrameSource, PagesRecoverTextAlpha)
{
    ASSERT_TRUE(DrawSys_Start());
    struct Case {
        const char* name;
        uint32_t colourRef;  // 0x00BBGGRR
    } cases[] = {{"dark blue over white", 0x00701010}, {"pale yellow over black", 0x0099FFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* content = new PlainContent(u"Velmor titles", c.colourRef, 28);
        CTextDescription d = Describe(320, 120, 0.1f, 0.9f, 0.05f, 0.95f, 0);
        d.content = content;  // the description takes the creator's reference
        CTextFrameSource source(d, CPointV(320, 120));
        ASSERT_TRUE(source.IsLoaded());
        EXPECT_EQ(source.GetExtent().x, 0);
        EXPECT_EQ(source.GetExtent().y, 0);
        EXPECT_EQ(source.GetPageCount(), 1);
        CVideoBuffer* page = source.RenderPage(0);
        ASSERT_TRUE(page && page->GetPlane(0));

        // Qt's own coverage: the page's runs drawn alone on a transparent image.
        CTextHost host;
        ASSERT_TRUE(content->LoadText(1, 2, host));
        CRectV window = TextWindow(d, 320, 120);
        std::vector<RichTextRun> runs = host.GetRuns(window);
        ASSERT_FALSE(runs.empty());
        for (const RichTextRun& run : runs) EXPECT_EQ(run.colour, c.colourRef);
        CDrawDC clean;
        ASSERT_TRUE(clean.CreateCompatible(nullptr));
        clean.ResizeBitmap(120, 320);
        for (int32_t i = 0; i < int32_t(runs.size()); ++i) ASSERT_TRUE(host.DrawRun(window, clean, i));

        uint32_t rgb = (c.colourRef & 0xFF) << 16 | (c.colourRef & 0xFF00) | (c.colourRef >> 16 & 0xFF);
        int opaque = 0, edges = 0, worst = 0;
        for (int32_t y = 0; y < 120; ++y)
            for (int32_t x = 0; x < 320; ++x) {
                uint32_t p = Pixel(*page, x, y);
                int alpha = int(p >> 24);
                int cover = int(DrawBitmap_GetPixel(clean.GetSelectedBitmap(), x, y) >> 24);
                if (alpha) {
                    ASSERT_EQ(p & 0xFFFFFF, rgb) << x << "," << y;
                }
                if (alpha == 255) ++opaque;
                if (cover > 0 && cover < 255) {
                    ++edges;
                    worst = std::max(worst, std::abs(alpha - cover));
                }
                if (cover == 0) {
                    ASSERT_EQ(alpha, 0) << x << "," << y;
                }
            }
        EXPECT_GT(opaque, 200);
        EXPECT_GT(edges, 100);
        // The tables see five bits of each component: an eighth of a step is about 8
        // levels, and the redmean weight bends the ratio a little more.
        EXPECT_LE(worst, 16);
        std::printf("%s: %d opaque, %d edge pixels, worst alpha difference %d\n", c.name, opaque, edges, worst);
        RefPtr_Release(page);
    }
}

// Parse workers and the UI thread make texts at the same time, each thread setting up its
// fonts on its first text: every thread's page is the one a single thread draws (and the
// race check sees the set-up ordered).
TEST(TextFrameSource, TextsMadeOnSeveralThreadsAtOnceDrawTheSamePage)
{
    ASSERT_TRUE(DrawSys_Start());
    constexpr int kThreads = 6;
    auto alphaOfPage = [] {
        std::vector<uint8_t> alpha;
        CTextDescription d = Describe(320, 120, 0.1f, 0.9f, 0.05f, 0.95f, 0);
        d.content = new PlainContent(u"Velmor titles", 0x00FFFFFF, 28);
        CTextFrameSource source(d, CPointV(320, 120));
        CVideoBuffer* page = source.IsLoaded() ? source.RenderPage(0) : nullptr;
        if (!page || !page->GetPlane(0)) return alpha;
        for (int32_t y = 0; y < 120; ++y)
            for (int32_t x = 0; x < 320; ++x) alpha.push_back(uint8_t(Pixel(*page, x, y) >> 24));
        RefPtr_Release(page);
        return alpha;
    };
    std::vector<std::vector<uint8_t>> pages(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            pages[size_t(i)] = alphaOfPage();
        });
    for (std::thread& thread : threads) thread.join();
    const std::vector<uint8_t> alone = alphaOfPage();
    ASSERT_EQ(alone.size(), size_t(320 * 120));
    EXPECT_GT(std::count(alone.begin(), alone.end(), uint8_t(255)), 200) << "the letters";
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(pages[size_t(i)] == alone) << "thread " << i;
}

}  // namespace
}  // namespace velmor
