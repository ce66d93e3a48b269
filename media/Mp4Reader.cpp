/*
 * Turns a parsed movie into decoded output. Both constructors run Parse, which picks the tracks
 * and fills the formats; OpenStream then narrows the parser to one track and sets up a decoder for
 * it. ReadAudio and ReadVideo ask the decoder first and fetch a sample from the parser when it
 * wants input. Seek and OpenStream move the parser and set m_outputFrom together, and the read
 * methods drop output that lies before it. Video frames pass through TransformFrame last, when the
 * movie asks for a turn or flip.
 */
#include "media/Mp4Reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <utility>

#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/Mp4Parser.h"
#include "media/Mp4Tags.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

constexpr int32_t kAudioBlockFrames = 80000;
constexpr int32_t kAudioMsAdpcm = 1921;
constexpr int32_t kAudioImaAdpcm = 1922;
// 256 entries of 4 bytes, the whole of Mp4TrackInfo::colorTable.
constexpr int32_t kColourTableBytes = 1024;

// The name lookups may give null, which becomes an empty string here.
CStr Name(const char16_t* text) { return text ? CStr(text) : CStr(); }

// a : b reduced, kept within int32.
std::pair<int32_t, int32_t> Ratio(int64_t a, int64_t b)
{
    // Anything not positive counts as 1:1. Otherwise 11520:8640 has the common divisor 2880 and
    // comes back as 4:3.
    if (a <= 0 || b <= 0) return {1, 1};
    const int64_t g = std::gcd(a, b);
    a /= g;
    b /= g;
    // Halving both terms roughly keeps the ratio; the floor of 1 keeps a small term from reaching
    // zero.
    while (a > INT32_MAX || b > INT32_MAX) {
        a = std::max<int64_t>(a / 2, 1);
        b = std::max<int64_t>(b / 2, 1);
    }
    return {int32_t(a), int32_t(b)};
}

// Drops the caller's reference of a frame when it goes.
struct FrameRef {
    CVideoBuffer* frame = nullptr;
    explicit FrameRef(CVideoBuffer* f) : frame(f) {}
    // A copy would release the same reference twice.
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    ~FrameRef()
    {
        if (frame) frame->Release();
    }
};

}  // namespace

CMp4Reader::CMp4Reader(const CStr& path, bool& ok) : CMediaSource(path, 0)
{
    // Parse runs only on a file that opened. The index it builds holds file offsets that later
    // reads depend on, so the file stays open as long as the reader.
    ok = m_file.Open(path, kOpenReadOnly | kOpenDenyWrite | kOpenDenyDelete, false) && Parse();
}

CMp4Reader::CMp4Reader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0)
{
    // Set before the null check, so that the early return reports failure.
    ok = false;
    if (!bytes) return;
    m_file.InitOnBuffer(bytes, size);
    ok = Parse();
}

CMp4Reader::~CMp4Reader()
{
    // The decoder goes first and the file last: the parser reads through a pointer to m_file and
    // has to be closed while that is still open.
    m_decoder.reset();
    if (m_parser) m_parser->Close();
    m_parser.reset();
    m_file.Close();
}

