/*
 * Runs a popup menu as a modal loop over windows of its own, one per open level, from the root to
 * the deepest submenu. Menu_Track builds a CMenuTracker, whose Run opens level 0 and then pulls
 * messages: Filter keeps keys and foreign mouse input, and the rest is dispatched, reaching
 * WindowProc for the menu's windows. Choices and cancellations meet in End, which only records the
 * result; Run closes the windows afterwards. Items are sized and painted by the owner through sent
 * requests, with plain drawing as the fallback, into a back buffer per level that Show copies to
 * the screen.
 */
#include "toolkit/MenuTracker.h"

#include <algorithm>
#include <cwctype>

#include "engine/display/Display.h"
#include "platform/post/EndRequest.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobPromptSink.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr const char* kMenuClass = "PopupMenu";
constexpr uint32_t kOdsDisabled = 0x4;
// What an owner may answer for an item; anything beyond is its mistake, not a size.
constexpr int32_t kMaxItemWidth = 4000;
constexpr int32_t kMaxItemHeight = 1000;
// Items nobody draws for the program get plain colours.
constexpr DrawColour kPlainBack = 0xFFFFFF;
constexpr DrawColour kPlainHot = 0xF0D8B0;
constexpr DrawColour kPlainText = 0x000000;
constexpr DrawColour kPlainGreyed = 0x808080;

// The tracker whose Run is active, not owned. While it is set, a second menu is refused; the
// Menu_GetTrack functions read through it.
CMenuTracker* g_tracker = nullptr;

uint32_t CommandOf(const MenuItemInfo& info)
{
    // The window system names a submenu's item by the submenu's handle.
    return (info.flags & kMfPopup) ? uint32_t(info.subMenu) : info.id;
}

bool IsKeyMessage(uint32_t message)
{
    return message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar || message == kMsgSysKeyDown ||
           message == kMsgSysKeyUp || message == kMsgSysChar;
}

bool IsMouseMessage(uint32_t message)
{
    // Covers the contiguous range of client mouse messages from move to wheel, plus movement over
    // a window's non-client area.
    return (message >= kMsgMouseMove && message <= kMsgMouseWheel) || message == kMsgNcMouseMove;
}

bool IsButtonDown(uint32_t message)
{
    return message == kMsgLButtonDown || message == kMsgRButtonDown || message == kMsgMButtonDown ||
           message == kMsgLButtonDblClk || message == kMsgRButtonDblClk || message == kMsgMButtonDblClk;
}

// The "&" mnemonic of a text, lower case; 0 for none.
char16_t MnemonicOf(const std::u16string& text)
{
    // The bound of size minus one means a lone "&" at the end is no mnemonic. In "A&&B &Cut" the
    // doubled "&&" is stepped over as a literal ampersand and the result is "c".
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return char16_t(std::towlower(wint_t(text[i + 1])));
    }
    return 0;
}

