/*
 * Implements a single-line text field that keeps its own characters, selection, scrolling and
 * caret. Each character carries the pixel offsets of its start and end, which Measure fills in;
 * UpdateCaret then clamps the caret, picks the visible range and works out where the caret is
 * drawn, so inserting or deleting calls for Measure first and UpdateCaret second. Selection bounds
 * are inclusive character indices, whereas the caret is a position from 0 to the length. Typed
 * edits start a countdown that ticks run down before the listener is told, so a quick burst of
 * typing can end in a single call.
 */
#include "toolkit/GrobEdit.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "foundation/clipboard/ClipboardText.h"
#include "platform/draw/DrawText.h"
#include "platform/window/WinKeys.h"
#include "platform/window/Window.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobHost.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

// Letters, digits, punctuation and blanks; no control characters.
bool IsPrintable(char16_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0); }

}  // namespace

CGrobEdit::CGrobEdit(CGrob* parent, CGrobCtrlListener* listener) : CGrob(parent, true), m_listener(listener)
{
    // Paint fills the background with the first colour, or with colour 6 when disabled, and puts
    // colour 7 behind the selection.
    SetColours(GIDX_GetColour(1), GIDX_GetColour(1), GetColour6());
    SetTextColour(GIDX_GetColour(2));
    SetColour7(GIDX_GetColour(3));
    SetColour8(GIDX_GetColour(4));
    SetTransparent(false);
    SetFontIndex(3);
}

CStr CGrobEdit::GetText() const
{
    CStr text;
    for (const EditChar& c : m_chars) text.AppendChar(c.ch);
    return text;
}

// Drops characters outside the allowed set and puts the caret at the start. Measuring without a
// user change means the listener hears nothing of it.
void CGrobEdit::SetText(const CStr& text)
{
    if (text == GetText()) return;
    m_chars.RemoveAll();
    m_mouseSelecting = 0;
    m_selActive = 0;
    m_caret = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text.GetAt(i);
        if (!m_allowed.IsEmpty() && m_allowed.FindChar(c) < 0) continue;
        m_chars.Add(EditChar{c, 0, 0});
    }
    Measure(false);
    UpdateCaret(false);
    InvalidateAll();
}

bool CGrobEdit::IsCharAllowed(char16_t c) const { return m_allowed.IsEmpty() || m_allowed.FindChar(c) >= 0; }

// Both bounds are inclusive and last comes first. SetSel(-1, 0) on five characters selects 0 to 4;
// SetSel(1, 3) selects 1 to 3 with the anchor left at 3. An empty text changes nothing.
void CGrobEdit::SetSel(int32_t last, int32_t first)
{
    int32_t n = m_chars.GetCount();
    if (n == 0) return;
    if (first < 0 || last < 0) first = 0;
    first = std::min(first, n - 1);
    m_selAnchor = m_selStart = first;
    m_selEnd = last < 0 ? n - 1 : std::min(last, n - 1);
    if (m_selEnd < m_selStart) std::swap(m_selStart, m_selEnd);
    m_selActive = 1;
    InvalidateAll();
}

// Reading the pending change also cancels it, so the listener is not told of it later.
bool CGrobEdit::TakePendingChange()
{
    bool pending = m_changeCountdown > 0;
    m_changeCountdown = 0;
    return pending;
}

void CGrobEdit::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    const CRectV& placed = GetRect();
    m_textRect.Set(placed.left + 4, placed.top + 1, placed.right - 4, placed.bottom - 1);
    // The width decides which characters fit, so the visible range is worked out again.
    UpdateCaret(false);
}

