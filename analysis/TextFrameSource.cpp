/*
 * Draws a text item page by page and composes the picture for any moment of its scroll. The
 * constructor loads the text into the host, prepares a memory image and measures how far the text
 * can scroll. GetFrame calls GetFrameAt, which turns time into progress, finds the page with
 * PageAt, gets it and its successor from a two-page cache or RenderPage, and lets ComposeScroll
 * join them. RenderPage draws each run into the shared memory image, from which ExtractAlpha
 * recovers the transparency. Host, image and cache are changed along the way without a lock here.
 */
#include "analysis/TextFrameSource.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <mutex>
#include <vector>

#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/TextHost.h"

namespace velmor {

namespace {

constexpr int32_t kTableSize = 32 * 32 * 32;

// Redmean distance of (r, g, b) from (r2, g2, b2), integer mean red as the Part has it.
float Redmean(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2)
{
    int32_t m = (r1 + r2) / 2;
    int32_t dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    // Green weighs 4, while red and blue weigh between 2 and 3 depending on the mean red. Black
    // against white has a mean of 127 and gives 162308 + 260100 + 162562 = 584970, a distance of
    // about 764.8. The products stay below 50 million, so int32_t holds them.
    int32_t d2 = (((512 + m) * dr * dr) >> 8) + 4 * dg * dg + (((767 - m) * db * db) >> 8);
    return std::sqrt(float(d2));
}

std::vector<float> BuildTable(int32_t from)
{
    std::vector<float> table(kTableSize);
    // Each cell stands for the lowest colour of its step of 8, so the brightest one is computed
    // from 248, not 255.
    for (int32_t r = 0; r < 32; ++r)
        for (int32_t g = 0; g < 32; ++g)
            for (int32_t b = 0; b < 32; ++b) table[r << 10 | g << 5 | b] = Redmean(r * 8, g * 8, b * 8, from, from, from);
    return table;
}

int32_t RoundAway(double v) { return int32_t(std::lround(v)); }

// Swaps the first and third bytes: red is the low byte in a run's colour but the high one in a
// pixel, so 0x0000FF becomes 0xFF0000.
uint32_t ColourRefToRgb(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Progress of time t in a text lasting d seconds; a duration too short to divide by
// shows the start.
double ProgressOf(double t, double d) { return d > 0.0001 ? std::min(t, d) / d : 0.0; }

}  // namespace

const float* TextAlpha_TableFromWhite()
{
    // A function-local static is built on the first call, and the language makes other threads
    // wait until it is complete.
    static const std::vector<float> table = BuildTable(255);
    return table.data();
}

const float* TextAlpha_TableFromBlack()
{
    static const std::vector<float> table = BuildTable(0);
    return table.data();
}

uint32_t TextAlpha_ToAlpha(uint32_t pixel, uint32_t textColour, uint32_t background, uint32_t page)
{
    pixel &= 0xFFFFFF;
    textColour &= 0xFFFFFF;
    // Exact matches are settled before the tables are asked, since these keep only five bits per
    // component and cannot tell close colours apart. A background pixel returns page, which
    // preserves what earlier runs drew there.
    if (pixel == (background & 0xFFFFFF)) return page;
    if (pixel == textColour) return 0xFF000000u | textColour;
    const float* table = (background & 0xFFFFFF) == 0xFFFFFF ? TextAlpha_TableFromWhite() : TextAlpha_TableFromBlack();
    float full = table[TextAlpha_Index(textColour)];
    // Coverage is the pixel's distance from the background as a share of the text colour's
    // distance. For black text on white, 0x808080 gives about 380.9 / 764.8 = 0.498 and so alpha
    // 126. A text colour at distance 0 gives alpha 0.
    float r = full > 0.0f ? table[TextAlpha_Index(pixel)] / full : 0.0f;
    // A pixel further from the background than the text colour itself is inverted, which keeps the
    // alpha within 255.
    if (r > 1.0f) r = 1.0f / r;
    return uint32_t(int32_t(r * 255.0f)) << 24 | textColour;
}

CRectV TextWindow(const CTextDescription& d, int32_t width, int32_t height)
{
    // The fractions in area are ordered top, bottom, left, right, while the rectangle takes left,
    // top, right, bottom.
    return CRectV(RoundAway(double(d.area[2]) * width), RoundAway(double(d.area[0]) * height),
                  RoundAway(double(d.area[3]) * width), RoundAway(double(d.area[1]) * height));
}

int32_t TextPageCount(const CPointV& extent, const CTextDescription& d)
{
    CRectV window = TextWindow(d, d.frameWidth, d.frameHeight);
    int32_t length = d.mode == 2 ? extent.y : extent.x;
    int32_t span = d.mode == 2 ? window.bottom - window.top : window.right - window.left;
    if (span <= 0 || length <= 0) return 1;
    // An extent of 1000 with a window of 400 gives 2 + 1 + 1 = 4 pages. At the end of that scroll,
    // page 2 is 200 pixels out of view and page 3 must fill the gap. An extent of 800 ends exactly
    // on page 2, so 3 pages do.
    return length / span + 1 + (length % span ? 1 : 0);
}

CTextFrameSource::CTextFrameSource(const CTextDescription& description, const CPointV& outputSize)
    : m_description(description), m_outputSize(outputSize)
{
    const CTextDescription& d = m_description;
    m_window = TextWindow(d, d.frameWidth, d.frameHeight);
    // Each early return leaves m_loaded false with one page and no extent; the object still
    // delivers frames, but RenderPage leaves them empty.
    if (d.frameWidth <= 0 || d.frameHeight <= 0 || m_window.right <= m_window.left || m_window.bottom <= m_window.top)
        return;
    m_host = std::make_unique<CTextHost>();
    if (!d.content || !d.content->LoadText(d.textValue, d.textId, *m_host)) return;
    m_dc = std::make_unique<CDrawDC>();
    if (!m_dc->CreateCompatible(nullptr)) return;
    m_dc->ResizeBitmap(d.frameHeight, d.frameWidth);
    if (!m_host->Draw(m_window, *m_dc)) return;
    // The furthest scroll position is the text's size: the extent is what lies past one
    // window of it.
    m_host->SetScrollPos(CPointV(INT_MAX, INT_MAX));
    CPointV furthest;
    m_host->GetScrollPos(furthest);
    // A furthest position of 1500 with a window of 400 leaves 1100 to scroll; text shorter than
    // the window is held at 0.
    m_extent = CPointV(std::max(furthest.x - (m_window.right - m_window.left), 0),
                       std::max(furthest.y - (m_window.bottom - m_window.top), 0));
    m_pageCount = TextPageCount(m_extent, d);
    m_loaded = true;
}

CTextFrameSource::~CTextFrameSource()
{
    for (CVideoBuffer*& page : m_pages) RefPtr_Release(page);
}

void CTextFrameSource::GetSize(CPointV& size) const { size = CPointV(0, 0); }

// The page starts fully transparent and is returned that way when nothing was loaded or the index
// is out of range, so callers get a page in those cases too.
CVideoBuffer* CTextFrameSource::RenderPage(int32_t index)
{
    const CTextDescription& d = m_description;
    auto* page = new CVideoBuffer(CPointV(std::max(d.frameWidth, 1), std::max(d.frameHeight, 1)), kPixelRgb32);
    page->SetTopDown(true);
    page->Fill(0, 0);
    if (!m_loaded || index < 0 || index >= m_pageCount || !page->GetPlane(0)) return page;

    int32_t winW = m_window.right - m_window.left, winH = m_window.bottom - m_window.top;
    m_host->SetScrollPos(d.mode == 2 ? CPointV(0, index * winH) : CPointV(index * winW, 0));
    // No metafile to replay here: the host's laid-out runs stand for its text records,
    // each drawn over a background that makes its coverage measurable.
    std::vector<RichTextRun> runs = m_host->GetRuns(m_window);
    DrawDevice* dc = m_dc->GetDC();
    for (int32_t i = 0; i < int32_t(runs.size()); ++i) {
        const RichTextRun& run = runs[i];
        // Chooses a background that can never equal the text colour; otherwise the whole run would
        // pass for background. The comparison takes the colour as one number with blue as its top
        // byte, so pure red, 0x0000FF, is drawn on white and pure blue, 0xFF0000, on black.
        uint32_t background = run.colour < 0x808081 ? 0xFFFFFF : 0x000000;
        DrawDev_SetBkColour(dc, background);
        DrawDev_FillOpaque(dc, run.bounds);
        m_host->DrawRun(m_window, *m_dc, i);
        CRectV area(run.bounds.left, run.bounds.top, run.bounds.right, run.bounds.bottom);
        // Has to happen before the next run, which paints its own background into the same image
        // and may cover this one.
        ExtractAlpha(*page, area, ColourRefToRgb(run.colour), background);
    }
    return page;
}

void CTextFrameSource::ExtractAlpha(CVideoBuffer& page, const CRectV& area, uint32_t textColour, uint32_t background)
{
    // Runs can reach beyond the page when scrolled, so the area is cut to it before any pixel is
    // addressed.
    CRectV clip(std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, page.GetWidth()),
                std::min(area.bottom, page.GetHeight()));
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    // The rows from the top down to the area, as wide as its right edge.
    int32_t width = clip.right, rows = clip.bottom;
    std::vector<uint32_t> pixels(size_t(width) * rows);
    DrawBitmap* bitmap = m_dc->GetSelectedBitmap();
    // After a short read the page is left as it was, without this run.
    if (DrawBitmap_ReadRows(bitmap, pixels.data(), width * 4, width, rows, 32) < rows) return;
    uint8_t* plane = page.GetPlane(0);
    int32_t pitch = page.GetPitch(0);
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(plane + size_t(y) * pitch);
        const uint32_t* in = pixels.data() + size_t(y) * width;
        // Passing the present page pixel lets overlapping runs build up instead of erasing each
        // other.
        for (int32_t x = clip.left; x < clip.right; ++x) out[x] = TextAlpha_ToAlpha(in[x], textColour, background, out[x]);
    }
}

