/*
 * Lays out, draws and operates a strip of tabs with a bar and the selected tab's page below.
 * Layout derives the tab rects, close boxes and areas from the tab list, the strip's rect and the
 * last pointer position, so it must run after a change to any of them that affects the geometry.
 * Mouse handlers set per-tab flags, which Paint turns into colours and icons. Selection goes
 * through Select, which may tell the listener, while close and menu commands are only sent to the
 * parent, which has to carry them out.
 */
#include "toolkit/GrobTabs.h"

#include <algorithm>
#include <cstdlib>

#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kTabFont = 5;
constexpr int32_t kDragCursor = 14;
constexpr int32_t kCloseButtonIcon = 4;
constexpr int32_t kMaxCaptionWidth = 500;
constexpr int32_t kIconSize = 16;
constexpr int32_t kBarHeight = 6;
constexpr int32_t kDragDistance = 5;

// Shared by all tab strips; while it is null the context menu has no Paste entry.
TabsCanPasteHook g_canPaste = nullptr;

}  // namespace

void Tabs_SetCanPasteHook(TabsCanPasteHook hook) { g_canPaste = hook; }

CGrobTabs::CGrobTabs(CGrob* parent, bool withCloseButton, bool closeBoxes, int32_t buttonPromptId)
    : CGrob(parent, true), m_closeBoxes(closeBoxes), m_buttonPromptId(buttonPromptId), m_tabs(nullptr, 1)
{
    SetPassUnhandledMouse();
    if (withCloseButton) {
        m_closeButton = std::make_unique<CGrobButton>(this, this);
        if (buttonPromptId) m_closeButton->SetPromptId(buttonPromptId);
        m_closeButton->SetIcon(CPointV(kIconSize, kIconSize), kCloseButtonIcon);
        m_closeButton->SetTransparent(true);
    }
    Layout();
}

CGrobTabs::~CGrobTabs()
{
    // Destroying the strip in the middle of a drag must not leave the capture on it. A capture
    // held by another object is left alone.
    if (m_dragging && GetCapture() == this) ReleaseCapture();
}

void CGrobTabs::MeasureCaption(CGrobTabItem& tab)
{
    // The size is cached in the tab and read by Layout, so a changed caption has to be measured
    // before the layout.
    tab.captionSize = Draw_MeasureTextFont(GIDX_GetFont(kTabFont), tab.caption.GetString(), true, 8);
}

void CGrobTabs::InvalidateRow()
{
    CRectV row = m_tabRow;
    row.right += 1;
    Invalidate(row);
}

// ---- layout ----

