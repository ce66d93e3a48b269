#include "netscan/NetScan.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "browser/monitor/NetScanPipe.h"
#include "foundation/SysTimer.h"
#include "platform/folders/Folders.h"
#include "platform/fs/Mounts.h"
#include "platform/text/WideText.h"
#include "platform/thread/PlatEvent.h"

namespace velmor {
namespace {

// A send the monitor does not take within this time gives up.
constexpr uint32_t kSendTimeoutMs = 30000;

// A text of the mount table as a record field: well-formed UTF-8 without control
// characters, which would shift the reader's fields.
bool RecordText(const std::string& bytes, CStr& out)
{
    std::u16string text;
    if (bytes.empty() || !Wide_FromUtf8Strict(bytes, text)) return false;
    for (char16_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    out = CStr(text.data(), int(text.size()));
    return true;
}

// "//server/..." names a share of this computer when the server is the host name, or
// its first label, in any case.
bool IsOwnShare(const CStr& remoteName, const CStr& host)
{
    if (host.IsEmpty()) return false;
    int end = remoteName.FindChar(u'/', 2);
    CStr server = remoteName.Mid(2, end < 0 ? remoteName.GetLength() - 2 : end - 2);
    if (server.CompareNoCase(host) == 0) return true;
    int dot = host.FindChar(u'.');
    return dot > 0 && server.CompareNoCase(host.Left(dot)) == 0;
}

// The clock counts whole milliseconds: half of one keeps a difference of seconds from
// falling short of the mark by a rounding.
bool Expired(const NetScanClient& client, double now)
{
    return client.stopMark || now - client.lastKeepAlive + 0.0005 >= kNetScanKeepAliveTimeout;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The connection, only to the client's server process of this user over a socket in a
// folder nobody else can reach.
bool Connect(NetScanClient& client)
{
    client.pipe.Close();
    if (!Folder_IsUserOnly(FolderOf(client.pipePath))) return false;
    if (!client.pipe.Connect(client.pipePath)) return false;
    PipePeer peer;
    if (!client.pipe.GetPeer(peer) || peer.uid != geteuid() || peer.pid != client.serverPid) {
        client.pipe.Close();
        return false;
    }
    client.pipe.SetSendTimeout(kSendTimeoutMs);
    return true;
}

// The pause between passes, measured on the shared clock.
void Pause(PlatEvent& never)
{
    const double until = SysTimer_GetSeconds() + kNetScanPauseMs / 1000.0;
    while (SysTimer_GetSeconds() < until) never.Wait(kNetScanWaitSliceMs);
}

}  // namespace

void NetScan_Run(NetScanClient& client)
{
    if (!Connect(client)) return;
    client.lastKeepAlive = SysTimer_GetSeconds();
    client.stopMark = false;
    NetScan_Rescan(client);
    PlatEvent never(false, false);
    for (;;) {
        if (NetScan_ReadCommands(client)) return;
        Pause(never);
        NetScan_Rescan(client);
    }
}

void NetScan_Close(NetScanClient& client)
{
    client.pipe.Close();
    client.nodes.RemoveAll();
}

int32_t NetScan_Rescan(NetScanClient& client)
{
    for (NetScanNode& node : client.nodes) node.seen = 0;
    NetScan_EnumShares(client);
    for (int32_t i = client.nodes.GetCount() - 1; i >= 0; --i) {
        if (client.nodes[i].seen) continue;
        NetScan_SendRecord(client.nodes[i], client, false);
        client.nodes.RemoveAt(i);
    }
    return 1;
}

void NetScan_EnumShares(NetScanClient& client)
{
    std::vector<MountEntry> mounts;
    if (!Mount_ReadTable(client.mountTable, mounts)) return;
    const CStr host = NetScan_GetComputerName();
    for (const MountEntry& mount : mounts) {
        const std::string share = Mount_ShareName(mount);
        if (share.empty()) continue;
        NetScanNode node;
        if (!RecordText(share, node.remoteName) || !RecordText(mount.mountPoint, node.displayName) ||
            !RecordText(mount.fsType, node.provider))
            continue;
        if (IsOwnShare(node.remoteName, host)) continue;
        if (NetScan_FindNode(client, node.remoteName)) continue;
        // A record the reader could not keep is never sent, so neither is its removal.
        std::vector<uint8_t> bytes;
        if (!NetScanPipe_EncodeRecord(kNetScanAdded, node.remoteName, node.displayName, node.provider, bytes))
            continue;
        node.seen = 1;
        client.nodes.Add(node);
        NetScan_SendRecord(node, client, true);
    }
}

bool NetScan_FindNode(NetScanClient& client, const CStr& remoteName)
{
    for (NetScanNode& node : client.nodes) {
        if (node.remoteName.CompareNoCase(remoteName) == 0) {
            node.seen = 1;
            return true;
        }
    }
    return false;
}

bool NetScan_ReadCommands(NetScanClient& client)
{
    uint8_t bytes[kNetScanReadSize];
    long count;
    // The monitor may stop writing without closing: the wait gives up by the clock.
    while ((count = client.pipe.Read(bytes, sizeof bytes, kNetScanWaitSliceMs)) < 0) {
        if (Expired(client, SysTimer_GetSeconds())) return true;
    }
    const double now = SysTimer_GetSeconds();
    bool keepAlive = false;
    for (long i = 0; i < count; ++i) {
        if (bytes[i] == kNetScanKeepAlive) {
            client.lastKeepAlive = now;
            client.stopMark = false;
            keepAlive = true;
        } else if (bytes[i] == kNetScanStop) {
            client.stopMark = true;
            break;
        }
    }
    return !keepAlive && Expired(client, now);
}

void NetScan_SendRecord(const NetScanNode& node, NetScanClient& client, bool added)
{
    std::vector<uint8_t> bytes;
    if (!NetScanPipe_EncodeRecord(added ? kNetScanAdded : kNetScanRemoved, node.remoteName, node.displayName,
                                  node.provider, bytes))
        return;
    client.pipe.Send(bytes.data(), bytes.size());
}

CStr NetScan_GetComputerName()
{
    static const std::string name = [] {
        char buf[HOST_NAME_MAX + 1] = {};
        return gethostname(buf, sizeof buf - 1) == 0 ? std::string(buf) : std::string();
    }();
    return CStr(name.c_str());
}

}  // namespace velmor
