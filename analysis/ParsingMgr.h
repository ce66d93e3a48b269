// CParsingMgr: runs the parse jobs of all media on a pool of worker threads, with a
// pending queue, the list of jobs the workers hold, retries of failed jobs, listeners,
// the user's settings (thread count, priority, paused) and a pause when the cache
// drive runs low.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"
#include "foundation/ThreadBase.h"

namespace velmor {

class CParseJob;

// Notification types.
inline constexpr int32_t kParseJobQueued = 0;
inline constexpr int32_t kParseJobLeft = 1;       // finished, failed or removed
inline constexpr int32_t kParseMgrDestroyed = 2;  // no job

class CParsingListener {
public:
    virtual ~CParsingListener() = default;
    // Called with the manager's listener lock held, possibly its list lock too: never
    // call back into the manager's queue operations from here.
    virtual void OnParseJobEvent(CParseJob* job, int32_t type) = 0;
};

struct ParseStats {
    int32_t jobs = 0;  // pending and running
    int32_t paused = 0;
    int32_t diskLow = 0;
    float progress = 0.0f;  // overall, percent
};

inline constexpr int32_t kParseMaxRetries = 10;
inline constexpr double kParseRetryDelay = 30.0;

class CParsingMgr : public CThreadBase, public CRefObject {
public:
    // Jobs are prepared in the given media cache folder. Loads the "Parsing Manager"
    // record, never paused at start.
    explicit CParsingMgr(const CStr& cacheFolder);
    ~CParsingMgr() override;

    // The global manager with a reference added; null before one is installed.
    static CParsingMgr* Get();
    // Makes the manager the global one (taking over the caller's reference) and hands
    // back the previous one's reference; null uninstalls.
    static CParsingMgr* Install(CParsingMgr* mgr);

    bool QueueJob(CParseJob* job);
    void PromoteJob(CParseJob* job);
    // Whether the job is pending, held by a worker or waiting for a retry: only such a
    // job can still complete.
    bool HoldsJob(CParseJob* job);
    // The job's place in the pending queue (0 first); -1 when it is not pending.
    int32_t GetPendingPosition(CParseJob* job);
    void ReorderPending(const std::vector<CParseJob*>& jobs);
    void RemoveJob(CParseJob* job);

    void AddListener(CParsingListener* listener);
    void RemoveListener(CParsingListener* listener);
    void NotifyListeners(CParseJob* job, int32_t type);

    int32_t GetThreadCount() const { return m_threadCount.load(std::memory_order_relaxed); }
    int32_t GetMaxThreadCount() const { return m_maxThreadCount; }
    int32_t GetDefaultThreadCount() const { return m_defaultThreadCount; }
    void SetThreadCount(int32_t count);
    int32_t GetPriority();
    void SetPriority(int32_t level);
    bool IsPaused() const { return m_paused.load(std::memory_order_relaxed) != 0; }
    void SetPaused(bool paused);
    // Worker threads that are running and not ending.
    int32_t GetWorkerCount();

    ParseStats GetStats();
    // The once-a-second housekeeping: due retries are queued again, and every 5 s the
    // cache drive's free space is checked while there is work.
    void CheckDiskSpace(double now);

    void StartThreads();
    bool SaveSettings();

protected:
    void OnStart(ThreadTickCtx& ctx) override;
    void OnStop(ThreadTickCtx& ctx) override;
    void Tick(ThreadTickCtx& ctx) override;

private:
    struct Settings;
    friend struct Settings;

    bool InRunningLocked(CParseJob* job) const;
    bool TakeRunningLocked(CParseJob* job);
    void WorkerLoop(ThreadTickCtx& ctx);

    std::unique_ptr<Settings> m_settings;
    CStr m_cacheFolder;
    CCritSection m_listLock;
    CCritSection m_listenerLock;
    std::vector<CParsingListener*> m_listeners;
    CCritSection m_settingsLock;
    std::atomic<int32_t> m_diskLow{0};
    std::atomic<int32_t> m_paused{0};
    int32_t m_totalQueued = 0;
    std::atomic<int32_t> m_threadCount;
    int32_t m_maxThreadCount;
    int32_t m_defaultThreadCount;
    std::atomic<int32_t> m_priority{3};
    std::deque<CParseJob*> m_pending;
    std::vector<CParseJob*> m_running;
    CCritSection m_retryLock;
    std::vector<CParseJob*> m_retry;
    double m_lastDiskCheck = -1e300;
    int32_t m_workers = 0;  // under the list lock: started and not yet ending
    int32_t m_preparing = 0;  // under the list lock: taken from the queue, being prepared
};

}  // namespace velmor
