// CGrobPowerMeter: a fader over two level bars (left and right channel, 0..100, rising at
// once and falling slowly): a volume or a video brightness from 0 up to a maximum the
// user picks, beside the live level of what plays. The owner hears every change the
// user makes, never a programmatic one.
#pragma once

#include <cstdint>

#include "platform/draw/DrawTypes.h"
#include "toolkit/Grob.h"

namespace velmor {

class CLevelMeter;
class CPopupMenu;
class CGrobPowerMeter;

class CGrobPowerMeterOwner {
public:
    virtual void OnValueChanged(CGrobPowerMeter* meter) = 0;

protected:
    ~CGrobPowerMeterOwner() = default;
};

class CGrobPowerMeter : public CGrob {
public:
    static constexpr float kMaxLow = 100.0f;
    static constexpr float kMaxHigh = 2000.0f;
    static constexpr int32_t kCmdRestoreDefault = 40223;
    // Each level falls by at most this per update or tick.
    static constexpr int32_t kFallStep = 5;

    // The maximum menu's rows: command, maximum in percent, offered in each mode.
    struct MaxChoice {
        int32_t command;
        int32_t maximum;
        bool volume;
        bool brightness;
    };
    static constexpr MaxChoice kMaxChoices[] = {
        {1, 100, true, true}, {2, 200, true, true}, {3, 300, true, false}, {4, 400, true, false},
        {5, 500, true, false}, {6, 600, true, false}, {7, 700, true, false}, {8, 800, true, false},
        {9, 900, true, false}, {10, 1000, true, false},
    };

    CGrobPowerMeter(CGrob* parent, CGrobPowerMeterOwner* owner, bool horizontal = true);

    // The level update: a bar rises at once and falls by at most 5; each 0..100. 1.
    int32_t SetLevels(int32_t left, int32_t right);
    // From the meter's oldest entry, in percent of full scale times 2.4 (a full bar at
    // 100/240 of full scale); null sets both bars to 0. The right bar is 0 for one channel.
    void SetLevelsFromAudio(const CLevelMeter* meter);
    // Ignored within 0.01 of the current one; limited to 100..2000. The value is kept.
    void SetMax(float maximum);
    // Ignored within 0.01 of the current value; limited to 0..maximum. The owner is not told.
    void SetValue(float value);
    // The user's change: limited to 0..maximum, and the owner is told.
    void SetValueNotify(float value);
    float GetValue() const { return m_value; }
    float GetMaximum() const { return m_maximum; }
    void SetBrightnessMode() { m_volumeMode = 0; }
    bool IsVolumeMode() const { return m_volumeMode != 0; }
    void SetCentreColours(DrawColour first, DrawColour second);
    int32_t GetLevel(int32_t channel) const { return channel == 0 ? m_levels[0] : m_levels[1]; }
    bool IsHorizontal() const { return m_horizontal != 0; }

    const CRectV& GetTrackRect() const { return m_track; }
    const CRectV& GetBarRect(int32_t bar) const { return bar == 0 ? m_bars[0] : m_bars[1]; }
    const CRectV& GetThumbRect() const { return m_thumb; }
    bool IsDragging() const { return m_dragging != 0; }
    bool IsHovered() const { return m_hovered != 0; }
    bool IsPressed() const { return m_pressed != 0; }

    // The right button's menu, and a command of it (0 does nothing); a command tells the owner.
    void BuildMenu(CPopupMenu& menu) const;
    void RunMenuCommand(int32_t command);
    // The tooltip while the button is pressed: "Volume 50%" or "Video Brightness 50%".
    CStr ValueTooltip() const;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& /*event*/) override {}
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

private:
    void UpdateThumb();
    // Puts the thumb's middle at the point along the track, limited to the track.
    void MoveThumbTo(const CPointV& point);
    // The value the thumb shows; when it differs by more than 0.01 it is stored and the
    // owner told. A track no longer than the thumb keeps the value.
    void ValueFromThumb();
    void PaintBar(CDrawDC& dc, const CRectV& bar, int32_t level, const CRectV& clip);

    CGrobPowerMeterOwner* m_owner;
    int32_t m_horizontal;
    int32_t m_volumeMode = 1;
    DrawColour m_centreColours[2] = {0x333333, 0xFFFFFF};
    int32_t m_levels[2] = {0, 0};
    float m_value = 100.0f;
    float m_maximum = 100.0f;
    CRectV m_track;
    CRectV m_bars[2];
    CRectV m_thumb;
    int32_t m_hovered = 0;
    int32_t m_pressed = 0;
    int32_t m_dragging = 0;
    int32_t m_levelArrived = 0;
};

}  // namespace velmor