void CGrobTabs::Layout()
{
    const CRectV& strip = GetRect();
    // The areas start out empty because the row is built below by uniting the tab rects.
    m_tabRow.SetEmpty();
    m_bar.SetEmpty();
    m_rowArea.SetEmpty();
    m_pageArea.SetEmpty();
    const CPointV& pointer = m_pointer;
    const int32_t count = m_tabs.GetCount();

    int32_t x = strip.left + 2;
    const int32_t y = strip.top + 4;
    for (CGrobTabItem& tab : m_tabs) {
        // The natural width: a caption of 60 without close boxes gives 63 + 8 = 71, or 63 + 28 =
        // 91 with an icon. The caption's part is capped at 500.
        int32_t width = std::min(tab.captionSize.x + 3, kMaxCaptionWidth) + (tab.iconId ? 28 : 8) +
                        (m_closeBoxes ? kCloseBoxWidth : 0);
        tab.rect = CRectV::FromXYWH(x, y, width, tab.captionSize.y + 3 + 12);
        x = tab.rect.right + 2;
        tab.truncated = 0;
        tab.closeIcon = 0;
        // Every layout drops a pending press on a close box, so OnLButtonDown sets this flag only
        // after its call to Select.
        tab.closePressed = 0;
        tab.closeBox.SetEmpty();
    }

    int32_t availableRight = strip.right;
    if (m_closeButton) {
        // The close button needs at least one tab and a strip larger than itself. When shown, it
        // takes its width from the room left for the tabs.
        if (count > 0 && strip.Width() > kCloseButtonSize && strip.Height() > kCloseButtonSize) {
            CRectV button(strip.right - kCloseButtonSize, strip.top, strip.right, strip.top + kCloseButtonSize);
            m_closeButton->SetPlacement(button);
            m_closeButton->SetVisible(true);
            availableRight = button.left;
        } else {
            m_closeButton->SetVisible(false);
        }
    }

    // If the last tab does not fit, all tabs get the same width and lose the gaps between them.
    // Five tabs in a strip from 0 to 302 without a close button get (302 - 0 - 2) / 5 = 60 each.
    if (count > 0 && m_tabs[count - 1].rect.right > availableRight) {
        int32_t width = std::max((availableRight - strip.left - 2) / count, 0);
        int32_t left = m_tabs[0].rect.left;
        for (CGrobTabItem& tab : m_tabs) {
            // Only a tab that became narrower than its natural width counts as truncated;
            // OnMouseMove then shows its caption as the tooltip.
            if (width < tab.rect.Width()) tab.truncated = 1;
            tab.rect.Set(left, tab.rect.top, left + width, tab.rect.bottom);
            left += width;
        }
    }

    for (CGrobTabItem& tab : m_tabs) {
        if (m_closeBoxes) {
            // In a tab narrower than the box, the box shrinks to the tab and does not reach into
            // its neighbour.
            tab.closeBox.Set(std::max(tab.rect.left, tab.rect.right - kCloseBoxWidth), tab.rect.top, tab.rect.right,
                             tab.rect.bottom);
            // The icons were cleared above, so they are worked out again from the last known
            // pointer; otherwise a layout under a resting pointer would lose them.
            if (tab.rect.Contains(pointer.x, pointer.y)) tab.closeIcon = kCloseHover;
            if (tab.closeBox.Contains(pointer.x, pointer.y)) tab.closeIcon = kCloseBoxHover;
        }
        m_tabRow.UnionWith(tab.rect);
    }

    int32_t rowBottom = count ? m_tabRow.bottom : strip.top;
    // The bar is cut off at the strip's bottom but never gets a negative height: with 3 pixels
    // left below the row it is 3 high, with none it is empty.
    m_bar.Set(strip.left, rowBottom, strip.right, std::min(rowBottom + kBarHeight, std::max(strip.bottom, rowBottom)));
    m_rowArea.Set(strip.left, strip.top, strip.right, rowBottom);
    m_pageArea.Set(strip.left, m_bar.bottom, strip.right, std::max(strip.bottom, m_bar.bottom));
    ShowSelectedPage();
}

void CGrobTabs::ShowSelectedPage()
{
    for (CGrobTabItem& tab : m_tabs) {
        if (!tab.page) continue;
        if (tab.selected) {
            tab.page->SetPlacement(m_pageArea);
            tab.page->SetVisible(true);
        } else {
            // Pages that are not selected are hidden and also get an empty rect, so only the
            // selected page occupies the page area.
            tab.page->SetPlacement(CRectV());
            tab.page->SetVisible(false);
        }
    }
}

void CGrobTabs::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    Layout();
    InvalidateAll();
}

// ---- tabs ----

int32_t CGrobTabs::AddTab()
{
    CGrobTabItem tab;
    MeasureCaption(tab);
    int32_t index = m_tabs.Add(tab);
    // A new tab becomes the selected one, without telling the listener.
    Select(index, false);
    return index;
}

void CGrobTabs::RemoveTab(int32_t index)
{
    if (!Valid(index)) return;
    // Read before the removal, after which the index stands for another tab or for none.
    bool wasSelected = m_tabs[index].selected != 0;
    // The page is only hidden here, not deleted.
    if (m_tabs[index].page) m_tabs[index].page->SetVisible(false);
    m_tabs.RemoveAt(index);
    // The indexes behind the hover and the armed drag may no longer fit after the removal, so both
    // are dropped.
    m_hotTab = -1;
    m_dragArmed = 0;
    Layout();
    // The tab that moved into the gap is selected, or the last one if there is none: of four tabs,
    // removing 1 selects the new 1 and removing 3 selects 2.
    if (wasSelected && GetCount() > 0) Select(index < GetCount() ? index : GetCount() - 1, false);
    InvalidateAll();
}