WinRect ToWinRect(const CRectV& r) { return WinRect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

uint32_t Menu_Track(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowId owner)
{
    WinRect client;
    // Refuses to start while another menu is tracked, for an empty menu, or when the owner's
    // client rectangle cannot be read, which serves as the test that the window exists.
    if (g_tracker || Menu_GetItemCount(menu) <= 0 || !Win_GetClientRect(owner, client)) return 0;
    uint32_t command = 0;
    {
        // The inner scope destroys the tracker, and any window it still has, before the command is
        // posted.
        CMenuTracker tracker(flags, owner);
        command = tracker.Run(menu, x, y);
    }
    // With kTpmReturnCmd the caller gets the command itself and nothing is posted; otherwise the
    // command goes to the owner and the result is merely 1 for a choice. Both ways 0 means nothing
    // was chosen.
    if (flags & kTpmReturnCmd) return command;
    if (command == 0) return 0;
    Post_Message(owner, kMsgCommand, command, 0);
    return 1;
}

WindowId Menu_GetTrackWindow(int32_t level) { return g_tracker ? g_tracker->GetLevelWindow(level) : 0; }

bool Menu_GetTrackItemRect(int32_t level, uint32_t position, WinRect& rect)
{
    return g_tracker && g_tracker->GetItemRect(level, position, rect);
}

CMenuTracker::~CMenuTracker()
{
    CloseLevelsAbove(0);
    // Cleared only by the tracker that set it, so one whose Run was refused cannot unregister the
    // active one.
    if (g_tracker == this) g_tracker = nullptr;
}

uint32_t CMenuTracker::Run(MenuHandle menu, int32_t x, int32_t y)
{
    if (g_tracker) return 0;
    g_tracker = this;
    // The menu takes the mouse: a capture left by the click that opened it would keep
    // the menu's own windows from hearing it.
    if (Win_GetCapture()) Win_ReleaseCapture();
    // Taken before the owner hears anything, as the reference CheckEnd compares the active window
    // with.
    m_activeAtStart = Win_GetActive();
    Win_SendMessage(m_owner, kMsgEnterMenuLoop, 1, 0);
    Win_SendMessage(m_owner, kMsgInitMenu, menu, 0);
    // A point is passed as an empty rectangle. If the level cannot open, End(0) makes the loop be
    // skipped, yet the code after it still sends the exit message that pairs with the enter
    // message above.
    if (!OpenLevel(menu, 0, WinRect{x, y, x, y}, false)) End(0);

    while (!m_done) {
        // Checked before each message and again after the idle message, since the owner's handler
        // may have closed something. Passing it also means there is at least one level, which the
        // front() below relies on.
        CheckEnd();
        if (m_done) break;
        PostedMessage message{};
        if (!WinMsg_Peek(message, false)) {
            // Sent only when the queue is empty. The handler may queue work, so the queue is
            // peeked again before waiting.
            Win_SendMessage(m_owner, kMsgEnterIdle, kMsgfMenu, intptr_t(m_levels.front()->window));
            CheckEnd();
            if (m_done) break;
            // Events that queue nothing (the activation moving) are checked above.
            if (!WinMsg_Peek(message, false) && !WinMsg_Wait()) continue;
        }
        // A press in another window of the program ends the menu, as the system's menus
        // do, and stays queued for that window (a menu bar opens the menu pressed).
        if (WinMsg_Peek(message, false) && IsButtonDown(message.message) && LevelOf(message.window) < 0) {
            End(0);
            break;
        }
        const int got = WinMsg_Get(message);
        if (got <= 0) {
            // The quit belongs to the loop outside the menu.
            m_quit = got == 0;
            m_quitCode = int(message.wParam);
            End(0);
            break;
        }
        // True from Filter means the message has been consumed and must not reach its window.
        if (!Filter(message)) WinMsg_Dispatch(message);
    }

    CloseLevelsAbove(0);
    Win_SendMessage(m_owner, kMsgExitMenuLoop, 1, 0);
    // Nothing is highlighted any more: the prompt of the last highlighted command goes.
    if (const GrobPromptSink* sink = Grob_GetPromptSink(); sink && sink->setMenuPrompt) sink->setMenuPrompt(0);
    g_tracker = nullptr;
    // The loop above took the quit message off the queue, so it is posted again with the same
    // code; without this the program's outer loop would never see it.
    if (m_quit) WinMsg_PostQuit(m_quitCode);
    return m_result;
}

void CMenuTracker::CheckEnd()
{
    // The owner or the menu gone, another window (of this program or not) active, or the
    // program asked to end.
    if (Post_EndRequested()) End(0);
    WinRect client;
    // The rectangle itself is not used: a failed read tells that the owner is gone.
    if (m_levels.empty() || !Win_GetClientRect(m_owner, client) || !Menu_IsMenu(m_levels.front()->menu)) End(0);
    const WindowId active = Win_GetActive();
    // One of the menu's own windows being active is accepted, and with no active window at the
    // start this test is off.
    if (m_activeAtStart != 0 && active != m_activeAtStart && LevelOf(active) < 0) End(0);
}

void CMenuTracker::End(uint32_t command)
{
    // The first call wins: after a command has been chosen, a later End(0) cannot turn it into a
    // cancellation.
    if (m_done) return;
    m_done = true;
    m_result = command;
}

bool CMenuTracker::OpenLevel(MenuHandle menu, uint32_t position, const WinRect& anchor, bool besideAnchor)
{
    // Sent before the items are counted, so the owner can fill or change the menu in its handler.
    // The low word of lParam carries the position of the item that opens it.
    Win_SendMessage(m_owner, kMsgInitMenuPopup, menu, intptr_t(position & 0xFFFF));
    if (Menu_GetItemCount(menu) <= 0) return false;
    auto level = std::make_unique<Level>();
    level->menu = menu;
    CPointV size;
    Layout(*level, size);

    // Top-left at the point, or beside the item holding it; flipped to the other side
    // where the display ends.
    int32_t x = besideAnchor ? anchor.right : anchor.left;
    // Raised by the border so that the submenu's first row, which starts kBorder below its
    // window's top, lines up with the parent item.
    int32_t y = besideAnchor ? anchor.top - kBorder : anchor.top;
    const WinRect work = Display_GetBestRect(WinRect{x, y, x + size.x, y + size.y});
    // A rectangle with both sides at -1 skips the fitting, and the requested place is used as it
    // is.
    if (!(work.left == -1 && work.right == -1)) {
        // With a work area ending at 1920, a root menu 200 wide at x 1900 would reach 2100, so it
        // moves to 1700. A submenu beside an item spanning 1700 to 1900 goes to the item's left,
        // at 1500.
        if (x + size.x > work.right) x = std::max(work.left, (besideAnchor ? anchor.left : x) - size.x);
        // A submenu flipped upward ends kBorder below its parent item, which puts its last row
        // level with that item.
        if (y + size.y > work.bottom) y = std::max(work.top, (besideAnchor ? anchor.bottom + kBorder : y) - size.y);
        // Last, so that a menu larger than the work area keeps its top-left corner visible and
        // loses the far edges instead.
        x = std::max(x, work.left);
        y = std::max(y, work.top);
    }

    if (!WinClass_IsRegistered(kMenuClass)) WinClass_Register(kMenuClass, kCsDropShadow);
    WinCreateParams params;
    params.className = kMenuClass;
    params.style = kWsPopup;
    // The menu must not take activation: CheckEnd ends the menu when the active window changes to
    // one that is not its own.
    params.exStyle = kWsExTopmost | kWsExToolWindow | kWsExNoActivate;
    params.owner = m_owner;
    params.windowRect = WinRect{x, y, x + size.x, y + size.y};
    // The level is not in m_levels yet, so messages sent during creation fail LevelOf and get
    // default handling.
    level->window = Win_CreateEx(this, params);
    if (!level->window) return false;
    if (!level->back.CreateCompatible(nullptr)) {
        // The window has to be destroyed by hand here, because CloseLevelsAbove only reaches
        // levels already in the list.
        Win_Destroy(level->window);
        return false;
    }
    // The height goes first in this call.
    level->back.ResizeBitmap(size.y, size.x);
    const CRectV all(0, 0, size.x, size.y);
    Draw_FillRect(GIDX_GetColour(kMenuColourBack), level->back, all);
    Draw_FrameRect(1, level->back, all, GIDX_GetColour(kMenuColourGreyed), false);

    // Added before anything is drawn or shown, so that WindowProc can find the level for its first
    // paint. The Level lives on the heap, and the reference taken next stays valid when deeper
    // levels are added.
    m_levels.push_back(std::move(level));
    Level& added = *m_levels.back();
    for (size_t i = 0; i < added.items.size(); ++i) DrawItem(added, int32_t(i), kOdaDrawEntire);
    Win_ShowNoActivate(added.window);
    Show(added, nullptr);
    return true;
}

void CMenuTracker::CloseLevelsAbove(size_t keep)
{
    // The argument is a count of levels to keep: 0 closes all of them, and a level's index plus
    // one closes just its submenus.
    while (m_levels.size() > keep) {
        Win_Destroy(m_levels.back()->window);
        m_levels.pop_back();
    }
}

// Stacks the items from the top border down and reports the window size. Two rows of 28 and 4
// start at kBorder and kBorder + 28, giving a height of 32 plus both borders.
void CMenuTracker::Layout(Level& level, CPointV& size)
{
    const int32_t count = std::max(Menu_GetItemCount(level.menu), 0);
    int32_t y = kBorder, widest = 0;
    bool holdsSubmenu = false;
    for (int32_t i = 0; i < count; ++i) {
        Item item;
        if (!Menu_GetItem(level.menu, uint32_t(i), true, item.info)) continue;
        int32_t width = 0, height = 0;
        bool measured = false;
        if (item.info.flags & kMfOwnerDraw) {
            MenuMeasureRequest request;
            request.itemId = CommandOf(item.info);
            request.itemData = item.info.data;
            // The request lives on this stack and the owner writes its answer into it, so it must
            // be sent, not posted. A zero reply leads to the plain sizes below.
            if (Win_SendMessage(m_owner, kMsgMeasureItem, 0, reinterpret_cast<intptr_t>(&request))) {
                // Clamped while still unsigned: an answer of 0xFFFFFFFF becomes the maximum, where
                // a cast first would make it -1.
                width = int32_t(std::min<uint32_t>(request.itemWidth, kMaxItemWidth));
                height = int32_t(std::min<uint32_t>(request.itemHeight, kMaxItemHeight));
                measured = true;
            }
        }
        if (!measured) {
            if (item.info.flags & kMfSeparator) {
                width = 2;
                height = 8;
            } else {
                const CPointV text = Draw_MeasureTextFont(nullptr, item.info.text.c_str(), true, 8);
                // Plain drawing starts the text 22 pixels in and stops 4 before the right edge, so
                // 40 leaves 14 to spare.
                width = std::min(text.x + 40, kMaxItemWidth);
                height = std::min(text.y + 8, kMaxItemHeight);
            }
        }
        holdsSubmenu = holdsSubmenu || (item.info.flags & kMfPopup);
        item.rect = CRectV(kBorder, y, kBorder, y + height);
        y += height;
        widest = std::max(widest, width);
        level.items.push_back(std::move(item));
    }
    const int32_t inner = std::max(widest + (holdsSubmenu ? kArrowSpace : 0), 16);
    // Right edges are set in a second pass because the common width is known only once all items
    // are measured.
    for (Item& item : level.items) item.rect.right = kBorder + inner;
    size = CPointV(inner + 2 * kBorder, std::max(y, kBorder + 4) + kBorder);
}

// Paints one item into the level's back buffer, not onto the screen; callers follow with Show. The
// highlight is read from level.hot, which must be up to date before the call.
void CMenuTracker::DrawItem(Level& level, int32_t index, uint32_t action)
{
    if (index < 0 || size_t(index) >= level.items.size()) return;
    const Item& item = level.items[size_t(index)];
    const uint32_t flags = item.info.flags;
    const bool hot = level.hot == index;
    uint32_t state = hot ? kOdsSelected : 0;
    if (flags & kMfGrayed) state |= kOdsGrayed;
    if (flags & kMfDisabled) state |= kOdsDisabled;
    if (flags & kMfChecked) state |= kOdsChecked;
    CDrawDC& dc = level.back;
    const CRectV& r = item.rect;

    bool drawn = false;
    if (flags & kMfOwnerDraw) {
        MenuDrawRequest request;
        request.itemId = CommandOf(item.info);
        request.itemAction = action;
        request.itemState = state;
        request.menu = level.menu;
        request.dc = &dc;
        request.rect = r;
        request.itemData = item.info.data;
        drawn = Win_SendMessage(m_owner, kMsgDrawItem, 0, reinterpret_cast<intptr_t>(&request)) != 0;
    }
    const bool highlighted = hot && !(flags & (kMfGrayed | kMfDisabled));
    // Reached for items that are not owner-drawn and for those whose owner answered zero.
    if (!drawn) {
        Draw_FillRect(highlighted ? kPlainHot : kPlainBack, dc, r);
        if (flags & kMfSeparator) {
            const int32_t mid = (r.top + r.bottom) / 2;
            Draw_FillRect(kPlainGreyed, dc, CRectV(r.left + 2, mid, r.right - 2, mid + 1));
        } else {
            if (flags & kMfChecked) {
                dc.SelectPenColor(2, kPlainText, false);
                const int32_t cy = (r.top + r.bottom) / 2;
                dc.MoveTo(r.left + 6, cy);
                dc.LineTo(r.left + 9, cy + 3);
                dc.LineTo(r.left + 15, cy - 4);
            }
            CTextFormat format;
            format.colour = (flags & (kMfGrayed | kMfDisabled)) ? kPlainGreyed : kPlainText;
            format.verticalCentre = true;
            format.prefix = true;
            format.expandTabs = true;
            format.tabLength = 8;
            Draw_TextFmt(format, nullptr, dc, item.info.text.c_str(), CRectV(r.left + 22, r.top, r.right - 4, r.bottom));
        }
    }
    // Drawn here for both kinds of item, since the draw request does not tell the owner about a
    // submenu.
    if (flags & kMfPopup) {
        // The arrow of a submenu, in the colour of the item's text.
        const DrawColour colour = !drawn                              ? kPlainText
                                  : highlighted                       ? GIDX_GetColour(kMenuColourHighText)
                                  : (flags & (kMfGrayed | kMfDisabled)) ? GIDX_GetColour(kMenuColourGreyed)
                                                                        : GIDX_GetColour(kMenuColourText);
        // Four one-pixel columns of heights 7, 5, 3 and 1 form a triangle pointing right, centred
        // on cy.
        const int32_t cx = r.right - kArrowSpace / 2 - 2, cy = (r.top + r.bottom) / 2;
        for (int32_t i = 0; i < 4; ++i)
            Draw_FillRect(colour, dc, CRectV(cx + i, cy - 3 + i, cx + i + 1, cy + 4 - i));
    }
}

// Copies part of the back buffer to the same place in the window, or all of it when rect is null.
// It draws no items, so it serves paint messages without involving the owner.
void CMenuTracker::Show(Level& level, const CRectV* rect)
{
    const CPointV size = level.back.GetSize();
    const CRectV part = rect ? *rect : CRectV(0, 0, size.x, size.y);
    DrawDevice* device = Win_BeginDraw(level.window);
    if (!device) return;
    CDrawDC dc;
    dc.Attach(device);
    Draw_BitBlt(dc, part.left, part.top, part.Width(), part.Height(), level.back, part.left, part.top);
    const WinRect drawn = ToWinRect(part);
    // Detach takes the device back from the local CDrawDC before it is handed to Win_EndDraw.
    Win_EndDraw(level.window, dc.Detach(), &drawn);
}

void CMenuTracker::SetHot(size_t levelIndex, int32_t index)
{
    Level& level = *m_levels[levelIndex];
    if (level.hot == index) return;
    const int32_t old = level.hot;
    // Set before the redraws, because DrawItem decides by this field which of the two items is
    // lit. An index of -1 means no highlight and is skipped in the loop.
    level.hot = index;
    // The item losing the highlight first, so the prompt ends with the new one's.
    for (int32_t changed : {old, index}) {
        if (changed < 0 || size_t(changed) >= level.items.size()) continue;
        DrawItem(level, changed, kOdaSelect);
        Show(level, &level.items[size_t(changed)].rect);
    }
}

bool CMenuTracker::IsSelectable(const Item& item) const
{
    return !(item.info.flags & (kMfSeparator | kMfGrayed | kMfDisabled));
}

void CMenuTracker::OpenSubmenuOf(size_t levelIndex, bool selectFirst)
{
    Level& level = *m_levels[levelIndex];
    if (level.hot < 0) return;
    const Item& item = level.items[size_t(level.hot)];
    if (!(item.info.flags & kMfPopup) || !IsSelectable(item)) return;
    // The submenu is already open beside this item: it is kept, with its own highlight and deeper
    // levels, instead of being closed and reopened.
    if (m_levels.size() > levelIndex + 1 && m_levels[levelIndex + 1]->menu == item.info.subMenu) {
        if (selectFirst && m_levels.back()->hot < 0) MoveHot(1, true);
        return;
    }
    // Closes a sibling's submenu but keeps this level, so the references to it and its item remain
    // valid.
    CloseLevelsAbove(levelIndex + 1);
    WinPoint topLeft{item.rect.left, item.rect.top}, bottomRight{item.rect.right, item.rect.bottom};
    // Item rectangles are relative to their window, while OpenLevel places windows in screen
    // coordinates.
    Win_ClientToScreen(level.window, topLeft);
    Win_ClientToScreen(level.window, bottomRight);
    if (OpenLevel(item.info.subMenu, uint32_t(level.hot), WinRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y},
                  true) &&
        selectFirst)
        MoveHot(1, true);
}

