// CGrobTimeDisplay: the play position of a player as text beside a small clock dial,
// polled on the ticks through an owner that hands out the player's transport. Dragging
// over it scrubs (one pixel is 1 % of the length); resting on it for half a second opens
// the seek bar, a small window with a slider over the player's whole range. A player
// that cannot seek at once gets the position after a short countdown.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CPlayerCtrl;
class CSeekBarWnd;

class CTimeDisplayOwner {
public:
    // The transport with one reference added, or null.
    virtual CPlayerCtrl* GetDisplayTransport() = 0;

protected:
    ~CTimeDisplayOwner() = default;
};

class CGrobTimeDisplay : public CGrob {
public:
    static constexpr int32_t kSeekDelay = 750;
    static constexpr int32_t kSeekDelayStep = 50;
    static constexpr double kHoverSeconds = 0.5;
    static constexpr int32_t kSeekBarWidth = 350;
    static constexpr int32_t kSeekBarHeight = 44;
    static constexpr int32_t kSeekBarMinWidth = 100;
    static constexpr int32_t kSeekBarMinHeight = 40;
    // A stored size is outside input: no window is made larger than this.
    static constexpr int32_t kSeekBarMaxSide = 20000;

    // showMs 1 formats "mm:ss:mmm", 0 "mm:ss".
    CGrobTimeDisplay(CGrob* parent, int32_t showMs, CTimeDisplayOwner* owner);
    ~CGrobTimeDisplay() override;

    // Steps 1 to 3 of the tick: reads the position (a pending seek's first) and rewrites
    // the text when it moved by 0.0001 s or more.
    void Refresh();
    const CStr& GetShown() const { return m_text; }
    double GetLastPosition() const { return m_lastPosition; }
    double GetLastShown() const { return m_lastShown; }

    // The user's new position: at once for a player that seeks directly, else after the
    // countdown, which a new position does not restart.
    void SeekTo(double position);
    // A drag of dx to the right and dy upwards: the larger (dy on a tie) moves 1 % of the
    // length a pixel.
    void ScrubBy(int32_t dx, int32_t dy);
    // Opens the seek bar after half a second of hover, for a player longer than 0.05 s.
    void CheckHover(double now);

    int32_t GetPendingCountdown() const { return m_pendingCountdown; }
    double GetPendingPosition() const { return m_pendingPosition; }
    bool IsSeekBarOpen() const { return m_seekBarOpen != 0; }
    CSeekBarWnd* GetSeekBar() const { return m_seekBar.get(); }
    CPointV GetSeekBarSize() const { return CPointV(m_seekBarWidth, m_seekBarHeight); }
    // Below 100 × 40 is raised to it; each side is at most 20000.
    void SetSeekBarSize(int32_t width, int32_t height);
    bool IsHovered() const { return m_hovered != 0; }
    bool IsPressed() const { return m_pressed != 0; }
    bool IsDragging() const { return m_dragging != 0; }

    // ---- for the seek bar ----
    // The transport with a reference, or null.
    CPlayerCtrl* TakePlayer() const;
    // The window closes itself: its outer size is kept and the hover timing starts over.
    void OnSeekBarClosed(int32_t width, int32_t height);

    // One chunk holding the seek bar's width and height.
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

private:
    void OpenSeekBar();
    // The seek bar's tick: its slider follows the position; it closes once the focus left.
    void TickSeekBar();

    int32_t m_showMs;
    CTimeDisplayOwner* m_owner;
    int32_t m_hovered = 0;
    int32_t m_pressed = 0;
    CStr m_text;
    double m_lastPosition = 28800.0;
    double m_lastShown = 0.0;
    // The player's range on the shown clock, for the dial.
    double m_shownStart = 0.0;
    double m_shownEnd = 0.0;
    int32_t m_dragging = 0;
    CPointV m_dragPoint;
    int32_t m_pendingCountdown = 0;
    double m_pendingPosition = 0.0;
    int32_t m_seekBarWidth = kSeekBarWidth;
    int32_t m_seekBarHeight = kSeekBarHeight;
    int32_t m_seekBarOpen = 0;
    int32_t m_hoverArmed = 0;
    double m_hoverStart = 0.0;
    std::unique_ptr<CSeekBarWnd> m_seekBar;
};

}  // namespace velmor
