// CGrobTitleBar: the 20-pixel header strip above a pane, with its caption, pane icon and
// full-screen and hide buttons; it lays out the pane's content below itself and reports
// its buttons and caption double-clicks to its parent.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"

namespace velmor {

class CGrobTitleBar : public CGrob, public CGrobButtonListener {
public:
    CGrobTitleBar(CGrob* parent, CGrob* owner, int32_t paneIconId, const CStr& caption);

    void SetCaption(const CStr& caption);
    const CStr& GetCaption() const { return m_caption; }
    // The content is the pane's own; the header only lays it out.
    void SetContent(CGrob* content);
    void SuppressHideButton(bool suppress);
    bool IsOnCaption(const CPointV& point) const;
    CGrob* GetOwner() const { return m_owner; }
    const CRectV& GetHeaderRect() const { return m_header; }
    CGrobButton& GetFullScreenButton() { return m_fullScreen; }
    CGrobButton& GetHideButton() { return m_hide; }
    CGrobButton& GetPaneIconButton() { return m_paneIcon; }

    void SetPlacement(const CRectV& rect) override;
    void SetDisplayState(int32_t state) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnFocusWithin(bool within) override;
    void OnButtonClick(CGrobButton* button) override;

    static constexpr int32_t kHeaderHeight = 20;
    static constexpr int32_t kCmdFullScreen = 40182;
    static constexpr int32_t kCmdHide = 40191;
    static constexpr int32_t kStateHeaderHidden = 2;

private:
    CGrob* m_owner;
    CGrobButton m_fullScreen;
    CGrobButton m_hide;
    CGrobButton m_paneIcon;
    CRectV m_header;
    CStr m_caption;
    CGrob* m_content = nullptr;
    int32_t m_hideSuppressed = 0;
    int32_t m_displayState = 0;
    int32_t m_focusWithinShown = 0;
};

}  // namespace velmor
