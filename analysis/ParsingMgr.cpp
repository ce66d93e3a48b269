#include "analysis/ParsingMgr.h"

#include <algorithm>

#include "analysis/ParseEntry.h"
#include "analysis/ParseJob.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FilePath.h"
#include "foundation/SysInfo.h"
#include "platform/dialogs/DialogHost.h"
#include "shell/settings/Registry.h"

namespace velmor {
namespace {

constexpr double kDiskCheckInterval = 5.0;
constexpr int32_t kPausedWaitMs = 250;
const char16_t kRecordName[] = u"Parsing Manager";

CParsingMgr* s_global = nullptr;  // under the parse registry's lock

// What a worker thread keeps: the jobs it steps, each with a reference of its own, and
// whether it still counts among the manager's workers.
struct WorkerState {
    std::vector<CParseJob*> jobs;
    bool counted = true;
};
thread_local WorkerState* t_worker = nullptr;

// Leaves a held section for a while and takes it again, also when the work throws.
struct SectionGap {
    explicit SectionGap(CCritSection& section) : m_section(section) { m_section.Leave(); }
    ~SectionGap() { m_section.Enter(); }
    SectionGap(const SectionGap&) = delete;
    SectionGap& operator=(const SectionGap&) = delete;
    CCritSection& m_section;
};

// One more job in preparation for the scope, also when the preparation throws.
struct PreparingCount {
    explicit PreparingCount(int32_t& count) : m_count(count) { ++m_count; }
    ~PreparingCount() { --m_count; }
    PreparingCount(const PreparingCount&) = delete;
    PreparingCount& operator=(const PreparingCount&) = delete;
    int32_t& m_count;
};

template <class List, class T>
bool RemoveOne(List& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace

// The "Parsing Manager" record: paused, thread count, priority.
struct CParsingMgr::Settings : CSerializeCallback {
    explicit Settings(CParsingMgr& mgr) : m_mgr(mgr) {}
    int Invoke(CBinArchive& archive) override
    {
        CArchiveChunk chunk(archive);
        if (archive.IsStoring()) {
            archive.WriteUInt(uint32_t(m_mgr.m_paused.load()));
            archive.WriteUInt(uint32_t(m_mgr.m_threadCount.load()));
            archive.WriteUInt(uint32_t(m_mgr.m_priority.load()));
        } else {
            const uint32_t paused = archive.ReadUInt();
            const uint32_t threads = archive.ReadUInt();
            const uint32_t priority = archive.ReadUInt();
            // The record is outside input: keep what the manager can run.
            m_mgr.m_paused = paused ? 1 : 0;
            m_mgr.m_threadCount = int32_t(std::clamp<uint32_t>(threads, 1, uint32_t(m_mgr.m_maxThreadCount)));
            m_mgr.m_priority = int32_t(std::clamp<uint32_t>(priority, 1, 5));
        }
        chunk.End();
        return 1;
    }
    CParsingMgr& m_mgr;
};

CParsingMgr::CParsingMgr(const CStr& cacheFolder)
    : CThreadBase(u"CParsingMgr", false), m_settings(std::make_unique<Settings>(*this)), m_cacheFolder(cacheFolder)
{
    const int32_t processors = std::max(1, SysInfo_GetProcessorCount());
    m_defaultThreadCount = processors;
    m_threadCount = processors;
    m_maxThreadCount = std::max(processors, 8);
    Registry_LoadObject(kRecordName, *m_settings);
    m_paused = 0;  // parsing never starts paused
}

CParsingMgr::~CParsingMgr()
{
    StopAll();
    NotifyListeners(nullptr, kParseMgrDestroyed);
    {
        CCritLock lock(m_listLock);
        for (CParseJob* job : m_running) job->Release();
        for (CParseJob* job : m_pending) job->Release();
        m_running.clear();
        m_pending.clear();
    }
    {
        CCritLock lock(m_retryLock);
        for (CParseJob* job : m_retry) job->Release();
        m_retry.clear();
    }
    SaveSettings();
}

CParsingMgr* CParsingMgr::Get()
{
    CCritLock lock(ParseRegistry_GetLock());
    if (s_global) s_global->AddRef();
    return s_global;
}

CParsingMgr* CParsingMgr::Install(CParsingMgr* mgr)
{
    CCritLock lock(ParseRegistry_GetLock());
    CParsingMgr* previous = s_global;
    s_global = mgr;
    return previous;
}

bool CParsingMgr::SaveSettings() { return Registry_SaveObject(*m_settings, kRecordName) == 1; }

bool CParsingMgr::InRunningLocked(CParseJob* job) const
{
    return std::find(m_running.begin(), m_running.end(), job) != m_running.end();
}

bool CParsingMgr::TakeRunningLocked(CParseJob* job)
{
    if (!RemoveOne(m_running, job)) return false;
    job->Release();
    return true;
}

bool CParsingMgr::QueueJob(CParseJob* job)
{
    if (!job) return false;
    CCritLock lock(m_listLock);
    if (job->IsComplete()) return false;
    if (InRunningLocked(job) || std::find(m_pending.begin(), m_pending.end(), job) != m_pending.end()) return true;
    job->AddRef();
    m_pending.push_back(job);
    ++m_totalQueued;
    NotifyListeners(job, kParseJobQueued);
    if (!IsPaused()) StartThreads();
    return true;
}

void CParsingMgr::StartThreads()
{
    CCritLock lock(m_listLock);
    const int32_t wanted = std::min<int32_t>(int32_t(m_pending.size()), GetThreadCount() - m_workers);
    for (int32_t i = 0; i < wanted; ++i) {
        // Counted before it runs, so that its first tick sees itself.
        ++m_workers;
        if (!Start(m_priority.load())) --m_workers;  // dropped; the jobs stay pending
    }
}

int32_t CParsingMgr::GetWorkerCount()
{
    CCritLock lock(m_listLock);
    return m_workers;
}

void CParsingMgr::PromoteJob(CParseJob* job)
{
    CCritLock lock(m_listLock);
    if (RemoveOne(m_pending, job)) m_pending.push_front(job);
}

bool CParsingMgr::HoldsJob(CParseJob* job)
{
    {
        CCritLock lock(m_listLock);
        if (InRunningLocked(job) || std::find(m_pending.begin(), m_pending.end(), job) != m_pending.end()) return true;
    }
    CCritLock lock(m_retryLock);
    return std::find(m_retry.begin(), m_retry.end(), job) != m_retry.end();
}

int32_t CParsingMgr::GetPendingPosition(CParseJob* job)
{
    CCritLock lock(m_listLock);
    const auto found = std::find(m_pending.begin(), m_pending.end(), job);
    return found == m_pending.end() ? -1 : int32_t(found - m_pending.begin());
}

void CParsingMgr::ReorderPending(const std::vector<CParseJob*>& jobs)
{
    CCritLock lock(m_listLock);
    // Only jobs that were pending are kept, each once: the queue's references stay
    // exactly one per job. Pending jobs left out of the list keep their place after.
    std::deque<CParseJob*> order;
    for (CParseJob* job : jobs) {
        if (InRunningLocked(job) || std::find(order.begin(), order.end(), job) != order.end()) continue;
        if (RemoveOne(m_pending, job)) order.push_back(job);
    }
    for (CParseJob* job : m_pending) order.push_back(job);
    m_pending.swap(order);
}

void CParsingMgr::RemoveJob(CParseJob* job)
{
    CCritLock lock(m_listLock);
    if (RemoveOne(m_pending, job)) job->Release();
    TakeRunningLocked(job);
    {
        CCritLock retryLock(m_retryLock);
        if (RemoveOne(m_retry, job)) job->Release();
    }
    NotifyListeners(job, kParseJobLeft);
}

void CParsingMgr::AddListener(CParsingListener* listener)
{
    CCritLock lock(m_listLock);
    CCritLock listenerLock(m_listenerLock);
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) return;
    m_listeners.push_back(listener);
    for (CParseJob* job : m_running) listener->OnParseJobEvent(job, kParseJobQueued);
    for (CParseJob* job : m_pending) listener->OnParseJobEvent(job, kParseJobQueued);
}

void CParsingMgr::RemoveListener(CParsingListener* listener)
{
    CCritLock lock(m_listenerLock);
    RemoveOne(m_listeners, listener);
}

void CParsingMgr::NotifyListeners(CParseJob* job, int32_t type)
{
    CCritLock lock(m_listenerLock);
    for (CParsingListener* listener : m_listeners) listener->OnParseJobEvent(job, type);
}

void CParsingMgr::SetThreadCount(int32_t count)
{
    {
        CCritLock lock(m_settingsLock);
        m_threadCount = std::clamp(count, 1, m_maxThreadCount);
    }
    StartThreads();
}

int32_t CParsingMgr::GetPriority()
{
    CCritLock lock(m_settingsLock);
    return m_priority;
}

void CParsingMgr::SetPriority(int32_t level)
{
    level = std::clamp(level, 1, 5);
    CCritLock lock(m_settingsLock);
    if (m_priority == level) return;
    m_priority = level;
    SetPriorityAll(level);
}

void CParsingMgr::SetPaused(bool paused)
{
    {
        CCritLock lock(m_settingsLock);
        m_paused = paused ? 1 : 0;
    }
    StartThreads();
}

ParseStats CParsingMgr::GetStats()
{
    CCritLock lock(m_listLock);
    ParseStats stats;
    const int32_t pending = int32_t(m_pending.size());
    // A job being prepared is out of the queue and not yet running: it counts as running
    // at 0 %, or the indicator would go away (or read 100 %) while it is prepared.
    const int32_t running = int32_t(m_running.size()) + m_preparing;
    stats.jobs = pending + running;
    stats.paused = m_paused;
    stats.diskLow = m_diskLow;
    if (m_totalQueued > 0) {
        double sum = 0.0;
        for (CParseJob* job : m_running) sum += job->GetProgress();
        const double done = 100.0 * (m_totalQueued - pending) - 100.0 * running + sum;
        stats.progress = float(std::clamp(done / (100.0 * m_totalQueued) * 100.0, 0.0, 100.0));
    }
    return stats;
}

void CParsingMgr::CheckDiskSpace(double now)
{
    // Due jobs are taken out under the retry lock and queued after it: queuing takes the
    // list lock, which comes first in the lock order.
    std::vector<CParseJob*> due;
    {
        CCritLock lock(m_retryLock);
        for (auto it = m_retry.begin(); it != m_retry.end();) {
            if ((*it)->GetNextRetryTime() <= now) {
                due.push_back(*it);
                it = m_retry.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CParseJob* job : due) {
        QueueJob(job);
        job->Release();
    }

    if (now - m_lastDiskCheck < kDiskCheckInterval) return;
    m_lastDiskCheck = now;
    const ParseStats stats = GetStats();
    if (stats.jobs == 0 || IsPaused()) return;
    const bool low = DriveMon_IsDiskSpaceLow(m_cacheFolder);
    m_diskLow = low ? 1 : 0;
    if (!low) return;
    SetPaused(true);
    // No lock of the manager is held here: the box may wait for the user.
    CStr text;
    text.Format(u"Parsing has been halted because available free space on drive %s is running low",
                CFilePathPtr(m_cacheFolder).GetRoot().GetString());
    AppMessageBox(0, text, kMbOk | kMbIconInformation);
}

void CParsingMgr::OnStart(ThreadTickCtx& /*ctx*/) { t_worker = new WorkerState; }

void CParsingMgr::OnStop(ThreadTickCtx& /*ctx*/)
{
    std::unique_ptr<WorkerState> worker(t_worker);
    t_worker = nullptr;
    if (!worker) return;
    for (CParseJob* job : worker->jobs) job->Release();
    if (!worker->counted) return;
    // Stopped from outside rather than run dry.
    CCritLock lock(m_listLock);
    --m_workers;
}

void CParsingMgr::Tick(ThreadTickCtx& ctx) { WorkerLoop(ctx); }

void CParsingMgr::WorkerLoop(ThreadTickCtx& ctx)
{
    if (!t_worker) {  // its start failed
        CCritLock lock(m_listLock);
        --m_workers;
        ctx.stop = 1;
        return;
    }
    std::vector<CParseJob*>& jobs = t_worker->jobs;
    const double now = ctx.now;
    const uint32_t paused = IsPaused() ? 1 : 0;
    bool busy = false;

    for (size_t i = 0; i < jobs.size();) {
        CParseJob* job = jobs[i];
        job->Step(now, paused);
        const int32_t state = job->GetState();
        const bool done = job->IsRemote() ? state == kJobComplete : (state == kJobFinalising || state == kJobComplete);
        bool failed = state == kJobFailed;
        if (done || failed) {
            jobs.erase(jobs.begin() + ptrdiff_t(i));
            job->Finish();
            // A job whose finishing step failed (its cache could not be written) is
            // retried like one that failed while stepping.
            failed = failed || job->IsFailed();
            bool wasRunning;
            {
                CCritLock lock(m_listLock);
                wasRunning = TakeRunningLocked(job);
                NotifyListeners(job, kParseJobLeft);
            }
            // A job removed meanwhile is not retried.
            if (failed && wasRunning) {
                const int32_t retries = job->GetRetryCount();
                if (retries >= 0 && retries < kParseMaxRetries) {
                    job->SetRetryCount(retries + 1);
                    job->SetNextRetryTime(now + kParseRetryDelay);
                    CCritLock lock(m_retryLock);
                    m_retry.push_back(job);  // the thread's reference passes to the list
                    continue;
                }
                job->SetRetryCount(-1);
            }
            job->Release();
            continue;
        }
        {
            CCritLock lock(m_listLock);
            if (!InRunningLocked(job)) {
                jobs.erase(jobs.begin() + ptrdiff_t(i));
                job->Release();
                continue;
            }
        }
        if (job->IsLocal()) busy = true;
        ++i;
    }

    {
        CCritLock lock(m_listLock);
        // A surplus thread (the count was lowered) takes nothing new.
        if (!busy && GetThreadCount() >= m_workers) {
            while (!m_pending.empty()) {
                CParseJob* job = m_pending.front();
                m_pending.pop_front();  // the queue's reference is ours now
                {
                    PreparingCount counted(m_preparing);  // counted down after the lock is back
                    SectionGap gap(m_listLock);
                    job->Prepare(m_cacheFolder);
                }
                if (job->IsComplete()) {
                    NotifyListeners(job, kParseJobLeft);
                    job->Release();
                    continue;
                }
                jobs.push_back(job);
                job->AddRef();
                m_running.push_back(job);
                if (job->IsLocal()) {
                    busy = true;
                    break;
                }
            }
        }
        if (jobs.empty()) {
            // Decided under the list lock, so that a job queued from now on starts a
            // new thread.
            --m_workers;
            t_worker->counted = false;
            if (m_workers == 0) m_totalQueued = int32_t(m_pending.size());
            ctx.stop = 1;
            return;
        }
    }
    ctx.wait = busy && !paused ? 0 : kPausedWaitMs;
}

}  // namespace velmor
