/*
 * Encodes audio to AAC and video to MPEG-4 or H.264 and stores both as tracks of one MP4 file. The
 * preset lists are gathered once from temporary encoders; Open turns the selected rows into real
 * encoders and describes their streams to the MP4 file. Each block or frame is encoded into a slot
 * of its track's queue, from which the MP4 file writes the samples. Close drains the encoders,
 * adds the audio edit and the tags, and ends with Release, which also cleans up after a failed
 * Open. An encoder pointer is set just for a stream the file has, and the other methods test it
 * for that.
 */
#include "export/writers/Mp4Writer.h"

#include <algorithm>
#include <cmath>

#include "export/AacEncoder.h"
#include "export/H264Encoder.h"
#include "export/Mpeg4Encoder.h"
#include "export/containers/Mp4File.h"
#include "foundation/AsyncFile.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/Mp4Tags.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

namespace velmor {
namespace {

// The rows of a temporary encoder's presets; the values are read through its selection.
void AddRows(std::vector<Mp4PresetRow>& rows, CEncoder& encoder, int32_t code, bool audio)
{
    const int32_t defaultRow = encoder.GetDefaultPreset();
    for (int32_t i = 0; i < encoder.GetPresetCount(); ++i) {
        encoder.SelectPreset(i);
        Mp4PresetRow row;
        row.encoder = code;
        row.name = encoder.GetPresetName(i);
        row.isDefault = i == defaultRow ? 1 : 0;
        row.audioValue = audio ? encoder.GetAudioValue() : -1;
        row.videoValue = audio ? 0 : encoder.GetVideoValue();
        // The row within its own encoder, not within the combined list. If MPEG-4 had 5 presets,
        // list row 5 would be H.264 with index 0.
        row.index = i;
        rows.push_back(row);
    }
}

}  // namespace

// The order of the video encoders counts: GetDefaultPreset takes the first default row it meets,
// so one from MPEG-4 wins over one from H.264.
CMp4Writer::CMp4Writer()
{
    CAacEncoder aac;
    AddRows(m_audioRows, aac, kMp4EncoderAac, true);
    CMpeg4Encoder mpeg4;
    AddRows(m_videoRows, mpeg4, kMp4EncoderMpeg4, false);
    CH264Encoder h264;
    AddRows(m_videoRows, h264, kMp4EncoderH264, false);
}

CMp4Writer::~CMp4Writer() { Release(); }

int32_t CMp4Writer::GetPresetCount(int32_t kind)
{
    if (kind == kPresetAudio) return int32_t(m_audioRows.size());
    if (kind == kPresetVideo) return int32_t(m_videoRows.size());
    return 0;
}

CStr CMp4Writer::GetPresetName(int32_t kind, int32_t index)
{
    const std::vector<Mp4PresetRow>* rows =
        kind == kPresetAudio ? &m_audioRows : kind == kPresetVideo ? &m_videoRows : nullptr;
    if (!rows || index < 0 || index >= int32_t(rows->size())) return CStr();
    return (*rows)[size_t(index)].name;
}

int CMp4Writer::SelectPreset(int32_t kind, int32_t index)
{
    if (kind != kPresetAudio && kind != kPresetVideo) return 1;
    const int32_t count = GetPresetCount(kind);
    // Upper bound first, then lower: of six rows, 9 becomes 5 and -3 becomes 0. With an empty list
    // the result is 0, which the range check in Open turns down.
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    (kind == kPresetAudio ? m_selectedAudio : m_selectedVideo) = index;
    return 1;
}

int32_t CMp4Writer::GetSelectedPreset(int32_t kind)
{
    if (kind == kPresetAudio) return m_selectedAudio;
    if (kind == kPresetVideo) return m_selectedVideo;
    return -1;
}

int32_t CMp4Writer::GetDefaultPreset(int32_t kind)
{
    const std::vector<Mp4PresetRow>* rows =
        kind == kPresetAudio ? &m_audioRows : kind == kPresetVideo ? &m_videoRows : nullptr;
    if (!rows) return -1;
    for (size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i].isDefault) return int32_t(i);
    return -1;
}

int32_t CMp4Writer::FindAudioPreset(int32_t encoderKind, int32_t bitRate)
{
    // Both must match, as a value has meaning only together with its encoder. The result is a list
    // position that SelectPreset accepts.
    for (size_t i = 0; i < m_audioRows.size(); ++i)
        if (m_audioRows[i].encoder == encoderKind && m_audioRows[i].audioValue == bitRate) return int32_t(i);
    return -1;
}

int32_t CMp4Writer::FindVideoPreset(int32_t encoderKind, const int32_t* level)
{
    if (!level) return -1;
    for (size_t i = 0; i < m_videoRows.size(); ++i)
        if (m_videoRows[i].encoder == encoderKind && m_videoRows[i].videoValue == *level) return int32_t(i);
    return -1;
}

