#include "analysis/ParseJob.h"

namespace velmor {

CParseJob::CParseJob(const CStr& path, int32_t kind) : m_path(path), m_kind(kind) {}

float CParseJob::GetProgress()
{
    CCritLock lock(m_lock);
    return m_progress;
}

// The time paces the progress file's writes and polls, which come with the parsing
// monitor; a job without one has no use for it.
void CParseJob::UpdateProgress([[maybe_unused]] double now, uint32_t value, int32_t state, float progress)
{
    CCritLock lock(m_lock);
    m_paused = value;
    m_progress = progress;
    m_state.store(state, std::memory_order_release);
}

CStr CParseJob::GetStatusText()
{
    CCritLock lock(m_lock);
    CStr text;
    switch (GetState()) {
    case kJobPending: text = u"Pending"; break;
    case kJobComplete: text = u"Complete"; break;
    case kJobFinalising: text = u"Finalising"; break;
    case kJobFailed: text = u"Failure - Retry"; break;
    default: text.Format(u"%0.02f%%", double(m_progress)); break;
    }
    if (m_paused) text += u" (Paused)";
    return text;
}

}  // namespace velmor
