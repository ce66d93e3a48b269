/*
 * Builds four toggle buttons and makes them behave as one radio group. The pressed state lives
 * only in the buttons: GetSelected scans them, and SelectOnly releases the others before it
 * presses one. A click comes in through OnButtonClick, and the listener hears of it after the
 * buttons have been settled; a direct call of SelectOnly tells the listener nothing.
 */
#include "browser/propdlg/MediaInfoTabBar.h"

#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kBackgroundTop = 92;
constexpr int32_t kBackgroundBottom = 93;
constexpr const char16_t* kTabCaptions[CMediaInfoTabBar::kTabCount] = {u"All Info", u"Audio", u"Video", u"Tags"};

}  // namespace

CMediaInfoTabBar::CMediaInfoTabBar(CGrob* parent, CMediaInfoTabListener* listener)
    : CGrob(parent, true), m_listener(listener)
{
    for (int32_t i = 0; i < kTabCount; ++i) {
        auto& tab = m_tabs[size_t(i)];
        tab = std::make_unique<CGrobButton>(this, static_cast<CGrobButtonListener*>(this));
        tab->SetToggle();
        tab->SetIcon(CPointV(24, 24), kTabIcons[i]);
        tab->SetText(CStr(kTabCaptions[i]));
        tab->SetButtonValue(i);
    }
}

CMediaInfoTabBar::~CMediaInfoTabBar()
{
    for (auto& tab : m_tabs) tab.reset();
}

void CMediaInfoTabBar::SetTabText(int32_t index, const CStr& text)
{
    if (index >= 0 && index < kTabCount) m_tabs[size_t(index)]->SetText(text);
}

void CMediaInfoTabBar::SelectOnly(CGrobButton* button)
{
    for (auto& tab : m_tabs) {
        // A null button matches no tab, so each pressed tab is released and none is pressed
        // afterwards.
        if (tab.get() != button && tab->IsChecked()) tab->SetChecked(false);
    }
    if (button) button->SetChecked(true);
}

int32_t CMediaInfoTabBar::GetSelected() const
{
    for (int32_t i = 0; i < kTabCount; ++i) {
        if (m_tabs[size_t(i)]->IsChecked()) return i;
    }
    return -1;
}

void CMediaInfoTabBar::OnTabClicked(CGrobButton* button)
{
    int32_t index = -1;
    for (int32_t i = 0; i < kTabCount; ++i) {
        if (m_tabs[size_t(i)].get() == button) index = i;
    }
    // A button that is not one of the tabs leaves the selection alone and is not reported.
    if (index < 0) return;
    // A click on the pressed tab releases it; a radio group keeps one pressed.
    SelectOnly(button);
    // A click on the tab already selected reports its index again.
    if (m_listener) m_listener->OnTabSelected(index);
}

void CMediaInfoTabBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const int32_t width = rect.Width() / kTabCount;
    for (int32_t i = 0; i < kTabCount; ++i) {
        const int32_t left = rect.left + i * width;
        // The division can drop up to three pixels, which the last tab takes: a width of 402 gives
        // tabs of 100, 100, 100 and 102.
        const int32_t right = i == kTabCount - 1 ? rect.right : left + width;
        m_tabs[size_t(i)]->SetPlacement(CRectV(left, rect.top, right, rect.bottom));
    }
}

void CMediaInfoTabBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    Draw_GradientRect(GetRect(), dc, meet, GIDX_GetColour(kBackgroundTop), GIDX_GetColour(kBackgroundBottom),
                      kGradientVertical);
}

}  // namespace velmor
