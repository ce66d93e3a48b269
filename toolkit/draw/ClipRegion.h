// CClipRegion: a rectangular clip pushed on a CDrawDC's clip stack for a scope; when it
// ends, the clip that was in force before it comes back.
#pragma once

#include "platform/draw/DrawObjects.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CClipRegion {
public:
    explicit CClipRegion(CDrawDC* dc) : m_dc(dc) {}
    CClipRegion(CDrawDC* dc, const CRectV& rect) : m_dc(dc)
    {
        if (dc) Set(rect);
    }
    ~CClipRegion() { Restore(); }
    CClipRegion(const CClipRegion&) = delete;
    CClipRegion& operator=(const CClipRegion&) = delete;

    // Restores first, then makes the rectangle the clip; false when no region was made.
    bool Set(const CRectV& rect);
    // Takes this region off the stack (selecting the one below, or no clip) and deletes it.
    void Restore();

    // Leaves the context with the clip on top of its stack, undoing clip changes made
    // directly on the context since (such as an excluded rectangle).
    static void ResetClip(CDrawDC* dc, const CRectV& rect);

private:
    DrawRegion* m_region = nullptr;
    CDrawDC* m_dc;
};

}  // namespace velmor
