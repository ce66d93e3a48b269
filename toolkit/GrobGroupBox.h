// CGrobGroupBox: a rounded, etched frame around a group of controls, with an optional
// icon and a caption set into its top edge. It never takes the mouse.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobGroupBox : public CGrob {
public:
    explicit CGrobGroupBox(CGrob* parent);

    // The caption: measured with the skin font of the object's font index.
    void SetText(const CStr& text) override;
    void SetIcon(const CPointV& size, int32_t iconId);

    const CPointV& GetCaptionSize() const { return m_captionSize; }
    // The frame's rectangle: the box lowered by half the caption row.
    CRectV GetFrameRect() const;

    void Paint(CDrawDC& dc, const CRectV& clip) override;
    bool AcceptsHit(const CPointV& /*point*/) override { return false; }

private:
    int32_t CaptionRowHeight() const;

    CStr m_caption;
    int32_t m_iconId = 0;
    CPointV m_iconSize;
    CPointV m_captionSize;  // text width, text height + 8
};

}  // namespace velmor
