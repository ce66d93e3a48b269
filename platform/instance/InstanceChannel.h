// The channel between a running instance and a later start: the first instance listens
// on a socket in the user's runtime folder; a later start asks it to come to the front or
// to open files (OpenRecords.h). Only a peer of the same user is heard.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "platform/instance/OpenRecords.h"
#include "platform/pipe/LocalPipeServer.h"

namespace velmor {

// The socket's path in the runtime folder.
std::string Instance_SocketPath();

class CInstanceServer {
public:
    // Called on the channel's own thread, once per raise request.
    using RaiseHandler = void (*)(void* context);

    CInstanceServer() = default;
    ~CInstanceServer() { Stop(); }
    CInstanceServer(const CInstanceServer&) = delete;
    CInstanceServer& operator=(const CInstanceServer&) = delete;

    // Makes the runtime folder (user-only) and serves the socket on a thread. Only the
    // holder of the instance lock may call it: a socket file left by an earlier run is
    // replaced. False when the folder is not the user's alone or the socket cannot be made.
    // Open requests go to openHandler on their conversation's thread (none: refused).
    bool Start(const std::string& path, RaiseHandler handler, void* context,
               COpenRequestHandler* openHandler = nullptr);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

private:
    struct Conversation {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Serve();
    void Answer(CLocalPipe& pipe);
    void StartConversation(CLocalPipe&& pipe, int first);
    void ReapConversations(bool all);

    CLocalPipeServer m_server;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    RaiseHandler m_handler = nullptr;
    void* m_context = nullptr;
    COpenRequestHandler* m_openHandler = nullptr;
    std::list<std::unique_ptr<Conversation>> m_conversations;
};

// Asks the instance listening at path to come to the front. True when it said it will;
// false when nobody listens, the listener is another user's, or no answer came in time.
bool Instance_AskRaise(const std::string& path, int timeoutMs);

}  // namespace velmor
