/*
 * Shows the start-up picture with the version, a status line and the legal notice drawn over it.
 * The constructor sizes and creates the window, and the destructor takes it down, so the splash
 * lasts as long as the object. SetText stores a new status and pumps messages so that it can
 * appear while the caller is still busy.
 */
#include "shell/appstart/SplashWnd.h"

#include "foundation/AppVersion.h"
#include "platform/draw/DrawCursor.h"
#include "platform/draw/DrawDevice.h"
#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawText.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

constexpr DrawColour kVersionColour = 0x00D0850E;  // red 14, green 133, blue 208
constexpr DrawColour kTextColour = 0x00FFFFFF;

CPointV PictureSize()
{
    // The picture is requested before its size is asked for; the returned image itself is not
    // needed.
    GIDX_GetImage(kSplashPicture, false);
    return GIDX_GetImageSize(kSplashPicture);
}

}  // namespace

CSplashWnd::CSplashWnd() : CWndCore(0, 0, 0, CPointV(0, 0), 1, 0)
{
    m_waitCursor = DrawCursor_LoadSystem(kSysCursorWait);
    SetDropShadow(false);
    // The size is known before the window is made, so that the base centres it whole.
    SetClientSizeField(PictureSize());
    Create(true);
    if (GetWindow()) Win_SetCursor(GetWindow(), m_waitCursor);
}

CSplashWnd::~CSplashWnd()
{
    GIDX_UnloadImage(kSplashPicture);
    // The window gives up the wait cursor before the cursor is deleted below.
    if (GetWindow()) Win_SetCursor(GetWindow(), nullptr);
    EndWindow(0);
    if (m_waitCursor) DrawCursor_Delete(m_waitCursor);
}

void CSplashWnd::OnCreate()
{
    m_status.clear();
    CStr notice;
    notice.Format(u"%s\r\nSee \u2018ABOUT\u2019 for more information", kLegalNotice);
    m_second = notice.GetString();
    const CPointV size = PictureSize();
    SetClientSize(size.x, size.y);
}

void CSplashWnd::SetText(const char16_t* text)
{
    // Null counts as empty text, and the status is kept even when there is no window.
    m_status = text ? text : u"";
    if (!GetWindow()) return;
    Win_Invalidate(GetWindow(), nullptr);
    // Invalidating only marks the window; the paint is handled while messages are pumped.
    PumpMessages();
    Win_SetCursor(GetWindow(), m_waitCursor);
}

bool CSplashWnd::OnPaint(CDrawDC& dc, const CRectV& /*rect*/)
{
    WinRect client;
    if (!GetClientRect(client)) return true;
    const CRectV all(client.left, client.top, client.right, client.bottom);
    GIDX_DrawImage(all, kSplashPicture, dc, 0, true, false);

    CFontHolder font(u"Arial", 11, kFontBold);
    DrawDevice* device = dc.GetDC();
    DrawFont* previous = DrawDev_SelectFont(device, font.GetFont());
    DrawDev_SetBkMode(device, kBkTransparent);

    // The text starts 70 pixels above the bottom: in a client area 300 high the version is at 230
    // and the status, 14 lower, at 244.
    DrawRect text{client.left + 20, client.bottom - 70, client.right, client.bottom};
    CStr version;
    version.Format(u"Version %s", FormatVersionShort(GetAppVersion()).GetString());
    DrawDev_SetTextColour(device, kVersionColour);
    DrawDev_DrawText(device, version.GetString(), text, kDtSingleLine | kDtNoPrefix, 0);

    text.top += 14;
    DrawDev_SetTextColour(device, kTextColour);
    // Single-line mode is left out here so that the line breaks between status and notice take
    // effect.
    DrawDev_DrawText(device, m_status + u"\r\n\r\n" + m_second, text, kDtNoPrefix, 0);
    // The earlier font is selected back while the holder's font still exists, so the device is not
    // left with a font whose holder is gone.
    DrawDev_SelectFont(device, previous);
    return true;
}

}  // namespace velmor