void CGrobTabs::RemoveAll()
{
    for (CGrobTabItem& tab : m_tabs)
        if (tab.page) tab.page->SetVisible(false);
    m_tabs.RemoveAll();
    m_hotTab = -1;
    m_dragArmed = 0;
    Layout();
    InvalidateAll();
}

void CGrobTabs::Select(int32_t index, bool notify)
{
    if (m_tabs.IsEmpty()) return;
    // An index out of range is not refused but moved to the nearest tab.
    index = std::clamp(index, 0, GetCount() - 1);
    int32_t previous = GetSelected();
    bool changed = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        int32_t want = i == index ? 1 : 0;
        if (m_tabs[i].selected != want) {
            m_tabs[i].selected = want;
            changed = true;
        }
    }
    // Choosing the tab that is already selected neither repaints nor tells the listener.
    if (!changed) return;
    Layout();
    InvalidateAll();
    // Called last, when the strip is consistent again, since the listener may change the tabs. The
    // previous index is -1 if none was selected.
    if (notify && m_listener) m_listener->OnTabSelChange(previous, index);
}

void CGrobTabs::SelectAdjacent(bool forward)
{
    if (m_tabs.IsEmpty()) return;
    int32_t selected = GetSelected();
    int32_t count = GetCount();
    // Adding count - 1 steps back without going negative: with four tabs, back from 0 gives 3 % 4
    // = 3, and forward from 3 gives 4 % 4 = 0. With no selection it starts at the first or last
    // tab.
    int32_t index = selected < 0 ? (forward ? 0 : count - 1) : (selected + (forward ? 1 : count - 1)) % count;
    Select(index, false);
}

int32_t CGrobTabs::GetSelected() const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (m_tabs[i].selected) return i;
    return -1;
}

int32_t CGrobTabs::HitTestTab(const CPointV& point) const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (m_tabs[i].rect.Contains(point.x, point.y)) return i;
    return -1;
}

void CGrobTabs::SetTabIcons(int32_t iconId, int32_t hoverIconId, int32_t index)
{
    if (!Valid(index)) return;
    CGrobTabItem& tab = m_tabs[index];
    if (tab.iconId == iconId && tab.hoverIconId == hoverIconId) return;
    tab.iconId = iconId;
    tab.hoverIconId = hoverIconId;
    // Having an icon or not changes a tab's width, so the tabs after it may move.
    Layout();
    InvalidateAll();
}

void CGrobTabs::SetTabPage(int32_t index, CGrob* page, intptr_t extra)
{
    if (!Valid(index)) return;
    m_tabs[index].page = page;
    m_tabs[index].extra = extra;
    if (page) page->SetParent(this);
    // The page is placed and shown, or hidden, at once, depending on whether its tab is selected.
    ShowSelectedPage();
    InvalidateAll();
}

void CGrobTabs::SetTabCaption(int32_t index, const CStr& text)
{
    if (!Valid(index) || m_tabs[index].caption.Compare(text.GetString()) == 0) return;
    m_tabs[index].caption = text;
    MeasureCaption(m_tabs[index]);
    // A shorter caption can shrink the row, so the old row is repainted along with the new one;
    // otherwise remains of the old tabs would stay at its right end.
    CRectV old = m_tabRow;
    Layout();
    old.UnionWith(m_tabRow);
    old.right += 1;
    Invalidate(old);
}

// The getters answer an index out of range with an empty string, null or 0, so -1 from GetSelected
// can be passed straight in.
CStr CGrobTabs::GetTabCaption(int32_t index) const { return Valid(index) ? m_tabs[index].caption : CStr(); }
CStr CGrobTabs::GetTabTitle(int32_t index) const { return Valid(index) ? m_tabs[index].title : CStr(); }
CStr CGrobTabs::GetTabName(int32_t index) const { return Valid(index) ? m_tabs[index].name : CStr(); }
CGrob* CGrobTabs::GetTabData(int32_t index) const { return Valid(index) ? m_tabs[index].page : nullptr; }
int32_t CGrobTabs::GetTabIcon(int32_t index) const { return Valid(index) ? m_tabs[index].iconId : 0; }
intptr_t CGrobTabs::GetTabExtra(int32_t index) const { return Valid(index) ? m_tabs[index].extra : 0; }

