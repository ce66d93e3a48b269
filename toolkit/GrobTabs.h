// CGrobTabs: a row of tabs above a page area, with close boxes, an optional close button,
// dragging to reorder, a right-button menu and flashing tabs.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;

// Commands the strip sends its parent through OnChildNotify (strip, command, tab index).
inline constexpr int32_t kTabCmdClose = 40029;
inline constexpr int32_t kTabCmdCloseAll = 40093;
inline constexpr int32_t kTabCmdCloseAllButThis = 40115;
inline constexpr int32_t kTabCmdPaste = 40004;

// Whether the clipboard holds something a mix can paste. The toolkit cannot ask the
// document model itself: code that links both connects it at start. Without it the
// strip's menu offers no paste.
using TabsCanPasteHook = bool (*)();
void Tabs_SetCanPasteHook(TabsCanPasteHook hook);

class CGrobTabsListener {
public:
    virtual void OnTabSelChange(int32_t previous, int32_t current) = 0;

protected:
    ~CGrobTabsListener() = default;
};

struct CGrobTabItem {
    CGrob* page = nullptr;  // not owned
    int32_t iconId = 0;
    int32_t hoverIconId = 0;
    CStr caption{u"    "};
    CStr title;
    CStr name;
    int32_t promptId = 0;
    CRectV rect;
    int32_t hovered = 0;
    int32_t pressed = 0;
    int32_t selected = 0;
    int32_t flashing = 0;
    int32_t flashPhase = 1;
    CPointV captionSize;
    intptr_t extra = 0;
    int32_t truncated = 0;
    int32_t closeIcon = 0;  // 0 none, kCloseHover over the tab, kCloseBoxHover over the box
    int32_t closePressed = 0;
    CRectV closeBox;
};

class CGrobTabs : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kCloseBoxWidth = 20;
    static constexpr int32_t kCloseButtonSize = 26;
    static constexpr int32_t kCloseHover = 7;
    static constexpr int32_t kCloseBoxHover = 4;

    CGrobTabs(CGrob* parent, bool withCloseButton, bool closeBoxes, int32_t buttonPromptId);
    ~CGrobTabs() override;

    int32_t AddTab();
    void RemoveTab(int32_t index);
    void RemoveAll();
    void Select(int32_t index, bool notify);
    void SelectAdjacent(bool forward);
    int32_t GetSelected() const;
    int32_t HitTestTab(const CPointV& point) const;
    void SetTabIcons(int32_t iconId, int32_t hoverIconId, int32_t index);
    void SetTabPage(int32_t index, CGrob* page, intptr_t extra);
    void SetTabCaption(int32_t index, const CStr& text);
    CStr GetTabCaption(int32_t index) const;
    CStr GetTabTitle(int32_t index) const;
    CStr GetTabName(int32_t index) const;
    CGrob* GetTabData(int32_t index) const;
    int32_t GetTabIcon(int32_t index) const;
    intptr_t GetTabExtra(int32_t index) const;
    int32_t GetCount() const { return m_tabs.GetCount(); }
    void SetTabTitle(int32_t index, const CStr& text);
    void SetTabName(int32_t index, const CStr& text);
    void SetTabFlashing(int32_t index, bool flashing);
    void SetTabPromptId(int32_t index, int32_t promptId);
    void EnableContextMenu() { m_contextMenu = 1; }
    void EnableTabDrag() { m_tabDrag = 1; }
    void SetSelectionListener(CGrobTabsListener* listener) { m_listener = listener; }
    void ShowSelectedPage();
    void Layout();

    const CGrobTabItem* GetTab(int32_t index) const { return Valid(index) ? &m_tabs[index] : nullptr; }
    CGrobButton* GetCloseButton() const { return m_closeButton.get(); }
    const CRectV& GetTabRow() const { return m_tabRow; }
    const CRectV& GetBarRect() const { return m_bar; }
    const CRectV& GetPageArea() const { return m_pageArea; }
    int32_t GetHotTab() const { return m_hotTab; }
    bool IsDragging() const { return m_dragging != 0; }

    void SetPlacement(const CRectV& rect) override;
    int32_t GetHoverPromptId() override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    bool Valid(int32_t index) const { return index >= 0 && index < m_tabs.GetCount(); }
    void MeasureCaption(CGrobTabItem& tab);
    void InvalidateRow();
    void SwapTabs(int32_t a, int32_t b);

    int32_t m_closeBoxes;
    int32_t m_buttonPromptId;
    CGrobTabsListener* m_listener = nullptr;
    CGrowArray<CGrobTabItem> m_tabs;
    CRectV m_tabRow, m_bar, m_rowArea, m_pageArea;
    std::unique_ptr<CGrobButton> m_closeButton;
    int32_t m_contextMenu = 0;
    int32_t m_tabDrag = 0;
    int32_t m_dragArmed = 0;
    int32_t m_dragging = 0;
    CPointV m_pressPoint;
    int32_t m_dragIndex = -1;
    int32_t m_hotTab = -1;
    int32_t m_blinkPhase = 0;
    CPointV m_pointer{-100000, -100000};  // the last pointer position seen, client coordinates
};

}  // namespace velmor
