/*
 * Places four toggle buttons side by side as tabs and paints the gradient behind them.
 */
#include "browser/MediaInfoTabBar.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackgroundTop = 92;
constexpr int32_t kBackgroundBottom = 93;

}  // namespace

CMediaInfoTabBar::CMediaInfoTabBar(CGrob* parent) : CGrob(parent, true)
{
    for (auto& tab : m_tabs) {
        tab = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        tab->SetToggle();
    }
}

CMediaInfoTabBar::~CMediaInfoTabBar()
{
    for (auto& tab : m_tabs) tab.reset();
}

void CMediaInfoTabBar::SetTabText(int32_t index, const CStr& text)
{
    // An index outside 0 to 3 is ignored.
    if (index >= 0 && index < kTabCount) m_tabs[size_t(index)]->SetText(text);
}

void CMediaInfoTabBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t width = rect.Width() / kTabCount;
    for (int32_t i = 0; i < kTabCount; ++i) {
        const int32_t left = rect.left + i * width;
        // The last tab takes the remainder of the division: a width of 403 gives 100 to each of
        // the first three and 103 to the fourth.
        const int32_t right = i == kTabCount - 1 ? rect.right : left + width;
        m_tabs[size_t(i)]->SetPlacement(CRectV(left, rect.top, right, rect.bottom));
    }
}

void CMediaInfoTabBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // The colours run over the whole rectangle and only the clipped part is drawn, so partial
    // repaints join without a seam.
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kBackgroundTop), GIDX_GetColour(kBackgroundBottom),
                      kGradientVertical);
}

}  // namespace velmor
