// CParsingIndicator: the button at the right end of the menu bar that shows how far the
// background media parsing has come, whether it is paused or the cache disk is full,
// and opens the parsing status when clicked.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CParsingIndicator : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kCmdParsingStatus = 40256;

    explicit CParsingIndicator(CGrob* parent);

    CGrobButton& GetButton() { return m_button; }
    bool NeedsAttention() const { return m_attention != 0; }
    // Reads the parsing manager's statistics into the button (the bar's 50-tick step).
    void Refresh();

    void SetPlacement(const CRectV& rect) override;
    void OnTick(const CGrobTickInfo& tick) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    CGrobButton m_button;
    float m_progress = 0.0f;
    int32_t m_attention = 0;
};

}  // namespace velmor
