// Watches the folder of the sound device nodes and reports when nodes come or go, so
// the audio output can list its devices again.
#pragma once

#include <string>
#include <thread>

namespace velmor {

class CSoundDeviceWatch {
public:
    using Callback = void (*)(void* user);

    // The folder of the system's sound device nodes.
    static constexpr const char* kSoundDeviceFolder = "/dev/snd";

    CSoundDeviceWatch() = default;
    ~CSoundDeviceWatch() { Stop(); }
    CSoundDeviceWatch(const CSoundDeviceWatch&) = delete;
    CSoundDeviceWatch& operator=(const CSoundDeviceWatch&) = delete;

    // Calls callback on a thread of its own whenever an entry of folder is made or
    // removed; false when the folder cannot be watched.
    bool Start(const std::string& folder, Callback callback, void* user);
    // Ends the thread; no callback runs after it returns.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();

    int m_notify = -1;
    int m_wake = -1;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    std::thread m_thread;
};

}  // namespace velmor
