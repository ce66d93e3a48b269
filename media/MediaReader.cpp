/*
 * Finds a reader for a media file, opens one of its streams and turns what it decodes into blocks
 * and frames for the caller. Opening tries the reader of the file type, then the one the first
 * bytes suggest, then the reader of last resort, and copies the formats and tags of the one that
 * worked. Audio passes through ConvertBlock, which changes the samples, trims by the tags and
 * resamples, in that order. Reads share an end flag: once the source stops or throws, they return
 * null until a seek, a reset or a new stream clears it.
 */
#include "media/MediaReader.h"

#include <cmath>
#include <cstring>

#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/DShowReader.h"
#include "media/FileTypes.h"
#include "media/FlacReader.h"
#include "media/FlvReader.h"
#include "media/MediaSource.h"
#include "media/MemMgr.h"
#include "media/Mp4Reader.h"
#include "media/MpegReader.h"
#include "media/OggReader.h"
#include "media/ResampleStage.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/WavReader.h"
#include "media/WmReader.h"

namespace velmor {

namespace {

constexpr size_t kSniffBytes = 20;

// Frames in a span of seconds at a rate, nearest whole number, halves away from zero,
// kept within 0..limit whatever the tags claimed.
int32_t FramesIn(double seconds, int32_t rate, int32_t limit)
{
    const double frames = std::round(seconds * double(rate));
    // Written as a negation so that NaN gives 0 too, since each comparison with NaN is false.
    if (!(frames > 0.0)) return 0;
    // The limit is compared as a double before the cast, because casting a value beyond int32_t is
    // undefined. Half a second at 44100 is 22050 frames, but a limit of 1000 gives 1000.
    return frames >= double(limit) ? limit : int32_t(frames);
}

}  // namespace

int CreateMediaSource(const CStr& path, std::unique_ptr<CMediaSource>& slot, int32_t fileType)
{
    // The old reader is destroyed before the new one opens its file, so the slot is empty if a
    // constructor throws.
    slot.reset();
    bool ok = false;
    try {
        switch (fileType) {
        case kFileTypeWav:
            slot = std::make_unique<CWavReader>(path, ok);
            break;
        case kFileTypeMp3:
        case kFileTypeWma:
        case kFileTypeWmv:
        case kFileTypeAsf:
            slot = std::make_unique<CWmReader>(path, ok);
            break;
        case kFileTypeMpeg:
        case kFileTypeMpa:
        case kFileTypeMpeg2:
        case kFileTypeMts:
        case kFileTypeVob:
            slot = std::make_unique<CMpegReader>(path, ok);
            break;
        case kFileTypeOgg:
        case kFileTypeOga:
            slot = std::make_unique<COggReader>(path, ok);
            break;
        case kFileTypeM4a:
        case kFileTypeMp4:
        case kFileTypeM4v:
        case kFileTypeMov:
            slot = std::make_unique<CMp4Reader>(path, ok);
            break;
        case kFileTypeFlac:
            slot = std::make_unique<CFlacReader>(path, ok);
            break;
        case kFileTypeFlv:
            slot = std::make_unique<CFlvReader>(path, ok);
            break;
        default:
            return 0;
        }
    } catch (...) {
        slot.reset();
        return 0;
    }
    return ok ? 1 : 0;
}

int32_t SniffMediaTypeBytes(const uint8_t* b, size_t size)
{
    if (!b || size < kSniffBytes) return 0;
    // Compares without the terminating zero. The furthest test ends at byte 16, inside the 20
    // bytes required above.
    auto is = [b](size_t at, const char* text) { return std::memcmp(b + at, text, std::strlen(text)) == 0; };
    // A RIFF file of another form falls through to the tests below.
    if (is(0, "RIFF")) {
        if (is(8, "WAVE") && is(12, "fmt")) return kFileTypeWav;
        if (is(8, "AVI ") && is(12, "LIST")) return kFileTypeAvi;
    }
    static const uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    if (std::memcmp(b, kAsfHeader, sizeof kAsfHeader) == 0) return kFileTypeAsf;
    static const uint8_t kStreamInfo[4] = {0, 0, 0, 0x22};
    if (is(0, "fLaC") && std::memcmp(b + 4, kStreamInfo, 4) == 0) return kFileTypeFlac;
    // Version 0, the flag for a stream's first page and a zero granule position together mark the
    // start of an Ogg stream.
    if (is(0, "OggS") && b[4] == 0 && b[5] == 2) {
        bool granuleZero = true;
        for (size_t i = 6; i < 14; ++i) granuleZero = granuleZero && b[i] == 0;
        if (granuleZero) return kFileTypeOgg;
    }
    static const uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
    // Without this exit an EBML file would reach the MPEG default at the end. Returning 0 makes
    // Open go straight to the reader of last resort.
    if (std::memcmp(b, kEbml, 4) == 0) return 0;
    if (is(0, "FLV") && b[3] == 1) return kFileTypeFlv;
    // A box begins with a four-byte size, so its type is looked for at offset 4.
    static const char* const kBoxes[] = {"ftyp", "moov", "mdat", "pnot", "PICT", "mfra",
                                         "free", "wide", "skip", "uuid", "udta"};
    for (const char* box : kBoxes)
        if (is(4, box)) return kFileTypeMp4;
    if (is(0, "ID3")) return kFileTypeMp3;
    // Whatever matched nothing is tried as MPEG, so a result of 0 comes only from unreadable or
    // short input or from the EBML test.
    return kFileTypeMpeg;
}

int32_t SniffMediaType(const CStr& path)
{
    CFileStream file;
    if (!file.Open(path, kOpenReadOnly, false)) return 0;
    uint8_t bytes[kSniffBytes];
    if (!file.Rewind() || file.Read(bytes, kSniffBytes) != kSniffBytes) return 0;
    return SniffMediaTypeBytes(bytes, kSniffBytes);
}

CMediaReader::CMediaReader(const CStr& path, bool& ok)
{
    ok = Open(path) != 0;
}

CMediaReader::CMediaReader(std::unique_ptr<CMediaSource> source, bool& ok) : m_source(std::move(source))
{
    ok = m_source != nullptr;
    if (ok) CopyRecords();
}

CMediaReader::~CMediaReader()
{
    CloseStream();
}

void CMediaReader::CloseStream()
{
    m_resampler.reset();
    if (m_source) {
        // The destructor runs this too, and an exception leaving a destructor would end the
        // program.
        try {
            m_source->CloseStream();
        } catch (...) {
        }
    }
}

void CMediaReader::CopyRecords()
{
    m_audioFormat.Copy(m_source->GetAudioFormat());
    m_videoFormat.Copy(m_source->GetVideoFormat());
    m_tags.Assign(m_source->GetTags());
    m_outputFormat.SetDefaultPcm();
}

int CMediaReader::Open(const CStr& path)
{
    CloseStream();
    CMediaFileType type;
    int opened = 0;
    // A type that CreateMediaSource has no case for, such as AVI, gives 0 here just as a failed
    // reader does, and the search goes on.
    if (type.FromPath(path) >= 0 && type.HasAudioOrVideo())
        opened = CreateMediaSource(path, m_source, type.GetCode());
    if (!opened) {
        // A reader that failed is still in the slot; it is dropped before the file is opened again
        // to look at its bytes.
        m_source.reset();
        const int32_t sniffed = SniffMediaType(path);
        if (sniffed != 0) opened = CreateMediaSource(path, m_source, sniffed);
    }
    if (!opened) {
        // The reader of last resort stays the source whatever its result.
        m_source.reset();
        bool ok = false;
        try {
            m_source = std::make_unique<CDShowReader>(path, ok);
        } catch (...) {
            m_source.reset();
        }
        if (!ok) return 0;
    }
    CopyRecords();
    return 1;
}

int CMediaReader::SelectStream(int32_t kind)
{
    if (!m_source) return 0;
    if (m_source->CanOpenStream(kind)) return 1;
    // The reader of last resort has nothing behind it, so its refusal is final.
    if (m_source->IsFallback()) return 0;
    // The file's own reader cannot give this stream: the reader of last resort may. It
    // replaces the source only when it can, so asking for a stream the file lacks keeps
    // the reader that serves the other one.
    bool ok = false;
    std::unique_ptr<CMediaSource> fallback;
    try {
        fallback = std::make_unique<CDShowReader>(m_source->GetPath(), ok);
    } catch (...) {
        return 0;
    }
    if (!ok || !fallback->CanOpenStream(kind)) return 0;
    m_source = std::move(fallback);
    return 1;
}

int CMediaReader::OpenAudio()
{
    if (!m_source || !SelectStream(kStreamAudio)) return 0;
    m_end = 0;
    m_position = 0.0;
    try {
        StreamRequest request;
        request.kind = kStreamAudio;
        if (!m_source->OpenStream(request)) return 0;
        // Each opened stream gets a new stage, so nothing held for an earlier stream reaches this
        // one.
        m_resampler = std::make_unique<CResampleStage>(m_outputFormat.GetChannels(), nullptr);
        return 1;
    } catch (...) {
        return 0;
    }
}

int CMediaReader::OpenVideo(const CPointV& size, int32_t threaded, int32_t pixelFormat)
{
    if (!m_source || !SelectStream(kStreamVideo)) return 0;
    m_end = 0;
    m_position = 0.0;
    // Only the width is tested: with x at -1 the height passed in is ignored.
    m_targetSize = size.x == -1 ? m_videoFormat.GetDisplaySize() : size;
    m_targetPixelFormat = pixelFormat;
    try {
        StreamRequest request;
        request.kind = kStreamVideo;
        request.value = threaded;
        return m_source->OpenStream(request) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

CAudioBuffer* CMediaReader::ReadAudio()
{
    if (m_end || !m_source) return nullptr;
    CAudioBuffer* block = nullptr;
    try {
        block = m_source->ReadAudio();
        // A block without frames counts as the end just like null, but its reference must still be
        // given back.
        if (!block || block->GetValidFrames() <= 0) {
            if (block) block->Release();
            m_end = 1;
            return nullptr;
        }
        CAudioBuffer* taken = block;
        block = nullptr;  // the conversion holds it from here
        return ConvertBlock(taken);
    } catch (...) {
        if (block) block->Release();
        // An error looks like the end to the caller, and further reads stop at the flag without
        // asking the source.
        m_end = 1;
        return nullptr;
    }
}

CAudioBuffer* CMediaReader::ConvertBlock(CAudioBuffer* taken)
{
    // Each block is held by exactly one of these, so a throw part way releases every one
    // of them once.
    struct Held {
        CAudioBuffer* p;
        ~Held()
        {
            if (p) p->Release();
        }
        CAudioBuffer* Take()
        {
            CAudioBuffer* out = p;
            p = nullptr;
            return out;
        }
    };
    // From here the block has an owner, and later steps swap in a new block only once it is
    // filled.
    Held current{taken};
    CAudioBuffer* block = current.p;
    const int32_t outChannels = m_outputFormat.GetChannels();
    const int32_t outRate = m_outputFormat.GetSampleRate();
    // When no buffer is to be had or the layout cannot be changed, the block goes on in its own
    // channels and sample size.
    if (block->GetChannels() != outChannels || block->GetSampleBits() != 16) {
        Held converted{MemMgr_GetAudioBuffer(outChannels, block->GetFrameRate(), block->GetCapacity(), true)};
        if (converted.p) {
            // Interleaved integer bytes: raw PCM as the decoder left it, float made 16-bit first.
            const int32_t layout = block->GetLayout();
            if (layout == kLayoutRawPcm || layout == kLayoutInterleaved16 ||
                block->ConvertLayout(kLayoutInterleaved16)) {
                converted.p->SetFromPcmBytes(block->GetSampleBits(), block->GetChannels(), block->GetDataPtr(),
                                             block->GetValidBytes());
                converted.p->SetStartTime(block->GetStartTime());
                converted.p->SetEndTime(block->GetEndTime());
                // The old block is released only after its bytes and times have been taken over.
                current.Take()->Release();
                block = current.p = converted.Take();
            }
        }
    }

    const int32_t rate = block->GetFrameRate();
    double start = block->GetStartTime();
    double end = block->GetEndTime();
    // A lead-in of -1, the value for an unknown one, counts as none.
    const double leadIn = m_tags.GetLeadIn() > 0.0 ? m_tags.GetLeadIn() : 0.0;
    if (leadIn > 0.0 && start < leadIn) {
        // With a lead-in of 0.05 s, a block from 0 to 0.1 s at 44100 Hz loses 2205 frames and
        // starts at 0.05. A block ending inside the lead-in loses all its frames, and its start
        // moves to its end.
        block->Consume(FramesIn(leadIn - start, rate, block->GetValidFrames()));
        start = end > leadIn ? leadIn : end;
    }
    // Times now count from the end of the lead-in, and the tags' length below is measured on that
    // scale.
    start -= leadIn;
    end -= leadIn;

    const double length = m_tags.GetLength();
    if (length > 0.0 && end > length) {
        const int32_t valid = block->GetValidFrames();
        // With a length of 10 s, a block of 4410 frames at 44100 Hz ending at 10.02 gives up 882
        // and keeps 3528. For a block wholly past the length the count is capped at the valid
        // frames, which leaves none.
        block->SetRange(block->GetStartFrame(), valid - FramesIn(end - length, rate, valid));
        end = length;
        if (start > end) start = end;
    }

    // Input rate over output rate: 48000 to 44100 gives about 1.088, so fewer frames come out than
    // go in.
    const float r = float(rate) / float(outRate);
    if (rate > 0 && outRate > 0 && std::fabs(r - 1.0f) >= 1e-5f && m_resampler) {
        // Room for the whole block at the new rate plus 100 frames: 4800 frames from 48000 to
        // 44100 Hz ask for about 4510. The bound of 2e9 keeps the cast within int32_t.
        const double capacity = double(block->GetCapacity()) / double(r) + 100.0;
        Held resampled{capacity < 2e9 ? MemMgr_GetAudioBuffer(block->GetChannels(), outRate, int32_t(capacity), true)
                                      : nullptr};
        // Both blocks must be planar float before the stage runs; if either step fails, the block
        // keeps its own rate.
        if (resampled.p && block->ConvertLayout(kLayoutPlanarFloat) && resampled.p->ConvertLayout(kLayoutPlanarFloat)) {
            m_resampler->SetRate(r);
            m_resampler->Process(*block, false, *resampled.p);
            current.Take()->Release();
            block = current.p = resampled.Take();
            // The end follows from the frames the stage produced: 4410 at 44100 Hz last 0.1 s.
            end = start + double(block->GetValidFrames()) / double(outRate);
        }
    }

    m_position = start;
    block->SetStartTime(start);
    block->SetEndTime(end);
    return current.Take();
}

CVideoBuffer* CMediaReader::ReadVideoFrame(int32_t quality)
{
    if (m_end || !m_source) return nullptr;
    CSampleRequest request(1, quality);
    request.width = m_targetSize.x;
    request.height = m_targetSize.y;
    request.pixelFormat = m_targetPixelFormat;
    try {
        if (!m_source->ReadVideo(request)) {
            m_end = 1;
            return nullptr;
        }
    } catch (...) {
        m_end = 1;
        return nullptr;
    }
    m_position = request.GetResultStartTime();
    CVideoBuffer* frame = request.GetResult();
    // The source reported success, so the end flag stays clear; a caller tells this null from the
    // end with IsAtEnd.
    if (!frame) return nullptr;
    frame->AddRef();
    const double start = frame->GetStartTime();
    const double end = frame->GetEndTime();
    // A frame lasting less than 0.1 ms is given one frame's length: at 25 frames per second, 2.0
    // to 2.0 becomes 2.0 to 2.04.
    const float frameRate = m_videoFormat.GetFrameRate();
    // Without a frame rate there is no frame length to give it.
    if ((start >= end || std::fabs(end - start) < 0.0001) && frameRate > 0.0f)
        frame->SetTimes(start, start + 1.0 / double(frameRate));
    return frame;
}

void CMediaReader::Seek(double seconds)
{
    // The flag is cleared even when the seek then fails, so reading may go on; the position in
    // that case stays 0.
    m_end = 0;
    m_position = 0.0;
    if (!m_source) return;
    try {
        if (m_source->Seek(seconds)) m_position = seconds;
    } catch (...) {
    }
}

float CMediaReader::GetProgress() const
{
    return m_source ? float(m_source->GetProgress()) : 0.0f;
}

int CMediaReader::GetAudioFormat(CAudioFormat& format) const
{
    format.Copy(m_audioFormat);
    return 1;
}

int CMediaReader::GetVideoFormat(CVideoFormat& format) const
{
    format.Copy(m_videoFormat);
    return 1;
}

int CMediaReader::GetTags(CMediaTags& tags) const
{
    tags.Assign(m_tags);
    return 1;
}

bool CMediaReader::HasFrameDelay() const
{
    return m_source && m_source->HasFrameDelay();
}

void CMediaReader::ResetPosition()
{
    // Unlike Seek, this leaves the source where it is and resets only the reader's own state.
    m_end = 0;
    m_position = 0.0;
}

}  // namespace velmor