void CMenuTracker::Choose(size_t levelIndex, int32_t index, bool byKey)
{
    Level& level = *m_levels[levelIndex];
    if (index < 0 || size_t(index) >= level.items.size()) return;
    const Item& item = level.items[size_t(index)];
    if (!IsSelectable(item)) return;
    if (item.info.flags & kMfPopup) {
        // OpenSubmenuOf works from the highlighted item, so the highlight has to be moved first.
        SetHot(levelIndex, index);
        OpenSubmenuOf(levelIndex, byKey);
        return;
    }
    End(item.info.id);
}

// Moves the highlight in the deepest level, wrapping around and skipping separators and disabled
// items.
void CMenuTracker::MoveHot(int32_t step, bool fromEnd)
{
    if (m_levels.empty()) return;
    Level& level = *m_levels.back();
    const int32_t count = int32_t(level.items.size());
    // Starts just outside the list, so the first step lands on an end: -1 becomes item 0 going
    // down, and count becomes the last item going up.
    int32_t i = fromEnd || level.hot < 0 ? (step > 0 ? -1 : count) : level.hot;
    // At most one full round, so a level with nothing selectable leaves the highlight alone
    // instead of looping forever.
    for (int32_t tries = 0; tries < count; ++tries) {
        i += step;
        if (i < 0) i = count - 1;
        if (i >= count) i = 0;
        if (IsSelectable(level.items[size_t(i)])) {
            SetHot(m_levels.size() - 1, i);
            return;
        }
    }
}

