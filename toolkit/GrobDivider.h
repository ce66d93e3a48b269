// CGrobDivider: the thin two-coloured bar between areas of windows and panels, painted
// from the interface's divider cache.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobDivider : public CGrob {
public:
    // kind: kDividerHorizontal (GuiMgr.h) for rows of colour, any other for columns.
    CGrobDivider(CGrob* parent, int32_t kind, DrawColour first, DrawColour second);

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    int32_t m_kind;
    DrawColour m_first;
    DrawColour m_second;
};

}  // namespace velmor
