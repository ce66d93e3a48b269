// CMenuTracker: a popup menu on screen. Each open level is a popup window of the layer,
// shown without activation so the owner keeps its focus; a nested message loop runs
// until a command is chosen or the menu is dismissed. Items are measured and drawn by
// the owner (kMsgMeasureItem, kMsgDrawItem) into each level's back buffer. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WinMenu.h"
#include "platform/window/Window.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

// Tracking flags, with the system's values.
inline constexpr uint32_t kTpmRightButton = 0x0002;
inline constexpr uint32_t kTpmReturnCmd = 0x0100;

// Opens the menu with its top-left corner at the point (screen coordinates, moved onto
// the display when it would leave it) and tracks it. The owner gets kMsgEnterMenuLoop,
// kMsgInitMenu, kMsgInitMenuPopup for the menu and for each submenu as it opens, and
// kMsgExitMenuLoop; kMsgEnterIdle whenever the loop waits. Left clicks choose, right
// clicks too with kTpmRightButton; Esc, a click outside the menu, the owner losing the
// activation, or kMsgQuit (posted again for the outer loop) dismiss it. With
// kTpmReturnCmd the chosen command is returned, 0 when none was; otherwise it is posted
// to the owner as kMsgCommand and the result is 1 when one was chosen. A second menu
// while one is tracked is refused (0).
uint32_t Menu_Track(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowId owner);
// The window of an open level of the tracked menu (0 the menu itself), or 0.
WindowId Menu_GetTrackWindow(int32_t level);
// The client rect of the item at the position in an open level; false when none.
bool Menu_GetTrackItemRect(int32_t level, uint32_t position, WinRect& rect);

class CMenuTracker final : public WinProcedure {
public:
    CMenuTracker(uint32_t flags, WindowId owner) : m_flags(flags), m_owner(owner) {}
    ~CMenuTracker();
    CMenuTracker(const CMenuTracker&) = delete;
    CMenuTracker& operator=(const CMenuTracker&) = delete;

    // Runs the menu to its end; the chosen command, or 0.
    uint32_t Run(MenuHandle menu, int32_t x, int32_t y);

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    WindowId GetLevelWindow(int32_t level) const;
    bool GetItemRect(int32_t level, uint32_t position, WinRect& rect) const;

    static constexpr int32_t kBorder = 2;
    static constexpr int32_t kArrowSpace = 12;

private:
    struct Item {
        MenuItemInfo info;
        CRectV rect;  // client coordinates of the level's window
    };
    struct Level {
        MenuHandle menu = 0;
        WindowId window = 0;
        std::vector<Item> items;
        int32_t hot = -1;
        CDrawDC back;
    };

    bool OpenLevel(MenuHandle menu, uint32_t position, const WinRect& anchor, bool besideAnchor);
    void CloseLevelsAbove(size_t keep);
    void Layout(Level& level, CPointV& size);
    void DrawItem(Level& level, int32_t index, uint32_t action);
    void Show(Level& level, const CRectV* rect);
    void SetHot(size_t levelIndex, int32_t index);
    void OpenSubmenuOf(size_t levelIndex, bool selectFirst);
    void Choose(size_t levelIndex, int32_t index, bool byKey);
    void End(uint32_t command);
    void CheckEnd();
    // Keys of every window while the menu is open; true when the message is taken.
    bool OnKey(const PostedMessage& message);
    void OnMnemonic(char16_t c);
    void MoveHot(int32_t step, bool fromEnd);
    void OnMouse(size_t levelIndex, uint32_t message, int32_t x, int32_t y);
    // True when the message, for a window that is not the menu's, is taken.
    bool Filter(const PostedMessage& message);
    int32_t LevelOf(WindowId window) const;
    int32_t HitTest(const Level& level, int32_t x, int32_t y) const;
    bool IsSelectable(const Item& item) const;

    uint32_t m_flags;
    WindowId m_owner;
    WindowId m_activeAtStart = 0;
    std::vector<std::unique_ptr<Level>> m_levels;
    bool m_done = false;
    uint32_t m_result = 0;
    bool m_quit = false;
    int m_quitCode = 0;
};

}  // namespace velmor