void CGrobEdit::Measure(bool userChange)
{
    // The length limit is enforced here by cutting the tail: a character inserted in the middle of
    // a full field pushes out the last one.
    if (m_chars.GetCount() > m_maxLength) m_chars.SetSize(std::max(m_maxLength, 0));
    int32_t n = m_chars.GetCount();
    if (n > 0) {
        std::u16string text;
        text.reserve(size_t(n));
        for (const EditChar& c : m_chars) text += c.ch;
        CDrawDC dc;
        dc.CreateCompatible(nullptr);
        if (CFontHolder* font = GIDX_GetFont(GetFontIndex()); font && font->GetFont()) dc.SelectObject(font->GetFont());
        std::vector<int32_t> widths;
        DrawDev_MeasurePrefixes(dc.GetDC(), text, false, 0, widths);
        // If fewer widths come back than there are characters, the rest become 0, and the maximum
        // below turns them into characters of no width, so offsets never run backwards.
        widths.resize(size_t(n), 0);
        int32_t previous = 0;
        for (int32_t i = 0; i < n; ++i) {
            m_chars[i].start = previous;
            m_chars[i].end = std::max(widths[size_t(i)], previous);
            previous = m_chars[i].end;
        }
    }
    if (userChange) m_changeCountdown = m_changeDelay;
}

// Scrolls no further than the caret needs. Take ten characters of 10 pixels in a field 50 wide:
// with the caret at 10, filling forward from 0 ends at character 4, so the last visible becomes 9
// and filling backward gives 5 as the first. Moving the caret to 3 then makes 3 the first visible
// and 7 the last.
void CGrobEdit::UpdateCaret(bool shift)
{
    const int32_t n = m_chars.GetCount();
    m_caret = std::clamp(m_caret, 0, n);
    if (n == 0) {
        m_firstVisible = m_lastVisible = 0;
    } else {
        const int32_t width = m_textRect.Width();
        auto fits = [&](int32_t first, int32_t last) { return m_chars[last].end - m_chars[first].start <= width; };
        auto fillForward = [&] {
            m_lastVisible = m_firstVisible;
            while (m_lastVisible + 1 < n && fits(m_firstVisible, m_lastVisible + 1)) ++m_lastVisible;
        };
        auto fillBackward = [&] {
            m_firstVisible = m_lastVisible;
            while (m_firstVisible > 0 && fits(m_firstVisible - 1, m_lastVisible)) --m_firstVisible;
        };
        m_firstVisible = std::clamp(m_firstVisible, 0, n - 1);
        if (m_caret < m_firstVisible) m_firstVisible = m_caret;
        m_firstVisible = std::clamp(m_firstVisible, 0, n - 1);
        fillForward();
        // A caret right after the last visible character still counts as in view, since it is
        // drawn at that character's right edge.
        if (m_caret > m_lastVisible + 1) {
            m_lastVisible = m_caret - 1;
            fillBackward();
        } else if (m_lastVisible == n - 1) {
            fillBackward();  // after a deletion at the end the text fills the field again
        }
    }
    // Past the last character there is no start offset to use, so the caret takes the end of the
    // last one.
    int32_t offset = n == 0 ? 0 : (m_caret < n ? m_chars[m_caret].start : m_chars[n - 1].end);
    int32_t firstStart = n == 0 ? 0 : m_chars[m_firstVisible].start;
    m_caretPoint = CPointV(m_textRect.left + offset - firstStart, m_textRect.top + 1);

    if (shift && n > 0) {
        // The caret has already moved when this runs: going from 2 to 3 with Shift makes character
        // 2 the anchor, and going on to 4 selects 2 to 3.
        int32_t before = std::max(m_caret - 1, 0);
        if (!m_selActive) {
            m_selAnchor = m_selStart = m_selEnd = before;
            m_selActive = 1;
        } else {
            m_selStart = std::min(m_selAnchor, before);
            m_selEnd = std::max(m_selAnchor, before);
        }
    }
    m_caretShown = 0;
    // With the caret hidden and no time left, the next tick in a focused field shows it at once.
    m_blinkCountdown = 0;
    InvalidateAll();
}

// The new character has no offsets until Measure runs, and the caret is left for the caller to
// move.
void CGrobEdit::InsertChar(int32_t index, char16_t c)
{
    int32_t n = m_chars.GetCount();
    index = std::clamp(index, 0, n);
    m_chars.SetSize(n + 1);
    for (int32_t i = n; i > index; --i) m_chars[i] = m_chars[i - 1];
    m_chars[index] = EditChar{c, 0, 0};
}

void CGrobEdit::DeleteRange(int32_t first, int32_t last)
{
    first = std::max(first, 0);
    last = std::min(last, m_chars.GetCount() - 1);
    // Runs from the end so that each removal leaves the indices still to be removed unchanged. An
    // empty range removes nothing.
    for (int32_t i = last; i >= first; --i) m_chars.RemoveAt(i);
}

