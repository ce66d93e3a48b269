/*
 * Moves a parse job through its states and publishes state, progress and paused value as atomics,
 * so that a status display can read them without the job's lock. Preparation opens a progress file
 * whose record sets the first state, steps and reports then write to that file or follow it, and
 * finishing closes it. Writers serialise on m_lock, which has to be re-entrant because locked
 * methods call one another. Two helpers read and replace cache files as a whole.
 */
#include "analysis/ParseJob.h"

#include "analysis/FileSigDb.h"
#include "analysis/ParsingMonitor.h"
#include "foundation/PathText.h"
#include "foundation/SysTimer.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {

std::vector<uint8_t> ParseJob_ReadCacheFile(const CStr& path, int64_t maxBytes)
{
    FsOpenRequest request;
    request.access = kFsAccessRead;
    request.refuseLinks = true;
    const FsOpened opened = Fs_OpenOwned(path.ToUtf8(), request);
    std::vector<uint8_t> bytes;
    if (opened.status != FsStatus::Ok) return bytes;
    const int64_t size = Fs_GetSize(opened.fd);
    // The limit is checked before the buffer is sized, so an oversized file costs no memory. A
    // short read empties the result, and callers never get a partly filled buffer.
    if (size > 0 && size <= maxBytes) {
        bytes.resize(size_t(size));
        if (Fs_ReadAt(opened.fd, bytes.data(), bytes.size(), 0) != bytes.size()) bytes.clear();
    }
    Fs_Close(opened.fd);
    return bytes;
}

// The temporary file is made in the target's own folder and closed before the swap. When writing
// or swapping fails, the temporary file is removed and false is returned.
bool ParseJob_ReplaceCacheFile(const CStr& path, const char* tag, const uint8_t* bytes, size_t size)
{
    std::string temp;
    const FsOpened opened = Fs_CreateTemp(Path_GetFolder(path).ToUtf8(), tag, temp);
    if (opened.status != FsStatus::Ok) return false;
    const bool written = Fs_Write(opened.fd, bytes, size) == size;
    Fs_Close(opened.fd);
    if (!written || !Fs_Replace(temp, path.ToUtf8())) {
        Fs_Remove(temp);
        return false;
    }
    return true;
}

CParseJob::CParseJob(const CStr& path, int32_t kind) : m_path(path), m_kind(kind) {}

CParseJob::~CParseJob() = default;

void CParseJob::SetMonitor(std::unique_ptr<CParsingMonitor> monitor)
{
    // Destroying the old monitor closes its file (and completes a finalising record).
    m_monitor = std::move(monitor);
    // Mirrored into an atomic so that IsRemote needs no lock; without a monitor the job counts as
    // local. Callers hold m_lock.
    m_remote.store(m_monitor && m_monitor->IsRemote(), std::memory_order_release);
}

void CParseJob::Prepare(const CStr& cacheFolder) { OpenMonitor(cacheFolder); }

void CParseJob::Step(double now, uint32_t paused)
{
    // Taken before the arguments are read, so that no other report slips in between and is
    // overwritten by older values.
    CCritLock lock(m_lock);
    UpdateProgress(now, paused, GetState(), GetProgress());
}

void CParseJob::Finish()
{
    CCritLock lock(m_lock);
    // Other states stay as they are: a failed job still reads as failed afterwards, which the
    // worker checks to schedule a retry.
    if (GetState() == kJobFinalising) {
        m_progress.store(100.0f, std::memory_order_relaxed);
        m_state.store(kJobComplete, std::memory_order_release);
    }
    SetMonitor(nullptr);
}

void CParseJob::Report(int32_t state, float progress) { UpdateProgress(SysTimer_GetSeconds(), 0, state, progress); }

bool CParseJob::ResumeOrBegin(const CStr& cacheFolder, const CStr& summaryPath, const std::function<bool()>& loadCache)
{
    if (summaryPath.IsEmpty()) {
        Report(kJobFailed, 0.0f);
        return false;
    }
    OpenMonitor(cacheFolder);
    if (GetState() == kJobResumedComplete) {
        // Another run finished the work: its cache files are used as they are.
        if (loadCache()) {
            CloseMonitor();
            return false;
        }
        // A failed takeover counts as a failure only while the job is local. If the reset finds
        // another owner, the job becomes remote and the final test returns false without reporting
        // an error.
        if (!ResetMonitor() && !IsRemote()) {
            Report(kJobFailed, 0.0f);
            return false;
        }
        if (!IsRemote()) SyncStateFromMonitor();
    }
    return GetState() != kJobFailed && !IsRemote();
}

