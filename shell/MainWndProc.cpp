#include "shell/MainWndProc.h"

#include <atomic>

#include "foundation/CommonDialogs.h"
#include "foundation/Log.h"
#include "platform/post/EndRequest.h"
#include "platform/window/WinMessages.h"
#include "shell/CloseGuards.h"
#include "shell/DdeServer.h"
#include "toolkit/WndCore.h"

namespace velmor {
namespace {

std::atomic<bool> g_loopRunning{false};
MainWndAppHook g_appHook = nullptr;  // UI thread only

}  // namespace

void App_SetLoopRunning(bool running) { g_loopRunning = running; }
void MainWnd_SetAppHook(MainWndAppHook hook) { g_appHook = hook; }

intptr_t WndProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kMsgClose:
        // The window itself is never destroyed here: the loop ends on the quit message.
        // A guard that refused a signal's close (its question answered Cancel) keeps the
        // user's work, and the program goes on as before: boxes wait for answers again.
        if (!g_loopRunning) return 0;
        if (App_MayClose()) WinMsg_PostQuit(0);
        else Post_ClearEndRequest();
        return 0;
    case kMsgErrorText:
        // Another thread's error: the text is a constant that outlives the box.
        if (wParam)
            AppMessageBox(window, CStr(reinterpret_cast<const char16_t*>(wParam)), kMbIconError | kMbTaskModal);
        return 0;
    case kMsgInstanceRaise:
        if (Log_IsOn()) Log_Write(1, "WndProc", __LINE__, u"Brought to the front by another start \r\n");
        MainWnd_BringToFront();
        return 0;
    default:
        if (CDdeServer* dde = DdeServer_Get(); dde && dde->Dispatch(message)) {
            if (App_OpenQueuedFiles()) MainWnd_BringToFront();
            return 0;
        }
        if (g_appHook && g_appHook(message, wParam, lParam)) return 0;
        return Win_DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace velmor
