/*
 * Routes the source audio of one item through whichever of three engines is active, all built over
 * the same output buffer. UpdateContext picks the engine and resets it when playback breaks off or
 * turns round, SetPitch passes on tempo and pitch, Process feeds source frames and ReadOutput
 * drains the result. The choice held in m_engine steers the later calls, and m_params carries the
 * media range, direction, tempo and pitch to the soloist.
 */
#include "analysis/SyntMgr.h"

#include <algorithm>

#include "analysis/LibStretcher.h"
#include "foundation/Log.h"
#include "foundation/RefObject.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/ResampleStage.h"

namespace velmor {
namespace {

constexpr int32_t kResetLogLevel = 4;
constexpr int32_t kLogLevel = 5;

// NaN is the only value unequal to itself; it becomes tempo 1, while 0 is raised to 0.1.
float ClampTempo(float tempo) { return tempo == tempo ? std::clamp(tempo, 0.1f, 10.0f) : 1.0f; }

}  // namespace

CSyntMgr::CSyntMgr()
{
    m_input = MemMgr_GetAudioBuffer(kChannels, kRate, kInputFrames, false);
    try {
        m_output = MemMgr_GetAudioBuffer(kChannels, kRate, kOutputFrames, false);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the first buffer
        // has to be handed back here.
        RefPtr_Release(m_input);
        throw;
    }
    m_resampler = std::make_unique<CResampleStage>(kChannels, m_output);
    m_soloist = std::make_unique<CSoloist>(*m_input, *m_output);
}

CSyntMgr::~CSyntMgr() { Release(); }

void CSyntMgr::Release()
{
    // The engines go first because they were built over the two buffers released below.
    m_library.reset();
    m_soloist.reset();
    m_resampler.reset();
    m_context = nullptr;
    m_engine = kSyntEngineResample;
    RefPtr_Release(m_input);
    RefPtr_Release(m_output);
}

// Two straight lines that meet at 50: 25 gives (0.5 + 1) * 0.5 = 0.75, and 75 gives 25 * 0.02 + 1
// = 1.5. NaN leaves the pitch unchanged.
float CSyntMgr::PitchFromPercent(float percent)
{
    if (!(percent == percent)) return 1.0f;
    if (percent < 0.0f) return 0.5f;
    if (percent < 50.0f) return (percent * 0.02f + 1.0f) * 0.5f;
    if (percent < 100.0f) return (percent - 50.0f) * 0.02f + 1.0f;
    return 2.0f;
}

void CSyntMgr::SelectEngine(int32_t engine)
{
    if (engine == kSyntEngineLibrary && !m_library && m_output) {
        auto library = std::make_unique<CLibStretcher>(*m_output);
        if (library->Create()) {
            m_library = std::move(library);
        } else {
            Log_Write(kLogLevel, "CSyntMgr::SelectEngine", __LINE__, u"Stretcher not created, resampling instead");
        }
    }
    // Keeps the rule that the library engine is active only while m_library exists; SetPitch,
    // GetBufferedFrames and ProcessKit use the pointer untested because of it.
    if (engine == kSyntEngineLibrary && !m_library) engine = kSyntEngineResample;
    m_engine = engine;
}

bool CSyntMgr::UpdateContext(const SyntContext* context)
{
    if (!context) {
        m_context = nullptr;
        return true;
    }
    bool change = false;
    // The engine is compared as well as the pointer, since the same context can be altered in
    // place. m_last holds the engine asked for, not the fallback, so a stretcher that failed is
    // not tried again on every block.
    if (context != m_context || context->engine != m_last.engine) {
        m_context = context;
        SelectEngine(context->engine);
        change = true;
    }
    if (context->blockStart != m_last.blockEnd || (context->reverse != 0) != (m_last.reverse != 0)) change = true;
    m_last = *context;
    m_params.marks = context->marks;
    m_params.mediaStart = context->mediaStart;
    m_params.mediaEnd = context->mediaEnd;
    m_params.blockStart = context->blockStart;
    m_params.reverse = context->reverse;
    // The resets come after m_params is filled, because the soloist restarts from those values.
    if (change) {
        if (m_library) m_library->Reset(context->blockStart);
        if (m_resampler) m_resampler->Reset(context->blockStart);
        if (m_soloist) m_soloist->Reset(m_params);
        Log_Write(kResetLogLevel, "CSyntMgr::UpdateContext", __LINE__, u"ZPlane Reset \n");
    }
    return change;
}

int32_t CSyntMgr::SetPitch(float percent, float tempo)
{
    const float pitch = PitchFromPercent(percent);
    if (m_engine == kSyntEngineSoloist) {
        if (!m_soloist) return 0;
        // Kept in m_params because Process hands the same parameters to the soloist again.
        m_params.tempo = tempo;
        m_params.pitch = pitch;
        return m_soloist->SetParams(m_params);
    }
    if (m_engine == kSyntEngineLibrary) {
        m_library->SetParams(tempo, pitch);
        return m_library->GetFramesWanted();
    }
    return m_resampler ? m_resampler->SetRate(ClampTempo(tempo)) : 0;
}

int32_t CSyntMgr::GetBufferedFrames() const
{
    if (m_engine == kSyntEngineLibrary) return m_library->GetSourcePosition();
    if (m_engine == kSyntEngineSoloist) {
        if (!m_soloist) return 0;
        const int32_t consumed = m_soloist->GetConsumed();
        // Mirrors the position within the media when reversed: with a range of 1000 to 5000 and
        // 1500 consumed, the result is 4500. The sum is made in 64 bits so that two large
        // positions cannot overflow.
        return m_params.reverse ? int32_t(int64_t(m_params.mediaStart) + m_params.mediaEnd - consumed) : consumed;
    }
    return m_resampler ? m_resampler->GetSourcePosition() : 0;
}

bool CSyntMgr::ProcessKit(const CAudioBuffer& source)
{
    return m_library->Process(source, m_params.reverse != 0) && !m_output->IsEmpty();
}

bool CSyntMgr::Process(const CAudioBuffer& source)
{
    if (!m_output) return false;
    if (m_engine == kSyntEngineLibrary) return ProcessKit(source);
    if (m_engine == kSyntEngineSoloist) {
        m_soloist->Process(m_params, source);
        return m_soloist->GetOutputFill() > CSoloist::kHistory;
    }
    return m_resampler->ProcessInto(source, m_params.reverse != 0);
}

int32_t CSyntMgr::ReadOutput(CAudioBuffer* dest, int32_t n)
{
    if (!m_output) return 0;
    if (m_engine == kSyntEngineSoloist) return m_soloist->PopOutput(dest, n);
    const int32_t m = std::min(n, m_output->GetValidFrames());
    if (m <= 0) return 0;
    if (!dest) {
        m_output->Consume(m);
        return m;
    }
    const int32_t before = m_output->GetValidFrames();
    m_output->CopyTo(*dest, m);
    // Counts what really left the buffer, not what was asked for.
    return before - m_output->GetValidFrames();
}

}  // namespace velmor