void CParseJob::CloseMonitor()
{
    CCritLock lock(m_lock);
    SetMonitor(nullptr);
}

void CParseJob::OpenMonitor(const CStr& cacheFolder)
{
    if (m_kind != kParseAudio && m_kind != kParseVideo) return;
    CCritLock lock(m_lock);
    SetMonitor(nullptr);
    // Without a signature the media has no progress file of its own to share: a job of
    // unreadable media fails (and is retried) instead of sharing the all-zero name.
    const MediaSig sig = FileSig_Get(m_path);
    if (!sig.IsValid()) {
        SetState(kJobFailed);
        // No monitor is left here, so the job is local and its next step publishes the failure
        // again, which leads the worker to the retry path.
        return;
    }
    auto monitor = std::make_unique<CParsingMonitor>();
    monitor->Open(sig, cacheFolder, m_kind);
    SetMonitor(std::move(monitor));
    SyncStateFromMonitor();
}

bool CParseJob::ResetMonitor()
{
    CCritLock lock(m_lock);
    if (!m_monitor) return false;
    const bool written = m_monitor->ResetFile();
    m_remote.store(m_monitor->IsRemote(), std::memory_order_release);
    return written;
}

void CParseJob::SyncStateFromMonitor()
{
    CCritLock lock(m_lock);
    if (!m_monitor) return;
    const int32_t state = ParseJob_JobStateOf(m_monitor->GetRecordState());
    // Progress is stored before the state's release store, so a reader that sees a complete state
    // also sees 100.
    m_progress.store(state == kJobComplete || state == kJobResumedComplete ? 100.0f : m_monitor->GetProgress(),
                     std::memory_order_relaxed);
    m_state.store(state, std::memory_order_release);
}

void CParseJob::SetState(int32_t state)
{
    m_progress.store(state == kJobComplete ? 100.0f : 0.0f, std::memory_order_relaxed);
    m_paused.store(0, std::memory_order_relaxed);
    m_state.store(state, std::memory_order_release);
}

void CParseJob::UpdateProgress(double now, uint32_t value, int32_t state, float progress)
{
    CCritLock lock(m_lock);
    if (m_monitor && m_monitor->IsRemote()) {
        // The caller's state and progress are dropped for a remote job; what gets published is
        // read back from the monitor after the update.
        m_monitor->Update(0, 0.0f, 0, now);
        m_progress.store(m_monitor->GetProgress(), std::memory_order_relaxed);
        m_paused.store(m_monitor->GetValue(), std::memory_order_relaxed);
        m_state.store(ParseJob_JobStateOf(m_monitor->GetRecordState()), std::memory_order_release);
        return;
    }
    m_paused.store(value, std::memory_order_relaxed);
    m_progress.store(progress, std::memory_order_relaxed);
    m_state.store(state, std::memory_order_release);
    if (m_monitor) m_monitor->Update(ParseJob_RecordStateOf(state), progress, value, now);
}

CStr CParseJob::GetStatusText() const
{
    CStr text;
    switch (GetState()) {
    case kJobPending: text = u"Pending"; break;
    case kJobComplete: text = u"Complete"; break;
    case kJobFinalising: text = u"Finalising"; break;
    case kJobFailed: {
        // A count of 0 gives "Failure - Retry", 3 gives "Failure - Retry 3" and -1 gives "Failed".
        const int32_t retries = GetRetryCount();
        if (retries == 0) text = u"Failure - Retry";
        else if (retries > 0) text.Format(u"Failure - Retry %d", retries);
        else text = u"Failed";
        break;
    }
    // Running and resumed-complete jobs both land here: 42.5 shows as "42.50%".
    default: text.Format(u"%0.02f%%", double(GetProgress())); break;
    }
    if (IsRemote()) text += u" (R)";
    if (GetPaused()) text += u" (Paused)";
    return text;
}

}  // namespace velmor
