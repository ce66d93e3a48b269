#include "editors/SlwCommon.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/Grob.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kColourPanelTop = 92;
constexpr int32_t kColourPanelBottom = 93;

}  // namespace

void SlideShow_PaintPanelBackground(const CGrob& panel, CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(panel.GetRect(), clip))
        Draw_GradientRect(panel.GetRect(), dc, meet, GIDX_GetColour(kColourPanelTop), GIDX_GetColour(kColourPanelBottom),
                          kGradientVertical);
}

}  // namespace velmor
