/*
 * Shows a page as its address in centred grey text on white; Navigate stores a new address and
 * asks for a repaint, Refresh only repaints.
 */
#include "web/WebBrowserWidget.h"

#include "toolkit/DrawBasics.h"
#include "toolkit/DrawHelpers.h"

namespace velmor {

CWebBrowserWidget::CWebBrowserWidget(CGrob* parent, const CStr& address) : CGrob(parent, true), m_address(address) {}

bool CWebBrowserWidget::Navigate(const CStr& address)
{
    m_address = address;
    InvalidateAll();
    return true;
}

bool CWebBrowserWidget::Refresh()
{
    InvalidateAll();
    return true;
}

void CWebBrowserWidget::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    // Only the visible part is filled, but the text is laid out in the full rectangle, so a
    // partial repaint does not shift it.
    Draw_FillRect(0xFFFFFF, dc, meet);
    CTextFormat format;
    format.colour = 0x404040;
    format.centre = true;
    format.verticalCentre = true;
    format.endEllipsis = true;
    Draw_TextFmt(format, nullptr, dc, m_address.GetString(), GetRect());
}

}  // namespace velmor
