// CParseJob: the common part of the jobs that turn one media file (or one text) into
// pre-processed cache data: its kind, its state, its progress, its retries and the
// status text shown for it. Audio and video jobs share their progress with the
// program's other running instances through a progress file (CParsingMonitor).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CParsingMonitor;

// Kinds of job, also the media types that ask for them.
inline constexpr int32_t kParseAudio = 0;
inline constexpr int32_t kParseVideo = 1;
inline constexpr int32_t kParseImage = 2;
inline constexpr int32_t kParseText = 3;

// States.
inline constexpr int32_t kJobPending = 1;
inline constexpr int32_t kJobFailed = 2;
inline constexpr int32_t kJobRunning = 3;
inline constexpr int32_t kJobFinalising = 4;
inline constexpr int32_t kJobResumedComplete = 5;
inline constexpr int32_t kJobComplete = 6;

// A cache file's bytes, read through an owned open (never through a link); empty when the
// file is missing, unreadable, empty or larger than maxBytes.
std::vector<uint8_t> ParseJob_ReadCacheFile(const CStr& path, int64_t maxBytes);
// Writes the bytes beside the file (a temporary name ending in tag) and puts them in its
// place in one step, so that another running program never reads half a file.
bool ParseJob_ReplaceCacheFile(const CStr& path, const char* tag, const uint8_t* bytes, size_t size);

class CParseJob : public CRefObject {
public:
    CParseJob(const CStr& path, int32_t kind);
    ~CParseJob() override;

    // Before the first step (and again at each retry): the base opens the progress file
    // of an audio or video job in the cache folder and takes its state from it.
    virtual void Prepare(const CStr& cacheFolder);
    // One step of work, with the current time and the manager's paused flag. The base
    // publishes the paused flag (and, for a job another instance runs, the owner's
    // progress).
    virtual void Step(double now, uint32_t paused);
    // After the job left the workers: finalising becomes complete and the progress file
    // is closed.
    virtual void Finish();

    int32_t GetKind() const { return m_kind; }
    const CStr& GetPath() const { return m_path; }
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    bool IsFailed() const { return GetState() == kJobFailed; }
    bool IsFinalising() const { return GetState() == kJobFinalising; }
    bool IsResumedComplete() const { return GetState() == kJobResumedComplete; }
    bool IsComplete() const { return GetState() == kJobComplete; }
    // Run by another instance, which owns the progress file.
    bool IsRemote() const { return m_remote.load(std::memory_order_acquire); }
    bool IsLocal() const { return !IsRemote(); }
    float GetProgress() const { return m_progress.load(std::memory_order_relaxed); }
    uint32_t GetPaused() const { return m_paused.load(std::memory_order_relaxed); }

    // 0, then 1 to 10 after that many failures, -1 once the job has failed for good.
    int32_t GetRetryCount() const { return m_retryCount.load(std::memory_order_relaxed); }
    void SetRetryCount(int32_t count) { m_retryCount.store(count, std::memory_order_relaxed); }
    double GetNextRetryTime() const { return m_nextRetryTime; }
    void SetNextRetryTime(double when) { m_nextRetryTime = when; }

    // Opens the progress file (audio and video only); the state follows its record.
    void OpenMonitor(const CStr& cacheFolder);
    // Takes the progress file over as its owner; whether the running record was written.
    bool ResetMonitor();
    // The state from the monitor's record; nothing without a monitor.
    void SyncStateFromMonitor();
    // Progress 100 for complete, else 0; the paused value is cleared.
    void SetState(int32_t state);

    // Publishes a step: the paused value, the state and the progress in percent. A
    // remote job instead follows the progress file.
    void UpdateProgress(double now, uint32_t value, int32_t state, float progress);

    // "Pending", "Complete", "Finalising", "Failure - Retry[ n]", "Failed", else the
    // progress as "%0.02f%%"; then " (R)" for a remote job and " (Paused)" while the
    // published value is non-zero. Read without the job's lock.
    CStr GetStatusText() const;

protected:
    // Closes the progress file (a finalising record is completed first).
    void CloseMonitor();
    // Publishes a state and progress now, unpaused.
    void Report(int32_t state, float progress);
    // The start of a preparation with a summary file: opens the progress file and, when
    // another run finished the work, takes its cache through loadCache or takes the file
    // over. True when this job is to do the work itself; false when it is done, failed
    // (reported) or run by another instance.
    bool ResumeOrBegin(const CStr& cacheFolder, const CStr& summaryPath, const std::function<bool()>& loadCache);

    CCritSection m_lock;

private:
    void SetMonitor(std::unique_ptr<CParsingMonitor> monitor);

    CStr m_path;
    int32_t m_kind;
    std::atomic<int32_t> m_state{kJobPending};
    std::atomic<float> m_progress{0.0f};
    std::atomic<uint32_t> m_paused{0};
    std::atomic<int32_t> m_retryCount{0};
    double m_nextRetryTime = 0.0;
    std::atomic<bool> m_remote{false};
    std::unique_ptr<CParsingMonitor> m_monitor;
};

}  // namespace velmor
