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
    // removed, and when folder itself comes or goes (a first sound card plugged in makes
    // it); false when neither it nor its parent can be watched.
    bool Start(const std::string& folder, Callback callback, void* user);
    // Ends the thread; no callback runs after it returns.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();

    int m_notify = -1;
    int m_folderWatch = -1;
    int m_parentWatch = -1;
    std::string m_folder;
    std::string m_name;  // of folder within its parent
    int m_wake = -1;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    std::thread m_thread;
};

}  // namespace velmor
