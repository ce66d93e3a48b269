// CMediaInfoTabBar: the bar of four tabs over the panes of the media properties; each
// tab takes a quarter of its width over a vertical gradient.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;

class CMediaInfoTabBar : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kTabCount = 4;

    explicit CMediaInfoTabBar(CGrob* parent);
    ~CMediaInfoTabBar() override;

    CGrobButton& GetTab(int32_t index) { return *m_tabs[size_t(index)]; }
    void SetTabText(int32_t index, const CStr& text);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    std::array<std::unique_ptr<CGrobButton>, kTabCount> m_tabs;
};

}  // namespace velmor
