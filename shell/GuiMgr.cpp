/*
 * Paints dividers by copying from a cache of bitmaps, one entry per kind, colour set and, where
 * sizes do not nest, size. GuiMgr_DrawDivider looks for an entry that is large enough, else grows
 * one or adds one, then copies the requested part. The cache is a plain static without a lock, so
 * calls must stay on one thread.
 */
#include "shell/GuiMgr.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Log.h"
#include "toolkit/DrawBasics.h"
#include "toolkit/DrawDC.h"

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
    // Colour i fills row or column i from the top or left, and a thinner divider uses just the
    // first colours: a vertical one 2 wide takes colours 0 and 1.
    int32_t lines = std::min(horizontal ? size.y : size.x, kDividerLines);
    for (int32_t i = 0; i < lines; ++i) {
        CRectV line = horizontal ? CRectV(0, i, size.x, i + 1) : CRectV(i, 0, i + 1, size.y);
        Draw_FillRect(entry.colours[i], entry.dc, line);
    }
}

}  // namespace

void GuiMgr_DrawDivider(const DividerRequest& request)
{
    if (!request.target) return;
    // The lower bound of 1 keeps an empty divider from asking for a bitmap with no pixels.
    CPointV size(std::clamp(request.full.Width(), 1, kMaxDividerSize),
                 std::clamp(request.full.Height(), 1, kMaxDividerSize));
    DividerCacheEntry* found = nullptr;
    for (auto& entry : Cache()) {
        if (entry->kind != request.kind || !std::equal(entry->colours, entry->colours + 4, request.colours)) continue;
        const CPointV& have = entry->size;
        if (have.x >= size.x && have.y >= size.y) {
            found = entry.get();
            break;
        }
        // Grows an entry only when one side is equal, so neither side shrinks and earlier requests
        // still fit: 200 by 4 becomes 300 by 4, but a request for 300 by 6 gets its own entry.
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
        // The entry lives on the heap, so this pointer stays valid when the unique_ptr moves into
        // the vector.
        found = entry.get();
        Cache().push_back(std::move(entry));
    }
    // The source offset is the part's position within the whole divider, which keeps the colour
    // lines in register: full.left 100 and paint.left 130 read from x 30.
    Draw_BitBlt(*request.target, request.paint.left, request.paint.top, request.paint.Width(), request.paint.Height(),
                found->dc, request.paint.left - request.full.left, request.paint.top - request.full.top);
}

int GuiMgr_FreeDividerCache()
{
    Cache().clear();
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