// Fills the tags, the two track numbers and the formats. False when the parser refuses the movie
// or when neither track ends up with a valid format.
bool CMp4Reader::Parse()
{
    m_parser = std::make_unique<CMp4Parser>();
    if (m_parser->Open(&m_file) != kMp4Ok) {
        m_parser->Close();
        m_parser.reset();
        return false;
    }
    if (const CXBuffer* udta = m_parser->GetUserData()) {
        // Tags that cannot be read leave m_tags alone and do not fail the movie.
        CMediaTags tags;
        if (Mp4Tags_Read(udta, tags)) m_tags.Assign(tags);
    }

    const Mp4MovieInfo& info = m_parser->GetMovieInfo();
    const Mp4TrackInfo* video = nullptr;
    for (size_t i = 0; i < info.tracks.size(); ++i) {
        const Mp4TrackInfo& t = info.tracks[i];
        if (!t.enabled) continue;
        // The test for a negative number makes the first enabled, known track win. SelectTracks
        // applies the same test later, so the track it keeps is this one.
        if (m_audioTrack < 0 && t.isAudio && t.IsKnownAudio()) {
            m_audioTrack = int32_t(i);
            const Mp4AudioInfo& a = t.audio;
            int32_t bitRate = a.averageBitRate;
            if (bitRate <= 0) bitRate = m_parser->GetAverageBitRate(kStreamAudio);
            m_audioFormat.Set(a.bitsPerSample, a.channels, a.sampleRate, bitRate, a.duration);
            m_audioFormat.SetCodecName(Name(KitAacProfileName(a.profile)), Name(KitAudioTypeName(a.streamType)));
            if (a.streamType == kAudioMsAdpcm || a.streamType == kAudioImaAdpcm)
                m_audioFormat.SetBlockAlign(m_parser->GetBlockAlign());
        }
        if (m_videoTrack < 0 && t.isVideo && t.IsKnownVideo()) {
            m_videoTrack = int32_t(i);
            video = &t;
            const Mp4VideoInfo& v = t.video;
            int32_t bitRate = v.averageBitRate;
            if (bitRate <= 0) bitRate = m_parser->GetAverageBitRate(kStreamVideo);
            // Any interlacing value other than the two field orders counts as progressive.
            const int32_t scan = v.interlacing == kMp4TopFieldFirst      ? kScanTopFieldFirst
                                 : v.interlacing == kMp4BottomFieldFirst ? kScanBottomFieldFirst
                                                                         : kScanProgressive;
            m_videoFormat.Set(CPointV(v.width, v.height), float(v.frameRate), bitRate, t.depth, scan, v.duration);
            m_videoFormat.SetCodecName(Name(KitVideoSubtypeName(v.profileHint)), Name(KitVideoTypeName(v.streamType)));
            // The display aspect: the stored size stretched by the pixel aspect.
            const auto [x, y] = v.aspectX != 0 && v.aspectY != 0
                                    ? Ratio(int64_t(v.width) * v.aspectX, int64_t(v.height) * v.aspectY)
                                    : std::pair<int32_t, int32_t>(1, 1);
            // 1440x1080 with a pixel aspect of 4:3 gives 5760:3240, which is 16:9. A missing pixel
            // aspect gives 1:1.
            m_videoFormat.SetAspect(x, y);
            m_videoFormat.SetGreyScale(t.grayscale ? 1 : 0);
            if (t.hasColorTable) {
                // Without memory for the table the format goes without it and the track stays
                // usable. The reference taken here is given back once the format has the table.
                CXBuffer* table = MemMgr_GetXBuffer(kColourTableBytes, true);
                if (table) {
                    table->SetData(t.colorTable, kColourTableBytes);
                    m_videoFormat.SetCodecData(table);
                    table->Release();
                }
            }
        }
    }
    // A track whose format is not valid counts as absent, so a movie with a bad video track can
    // still play its sound.
    if (!m_audioFormat.IsValid()) m_audioTrack = -1;
    if (!m_videoFormat.IsValid()) m_videoTrack = -1;
    if (m_audioTrack < 0 && m_videoTrack < 0) return false;

    if (m_videoTrack >= 0) {
        m_transform = m_parser->GetOrientation(m_rotation, m_mirror, m_invertRows);
        // Copied before the sides are exchanged below, because the decoder needs the size as
        // stored.
        m_storedFormat.Copy(m_videoFormat);
        if (m_transform && IsQuarterTurn()) {
            // Frames come out turned, so the description is of the turned picture.
            const Mp4VideoInfo& v = video->video;
            // 1920x1080 with square pixels becomes 1080x1920 with the aspect 9:16. The pixel
            // aspect is inverted too, since its axes turn with the picture.
            m_videoFormat.SetSize(CPointV(v.height, v.width));
            if (v.aspectX != 0 && v.aspectY != 0) {
                const auto [x, y] = Ratio(int64_t(v.height) * v.aspectY, int64_t(v.width) * v.aspectX);
                m_videoFormat.SetAspect(x, y);
            }
        }
    }
    return true;
}

bool CMp4Reader::IsQuarterTurn() const
{
    // 90, -90, 270 and 450 degrees all leave 90 here, while 0 and 180 leave 0. The tolerance
    // absorbs float rounding.
    const float r = std::fmod(std::fabs(m_rotation), 180.0f);
    return std::fabs(r - 90.0f) < 0.001f;
}

