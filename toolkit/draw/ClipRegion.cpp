/*
 * Keeps one region paired with its entry on the context's clip stack, taking it off before the
 * region is released.
 */
#include "toolkit/draw/ClipRegion.h"

#include "toolkit/draw/GdiHolders.h"

namespace velmor {

bool CClipRegion::Set(const CRectV& rect)
{
    Restore();
    m_region = DrawRegion_CreateRect(ToDrawRect(rect));
    if (m_region && m_dc) m_dc->PushClipRegion(m_region);
    return m_region != nullptr;
}

void CClipRegion::Restore()
{
    if (!m_region) return;
    if (m_dc) m_dc->RestoreClip(m_region);
    GdiObj_Release(m_region);
}

void CClipRegion::ResetClip(CDrawDC* dc, const CRectV& rect)
{
    // Pushed, then popped by the destructor.
    CClipRegion region(dc, rect);
}

}  // namespace velmor
