/*
 * Lays out and paints a row of top-level menus and runs their popups. Constant tables give the
 * items of each mode, RebuildItems measures them, SetPlacement gives them rectangles, and OpenMenu
 * builds and tracks a popup until it closes. The hot and open flags in m_items tie together mouse,
 * keyboard and painting, while m_menuOpen marks the time a popup is up. During that time OpenMenu
 * refuses another call, so the key hook and OnTick switch menus by posting a click to the window
 * instead.
 */
#include "shell/appstart/MenuBar.h"

#include <algorithm>
#include <span>
#include <string>

#include "platform/post/WindowPost.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/appstart/ParsingIndicator.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/MenuOwnerDraw.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

constexpr int32_t kCaptionPadding = 10;  // added to the caption's width
// A caption measured at 30 gets an item width of 40 and a rectangle 52 wide; the text is centred
// in it.
constexpr int32_t kItemPadding = 12;     // added to the item's width for its rectangle
constexpr int32_t kIndicatorGap = 4;
constexpr int32_t kSkinFontCaption = 0;
constexpr int32_t kOwnFontPixels = 13;  // the em of the drawing layer's default font
constexpr int32_t kColourBand = 81;
constexpr int32_t kColourOpenFill = 59;
constexpr int32_t kColourOpenFrame = 61;
constexpr int32_t kColourHotTop = 62;
constexpr int32_t kColourHotBottom = 63;
constexpr int32_t kColourHotFrame = 64;
constexpr int32_t kColourCaption = 86;
constexpr int32_t kColourCaptionShadow = 87;

struct TopItem {
    int32_t kind;
    const char16_t* caption;
};

// The order of rows is the order on the bar from left to right. The kind is an identifier and not
// a position: kEdit is 7 but stands second in mode 2.
constexpr TopItem kMode1[] = {{CMenuBar::kFile, u"&File"},     {CMenuBar::kView, u"&View"},
                              {CMenuBar::kOptions, u"&Options"}, {CMenuBar::kMedia, u"&Media"},
                              {CMenuBar::kTools, u"&Tools"},     {CMenuBar::kHelp, u"&Help"}};
constexpr TopItem kMode2[] = {{CMenuBar::kFile, u"&File"},     {CMenuBar::kEdit, u"&Edit"},
                              {CMenuBar::kView, u"&View"},     {CMenuBar::kOptions, u"&Options"},
                              {CMenuBar::kMedia, u"&Media"},   {CMenuBar::kTools, u"&Tools"},
                              {CMenuBar::kWindow, u"&Window"}, {CMenuBar::kHelp, u"&Help"}};
constexpr TopItem kMode3[] = {{CMenuBar::kFile, u"&File"},   {CMenuBar::kView, u"&View"},
                              {CMenuBar::kOptions, u"&Options"}, {CMenuBar::kMedia, u"&Media"},
                              {CMenuBar::kTools, u"&Tools"},  {CMenuBar::kWindow, u"&Window"},
                              {CMenuBar::kHelp, u"&Help"}};

// One popup entry: a command with its caption, or a separator (command 0).
struct Entry {
    int32_t command;
    const char16_t* caption;
    bool mixOnly = false;  // File entries of mode 2 only
};
constexpr Entry kSep{0, nullptr};

// The separators marked mixOnly leave together with their group. Outside mode 2, and with each
// command present, the menu reads New Mix, separator, Open, Open Mix, separator, Open Archive,
// separator, Exit.
constexpr Entry kFileMenu[] = {
    {40083, u"New &Mix  \t\tCtrl+M"}, kSep, {40005, u"&Open...  \t\tCtrl+O"}, {40011, u"Open Mix..."}, kSep,
    {40006, u"&Save     \t\tCtrl+S", true}, {40007, u"Save &As...", true}, {40008, u"Save All", true},
    {0, nullptr, true}, {40066, u"Export to...", true}, {0, nullptr, true}, {40091, u"Archive...", true},
    {40092, u"Open Archive..."}, kSep, {40186, u"E&xit"}};
constexpr Entry kEditMenu[] = {{40000, u"&Undo  \t\tCtrl+Z"}, {40001, u"Redo   \t\tCtrl+Y"}, kSep,
                               {40002, u"Cu&t   \t\tCtrl+X"}, {40003, u"&Copy  \t\tCtrl+C"},
                               {40004, u"&Paste \t\tCtrl+V"}};