void CGrobEdit::DeleteSelection()
{
    if (!m_selActive) return;
    DeleteRange(m_selStart, m_selEnd);
    // Read before the selection ends; typed text then goes in where the selection began.
    m_caret = m_selStart;
    EndSelection();
    Measure(true);
    UpdateCaret(false);
}

void CGrobEdit::EndSelection()
{
    m_selActive = 0;
    m_mouseSelecting = 0;
    InvalidateAll();
}

// Needs a non-empty text and a valid index. Characters scrolled off to the left give values left
// of the text area.
int32_t CGrobEdit::CharLeft(int32_t index) const
{
    return m_textRect.left + m_chars[index].start - m_chars[m_firstVisible].start;
}

// Looks at visible characters only and gives -1 for a point beside them. The right edge belongs to
// the next character, so neighbours never both match.
int32_t CGrobEdit::CharAtX(int32_t x) const
{
    int32_t n = m_chars.GetCount();
    if (n == 0) return -1;
    for (int32_t i = m_firstVisible; i <= m_lastVisible && i < n; ++i) {
        int32_t left = CharLeft(i);
        if (x >= left && x < left + m_chars[i].end - m_chars[i].start) return i;
    }
    return -1;
}

bool CGrobEdit::CharEventConsumed(char16_t c)
{
    // Control characters are turned away, such as the 0x08 that comes as a character with
    // Backspace; the key branch of OnKeyDown does that work.
    if (!IsPrintable(c)) return false;
    DeleteSelection();
    // A character outside the allowed set still counts as consumed, so it is not offered
    // elsewhere.
    if (!IsCharAllowed(c)) return true;
    InsertChar(m_caret, c);
    ++m_caret;
    Measure(true);
    UpdateCaret(false);
    return true;
}

// Works only while the field has the focus. False hands the key back, as for Enter or Tab, which
// have no case here.
bool CGrobEdit::OnKeyDown(CGrobKeyEvent& event)
{
    if (!m_caretActive) return false;
    bool consumed = true;
    const bool shift = event.shift != 0;
    if (event.character) {
        consumed = CharEventConsumed(char16_t(event.key));
    } else {
        switch (uint32_t(event.key)) {
        case kVkBack:
            if (m_selActive) {
                DeleteSelection();
            } else if (m_caret > 0) {
                // The caret steps back first and then names the character to remove: from 3 it
                // goes to 2 and character 2 is deleted.
                --m_caret;
                DeleteRange(m_caret, m_caret);
                Measure(true);
                UpdateCaret(false);
            }
            break;
        case kVkDelete:
            if (m_selActive) {
                DeleteSelection();
            } else if (m_caret < m_chars.GetCount()) {
                DeleteRange(m_caret, m_caret);
                Measure(true);
                UpdateCaret(false);
            }
            break;
        case kVkEscape: EndSelection(); break;
        case kVkHome:
        case kVkEnd:
        case kVkLeft:
        case kVkUp:
        case kVkRight:
        case kVkDown: {
            // Without Shift a move drops the selection; with Shift it stays and UpdateCaret
            // extends it from the anchor. Up and Down act as Left and Right.
            if (!shift) EndSelection();
            uint32_t key = uint32_t(event.key);
            if (key == kVkHome) m_caret = 0;
            else if (key == kVkEnd) m_caret = m_chars.GetCount();
            else if (key == kVkLeft || key == kVkUp) m_caret = std::max(m_caret - 1, 0);
            else m_caret = std::min(m_caret + 1, m_chars.GetCount());
            UpdateCaret(shift);
            break;
        }
        default: consumed = false; break;
        }
    }
    // A change that is about to be reported waits at least this long after another consumed key,
    // even one that only moves the caret.
    if (consumed && m_changeCountdown > 0) m_changeCountdown = std::max(m_changeCountdown, kKeyFloorMs);
    return consumed;
}

