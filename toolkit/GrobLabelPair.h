// CGrobLabelPair: a fixed-width caption label beside a value label, for the rows of
// caption and value in property panes.
#pragma once

#include <cstdint>

#include "toolkit/GrobLabel.h"

namespace velmor {

class CGrobLabelPair : public CGrob {
public:
    CGrobLabelPair(CGrob* parent, const CStr& caption);

    void SetValueText(const CStr& text) { m_value.SetText(text); }
    void SetCaptionWidth(int32_t width);
    void SetCaptionTextColour(DrawColour colour) { m_caption.SetTextColour(colour); }
    void SetCaptionFont(int32_t fontIndex) { m_caption.SetFontIndex(fontIndex); }

    CGrobLabel& GetCaption() { return m_caption; }
    CGrobLabel& GetValue() { return m_value; }

    void SetPlacement(const CRectV& rect) override;

private:
    CGrobLabel m_caption;
    CGrobLabel m_value;
    int32_t m_captionWidth = 100;
};

}  // namespace velmor
