// The test playing the drive monitor: listens on the network-scan socket of the run's
// runtime folder and collects the records the helper sends.
#pragma once

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "browser/monitor/NetScanPipe.h"
#include "platform/folders/Folders.h"
#include "platform/pipe/LocalPipeServer.h"

namespace velmor {

// A record as the tests compare it.
struct SeenRecord {
    int type;
    std::string remote, display, provider;
    bool operator==(const SeenRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SeenRecord& r)
{
    return os << "{" << r.type << " " << r.remote << " | " << r.display << " | " << r.provider << "}";
}

class CTestMonitor {
public:
    bool Listen() { return Folder_MakeRuntime() && m_server.Listen(NetScanPipe_Path()); }
    bool Accept(int timeoutMs) { return m_server.Accept(m_conn, timeoutMs); }
    CLocalPipeServer& Server() { return m_server; }
    CLocalPipe& Conn() { return m_conn; }

    void Send(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> v(bytes);
        m_conn.Send(v.data(), v.size());
    }

    // Command bytes the helper has not read yet.
    int Unread() const
    {
        int n = 0;
        return ioctl(m_conn.Fd(), SIOCOUTQ, &n) == 0 ? n : -1;
    }

    // Reads what has come within timeoutMs and parses the whole records in it.
    void Poll(int timeoutMs)
    {
        uint8_t buf[kNetScanReadSize];
        long n = m_conn.Read(buf, sizeof buf, timeoutMs);
        if (n <= 0) return;
        m_bytes.insert(m_bytes.end(), buf, buf + n);
        NetScanRecord r;
        size_t used = 0;
        while (NetScanPipe_ParseRecord(m_bytes.data(), m_bytes.size(), r, used) == NetScanParse::Record) {
            m_records.push_back({r.type, r.remoteName.ToUtf8(), r.displayName.ToUtf8(), r.provider.ToUtf8()});
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + long(used));
        }
    }

    // Waits in real time, without moving the clock, until count records are held.
    std::vector<SeenRecord> Wait(size_t count, int timeoutMs = 5000)
    {
        for (int waited = 0; m_records.size() < count && waited < timeoutMs; waited += 10) Poll(10);
        return Take();
    }

    std::vector<SeenRecord> Take()
    {
        std::vector<SeenRecord> out;
        out.swap(m_records);
        return out;
    }
    size_t Held() const { return m_records.size(); }

private:
    CLocalPipeServer m_server;
    CLocalPipe m_conn;
    std::vector<uint8_t> m_bytes;
    std::vector<SeenRecord> m_records;
};

}  // namespace velmor