void CMenuTracker::OnMnemonic(char16_t c)
{
    // Control characters such as those of Enter and Escape are dropped; this also keeps the 0 that
    // MnemonicOf returns for "none" from ever matching.
    if (m_levels.empty() || c < 0x20) return;
    const char16_t wanted = char16_t(std::towlower(wint_t(c)));
    const size_t levelIndex = m_levels.size() - 1;
    Level& level = *m_levels.back();
    std::vector<int32_t> matches;
    for (size_t i = 0; i < level.items.size(); ++i)
        if (IsSelectable(level.items[i]) && MnemonicOf(level.items[i].info.text) == wanted) matches.push_back(int32_t(i));
    if (matches.empty()) return;
    if (matches.size() == 1) {
        SetHot(levelIndex, matches.front());
        Choose(levelIndex, matches.front(), true);
        return;
    }
    // Several items share the letter: each press moves to the next of them.
    auto next = std::upper_bound(matches.begin(), matches.end(), level.hot);
    // With matches 1, 4 and 6, a highlight on 4 moves to 6, one on 6 wraps to 1, and no highlight
    // (-1) gives 1.
    SetHot(levelIndex, next == matches.end() ? matches.front() : *next);
}

bool CMenuTracker::OnKey(const PostedMessage& message)
{
    const uint32_t key = uint32_t(message.wParam);
    switch (message.message) {
    case kMsgKeyUp:
    case kMsgSysKeyUp: MenuKeyHook_Proc(key, false); return true;
    case kMsgChar:
    case kMsgSysChar: OnMnemonic(char16_t(key)); return true;
    default: break;
    }
    // The registered procedures hear the key before the menu acts on it, and the result is
    // ignored: the key is handled below either way.
    MenuKeyHook_Proc(key, true);
    if (m_levels.empty()) return true;
    const size_t top = m_levels.size() - 1;
    switch (key) {
    case kVkEscape:
        // Escape steps back one level at a time and ends the menu only from the root.
        if (top > 0) CloseLevelsAbove(top);
        else End(0);
        break;
    case kVkLeft:
        if (top > 0) CloseLevelsAbove(top);
        break;
    case kVkUp: MoveHot(-1, false); break;
    case kVkDown: MoveHot(1, false); break;
    case kVkHome: MoveHot(1, true); break;
    case kVkEnd: MoveHot(-1, true); break;
    case kVkRight: OpenSubmenuOf(top, true); break;
    // With nothing highlighted the index is -1, which Choose ignores, so the menu stays open.
    case kVkReturn: Choose(top, m_levels[top]->hot, true); break;
    default: break;
    }
    return true;
}