void CGrobTabs::SetTabTitle(int32_t index, const CStr& text)
{
    if (Valid(index)) m_tabs[index].title = text;
}

void CGrobTabs::SetTabName(int32_t index, const CStr& text)
{
    if (Valid(index)) m_tabs[index].name = text;
}

void CGrobTabs::SetTabFlashing(int32_t index, bool flashing)
{
    if (Valid(index)) m_tabs[index].flashing = flashing ? 1 : 0;
}

void CGrobTabs::SetTabPromptId(int32_t index, int32_t promptId)
{
    if (Valid(index)) m_tabs[index].promptId = promptId;
}

int32_t CGrobTabs::GetHoverPromptId() { return Valid(m_hotTab) ? m_tabs[m_hotTab].promptId : 0; }

// Whole items change places, so selection, page and flags travel with the tab. The indexes are not
// checked and must be valid.
void CGrobTabs::SwapTabs(int32_t a, int32_t b) { std::swap(m_tabs[a], m_tabs[b]); }

// ---- mouse ----

void CGrobTabs::OnMouseMove(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    m_pointer = p;
    bool changed = false;
    m_hotTab = -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        CGrobTabItem& tab = m_tabs[i];
        int32_t closeIcon = 0;
        int32_t hovered = tab.rect.Contains(p.x, p.y) ? 1 : 0;
        // Only the first tab under the pointer becomes the hot one and sets the tooltip.
        if (hovered && m_hotTab < 0) {
            m_hotTab = i;
            event.tooltipText = tab.truncated ? tab.caption : tab.title;
            if (m_closeBoxes) {
                if (tab.closeBox.Contains(p.x, p.y)) {
                    closeIcon = kCloseBoxHover;
                    event.tooltipText = u"Close";
                } else {
                    closeIcon = kCloseHover;
                }
            }
        }
        if (tab.closeIcon != closeIcon || tab.hovered != hovered) changed = true;
        tab.closeIcon = closeIcon;
        tab.hovered = hovered;
    }

    // The drag starts after more than five pixels of sideways movement, so a slightly shaky click
    // does not reorder the tabs.
    if (m_dragArmed && !m_dragging && std::abs(p.x - m_pressPoint.x) > kDragDistance) {
        m_dragging = 1;
        SetCapture();
    }
    if (m_dragging && Valid(m_dragIndex)) {
        if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(kDragCursor));
        // Only x is compared, so the drag goes on when the pointer slips above or below the row.
        int32_t over = -1;
        for (int32_t i = 0; i < GetCount(); ++i)
            if (p.x >= m_tabs[i].rect.left && p.x < m_tabs[i].rect.right) over = i;
        if (over >= 0 && over != m_dragIndex) {
            // The swap is tried and kept only if the dragged tab then lies under the pointer. Take
            // a tab at 2..52 dragged over a neighbour at 54..204: after the swap it lies at
            // 154..204, so at x = 60 the swap is undone and at x = 160 it stays. Without this
            // test, tabs of unequal width would change places on every move.
            SwapTabs(over, m_dragIndex);
            Layout();
            const CRectV& place = m_tabs[over].rect;
            if (p.x < place.left || p.x >= place.right) {
                SwapTabs(over, m_dragIndex);
            } else {
                m_dragIndex = over;
            }
            // Lays out once more, which is needed after an undone swap, and repaints the whole
            // strip.
            SetPlacement(GetRect());
            changed = true;
        }
    }
    if (changed) InvalidateRow();
}

void CGrobTabs::OnLButtonDown(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    // A point in the gap between two tabs lies in the row but hits no tab, so it counts as
    // unhandled too.
    int32_t index = m_tabRow.Contains(p.x, p.y) ? HitTestTab(p) : -1;
    if (index < 0) {
        event.unhandled = 1;  // the parent may take presses beside the tabs
        return;
    }
    // Selecting comes first because its layout clears the close flags, and because the reference
    // to the tab may only be taken once the listener has returned.
    Select(index, true);
    if (!Valid(index)) return;  // the listener may have removed tabs
    CGrobTabItem& tab = m_tabs[index];
    tab.pressed = 1;
    bool onBox = m_closeBoxes && tab.closeBox.Contains(p.x, p.y);
    if (onBox) tab.closePressed = 1;
    // A press on the close box never arms a drag.
    if (m_tabDrag && !onBox) {
        m_dragArmed = 1;
        m_pressPoint = p;
        m_dragIndex = index;
    }
    InvalidateRow();
}

