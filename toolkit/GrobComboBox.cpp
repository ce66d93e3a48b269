/*
 * Keeps a list of text items with at most one selected, paints the selected one, and changes the
 * selection by keys, wheel or a modal drop list. The selection is an index into m_items, or -1 for
 * none. Key and wheel changes reach the listener through OnKeyDown, while AddString, InsertHeading
 * and SetCurSel change it silently. DropDown shares g_anyDropped with the other combo boxes and
 * allows for the combo being destroyed while it runs.
 */
#include "toolkit/GrobComboBox.h"

#include <algorithm>

#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobDropList.h"
#include "toolkit/GrobHost.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"

namespace velmor {
namespace {

constexpr int32_t kTextInset = 3;
constexpr int32_t kIconSize = 16;
constexpr int32_t kIconGap = 5;
constexpr int32_t kRowPadding = 10;
constexpr int32_t kLargeItemFont = 28;
constexpr int32_t kLargeHeadingFont = 29;
constexpr DrawColour kActiveInner = 0xFFFFFF;
constexpr DrawColour kActiveOuter = 0xB85215;

// A plain flag of the UI thread: one drop list at a time in the whole program.
bool g_anyDropped = false;

CStr Trimmed(const CStr& text)
{
    CStr t = text;
    t.Trim();
    return t;
}

}  // namespace

CGrobComboBox::CGrobComboBox(CGrob* parent, CGrobComboListener* listener) : CGrob(parent, true), m_listener(listener)
{
    MeasureRowHeight();
}

void CGrobComboBox::MeasureRowHeight()
{
    CPointV size = Draw_MeasureTextFont(GIDX_GetFont(GetFontIndex()),
                                        u"ABCDEFGHIJKLMNOPQRSTUVWXYX_abcdefghijklmnopqrstuvwxyz_,0123456789", false, 0);
    // Text 16 high gives rows of 26. The height follows the font index at the time of the call, so
    // a font change needs a new measurement.
    m_rowHeight = std::max<int32_t>(size.y, 1) + kRowPadding;
}

bool CGrobComboBox::IsAnyDropped() { return g_anyDropped; }

// ---- items ----

int32_t CGrobComboBox::AddString(const CStr& text, bool heading, bool disabled, int32_t iconId, int32_t data)
{
    CComboItem item;
    item.data = data;
    item.iconId = iconId;
    item.text = text;
    item.heading = heading;
    item.disabled = disabled;
    int32_t index = m_items.Add(item);
    // The first item added to an empty list becomes the selection, even a heading or a disabled
    // one.
    if (m_selected == -1) m_selected = index;
    InvalidateAll();
    return index;
}

int32_t CGrobComboBox::InsertHeading(int32_t position, const CStr& text)
{
    int32_t count = m_items.GetCount();
    if (count == 0) {
        position = 0;
    } else {
        // A heading goes in front of an existing item, so the last index is the limit and a larger
        // position is drawn back to it.
        position = std::clamp(position, 0, count - 1);
    }
    CComboItem item;
    item.text = text;
    item.heading = 1;
    item.disabled = 1;
    m_items.Add(item);
    // The new item is added at the end and swapped down to its place: A B C with position 1 goes A
    // B C H, A B H C, A H B C. A selection at 1 then becomes 2.
    for (int32_t i = count; i > position; --i) std::swap(m_items[i], m_items[i - 1]);
    // The selected item moves down with the rest and stays selected.
    if (m_selected == -1) m_selected = position;
    else if (position <= m_selected) ++m_selected;
    InvalidateAll();
    return position;
}

void CGrobComboBox::ResetContent()
{
    m_items.SetSize(0);
    m_selected = -1;
    InvalidateAll();
}

void CGrobComboBox::SortItems()
{
    m_items.SortByText(&CComboItem::text);
    InvalidateAll();
}

CStr CGrobComboBox::GetItemText(int32_t index) const { return IsValid(index) ? m_items[index].text : CStr(); }
int32_t CGrobComboBox::GetItemData(int32_t index) const { return IsValid(index) ? m_items[index].data : 0; }
bool CGrobComboBox::IsItemHeading(int32_t index) const { return IsValid(index) && m_items[index].heading; }
bool CGrobComboBox::IsItemDisabled(int32_t index) const { return IsValid(index) && m_items[index].disabled; }
int32_t CGrobComboBox::GetItemIcon(int32_t index) const { return IsValid(index) ? m_items[index].iconId : 0; }

// Only the searched text is trimmed; item texts are compared as stored. The first match wins, and
// -1 means none.
int32_t CGrobComboBox::FindString(const CStr& text) const
{
    CStr t = Trimmed(text);
    for (int32_t i = 0; i < m_items.GetCount(); ++i)
        if (m_items[i].text.Compare(t.GetString()) == 0) return i;
    return -1;
}

int32_t CGrobComboBox::FindStringNoCase(const CStr& text) const
{
    CStr t = Trimmed(text);
    for (int32_t i = 0; i < m_items.GetCount(); ++i)
        if (m_items[i].text.CompareNoCase(t.GetString()) == 0) return i;
    return -1;
}

// Headings made by InsertHeading are disabled and so are not found here, while an enabled heading
// from AddString can be.
int32_t CGrobComboBox::FindSelectable(const CStr& text, bool heading) const
{
    CStr t = Trimmed(text);
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        const CComboItem& item = m_items[i];
        if (!item.disabled && (item.heading != 0) == heading && item.text.CompareNoCase(t.GetString()) == 0) return i;
    }
    return -1;
}

