/*
 * Puts one slider on the front player's preview volume: the value is read once as the window is
 * created and written back on each slider change. The player is fetched from the pane each time
 * and released straight after use, so no reference outlives a call. m_outer follows the window's
 * outer size at creation, on resizing and on focused ticks, and the destructor hands the last
 * value to the pane.
 */
#include "engine/videoout/VideoQualityPopup.h"

#include <algorithm>
#include <cmath>

#include "engine/playerctrl/PlayerCtrl.h"
#include "engine/videoout/VideoOutPane.h"
#include "platform/window/Window.h"
#include "toolkit/DlgResParser.h"

namespace velmor {

// m_outer starts as the pane's stored size, so a popup whose window was never measured hands the
// same size back.
CVideoQualityPopup::CVideoQualityPopup(WindowId owner, CVideoOutPane* pane, CPointV position)
    : CWndBase(owner, kTemplate, position, 1, 0),
      m_pane(pane),
      m_slider(&GetRoot(), true, false, this),
      m_left(&GetRoot()),
      m_right(&GetRoot()),
      m_outer(pane->GetPopupSize())
{
    SetMinTrackSize(CVideoOutPane::kPopupMinWidth, CVideoOutPane::kPopupMinHeight);
    GetRoot().SetPromptId(CVideoOutPane::kQualityPrompt);
    m_slider.SetPromptId(CVideoOutPane::kQualityPrompt);
}

CVideoQualityPopup::~CVideoQualityPopup()
{
    KeepOuterSize();
    m_pane->SetPopupSize(m_outer.x, m_outer.y);
}

void CVideoQualityPopup::OnCreate()
{
    CWndBase::OnCreate();
    m_slider.SetRange(0.0f, 100.0f);
    m_slider.SetStep(1.0f);
    // With no player in front the slider stands at 100.
    int32_t quality = 100;
    if (CPlayerCtrl* player = m_pane->GetPlayer()) {
        quality = player->GetPreviewVolume();
        player->Release();
    }
    m_slider.SetValue(float(std::clamp(quality, 0, 100)));
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    m_left.SetText(row >= 0 ? DlgRes_GetItemText(row, kLeftLabel) : CStr(u"Best Performance"));
    m_right.SetText(row >= 0 ? DlgRes_GetItemText(row, kRightLabel) : CStr(u"Best Quality"));
    m_right.SetRightAlign(true);
    Win_SetFocus(GetWindow());
    m_slider.SetFocus();
    KeepOuterSize();
}

bool CVideoQualityPopup::OnSize(CPointV size)
{
    // The slider spans the width; the labels keep to their edges.
    const int32_t row = DlgRes_FindTemplate(kTemplate);
    const CRectV slider = DlgRes_GetItemRect(row, kSlider);
    const CRectV left = DlgRes_GetItemRect(row, kLeftLabel);
    const CRectV right = DlgRes_GetItemRect(row, kRightLabel);
    const CPointV design = DlgRes_GetTreeSize(row);
    const int32_t rightMargin = design.x - slider.right;
    // The design's right margin is kept: in a design 200 wide with the slider ending at 190, a
    // client width of 300 puts the end at 290. The max stops a narrow window from turning the
    // rectangle inside out.
    m_slider.SetPlacement(CRectV(slider.left, slider.top, std::max(slider.left, size.x - rightMargin), slider.bottom));
    m_left.SetPlacement(left);
    const int32_t labelMargin = design.x - right.right;
    m_right.SetPlacement(CRectV(std::max(0, size.x - labelMargin - right.Width()), right.top, size.x - labelMargin,
                                right.bottom));
    KeepOuterSize();
    return false;
}

// The top-left corner stays and only the size changes; 150 x 30 becomes 200 x 50.
void CVideoQualityPopup::ApplySize(int32_t width, int32_t height)
{
    WinRect outer;
    if (!GetWindowRect(outer)) return;
    width = std::clamp(width, CVideoOutPane::kPopupMinWidth, CVideoOutPane::kPopupMaxSide);
    height = std::clamp(height, CVideoOutPane::kPopupMinHeight, CVideoOutPane::kPopupMaxSide);
    Win_SetWindowRect(GetWindow(), WinRect{outer.left, outer.top, outer.left + width, outer.top + height});
    KeepOuterSize();
}

// Without a window, or when the query fails, the last measured size stands.
void CVideoQualityPopup::KeepOuterSize()
{
    WinRect outer;
    if (GetWindow() && GetWindowRect(outer)) m_outer = CPointV(outer.right - outer.left, outer.bottom - outer.top);
}

bool CVideoQualityPopup::OnPaneTick()
{
    if (!GetWindow()) return false;
    // The popup's elements are graphic objects of its one window: the focus is within it
    // while that window has it.
    if (Win_GetFocus() != GetWindow()) return false;
    KeepOuterSize();
    return true;
}

void CVideoQualityPopup::OnCtrlChanged(CGrob* control)
{
    if (control != &m_slider) return;
    CPlayerCtrl* player = m_pane->GetPlayer();
    if (!player) return;
    // Rounds to the nearest whole step, so 62.6 is set as 63.
    player->SetPreviewVolume(int32_t(std::lround(std::clamp(m_slider.GetValue(), 0.0f, 100.0f))));
    player->Release();
}

}  // namespace velmor
