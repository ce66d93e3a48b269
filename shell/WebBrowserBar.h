// CWebBrowserBar: the row of Back, Forward, Home and Refresh buttons above the embedded
// web browser.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;
class CWebBrowserNav;

class CWebBrowserBar : public CGrob, public CGrobButtonListener {
public:
    // The values index m_buttons and the button table in the source file, so a new button needs a
    // row there at the same position, before kButtonCount.
    enum Button : int32_t { kBack, kForward, kHome, kRefresh, kButtonCount };
    static constexpr int32_t kTemplateId = 15243;

    CWebBrowserBar(CGrob* parent, CWebBrowserNav* browser);
    ~CWebBrowserBar() override;

    // The index is not checked: it must be 0 to 3 here and 0 or 1 for GetDivider.
    CGrobButton& GetButton(int32_t which) { return *m_buttons[size_t(which)]; }
    CGrobDivider& GetDivider(int32_t which) { return *m_dividers[size_t(which)]; }
    // What the last Refresh answered.
    bool GetLastRefreshResult() const { return m_lastRefresh; }

    void OnButtonClick(CGrobButton* button) override;
    CGrob* OnButtonDrag(CGrobButton* /*button*/, CGrobDragEvent& /*event*/) override { return nullptr; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;
    int32_t Serialize(CBinArchive& archive) override;

private:
    // Not owned and may be null, in which case clicks and ticks do nothing; otherwise it must
    // outlive the bar.
    CWebBrowserNav* m_browser;
    std::array<std::unique_ptr<CGrobButton>, kButtonCount> m_buttons;
    std::array<std::unique_ptr<CGrobDivider>, 2> m_dividers;
    // False until the first Refresh; the other buttons leave it unchanged.
    bool m_lastRefresh = false;
};

}  // namespace velmor
