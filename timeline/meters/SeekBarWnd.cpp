/*
 * Couples a slider to the player's position in both directions. On the display's ticks the shown
 * time becomes a fraction from 0 to 1 and moves the slider; a slider change turns the fraction
 * back into a position and passes it to the display's SeekTo. The outer size is recorded along the
 * way and handed over in the destructor, so the display must outlive the window.
 */
#include "timeline/meters/SeekBarWnd.h"

#include <algorithm>
#include <cmath>

#include "engine/playerctrl/PlayerCtrl.h"
#include "platform/window/Window.h"
#include "timeline/meters/GrobTimeDisplay.h"

namespace velmor {

CSeekBarWnd::CSeekBarWnd(WindowId owner, CGrobTimeDisplay* display, CPointV position)
    : CWndBase(owner, kTemplate, position, 1, 0),
      m_display(display),
      m_slider(&GetRoot(), *this),
      m_outer(display->GetSeekBarSize())
{
    SetMinTrackSize(CGrobTimeDisplay::kSeekBarMinWidth, CGrobTimeDisplay::kSeekBarMinHeight);
    m_slider.SetRange(0.0f, 1.0f);
    GetRoot().SetPromptId(kPromptId);
    m_slider.SetPromptId(kPromptId);
}

CSeekBarWnd::~CSeekBarWnd()
{
    KeepOuterSize();
    m_display->OnSeekBarClosed(m_outer.x, m_outer.y);
}

void CSeekBarWnd::OnCreate()
{
    CWndBase::OnCreate();
    Win_SetFocus(GetWindow());
    m_slider.SetFocus();
}

bool CSeekBarWnd::OnSize(CPointV size)
{
    // In a window narrower than both margins the right edge stops at the left one: width 15 gives
    // 10 to 10, not 10 to 5.
    m_slider.SetPlacement(CRectV(kMarginX, kMarginY, std::max(kMarginX, size.x - kMarginX),
                                 std::max(kMarginY, size.y - kMarginY)));
    KeepOuterSize();
    return false;
}

void CSeekBarWnd::KeepOuterSize()
{
    WinRect outer;
    // Without a window the last known size stays, which is what the destructor then hands over.
    if (GetWindow() && GetWindowRect(outer)) m_outer = CPointV(outer.right - outer.left, outer.bottom - outer.top);
}

void CSeekBarWnd::ApplySize(int32_t width, int32_t height)
{
    WinRect outer;
    if (!GetWindowRect(outer)) return;
    width = std::clamp(width, CGrobTimeDisplay::kSeekBarMinWidth, CGrobTimeDisplay::kSeekBarMaxSide);
    height = std::clamp(height, CGrobTimeDisplay::kSeekBarMinHeight, CGrobTimeDisplay::kSeekBarMaxSide);
    Win_SetWindowRect(GetWindow(), WinRect{outer.left, outer.top, outer.left + width, outer.top + height});
    KeepOuterSize();
}

bool CSeekBarWnd::OnDisplayTick()
{
    if (!GetWindow() || Win_GetFocus() != GetWindow()) return false;
    KeepOuterSize();
    CPlayerCtrl* player = m_display->TakePlayer();
    if (!player) return true;
    // Scaled like the shown time it is compared with: a range of 10 to 20 with 12.5 shown gives
    // 0.25.
    const double start = player->ScaleTime(player->GetStart());
    const double end = player->ScaleTime(player->GetEnd());
    const double length = player->GetEnd() - player->GetStart();
    // Only the copied numbers are used from here on, so the reference can go back at once.
    player->Release();
    // A length of 0 leaves step and value as they are.
    if (length > 0.0) m_slider.SetStep(float(1.0 / (length * 1000.0)));
    if (end - start > 0.0) {
        const double value = (m_display->GetLastShown() - start) / (end - start);
        // Smaller moves are skipped to spare the redraw.
        if (std::fabs(value - double(m_slider.GetValue())) > 0.0001) {
            m_slider.SetValue(float(std::clamp(value, double(m_slider.GetMinimum()), double(m_slider.GetMaximum()))));
            m_slider.InvalidateAll();
        }
    }
    return true;
}

void CSeekBarWnd::OnCtrlChanged(CGrob* control)
{
    if (control != &m_slider) return;
    CPlayerCtrl* player = m_display->TakePlayer();
    if (!player) return;
    // Unscaled here, because SeekTo is given a position on the player's own clock.
    const double start = player->GetStart(), end = player->GetEnd();
    player->Release();
    m_display->SeekTo(start + (end - start) * double(m_slider.GetValue()));
}

bool CSeekBarWnd::CSeekSlider::OnKeyDown(CGrobKeyEvent& event)
{
    return m_bar.m_display->OnKeyDown(event);
}

}  // namespace velmor
