/*
 * Carries one render or conversion from set-up to clean-up. Init or InitConvert builds the encoder
 * manager, then its source (a render-mode timeline copy or a media converter), opens the output
 * and queues the job, still idle. Start sets it running; the chain then calls Process, which
 * advances sound and pictures by a step per call until the source ends and Finish releases source
 * and encoder manager. The callers' threads and the chain share those pointers under m_lock. Close
 * takes the job off the chain before it finishes it, then judges whether the output may stay.
 */
#include "engine/RenderFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "analysis/BeatGrid.h"
#include "analysis/MediaFile.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/mediadlg/MediaDlg.h"
#include "engine/MediaConverter.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "foundation/CommonDialogs.h"
#include "foundation/GrowArray.h"
#include "foundation/Log.h"
#include "foundation/StrArray.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {

namespace {

// Shortest loop or selection, in seconds, that counts as a range. With the tolerance below the
// limit is 0.0499, so a range of 0.05 that rounding made 0.04995 still counts.
constexpr double kMinRange = 0.05;
constexpr double kRangeTolerance = 0.0001;
constexpr int32_t kPortablePlayerKind = 4;
// Length in seconds of the selection a still render gets, so that its play range is not empty.
constexpr double kStillSpan = 0.001;

const char16_t kNoAudioForPlayerText[] =
    u"The file about to be rendered will probably not play correctly on your PSP device as it does not contain "
    u"any audio. \r\n\r\nContinue anyway?";
const char16_t kSaveFailedText[] = u"An error occured while attempting to save to file.";
const char16_t kNotSeekableText[] =
    u"The following video files are not seekable. As such the quality of video extracted from these files will "
    u"be reduced.";

std::filesystem::path FsPath(const CStr& path)
{
    return std::filesystem::path(path.ToUtf8());
}

bool FileExists(const CStr& path)
{
    // With an error code the query does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code error;
    return std::filesystem::exists(FsPath(path), error);
}

// A record exists for any file that can be read; media is one whose sound or pictures
// the readers could describe (a render cut off before its index is not).
bool IsMediaFile(const CStr& path)
{
    CMediaFile* file = CMediaFile::Lookup(path);
    if (!file) return false;
    // The answers are read before the reference from Lookup is given back.
    const bool described = file->HasAudio() || file->IsVideo() || file->IsImage();
    file->Release();
    return described;
}

// True for OK alone: any other way out of the box makes the caller give up the job.
bool AskPortablePlayerWithoutAudio()
{
    return AppMessageBox(Framework_GetMainWindow(), CStr(kNoAudioForPlayerText), kMbOkCancel | kMbIconWarning) ==
           kIdOk;
}

// The rate of the clip of a single-clip document: its first part's, else 1.
double ClipRate(CSpecTimeline* root)
{
    ClipParts parts;
    root->GetClipParts(parts);
    return ClipParts_GetItem(parts) ? double(ClipParts_GetRate(parts)) : 1.0;
}

// Timeline seconds per second of output. Init divides the range by it to get the output's length,
// and GetProgress multiplies the written time by it to get back to timeline time.
double RootRate(CSpecTimeline* root)
{
    return root->IsMix() ? double(root->GetRateFactor()) : ClipRate(root);
}

}  // namespace

// With no usable loop or selection, a play range of 0 to 60 over content from 4 to 50 gives 4 to
// 50. The result can be empty, so the caller must compare start with end.
void RenderFile_GetRenderRange(CSpecTimeline* root, double& start, double& end)
{
    start = root->GetPlayStart(false);
    end = root->GetPlayEnd(false);
    const auto usable = [](double from, double to) { return to - from >= kMinRange - kRangeTolerance; };
    const bool selection = usable(root->GetSelectionStart(), root->GetSelectionEnd());
    const bool loop = usable(root->GetLoopStart(), root->GetLoopEnd());
    if (!selection && !loop) {
        start = std::max(start, root->GetContentStart());
        end = std::min(end, root->GetContentEnd());
    }
    // A range wholly before zero, such as -3 to -1, collapses to 0 to 0 here.
    start = std::max(start, 0.0);
    end = std::max(end, 0.0);
}

// The outcome comes back through result, since a constructor has no return value. After a failure
// the object still exists, and its destructor clears up whatever Init had made.
CRenderFile::CRenderFile(CTimeline* source, WindowId owner, bool& result, double stillTime)
{
    result = Init(source, owner, stillTime);
}

