// CSlwLengthDisplay: the total play length of a slide show, an icon button at its left
// edge (no click action) and the length as "mm:ss:mmm" beside it. The display paints
// nothing itself.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CSlwLengthDisplay : public CGrob {
public:
    static constexpr int32_t kButtonWidth = 30;
    static constexpr int32_t kCaptionHeight = 20;
    static constexpr int32_t kIcon = 362;
    static constexpr int32_t kPrompt = 311;

    // The listener hears the button (its owner lets clicks do nothing).
    CSlwLengthDisplay(CGrob* parent, CGrobButtonListener* listener);

    CGrobButton& GetButton() { return m_button; }
    CGrobLabel& GetCaption() { return m_caption; }
    double GetLength() const { return m_length; }

    // Ignored within 0.0001 s of the shown length, so a length of 0 at the start leaves
    // the text empty.
    void SetLength(double seconds);
    // The help prompt of the length on the display and its label.
    void SetPrompt();

    // The button over the full height, the caption centred beside it (at the top of a
    // row lower than the caption).
    void SetPlacement(const CRectV& rect) override;

private:
    CGrobButton m_button;
    CGrobLabel m_caption;
    double m_length = 0.0;
};

}  // namespace velmor
