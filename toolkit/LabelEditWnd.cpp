/*
 * Runs a small popup window with an edit control over a list item's label and hands the result to
 * the list. OnCreate builds the control, Reposition finds the label on screen, and Resize fits the
 * window to the text after each change. Closing goes through m_commit: the handlers set it before
 * Close, and OnDestroy reads it to decide what to report. Once m_abandoned is set, the list is no
 * longer called.
 */
#include "toolkit/LabelEditWnd.h"

#include <vector>

#include "foundation/PathText.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinStyle.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobListView.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {

CLabelEditWnd::CLabelEditWnd(WindowId owner, CGrobListView* list, CListItem* item, const CStr& text, bool nameOnly)
    : CWndCore(owner, 0, 0, CPointV(0, 0), 2, 0), m_list(list), m_item(item), m_nameOnly(nameOnly ? 1 : 0),
      m_before(text)
{
    SetDropShadow(false);
    SetClientSizeField(CPointV(40, 20));
}

CLabelEditWnd::~CLabelEditWnd()
{
    Abandon();
}

void CLabelEditWnd::Abandon()
{
    // Set before EndWindow, so that a focus loss or destroy notice during the teardown returns
    // early and does not reach the list.
    m_abandoned = 1;
    m_commit = 0;
    EndWindow(0);
}

CStr CLabelEditWnd::GetEditText() const
{
    WindowId edit = m_edit.GetWindow();
    if (!edit) return CStr();
    intptr_t length = Win_SendMessage(edit, kMsgGetTextLength, 0, 0);
    if (length <= 0) return CStr();
    // The extra element holds the terminating null, which the reported length leaves out.
    std::vector<char16_t> buffer(size_t(length) + 1, 0);
    Win_SendMessage(edit, kMsgGetText, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    return CStr(buffer.data());
}

void CLabelEditWnd::OnCreate()
{
    WinControlParams params;
    params.className = "Edit";
    params.style = kWsChild | kWsVisible | kEsAutoHScroll | kEsCenter;
    params.parent = GetWindow();
    params.controlId = kEditId;
    WindowId made = Win_CreateControl(params);
    if (!made || !m_edit.Attach(GetWindow(), kEditId)) {
        Close(0);
        return;
    }
    // The font has to be fetched before Reposition, since Resize measures the text with it.
    m_font = GIDX_GetFont(m_list->GetFontIndex());
    if (m_font) m_edit.SetFontCopy(m_font->GetFont());
    m_edit.SetText(m_before.GetString());
    m_edit.SetFocus();
    int32_t end = m_before.GetLength();
    if (m_nameOnly) {
        CStr name = m_before;
        // With m_nameOnly the extension stays out of the range: for "track.wav", end drops from 9
        // to 5.
        Path_RemoveExtension(name);
        if (name.GetLength() < end) end = name.GetLength();
    }
    m_edit.SetSel(end);
    Reposition();
}

void CLabelEditWnd::Place()
{
    // An impossible position makes the equality test in Reposition fail, so the window is sized
    // and moved even if the label has not moved.
    m_position = CPointV(INT32_MIN, INT32_MIN);
    Reposition();
}

void CLabelEditWnd::Reposition()
{
    if (!GetWindow() || m_abandoned) return;
    // This may scroll the list, so the item's rectangles are read only afterwards.
    m_list->EnsureVisible(m_item);
    CRectV item = m_list->GetItemRect(m_item);
    CRectV label = m_list->GetLabelRect(item, m_list->GetIconRect(item));
    int32_t listTop = m_list->GetRect().top;
    // A label partly above the list is pushed down to its top edge: a top of 95 in a list starting
    // at 100 moves by 5.
    if (label.top < listTop) label.Offset(0, listTop - label.top);
    if (m_list->IsIconGrid()) {
        label.left = item.left - 2;
        label.right = item.right;
    }
    WinPoint point{label.left, label.top};
    if (!Win_ClientToScreen(GetOwner(), point)) return;
    if (point.x == m_position.x && point.y == m_position.y) return;
    m_position = CPointV(point.x, point.y);
    Resize();
}

void CLabelEditWnd::Resize()
{
    if (!GetWindow()) return;
    CStr text = GetEditText();
    CPointV size = Draw_MeasureTextFont(m_font, text.GetString(), false, 0);
    CRectV window(m_position.x, m_position.y, m_position.x + size.x + 20, m_position.y + size.y + 14);
    if (m_list->IsIconGrid()) {
        int32_t iconWidth = m_list->GetIconRect(CRectV()).Width();
        // Centres a window narrower than the icon: 60 wide under a 96-pixel icon shifts right by
        // 18. The shift is applied to the local rectangle and not to m_position, so it does not
        // add up over repeated calls.
        if (window.Width() < iconWidth) window.Offset((iconWidth - window.Width()) / 2, 0);
    }
    Win_SetWindowRect(GetWindow(), WinRect{window.left, window.top, window.right, window.bottom});
    Win_SetWindowRect(m_edit.GetWindow(), WinRect{2, 2, window.Width() - 2, window.Height() - 2});
    m_edit.Show(true);
}

bool CLabelEditWnd::OnOK()
{
    m_commit = 1;
    Close(1);
    return false;
}

bool CLabelEditWnd::OnCancel()
{
    m_commit = 0;
    Close(0);
    return false;
}

void CLabelEditWnd::OnCtlChange(int32_t id)
{
    if (id == kEditId) Resize();
}

void CLabelEditWnd::OnCtlKillFocus(int32_t id)
{
    if (id != kEditId || m_abandoned) return;
    m_commit = 1;
    Close(1);
}

void CLabelEditWnd::OnDestroy()
{
    m_finished = 1;
    if (m_abandoned) return;
    // Without a commit the list is still told that the editor closed, with changed false and an
    // empty text. Committing the text unchanged also gives changed false.
    CStr text = m_commit ? GetEditText() : CStr();
    bool changed = m_commit && text.Compare(m_before.GetString()) != 0;
    m_list->OnLabelEditorClosed(this, m_item, changed, text);
}

}  // namespace velmor