constexpr Entry kViewMenu[] = {{40265, u"Toolbar           "},
                               {40266, u"Auto Hide Toolbar "},
                               kSep,
                               {40056, u"Media Browser     \tCtrl+Shift+B"},
                               {40060, u"Snipdeck        \tCtrl+Shift+K"},
                               {40069, u"Video Output      \tCtrl+Shift+V"},
                               {40167, u"Prompt Pane       \tCtrl+Shift+P"},
                               kSep,
                               {40200, u"Mixing Window     \tCtrl+Shift+M"}};
constexpr Entry kOptionsMenu[] = {{40198, u"Preferences ..."}, {40042, u"Mixer Configuration ..."}};
constexpr Entry kMediaMenu[] = {{40062, u"Record..."}, kSep, {40063, u"Extract CD Audio..."}};
constexpr Entry kToolsMenu[] = {{40031, u"Sounds and Audio Devices..."}, kSep, {40090, u"Maintenance..."}, kSep,
                                {40256, u"Parsing Status..."}};
constexpr Entry kWindowMenu[] = {{40196, u"Close Active  \t\t Ctrl+F4"}, {40093, u"Close All"}};
constexpr Entry kHelpMenu[] = {{40185, u"&About VelmorPC..."},
                               kSep,
                               {40167, u"Prompt Pane"},
                               kSep,
                               {40067, u"VelmorPC on the Web..."},
                               {40059, u"VelmorPC Support..."},
                               {40218, u"VelmorPC Forums..."},
                               {40219, u"VelmorPC Video Tutorials..."},
                               kSep,
                               {40267, u"Check For Updates..."}};

// The spans point into constant tables, so they stay valid after the call; an unknown kind gives
// an empty one and hence an empty popup.
std::span<const Entry> EntriesOf(int32_t kind)
{
    switch (kind) {
    case CMenuBar::kFile: return kFileMenu;
    case CMenuBar::kEdit: return kEditMenu;
    case CMenuBar::kView: return kViewMenu;
    case CMenuBar::kOptions: return kOptionsMenu;
    case CMenuBar::kMedia: return kMediaMenu;
    case CMenuBar::kTools: return kToolsMenu;
    case CMenuBar::kWindow: return kWindowMenu;
    case CMenuBar::kHelp: return kHelpMenu;
    default: return {};
    }
}

// Modes other than 1 to 3 give no items, which leaves the bar empty.
std::span<const TopItem> TopItemsOf(int32_t mode)
{
    switch (mode) {
    case 1: return kMode1;
    case 2: return kMode2;
    case 3: return kMode3;
    default: return {};
    }
}

// The caption as it shows: "&&" is one "&", a single "&" only underlines.
CStr ShownText(const CStr& caption)
{
    std::u16string out;
    const char16_t* p = caption.GetString();
    for (; *p; ++p) {
        if (*p == u'&') {
            // Looking one character ahead stays within the string, because at worst it reads the
            // terminator. So "&File" gives "File", "A&&B" gives "A&B", and a lone "&" at the end
            // is dropped.
            if (p[1] != u'&') continue;
            ++p;
        }
        out += *p;
    }
    return CStr(out.c_str());
}

}  // namespace

CMenuBar::CMenuBar(CGrob* parent, CCommandStateQuery* query)
    : CGrob(parent, false), m_query(query), m_indicator(std::make_unique<CParsingIndicator>(this))
{
    // m_mode starts at 0, so this call gets past the test for an unchanged mode and builds the
    // first set of items.
    SetMode(1);
}

CMenuBar::~CMenuBar()
{
    // The hook was given a plain pointer to this bar, so the registration must not outlive it.
    if (m_menuOpen) MenuKeyHook_RemoveProc(&CMenuBar::OnMenuKey, this);
}

bool CMenuBar::SetMode(int32_t mode)
{
    if (mode == m_mode) return true;
    // A rebuild would clear m_items and with it the open flag from which OnMenuKey finds its
    // starting point.
    if (m_menuOpen) return false;
    m_mode = mode;
    RebuildItems();
    // Fresh items have no rectangle and count as not shown, so without a new placement the bar
    // would neither draw them nor react to them.
    if (IsPlaced()) SetPlacement(GetRect());
    InvalidateAll();
    return true;
}

const CFontHolder* CMenuBar::CaptionFont()
{
    const CFontHolder* skin = GIDX_GetFont(kSkinFontCaption);
    // The skin may return a holder that has no font in it, so both are tested.
    if (skin && skin->GetFont()) return skin;
    // Without a font of its own the bar would draw in whatever font the object painted
    // before it left selected, not the one its items were measured in: a font of the
    // drawing layer's default size, in the default sans face, serves both.
    if (!m_ownFont) m_ownFont = std::make_unique<CFontHolder>(u"", -kOwnFontPixels, 0);
    return m_ownFont.get();
}

