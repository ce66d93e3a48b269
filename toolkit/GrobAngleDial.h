// CGrobAngleDial: a rotary knob over a float range, its value shown as a hand on the
// skin's dial face; dragged in any direction or stepped by the keyboard.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobAngleDial : public CGrob {
public:
    // sweep: the degrees the hand travels from minimum to maximum, clamped to 0..360.
    CGrobAngleDial(CGrob* parent, float sweep, float minimum, float maximum, CGrobCtrlListener* listener);

    // Clamps; stores and invalidates when it differs by more than 0.001. No notification.
    void SetValue(float value);
    // As SetValue, then always tells the listener.
    void SetValueNotify(float value);

    float GetValue() const { return m_value; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    float GetSweep() const { return m_sweep; }
    bool IsPressed() const { return m_pressed != 0; }
    bool IsHovered() const { return m_hover != 0; }
    bool IsDragging() const { return m_dragging != 0; }
    // The percentage of the turn the hand points at (0 down, 50 up).
    int32_t GetHandPercent() const;

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

    // The skin picture of the dial face.
    static constexpr int32_t kFaceImage = 14;

private:
    CGrobCtrlListener* m_listener;
    float m_sweep;
    float m_minimum;
    float m_maximum;
    int32_t m_pressed = 0;
    int32_t m_hover = 0;
    float m_value;
    int32_t m_dragging = 0;
    CPointV m_lastPoint;
};

}  // namespace velmor
