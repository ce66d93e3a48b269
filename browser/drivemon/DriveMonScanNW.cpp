#include "browser/drivemon/DriveMonScanNW.h"

#include <unistd.h>

#include <algorithm>

#include "browser/monitor/NetScanPipe.h"
#include "platform/folders/Folders.h"
#include "platform/process/Launch.h"

namespace velmor {
namespace {

constexpr int32_t kPollMs = 2000;

bool SameShare(const CStr& a, const CStr& b) { return a.CompareNoCase(b) == 0; }

}  // namespace

CDriveMonScanNW::CDriveMonScanNW(const std::string& helper, const std::vector<std::string>& args, bool startThread)
    : CThreadBase(u"CDriveMonScanNW", false)
{
    // The socket lives in the user-only runtime folder; only the helper started here may
    // talk on it (checked at each connection).
    if (!Folder_MakeRuntime() || !m_server.Listen(NetScanPipe_Path())) return;
    m_helperPid = Process_Start(helper, args);
    if (m_helperPid <= 0) {
        m_server.Close();
        return;
    }
    if (startThread) Start(1);
}

CDriveMonScanNW::~CDriveMonScanNW()
{
    StopAll();
    if (m_conn.IsOpen()) {
        const uint8_t stop = kNetScanStop;
        m_conn.Send(&stop, 1);  // never raises SIGPIPE; a gone helper is not an error
    }
    m_conn.Close();
    m_server.Close();
    if (m_helperPid > 0 && !m_helperEnded) Process_Release(m_helperPid);
}

void CDriveMonScanNW::Accept()
{
    if (!m_server.IsListening()) return;
    CLocalPipe incoming;
    while (m_server.Accept(incoming, 0)) {
        PipePeer peer;
        const bool trusted = !m_conn.IsOpen() && !m_helperEnded && incoming.GetPeer(peer) &&
                             peer.uid == geteuid() && peer.pid == m_helperPid;
        if (trusted) m_conn = std::move(incoming);
        else incoming.Close();  // unread: one connection at a time, and only from our helper
    }
}

void CDriveMonScanNW::Poll()
{
    if (m_helperPid > 0 && !m_helperEnded) {
        int exitCode = 0;
        if (Process_Poll(m_helperPid, exitCode) != 0) m_helperEnded = true;
    }
    Accept();
    if (!m_conn.IsOpen()) return;
    uint8_t buffer[kNetScanReadSize];
    const long n = m_conn.Read(buffer, sizeof buffer, 0);
    if (n > 0) {
        m_held.insert(m_held.end(), buffer, buffer + n);
        Parse();
    }
    const uint8_t keepAlive = kNetScanKeepAlive;
    m_conn.Send(&keepAlive, 1);  // fails silently once the helper has gone
}

void CDriveMonScanNW::Parse()
{
    size_t at = 0;
    while (at < m_held.size()) {
        NetScanRecord record;
        size_t used = 0;
        const NetScanParse result = NetScanPipe_ParseRecord(m_held.data() + at, m_held.size() - at, record, used);
        if (result == NetScanParse::Partial) break;  // completed by the next read
        if (result == NetScanParse::Bad) {
            at = m_held.size();  // an unknown type or an overlong record: the rest is dropped
            break;
        }
        at += used;
        // Names from the helper's side may carry backslashes.
        record.remoteName.Replace(u"\\", u"/");
        OnRecord(record.type, CDriveMonNetNode{record.remoteName, record.displayName, record.provider});
    }
    m_held.erase(m_held.begin(), m_held.begin() + long(at));
}

void CDriveMonScanNW::OnRecord(uint8_t type, CDriveMonNetNode node)
{
    CCritLock lock(m_lock);
    auto known = std::find_if(m_known.begin(), m_known.end(),
                              [&](const CDriveMonNetNode& n) { return SameShare(n.remoteName, node.remoteName); });
    if (type == kNetScanAdded) {
        if (known != m_known.end()) return;
        m_known.push_back(node);
        m_found.push_back(node);
    } else if (type == kNetScanRemoved) {
        if (known == m_known.end()) return;
        m_known.erase(known);
        m_lost.push_back(node);
    }
}

bool CDriveMonScanNW::PopFound(CDriveMonNetNode& node)
{
    CCritLock lock(m_lock);
    if (m_found.empty()) return false;
    node = m_found.back();
    m_found.pop_back();
    return true;
}

bool CDriveMonScanNW::PopLost(CDriveMonNetNode& node)
{
    CCritLock lock(m_lock);
    if (m_lost.empty()) return false;
    node = m_lost.back();
    m_lost.pop_back();
    return true;
}

void CDriveMonScanNW::Tick(ThreadTickCtx& ctx)
{
    Poll();
    ctx.wait = kPollMs;
}

}  // namespace velmor
