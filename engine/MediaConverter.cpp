/*
 * Converts one media file by reading it and passing its samples to an encoder. Open makes up to
 * two readers on the same source, one for sound and one for pictures. AudioThreadProc and
 * VideoThreadProc then each do one step per call (ask the encoder for room, read, write), so they
 * must be called repeatedly until IsDone. A null sample tells the encoder that a side has ended.
 * The sound side sets the time offset that the picture side subtracts.
 */
#include "engine/MediaConverter.h"

#include <algorithm>

#include "analysis/MediaFile.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "foundation/Log.h"
#include "media/AudioBuffer.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

namespace velmor {

namespace {

// A chunk is filled until it holds at least 15000 frames, about 0.34 s at 44100; the larger
// capacity leaves room for the block that passes that mark.
constexpr int32_t kChunkCapacity = 80000;
constexpr int32_t kChunkFrames = 15000;
constexpr int32_t kRate = 44100;
constexpr int32_t kDecodeQuality = 100;

// Gives the block back on every way out of a loop pass, including continue and break.
struct BlockHold {
    explicit BlockHold(CAudioBuffer* b) : block(b) {}
    ~BlockHold()
    {
        if (block) block->Release();
    }
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;
    CAudioBuffer* block;
};

// A read that fails ends its side like the end of the source.
template <typename Read>
auto ReadOrEnd(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// The encoder must still be valid when the converter is destroyed, since the destructor writes to
// it. Open and the two thread procedures use it without a null test.
CMediaConverter::CMediaConverter(CEncoderMgr* encoder) : m_encoder(encoder) {}

CMediaConverter::~CMediaConverter()
{
    if (m_encoder) {
        m_encoder->WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        m_encoder->WriteSamples(static_cast<CVideoBuffer*>(nullptr));
    }
    Reset();
}

void CMediaConverter::ReleaseHeld()
{
    if (m_held) m_held->Release();
    m_held = nullptr;
}

void CMediaConverter::ResetAudio()
{
    CCritLock lock(m_lock);
    m_audioReader.reset();
    m_audioPosition = 0.0;
    m_timeOffset = 0.0;
    // At 0 the next picture read counts as the first one, from which a conversion without sound
    // takes its start time.
    m_frameCount = 0;
}

void CMediaConverter::ResetVideo()
{
    CCritLock lock(m_lock);
    m_videoReader.reset();
    ReleaseHeld();
    m_videoPosition = 0.0;
    m_nextFrameTime = 0.0;
    m_frameCount = 0;
}

void CMediaConverter::Reset()
{
    ResetAudio();
    ResetVideo();
    CCritLock lock(m_lock);
    m_duration = 0.0;
    m_sourceName.Empty();
}

bool CMediaConverter::Open(const CStr& sourcePath)
{
    Reset();
    CMediaFile* file = CMediaFile::Lookup(sourcePath);
    if (!file) return false;
    const bool hasAudio = file->HasAudio();
    const bool isVideo = file->IsVideo();
    const double duration = file->GetEffectiveDuration();
    const CPointV display = file->GetDisplaySize(true);
    file->Release();

    m_sourceName = sourcePath;
    m_duration = duration;
    const CTargetFrameSize frame = TargetSize_GetFrameSize(m_encoder->GetTargetId());
    m_width = frame.width;
    m_height = frame.height;

    // Set when a reader cannot open the file at all, which drops both sides. A file that opens but
    // whose sound or picture stream does not merely leaves that side out.
    bool unreadable = false;
    if (hasAudio && m_encoder->HasAudio()) {
        bool opened = false;
        auto reader = std::make_unique<CMediaReader>(sourcePath, opened);
        if (!opened) unreadable = true;
        else if (reader->OpenAudio()) m_audioReader = std::move(reader);
    }
    if (!unreadable && isVideo && m_encoder->HasVideo() && display.x > 0 && display.y > 0 && m_width > 0 &&
        m_height > 0) {
        bool opened = false;
        auto reader = std::make_unique<CMediaReader>(sourcePath, opened);
        if (!opened) {
            unreadable = true;
        } else {
            PicSize size;
            PicSize_SetInt(size, display);
            PicSize_Normalise(size);
            // The smaller ratio makes the whole picture fit. For a 1920x1080 display size and a
            // 640x480 target the ratios are 0.444 and 0.333, so before normalising the picture
            // becomes 640x360; FitFrame later supplies the border.
            const double scale =
                std::min(double(m_height) / double(size.height), double(m_width) / double(size.width));
            PicSize_SetFloat(size, float(size.width * scale), float(size.height * scale));
            PicSize_Normalise(size);
            // Normalising may alter the size, so it is held within the target again.
            const CPointV fitted(std::min(size.width, m_width), std::min(size.height, m_height));
            if (reader->OpenVideo(fitted, 1, kPixelRgb24)) m_videoReader = std::move(reader);
        }
    }
    if (unreadable) {
        m_audioReader.reset();
        m_videoReader.reset();
    }
    // A side without a reader counts as ended from the start, so IsDone waits only for the other.
    m_audioEnded = m_audioReader ? 0 : 1;
    m_videoEnded = m_videoReader ? 0 : 1;
    return m_audioReader || m_videoReader;
}

// Joins decoded blocks into one stereo chunk whose reference goes to the caller, or returns null
// when no frames were read.
CAudioBuffer* CMediaConverter::ReadAudioChunk()
{
    CAudioBuffer* chunk = MemMgr_GetAudioBuffer(2, kRate, kChunkCapacity, false);
    if (!chunk) return nullptr;
    bool first = true;
    double start = 0.0;
    while (chunk->GetValidFrames() < kChunkFrames) {
        BlockHold hold(ReadOrEnd([&] { return m_audioReader->ReadAudio(); }));
        CAudioBuffer* block = hold.block;
        if (!block) break;
        // A block that cannot be converted is skipped and does not end the sound.
        if (!block->ConvertLayout(kLayoutPlanarFloat) || block->GetChannels() < 1) continue;
        if (first) {
            start = block->GetStartTime();
            first = false;
        }
        // For a mono block the index is min(1, 0) = 0, so both output channels take plane 0.
        const float* planes[2] = {block->GetPlaneFloat(0), block->GetPlaneFloat(std::min(1, block->GetChannels() - 1))};
        const int32_t room = chunk->GetCapacity() - chunk->GetStartFrame() - chunk->GetValidFrames();
        chunk->AppendFloat(planes, 2, std::min(block->GetValidFrames(), room));
        if (block->GetValidFrames() >= room) break;
    }
    if (chunk->GetValidFrames() <= 0) {
        chunk->Release();
        return nullptr;
    }
    chunk->SetStartTime(start);
    // The end follows from the frames gathered, not from the last block's own time: 15435 frames
    // starting at 2.0 end at 2.35.
    chunk->SetEndTime(start + double(chunk->GetValidFrames()) / kRate);
    return chunk;
}

void CMediaConverter::AudioThreadProc()
{
    if (!m_encoder->HasAudio() || !m_audioReader) return;
    // When the encoder has no room nothing is read, so no sample is lost and a later call tries
    // again.
    if (!m_encoder->CanWriteAudio(!m_videoEnded, m_audioPosition)) return;
    CAudioBuffer* chunk = ReadAudioChunk();
    if (chunk) {
        // Read out now because the chunk is released before the positions are updated.
        const double start = chunk->GetStartTime(), end = chunk->GetEndTime();
        m_encoder->WriteSamples(chunk);
        Log_Write(5, "CMediaConverter::AudioThreadProc", __LINE__, u"Audio : Start = %f, End = %f", start, end);
        chunk->Release();
        CCritLock lock(m_lock);
        // The position counts the seconds written, and the offset is what separates it from source
        // time. A first chunk from 1.0 to 1.35 gives position 0.35 and offset 1.0, so a picture at
        // source time 1.0 moves to 0.
        m_audioPosition += end - start;
        m_timeOffset = end - m_audioPosition;
        return;
    }
    CCritLock lock(m_lock);
    m_encoder->WriteSamples(static_cast<CAudioBuffer*>(nullptr));
    m_audioEnded = 1;
}

void CMediaConverter::VideoThreadProc()
{
    if (!m_encoder->HasVideo() || !m_videoReader) return;
    const float rate = m_encoder->GetFrameRate();
    const double frameDuration = rate > 0.0f ? 1.0 / double(rate) : 1.0 / 30.0;
    if (!m_encoder->CanWriteVideo(!m_audioEnded, m_videoPosition)) return;
    // A held picture is written again until it ends before the next output time. At 30 pictures a
    // second, one lasting from 0 to 0.09 is written at 0, 0.033 and 0.067 and released before 0.1.
    if (m_held && m_heldEnd < m_nextFrameTime) ReleaseHeld();
    // Reads on until a picture reaches the wanted time, which drops surplus pictures of a faster
    // source. If FitFrame returns null, m_held stays null and the next picture is tried.
    while (!m_held) {
        CVideoBuffer* frame = ReadOrEnd([&] { return m_videoReader->ReadVideoFrame(kDecodeQuality); });
        if (!frame) break;
        // Without sound the output begins with the first picture, not a gap before it.
        if (m_frameCount == 0 && !m_audioReader) m_nextFrameTime = frame->GetStartTime() - m_timeOffset;
        ++m_frameCount;
        const double start = frame->GetStartTime() - m_timeOffset;
        const double end = frame->GetEndTime() - m_timeOffset;
        Log_Write(5, "CMediaConverter::VideoThreadProc", __LINE__, u"Video : Start = %f, End = %f", start, end);
        if (end < m_nextFrameTime) {
            frame->Release();
            continue;
        }
        // The shifted end is kept here: the held frame may be the reader's own.
        m_held = FitFrame(frame, m_width, m_height);
        m_heldEnd = end;
        frame->Release();
    }
    if (m_held) {
        m_encoder->WriteSamples(m_held);
        // Output time advances by the encoder's fixed step whatever the source's own picture
        // times; m_held is kept for the next call.
        m_nextFrameTime += frameDuration;
        CCritLock lock(m_lock);
        m_videoPosition = m_nextFrameTime;
        return;
    }
    // Nothing is held and the reader gave no more, so the picture side ends.
    CCritLock lock(m_lock);
    m_encoder->WriteSamples(static_cast<CVideoBuffer*>(nullptr));
    m_videoEnded = 1;
}

// The result carries a reference of its own in both cases, the same frame or a new buffer, so the
// caller releases the source frame and the result separately.
CVideoBuffer* CMediaConverter::FitFrame(CVideoBuffer* frame, int32_t width, int32_t height)
{
    if (!frame) return nullptr;
    // Both the visible and the full size must match; a frame with the right visible part inside a
    // larger buffer is copied.
    if (frame->GetVisibleWidth() == width && frame->GetVisibleHeight() == height &&
        frame->GetWidth() == width && frame->GetHeight() == height) {
        frame->AddRef();
        return frame;
    }
    CVideoBuffer* fitted = MemMgr_GetVideoBuffer(CPointV(width, height), frame->GetPixelFormat());
    if (!fitted) return nullptr;
    // The border copy reads the source in its own row order, so the reader's frame (which
    // it may still hold) is never turned in place.
    if (frame->GetPixelFormat() == kPixelRgb24 || frame->GetPixelFormat() == kPixelRgb32)
        fitted->CopyWithBorder(false, *frame);
    fitted->CopyAttributes(*frame);
    // Set after the attributes are copied, so that the full target size is visible, border
    // included.
    fitted->SetVisibleSize(width, height);
    return fitted;
}

bool CMediaConverter::IsDone()
{
    CCritLock lock(m_lock);
    return m_audioEnded && m_videoEnded;
}

bool CMediaConverter::IsAudioEnded()
{
    CCritLock lock(m_lock);
    return m_audioEnded != 0;
}

bool CMediaConverter::IsVideoEnded()
{
    CCritLock lock(m_lock);
    return m_videoEnded != 0;
}

// Follows whichever side is further on; a side that has no reader stays at 0.
double CMediaConverter::GetPosition()
{
    CCritLock lock(m_lock);
    return std::max(m_audioPosition, m_videoPosition);
}

// Relies on what the media file reports and opens no reader, so Open may still fail for a path
// accepted here.
bool Convert_CanConvert(const CStr& path)
{
    CMediaFile* file = CMediaFile::Lookup(path);
    if (!file) return false;
    const bool can = file->HasAudio() || file->IsVideo();
    file->Release();
    return can;
}

}  // namespace velmor