void CGrobTabs::OnLButtonUp(CGrobMouseEvent& event)
{
    const CPointV& p = event.clientPoint;
    bool changed = false;
    int32_t toClose = -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        CGrobTabItem& tab = m_tabs[i];
        if (tab.pressed) changed = true;
        tab.pressed = 0;
        if (tab.closePressed) {
            // Closing needs the press and the release on the same tab's box; letting go elsewhere
            // cancels it.
            if (tab.closeBox.Contains(p.x, p.y)) toClose = i;
            tab.closePressed = 0;
            changed = true;
        }
    }
    if (m_dragging) {
        if (GetCapture()) ReleaseCapture();
        m_dragging = 0;
        changed = true;
    }
    m_dragArmed = 0;
    if (changed) InvalidateRow();
    // Sent after the flags are cleared and the capture is released, as the parent may remove tabs
    // in response. The strip itself removes nothing.
    if (toClose >= 0 && GetParent()) GetParent()->OnChildNotify(this, kTabCmdClose, toClose);
}

void CGrobTabs::OnMouseLeave()
{
    // A point far outside the strip, so that a later Layout finds no tab under the pointer.
    m_pointer = CPointV(-100000, -100000);
    bool changed = m_hotTab >= 0;
    m_hotTab = -1;
    for (CGrobTabItem& tab : m_tabs) {
        if (tab.hovered || tab.pressed || tab.closePressed || tab.closeIcon) changed = true;
        tab.hovered = tab.pressed = tab.closePressed = tab.closeIcon = 0;
    }
    // Leaving the strip cancels a drag that is armed but has not started; one under way continues.
    if (m_dragArmed && !m_dragging) m_dragArmed = 0;
    if (changed) InvalidateRow();
}

void CGrobTabs::OnRButtonUp(CGrobMouseEvent& event)
{
    // With the context menu switched off, the click is treated like one beside the tabs and marked
    // unhandled.
    int32_t index = m_contextMenu ? HitTestTab(event.clientPoint) : -1;
    if (index < 0) {
        event.unhandled = 1;
        return;
    }
    StdCommandIds ids{};
    GetStdCommandIds(ids);
    CPopupMenu menu;
    menu.AppendItem(ids.close, u"Close");
    if (GetCount() > 1) {
        menu.AppendItem(ids.closeAll, u"Close All");
        menu.AppendItem(ids.closeAllButThis, u"Close All But This");
    }
    if (g_canPaste && g_canPaste()) {
        menu.AppendSeparator();
        menu.AppendItem(ids.paste, u"Paste");
    }
    CGrobHostWindow* window = GetWindow();
    int32_t command = menu.Track(event.screenPoint, window ? window->GetWindowId() : WindowId(0));
    // The parent gets the command together with the tab that was clicked, which need not be the
    // selected one. A command of 0 sends nothing.
    if (command && GetParent()) GetParent()->OnChildNotify(this, command, index);
}

void CGrobTabs::OnButtonClick(CGrobButton* button)
{
    if (button != m_closeButton.get()) return;
    int32_t selected = GetSelected();
    // The strip's own button closes the selected tab, through the same notification as a tab's
    // close box.
    if (selected >= 0 && GetParent()) GetParent()->OnChildNotify(this, kTabCmdClose, selected);
}

// ---- tick ----

void CGrobTabs::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv75)) return;
    m_blinkPhase = tick.GetBlinkPhase() ? 1 : 0;
    CRectV dirty;
    for (CGrobTabItem& tab : m_tabs) {
        // A flashing tab follows the blink phase. Any other goes to phase 1 if it is at 0, so a
        // tab whose flashing stops while its icon is hidden gets the icon back on the next tick
        // that passes the test above.
        int32_t phase = tab.flashing ? m_blinkPhase : (tab.flashPhase == 0 ? 1 : tab.flashPhase);
        if (phase == tab.flashPhase) continue;
        tab.flashPhase = phase;
        // Only tabs whose phase changed are repainted, so a strip with nothing flashing stays
        // idle.
        dirty.UnionWith(tab.rect);
    }
    if (!dirty.IsEmpty()) Invalidate(dirty);
}

