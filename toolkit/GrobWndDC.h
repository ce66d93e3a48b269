// CGrobWndDC: scoped drawing straight into the window of a graphic object's tree,
// outside the paint pass. It holds the tree lock and keeps off native child windows.
#pragma once

#include "foundation/CritSection.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CGrob;
struct CGrobHost;

class CGrobWndDC {
public:
    explicit CGrobWndDC(const CGrob& grob);
    CGrobWndDC(const CGrobWndDC&) = delete;
    CGrobWndDC& operator=(const CGrobWndDC&) = delete;
    ~CGrobWndDC();

    // The window's context, with the visible child windows excluded from its clip; null
    // when the tree has no window or the window no surface.
    CDrawDC* GetDC() const { return m_dc; }
    // Limits what the window repaints when the drawing ends to rect (client coordinates);
    // without it the whole window is repainted.
    void SetDrawnRect(const CRectV& rect)
    {
        m_drawn = rect;
        m_hasDrawn = true;
    }

private:
    CGrobHost* m_host;
    CCritLock m_lock;
    CDrawDC* m_dc = nullptr;
    CRectV m_drawn;
    bool m_hasDrawn = false;
};

}  // namespace velmor
