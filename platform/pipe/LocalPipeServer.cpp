/*
 * Owns a listening socket together with the file that names it. Listen sets m_fd and m_path only
 * once binding and listening have both worked, and Close uses m_fd to decide whether there is a
 * file to remove. Accept hands each connection over as a CLocalPipe, closing whatever that pipe
 * held before.
 */
#include "platform/pipe/LocalPipeServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor {

bool CLocalPipeServer::Listen(const std::string& path)
{
    Close();
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the socket test even when it leads to
    // a socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool CLocalPipeServer::Accept(CLocalPipe& pipe, int timeoutMs)
{
    if (m_fd < 0) return false;
    pollfd p {m_fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    pipe = CLocalPipe(fd);
    return true;
}

void CLocalPipeServer::Close()
{
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
    m_path.clear();
}

}  // namespace velmor
