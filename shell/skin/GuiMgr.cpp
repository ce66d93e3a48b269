/*
 * Keeps three pieces of shared interface state: the primary screen's metrics, the list of
 * installed fonts and a cache of pre-drawn divider bitmaps. GuiMgr_Init fills the first two, and
 * the unit conversions work from the stored metrics, with 96 dpi assumed until then. Dividers are
 * drawn on demand: a request looks for a cached bitmap of the same kind and colours, enlarges or
 * creates one if needed, and copies the part to be painted to the target.
 */
#include "shell/skin/GuiMgr.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Log.h"
#include "platform/draw/DrawFontList.h"
#include "platform/window/Display.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {
namespace {

constexpr int32_t kMaxDividerSize = 10000;
constexpr int32_t kDividerLines = 4;

struct DividerCacheEntry {
    int32_t kind;
    DrawColour colours[4];
    CDrawDC dc;
    CPointV size;  // of the bitmap drawn last; (0, 0) until one could be made
};

// UI thread only, like every user of the dividers.
std::vector<std::unique_ptr<DividerCacheEntry>>& Cache()
{
    // Entries are held by pointer so that their addresses stay the same when the vector grows.
    static std::vector<std::unique_ptr<DividerCacheEntry>> cache;
    return cache;
}

void GuiMgr_RenderDivider(DividerCacheEntry& entry, const CPointV& size)
{
    // A bitmap that cannot be made leaves the old one (and its size) as it was.
    bool same = entry.size.x == size.x && entry.size.y == size.y;
    if (!same && !entry.dc.ResizeBitmap(size.y, size.x)) return;
    entry.size = size;
    bool horizontal = entry.kind == kDividerHorizontal;
    // Each line is one pixel thick and takes the next colour, so a horizontal divider 2 pixels
    // high shows only the first two colours.
    int32_t lines = std::min(horizontal ? size.y : size.x, kDividerLines);
    for (int32_t i = 0; i < lines; ++i) {
        CRectV line = horizontal ? CRectV(0, i, size.x, i + 1) : CRectV(i, 0, i + 1, size.y);
        Draw_FillRect(entry.colours[i], entry.dc, line);
    }
}

struct ScreenState {
    // 15 twips per pixel matches the default 96 dpi, as 1440 / 96 = 15. The zero sizes make the
    // himetric conversion return 0 until GuiMgr_Init has run.
    double twipsX = 15.0, twipsY = 15.0;
    int32_t widthMm = 0, heightMm = 0;
    int32_t widthPx = 0, heightPx = 0;
    int32_t dpiX = 96, dpiY = 96;
};

ScreenState& Screen()
{
    static ScreenState screen;
    return screen;
}

std::vector<GuiFontEntry>& Fonts()
{
    static std::vector<GuiFontEntry> fonts;
    return fonts;
}

constexpr int32_t kAnsiCharSet = 0;
constexpr int32_t kDefaultCharSet = 1;

// Fonts of other character sets and vertical faces ("@" names) stay out of the list.
void GuiMgr_FontEnumProc(const DrawFontFamily& family)
{
    if (!family.face.empty() && family.face[0] == u'@') return;
    GuiFontEntry entry;
    entry.trueType = family.scalable ? 1 : 0;
    entry.face = CStr(family.face.c_str());
    // A family without the latin flag is still listed, marked with kDefaultCharSet; only the "@"
    // test above drops one.
    entry.charSet = family.latin ? kAnsiCharSet : kDefaultCharSet;
    Fonts().push_back(std::move(entry));
}

// Cuts toward zero, so negative coordinates move toward the origin: -20 twips at 15 per pixel give
// -1, not -2.
int32_t Trunc(double value) { return int32_t(value); }

// Millimetres over pixels, in 64 bits so a large screen cannot overflow.
int32_t ToHimetric(int32_t pixels, int32_t mm, int32_t size)
{
    if (size <= 0) return 0;
    // A himetric unit is a hundredth of a millimetre. Multiplying first keeps the precision: 96
    // pixels on a screen 1920 pixels and 508 mm wide give 96 * 508 * 100 / 1920 = 2540, one inch.
    return int32_t(int64_t(pixels) * mm * 100 / size);
}

}  // namespace

int GuiMgr_Init()
{
    GuiMgr_BuildFontList();
    ScreenMetrics metrics;
    Display_GetPrimaryMetrics(metrics);
    ScreenState& screen = Screen();
    screen.dpiX = metrics.dpiX;
    screen.dpiY = metrics.dpiY;
    // An inch has 1440 twips, so 120 dpi gives 12 twips per pixel.
    screen.twipsX = 1440.0 / metrics.dpiX;
    screen.twipsY = 1440.0 / metrics.dpiY;
    screen.widthMm = metrics.widthMm;
    screen.heightMm = metrics.heightMm;
    screen.widthPx = metrics.widthPx;
    screen.heightPx = metrics.heightPx;
    return 1;
}

int GuiMgr_BuildFontList()
{
    // Cleared first so that a rebuild does not list families twice. References into the list from
    // GuiMgr_GetFontList do not survive this.
    Fonts().clear();
    for (const DrawFontFamily& family : DrawFont_ListFamilies()) GuiMgr_FontEnumProc(family);
    return 1;
}

const std::vector<GuiFontEntry>& GuiMgr_GetFontList() { return Fonts(); }

