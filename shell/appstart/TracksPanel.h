// CTracksPanel: the " Tracks" caption over the lane headers of a mix window.
#pragma once

#include <memory>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobDivider;
class CGrobLabel;
class CTimelineWnd;

class CTracksPanel : public CGrob {
public:
    explicit CTracksPanel(CGrob* parent);
    ~CTracksPanel() override;

    CGrobLabel& GetLabel() const { return *m_label; }

    // The divider over the top 2 pixels, the label in the rest.
    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    std::unique_ptr<CGrobLabel> m_label;
    std::unique_ptr<CGrobDivider> m_divider;
};

// Program start: mix windows get the control palette and the tracks panel.
void MixPalette_Connect();

}  // namespace velmor
