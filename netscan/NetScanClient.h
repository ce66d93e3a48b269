// The network-scan helper's state: its connection to the drive monitor and the shares
// it has reported, in the order it found them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "platform/pipe/LocalPipe.h"

namespace velmor {

// A reported share; the remote name is the key of the list.
struct NetScanNode {
    CStr remoteName;   // "//server/share"
    CStr displayName;  // the mount point
    CStr provider;     // the file-system type: "cifs", "nfs4" ...
    int32_t seen = 0;  // found by the current pass
};

struct NetScanClient {
    CLocalPipe pipe;               // not open without a connection
    double lastKeepAlive = 0;      // seconds of the shared clock
    CGrowArray<NetScanNode> nodes;
    bool stopMark = false;         // a stop byte came after the last keep-alive

    // Where the monitor listens, which process it must be, and the mount table to scan.
    std::string pipePath;
    pid_t serverPid = 0;
    std::string mountTable = "/proc/self/mountinfo";
};

}  // namespace velmor
