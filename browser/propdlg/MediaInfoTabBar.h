// CMediaInfoTabBar: the bar of four tabs over the panes of the media properties; each
// tab takes a quarter of its width over a vertical gradient, and the tabs act as one
// radio group that reports the chosen index to its owner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;

// What the owner of the bar hears: the tab the user chose, 0..3.
class CMediaInfoTabListener {
public:
    virtual void OnTabSelected(int32_t tab) = 0;

protected:
    ~CMediaInfoTabListener() = default;
};

class CMediaInfoTabBar : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kTabCount = 4;
    // Skin icons of "All Info", "Audio", "Video" and "Tags", 24 × 24.
    static constexpr int32_t kTabIcons[kTabCount] = {376, 34, 35, 377};

    explicit CMediaInfoTabBar(CGrob* parent, CMediaInfoTabListener* listener = nullptr);
    ~CMediaInfoTabBar() override;

    CGrobButton& GetTab(int32_t index) { return *m_tabs[size_t(index)]; }
    void SetTabText(int32_t index, const CStr& text);
    // Releases every other pressed tab and presses this one.
    void SelectOnly(CGrobButton* button);
    // The pressed tab's index, -1 when none.
    int32_t GetSelected() const;
    // SelectOnly, then the owner hears the tab's index.
    void OnTabClicked(CGrobButton* button);

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnButtonClick(CGrobButton* button) override { OnTabClicked(button); }

private:
    CMediaInfoTabListener* m_listener;
    std::array<std::unique_ptr<CGrobButton>, kTabCount> m_tabs;
};

}  // namespace velmor
