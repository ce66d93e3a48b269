// CGrobMenuButton: a button with a drop-arrow strip at its right edge.
#pragma once

#include "toolkit/GrobButton.h"

namespace velmor {

class CGrobMenuButton : public CGrobButton {
public:
    CGrobMenuButton(CGrob* parent, CGrobButtonListener* listener) : CGrobButton(parent, listener) {}

    const CRectV& GetArrowRect() const { return m_arrow; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

    static constexpr int32_t kArrowWidth = 14;
    static constexpr int32_t kArrowImage = 17;

private:
    CRectV m_arrow;
};

}  // namespace velmor
