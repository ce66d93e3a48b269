// CAppUpdateDownload: fetches a program update on a worker thread of its own in two
// phases: the request and its headers first, so that the dialog can skip a transfer of a
// file it already has, then the body into the file the dialog names. Polled, never posting.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"
#include "foundation/net/InternetSession.h"

namespace velmor {

// Largest body taken when the server names no length.
inline constexpr int64_t kAppUpdateMaxUnsized = int64_t(2) << 30;

class CAppUpdateDownload : public CThreadBase, public CInternetSessionCB {
public:
    // Starts the thread, which sends the request at once. Only https addresses are
    // fetched: any other fails like a refused request.
    explicit CAppUpdateDownload(const CStr& url);
    // Ends a wait for Start or a running transfer and joins the thread.
    ~CAppUpdateDownload() override;

    // Whether the headers are known; the outputs are written only then. A missing
    // Content-Length or Last-Modified reads 0.
    int32_t GetRemoteInfo(int64_t& contentLength, FileTime& lastModified);
    // Reads the body into path (made anew, the user's own). 1.
    int32_t Start(const CStr& path);
    int64_t GetBytesDone();
    // 0 while the size is unknown.
    float GetPercent();
    int32_t IsFinished();
    int32_t Succeeded();

    bool InternetSessionCB_Progress(int64_t done, int64_t total) override;

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    bool Transfer(CInternetSession& session);

    CCritSection m_lock;
    const CStr m_url;
    CStr m_localPath;
    int32_t m_headerReady = 0;
    int64_t m_contentLength = 0;
    FileTime m_lastModified = 0;
    std::atomic<int32_t> m_abort{0};  // the wait and the transfer read these two without the lock
    std::atomic<int32_t> m_start{0};
    std::atomic<bool> m_cancel{false};  // ends a transfer that stalls between pieces
    int32_t m_success = 0;
    int32_t m_finished = 0;
    int64_t m_bytesTotal = 0;
    int64_t m_bytesDone = 0;
};

// The file name an update address gives: its last part without query or fragment;
// one that is not made only of letters, digits, ".", "-" and "_", or that starts with
// ".", becomes "VelmorPC-update.tar".
CStr AppUpdate_FileNameOf(const CStr& url);

}  // namespace velmor
