/*
 * Moves event calls from any thread to the thread that made the poster. Post queues a call under
 * the lock and wakes the hidden window, whose WindowProc drains the queue through RunQueued. Each
 * queued call is matched by one Release of its event's source, whether it is delivered, cancelled
 * or dropped at destruction.
 */
#include "shell/SpecUiPoster.h"

#include <vector>

#include "mixdoc/SpecObject.h"
#include "platform/post/WindowPost.h"

namespace velmor {

namespace {

constexpr uint32_t kMsgSpecEvents = kMsgUser + 0x1E0;

}  // namespace

CAppSpecPoster::CAppSpecPoster() : m_uiThread(std::this_thread::get_id())
{
    m_window = Win_Create(this, WinRect{0, 0, 1, 1});
}

CAppSpecPoster::~CAppSpecPoster()
{
    std::deque<Call> left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        left.swap(m_queue);
    }
    for (Call& call : left) call.event.source->Release();
    if (m_window) Win_Destroy(m_window);
}

bool CAppSpecPoster::IsUiThread() { return std::this_thread::get_id() == m_uiThread; }

void CAppSpecPoster::Post(CSpecListener* listener, const CSpecEvent& event)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back({listener, event});
        post = !m_posted;
        m_posted = true;
    }
    // One message carries every call queued until it is handled.
    if (post && !Post_Message(m_window, kMsgSpecEvents, 0, 0)) {
        // The call stays queued; clearing the flag lets the next Post try to send a message again.
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted = false;
    }
}

void CAppSpecPoster::Cancel(CSpecListener* listener)
{
    std::vector<CSpecObject*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_queue, [&](const Call& call) {
            if (call.listener != listener) return false;
            dropped.push_back(call.event.source);
            return true;
        });
    }
    // Release runs outside the lock, because m_lock is not recursive and must not be held if a
    // release leads back into the poster.
    for (CSpecObject* source : dropped) source->Release();
}

void CAppSpecPoster::RunQueued()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Cleared before draining, so a call queued meanwhile posts its own message. Clearing it
        // afterwards could strand a call queued just after the last empty check; a surplus message
        // merely finds an empty queue.
        m_posted = false;
    }
    // One call at a time, outside the lock: a call may destroy a listener, which cancels
    // its later calls, or send events of its own.
    for (;;) {
        Call call;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queue.empty()) return;
            call = m_queue.front();
            m_queue.pop_front();
        }
        call.listener->OnSpecEvent(&call.event);
        call.event.source->Release();
    }
}

intptr_t CAppSpecPoster::WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != kMsgSpecEvents) return Win_DefWindowProc(window, message, wParam, lParam);
    RunQueued();
    return 0;
}

}  // namespace velmor
