// CParseJob: the common part of the jobs that turn one media file (or one text) into
// pre-processed cache data: its kind, its state, its progress and the status text shown
// for it. The parsing workers publish each step through UpdateProgress.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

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

class CParseJob : public CRefObject {
public:
    CParseJob(const CStr& path, int32_t kind);

    int32_t GetKind() const { return m_kind; }
    const CStr& GetPath() const { return m_path; }
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    bool IsFailed() const { return GetState() == kJobFailed; }
    bool IsFinalising() const { return GetState() == kJobFinalising; }
    bool IsResumedComplete() const { return GetState() == kJobResumedComplete; }
    bool IsComplete() const { return GetState() == kJobComplete; }
    float GetProgress();

    // Publishes a step: the paused value, the state and the progress in percent.
    void UpdateProgress(double now, uint32_t value, int32_t state, float progress);

    // "Pending", "Complete", "Finalising", "Failure - Retry", else the progress as
    // "%0.02f%%"; " (Paused)" while the published value is non-zero.
    CStr GetStatusText();

protected:
    CCritSection m_lock;

private:
    CStr m_path;
    int32_t m_kind;
    std::atomic<int32_t> m_state{kJobPending};
    float m_progress = 0.0f;
    uint32_t m_paused = 0;
};

}  // namespace velmor
