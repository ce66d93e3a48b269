// The network-scan helper's work: it reports the network file systems mounted now to the
// drive monitor as records of shares found and lost, pass after pass, for as long as the
// monitor keeps it alive.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "netscan/NetScanClient.h"

namespace velmor {

inline constexpr uint32_t kNetScanPauseMs = 3000;       // between passes
inline constexpr double kNetScanKeepAliveTimeout = 30;  // seconds without keep-alive that end the run
inline constexpr int kNetScanWaitSliceMs = 20;          // waits look at the shared clock this often

// Connects to the monitor and serves it until it stops the scan or its keep-alives end.
// Returns at once, with nothing sent, when there is no connection: the socket's folder
// must be the user's own, and the listening process the client's server process of
// the same user.
void NetScan_Run(NetScanClient& client);
// Closes the connection and forgets the nodes without further records.
void NetScan_Close(NetScanClient& client);

// One pass: new shares reported as added, the shares no longer mounted reported as
// removed (from the last to the first) and dropped. Always 1.
int32_t NetScan_Rescan(NetScanClient& client);
// Marks the known shares of the client's mount table seen, and adds and reports the
// new ones. Mounts of this computer, and mounts whose texts a record cannot carry
// (control characters, bytes that are not UTF-8, a record past the reader's bound), are
// left out. An unreadable table yields nothing.
void NetScan_EnumShares(NetScanClient& client);
// True, and the node marked seen, when a node has the remote name (case ignored).
bool NetScan_FindNode(NetScanClient& client, const CStr& remoteName);

// Waits for command bytes and reads at most one read's worth: true when the helper must
// stop (a stop byte without a keep-alive before it, or 30 seconds without keep-alive).
bool NetScan_ReadCommands(NetScanClient& client);
// Sends the node's record, added or removed; the result is not examined.
void NetScan_SendRecord(const NetScanNode& node, NetScanClient& client, bool added);

// The host name, read once.
CStr NetScan_GetComputerName();

}  // namespace velmor
