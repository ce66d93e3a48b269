// CDrawDC: the device every graphic object paints into. It knows whether it owns its
// device, caches the size of the selected bitmap, keeps the pens it made for reuse and
// the stack of clip regions pushed on it. Any thread; one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/PoolList.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

inline DrawRect ToDrawRect(const CRectV& r) { return {r.left, r.top, r.right, r.bottom}; }
inline CRectV FromDrawRect(const DrawRect& r) { return CRectV(r.left, r.top, r.right, r.bottom); }

// Pen styles of the pen record.
inline constexpr int32_t kPenSolid = 0;
inline constexpr int32_t kPenDashed = 1;
inline constexpr int32_t kPenAlternate = 2;

// The key of the pen cache.
struct CPenRecord {
    DrawColour colour = 0;
    int32_t style = kPenSolid;
    int32_t width = 1;
    int32_t geometric = 0;

    bool Matches(const CPenRecord& other) const
    {
        return colour == other.colour && style == other.style && width == other.width && geometric == other.geometric;
    }
};

class CDrawDC {
public:
    // attached = a device was given: such a device is never deleted by the wrapper.
    explicit CDrawDC(DrawDevice* dc = nullptr);
    ~CDrawDC();
    CDrawDC(const CDrawDC&) = delete;
    CDrawDC& operator=(const CDrawDC&) = delete;

    DrawDevice* GetDC() const { return m_dc; }
    bool IsAttached() const { return m_attached != 0; }

    // Deletes every cached pen and forgets the current one; 1.
    int DeletePens();
    // A new memory device of our own in place of an owned one.
    bool CreateCompatible(const CDrawDC* other);
    void Attach(DrawDevice* dc);
    DrawDevice* Detach();

    // The selected bitmap's size, cached once known; (0, 0) when none is selected.
    CPointV GetSize();
    int GetColourDepth() const;
    DrawBitmap* GetSelectedBitmap() const;
    // A bitmap of that size (negative counts as 0), owned by this context and selected;
    // false when the size is the cached one or no bitmap could be made.
    bool ResizeBitmap(int32_t height, int32_t width);

    void SetWindowOrg(int32_t x, int32_t y);
    bool Save();
    void Restore();
    void SetTextColor(DrawColour colour);
    void SetBkWhite();
    void SetBkMode(int32_t mode);
    int SelectObject(DrawFont* font);
    int SelectObject(DrawBrush* brush);
    int SelectObject(DrawBitmap* bitmap);
    void ExcludeClip(const CRectV& rect);
    void MoveTo(const CPointV& point) { MoveTo(point.x, point.y); }
    void MoveTo(int32_t x, int32_t y);
    void LineTo(const CPointV& point) { LineTo(point.x, point.y); }
    void LineTo(int32_t x, int32_t y);

    // Pens from the cache: equal records share one pen for the context's life. Each
    // returns whether a pen is current.
    bool SelectPen(const CPenRecord& record);
    bool SelectPenColor(int32_t width, DrawColour colour, bool geometric);
    bool SelectDotPen(DrawColour colour);
    bool SelectWhiteDashPen();
    int32_t GetPenCount() const { return m_pens.GetCount(); }

    // The clip stack: a pushed region becomes the clip; restoring takes the region off
    // and selects the last one left (or no clip).
    void PushClipRegion(DrawRegion* region);
    void RestoreClip(DrawRegion* region);

private:
    struct PenEntry {
        CPenRecord record;
        DrawPen* pen;
    };

    void ForgetDeviceState();

    DrawDevice* m_dc = nullptr;
    int32_t m_attached = 0;
    int32_t m_bitmapWidth = 0;
    int32_t m_bitmapHeight = 0;
    CPoolList<PenEntry> m_pens;
    PenEntry* m_currentPen = nullptr;
    CPoolList<DrawRegion*> m_clipStack;
    DrawBitmap* m_ownBitmap = nullptr;  // made by ResizeBitmap
};

}  // namespace velmor
