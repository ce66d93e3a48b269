// CGrobPercentBar: a read-only gauge showing a percentage as a rounded skinned bar with
// the value printed on it, and a label over its top.
#pragma once

#include "toolkit/Grob.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CGrobPercentBar : public CGrob {
public:
    explicit CGrobPercentBar(CGrob* parent);

    // Changes under 0.01 are ignored; the value is kept within 0..100.
    void SetValue(float value);
    float GetValue() const { return m_value; }
    // The text printed on the bar.
    CStr GetValueText() const;
    // The width of the filled part.
    int32_t GetFillWidth() const;
    void SetDefaultPrompt();
    CGrobLabel& GetLabel() { return m_label; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& /*tick*/) override {}

    static constexpr int32_t kLabelHeight = 20;
    static constexpr int32_t kDefaultPrompt = 306;  // "E_PID_SLIDESHOW_PROGRESS"

private:
    CGrobLabel m_label;
    float m_value = 0.0f;
};

}  // namespace velmor
