/*
 * Serves one socket for two kinds of talk, told apart by the first byte a peer sends. Serve
 * accepts peers one at a time and Answer deals with raise requests right there, while another
 * first byte can start a conversation on its own thread. m_conversations needs no lock: the
 * serving thread alone touches it until Stop has joined that thread. Instance_AskRaise is the
 * asking side of the raise exchange.
 */
#include "platform/instance/InstanceChannel.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "platform/folders/Folders.h"

namespace velmor {
namespace {

constexpr std::string_view kRaiseRequest = "raise\n";
constexpr std::string_view kRaiseAnswer = "ok\n";
constexpr int kPollMs = 100;
constexpr int kRequestMs = 1000;
constexpr size_t kLineMax = 64;

bool SameUser(const CLocalPipe& pipe)
{
    PipePeer peer;
    return pipe.GetPeer(peer) && peer.uid == geteuid();
}

// One line of at most kLineMax bytes within timeoutMs; false otherwise.
bool ReadLine(CLocalPipe& pipe, std::string& line, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the reads, so a peer sending byte by byte cannot stretch the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    line.clear();
    char buffer[kLineMax];
    while (line.size() < kLineMax) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        const long n = pipe.Read(buffer, kLineMax - line.size(), int(left));
        if (n <= 0) return false;
        line.append(buffer, size_t(n));
        if (line.find('\n') != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::string Instance_SocketPath() { return Folder_Runtime() + "/VelmorPC.app"; }

bool CInstanceServer::Start(const std::string& path, RaiseHandler handler, void* context,
                            COpenRequestHandler* openHandler)
{
    Stop();
    if (!Folder_MakeRuntime()) return false;
    if (!m_server.Listen(path)) return false;
    // Set before the thread starts, since it reads them without a lock; m_stop is cleared only
    // here because Stop() above raised it.
    m_handler = handler;
    m_context = context;
    m_openHandler = openHandler;
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CInstanceServer::Stop()
{
    // The order matters: the flag ends Serve and is also what the conversations were given to
    // watch, the join ends additions to the list, and only then may this thread empty it.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ReapConversations(true);
    m_server.Close();
}

void CInstanceServer::Serve()
{
    while (!m_stop) {
        CLocalPipe pipe;
        ReapConversations(false);
        if (!m_server.Accept(pipe, kPollMs)) continue;
        Answer(pipe);
    }
}

void CInstanceServer::Answer(CLocalPipe& pipe)
{
    if (!SameUser(pipe)) return;
    char first = 0;
    if (pipe.Read(&first, 1, kRequestMs) != 1) return;
    if (first != kRaiseRequest[0]) {
        // An open conversation: served on its own thread so that a slow peer holds up
        // neither the raise requests nor the other conversations.
        if (m_openHandler && m_conversations.size() < size_t(kOpenConversationsMax))
            StartConversation(std::move(pipe), uint8_t(first));
        return;
    }
    std::string line;
    if (!ReadLine(pipe, line, kRequestMs)) return;
    // The byte read to choose the branch goes back in front: 'r' and "aise\n" make the whole
    // request again. Bytes after the newline would make the comparison fail.
    line.insert(line.begin(), first);
    if (line != kRaiseRequest) return;
    if (m_handler) m_handler(m_context);
    pipe.SetSendTimeout(kRequestMs);
    pipe.Send(kRaiseAnswer.data(), kRaiseAnswer.size());
}

void CInstanceServer::StartConversation(CLocalPipe&& pipe, int first)
{
    auto conversation = std::make_unique<Conversation>();
    Conversation* c = conversation.get();
    // The Conversation lives on the heap, so c stays valid while the list changes, until its
    // thread is joined. done is set last, so a reaper that sees it waits only for the thread to
    // return.
    c->thread = std::thread([this, c, first, peer = std::move(pipe)]() mutable {
        OpenRecords_Converse(peer, *m_openHandler, first, &m_stop);
        peer.Close();
        c->done = true;
    });
    m_conversations.push_back(std::move(conversation));
}

void CInstanceServer::ReapConversations(bool all)
{
    for (auto it = m_conversations.begin(); it != m_conversations.end();) {
        // With all set, join also waits for conversations still running.
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = m_conversations.erase(it);
        } else {
            ++it;
        }
    }
}

bool Instance_AskRaise(const std::string& path, int timeoutMs)
{
    CLocalPipe pipe;
    if (!pipe.Connect(path) || !SameUser(pipe)) return false;
    pipe.SetSendTimeout(uint32_t(timeoutMs));
    if (pipe.Send(kRaiseRequest.data(), kRaiseRequest.size()) != long(kRaiseRequest.size())) return false;
    std::string line;
    return ReadLine(pipe, line, timeoutMs) && line == kRaiseAnswer;
}

}  // namespace velmor