// Tears down without draining: what the encoders still hold is dropped unless Close has fetched it
// before. With nothing open it returns true.
bool CMp4Writer::Release()
{
    m_audioFrames = 0;
    m_audioRate = 0;
    m_audioEncoder.reset();
    m_videoEncoder.reset();
    bool ok = true;
    if (m_mp4) {
        // Closed while m_file is still open, because it writes there; the failure flag is read
        // afterwards so that it covers this last step.
        m_mp4->Close();
        ok = !m_mp4->HasWriteFailed();
        m_mp4.reset();
    }
    if (m_file) {
        // The close stands first in the condition, so it runs even when a write has already
        // failed.
        ok = m_file->Close() && ok;
        m_file.reset();
    }
    return ok;
}

int CMp4Writer::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags&,
                     int32_t deviceKind)
{
    Release();
    const bool hasAudio = audio.IsValid();
    const bool hasVideo = video.IsValid();
    if (!hasAudio && !hasVideo) return 0;
    // A default chosen here stays selected for later files. It is -1 when no row is marked as
    // default, which the range checks below catch.
    if (m_selectedAudio < 0) m_selectedAudio = GetDefaultPreset(kPresetAudio);
    if (m_selectedVideo < 0) m_selectedVideo = GetDefaultPreset(kPresetVideo);

    Mp4AudioDesc audioDesc;
    if (hasAudio) {
        if (m_selectedAudio < 0 || m_selectedAudio >= int32_t(m_audioRows.size())) return 0;
        const Mp4PresetRow& row = m_audioRows[size_t(m_selectedAudio)];
        if (row.encoder != kMp4EncoderAac) return 0;
        m_audioEncoder = std::make_unique<CAacEncoder>();
        // Takes the encoder's own row number; the selection itself counts positions in the
        // combined list.
        m_audioEncoder->SelectPreset(row.index);
        if (!m_audioEncoder->InitAudio(audio)) {
            Release();
            return 0;
        }
        audioDesc.channels = audio.GetChannels();
        audioDesc.sampleRate = audio.GetSampleRate();
        audioDesc.bitsPerSample = audio.GetBitsPerSample();
        audioDesc.bitRate = m_audioEncoder->GetAudioValue();
        audioDesc.streamKind = kMp4StreamAac;
        audioDesc.subtype = 1;
    }

    Mp4VideoDesc videoDesc;
    VideoEncoderSetup setup;
    if (hasVideo) {
        if (m_selectedVideo < 0 || m_selectedVideo >= int32_t(m_videoRows.size())) {
            Release();
            return 0;
        }
        const Mp4PresetRow& row = m_videoRows[size_t(m_selectedVideo)];
        if (row.encoder == kMp4EncoderMpeg4) {
            m_videoEncoder = std::make_unique<CMpeg4Encoder>();
            videoDesc.streamKind = kMp4StreamMpeg4Visual;
            videoDesc.subtype = kMp4SubtypeMpeg4Visual;
        } else if (row.encoder == kMp4EncoderH264) {
            m_videoEncoder = std::make_unique<CH264Encoder>();
            videoDesc.streamKind = kMp4StreamH264;
            videoDesc.subtype = kMp4SubtypeH264;
        } else {
            Release();
            return 0;
        }
        m_videoEncoder->SelectPreset(row.index);
        setup.deviceFamily = deviceKind;
        // The profile and level for the file parameters are read from setup after this call, so
        // the order has to stay.
        if (!m_videoEncoder->InitVideo(video, setup)) {
            Release();
            return 0;
        }
        const int32_t size[2] = {video.GetWidth(), video.GetHeight()};
        videoDesc.width = size[0];
        videoDesc.height = size[1];
        videoDesc.bitRate = ComputeVideoBitRate(m_videoEncoder->GetVideoValue(), size, video.GetFrameRate());
        videoDesc.frameRate = video.GetFrameRate();
    }

    // Opened after both encoders have accepted their formats, so a refused format or preset leaves
    // the path untouched.
    m_file = std::make_unique<CAsyncFile>();
    if (!m_file->Open(CFilePathPtr(path))) {
        Release();
        return 0;
    }
    Mp4FileParams params;
    params.file = m_file.get();
    // A null description stands for a stream the file does not have.
    params.audio = hasAudio ? &audioDesc : nullptr;
    params.video = hasVideo ? &videoDesc : nullptr;
    params.profile = setup.profile;
    params.level = setup.level;
    params.deviceCompatible = deviceKind == 1 ? 1 : 0;
    m_mp4 = std::make_unique<CMp4File>();
    if (!m_mp4->Init(params)) {
        Release();
        return 0;
    }
    return 1;
}

// Passes one frame, or null to fetch a delayed one, through the encoder. The result and produced
// are separate because an encoder may accept a frame and yield nothing yet. When no slot can be
// locked, produced stays false, which also ends the drain loop in Close.
int CMp4Writer::EncodeVideoSample(CVideoBuffer* frame, bool& produced)
{
    produced = false;
    const int32_t track = m_mp4->GetVideoTrack();
    CMp4SampleQueue* queue = m_mp4->GetQueue(track);
    EncodedSample sample;
    if (!queue || queue->LockInput(sample) != CMp4SampleQueue::kOk) return 0;
    const int result = m_videoEncoder->EncodeVideo(frame, sample);
    produced = sample.size > 0;
    // The slot is handed back even when the encoder yielded nothing, so each successful lock has
    // its unlock.
    if (queue->UnlockInput(&sample) == CMp4SampleQueue::kOk) m_mp4->WriteTrackSamples(track, false);
    return result;
}

