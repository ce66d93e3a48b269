/*
 * Paints the caption strip as a vertical gradient and leaves the rest to two child grobs, a
 * divider and a transparent label, which SetPlacement lays out from the panel's own rectangle.
 * MixPalette_Connect hands the timeline a hook that builds this panel together with the mix
 * toolbar.
 */
#include "shell/appstart/TracksPanel.h"

#include <algorithm>

#include "toolkit/GrobDivider.h"
#include "shell/appstart/MixToolbarPanel.h"
#include "shell/skin/GuiMgr.h"
#include "shell/skin/SkinGraphics.h"
#include "timeline/TimelineWnd.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kFont = 15;
constexpr int32_t kTextColour = 163;
constexpr int32_t kGradientTop = 161;
constexpr int32_t kGradientBottom = 162;
constexpr int32_t kDividerHeight = 2;

}  // namespace

CTracksPanel::CTracksPanel(CGrob* parent)
    : CGrob(parent, false),
      m_label(std::make_unique<CGrobLabel>(this)),
      m_divider(std::make_unique<CGrobDivider>(this, kDividerHorizontal, GIDX_GetColour(243), GIDX_GetColour(244)))
{
    m_label->SetText(CStr(u" Tracks"));
    m_label->RemoveFrame();
    m_label->SetTransparent(true);
    m_label->SetFontIndex(kFont);
    m_label->SetTextColour(GIDX_GetColour(kTextColour));
}

CTracksPanel::~CTracksPanel()
{
    // The children go in reverse order of construction, while the CGrob base they were given as
    // parent still exists.
    m_divider.reset();
    m_label.reset();
}

void CTracksPanel::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // The limit keeps the divider inside a very low panel: top 10 and bottom 30 split at 12, but
    // bottom 11 splits at 11 and leaves the label no height.
    const int32_t split = std::min(rect.bottom, rect.top + kDividerHeight);
    m_divider->SetPlacement(CRectV(rect.left, rect.top, rect.right, split));
    m_label->SetPlacement(CRectV(rect.left, split, rect.right, rect.bottom));
}

void CTracksPanel::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (meet.IntersectionOf(GetRect(), clip))
        Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kGradientTop), GIDX_GetColour(kGradientBottom),
                          kGradientVertical);
}

void MixPalette_Connect()
{
    // The window is the parent of both grobs, while the two pointers it passes in own them.
    TimelineWnd_SetPanelsHook([](CTimelineWnd& window, std::unique_ptr<CGrob>& palette, std::unique_ptr<CGrob>& tracks) {
        palette = std::make_unique<CMixToolbarPanel>(&window, window.GetDocument(), window.GetTrackArea());
        tracks = std::make_unique<CTracksPanel>(&window);
    });
}

}  // namespace velmor
