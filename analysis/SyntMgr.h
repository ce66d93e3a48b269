// CSyntMgr: turns the cached audio of one playing item into audio at another tempo and
// pitch through one of three engines: the library's pitch-preserving stretcher (3), the
// soloist (2) or the linear resampler (any other), where pitch follows tempo.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/Soloist.h"

namespace velmor {

class CAudioBuffer;
class CLibStretcher;
class CResampleStage;
class CSoloMarks;

inline constexpr int32_t kSyntEngineLibrary = 3;
inline constexpr int32_t kSyntEngineSoloist = 2;
inline constexpr int32_t kSyntEngineResample = 0;

// Where the mixer's block lies in the media: filled per item, read by the manager.
// Positions are samples at 44100 Hz.
struct SyntContext {
    int32_t engine = 0;
    int32_t reverse = 0;
    const std::unique_ptr<CSoloMarks>* marks = nullptr;  // the parse job's hold on its marks
    int32_t mediaStart = 0;
    int32_t mediaEnd = 0;
    int32_t blockStart = 0;  // source position of the block's first sample
    int32_t blockEnd = 0;    // just after the block
};

class CSyntMgr {
public:
    static constexpr int32_t kInputFrames = 75000;
    static constexpr int32_t kOutputFrames = 65536;
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kRate = 44100;

    // Takes its two buffers from the media pool; throws CExcptMemory when they cannot
    // be had.
    CSyntMgr();
    ~CSyntMgr();
    CSyntMgr(const CSyntMgr&) = delete;
    CSyntMgr& operator=(const CSyntMgr&) = delete;

    // The pitch factor of a pitch percent: 50 unchanged, 0 an octave down, 100 one up.
    static float PitchFromPercent(float percent);

    // Follows the mixer's block; true when the engines were reset (another context or
    // engine, a jump, a change of direction, or no context).
    bool UpdateContext(const SyntContext* context);
    // Source frames the active engine wants next.
    int32_t SetPitch(float percent, float tempo);
    // The source position up to which input has been taken; the mixer reads on from
    // there (backwards when reversed).
    int32_t GetBufferedFrames() const;
    // Feeds planar float source frames to the active engine. True when output is ready.
    bool Process(const CAudioBuffer& source);
    // Moves up to n processed frames to the end of dest (dropped when dest is null);
    // returns how many.
    int32_t ReadOutput(CAudioBuffer* dest, int32_t n);
    // Frees the engines and returns the buffers to the pool; the manager is unusable after.
    void Release();

    int32_t GetEngine() const { return m_engine; }
    const CLibStretcher* GetLibStretcher() const { return m_library.get(); }
    const CSoloist* GetSoloist() const { return m_soloist.get(); }

private:
    void SelectEngine(int32_t engine);
    bool ProcessKit(const CAudioBuffer& source);

    int32_t m_keep = 0;
    std::unique_ptr<CLibStretcher> m_library;
    std::unique_ptr<CResampleStage> m_resampler;
    std::unique_ptr<CSoloist> m_soloist;
    const SyntContext* m_context = nullptr;
    SyntContext m_last;
    SoloParams m_params;
    int32_t m_engine = kSyntEngineResample;
    CAudioBuffer* m_input = nullptr;
    CAudioBuffer* m_output = nullptr;
};

}  // namespace velmor