void CMenuBar::RebuildItems()
{
    m_items.clear();
    for (const TopItem& top : TopItemsOf(m_mode)) {
        Item item;
        item.kind = top.kind;
        item.caption = CStr(top.caption);
        // Measured without the marker characters, since the "&" of a mnemonic takes no room when
        // drawn.
        const CPointV size = Draw_MeasureTextFont(CaptionFont(), ShownText(item.caption).GetString(),
                                                  false, 0);
        item.width = size.x + kCaptionPadding;
        m_items.push_back(item);
    }
}

void CMenuBar::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& r = GetRect();
    int32_t x = r.left;
    for (Item& item : m_items) {
        const CRectV place(x, r.top, x + item.width + kItemPadding, r.bottom);
        // An item is shown whole or not at all. With 100 available and rectangles of 60, 50 and
        // 30, the first spans 0 to 60, the second would end at 110 and is hidden, and the third
        // takes 60 to 90.
        item.shown = place.left >= r.left && place.right <= r.right;
        item.rect = item.shown ? place : CRectV();
        // A hidden item uses up no room, so a narrower one after it may still fit.
        if (item.shown) x = place.right;
    }
    // The extent is the leading run of shown items.
    m_extent = CRectV(r.left, r.top, r.left, r.bottom);
    // Hidden items before the first shown one are skipped, and the first hidden one after it ends
    // the run. With nothing shown the extent keeps zero width at the left edge.
    bool started = false;
    for (const Item& item : m_items) {
        if (!item.shown) {
            if (started) break;
            continue;
        }
        if (!started) m_extent.left = item.rect.left;
        started = true;
        m_extent.right = item.rect.right;
    }
    // The indicator's left edge depends on the extent, so it can only be placed once that is
    // known.
    if (m_indicator) m_indicator->SetPlacement(CRectV(m_extent.right + kIndicatorGap, r.top, r.right, r.bottom));
}

void CMenuBar::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    Draw_FillRect(GIDX_GetColour(kColourBand), dc, meet);
    CTextFormat format;
    format.centre = true;
    format.verticalCentre = true;
    // The drawing call gets the raw caption with its "&" and turns it into the underline;
    // ShownText serves measuring only.
    format.prefix = true;
    for (const Item& item : m_items) {
        CRectV part;
        if (!item.shown || !part.IntersectionOf(item.rect, clip)) continue;
        CRectV inside = item.rect;
        inside.Deflate(1, 1);
        // Hot wins over open. OpenMenu sets both flags, so the open look appears once the mouse
        // has moved off the item and OnMouseMove has cleared hot.
        if (item.hot) {
            Draw_FrameRect(1, dc, item.rect, GIDX_GetColour(kColourHotFrame), false);
            Draw_GradientRect(inside, dc, inside, GIDX_GetColour(kColourHotTop), GIDX_GetColour(kColourHotBottom),
                              kGradientVertical);
        } else if (item.open) {
            Draw_FrameRect(1, dc, item.rect, GIDX_GetColour(kColourOpenFrame), false);
            Draw_FillRect(GIDX_GetColour(kColourOpenFill), dc, inside);
        }
        // The shadow goes first and one pixel lower, so that the caption is drawn over it.
        CRectV shadow = item.rect;
        shadow.Offset(0, 1);
        format.colour = GIDX_GetColour(kColourCaptionShadow);
        Draw_TextFmt(format, CaptionFont(), dc, item.caption.GetString(), shadow);
        format.colour = GIDX_GetColour(kColourCaption);
        Draw_TextFmt(format, CaptionFont(), dc, item.caption.GetString(), item.rect);
    }
}

int32_t CMenuBar::HotIndex() const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].shown && m_items[i].hot) return int32_t(i);
    return -1;
}

int32_t CMenuBar::OpenIndex() const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].open) return int32_t(i);
    return -1;
}

void CMenuBar::SetHotOnly(int32_t index)
{
    // An index of -1 matches no item and so clears the whole bar. The open flags are dropped in
    // either case.
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_items[i].hot = int32_t(i) == index;
        m_items[i].open = 0;
    }
    InvalidateAll();
}

void CMenuBar::OnMouseMove(CGrobMouseEvent& event)
{
    bool changed = false;
    for (Item& item : m_items) {
        if (!item.shown) continue;
        const int32_t hot = item.rect.Contains(event.clientPoint.x, event.clientPoint.y) ? 1 : 0;
        // Collects whether a flag really flipped, so that moving about within one item causes no
        // repaint.
        changed |= hot != item.hot;
        item.hot = hot;
    }
    if (changed) InvalidateAll();
}

