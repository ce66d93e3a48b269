// The shared message loop of every modeless and modal window, the keyboard-hook list of
// embedded panes, and the module that registers the window classes.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"

namespace velmor {

// An embedded pane that takes keys before the loop handles them.
class KeyHookTarget {
public:
    // True consumes the key message.
    virtual bool TranslateAccelerator(const PostedMessage& message) = 0;

protected:
    ~KeyHookTarget() = default;
};
void KeyHook_Add(KeyHookTarget* target, WindowId window);
void KeyHook_Remove(KeyHookTarget* target);

// 1 when Enter ended it through OnOK, 2 when Esc, the end flag or kMsgQuit did, -1
// when getting a message failed. A modal loop (one with an end flag) also ends with 2 on
// a request to end the program (Post_RequestEnd).
int MsgLoop_Run(const bool* endFlag);

// The class names made from the product name.
const char* DlgMgr_ClassName(bool dropShadow);
bool DlgMgr_Init(const char* productName);
void DlgMgr_Kill();

}  // namespace velmor
