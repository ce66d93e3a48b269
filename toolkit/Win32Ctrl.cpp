/*
 * Wraps one native child control, found by parent and id, and moves, sizes and fonts it through
 * window calls. Attach must come first, since the other calls act on the window it stores. SetSize
 * and SetPos start from Wnd_GetRectInParent, because a child is placed in its parent's client
 * coordinates.
 */
#include "toolkit/Win32Ctrl.h"

#include "platform/draw/DrawObjects.h"
#include "platform/window/WinControls.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {

CWin32Ctrl::~CWin32Ctrl()
{
    // A control still showing the font goes back to its default one rather than keep a
    // font that is gone.
    if (m_font && Win_SendMessage(m_window, kMsgGetFont, 0, 0) == reinterpret_cast<intptr_t>(m_font))
        Win_SendMessage(m_window, kMsgSetFont, 0, 1);
    // Released last, once the control no longer refers to it.
    GdiObj_Release(m_font);
}

WindowId CWin32Ctrl::Attach(WindowId parent, int32_t controlId)
{
    m_parent = parent;
    m_controlId = controlId;
    m_window = Win_GetDlgItem(parent, controlId);
    return m_window;
}

bool CWin32Ctrl::GetClientRect(CRectV& rect) const
{
    WinRect r;
    if (!Win_GetClientRect(m_window, r)) return false;
    rect = CRectV(r.left, r.top, r.right, r.bottom);
    return true;
}

// This is the outer width, borders included; 0 when the window cannot be read.
int32_t CWin32Ctrl::GetWidth() const
{
    WinRect r;
    return Win_GetWindowRect(m_window, r) ? r.right - r.left : 0;
}

int32_t CWin32Ctrl::GetHeight() const
{
    WinRect r;
    return Win_GetWindowRect(m_window, r) ? r.bottom - r.top : 0;
}

bool CWin32Ctrl::SetSize(int32_t width, int32_t height)
{
    CRectV r;
    if (!Wnd_GetRectInParent(*this, r)) return false;
    Win_SetWindowRect(m_window, WinRect{r.left, r.top, r.left + width, r.top + height});
    return Win_Show(m_window, true);
}

// The size is kept: a control at (10,20)-(110,50) moved to (5,5) ends at (5,5)-(105,35).
bool CWin32Ctrl::SetPos(int32_t x, int32_t y)
{
    CRectV r;
    if (!Wnd_GetRectInParent(*this, r)) return false;
    Win_SetWindowRect(m_window, WinRect{x, y, x + r.right - r.left, y + r.bottom - r.top});
    return Win_Show(m_window, true);
}

// Both early returns come before any change, so a failed copy leaves the old font in place.
void CWin32Ctrl::SetFontCopy(const DrawFont* font)
{
    DrawFontSpec spec;
    if (!DrawFont_GetSpec(font, spec)) return;
    DrawFont* copy = DrawFont_Create(spec);
    if (!copy) return;
    GdiObj_Release(m_font);
    Send(kMsgSetFont, reinterpret_cast<uintptr_t>(copy), 1);
    m_font = copy;
}

// The parent is asked of the window itself, not taken from the wrapper's stored one. The rect is
// written only after both corners convert.
bool Wnd_GetRectInParent(const CWin32Ctrl& control, CRectV& rect)
{
    WinRect r;
    if (!Win_GetWindowRect(control.GetWindow(), r)) return false;
    WindowId parent = Win_GetParent(control.GetWindow());
    WinPoint a{r.left, r.top}, b{r.right, r.bottom};
    if (!Win_ScreenToClient(parent, a) || !Win_ScreenToClient(parent, b)) return false;
    rect = CRectV(a.x, a.y, b.x, b.y);
    return true;
}

}  // namespace velmor
