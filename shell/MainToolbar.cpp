/*
 * Paints the toolbar band as a vertical two-colour gradient, limited to the part being redrawn,
 * and keeps an enabled flag for each command id it is given.
 */
#include "shell/MainToolbar.h"

#include "shell/SkinGraphics.h"
#include "toolkit/DrawHelpers.h"

namespace velmor {

CMainToolbar::CMainToolbar(CGrob* parent) : CGrob(parent, false) {}

CGrobButton* CMainToolbar::FindButton(int32_t /*commandId*/) const { return nullptr; }

void CMainToolbar::EnableButton(int32_t commandId, bool enable) { m_enabled[commandId] = enable; }

bool CMainToolbar::IsButtonEnabled(int32_t commandId) const
{
    // Looked up without inserting: a command never set reads as disabled.
    const auto it = m_enabled.find(commandId);
    return it != m_enabled.end() && it->second;
}

void CMainToolbar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip))
        Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(81), GIDX_GetColour(82), kGradientVertical);
}

}  // namespace velmor
