// CGrobIconButton: a flat check button (caption, optional icon, check mark at the right)
// that reports each toggle through the control listener.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobCtrlListener.h"

namespace velmor {

class CGrobIconButton : public CGrob {
public:
    // The listener is required.
    CGrobIconButton(CGrob* parent, CGrobCtrlListener* listener);

    void SetIcon(int32_t iconId);
    // No notification.
    void SetChecked(bool checked);
    bool IsChecked() const { return m_checked != 0; }
    bool IsHovered() const { return m_hover != 0; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& /*event*/) override {}
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;

    static constexpr int32_t kCheckedIcon = 2;
    static constexpr int32_t kUncheckedIcon = 3;

private:
    CGrobCtrlListener* m_listener;
    int32_t m_iconId = 0;
    int32_t m_hover = 0;
    int32_t m_checked = 0;
    int32_t m_pressed = 0;
};

}  // namespace velmor
