#include "toolkit/MsgLoop.h"

#include <string>
#include <vector>

#include "platform/post/EndRequest.h"
#include "platform/window/WinKeys.h"
#include "platform/window/WinMessages.h"
#include "platform/window/WinStyle.h"
#include "toolkit/WndCore.h"

namespace velmor {
namespace {

struct KeyHookEntry {
    KeyHookTarget* target;
    WindowId window;
};

std::vector<KeyHookEntry>& KeyHooks()
{
    static std::vector<KeyHookEntry> hooks;
    return hooks;
}

std::string& ClassName(bool shadow)
{
    static std::string plain, withShadow;
    return shadow ? withShadow : plain;
}

// The innermost program window holding the message window: the window itself, else its
// nearest owner that is one. An owned popup's keys must not end the window under it.
CWndCore* FindWindowOf(WindowId window)
{
    for (int depth = 0; window && depth < 64; ++depth, window = Win_GetOwner(window))
        for (CWndCore* w : WndList_Get())
            if (w->GetWindow() == window) return w;
    return nullptr;
}

}  // namespace

void KeyHook_Add(KeyHookTarget* target, WindowId window)
{
    if (target) KeyHooks().push_back({target, window});
}

void KeyHook_Remove(KeyHookTarget* target)
{
    std::erase_if(KeyHooks(), [target](const KeyHookEntry& e) { return e.target == target; });
}

int MsgLoop_Run(const bool* endFlag)
{
    for (;;) {
        PostedMessage message{};
        int result;
        for (;;) {
            // A modal loop ends on a request to end the program before it takes another
            // message: the close posted after the request is the main loop's. The look
            // comes after the peek, which sees that close only once the request stands.
            if (endFlag) {
                while (!Post_EndRequested() && !WinMsg_Peek(message, false) && !WinMsg_Wait()) {}
                if (Post_EndRequested()) return 2;
            }
            int got = WinMsg_Get(message);
            if (got < 0) {
                result = -1;
                break;
            }
            if (got == 0) {
                result = 2;
                break;
            }
            if (message.message == kMsgKeyDown || message.message == kMsgSysKeyDown) {
                bool consumed = false;
                for (const KeyHookEntry& hook : std::vector<KeyHookEntry>(KeyHooks()))
                    if (Wnd_IsSelfOrOwnerOf(hook.window, message.window) && hook.target->TranslateAccelerator(message)) {
                        consumed = true;
                        break;
                    }
                if (consumed) continue;
            }
            if (message.message == kMsgKeyDown) {
                CWndCore* wnd = FindWindowOf(message.window);
                if (wnd && message.wParam == kVkEscape && wnd->OnCancel()) {
                    result = 2;
                    break;
                }
                if (wnd && message.wParam == kVkReturn && wnd->OnOK()) {
                    result = 1;
                    break;
                }
                if (wnd && message.wParam == kVkF11 && wnd->GetOwner())
                    Post_Message(wnd->GetOwner(), kMsgMenuKeyF11, 0, 0);
            }
            WinMsg_Dispatch(message);
            if (endFlag && *endFlag) {
                result = 2;
                break;
            }
        }
        if (endFlag && *endFlag) return result;
        // A failed get is final: starting over would spin on the same failure.
        if (result == -1) return -1;
        CWndCore* wnd = FindWindowOf(message.window);
        if (!wnd || wnd->IsModal()) return result;
        // Enter accepted by OnOK ends a modeless window with OK, anything else cancels.
        const int32_t end = result == 1 ? 1 : 0;
        if (wnd->IsBusy()) wnd->DeferClose(end);
        else wnd->EndWindow(end);
    }
}

const char* DlgMgr_ClassName(bool dropShadow) { return ClassName(dropShadow).c_str(); }

bool DlgMgr_Init(const char* productName)
{
    std::string product = productName ? productName : "";
    ClassName(false) = product + " Dialog";
    ClassName(true) = product + " Dialog With Drop Shadow";
    uint32_t style = kCsHRedraw | kCsVRedraw | kCsDblClks;
    bool ok = (WinClass_IsRegistered(ClassName(false).c_str()) || WinClass_Register(ClassName(false).c_str(), style));
    ok = ok && (WinClass_IsRegistered(ClassName(true).c_str()) ||
                WinClass_Register(ClassName(true).c_str(), style | kCsDropShadow));
    return ok;
}

void DlgMgr_Kill()
{
    std::vector<CWndCore*> windows = WndList_Get();
    for (CWndCore* w : windows) {
        if (w->IsModal()) w->RequestEnd();
        else if (w->IsBusy()) w->DeferClose(0);
        else w->EndWindow(0);
    }
}

}  // namespace velmor
