// COpenFd: a file descriptor closed with its scope.
#pragma once

#include <unistd.h>

namespace velmor {

class COpenFd {
public:
    explicit COpenFd(int fd = -1) : m_fd(fd) {}
    COpenFd(const COpenFd&) = delete;
    COpenFd& operator=(const COpenFd&) = delete;
    ~COpenFd() { Close(); }

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }
    // The close's own result: a write-back error may show only here.
    int Close()
    {
        int result = m_fd >= 0 ? close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

}  // namespace velmor