void CMenuBar::OnMouseLeave()
{
    bool changed = false;
    for (Item& item : m_items) {
        // An open item keeps its highlight when the mouse leaves the bar, for instance to go down
        // into the popup.
        if (!item.shown || item.open || !item.hot) continue;
        item.hot = 0;
        changed = true;
    }
    if (changed) InvalidateAll();
}

void CMenuBar::OnLButtonDown(CGrobMouseEvent& event)
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].shown && m_items[i].rect.Contains(event.clientPoint.x, event.clientPoint.y)) {
            // OpenMenu returns only after the popup has closed, by which time the items may
            // differ, so the loop must not go on.
            OpenMenu(int32_t(i));
            return;
        }
}

void CMenuBar::OnLButtonUp(CGrobMouseEvent& /*event*/) {}

void CMenuBar::ToggleKeyboardMode()
{
    // Read before SetHotOnly changes the flags. An item that is hot from the mouse counts too, so
    // the toggle then switches the highlight off.
    const bool entering = HotIndex() < 0;
    int32_t first = -1;
    for (size_t i = 0; i < m_items.size() && first < 0; ++i)
        if (m_items[i].shown) first = int32_t(i);
    // If no item is shown, first is still -1: nothing becomes hot, and the code below ends
    // keyboard mode.
    SetHotOnly(entering ? first : -1);
    if (entering && first >= 0) {
        // The arrows reach the bar while it holds the focus.
        SetFocusable(true);
        SetFocus();
    } else {
        LeaveKeyboardMode();
    }
    InvalidateAll();
}

void CMenuBar::LeaveKeyboardMode()
{
    // Being focusable doubles as the mark of keyboard mode, which makes this call harmless outside
    // it, as in OpenMenu after a mouse click.
    if (!IsFocusable()) return;
    // The focus moves to the parent before the bar stops being focusable, so it does not stay on a
    // control that may no longer hold it.
    if (IsFocus() && GetParent()) GetParent()->SetFocus();
    SetFocusable(false);
}

bool CMenuBar::OnKeyDown(CGrobKeyEvent& event)
{
    // While a popup is up the arrows belong to the popup and to OnMenuKey, so they are left
    // unhandled here.
    if (event.character || m_menuOpen) return false;
    const int32_t key = event.key;
    if (key != int32_t(kVkLeft) && key != int32_t(kVkRight) && key != int32_t(kVkUp) && key != int32_t(kVkDown))
        return false;
    const int32_t hot = HotIndex();
    if (hot < 0) return true;
    if (key == int32_t(kVkUp) || key == int32_t(kVkDown)) {
        OpenMenu(hot);
        return true;
    }
    const int32_t n = int32_t(m_items.size());
    const int32_t step = key == int32_t(kVkLeft) ? -1 : 1;
    // Adding n keeps the remainder from going negative: with six items, Left from 0 gives (0 - 1 +
    // 6) % 6 = 5. Hidden items are passed over, and coming back to the start ends the search with
    // nothing changed.
    for (int32_t i = (hot + step + n) % n; i != hot; i = (i + step + n) % n)
        if (m_items[size_t(i)].shown) {
            SetHotOnly(i);
            break;
        }
    return true;
}

void CMenuBar::BuildMenu(int32_t kind, CPopupMenu& menu) const
{
    // Present entries first, then separators only between items, never doubled.
    std::vector<const Entry*> kept;
    for (const Entry& entry : EntriesOf(kind)) {
        if (entry.mixOnly && m_mode != 2) continue;
        if (entry.command == 0) {
            // A separator is kept only straight after a command, which drops leading and doubled
            // ones. If Prompt Pane is absent from the Help menu, the two separators around it
            // become one.
            if (!kept.empty() && kept.back()->command != 0) kept.push_back(&entry);
            continue;
        }
        // These defaults hold when there is no query object: each entry is then present, enabled
        // and unchecked.
        bool present = true, enabled = true, checked = false;
        if (m_query) m_query->QueryCommandState(entry.command, present, enabled, checked);
        if (present) kept.push_back(&entry);
    }
    while (!kept.empty() && kept.back()->command == 0) kept.pop_back();
    // By now a trailing separator has been removed, so each one left stands between two commands.
    // The states are queried again because the first pass kept only the entries.
    for (const Entry* entry : kept) {
        if (entry->command == 0) {
            menu.AppendSeparator();
            continue;
        }
        bool present = true, enabled = true, checked = false;
        if (m_query) m_query->QueryCommandState(entry->command, present, enabled, checked);
        menu.AppendItem(entry->command, entry->caption);
        if (!enabled) menu.EnableItem(entry->command, false);
        if (checked) menu.CheckItem(entry->command, true);
    }
}