int32_t CGrobComboBox::FindItemData(int32_t value) const
{
    for (int32_t i = 0; i < m_items.GetCount(); ++i)
        if (m_items[i].data == value) return i;
    return -1;
}

int32_t CGrobComboBox::SetCurSel(int32_t index)
{
    if (index < -1 || index >= m_items.GetCount() || index == m_selected) return 0;
    m_selected = index;
    InvalidateAll();
    return 1;
}

// ---- appearance ----

void CGrobComboBox::SetTabs(int32_t tabLength)
{
    m_expandTabs = 1;
    m_tabLength = tabLength;
    InvalidateAll();
}

void CGrobComboBox::SetPopupSize(int32_t minWidth, int32_t maxRows)
{
    m_minPopupWidth = minWidth;
    // The drop list divides by the row count and always shows a row.
    m_maxRows = std::max(maxRows, 1);
}

void CGrobComboBox::UseLargeFonts()
{
    SetFontIndex(kLargeItemFont);
    m_headingFont = kLargeHeadingFont;
    MeasureRowHeight();
    InvalidateAll();
}

void CGrobComboBox::SetActiveBorder()
{
    if (m_borderStyle == 2) return;
    m_borderStyle = 2;
    m_borderColour = kActiveInner;
    m_outerBorderColour = kActiveOuter;
    InvalidateAll();
}

int32_t CGrobComboBox::GetItemFontIndex(int32_t index) const
{
    return IsItemHeading(index) ? m_headingFont : GetFontIndex();
}

// ---- painting ----

void CGrobComboBox::PaintItem(CDrawDC& dc, int32_t index, const CRectV& box, bool enabled) const
{
    if (!IsValid(index)) return;
    const CComboItem& item = m_items[index];
    CRectV text = box;
    if (item.iconId) {
        CRectV icon(box.left, box.top, box.left + kIconSize + kIconGap, box.bottom);
        GIDX_DrawIcon(item.iconId, icon, CPointV(kIconSize, kIconSize), dc, enabled);
        text.left = icon.right;
    }
    CTextFormat format;
    format.colour = enabled ? GetTextColour() : GetDisabledTextColour();
    format.verticalCentre = true;
    format.expandTabs = m_expandTabs != 0;
    format.tabLength = m_tabLength;
    Draw_TextFmt(format, GIDX_GetFont(GetItemFontIndex(index)), dc, item.text.GetString(), text);
}

void CGrobComboBox::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    CClipRegion region(&dc, meet);
    // Focus or an open list highlights the box even without hover; hover counts only while
    // enabled.
    if ((m_hover && IsEnabled()) || m_dropped || IsFocus()) {
        Draw_GradientRect(rect, dc, meet, m_gradientTop, m_gradientBottom, kGradientVertical);
    } else {
        DrawColour top, bottom, frame;
        GetColours(top, bottom, frame);
        Draw_FillRect(IsEnabled() ? top : GetColour6(), dc, rect);
    }
    CRectV border(rect.left, rect.top, rect.right - 1, rect.bottom - 1);
    if (m_borderStyle == 2) {
        Draw_FrameRect(1, dc, border, m_outerBorderColour, false);
        border.Deflate(1, 1);
    }
    Draw_FrameRect(1, dc, border, m_borderColour, false);

    if (m_items.IsEmpty()) return;
    CRectV content(rect.left + kTextInset, rect.top, rect.right, rect.bottom);
    // DropDown declines a single item, so no arrow is drawn for it and the text gets the full
    // width.
    if (m_items.GetCount() > 1) {
        int32_t arrowWidth = GIDX_GetImageSize(kArrowImage).x;
        CRectV arrow(content.right - arrowWidth, content.top, content.right, content.bottom);
        GIDX_DrawImage(arrow, kArrowImage, dc, 0, true, false);
        content.right = arrow.left;
    }
    PaintItem(dc, m_selected, content, IsEnabled());
}

// ---- mouse and keys ----

void CGrobComboBox::OnLButtonDown(CGrobMouseEvent& /*event*/) { DropDown(); }

