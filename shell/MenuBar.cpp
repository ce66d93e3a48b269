/*
 * Fills the part of the menu band being redrawn with one skin colour, and asks for a redraw when
 * the mode really changes.
 */
#include "shell/MenuBar.h"

#include "shell/SkinGraphics.h"
#include "toolkit/DrawBasics.h"

namespace velmor {

CMenuBar::CMenuBar(CGrob* parent, CCommandStateQuery* query) : CGrob(parent, false), m_query(query) {}

void CMenuBar::SetMode(int32_t mode)
{
    if (mode == m_mode) return;
    m_mode = mode;
    InvalidateAll();
}

void CMenuBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip)) Draw_FillRect(GIDX_GetColour(81), dc, meet);
}

}  // namespace velmor
