/*
 * Holds the process-wide state that links other threads to the window layer. The sink and waker
 * are changed and called under g_sinkLock; the end flag, main window and cursor are atomics
 * needing no lock. Both callbacks must not call back into functions here that take the lock, since
 * the mutex is not recursive.
 */
#include "platform/post/WindowPost.h"

#include <atomic>
#include <mutex>

#include "platform/post/EndRequest.h"

namespace velmor {
namespace {

std::mutex g_sinkLock;
PostSink g_sink = nullptr;
void* g_sinkContext = nullptr;
void (*g_waker)() = nullptr;  // under g_sinkLock
std::atomic<bool> g_endRequested{false};
std::atomic<WindowId> g_mainWindow{0};
std::atomic<uint64_t> g_cursor{0};

}  // namespace

void Post_SetSink(PostSink sink, void* context)
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = sink;
    g_sinkContext = context;
}

bool Post_Message(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The sink is called under the lock so that it cannot be disconnected mid-call.
    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (!g_sink || window == 0) return false;
    return g_sink(PostedMessage{window, message, wParam, lParam}, g_sinkContext);
}

void Post_RequestEnd()
{
    // Set before the waker runs, so a loop it wakes already finds the request.
    g_endRequested = true;
    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (g_waker) g_waker();
}

bool Post_EndRequested() { return g_endRequested; }
void Post_ClearEndRequest() { g_endRequested = false; }

void Post_SetWaker(void (*wake)())
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_waker = wake;
}

void Post_SetMainWindow(WindowId window) { g_mainWindow.store(window); }
WindowId Post_GetMainWindow() { return g_mainWindow.load(); }

void Cursor_Publish(int32_t x, int32_t y)
{
    // One 64-bit store keeps x and y a matching pair. The uint32_t casts stop a negative y from
    // spilling into x's half: (1, -1) is stored as 0x00000001FFFFFFFF.
    g_cursor.store(uint64_t(uint32_t(x)) << 32 | uint32_t(y));
}

void Cursor_GetPublished(int32_t& x, int32_t& y)
{
    uint64_t v = g_cursor.load();
    x = int32_t(uint32_t(v >> 32));
    y = int32_t(uint32_t(v));
}

}  // namespace velmor