void CMp4Writer::EncodeAudioSamples(CAudioBuffer* block)
{
    const int32_t track = m_mp4->GetAudioTrack();
    CMp4SampleQueue* queue = m_mp4->GetQueue(track);
    if (!queue) return;
    // One block may yield several samples or none, so encoding goes on until the encoder has no
    // more to give.
    for (;;) {
        EncodedSample sample;
        if (queue->LockInput(sample) != CMp4SampleQueue::kOk) break;
        const int result = m_audioEncoder->EncodeAudio(block, sample);
        if (!result || sample.size <= 0) {
            // Clears a size that a failed encode may have left, so that the slot goes back empty.
            sample.size = 0;
            queue->UnlockInput(&sample);
            break;
        }
        if (queue->UnlockInput(&sample) == CMp4SampleQueue::kOk) m_mp4->WriteTrackSamples(track, false);
    }
}

int CMp4Writer::WriteVideo(CVideoBuffer* frame)
{
    if (!m_mp4 || !m_videoEncoder) return 0;
    // Flips the caller's frame in place. The flag changes with the rows, or the same frame passed
    // again would be turned upside down.
    if (frame && !frame->IsTopDown()) {
        frame->Mirror(true);
        frame->SetTopDown(true);
    }
    bool produced = false;
    const int result = EncodeVideoSample(frame, produced);
    // Null asks for a single delayed sample and reports success whether or not one came; Close
    // fetches the rest.
    return frame ? result : 1;
}

int CMp4Writer::WriteAudio(CAudioBuffer* block)
{
    if (!m_mp4 || !m_audioEncoder) return 0;
    if (block) {
        block->ConvertLayout(kLayoutInterleaved16);
        // Counts the frames handed in, without codec delay or padding; Close derives the audible
        // length from this.
        m_audioFrames += block->GetValidFrames();
        m_audioRate = block->GetFrameRate();
    }
    EncodeAudioSamples(block);
    return 1;
}

int CMp4Writer::Close(CMediaTags& tags)
{
    if (!m_mp4) {
        Release();
        return 1;
    }
    // The manager asks for the lead-in before the encoder exists; the tags carry the
    // delay this file's audio really starts with.
    CMediaTags written(tags);
    if (m_audioEncoder) written.SetLeadIn(m_audioEncoder->GetLeadIn());
    // What the encoders still hold (look-ahead, codec delay) belongs to the file.
    // An audio file also names its priming and padding in the "iTunSMPB" item, which
    // players of audio files follow where they ignore the edit list.
    Mp4Gapless gapless;
    bool gaplessKnown = false;
    if (m_audioEncoder) {
        // Has to come before the sample count is read below, since draining adds the last samples.
        EncodeAudioSamples(nullptr);
        m_mp4->FinishTrack(m_mp4->GetAudioTrack());
        // The rate stays 0 when no block was written; there is then no length to state, and the
        // division is avoided.
        if (m_audioRate > 0) {
            m_mp4->SetAudioEdit(m_audioEncoder->GetLeadIn(), double(m_audioFrames) / m_audioRate);
            // Rounded, because seconds times rate may land just below the whole number and
            // truncation would lose a sample.
            gapless.priming = std::llround(m_audioEncoder->GetLeadIn() * m_audioRate);
            gapless.samples = m_audioFrames;
            // With a lead-in of 1024 samples, 100000 frames handed in and 101376 encoded, the
            // padding is 352. The lower bound of 0 covers an encoder that gave out less than
            // expected.
            gapless.padding = std::max<int64_t>(m_mp4->GetAudioSamplesEncoded() - gapless.priming - m_audioFrames, 0);
            // Left out when the file has video, where the edit alone describes the audio's start
            // and length.
            gaplessKnown = !m_videoEncoder;
        }
        m_audioEncoder->Close();
    }
    if (m_videoEncoder) {
        // Runs until a call yields no sample, so all delayed frames are in before the track is
        // finished.
        for (bool produced = true; produced;) EncodeVideoSample(nullptr, produced);
        m_mp4->FinishTrack(m_mp4->GetVideoTrack());
        m_videoEncoder->Close();
    }
    int64_t size = 0;
    HeapBlock meta = Mp4Tags_Build(written, size, gaplessKnown ? &gapless : nullptr);
    // Must precede Release, which closes the MP4 file. The block itself lives until this method
    // returns, so it outlasts that close. Without a block the file is completed with no tags.
    if (meta) m_mp4->SetUserData(meta.get(), size);
    return Release() ? 1 : 0;
}

int64_t CMp4Writer::GetBytesWritten() { return m_mp4 ? m_mp4->GetBytesWritten() : 0; }

// Gives 0 before Open, after Close and for a file without audio.
double CMp4Writer::GetLeadIn() { return m_audioEncoder ? m_audioEncoder->GetLeadIn() : 0.0; }

}  // namespace velmor