void CGrobComboBox::OnRButtonUp(CGrobMouseEvent& event)
{
    if (m_listener) m_listener->OnComboRButtonUp(this, m_selected, event);
}

void CGrobComboBox::OnMouseMove(CGrobMouseEvent& event)
{
    if (!m_hover) {
        m_hover = 1;
        InvalidateAll();
    }
    event.tooltipText = GetTooltipText();
}

void CGrobComboBox::OnMouseLeave()
{
    m_hover = 0;
    InvalidateAll();
}

void CGrobComboBox::OnMouseWheel(CGrobMouseEvent& event)
{
    // The wheel is turned into an Up or Down key so that it follows the same clamping and skipping
    // as the keyboard.
    CGrobKeyEvent key;
    key.key = int32_t(event.wheelDelta > 0 ? kVkUp : kVkDown);
    OnKeyDown(key);
}

bool CGrobComboBox::OnKeyDown(CGrobKeyEvent& event)
{
    if (event.character) return false;
    int32_t s = m_selected, count = m_items.GetCount();
    int32_t target;
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft:
    case kVkUp: target = s - 1; break;
    case kVkPrior: target = s - m_maxRows; break;
    case kVkNext: target = s + m_maxRows; break;
    case kVkEnd: target = count - 1; break;
    case kVkHome: target = 0; break;
    case kVkRight:
    case kVkDown: target = s + 1; break;
    default: return false;
    }
    // Known keys count as handled even when the selection cannot move.
    if (count == 0) return true;
    // Clamping stops plain moves at the ends: with ten items and m_maxRows 4, page down from 7
    // gives 11, cut to 9.
    target = std::clamp(target, 0, count - 1);
    if (target == s) return true;
    if (m_items[target].disabled) {
        // The search goes on from the disabled target in the direction of travel and wraps round.
        // With item 0 disabled among four, Up from 1 meets 0, wraps to 3 and takes it if enabled.
        // Coming back to s keeps the old selection; n ends the loop when s is -1, which i never
        // equals.
        int32_t step = target > s ? 1 : -1;
        int32_t found = s;
        for (int32_t i = target, n = 0; n < count; ++n) {
            i += step;
            if (i >= count) i = 0;
            if (i < 0) i = count - 1;
            if (i == s) break;
            if (!m_items[i].disabled) {
                found = i;
                break;
            }
        }
        target = found;
    }
    if (target == s) return true;
    m_selected = target;
    if (m_listener) m_listener->OnComboChange(this);
    InvalidateAll();
    return true;
}

// ---- the drop list ----

int32_t CGrobComboBox::DropDown()
{
    // The result is 1 once the list has been shown, whatever was chosen, and 0 when it was not
    // opened.
    if (m_items.GetCount() < 2) return 0;
    CGrobHostWindow* host = GetWindow();
    if (!host || !host->GetWindowId()) return 0;
    const CRectV& r = GetRect();
    // A minimum width of 200 widens the list of a box 120 wide; 0 keeps the box's own width.
    int32_t right = m_minPopupWidth > 0 ? std::max(r.left + m_minPopupWidth, r.right) : r.right;
    if (g_anyDropped) return 0;
    // alive expires with m_life, so after a listener call or the modal list it tells whether the
    // combo still exists. Members must not be touched there until it has been checked.
    std::weak_ptr<int> alive = m_life;
    if (m_listener) m_listener->OnComboDropDown(this);
    if (alive.expired()) return 0;
    // Counted after OnComboDropDown, because the listener may have changed the items there. Four
    // rows of 26 give a height of 107.
    int32_t rows = std::min(m_items.GetCount(), m_maxRows);
    CRectV rect(r.left, r.bottom, right, r.bottom + m_rowHeight * rows + 3);

    g_anyDropped = true;
    m_dropped = 1;
    InvalidateAll();
    // The window id is copied because neither host nor this can be relied on after the modal list.
    WindowId hostWindow = host->GetWindowId(), listWindow = 0;
    {
        CGrobDropList list(hostWindow, this, rect);
        list.DoModal();
        listWindow = list.GetCreatedWindow();
    }
    // Cleared before the check below: the flag belongs to the whole program, and if it stayed set
    // no combo box could open its list again.
    g_anyDropped = false;
    // The focus comes back unless the user gave it to another window.
    if (WindowId focus = Win_GetFocus(); !focus || focus == listWindow) Win_SetFocus(hostWindow);
    if (alive.expired()) return 1;
    m_dropped = 0;
    // Sent on closing without comparing the selection, so a listener must accept an unchanged one.
    if (m_listener) m_listener->OnComboChange(this);
    if (alive.expired()) return 1;
    SetFocus();
    InvalidateAll();
    return 1;
}


}  // namespace velmor
