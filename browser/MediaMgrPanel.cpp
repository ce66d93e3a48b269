/*
 * Draws a media manager panel's gradient background, sorts out overlapping children each time the
 * panel is placed, and archives its string list. The current and second items are runtime state:
 * Serialize leaves them out.
 */
#include "browser/MediaMgrPanel.h"

#include "foundation/ArchiveChunk.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kGradientTop = 88;
constexpr int32_t kGradientBottom = 89;

}  // namespace

CMediaMgrPanel::CMediaMgrPanel(CGrob* parent) : CGrob(parent, false) {}

void MediaMgr_GetCurrentItem(const CMediaMgrPanel& panel, CFilePathPtr& item) { item = panel.m_current; }

void CMediaMgrPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // The gradient gets the full panel rectangle besides the clipped part, so a partial repaint
    // uses the same colour run as a full one.
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                      kGradientVertical);
}

void CMediaMgrPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    ResolveChildOverlaps();
}

int32_t CMediaMgrPanel::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    m_strings.Serialize(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
