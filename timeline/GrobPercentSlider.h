// CGrobPercentSlider: a percentage as a caption, a horizontal slider and its value text,
// placed once per parameter in the effect settings. The owner hears of slider moves only.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobRangeSlider.h"

namespace velmor {

class CPopupMenu;
class CGrobPercentSlider;

class CGrobPercentSliderListener {
public:
    virtual void OnPercentChanged(CGrobPercentSlider* slider) = 0;

protected:
    ~CGrobPercentSliderListener() = default;
};

class CGrobPercentSlider : public CGrob, private CGrobCtrlListener {
public:
    static constexpr int32_t kCmdCenter = 1;
    static constexpr int32_t kCaptionHeight = 18;
    static constexpr int32_t kValueWidth = 38;
    static constexpr int32_t kSliderLeft = 44;

    CGrobPercentSlider(CGrob* parent, const CStr& caption, CGrobPercentSliderListener* owner);

    // Taken when it differs by 0.0001 or more, clamped to 0..100; the owner is not told.
    void SetValue(float value);
    float GetValue() const { return m_slider.GetValue(); }
    // The value label becomes "%3.1f%%" of the slider's value.
    void UpdateText();

    CGrobLabel& GetCaption() { return m_caption; }
    CGrobLabel& GetValueLabel() { return m_valueLabel; }
    CGrobRangeSlider& GetSlider() { return m_slider; }

    void BuildSliderMenu(CPopupMenu& menu) const;
    // "Center" (1) sets 50 unless the value is there already; the owner is not told.
    void RunMenuCommand(int32_t command);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& /*dc*/, const CRectV& /*clip*/) override {}

private:
    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* /*control*/, CStr& /*tooltip*/) override { return 0; }
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;

    CGrobPercentSliderListener* m_owner;
    CGrobLabel m_caption;
    CGrobRangeSlider m_slider;
    CGrobLabel m_valueLabel;
};

}  // namespace velmor
