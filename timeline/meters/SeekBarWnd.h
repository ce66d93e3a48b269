// CSeekBarWnd: the seek bar a play-position display opens under itself: a small sizeable
// window holding one slider over the player's whole range. It follows the position on
// the display's ticks, seeks through the display, and closes itself on the first tick
// after the focus left it, handing its size back to the display.
#pragma once

#include <cstdint>

#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobTimeDisplay;

class CSeekBarWnd : public CWndBase, private CGrobCtrlListener {
public:
    static constexpr int32_t kTemplate = 15309;
    static constexpr int32_t kPromptId = 287;  // E_PID_SEEKBAR
    // The slider's margins inside the window.
    static constexpr int32_t kMarginX = 10;
    static constexpr int32_t kMarginY = 5;

    // position: the top-left corner in the owner's client coordinates.
    CSeekBarWnd(WindowId owner, CGrobTimeDisplay* display, CPointV position);
    // Hands the window's outer size to the display.
    ~CSeekBarWnd() override;

    void OnCreate() override;
    bool OnSize(CPointV size) override;
    bool OnOK() override { return true; }
    bool OnCancel() override { return true; }
    // Gives the window that outer size, at least 100 × 40.
    void ApplySize(int32_t width, int32_t height);
    // The slider follows the display's shown time; false once the focus has left the
    // window, when the display is to destroy it.
    bool OnDisplayTick();
    CGrobRangeSlider& GetSlider() { return m_slider; }

private:
    // The slider, whose keys go to the player: the window seeks with the mouse alone.
    class CSeekSlider : public CGrobRangeSlider {
    public:
        CSeekSlider(CGrob* parent, CSeekBarWnd& bar) : CGrobRangeSlider(parent, true, false, &bar), m_bar(bar) {}
        bool OnKeyDown(CGrobKeyEvent& event) override;

    private:
        CSeekBarWnd& m_bar;
    };

    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& /*tooltip*/) override { return 0; }
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& /*event*/) override {}
    void KeepOuterSize();

    CGrobTimeDisplay* m_display;
    CSeekSlider m_slider;
    CPointV m_outer;
};

}  // namespace velmor
