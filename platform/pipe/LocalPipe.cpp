/*
 * Wraps one stream socket descriptor, obtained through Connect on the client's side or handed to
 * the constructor on the server's. An m_fd of -1 means closed, and the calls that use the
 * descriptor test for it first. Send and Read leave the descriptor open when they fail, so the
 * owner decides when to call Close.
 */
#include "platform/pipe/LocalPipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor {

CLocalPipe& CLocalPipe::operator=(CLocalPipe&& other) noexcept
{
    // Without this test, assigning a pipe to itself would close its own descriptor.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void CLocalPipe::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CLocalPipe::Connect(const std::string& path)
{
    Close();
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // Refusing a length equal to the array keeps room for the final NUL, which the zeroed addr
    // supplies.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc;
    do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool CLocalPipe::GetPeer(PipePeer& peer) const
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    return true;
}

bool CLocalPipe::SetSendTimeout(uint32_t ms)
{
    timeval tv {};
    tv.tv_sec = time_t(ms / 1000);
    // 1500 ms becomes 1 s and 500000 us. A value of 0 means no timeout to the kernel, not an
    // immediate one.
    tv.tv_usec = suseconds_t(ms % 1000) * 1000;
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

long CLocalPipe::Send(const void* data, size_t size)
{
    if (m_fd < 0) return -1;
    ssize_t n;
    do n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return long(n);
}

long CLocalPipe::Read(void* buffer, size_t size, int timeoutMs)
{
    if (m_fd < 0) return 0;
    pollfd p {m_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    // An interrupted wait counts as nothing received, so the caller may get -1 before timeoutMs
    // has passed.
    if (ready < 0) return errno == EINTR ? -1 : 0;
    if (ready == 0) return -1;
    ssize_t n;
    do n = ::recv(m_fd, buffer, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
    return long(n);
}

}  // namespace velmor