int32_t CTextFrameSource::PageAt(const CPointV& extent, const CTextDescription& d, double progress)
{
    CRectV window = TextWindow(d, d.frameWidth, d.frameHeight);
    int32_t length = d.mode == 2 ? extent.y : extent.x;
    int32_t span = d.mode == 1 ? window.right - window.left : window.bottom - window.top;
    if (span <= 0) return 0;
    double p = std::clamp(progress, 0.0, 1.0);
    // With vertical scrolling, an extent of 1000, a window of 400 and progress 0.9, the position
    // is 900 and the page 2.
    return int32_t(length * p) / span;
}

CVideoBuffer* CTextFrameSource::ComposeScroll(const CPointV& extent, const CVideoBuffer& pageA, double progress,
                                              const CTextDescription& d, const CVideoBuffer* pageB)
{
    // From the pool, cleared row by row: playback composes one per output frame.
    CVideoBuffer* out = MemMgr_GetVideoBuffer(pageA.GetSize(), pageA.GetPixelFormat());
    out->SetTopDown(true);
    for (int32_t y = 0; y < out->GetHeight() && out->GetPlane(0); ++y)
        std::memset(out->GetPlane(0) + size_t(y) * out->GetPitch(0), 0, size_t(out->GetWidth()) * (out->GetBitsPerPixel() / 8));
    int32_t width = pageA.GetWidth(), height = pageA.GetHeight();
    // The page may have another size than the description's frame, so a is the window in page
    // pixels and frame the window in which the scroll position is measured.
    CRectV a = TextWindow(d, width, height);
    CRectV frame = TextWindow(d, d.frameWidth, d.frameHeight);
    int32_t length = d.mode == 2 ? extent.y : extent.x;
    int32_t position = int32_t(length * std::clamp(progress, 0.0, 1.0));
    if (d.mode == 2) {
        int32_t span = frame.bottom - frame.top;
        if (span <= 0) return out;
        // The part of page A still in view. Position 900 with a span of 400 is 100 into the page,
        // so three quarters remain: 300 rows of a 400-row window, or 150 if the page is half the
        // size. Page B starts below them.
        int32_t shown = RoundAway((a.bottom - a.top) * (1.0 - double(position % span) / span));
        out->CopyRect(CRectV(0, a.bottom - shown, width, a.bottom), CPointV(0, a.top), pageA);
        if (pageB) out->CopyRect(CRectV(0, a.top + 1, width, a.bottom - shown), CPointV(0, a.top + shown), *pageB);
    } else if (d.mode == 1) {
        int32_t span = frame.right - frame.left;
        if (span <= 0) return out;
        // The same split along the other axis, with the right part of page A moved to the left
        // edge.
        int32_t shown = RoundAway((a.right - a.left) * (1.0 - double(position % span) / span));
        out->CopyRect(CRectV(a.right - shown, 0, a.right, height), CPointV(a.left, 0), pageA);
        if (pageB) out->CopyRect(CRectV(a.left + 1, 0, a.right - shown, height), CPointV(a.left + shown, 0), *pageB);
    } else {
        // A still text shows its one window.
        out->CopyRect(a, CPointV(a.left, a.top), pageA);
    }
    return out;
}

