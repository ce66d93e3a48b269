/*
 * Carries an open request from its arrival to the opening of the file in two stages. OnExecute
 * stores the raw command in an inbox and posts a message; on that message Dispatch parses the
 * waiting commands and puts their paths in a second queue. App_OpenQueuedFiles later empties that
 * queue through the registered callback. Inbox and queue have separate locks, and the server and
 * the callback are reached through atomic globals.
 */
#include "shell/DdeServer.h"

#include <atomic>

namespace velmor {
namespace {

std::atomic<CDdeServer*> g_server{nullptr};
std::atomic<MixingOpenFile> g_openFile{nullptr};

// Global atoms compare without case.
bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Folds ASCII letters only: 'a' (97) becomes 'A' (65), while é and É still differ.
        if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

CDdeServer::CDdeServer(const CStr& application, WindowId window)
    : m_application(application.GetString(), size_t(application.GetLength())), m_topic(u"system"), m_window(window)
{
}

CDdeServer::~CDdeServer()
{
    // Clears the global only if it still points here, so a server registered later stays. The
    // exchange overwrites its first argument on a mismatch, hence the local copy.
    CDdeServer* self = this;
    g_server.compare_exchange_strong(self, nullptr);
}

bool CDdeServer::OnInitiate(const std::u16string& application, const std::u16string& topic)
{
    if (application.empty() || topic.empty()) return false;  // wildcards are not served
    return SameName(application, m_application) && SameName(topic, m_topic);
}

void CDdeServer::OnExecute(const std::u16string& command)
{
    {
        // Stored before the post, so the handler of the message finds the command.
        std::lock_guard<std::mutex> lock(m_inboxLock);
        m_inbox.push_back(command);
    }
    // Made before the main window: posts then go to the window the start made.
    Post_Message(m_window ? m_window : Post_GetMainWindow(), kMsgDdeExecute, 0, 0);
}

int CDdeServer::Dispatch(uint32_t message)
{
    if (message != kMsgDdeExecute) return 0;
    // Drains the whole inbox, so a later message may find it empty and still return 1. The lock is
    // dropped before each Execute, so new commands can arrive meanwhile.
    for (;;) {
        std::u16string command;
        {
            std::lock_guard<std::mutex> lock(m_inboxLock);
            if (m_inbox.empty()) break;
            command = std::move(m_inbox.front());
            m_inbox.pop_front();
        }
        Execute(command);
    }
    return 1;
}

bool CDdeServer::ParseOpen(const std::u16string& command, std::u16string& path)
{
    constexpr std::u16string_view kOpen = u"open(\"";
    // The prefix has 6 characters: in open("C:\a.txt") the closing quote is found at 14, which
    // gives a path of 14 - 6 = 8 characters.
    if (command.size() <= kOpen.size() || command.compare(0, kOpen.size(), kOpen) != 0) return false;
    const size_t quote = command.find(u'"', kOpen.size());
    if (quote == std::u16string::npos) return false;
    path = command.substr(kOpen.size(), quote - kOpen.size());
    return true;
}

bool CDdeServer::MakeOpenCommand(const std::u16string& path, std::u16string& command)
{
    // ParseOpen ends the path at the first quote, so a path containing one could not come back
    // whole.
    if (path.find(u'"') != std::u16string::npos) return false;
    command = u"open(\"" + path + u"\")";
    return true;
}

void CDdeServer::QueuePath(const std::u16string& path)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.Add(CStr(path.c_str(), int(path.size())));
}

int CDdeServer::Execute(const std::u16string& command)
{
    std::u16string path;
    if (!ParseOpen(command, path)) return 0;
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.Add(CStr(path.c_str(), int(path.size())));
    return 1;
}

std::vector<std::u16string> CDdeServer::GetQueue()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    std::vector<std::u16string> copy;
    for (const CStr& path : m_queue) copy.emplace_back(path.GetString(), size_t(path.GetLength()));
    return copy;
}

int CDdeServer::OpenQueue(void (*open)(const CStr& path))
{
    // Taken out before opening: an open may show a message box, whose loop handles the
    // next request and comes back here.
    CStrArray paths;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Without a callback the paths stay queued for a later call.
        if (!open || m_queue.GetCount() == 0) return 0;
        paths.Copy(m_queue);
        m_queue.RemoveAll();
    }
    // Runs unlocked, because std::mutex is not recursive and a nested call takes m_queueLock
    // again.
    for (int32_t i = 0; i < paths.GetCount(); ++i) open(paths[i]);
    return 1;
}

void DdeServer_Set(CDdeServer* server) { g_server = server; }
CDdeServer* DdeServer_Get() { return g_server; }

void App_SetMixingOpenFile(MixingOpenFile open) { g_openFile = open; }

int App_OpenQueuedFiles()
{
    CDdeServer* server = g_server;
    return server ? server->OpenQueue(g_openFile) : 0;
}

}  // namespace velmor
