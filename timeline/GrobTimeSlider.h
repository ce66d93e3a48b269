// CGrobTimeSlider: one time value in seconds as an icon button, a slider and a numeric
// edit; the slider's menu rounds the value. The owner hears of the user's changes.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobCtrlListener.h"
#include "toolkit/GrobEdit.h"
#include "toolkit/GrobRangeSlider.h"

namespace velmor {

class CPopupMenu;
class CGrobTimeSlider;

class CGrobTimeSliderListener {
public:
    virtual void OnTimeSliderChanged(CGrobTimeSlider* slider) = 0;

protected:
    ~CGrobTimeSliderListener() = default;
};

class CGrobTimeSlider : public CGrob, private CGrobButtonListener, private CGrobCtrlListener {
public:
    // Commands of the slider's menu.
    static constexpr int32_t kCmdCenter = 1;
    static constexpr int32_t kCmdNearest10Ms = 2;
    static constexpr int32_t kCmdNearest100Ms = 3;
    static constexpr int32_t kCmdNearestSecond = 4;

    // The two owner values are kept for the owner to tell its sliders apart.
    CGrobTimeSlider(CGrob* parent, int32_t iconId, CGrobTimeSliderListener* owner, int32_t ownerValue1 = 0,
                    int32_t ownerValue2 = 0);

    // The value is not clamped to a new range; the slider steps by one millisecond.
    void SetRange(double maximum, double minimum);
    // Clamped to the range; the owner is not told.
    void SetValue(double seconds);
    void UpdateText();
    // Applies a typed value the edit still holds as pending, without telling the owner.
    void OnEditChanged();
    void Enable(bool enable);
    void SetHelpPrompt(int32_t promptId);

    double GetValue() const { return m_value; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    CGrobButton& GetButton() { return m_button; }
    CGrobRangeSlider& GetSlider() { return m_slider; }
    CGrobEdit& GetEdit() { return m_edit; }
    int32_t GetOwnerValue(int index) const { return m_ownerValues[index == 0 ? 0 : 1]; }

    void BuildSliderMenu(CPopupMenu& menu) const;
    // Applies a command of the slider's menu (0 does nothing), without telling the owner.
    void RunMenuCommand(int32_t command);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& /*dc*/, const CRectV& /*clip*/) override {}

private:
    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) override;
    double ParseEdit() const;

    CGrobTimeSliderListener* m_owner;
    int32_t m_ownerValues[2];
    CGrobButton m_button;
    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_value = 0.0;
    CGrobRangeSlider m_slider;
    CGrobEdit m_edit;
};

}  // namespace velmor
