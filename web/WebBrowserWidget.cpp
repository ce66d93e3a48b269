#include "web/WebBrowserWidget.h"

#include "toolkit/DrawBasics.h"
#include "toolkit/DrawHelpers.h"

namespace velmor {

CWebBrowserWidget::CWebBrowserWidget(CGrob* parent, const CStr& address) : CGrob(parent, true), m_address(address) {}

namespace {

CStr& HomeAddress()
{
    static CStr address(u"https://www.corvelund.example/software/pc");
    return address;
}

}  // namespace

bool WebBrowser_SetHomeAddress(const CStr& address)
{
    if (address.Find(u"https://") != 0 || address.GetLength() <= 8) return false;
    HomeAddress() = address;
    return true;
}

const CStr& WebBrowser_GetHomeAddress() { return HomeAddress(); }

void CWebBrowserWidget::Navigate(const CStr& address)
{
    m_address = address;
    InvalidateAll();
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
    Draw_FillRect(0xFFFFFF, dc, meet);
    CTextFormat format;
    format.colour = 0x404040;
    format.centre = true;
    format.verticalCentre = true;
    format.endEllipsis = true;
    Draw_TextFmt(format, nullptr, dc, m_address.GetString(), GetRect());
}

}  // namespace velmor