int32_t CMenuTracker::LevelOf(WindowId window) const
{
    if (window == 0) return -1;
    for (size_t i = 0; i < m_levels.size(); ++i)
        if (m_levels[i]->window == window) return int32_t(i);
    return -1;
}

int32_t CMenuTracker::HitTest(const Level& level, int32_t x, int32_t y) const
{
    for (size_t i = 0; i < level.items.size(); ++i) {
        const CRectV& r = level.items[i].rect;
        // Right and bottom edges are exclusive: where one row ends at 28 and the next starts
        // there, y 28 belongs to the lower row. Points on the border hit nothing.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return int32_t(i);
    }
    return -1;
}

bool CMenuTracker::Filter(const PostedMessage& message)
{
    // While the menu is open, every key is the menu's, whichever window it was meant for.
    if (IsKeyMessage(message.message)) return OnKey(message);
    if (!IsMouseMessage(message.message) || LevelOf(message.window) >= 0) return false;
    // Other windows' mouse input waits out the menu (their presses end it, in Run).
    return true;
}

void CMenuTracker::OnMouse(size_t levelIndex, uint32_t message, int32_t x, int32_t y)
{
    Level& level = *m_levels[levelIndex];
    const int32_t index = HitTest(level, x, y);
    switch (message) {
    case kMsgMouseMove: {
        // Requested on every move, because a leave notification is delivered once and then has to
        // be asked for again.
        Win_TrackMouseLeave(level.window);
        // Over the border the highlight and any open submenu stay as they are.
        if (index < 0) return;
        const Item& item = level.items[size_t(index)];
        // True while the pointer moves within the item whose submenu is showing; closing that
        // submenu here would make it flicker with each move.
        const bool holdsOpen = m_levels.size() > levelIndex + 1 && (item.info.flags & kMfPopup) &&
                               m_levels[levelIndex + 1]->menu == item.info.subMenu;
        if (!holdsOpen) CloseLevelsAbove(levelIndex + 1);
        // A separator or disabled item clears the highlight, and with it cleared OpenSubmenuOf
        // below does nothing for a disabled submenu item.
        SetHot(levelIndex, IsSelectable(item) ? index : -1);
        if (item.info.flags & kMfPopup) OpenSubmenuOf(levelIndex, false);
        return;
    }
    // Items are chosen on release, so a press on one item dragged to another chooses the latter. A
    // release off the items gives -1, which Choose ignores.
    case kMsgLButtonUp: Choose(levelIndex, index, false); return;
    case kMsgRButtonUp:
        if (m_flags & kTpmRightButton) Choose(levelIndex, index, false);
        return;
    case kMsgMouseLeave:
        // The highlight stays on an item whose submenu is open.
        if (levelIndex + 1 == m_levels.size()) SetHot(levelIndex, -1);
        return;
    default: return;
    }
}