// The path and target set here make Init skip the save dialog; the negative still time asks for
// the whole range.
CRenderFile::CRenderFile(CTimeline* source, WindowId owner, const CStr& outputPath, int32_t targetId, bool& result)
    : m_targetId(targetId), m_path(outputPath)
{
    result = Init(source, owner, -1.0);
}

CRenderFile::CRenderFile(const CStr& sourcePath, int32_t streamChoice, WindowId owner, bool& result)
{
    result = InitConvert(sourcePath, streamChoice, owner);
}

CRenderFile::~CRenderFile()
{
    Close();
}

// Each step depends on the one before: streams, encoder manager, target, timeline copy, range,
// tags, output, chain. An early false leaves the finished steps in the members, where Close
// releases them.
bool CRenderFile::Init(CTimeline* source, WindowId owner, double stillTime)
{
    if (!source || m_encoder || m_timeline) return false;
    const bool still = stillTime >= 0.0;

    int32_t stretched = 0;
    CSpecTrack* firstAudio = nullptr;
    // A still has no sound, so the audio query is skipped for it and firstAudio stays null; the
    // code that uses firstAudio below runs only with audio.
    const bool audio = !still && source->GetFirstAudioItemInPlayRange(&stretched, &firstAudio) && firstAudio;
    const bool picture = source->GetPictureItemsInPlayRange(nullptr);
    if (!audio && !picture) return false;

    try {
        m_encoder = std::make_unique<CEncoderMgr>(audio, picture && !still, still);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // With a given path, a target id sets up the encoder manager; without one, the writer is made
    // from the path.
    if (!m_path.IsEmpty()) {
        m_encoder->SetOutputPath(m_path);
        if (m_targetId && !m_encoder->SetTarget(m_targetId)) return false;
        if (!m_targetId && !m_encoder->CreateWriter(m_path)) return false;
    } else {
        // A mix offers its own target size to the dialog, a clip offers 0. The user's choices come
        // back through the encoder manager and are copied to the members.
        m_encoder->SetTargetId(source->IsMix() ? source->GetTargetFrameSize() : 0);
        if (!MediaDlg_SaveFile(0, owner, *m_encoder, m_encoder->GetTargetId())) return false;
        m_path = m_encoder->GetOutputPath();
        m_targetId = m_encoder->GetTargetId();
    }

    const int32_t deviceKind = TargetSize_GetDeviceKind(m_encoder->GetTargetId());
    if (deviceKind == kPortablePlayerKind && !audio && !AskPortablePlayerWithoutAudio()) return false;

    const CTargetSizeRow* size = TargetSize_Get(m_encoder->GetTargetId());
    // A target without a size row passes 0 by 0 on to the timeline copy and the video format.
    const int32_t width = size ? size->width : 0;
    const int32_t height = size ? size->height : 0;
    const float frameRate = m_encoder->GetFrameRate();

    // The copy gets a plain pointer to the encoder manager, which is why Finish lets go of the
    // copy first.
    CTimeline* copy = SpecPool_NewDocument<CTimeline>(source->IsMix() ? kSpecDocMix : kSpecDocClip, false, width,
                                                      height, false, nullptr, m_encoder.get(), nullptr);
    if (!copy) return false;
    {
        // Set under the lock because GetProgress and the other queries read this pointer under it.
        CCritLock lock(m_lock);
        m_timeline = copy;
    }
    copy->Stop();
    {
        // The source stays locked for the length of the copy and is free again before the range is
        // worked out.
        CSpecLock both(kSpecLockBoth, source);
        copy->CopyFrom(source);
    }
    // The copy never waits for its housekeeping: crossfades are linked before the first block.
    copy->UpdateLaneEndsLocked(kSpecLockBoth);

    double start = 0.0, end = 0.0;
    RenderFile_GetRenderRange(copy, start, end);
    // This test comes before the still's own range is set, so a still from an empty range is
    // refused too.
    if (start >= end) return false;
    if (still) {
        start = stillTime;
        end = stillTime + kStillSpan;
    }
    // The copy must play exactly the computed range. A still at 12.5 selects 12.5 to 12.501, in
    // place of any selection that was copied along.
    if (!copy->HasValidRange() || still) copy->SetSelectionRange(start, end);

    CAudioFormat audioFormat;
    if (audio) audioFormat.SetDefaultPcm();
    CVideoFormat videoFormat;
    if (picture) videoFormat.Set(CPointV{width, height}, frameRate, 0, 24, 0, 0);

    const double rate = RootRate(source);
    // A mix has a base tempo of 120: a rate factor of 1.05 gives 126. A clip reports the effective
    // tempo of its parts.
    const double tempo = source->IsMix() ? 120.0 * double(source->GetRateFactor()) : [&] {
        ClipParts parts;
        source->GetClipParts(parts);
        return double(ClipParts_GetEffectiveBpm(parts));
    }();
    CMediaTags tags = m_encoder->GetTags();
    // A tempo outside the limits reaches the tag as -1.
    tags.SetTempo(tempo >= kTempoMin && tempo <= kTempoMax ? float(tempo) : -1.0f);
    double beatOffset = 0.0;
    if (audio) {
        if (stretched) {
            const double step = copy->GetGridStep();
            beatOffset = step > 0.0 ? std::fmod(start, step) : 0.0;
        } else {
            // The first item is not stretched, so its beats come from its own grid, looked up at
            // the media time that plays at the start.
            const int32_t segment = firstAudio->FindSegmentAt(start);
            const double t = firstAudio->GetMediaTimeInSegment(segment, start);
            double before = 0.0, after = 0.0;
            if (CBeatGrid* grid = firstAudio->GetBeatGrid()) {
                grid->GetBeatTimesAround(t, before, after);
                // Time to the next beat, or 0 when the start lies on a beat within the tolerance.
                // It is then scaled by the item's tempo over the mix's: 0.2 s at 126 in a mix at
                // 120 gives 0.21.
                const double d = std::fabs(t - before) < kRangeTolerance ? 0.0 : after - t;
                const double mixTempo = 120.0 * double(source->GetRateFactor());
                beatOffset = mixTempo > 0.0 ? d * double(firstAudio->GetBpm()) / mixTempo : 0.0;
            }
        }
    }
    tags.SetAnalysis(float(tempo), beatOffset);
    m_encoder->SetTags(tags);

    // Length of the output, not of the range: 60 s of timeline at rate 1.25 become 48 s.
    const double duration = rate > 0.0 ? (end - start) / rate : end - start;
    // Must be asked before Open, which may create the file. The answer separates a leftover of a
    // failed open, which Close may remove, from a file the user already had.
    const bool existed = FileExists(m_path);
    CStr error;
    const int opened = m_encoder->Open(error, audioFormat, videoFormat, deviceKind, duration);
    // A file that was there before belongs to the user until this job has written it.
    m_ownsOutput = opened || (!existed && FileExists(m_path));
    if (!opened) {
        AppMessageBox(owner ? owner : Framework_GetMainWindow(), error.IsEmpty() ? CStr(kSaveFailedText) : error,
                      kMbOk | kMbIconWarning);
        return false;
    }

    // A reversed clip plays from the end of the range towards its start.
    copy->SetPlayPosition(copy->GetClipReversed() ? end : start);
    // Process waits for the copy to stop playing, and a repeating copy would not get there.
    if (copy->GetRepeat()) copy->SetRepeat(0);

    CGrowArray<CSpecTrack*> pictures;
    // This block writes to the log and nothing else; it has no say in whether the render starts.
    if (picture && copy->GetPictureItemsInPlayRange(&pictures) && Log_IsOn()) {
        CStrArray names;
        for (int32_t i = 0; i < pictures.GetCount(); ++i) {
            const CStr name = pictures[i]->GetFileName();
            if (IsMediaFile(pictures[i]->GetPath())) continue;
            // Names as the file system spells them: two files may differ in case alone.
            bool seen = false;
            for (int32_t j = 0; j < names.GetCount() && !seen; ++j) seen = names[j] == name;
            if (!seen) names.Add(name);
        }
        if (names.GetCount() > 0) {
            CStr text(kNotSeekableText);
            text += u"\r\n\r\n";
            for (int32_t j = 0; j < names.GetCount(); ++j) {
                if (j) text += u", ";
                text += names[j];
            }
            Log_Write(1, "CRenderFile::Init", __LINE__, u"%s", text.GetString());
        }
    }

    // Queued last, when everything Process uses is in place. Until Start the state is idle and
    // Process returns at once. If the chain refuses the job, m_ownsOutput is already set and Close
    // can clear the output away.
    CThreadDaisyChain* chain = RenderJobChain_Get();
    if (!chain || !chain->AddJob(this)) return false;
    m_queued = true;
    return true;
}

// Follows the steps of Init with a media converter in place of the timeline copy, and without a
// range or tags. The save dialog is shown for each conversion.
bool CRenderFile::InitConvert(const CStr& sourcePath, int32_t streamChoice, WindowId owner)
{
    if (m_encoder || m_timeline || m_converter) return false;
    CMediaFile* file = CMediaFile::Lookup(sourcePath);
    if (!file) return false;
    const bool hasAudio = file->HasAudio();
    const bool hasVideo = file->IsVideo();
    file->Release();
    // Choice 0 takes the sound, 1 the moving pictures and 4 whatever the file has of both. Choice
    // 1 on a file with sound alone leaves nothing to write and fails.
    const bool audio = (streamChoice == 4 || streamChoice == 0) && hasAudio;
    const bool video = (streamChoice == 4 || streamChoice == 1) && hasVideo;
    if (!audio && !video) return false;

    try {
        m_encoder = std::make_unique<CEncoderMgr>(audio, video, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!MediaDlg_SaveFile(0, owner, *m_encoder, 0)) return false;
    m_path = m_encoder->GetOutputPath();

    const int32_t deviceKind = TargetSize_GetDeviceKind(m_encoder->GetTargetId());
    if (deviceKind == kPortablePlayerKind && !audio && !AskPortablePlayerWithoutAudio()) return false;

    const CTargetSizeRow* size = TargetSize_Get(m_encoder->GetTargetId());
    const int32_t width = size ? size->width : 0;
    const int32_t height = size ? size->height : 0;
    const float frameRate = m_encoder->GetFrameRate();

    // Opened while still local. If Open fails, the converter is destroyed here, and the encoder
    // manager its destructor calls is still alive.
    auto converter = std::make_unique<CMediaConverter>(m_encoder.get());
    if (!converter->Open(sourcePath)) return false;
    {
        CCritLock lock(m_lock);
        m_converter = std::move(converter);
    }

    CAudioFormat audioFormat;
    if (audio) audioFormat.SetDefaultPcm();
    CVideoFormat videoFormat;
    if (video) videoFormat.Set(CPointV{width, height}, frameRate, 0, 24, 0, 0);
    const bool existed = FileExists(m_path);
    CStr error;
    // A conversion passes -1 where a render passes its computed length.
    const int opened = m_encoder->Open(error, audioFormat, videoFormat, deviceKind, -1.0);
    m_ownsOutput = opened || (!existed && FileExists(m_path));
    if (!opened) {
        AppMessageBox(owner ? owner : Framework_GetMainWindow(), error.IsEmpty() ? CStr(kSaveFailedText) : error,
                      kMbOk | kMbIconWarning);
        return false;
    }

    CThreadDaisyChain* chain = RenderJobChain_Get();
    if (!chain || !chain->AddJob(this)) return false;
    m_queued = true;
    return true;
}

// Needs a source and an encoder manager. Once Finish has released them the state becomes idle and
// the result is false.
bool CRenderFile::Start()
{
    bool running = false, wake = false;
    {
        CCritLock lock(m_lock);
        if (m_timeline && m_encoder) {
            // Both must hold: a copy that accepts Play but is not playing leaves the job idle.
            const bool playing = m_timeline->Play() && m_timeline->IsPlaying();
            m_state = playing ? kRunning : kIdle;
        } else if (m_converter && m_encoder) {
            m_state = kRunning;
        } else {
            m_state = kIdle;
        }
        running = m_state == kRunning;
        wake = running && m_queued;
    }
    // Outside our lock: the chain's tick holds its own lock while it calls Process, which
    // takes ours.
    if (wake) WakeChain();
    return running;
}

void CRenderFile::WakeChain()
{
    if (CThreadDaisyChain* chain = RenderJobChain_Get()) chain->WakeNow();
}

// Takes effect between steps. A Process call that has begun completes its step; later calls return
// at once, and the source keeps its place until the job is resumed.
void CRenderFile::SetPaused(bool paused)
{
    bool wake = false;
    {
        CCritLock lock(m_lock);
        if (paused) {
            // A finished render stays finished: pausing it would hide that it is done.
            if (m_state != kDone) m_state = kPaused;
            return;
        }
        m_state = (m_timeline || m_converter) && m_encoder ? kRunning : kIdle;
        wake = m_state == kRunning && m_queued;
    }
    if (wake) WakeChain();
}

float CRenderFile::GetProgress()
{
    CCritLock lock(m_lock);
    if (m_state == kIdle) return 0.0f;
    if (m_timeline && m_encoder) {
        const bool playing = m_timeline->IsPlaying() != 0;
        const double range = m_timeline->GetPlayEnd(playing) - m_timeline->GetPlayStart(playing);
        // An empty range counts as complete, which also avoids a division by zero.
        if (range <= 0.0) return 100.0f;
        // Written output time turned back into timeline time: 24 s written at rate 1.25 are 30 s
        // of a 60 s range, so 50 percent.
        return float(100.0 * RootRate(m_timeline) * m_encoder->GetWrittenDuration() / range);
    }
    if (m_converter) {
        const double duration = m_converter->GetDuration();
        return duration > 0.0 ? float(100.0 * m_converter->GetPosition() / duration) : 100.0f;
    }
    // Reached when Finish has released the sources.
    return 100.0f;
}

int64_t CRenderFile::GetBytesWritten()
{
    CCritLock lock(m_lock);
    return m_encoder ? m_encoder->GetBytesWritten() : 0;
}

CStr CRenderFile::GetOutputPath()
{
    CCritLock lock(m_lock);
    // The path is asked of the encoder manager, so once Finish has released it the fallback text
    // is returned.
    return m_encoder ? m_encoder->GetOutputPath() : CStr(u"Unknown file");
}

// The fields of a stream that the output lacks keep the caller's values, so hasAudio and hasVideo
// must be looked at first. Preset index 0 is sound, 1 is video.
void CRenderFile::GetOutputInfo(RenderOutputInfo& info)
{
    CCritLock lock(m_lock);
    info.hasAudio = 0;
    info.hasVideo = 0;
    if (!m_encoder) return;
    info.hasAudio = m_encoder->HasAudio() ? 1 : 0;
    if (info.hasAudio) {
        info.audioPreset = m_encoder->GetSelectedPreset(0);
        info.audioPresetName = m_encoder->GetPresetName(0, info.audioPreset);
    }
    info.hasVideo = m_encoder->HasVideo() ? 1 : 0;
    if (info.hasVideo) {
        info.targetId = m_encoder->GetTargetId();
        info.frameRate = m_encoder->GetFrameRate();
        info.videoPreset = m_encoder->GetSelectedPreset(1);
        info.videoPresetName = m_encoder->GetPresetName(1, info.videoPreset);
    }
}

bool CRenderFile::IsClipRender()
{
    CCritLock lock(m_lock);
    return m_timeline && m_timeline->GetDocType() == kSpecDocClip;
}

// Runs on the chain and does one step per call. It reads the sources without m_lock, so Close
// takes the job off the chain before it releases them.
void CRenderFile::Process(DaisyJobCtx& ctx)
{
    if (m_state.load() != kRunning) return;
    ctx.busy = 1;
    if (m_timeline) {
        // Each tick gets a fresh copy, so what the audio tick changes in it reaches neither the
        // video tick nor the chain.
        ThreadTickCtx tick = ctx;
        m_timeline->AudioTick(tick);
        tick = ctx;
        m_timeline->VideoTick(tick);
        if (m_timeline->IsPlaying()) return;
    } else if (m_converter) {
        // The two streams may end at different times; one that has ended is not stepped again
        // while the other catches up.
        if (!m_converter->IsAudioEnded()) m_converter->AudioThreadProc();
        if (!m_converter->IsVideoEnded()) m_converter->VideoThreadProc();
        if (!m_converter->IsDone()) return;
    }
    Finish();
    // Set after Finish, so whoever sees the job done finds its output already closed.
    m_state = kDone;
}

void CRenderFile::Finish()
{
    CTimeline* timeline = nullptr;
    {
        CCritLock lock(m_lock);
        // The pointer is taken under the lock but Stop is called outside it, so progress queries
        // are not held up meanwhile.
        timeline = m_timeline;
    }
    if (timeline) timeline->Stop();
    CCritLock lock(m_lock);
    // Tested again under the lock. Both kinds of source hold a plain pointer to the encoder
    // manager, so they go before it does.
    if (m_timeline) {
        m_timeline->Release();
        m_timeline = nullptr;
    }
    // The converter ends both streams at the encoder manager before it closes the writer.
    m_converter.reset();
    m_encoder.reset();
}

void CRenderFile::Close()
{
    // Off the chain first, so that Finish does not release objects a step is using.
    if (m_queued) {
        if (CThreadDaisyChain* chain = RenderJobChain_Get()) chain->RemoveJob(this);
        m_queued = false;
    }
    Finish();
    // Without a path no output was chosen, and there is nothing to report or remove.
    if (m_path.IsEmpty()) return;
    DriveMon_QueueFileEvent(m_path, kDriveMonFileModified);
    // Never a file this job did not make or write: a failed start leaves the user's file.
    if (m_ownsOutput && !IsMediaFile(m_path)) {
        std::error_code error;
        // The error code keeps a failed removal from throwing, which matters because the
        // destructor runs this.
        std::filesystem::remove(FsPath(m_path), error);
        DriveMon_QueueFileEvent(m_path, kDriveMonFileRemoved);
    }
    // A second Close must not judge or remove the file again.
    m_ownsOutput = false;
}

}  // namespace velmor