void CMenuBar::OpenMenu(int32_t index)
{
    // The open test on m_menuOpen also stops a nested call from message handling that runs while
    // Track is waiting.
    if (index < 0 || index >= GetItemCount() || m_items[size_t(index)].open || m_menuOpen) return;
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    const WindowId window = host->GetWindowId();
    for (Item& item : m_items) item.hot = item.open = 0;
    Item& item = m_items[size_t(index)];
    item.hot = item.open = 1;
    InvalidateAll();
    // The focus goes back to the parent before the popup starts, so the bar does not hold it once
    // the menu is done.
    LeaveKeyboardMode();

    CPopupMenu menu;
    BuildMenu(item.kind, menu);
    MenuKeyHook_AddProc(&CMenuBar::OnMenuKey, this);
    // Set before Track, since OnTick and SetMode test it while the popup is running.
    m_menuOpen = 1;
    // Kept as a copy so that OnTick can tell the open item from its neighbours without searching
    // for it.
    m_openRect = item.rect;
    // The popup hangs from the item's lower left corner. Item rectangles are in client coordinates
    // while Track is given a screen position.
    WinPoint corner{item.rect.left, item.rect.bottom};
    Win_ClientToScreen(window, corner);
    const int32_t command = menu.Track(CPointV(corner.x, corner.y), window);
    // Posting lets the state below be cleaned up before the command runs, so a command that
    // changes the mode is not refused. A popup closed without a choice gives no positive value and
    // posts nothing.
    if (command > 0) Post_Message(window, kMsgCommand, uintptr_t(command), 0);
    m_menuOpen = 0;
    MenuKeyHook_RemoveProc(&CMenuBar::OnMenuKey, this);
    // The items may have been rebuilt meanwhile: clear by position, when still there.
    if (index < GetItemCount()) m_items[size_t(index)].hot = m_items[size_t(index)].open = 0;
    InvalidateAll();
}

void CMenuBar::PostClick(const CPointV& point)
{
    CGrobHostWindow* host = GetWindow();
    if (!host) return;
    const WindowId window = host->GetWindowId();
    const intptr_t at = Msg_PackPoint(point.x, point.y);
    // Press and release are posted as a pair, in client coordinates. The press reaches
    // OnLButtonDown like a real one, and it can open a menu only once m_menuOpen is 0 again.
    Post_Message(window, kMsgLButtonDown, kKeyStateLButton, at);
    Post_Message(window, kMsgLButtonUp, 0, at);
}

void CMenuBar::OnMenuKey(void* user, uint32_t virtualKey, bool keyDown)
{
    auto* bar = static_cast<CMenuBar*>(user);
    if (!keyDown || (virtualKey != kVkLeft && virtualKey != kVkRight)) return;
    const int32_t open = bar->OpenIndex();
    const int32_t n = bar->GetItemCount();
    // Without an open item there is no place to step from; this also rules out a remainder by zero
    // on an empty bar.
    if (open < 0) return;
    const int32_t step = virtualKey == kVkLeft ? -1 : 1;
    for (int32_t i = (open + step + n) % n; i != open; i = (i + step + n) % n) {
        const Item& target = bar->m_items[size_t(i)];
        if (!target.shown) continue;
        // The corner of the target's own rectangle is enough for OnLButtonDown to find the same
        // item again.
        bar->PostClick(CPointV(target.rect.left, target.rect.top));
        return;
    }
}

void CMenuBar::OnTick(const CGrobTickInfo& tick)
{
    if (!m_menuOpen) return;
    // Sliding along the bar with a popup open opens the menu under the cursor.
    // Only over another menu: the rest of the bar leaves the popup open.
    const CPointV& cursor = tick.GetClientCursor();
    // The height test comes first and limits this to the row of the bar. Leaving out the open
    // item's own rectangle matters: a cursor resting there would otherwise post a click on each
    // tick.
    if (cursor.y < m_openRect.top || cursor.y >= m_openRect.bottom || !ContainsPoint(cursor) ||
        m_openRect.Contains(cursor.x, cursor.y))
        return;
    for (const Item& item : m_items)
        if (item.shown && item.rect.Contains(cursor.x, cursor.y)) {
            PostClick(cursor);
            return;
        }
}

}  // namespace velmor
