// CRenderFile: one render-to-file job. It renders a mix (or the clip of the clip-editing
// window) tick by tick from a private render-mode copy into its encoder manager, one
// step at a time on the render job chain, with progress, pause and resume; or it converts
// one media file through a media converter. Output that cannot be read as media is
// removed when the job closes.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CritSection.h"
#include "foundation/DaisyChain.h"
#include "foundation/Framework.h"
#include "foundation/Str.h"

namespace velmor {

class CEncoderMgr;
class CMediaConverter;
class CSpecTimeline;
class CTimeline;

struct RenderOutputInfo {
    int32_t hasAudio = 0;
    int32_t audioPreset = 0;
    CStr audioPresetName;
    int32_t hasVideo = 0;
    int32_t targetId = 0;
    float frameRate = 0.0f;
    int32_t videoPreset = 0;
    CStr videoPresetName;
};

// The time range of a mix that a render covers: the play range, limited to the content
// when neither the loop region nor the selection is a usable range; never below 0.
void RenderFile_GetRenderRange(CSpecTimeline* root, double& start, double& end);

class CRenderFile : public CDaisyJob {
public:
    enum : int32_t { kIdle = 0, kRunning = 1, kPaused = 2, kDone = 3 };

    // A mix through the save dialog; a negative still time renders the whole range,
    // else the one frame at it.
    CRenderFile(CTimeline* source, WindowId owner, bool& result, double stillTime);
    // A mix to a given file (the upload dialog's form).
    CRenderFile(CTimeline* source, WindowId owner, const CStr& outputPath, int32_t targetId, bool& result);
    // A conversion of one media file.
    CRenderFile(const CStr& sourcePath, int32_t streamChoice, WindowId owner, bool& result);
    ~CRenderFile();
    CRenderFile(const CRenderFile&) = delete;
    CRenderFile& operator=(const CRenderFile&) = delete;

    // The preparations; on success the job is queued, idle until started.
    bool Init(CTimeline* source, WindowId owner, double stillTime);
    bool InitConvert(const CStr& sourcePath, int32_t streamChoice, WindowId owner);

    bool Start();
    void SetPaused(bool paused);
    bool IsPaused() const { return m_state.load() == kPaused; }
    bool IsDone() const { return m_state.load() == kDone; }
    int32_t GetState() const { return m_state.load(); }
    // Percent of the range written; not bounded.
    float GetProgress();
    int64_t GetBytesWritten();
    CStr GetOutputPath();
    void GetOutputInfo(RenderOutputInfo& info);
    bool IsClipRender();

    void Process(DaisyJobCtx& ctx) override;
    // Ends the sources and closes the output; safe to call twice.
    void Finish();
    // Takes the job off the chain, finishes it and removes output that is not media.
    void Close();

private:
    // Wakes the render chain at once; never called under m_lock.
    static void WakeChain();
    int32_t m_targetId = 0;
    CStr m_path;
    CCritSection m_lock;
    std::unique_ptr<CEncoderMgr> m_encoder;
    CTimeline* m_timeline = nullptr;  // one reference
    std::unique_ptr<CMediaConverter> m_converter;
    std::atomic<int32_t> m_state{kIdle};
    // Set once this job created or wrote the output: only then may Close remove it.
    bool m_ownsOutput = false;
    bool m_queued = false;
};

}  // namespace velmor
