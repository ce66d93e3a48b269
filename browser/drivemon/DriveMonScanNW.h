// The network scanner: listens on the network-scan socket in the user-only runtime
// folder, starts the helper Drovik with "/NetworkScan", reads the shares it reports as
// found and lost, and keeps it alive with one byte every two seconds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"
#include "platform/pipe/LocalPipeServer.h"

namespace velmor {

// A share as the scanner keeps it.
struct CDriveMonNetNode {
    CStr remoteName;   // "//server/share"
    CStr displayName;
    CStr provider;
};

class CDriveMonScanNW : public CThreadBase {
public:
    // Listens and starts the helper (program and its arguments); the thread polls every
    // two seconds unless startThread is false (tests call Poll themselves). Without a
    // socket or a helper nothing is ever reported.
    CDriveMonScanNW(const std::string& helper, const std::vector<std::string>& args, bool startThread);
    // Stops the thread, sends the stop byte and closes the socket.
    ~CDriveMonScanNW() override;

    bool IsRunning() const { return m_helperPid > 0; }
    pid_t GetHelperPid() const { return m_helperPid; }
    bool IsConnected() const { return m_conn.IsOpen(); }

    // One poll: takes a connection from the helper, reads and parses what it sent, and
    // sends a keep-alive byte.
    void Poll();

    // The last share found or lost; false when there is none. UI thread.
    bool PopFound(CDriveMonNetNode& node);
    bool PopLost(CDriveMonNetNode& node);

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    void Accept();
    void Parse();
    void OnRecord(uint8_t type, CDriveMonNetNode node);

    CCritSection m_lock;  // guards the three lists
    CLocalPipeServer m_server;
    CLocalPipe m_conn;
    pid_t m_helperPid = -1;
    bool m_helperEnded = false;  // its pid may belong to another process now
    std::vector<uint8_t> m_held;  // bytes received and not yet parsed
    std::vector<CDriveMonNetNode> m_known;
    std::vector<CDriveMonNetNode> m_found;
    std::vector<CDriveMonNetNode> m_lost;
};

// Puts a scanner in place of the module's own (null: none); the old one is ended. Tests
// hand it one whose helper plays a script.
void DriveMon_SetScanner(std::unique_ptr<CDriveMonScanNW> scanner);

}  // namespace velmor