CVideoBuffer* CTextFrameSource::GetFrameAt(double t, double duration)
{
    double p = ProgressOf(t, duration);
    int32_t k = PageAt(m_extent, m_description, p);
    CVideoBuffer* wanted[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        int32_t index = k + i;
        // The last page has no successor; its slot stays null and ComposeScroll leaves that part
        // clear.
        if (i == 1 && index >= m_pageCount) break;
        for (int32_t j = 0; j < 2; ++j)
            if (m_pages[j] && m_pageIndex[j] == index) {
                wanted[i] = m_pages[j];
                // The extra reference keeps a cached page alive when the old slots are released
                // below. Going from page 2 to 3, the page in slot 1 moves to slot 0 this way and
                // only page 4 is rendered. A page from RenderPage already comes with its
                // reference.
                wanted[i]->AddRef();
            }
        if (!wanted[i]) wanted[i] = RenderPage(index);
    }
    for (int32_t j = 0; j < 2; ++j) {
        RefPtr_Release(m_pages[j]);
        m_pages[j] = wanted[j];
        m_pageIndex[j] = wanted[j] ? k + j : -1;
    }
    // Slot 0 is always filled here, as RenderPage returns a page even when it cannot draw.
    return ComposeScroll(m_extent, *m_pages[0], p, m_description, m_pages[1]);
}

CVideoBuffer* CTextFrameSource::GetFrame(double time, int32_t /*reverse*/, int32_t /*oriented*/, double itemLength)
{
    CVideoBuffer* frame = GetFrameAt(time, itemLength);
    // An output size that is not positive means no scaling: the composed frame goes out with the
    // reference it already has.
    if (!frame || m_outputSize.x <= 0 || m_outputSize.y <= 0 || (frame->GetWidth() == m_outputSize.x && frame->GetHeight() == m_outputSize.y)) return frame;
    auto* sized = new CVideoBuffer(m_outputSize, kPixelRgb32);
    sized->SetTopDown(true);
    if (!sized->GetPlane(0) || !sized->ResizeFromBuffer(*frame)) RefPtr_Release(sized);
    RefPtr_Release(frame);
    return sized;
}

}  // namespace velmor
