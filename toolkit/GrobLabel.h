// CGrobLabel: the toolkit's static text, with an optional icon above it, a background and
// a frame. Clicks pass through to the parent and drags stop at it.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobLabel : public CGrob {
public:
    explicit CGrobLabel(CGrob* parent);

    // Each replaces the text, invalidating, only when the formatted text differs.
    void SetTextInt(int32_t value);
    void SetTextPercent(int32_t value);
    void SetTextPercent2(float value);

    // Appearance setters store and invalidate only on a change (SetMargins always).
    void SetAlignment(bool centre, bool verticalCentre);
    void SetRightAlign(bool right);
    void SetEndEllipsis(bool endEllipsis);
    void SetPathEllipsis();
    void SetWordBreak();
    void SetTabs(int32_t tabLength);
    void RemoveFrame();
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetIcon(int32_t iconId);
    void SetShadow(bool shadow, DrawColour colour, float value);

    int32_t GetIcon() const { return m_iconId; }
    bool HasFrame() const { return m_frame != 0; }

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override { event.unhandled = 1; }
    void OnLButtonUp(CGrobMouseEvent& event) override { event.unhandled = 1; }
    void OnRButtonUp(CGrobMouseEvent& event) override { event.unhandled = 1; }
    void OnMouseMove(CGrobMouseEvent& event) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnTick(const CGrobTickInfo& /*tick*/) override {}

private:
    template <class T>
    void Store(T& field, T value);

    int32_t m_frame = 1;
    int32_t m_centre = 0;
    int32_t m_verticalCentre = 1;
    int32_t m_right = 0;
    int32_t m_endEllipsis = 1;
    int32_t m_pathEllipsis = 0;
    int32_t m_wordBreak = 0;
    int32_t m_expandTabs = 0;
    int32_t m_tabLength = 10;
    int32_t m_iconId = 0;
    int32_t m_shadow = 0;
    DrawColour m_shadowColour = 0;
    float m_shadowValue = 0.0f;
    int32_t m_margins[4] = {0, 0, 0, 0};
};

}  // namespace velmor
