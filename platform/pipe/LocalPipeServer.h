// The listening end of a local byte-stream connection: a Unix domain socket at a path
// of a folder the caller has made user-only.
#pragma once

#include <string>

#include "platform/pipe/LocalPipe.h"

namespace velmor {

class CLocalPipeServer {
public:
    CLocalPipeServer() = default;
    ~CLocalPipeServer() { Close(); }
    CLocalPipeServer(const CLocalPipeServer&) = delete;
    CLocalPipeServer& operator=(const CLocalPipeServer&) = delete;

    // Binds and listens at path. A socket left there by an earlier run is replaced;
    // anything else at the path is left alone and the call fails.
    bool Listen(const std::string& path);
    // Waits up to timeoutMs (negative: no limit) for a connection; false when none came.
    // The accepted end does not block: its owner polls it.
    bool Accept(CLocalPipe& pipe, int timeoutMs);
    // Stops listening and removes the socket file.
    void Close();

    bool IsListening() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace velmor