int32_t CMp4Reader::CodecIdOf(int32_t kind) const
{
    if (!m_parser) return 0;
    const Mp4MovieInfo& info = m_parser->GetMovieInfo();
    int32_t id = 0;
    if (kind == kStreamAudio && m_audioTrack >= 0)
        id = CodecIdFromKitAudio(info.tracks[size_t(m_audioTrack)].audio.streamType);
    else if (kind == kStreamVideo && m_videoTrack >= 0)
        id = CodecIdFromKitVideo(info.tracks[size_t(m_videoTrack)].video.streamType);
    // 0 stands for "cannot be opened" to both CanOpenStream and OpenStream, so ids outside the
    // accepted set are folded into it.
    return id >= 1 && id <= 41 && id != 19 && id != 20 ? id : 0;
}

bool CMp4Reader::CanOpenStream(int32_t kind) const { return CodecIdOf(kind) != 0; }

bool CMp4Reader::Seek(double seconds)
{
    if (!m_parser) return false;
    // Input the decoder took before the move belongs to the old position and must not mix with
    // what follows.
    if (m_decoder) m_decoder->Reset();
    const bool ok = m_parser->Seek(seconds) == kMp4Ok;
    // Taken even when the seek failed; the landing is then the time that was asked for.
    m_outputFrom = m_parser->GetSeekLanding();
    return ok;
}

bool CMp4Reader::HasFrameDelay() const { return m_decoder && m_decoder->HasFrameDelay(); }

bool CMp4Reader::CloseStream()
{
    m_decoder.reset();
    return true;
}

bool CMp4Reader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    m_position = 0.0;
    // Dropped before anything can fail, so a failed open leaves no decoder and the read methods
    // return nothing.
    m_decoder.reset();
    if (!m_parser) return false;
    const bool video = request.kind == kStreamVideo;
    bool opened = false;
    const int32_t track = video ? m_videoTrack : m_audioTrack;
    const int32_t codecId = CodecIdOf(request.kind);
    if ((request.kind == kStreamAudio || video) && track >= 0 && codecId != 0) {
        // SelectTracks can only switch tracks off, so this call has to come first.
        m_parser->EnableAllTracks();
        m_parser->SelectTracks(!video, video);
        std::unique_ptr<CDecoderAdapter> decoder(CreateDecoderAdapter(codecId));
        if (decoder) {
            StreamInfo info;
            if (video) {
                info.video.Copy(m_storedFormat);
                info.multiThreaded = request.value;
            } else {
                info.audio.Copy(m_audioFormat);
            }
            const std::vector<uint8_t>& config = m_parser->GetMovieInfo().tracks[size_t(track)].config;
            if (!config.empty()) {
                // Borrowed from the parser's track list, not copied here, so the parser must stay
                // open while the decoder may use it.
                info.codecData = config.data();
                info.codecDataSize = int32_t(std::min<size_t>(config.size(), INT32_MAX));
            }
            if (decoder->Init(info)) {
                m_decoder = std::move(decoder);
                opened = true;
            }
        }
    }
    // Rewinds even when no decoder was opened. The landing can be later than 0, for instance at
    // the start time of an audio track's edit list.
    m_parser->Seek(0.0);
    m_outputFrom = m_parser->GetSeekLanding();
    return opened;
}

CAudioBuffer* CMp4Reader::ReadAudio()
{
    if (!m_decoder || !m_parser || m_openKind != kStreamAudio) return nullptr;
    for (;;) {
        CAudioBuffer* block =
            MemMgr_GetAudioBuffer(m_audioFormat.GetChannels(), m_audioFormat.GetSampleRate(), kAudioBlockFrames, true);
        if (!block) return nullptr;
        int r = m_decoder->DecodeAudio(*block);
        // Each sample comes with a reference of its own, given up right after the decoder took it.
        // When the samples run out the unused block is returned to the pool and the caller gets
        // null.
        while (r == kDecodeNeedInput) {
            CXBuffer* sample = m_parser->ReadSample(m_audioTrack);
            if (!sample) {
                block->Release();
                return nullptr;
            }
            m_decoder->PutInput(sample);
            sample->Release();
            r = m_decoder->DecodeAudio(*block);
        }
        if (r != kDecodeDelivered) return block;
        // Samples before the edit list's start or a seek's target (the encoder's priming,
        // the decoder's overlap) are decoded but not presented.
        if (block->DropBefore(m_outputFrom) <= 0) {
            // Nothing of this block is left to present, so the next pass decodes into a fresh one.
            block->Release();
            continue;
        }
        m_position = block->GetStartTime();
        return block;
    }
}