// ---- paint ----

void CGrobTabs::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& strip = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(strip, clip)) return;
    CClipRegion region(&dc, meet);
    if (m_tabs.IsEmpty()) {
        Draw_GradientRect(strip, dc, meet, GIDX_GetColour(20), GIDX_GetColour(21), kGradientVertical);
        return;
    }
    // The background is filled only down to the page area, which is not painted here.
    CRectV above(meet.left, meet.top, meet.right, std::min(meet.bottom, m_pageArea.top));
    if (!above.IsEmpty()) Draw_FillRect(GIDX_GetColour(19), dc, above);
    if (!m_bar.IsEmpty()) {
        Draw_FrameRect(1, dc, m_bar, GIDX_GetColour(22), false);
        CRectV inner = m_bar;
        inner.Deflate(1, 1);
        if (!inner.IsEmpty()) Draw_GradientRect(inner, dc, inner, GIDX_GetColour(23), GIDX_GetColour(24), kGradientVertical);
    }
    CFontHolder* font = GIDX_GetFont(kTabFont);
    const CPointV iconSize(kIconSize, kIconSize);
    for (const CGrobTabItem& tab : m_tabs) {
        CRectV tabMeet;
        if (!tabMeet.IntersectionOf(tab.rect, meet)) continue;
        // Each state has three consecutive colours: 25 for selected, 28 for selected and hovered,
        // 31 for plain and 34 for hovered.
        int32_t base = tab.selected ? (tab.hovered ? 28 : 25) : (tab.hovered ? 34 : 31);
        Gdip_FillRoundRect(50, dc, tab.rect, 1, true, GIDX_GetColour(base), GIDX_GetColour(base + 1),
                           GIDX_GetColour(base + 2), true);
        CClipRegion tabClip(&dc, tabMeet);
        // While the pointer is on a tab that has a hover icon, that icon replaces both the caption
        // and the normal icon.
        bool hoverIconOnly = tab.hovered && tab.hoverIconId != 0;
        if (!hoverIconOnly) {
            CRectV text = tab.rect;
            text.Deflate(4, 0);
            // The icon covers 4 to 20 pixels from the tab's left edge and the text starts at 24.
            if (tab.iconId) text.left += 20;
            // The caption gives up room for the close box only while the tab is hovered, which is
            // when the box shows its icon.
            if (m_closeBoxes && tab.hovered) text.right = std::min(text.right, tab.closeBox.left);
            text.right = std::min(text.right, strip.right);
            CTextFormat format;
            format.colour = GIDX_GetColour(tab.selected ? 38 : 37);
            format.verticalCentre = true;
            format.endEllipsis = true;
            format.expandTabs = true;
            format.tabLength = 8;
            if (text.Width() > 0) Draw_TextFmt(format, font, dc, tab.caption.GetString(), text);
        }
        if (hoverIconOnly) {
            int32_t left = tab.rect.left + (tab.rect.Width() - kIconSize) / 2 - 4;
            GIDX_DrawIcon(tab.hoverIconId, CRectV::FromXYWH(left, tab.rect.top + 2, kIconSize, kIconSize), iconSize, dc,
                          true);
        } else if (tab.iconId && tab.flashPhase == 1) {
            GIDX_DrawIcon(tab.iconId, CRectV(tab.rect.left + 4, tab.rect.top + 2, tab.rect.left + 20, tab.rect.top + 18),
                          iconSize, dc, true);
        }
        if (tab.closeIcon) {
            CRectV box = CRectV::FromXYWH(tab.closeBox.left + (tab.closeBox.Width() - kIconSize) / 2,
                                          tab.closeBox.top + (tab.closeBox.Height() - kIconSize) / 2, kIconSize, kIconSize);
            // A pressed close icon is drawn one pixel lower and further right.
            if (tab.closePressed) box.Offset(1, 1);
            GIDX_DrawIcon(tab.closeIcon, box, iconSize, dc, true);
        }
    }
}

}  // namespace velmor