intptr_t CMenuTracker::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const int32_t levelIndex = LevelOf(window);
    if (levelIndex < 0) return Win_DefWindowProc(window, message, wParam, lParam);
    switch (message) {
    case kMsgPaint: {
        WinRect r;
        if (Win_BeginPaint(window, r)) {
            const CRectV part(r.left, r.top, r.right, r.bottom);
            Show(*m_levels[size_t(levelIndex)], &part);
        }
        return 0;
    }
    case kMsgMouseMove:
    case kMsgLButtonUp:
    case kMsgRButtonUp:
    case kMsgMouseLeave:
        // The position is packed in lParam, x in the low and y in the high half. Both are read as
        // signed, since they can be negative.
        OnMouse(size_t(levelIndex), message, Msg_LowSigned(uintptr_t(lParam)), Msg_HighSigned(uintptr_t(lParam)));
        return 0;
    // Presses are swallowed; the matching release does the choosing.
    case kMsgLButtonDown:
    case kMsgRButtonDown:
    case kMsgMButtonDown:
    case kMsgLButtonDblClk:
    case kMsgRButtonDblClk: return 0;
    case kMsgClose: return 0;  // the menu ends its windows itself
    default: return Win_DefWindowProc(window, message, wParam, lParam);
    }
}

WindowId CMenuTracker::GetLevelWindow(int32_t level) const
{
    return level >= 0 && size_t(level) < m_levels.size() ? m_levels[size_t(level)]->window : 0;
}

// The rectangle is relative to the level's window, not the screen, and is left untouched when the
// level or position does not exist.
bool CMenuTracker::GetItemRect(int32_t level, uint32_t position, WinRect& rect) const
{
    if (level < 0 || size_t(level) >= m_levels.size() || position >= m_levels[size_t(level)]->items.size())
        return false;
    rect = ToWinRect(m_levels[size_t(level)]->items[position].rect);
    return true;
}

}  // namespace velmor