void CGrobEdit::OnLButtonDown(CGrobMouseEvent& event)
{
    EndSelection();
    // A click beside the characters puts the caret at the end; a click on one puts it before that
    // character.
    m_caret = m_chars.GetCount();
    // The hit must be found before UpdateCaret, which may scroll the text away from under the
    // point.
    int32_t hit = CharAtX(event.clientPoint.x);
    if (hit >= 0) m_caret = hit;
    UpdateCaret(false);
    if (hit >= 0) {
        m_mouseSelecting = 1;
        m_selAnchor = hit;
        SetCapture();
    }
}

void CGrobEdit::OnMouseMove(CGrobMouseEvent& event)
{
    if (CGrobHostWindow* window = GetWindow()) Win_SetCursor(window->GetWindowId(), GIDX_GetCursor(kTextCursor));
    const int32_t n = m_chars.GetCount();
    // The text can shrink during a drag, so the anchor is checked against the present length.
    if (event.left && m_mouseSelecting && n > 0 && m_selAnchor < n) {
        int32_t x = event.clientPoint.x;
        // Movement within 3 pixels of the anchor character's left edge selects nothing, so a
        // slightly unsteady click does not mark a character.
        if (std::abs(x - CharLeft(m_selAnchor)) > 3) {
            int32_t hit = CharAtX(x);
            // Past the right of the text the selection runs to the last character, even one out of
            // view; past the left it stops at the first visible one.
            if (hit < 0) hit = x >= CharLeft(m_firstVisible) ? n - 1 : m_firstVisible;
            m_selStart = std::min(m_selAnchor, hit);
            m_selEnd = std::max(m_selAnchor, hit);
            m_selActive = 1;
        } else {
            m_selActive = 0;
        }
        InvalidateAll();
    }
    event.tooltipText = GetTooltipText();
}

void CGrobEdit::OnLButtonUp(CGrobMouseEvent& /*event*/)
{
    if (!m_mouseSelecting) return;
    m_mouseSelecting = 0;
    // The capture may already have been lost by the time the button comes up.
    if (GetCapture()) ReleaseCapture();
}

void CGrobEdit::OnLButtonDblClk(CGrobMouseEvent& /*event*/)
{
    if (m_chars.IsEmpty()) return;
    SetSel(-1, 0);
    // Ends any drag, so that the next mouse move does not shrink the selection of the whole text.
    m_mouseSelecting = 0;
}

void CGrobEdit::BuildContextMenu(CPopupMenu& menu) const
{
    StdCommandIds ids{};
    GetStdCommandIds(ids);
    CStr clip;
    const bool empty = m_chars.IsEmpty();
    const bool canPaste = Clipboard_GetText(clip) != 0;
    menu.AppendItem(ids.undo, u"Undo");
    menu.AppendSeparator();
    menu.AppendItem(ids.cut, u"Cut");
    menu.AppendItem(ids.copy, u"Copy");
    menu.AppendItem(ids.paste, u"Paste");
    menu.AppendItem(ids.del, u"Delete");
    menu.AppendSeparator();
    menu.AppendItem(ids.selectAll, u"Select All");
    // The edit keeps no history; every other entry works whenever it is offered.
    menu.EnableItem(ids.undo, false);
    menu.EnableItem(ids.cut, !empty);
    menu.EnableItem(ids.copy, !empty);
    menu.EnableItem(ids.paste, canPaste);
    // Delete works on the selection alone; cut and copy take the whole text and so need only some
    // text.
    menu.EnableItem(ids.del, m_selActive != 0);
    menu.EnableItem(ids.selectAll, !empty);
}

// The ids are fetched at run time, so they are compared in turn. A command that matches none of
// them does nothing.
void CGrobEdit::RunCommand(int32_t command)
{
    StdCommandIds ids{};
    GetStdCommandIds(ids);
    if (command == ids.paste) {
        CStr clip;
        if (!Clipboard_GetText(clip)) return;
        int32_t cut = clip.GetLength();
        for (int32_t i = 0; i < clip.GetLength(); ++i)
            if (clip.GetAt(i) == u'\r' || clip.GetAt(i) == u'\n') {
                cut = i;
                break;
            }
        // Paste replaces the whole text with the clipboard's first line: "ab", CR, LF, "cd" gives
        // a cut of 2 and leaves "ab".
        SetText(clip.Left(cut));
        // SetText starts no change countdown, so the change is marked separately.
        MarkChanged();
    } else if (command == ids.cut) {
        Clipboard_SetText(GetText());
        m_chars.RemoveAll();
        EndSelection();
        UpdateCaret(false);
        MarkChanged();
    } else if (command == ids.copy) {
        Clipboard_SetText(GetText());
    } else if (command == ids.del) {
        DeleteSelection();
    } else if (command == ids.selectAll) {
        if (!m_chars.IsEmpty()) SetSel(-1, 0);
    }
}

