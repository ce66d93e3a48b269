// CVideoQualityPopup: the small sizeable window the lag indicator of the Video Output pane
// opens: one slider from best performance (0) to best quality (100) that sets the front
// player's playback quality. It closes itself on the first tick after the focus left it,
// handing its size back to the pane.
#pragma once

#include <cstdint>

#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobRangeSlider.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CVideoOutPane;

class CVideoQualityPopup : public CWndBase, private CGrobCtrlListener {
public:
    static constexpr int32_t kTemplate = 15317;
    static constexpr int32_t kSlider = 102;
    static constexpr int32_t kLeftLabel = 484;
    static constexpr int32_t kRightLabel = 365;

    // position: the top-left corner in the owner's client coordinates.
    CVideoQualityPopup(WindowId owner, CVideoOutPane* pane, CPointV position);
    // Hands the window's outer size to the pane.
    ~CVideoQualityPopup() override;

    void OnCreate() override;
    bool OnSize(CPointV size) override;
    bool OnOK() override { return true; }
    bool OnCancel() override { return true; }
    // Gives the window that outer size, at least 200 x 50.
    void ApplySize(int32_t width, int32_t height);
    // False once the focus is no longer within the window: the pane then closes it.
    bool OnPaneTick();
    CGrobRangeSlider& GetSlider() { return m_slider; }
    const CGrobLabel& GetLeftLabel() const { return m_left; }
    const CGrobLabel& GetRightLabel() const { return m_right; }
    CPointV GetOuterSize() const { return m_outer; }

    // The user moved the slider: the front player's quality follows.
    void OnCtrlChanged(CGrob* control) override;

private:
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& /*tooltip*/) override { return 0; }
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& /*event*/) override {}
    void KeepOuterSize();

    CVideoOutPane* m_pane;
    CGrobRangeSlider m_slider;
    CGrobLabel m_left;
    CGrobLabel m_right;
    CPointV m_outer;
};

}  // namespace velmor
