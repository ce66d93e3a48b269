// CGrobRangeSlider: a value slider with one thumb, or two that select an interval and
// never cross; horizontal or vertical, dragged, clicked or stepped by the keyboard.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobRangeSlider : public CGrob {
public:
    struct Thumb {
        int32_t dragging = 0;
        int32_t hover = 0;
        int32_t active = 0;  // the keyboard's target
        CPointV grab;        // the press point from the thumb's top-left
        CRectV rect;
    };

    CGrobRangeSlider(CGrob* parent, bool horizontal, bool twoThumbs, CGrobCtrlListener* listener);

    // Stored clamped to the range; no notification.
    void SetValue(float value);
    void SetValue2(float value);
    void SetValueInt(int32_t value) { SetValue(float(value)); }
    // A maximum below the minimum is raised to it; the values are not clamped.
    void SetRange(float minimum, float maximum);
    void SetRangeInt(int32_t minimum, int32_t maximum) { SetRange(float(minimum), float(maximum)); }
    void SetStep(float step) { m_step = step; }
    void SetThumbImages(int32_t normal, int32_t hover, int32_t active);

    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    float GetStep() const { return m_step; }
    float GetValue() const { return m_value1; }
    float GetValue2() const { return m_value2; }
    const Thumb& GetThumb1() const { return m_thumb1; }
    const Thumb& GetThumb2() const { return m_thumb2; }
    const CPointV& GetThumbSize() const { return m_thumbSize; }

    // Moves the active thumb's value by delta, keeping two thumbs apart.
    void Step(double delta);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override { OnLButtonDown(event); }
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override;
    void OnKillFocus() override { InvalidateAll(); }

private:
    void UpdateThumbs();
    void ThumbsToValues();
    // Along the slider: x when horizontal, y when vertical.
    int32_t Near(const CRectV& r) const { return m_horizontal ? r.left : r.top; }
    int32_t Far(const CRectV& r) const { return m_horizontal ? r.right : r.bottom; }
    int32_t Along(const CPointV& p) const { return m_horizontal ? p.x : p.y; }
    int32_t ThumbLength() const { return m_horizontal ? m_thumbSize.x : m_thumbSize.y; }
    // Places the thumb rect with its near edge at pos, centred across the slider.
    void PlaceThumb(CRectV& rect, int32_t pos) const;
    void DragThumb1(int32_t pos);
    void DragThumb2(int32_t pos);
    void DrawThumb(CDrawDC& dc, const Thumb& thumb);

    CGrobCtrlListener* m_listener;
    int32_t m_horizontal;
    int32_t m_twoThumbs;
    int32_t m_imageNormal = 18;
    int32_t m_imageHover = 19;
    int32_t m_imageActive = 20;
    CPointV m_thumbSize;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    float m_step = 0.1f;
    float m_value1 = 0.0f;
    float m_value2 = 1.0f;
    Thumb m_thumb1;
    Thumb m_thumb2;
};

}  // namespace velmor
