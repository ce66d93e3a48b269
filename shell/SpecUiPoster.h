// CAppSpecPoster: carries document events sent on worker, audio and video threads to the
// UI listeners on the UI thread, in the order they were sent, through a hidden window's
// posted message. Made and registered on the UI thread at program start.
#pragma once

#include <deque>
#include <mutex>
#include <thread>

#include "mixdoc/SpecListener.h"
#include "platform/window/Window.h"

namespace velmor {

class CAppSpecPoster final : public CSpecUiPoster, public WinProcedure {
public:
    // The calling thread becomes the UI thread.
    CAppSpecPoster();
    CAppSpecPoster(const CAppSpecPoster&) = delete;
    CAppSpecPoster& operator=(const CAppSpecPoster&) = delete;
    // Drops the calls still queued. Unregister it first.
    ~CAppSpecPoster();

    bool IsOpen() const { return m_window != 0; }

    bool IsUiThread() override;
    void Post(CSpecListener* listener, const CSpecEvent& event) override;
    void Cancel(CSpecListener* listener) override;

    // Runs the queued calls now (the posted message does the same).
    void RunQueued();

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    struct Call {
        CSpecListener* listener;
        CSpecEvent event;
    };

    std::thread::id m_uiThread;
    WindowId m_window = 0;
    std::mutex m_lock;
    std::deque<Call> m_queue;
    bool m_posted = false;  // a message is on its way; under the lock
};

}  // namespace velmor
