// CYouTubeDownloadConfigFiles: the worker job that fetches the upload configuration once:
// the upload limits document from the configuration server, then the category document,
// both over verified HTTPS; deleting the job cancels a running transfer.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/ThreadBase.h"
#include "foundation/net/InternetSession.h"

namespace velmor {

// Largest document the job accepts; a longer answer fails the transfer.
inline constexpr int64_t kYouTubeMaxDocument = 1024 * 1024;

class CYouTubeDownloadConfigFiles : public CThreadBase, public CInternetSessionCB {
public:
    // Starts the job at once.
    CYouTubeDownloadConfigFiles();
    ~CYouTubeDownloadConfigFiles() override;

    bool IsDone();
    // Whether the last transfer succeeded (meaningful once done).
    bool GetResult();

    bool InternetSessionCB_Progress(int64_t done, int64_t total) override;

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    bool Download(const CStr& url, bool (*parse)(CFileStream*));

    CCritSection m_lock;
    std::atomic<bool> m_cancel{false};  // ends a transfer that sends no progress
    int32_t m_result = 0;
    int32_t m_done = 0;
    int32_t m_stop = 0;
};

// The wait window shown while the UI thread waits for a job: the program start connects
// the application's progress dialog, whose Cancel the wait asks after; without hooks
// nothing is shown and only the time limit ends the wait.
using YouTubeWaitShowFn = void* (*)(const CStr& text, const CStr& title);
using YouTubeWaitCloseFn = void (*)(void* window);
using YouTubeWaitCancelledFn = bool (*)(void* window);
void YouTube_SetWaitDialogHooks(YouTubeWaitShowFn show, YouTubeWaitCloseFn close,
                                YouTubeWaitCancelledFn cancelled = nullptr);

// Runs one job and waits until it is done, cancelled or maxSeconds have passed (then it is
// deleted, which cancels its transfer). The calling thread's window messages are handled
// meanwhile, so the program stays responsive; a second wait started from one of them
// returns false at once. Whether the job finished with success.
bool YouTubeDownload_RunAndWait(double maxSeconds = 90.0);

}  // namespace velmor
