// CGrobComboBox: the drop-down selection control. It shows the selected item of a list
// of texts with optional icons, headings and disabled items, and opens a drop list
// (CGrobDropList) below itself; its owner hears through CGrobComboListener.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobComboListener.h"

namespace velmor {

class CFontHolder;

struct CComboItem {
    int32_t data = 0;
    int32_t iconId = 0;
    CStr text;
    int32_t heading = 0;
    int32_t disabled = 0;
};

class CGrobComboBox : public CGrob {
public:
    CGrobComboBox(CGrob* parent, CGrobComboListener* listener);

    // The new item's index; it becomes selected when nothing was.
    int32_t AddString(const CStr& text, bool heading, bool disabled, int32_t iconId, int32_t data);
    // A disabled heading before the item at position (clamped; appended when empty).
    int32_t InsertHeading(int32_t position, const CStr& text);
    void ResetContent();
    void SortItems();

    int32_t GetCount() const { return m_items.GetCount(); }
    // Out of range: empty texts and zero values.
    CStr GetItemText(int32_t index) const;
    CStr GetSelectedText() const { return GetItemText(m_selected); }
    int32_t GetItemData(int32_t index) const;
    bool IsItemHeading(int32_t index) const;
    bool IsItemDisabled(int32_t index) const;
    int32_t GetItemIcon(int32_t index) const;

    // The searched text is trimmed; -1 when nothing matches.
    int32_t FindString(const CStr& text) const;
    int32_t FindStringNoCase(const CStr& text) const;
    int32_t FindSelectable(const CStr& text, bool heading) const;
    int32_t FindItemData(int32_t value) const;

    // 1 when changed; -1 clears. Does not notify.
    int32_t SetCurSel(int32_t index);
    int32_t GetCurSel() const { return m_selected; }

    void SetTabs(int32_t tabLength);
    // Row counts below 1 count as 1.
    void SetPopupSize(int32_t minWidth, int32_t maxRows);
    int32_t GetMaxRows() const { return m_maxRows; }
    void UseLargeFonts();
    void SetActiveBorder();

    // Runs the drop list modally; 1 when it ran.
    int32_t DropDown();
    bool IsDropped() const { return m_dropped != 0; }
    // Whether a drop list of any combo is open.
    static bool IsAnyDropped();

    int32_t GetRowHeight() const { return m_rowHeight; }
    int32_t GetHeadingFontIndex() const { return m_headingFont; }
    CGrobComboListener* GetListener() const { return m_listener; }
    std::weak_ptr<int> GetLife() const { return m_life; }
    // Draws an item's icon and text in the box, as the combo and its drop list show it.
    void PaintItem(CDrawDC& dc, int32_t index, const CRectV& box, bool enabled) const;
    // The font an item is drawn in.
    int32_t GetItemFontIndex(int32_t index) const;
    void GetGradient(DrawColour& top, DrawColour& bottom) const
    {
        top = m_gradientTop;
        bottom = m_gradientBottom;
    }

    void SetPlacement(const CRectV& rect) override { CGrob::SetPlacement(rect); }
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override { OnLButtonDown(event); }
    void OnLButtonUp(CGrobMouseEvent& /*event*/) override {}
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseWheel(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

    static constexpr int32_t kArrowImage = 16;
    static constexpr int32_t kDefaultMaxRows = 10;

private:
    void MeasureRowHeight();
    bool IsValid(int32_t index) const { return index >= 0 && index < m_items.GetCount(); }

    CGrobComboListener* m_listener;
    CGrowArray<CComboItem> m_items;
    int32_t m_rowHeight = 0;
    int32_t m_selected = -1;
    DrawColour m_gradientTop = 0xE9E9E9;
    DrawColour m_gradientBottom = 0xB1B1B1;
    DrawColour m_borderColour = 0xCCCCCC;
    DrawColour m_outerBorderColour = 0xCCCCCC;
    int32_t m_borderStyle = 1;
    int32_t m_headingFont = 2;
    int32_t m_expandTabs = 0;
    int32_t m_tabLength = 5;
    int32_t m_hover = 0;
    int32_t m_dropped = 0;
    int32_t m_minPopupWidth = -1;
    int32_t m_maxRows = kDefaultMaxRows;
    // Expires with the combo: its drop list's owner may delete it while the list runs.
    std::shared_ptr<int> m_life = std::make_shared<int>();
};

}  // namespace velmor
