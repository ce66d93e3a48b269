// CDdeServer: the open requests of later starts ("open(\"path\")" commands on the instance
// socket), queued for the Mixing Window in arrival order.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "platform/instance/OpenRecords.h"
#include "platform/post/WindowPost.h"

namespace velmor {

// Posted to the server window when commands have arrived; the window calls Dispatch.
inline constexpr uint32_t kMsgDdeExecute = 0x03E8;

class CDdeServer : public COpenRequestHandler {
public:
    CDdeServer(const CStr& application, WindowId window);
    ~CDdeServer() override;
    CDdeServer(const CDdeServer&) = delete;
    CDdeServer& operator=(const CDdeServer&) = delete;

    // The conversation threads: names compare without case; empty names are not served.
    bool OnInitiate(const std::u16string& application, const std::u16string& topic) override;
    // Keeps the command for the UI thread and tells the window.
    void OnExecute(const std::u16string& command) override;

    // UI thread: interprets the commands that arrived, in order. 1 when the message was
    // the server's (whether or not anything was queued), else 0.
    int Dispatch(uint32_t message);
    // 1 when the command was an open command and its path was queued.
    int Execute(const std::u16string& command);
    // The path of open("path"); false for anything else.
    static bool ParseOpen(const std::u16string& command, std::u16string& path);
    // open("path"); false for a path the command cannot carry (one with a '"').
    static bool MakeOpenCommand(const std::u16string& path, std::u16string& command);
    // Queues a path of this start's own command line.
    void QueuePath(const std::u16string& path);

    // A copy of the queued paths.
    std::vector<std::u16string> GetQueue();
    // Hands every queued path to open, in order, and empties the queue; 0 with no opener.
    int OpenQueue(void (*open)(const CStr& path));

private:
    std::u16string m_application;
    std::u16string m_topic;
    WindowId m_window;
    std::mutex m_inboxLock;
    std::deque<std::u16string> m_inbox;
    std::mutex m_queueLock;
    CStrArray m_queue;
};

// The one server of the program (null before the start made it and after it ends).
void DdeServer_Set(CDdeServer* server);
CDdeServer* DdeServer_Get();

// Connected by the main frame once its Mixing Window exists (null: none); opens one
// mix document or archive.
using MixingOpenFile = void (*)(const CStr& path);
void App_SetMixingOpenFile(MixingOpenFile open);
// 1 when queued documents were handed to the Mixing Window; else the queue stays.
int App_OpenQueuedFiles();

}  // namespace velmor