void CGrobEdit::OnRButtonUp(CGrobMouseEvent& event)
{
    CGrobHostWindow* window = GetWindow();
    if (!window) return;
    CPopupMenu menu;
    BuildContextMenu(menu);
    RunCommand(menu.Track(event.screenPoint, window->GetWindowId()));
}

void CGrobEdit::OnTick(const CGrobTickInfo& /*tick*/)
{
    // Runs without the focus too, so a change made just before leaving the field is still
    // reported.
    if (m_changeCountdown > 0) {
        m_changeCountdown -= kTickMs;
        if (m_changeCountdown <= 0) {
            // Cleared before the call, so TakePendingChange returns false if the listener asks.
            m_changeCountdown = 0;
            if (m_listener) m_listener->OnCtrlChanged(this);
        }
    }
    if (m_caretActive) {
        m_blinkCountdown -= kTickMs;
        if (m_blinkCountdown <= 0) {
            m_blinkCountdown = kBlinkMs;
            m_caretShown = !m_caretShown;
            InvalidateAll();
        }
    }
}

void CGrobEdit::OnSetFocus()
{
    m_caretActive = 1;
    m_caretShown = 0;
    m_blinkCountdown = 0;
    InvalidateAll();
}

// Hides the caret but keeps the selection and any pending change.
void CGrobEdit::OnKillFocus()
{
    m_caretActive = 0;
    m_caretShown = 0;
    m_blinkCountdown = 0;
    InvalidateAll();
}

void CGrobEdit::Paint(CDrawDC& dc, const CRectV& clip)
{
    const CRectV& rect = GetRect();
    CRectV meet;
    if (!meet.IntersectionOf(rect, clip)) return;
    if (!IsTransparent()) {
        DrawColour top, bottom, frame;
        GetColours(top, bottom, frame);
        Draw_FillRect(IsEnabled() ? top : GetColour6(), dc, rect);
    }
    Gdip_DrawRoundRect(dc, rect, 1.0f, GIDX_GetColour(5), 25);
    const int32_t n = m_chars.GetCount();
    if (n > 0) {
        // Turns text offsets into window positions. With the text area at 4 and the first visible
        // character starting at 50, a selection from 30 to 70 lies at -16 to 24, and the
        // intersection below trims it to start at 4.
        const int32_t shift = m_textRect.left - m_chars[m_firstVisible].start;
        if (m_selActive && m_selStart < n && m_selEnd < n) {
            CRectV sel(shift + m_chars[m_selStart].start, m_textRect.top, shift + m_chars[m_selEnd].end,
                       m_textRect.bottom);
            CRectV shown;
            if (shown.IntersectionOf(sel, m_textRect)) Draw_FillRect(GetColour7(), dc, shown);
        }
        CStr visible;
        // Only whole visible characters go into the drawn string, so it starts exactly at the text
        // area's left edge.
        for (int32_t i = m_firstVisible; i <= m_lastVisible && i < n; ++i) visible.AppendChar(m_chars[i].ch);
        CTextFormat format;
        format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
        format.verticalCentre = true;
        Draw_TextFmt(format, GIDX_GetFont(GetFontIndex()), dc, visible.GetString(), m_textRect);
    }
    if (m_caretActive && m_caretShown && m_textRect.Width() > 4) {
        dc.SelectPenColor(1, 0x000000, false);
        // The caret point lies one pixel below the top of the text area, so the line ends one
        // pixel above its bottom.
        Draw_Line(m_caretPoint, CPointV(m_caretPoint.x, m_caretPoint.y + m_textRect.Height() - 2), dc);
    }
}

}  // namespace velmor
