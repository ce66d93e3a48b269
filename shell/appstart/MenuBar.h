// CMenuBar: the main window's menu band across the top, drawn by the program. It shows
// the top-level menus of its mode (1 no document, 2 a mix, 3 a web page), builds each
// popup on the spot with the frame's command states and posts the chosen command to the
// main window; the parsing indicator sits at its right end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CFontHolder;
class CParsingIndicator;
class CPopupMenu;

// What the menu bar asks the frame about a command while it builds a popup.
class CCommandStateQuery {
public:
    virtual ~CCommandStateQuery() = default;
    virtual void QueryCommandState(int32_t commandId, bool& present, bool& enabled, bool& checked) = 0;
};

class CMenuBar : public CGrob {
public:
    static constexpr int32_t kHeight = 24;
    // Menu kinds.
    enum Kind : int32_t { kFile = 0, kView = 1, kOptions = 2, kMedia = 3, kTools = 4, kHelp = 5, kWindow = 6, kEdit = 7 };

    struct Item {
        int32_t kind = 0;
        CStr caption;
        int32_t width = 0;  // caption width + 10
        int32_t shown = 0;
        CRectV rect;
        int32_t hot = 0;
        int32_t open = 0;
    };

    CMenuBar(CGrob* parent, CCommandStateQuery* query);
    ~CMenuBar() override;

    // True at once for the current mode; false while a popup is open; else rebuilds.
    bool SetMode(int32_t mode);
    int32_t GetMode() const { return m_mode; }
    // F10 and the release of Alt: the first shown item becomes hot, or none stays hot.
    void ToggleKeyboardMode();
    // Opens the item's popup and runs it; the chosen command is posted to the window.
    void OpenMenu(int32_t index);
    // The popup of a menu kind in the current mode, items as the query answers them.
    void BuildMenu(int32_t kind, CPopupMenu& menu) const;

    int32_t GetItemCount() const { return int32_t(m_items.size()); }
    const Item& GetItem(int32_t index) const { return m_items[size_t(index)]; }
    bool IsMenuOpen() const { return m_menuOpen != 0; }
    const CRectV& GetExtent() const { return m_extent; }
    CParsingIndicator* GetIndicator() const { return m_indicator.get(); }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnMouseLeave() override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;

private:
    // The font the captions are measured and drawn in: skin font 0, or while that slot
    // holds none, one of the bar's own.
    const CFontHolder* CaptionFont();
    void RebuildItems();
    int32_t HotIndex() const;
    int32_t OpenIndex() const;
    // Left or Right while a popup is open: a click on the neighbouring menu.
    static void OnMenuKey(void* user, uint32_t virtualKey, bool keyDown);
    void PostClick(const CPointV& point);
    void SetHotOnly(int32_t index);
    // Keyboard mode ends: the bar gives the focus back to its parent.
    void LeaveKeyboardMode();

    CCommandStateQuery* m_query;
    int32_t m_mode = 0;
    std::vector<Item> m_items;
    int32_t m_menuOpen = 0;
    CRectV m_openRect;
    CRectV m_extent;
    std::unique_ptr<CParsingIndicator> m_indicator;
    std::unique_ptr<CFontHolder> m_ownFont;
};

}  // namespace velmor