void GuiMgr_GetFontNames(std::vector<CStr>& names)
{
    names.clear();
    for (const GuiFontEntry& entry : Fonts()) names.push_back(entry.face);
}

double GuiMgr_GetTwipsPerPixelX() { return Screen().twipsX; }
double GuiMgr_GetTwipsPerPixelY() { return Screen().twipsY; }
int32_t GuiMgr_GetScreenWidthMm() { return Screen().widthMm; }
int32_t GuiMgr_GetScreenHeightMm() { return Screen().heightMm; }
int32_t GuiMgr_GetScreenWidthPx() { return Screen().widthPx; }
int32_t GuiMgr_GetScreenHeightPx() { return Screen().heightPx; }
int32_t GuiMgr_GetLogPixelsX() { return Screen().dpiX; }
int32_t GuiMgr_GetLogPixelsY() { return Screen().dpiY; }

CRectV GuiMgr_TwipsToPixels(const CRectV& r)
{
    // Divided rather than multiplied by the reciprocal: 15 twips at 15 per pixel must
    // give 1, not 0.999... truncated to 0.
    const double sx = Screen().twipsX, sy = Screen().twipsY;
    // Each edge is converted on its own, so rectangles that share an edge still share it. Widths
    // can shift: edges 10 and 40 at 15 twips per pixel become 0 and 2.
    return CRectV(Trunc(r.left / sx), Trunc(r.top / sy), Trunc(r.right / sx), Trunc(r.bottom / sy));
}

CRectV GuiMgr_PixelsToTwips(const CRectV& r)
{
    const double sx = Screen().twipsX, sy = Screen().twipsY;
    // Truncation here and in GuiMgr_TwipsToPixels can lose a pixel on a round trip: at 110 dpi, 10
    // pixels give 130 twips, which convert back to 9.
    return CRectV(Trunc(r.left * sx), Trunc(r.top * sy), Trunc(r.right * sx), Trunc(r.bottom * sy));
}

CRectV GuiMgr_PixelsToHimetric(const CRectV& r)
{
    const ScreenState& s = Screen();
    return CRectV(ToHimetric(r.left, s.widthMm, s.widthPx), ToHimetric(r.top, s.heightMm, s.heightPx),
                  ToHimetric(r.right, s.widthMm, s.widthPx), ToHimetric(r.bottom, s.heightMm, s.heightPx));
}

void GuiMgr_DrawDivider(const DividerRequest& request)
{
    if (!request.target) return;
    // An empty or inverted rectangle still gets a bitmap of at least 1 by 1.
    CPointV size(std::clamp(request.full.Width(), 1, kMaxDividerSize),
                 std::clamp(request.full.Height(), 1, kMaxDividerSize));
    DividerCacheEntry* found = nullptr;
    for (auto& entry : Cache()) {
        if (entry->kind != request.kind || !std::equal(entry->colours, entry->colours + 4, request.colours)) continue;
        const CPointV& have = entry->size;
        // A larger bitmap serves as it is, because the lines start at its top left corner and only
        // the needed part is copied.
        if (have.x >= size.x && have.y >= size.y) {
            found = entry.get();
            break;
        }
        // An entry grows only along one side while the other matches: 200 by 4 becomes 300 by 4. A
        // request for 300 by 2 does not fit this case, and the search moves on.
        if ((have.x == size.x && have.y < size.y) || (have.y == size.y && have.x < size.x)) {
            GuiMgr_RenderDivider(*entry, size);
            found = entry.get();
            break;
        }
    }
    if (!found) {
        auto entry = std::make_unique<DividerCacheEntry>();
        entry->kind = request.kind;
        std::copy(request.colours, request.colours + 4, entry->colours);
        if (!entry->dc.CreateCompatible(request.target)) return;
        GuiMgr_RenderDivider(*entry, size);
        if (Log_IsOn())
            Log_Write(5, "GuiMgr_DrawDivider", __LINE__,
                      u"Caching divider : \tCX = %d, \tCY = %d, \tCR1 = 0x%0x, \tCR2 = 0x%0x, \tCR3 = 0x%0x, \tCR4 = 0x%0x",
                      size.x, size.y, request.colours[0], request.colours[1], request.colours[2], request.colours[3]);
        // The pointer is taken before the move and stays valid, since only ownership passes to the
        // cache.
        found = entry.get();
        Cache().push_back(std::move(entry));
    }
    // The source position is the offset of the painted part within the whole divider: with full
    // starting at x = 100 and paint at 150, copying begins at column 50.
    Draw_BitBlt(*request.target, request.paint.left, request.paint.top, request.paint.Width(), request.paint.Height(),
                found->dc, request.paint.left - request.full.left, request.paint.top - request.full.top);
}

int GuiMgr_FreeDividerCache()
{
    Cache().clear();
    // Clearing destroys the entries but keeps the vector's storage, which this asks to give back.
    // The next divider drawn starts the cache anew.
    Cache().shrink_to_fit();
    return 1;
}

int32_t GuiMgr_GetDividerCacheCount() { return int32_t(Cache().size()); }

CPointV GuiMgr_GetDividerCacheSize(int32_t index)
{
    if (index < 0 || index >= GuiMgr_GetDividerCacheCount()) return CPointV();
    return Cache()[size_t(index)]->size;
}

}  // namespace velmor
