// CSlideShowRowPanel: a row of the slide-show editor: a push button at its left edge and
// a caption beside it. The panel paints nothing itself.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CSlideShowRowPanel : public CGrob {
public:
    static constexpr int32_t kButtonWidth = 30;
    static constexpr int32_t kCaptionHeight = 20;

    CSlideShowRowPanel(CGrob* parent, CGrobButtonListener* listener);

    CGrobButton& GetButton() { return m_button; }
    CGrobLabel& GetCaption() { return m_caption; }

    // The button over the full height, the caption centred beside it (at the top of a
    // row lower than the caption).
    void SetPlacement(const CRectV& rect) override;

private:
    CGrobButton m_button;
    CGrobLabel m_caption;
};

}  // namespace velmor
