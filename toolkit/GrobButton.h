// CGrobButton: the skinned push or toggle button, reporting to its owner through
// CGrobButtonListener; it can flash, blink and tell how long it has been held.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton : public CGrob {
public:
    CGrobButton(CGrob* parent, CGrobButtonListener* listener);

    // Clears hover; disabling also lets go of the host's capture, focus and hover.
    void Enable(bool enabled);
    void SetToggle();
    // Toggle buttons only.
    void SetChecked(bool down);
    bool IsDown() const { return m_down != 0; }
    bool IsChecked() const { return m_toggle && m_down; }
    bool IsHeld() const { return m_held != 0; }
    bool IsHovered() const { return m_hover != 0; }
    bool IsToggle() const { return m_toggle != 0; }
    void SetIcon(const CPointV& size, int32_t iconId);
    int32_t GetIcon() const { return m_iconId; }
    void SetCheckedIcon(int32_t iconId);
    void SetCentreText(bool centre);
    void SetInset(int32_t x, int32_t y);
    void SetImageLook();
    void SetSquareLook();
    void SetFlat(bool flat);
    void DisableHoverLook();
    // Shows the icon coloured while the button is disabled.
    void DisableKeepIcon();
    // Returns the down state.
    bool SetFlashing(bool on);
    void SetFlashPaused(bool paused) { m_flashPaused = paused; }
    void SetFillLevel(float percent);
    float GetFillLevel() const { return m_fillLevel; }
    void SetBlinking(bool on);
    bool IsBlinking() const { return m_blinking != 0; }
    bool IsFlashing() const { return m_flashing != 0; }
    void SetAltIconBlink(bool on);
    bool IsAltIconBlinking() const { return m_altBlink != 0; }
    void SetShadow(DrawColour colour);
    void SetButtonValue(int32_t value) { m_value = value; }
    int32_t GetButtonValue() const { return m_value; }
    void SetPressedColours(DrawColour top, DrawColour bottom, DrawColour frame);
    void SetHoverColours(DrawColour top, DrawColour bottom, DrawColour frame);
    const CRectV& GetContentRect() const { return m_content; }
    double GetHeldTime() const { return m_heldTime; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;

    // Skin pictures of the image look and the icon of alternate blinking.
    static constexpr int32_t kImagePressed = 1;
    static constexpr int32_t kImageHover = 2;
    static constexpr int32_t kAltBlinkIcon = 124;

protected:
    void PaintButton(CDrawDC& dc, const CRectV& meet);
    CRectV m_content;
    CPointV m_iconSize;

private:
    void Press(CGrobMouseEvent& event);

    CGrobButtonListener* m_listener;
    int32_t m_iconId = 0;
    int32_t m_checkedIconId = 0;
    CPointV m_inset;
    int32_t m_value = 0;
    DrawColour m_pressed[3];  // top, bottom, frame
    DrawColour m_hoverColours[3];
    int32_t m_hoverLook = 1;
    int32_t m_toggle = 0;
    int32_t m_flat = 0;
    int32_t m_imageLook = 0;
    int32_t m_squareLook = 0;
    int32_t m_centreText = 1;
    int32_t m_hover = 0;
    int32_t m_down = 0;
    int32_t m_pressInProgress = 0;
    int32_t m_wentDown = 0;
    int32_t m_held = 0;
    int32_t m_keepIcon = 0;
    double m_heldTime = 0.0;
    int32_t m_flashing = 0;
    CPointV m_flashOffset;
    float m_fillLevel = 0.0f;
    int32_t m_flashPaused = 0;
    int32_t m_blinking = 0;
    int32_t m_blinkPhase = 0;
    int32_t m_altBlink = 0;
    int32_t m_altIcon = 0;
    int32_t m_shownIcon = 0;
    int32_t m_shadow = 0;
    DrawColour m_shadowColour = 0;
};

}  // namespace velmor
