/*
 * Gives slide-show panels a common way to anchor children from a dialog template and to paint
 * their background; both functions work on the panel passed in and keep no state.
 */
#include "editors/SlwCommon.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/Grob.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kColourPanelTop = 92;
constexpr int32_t kColourPanelBottom = 93;

}  // namespace

void SlideShow_PlaceChild(CGrob& panel, int32_t templateId, CGrob* child, int32_t item, int32_t leftPercent,
                          int32_t rightPercent, int32_t maxWidth)
{
    const int32_t row = DlgRes_FindTemplate(templateId);
    if (row < 0) return;
    panel.AnchorChild(child, DlgRes_GetItemRect(row, item), DlgRes_GetTreeSize(row), CPointV(maxWidth, 0), leftPercent, 0,
                      rightPercent, 0, 0);
}

void SlideShow_PaintPanelBackground(const CGrob& panel, CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    // The gradient is laid over the whole panel and only the overlap is painted, so a partial
    // repaint matches the pixels around it.
    if (meet.IntersectionOf(panel.GetRect(), clip))
        Draw_GradientRect(panel.GetRect(), dc, meet, GIDX_GetColour(kColourPanelTop), GIDX_GetColour(kColourPanelBottom),
                          kGradientVertical);
}

}  // namespace velmor