bool CMp4Reader::ReadVideo(CSampleRequest& request)
{
    if (!m_decoder || !m_parser || m_openKind != kStreamVideo) return false;
    // A quarter turn: the decoder delivers the stored picture at the turned request's size.
    const bool quarter = m_transform && IsQuarterTurn();
    // Exchanged back after the loop, with no return in between, so the caller finds its width and
    // height unchanged on success and on failure.
    if (quarter) std::swap(request.width, request.height);
    int r = kDecodeError;
    for (;;) {
        r = m_decoder->DecodeVideo(request);
        // The count starts again for each frame, so a long run from a key frame to the target does
        // not use up the limit. At the limit r is still kDecodeNeedInput and the call returns
        // false.
        for (int32_t packets = 0; r == kDecodeNeedInput && !m_decoder->IsEndOfInput();) {
            CXBuffer* sample = m_parser->ReadSample(m_videoTrack);
            m_decoder->PutInput(sample);  // none: the end of the stream
            if (sample) sample->Release();
            if (++packets >= kMp4MaxPacketsPerFrame) break;
            r = m_decoder->DecodeVideo(request);
        }
        // Frames before a seek's target were decoded from its key frame only to reach it.
        constexpr double kSlack = 1e-6;
        // With m_outputFrom at 2.0 a frame at 1.96 is released and decoding goes on, while one at
        // 1.9999995 passes as rounding.
        if (r != kDecodeDelivered || request.GetResultStartTime() >= m_outputFrom - kSlack) break;
        request.Release();
    }
    if (quarter) std::swap(request.width, request.height);
    if (r != kDecodeDelivered) return false;
    m_position = request.GetResultStartTime();
    if (m_transform && request.GetResult() && request.pictureWanted && !TransformFrame(request)) return false;
    request.SetResultTopDown(true);
    return true;
}

bool CMp4Reader::TransformFrame(CSampleRequest& request)
{
    CVideoBuffer* frame = request.GetResult();
    const int32_t format = frame->GetPixelFormat();
    // NV12 reaches RGB by way of planar YUV; other formats that are not RGB are converted in one
    // step. The turns and flips below then work on RGB frames.
    if (format == kPixelNv12) {
        FrameRef planar(frame->ConvertTo(kPixelYuv420));
        if (!planar.frame) return false;
        FrameRef rgb(planar.frame->ConvertTo(kPixelRgb32));
        if (!rgb.frame) return false;
        request.AttachFrame(rgb.frame);
    } else if (format != kPixelRgb24 && format != kPixelRgb32) {
        FrameRef rgb(MemMgr_GetVideoBuffer(frame->GetSize(), kPixelRgb32));
        if (!rgb.frame || !frame->ConvertInto(rgb.frame)) return false;
        request.AttachFrame(rgb.frame);
    }
    // Fetched again, as AttachFrame may have replaced the frame.
    frame = request.GetResult();

    // Quarter turns exchange the sides; other angles turn within the frame.
    const float angle = std::fmod(std::fmod(m_rotation, 360.0f) + 360.0f, 360.0f);
    // The angle was brought into 0 to 360 first, so -90 is handled as 270. Both quarter turns pair
    // a transpose with a mirror, because a transpose alone would leave the picture reflected.
    if (std::fabs(angle - 90.0f) < 0.001f) {
        FrameRef flipped(frame->MirrorCopy());
        FrameRef turned(flipped.frame ? flipped.frame->Transpose() : nullptr);
        if (!turned.frame) return false;
        request.AttachFrame(turned.frame);
    } else if (std::fabs(angle - 270.0f) < 0.001f) {
        FrameRef turned(frame->Transpose());
        if (!turned.frame || !turned.frame->Mirror(true)) return false;
        request.AttachFrame(turned.frame);
    } else if (angle > 0.0001f && !frame->Rotate(angle)) {
        return false;
    }
    frame = request.GetResult();
    // The flips follow the turn and so act on the turned picture; done before a quarter turn, a
    // left-right flip would show as a top-bottom one.
    if (m_mirror && !frame->MirrorLeftRight()) return false;
    if (m_invertRows && !frame->InvertRowOrder()) return false;
    return true;
}

}  // namespace velmor
