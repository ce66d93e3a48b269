// CGrobShuttleSlider: a spring-loaded horizontal slider that reports how far its thumb
// was pushed and returns to the middle when let go; the mix window scrolls with it.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobButton;
class CGrobRangeSlider;
class CGrobShuttleSlider;

class CGrobShuttleListener {
public:
    // The thumb moved by delta (of the -1..+1 range) since the last report.
    virtual void OnShuttleChanged(CGrobShuttleSlider* shuttle, float delta) = 0;

protected:
    ~CGrobShuttleListener() = default;
};

class CGrobShuttleSlider : public CGrob, public CGrobCtrlListener, public CGrobButtonListener {
public:
    static constexpr int32_t kLabelIcon = 10;
    static constexpr int32_t kButtonWidth = 26;
    static constexpr int32_t kRightGap = 10;
    static constexpr int32_t kBareGap = 6;

    CGrobShuttleSlider(CGrob* parent, CGrobShuttleListener* owner);
    ~CGrobShuttleSlider() override;

    CGrobButton& GetButton() { return *m_button; }
    CGrobRangeSlider& GetSlider();
    float GetLastReported() const { return m_lastReported; }
    // Puts the thumb back in the middle without telling the owner.
    void Recentre();

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;

    void OnCtrlChanged(CGrob* control) override;
    int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) override;
    void OnCtrlRButtonUp(CGrob* /*control*/, CGrobMouseEvent& /*event*/) override {}

private:
    class CTrack;

    CGrobShuttleListener* m_owner;
    std::unique_ptr<CGrobButton> m_button;
    std::unique_ptr<CTrack> m_slider;
    float m_lastReported = 0.0f;
};

}  // namespace velmor
