// One end of a local byte-stream connection: a Unix domain socket standing in for a
// named pipe. Owns its descriptor; writes never raise SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor {

// The process at the other end as the kernel recorded it: the connecting process for a
// server's end, the process that put the socket into listening for a client's end.
struct PipePeer {
    pid_t pid = 0;
    uid_t uid = 0;
};

class CLocalPipe {
public:
    CLocalPipe() = default;
    explicit CLocalPipe(int fd) : m_fd(fd) {}
    ~CLocalPipe() { Close(); }
    CLocalPipe(CLocalPipe&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CLocalPipe& operator=(CLocalPipe&& other) noexcept;
    CLocalPipe(const CLocalPipe&) = delete;
    CLocalPipe& operator=(const CLocalPipe&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

    // Connects to the listening socket at path; false (closed) when there is none.
    bool Connect(const std::string& path);
    bool GetPeer(PipePeer& peer) const;
    // A send that cannot leave within ms gives up with what it has sent.
    bool SetSendTimeout(uint32_t ms);

    // One send of the bytes: the count sent, or -1 (a closed peer included).
    long Send(const void* data, size_t size);
    // Waits up to timeoutMs for bytes and reads at most size of them: the count read;
    // 0 when the peer has closed or the read failed; -1 when nothing came in time.
    long Read(void* buffer, size_t size, int timeoutMs);

private:
    int m_fd = -1;
};

}  // namespace velmor
