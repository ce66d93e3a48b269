// Posting messages to windows from any thread. Windows are named by ids of the window
// layer; the layer connects itself as the sink when it starts, and a post to an id it
// no longer knows is dropped. The UI thread also publishes the cursor position here.
#pragma once

#include <cstdint>

namespace velmor {

using WindowId = uint64_t;  // 0 names no window

inline constexpr uint32_t kMsgUser = 0x0400;
inline constexpr uint32_t kMsgClockTick = kMsgUser + 2;  // the 10 ms tick of a registered window
inline constexpr uint32_t kMsgErrorText = kMsgUser + 3;  // wParam: a constant text for the main window

struct PostedMessage {
    WindowId window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// The sink returns false when the window is unknown. Null disconnects.
using PostSink = bool (*)(const PostedMessage& message, void* context);
void Post_SetSink(PostSink sink, void* context);

// False when no sink is connected or the window is unknown.
bool Post_Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The program's main window, to which worker threads post error texts.
void Post_SetMainWindow(WindowId window);
WindowId Post_GetMainWindow();

// The cursor position in screen coordinates, published by the UI thread.
void Cursor_Publish(int32_t x, int32_t y);
void Cursor_GetPublished(int32_t& x, int32_t& y);

}  // namespace velmor
