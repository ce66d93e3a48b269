// CGrobColorButton: a button showing a colour swatch beside its icon and a drop arrow.
#pragma once

#include "toolkit/GrobButton.h"

namespace velmor {

class CGrobColorButton : public CGrobButton {
public:
    CGrobColorButton(CGrob* parent, CGrobButtonListener* listener) : CGrobButton(parent, listener) {}

    void SetColor(DrawColour colour);
    DrawColour GetColor() const { return m_colour; }
    const CRectV& GetArrowRect() const { return m_arrow; }
    // The rectangle filled with the colour.
    CRectV GetSwatchRect() const;
    // Opens the colour popup at the button's bottom-left corner over its window; the
    // colour chosen is applied and returned. False, the colour unchanged, when cancelled.
    bool PickColor(DrawColour& colour);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

    static constexpr int32_t kArrowImage = 17;
    static constexpr DrawColour kSwatchFrame = 0x999999;

private:
    DrawColour m_colour = 0;
    CRectV m_arrow;
};

}  // namespace velmor
