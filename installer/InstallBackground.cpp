/*
 * Runs the installer's backdrop window: it registers the class, creates the window, paints a
 * gradient with the title, and ends the message loop. RegisterClass has to succeed before Create,
 * and ShowMaximized needs the window that Create stored in m_window. From then on WindowProc
 * drives everything: paint messages go to Paint, while a close reaches End only once the flow-done
 * flag is set. An error text message shows its box, raises that flag itself and then ends the run.
 */
#include "installer/InstallBackground.h"

#include <string_view>

#include "engine/display/Display.h"
#include "foundation/Framework.h"
#include "foundation/Str.h"
#include "installer/InstallSkin.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/draw/DrawText.h"
#include "platform/window/WinControls.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdiHolders.h"

namespace velmor {
namespace {

// The window system's default size before the maximised show.
constexpr int32_t kDefaultWidth = 800;
constexpr int32_t kDefaultHeight = 600;

}  // namespace

CInstallBackground::~CInstallBackground()
{
    // Zero after End or a failed Create, so the window is not destroyed a second time. The
    // procedure is detached before the destroy, so that its messages no longer reach an object
    // that is going away.
    if (m_window) {
        Win_RegisterDropTarget(m_window, nullptr);
        Win_SetProcedure(m_window, nullptr);
        Win_Destroy(m_window);
    }
}

bool CInstallBackground::RegisterClass()
{
    // A class that is already registered counts as success, so a repeated call does no harm.
    return WinClass_IsRegistered(kInstallAppName) ||
           WinClass_Register(kInstallAppName, kCsDblClks | kCsHRedraw | kCsVRedraw);
}

WindowId CInstallBackground::Create()
{
    WinCreateParams params;
    params.className = kInstallAppName;
    params.caption = kInstallAppName;
    // A title bar without a window menu: no close button.
    params.style = kWsCaption | kWsThickFrame;
    params.exStyle = kWsExClientEdge | kWsExAcceptFiles;
    params.windowRect = WinRect{0, 0, kDefaultWidth, kDefaultHeight};
    m_window = Win_CreateEx(this, params);
    if (!m_window) return 0;
    Win_EnableCloseItem(m_window, false);
    Win_RegisterDropTarget(m_window, this);
    if (DrawIcon* icon = Install_GetWindowIcon()) {
        Win_SendMessage(m_window, kMsgSetIcon, kIconSmall, reinterpret_cast<intptr_t>(icon));
        Win_SendMessage(m_window, kMsgSetIcon, kIconBig, reinterpret_cast<intptr_t>(icon));
    }
    return m_window;
}

void CInstallBackground::ShowMaximized()
{
    WinRect rect;
    if (!Win_GetWindowRect(m_window, rect)) return;
    const WinRect work = Display_GetBestRect(rect);
    // An empty work area, such as 0,0,0,0, is passed over: the window keeps its present size and
    // is still asked to maximise.
    if (work.right > work.left && work.bottom > work.top) Win_SetWindowRect(m_window, work);
    Win_ShowMaximized(m_window);
}

void CInstallBackground::Paint(WindowId window)
{
    WinRect update, client;
    if (!Win_BeginPaint(window, update) || update.right <= update.left || update.bottom <= update.top) return;
    if (!Win_GetClientRect(window, client)) return;
    DrawDevice* device = Win_BeginDraw(window);
    if (!device) return;
    CDrawDC dc;
    dc.Attach(device);
    const CRectV all(client.left, client.top, client.right, client.bottom);
    const CRectV dirty(update.left, update.top, update.right, update.bottom);
    Draw_GradientRect(all, dc, dirty, kInstallGradientTop, kInstallGradientBottom, kGradientVertical);
    // Bold, height 40, the face the system picks for an empty name; made for this paint.
    CFontHolder font(u"", kInstallTitleHeight, kFontBold);
    if (font.GetFont()) {
        dc.SetBkMode(kBkTransparent);
        dc.SetTextColor(0xFFFFFF);
        dc.SelectObject(font.GetFont());
        DrawRect r{client.left, client.top, client.right, client.bottom};
        // The title's place comes from the text itself: three line breaks and six spaces put it on
        // the fourth line, indented, within the full client area.
        DrawDev_DrawText(device, std::u16string_view(kInstallTitleText), r, kDtEditControl | kDtWordBreak, 8);
    }
    Win_EndDraw(window, dc.Detach(), &update);
}

void CInstallBackground::End(WindowId window)
{
    Win_RegisterDropTarget(window, nullptr);
    Win_Destroy(window);
    // Cleared so that the destructor skips a window that is already gone.
    if (window == m_window) m_window = 0;
    WinMsg_PostQuit(0);
}

intptr_t CInstallBackground::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kMsgPaint:
        Paint(window);
        return 0;
    case kMsgClose:
        if (IsFlowDone()) End(window);
        return 0;
    case kMsgDestroy:
        WinMsg_PostQuit(0);
        return 0;
    case kMsgErrorText: {
        // The worker ran out of memory and ended without closing: tell the user, then end
        // the run instead of waiting for a close that will not come.
        MessageBoxRequest request;
        request.owner = window;
        request.caption = kInstallAppName;
        // The message carries a pointer to UTF-16 text in wParam, which must stay valid until it
        // is converted here; null gives an empty box text.
        request.text = wParam ? CStr(reinterpret_cast<const char16_t*>(wParam)).ToUtf8() : std::string();
        request.style = kMbIconError | kMbSystemModal;
        Dialogs_Host().MessageBox(request);
        // Raised only after the box returns, so a close that arrives while the user is still
        // reading is ignored.
        SetFlowDone();
        End(window);
        return 0;
    }
    default:
        return Win_DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace velmor
