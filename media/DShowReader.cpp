#include "media/DShowReader.h"

#include <algorithm>
#include <cmath>

#include "media/AudioBuffer.h"
#include "media/AvAudioBlock.h"
#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/RiffInfoIds.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/WaveCodecName.h"

namespace velmor {

namespace {

constexpr double kAudioLeadIn = 0.25;
// Larger pictures are taken for damaged headers rather than video.
constexpr int32_t kMaxSide = 20000;

// Formats that are not media even though the library makes a stream of them (text shown
// as pictures), or that would read further files named inside them.
const std::vector<std::string>& RefusedFormats()
{
    static const std::vector<std::string> formats = {
        "tty",  "bin",     "xbin", "adf",  "idf",  "hls",  "concat", "dash", "sdp",     "rtsp", "ffmetadata",
        "srt",  "ass",     "webvtt", "microdvd", "subviewer", "subviewer1", "mpl2", "sami", "realtext",
        "pjs",  "vplayer", "jacosub", "stl", "lrc", "scc", "aqtitle", "mpsub", "tedcaptions"};
    return formats;
}

bool IsTextCodec(const std::string& codec)
{
    return codec == "ansi" || codec == "bintext" || codec == "xbin" || codec == "idf";
}

// The library's names of the RIFF INFO texts it converts, which differ between its
// versions; the texts it does not convert keep their identifier.
std::vector<const char*> LibraryKeys(const std::string& id)
{
    if (id == "IPRD") return {"album", "product", "IPRD"};
    if (id == "IART") return {"artist", "IART"};
    if (id == "INAM") return {"title", "INAM"};
    if (id == "IGNR") return {"genre", "IGNR"};
    if (id == "ICMT") return {"comment", "ICMT"};
    if (id == "ISFT") return {"encoder", "software", "ISFT"};
    return {id == "IENG" ? "IENG" : nullptr};
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

CStr CDShowReader::VideoCodecName(uint32_t compression)
{
    static const char16_t* const kNames[] = {u"Uncompressed", u"RLE8", u"RLE4", u"Bit Fields", u"Jpeg", u"Png"};
    if (compression < 6) return CStr(kNames[compression]);
    char text[5] = {};
    for (int i = 0; i < 4; ++i) {
        const auto c = char((compression >> (8 * i)) & 0xFF);
        text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    return CStr(text);
}

CDShowReader::CDShowReader(const CStr& path, bool& ok) : CMediaSource(path, 1)
{
    ok = m_demux.OpenAnyBut(path.ToUtf8(), RefusedFormats()) && ProbeFile();
}

CDShowReader::~CDShowReader()
{
    CloseStream();
}

bool CDShowReader::ProbeFile()
{
    const auto& streams = m_demux.GetStreams();
    for (size_t i = 0; i < streams.size(); ++i) {
        const DemuxStream& s = streams[i];
        if (s.kind == kDemuxAudio && m_audioStream < 0) {
            if (s.channels <= 0 || s.sampleRate <= 0) continue;
            m_audioFormat.Set(16, s.channels, s.sampleRate, Clamp32(s.bitRate), s.duration);
            m_audioFormat.SetCodecName(CStr(), CStr(WaveCodecName(uint16_t(s.codecTag <= 0xFFFF ? s.codecTag : 0))));
            if (m_audioFormat.IsValid()) m_audioStream = int32_t(i);
        } else if (s.kind == kDemuxVideo && m_videoStream < 0) {
            if (s.width <= 0 || s.height <= 0 || s.width > kMaxSide || s.height > kMaxSide || IsTextCodec(s.codec))
                continue;
            const int32_t scan = s.interlaced == 0 ? kScanProgressive : s.interlaced;
            m_videoFormat.Set(CPointV(s.width, s.height), float(s.frameRate), Clamp32(s.bitRate), 24, scan, s.duration);
            m_videoFormat.SetCodecName(CStr(), VideoCodecName(s.codecTag));
            if (s.aspectX > 0 && s.aspectY > 0)
                m_videoFormat.SetAspect(s.aspectX, s.aspectY);
            else
                m_videoFormat.SetAspect(1, 1);
            if (m_videoFormat.IsValid()) m_videoStream = int32_t(i);
        }
    }
    for (const RiffInfoId& row : kRiffInfoIds) {
        const std::string id = CStr(row.id).ToUtf8();
        std::string text;
        for (const char* key : LibraryKeys(id))
            if (text.empty() && key) text = m_demux.GetTag(key);
        if (!text.empty()) (m_tags.*row.set)(CStr(text.c_str()));
    }
    if (!m_tags.GetToolName().IsEmpty()) m_tags.ParseAnalysisTag(m_tags.GetToolName());
    return m_audioStream >= 0 || m_videoStream >= 0;
}

bool CDShowReader::CanOpenStream(int32_t kind) const
{
    if (kind == kStreamAudio) return m_audioStream >= 0;
    if (kind == kStreamVideo) return m_videoStream >= 0 && !m_videoFormat.IsStill();
    return false;
}

int32_t CDShowReader::OpenStreamIndex() const
{
    return m_openKind == kStreamAudio ? m_audioStream : m_openKind == kStreamVideo ? m_videoStream : -1;
}

bool CDShowReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    m_opened = false;
    const int32_t stream = OpenStreamIndex();
    if (stream < 0 || !m_decoder.Open(m_demux, stream)) return false;
    m_demux.SelectStream(stream);
    m_opened = true;
    return Seek(0.0);
}

bool CDShowReader::CloseStream()
{
    m_opened = false;
    m_hasSeekPacket = false;
    m_seekPacket = DemuxPacket();
    return true;
}

bool CDShowReader::Seek(double seconds)
{
    if (!m_opened) return false;
    if (!(seconds > 0.0)) seconds = 0.0;
    if (!m_demux.SeekToTime(seconds)) return false;
    m_decoder.Flush();
    m_inputEnded = false;
    m_position = seconds;
    m_seekTarget = seconds > 0.0 ? seconds : -1.0;
    m_hasSeekPacket = false;
    const int32_t stream = OpenStreamIndex();
    if (stream < 0 || m_seekTarget < 0.0) return true;
    // Without an index the library may land after the target: from further back each
    // time until the first key frame found starts early enough. Audio decoders give
    // nothing for the first packet or two after a flush, so audio starts a little sooner.
    const double latest = m_openKind == kStreamAudio ? seconds - kAudioLeadIn : seconds;
    for (double back : {0.0, 2 * kAudioLeadIn, 2.0, 8.0, 32.0, 128.0}) {
        const double from = std::max(seconds - back, 0.0);
        if (back > 0.0 && !m_demux.SeekToTime(from)) break;
        m_hasSeekPacket = m_demux.ReadPacket(stream, true, m_seekPacket) == 1;
        if (!m_hasSeekPacket || m_seekPacket.start <= latest || from <= 0.0) break;
    }
    return true;
}

bool CDShowReader::FeedNext()
{
    if (m_inputEnded) return false;
    if (m_hasSeekPacket) {
        m_hasSeekPacket = false;
        m_decoder.Send(&m_seekPacket);
        return true;
    }
    DemuxPacket packet;
    if (m_demux.ReadPacket(OpenStreamIndex(), false, packet) != 1) {
        m_inputEnded = true;
        m_decoder.Send(nullptr);
        return true;
    }
    m_decoder.Send(&packet);
    return true;
}

CAudioBuffer* CDShowReader::ReadAudio()
{
    if (!m_opened || m_openKind != kStreamAudio) return nullptr;
    return AvAudio_ReadBlock(m_decoder, m_pcm, m_seekTarget, m_position, AvBlockPosition::Start, [this] { return FeedNext(); });
}

bool CDShowReader::ReadVideo(CSampleRequest& request)
{
    if (!m_opened || m_openKind != kStreamVideo) return false;
    const CPointV size(m_videoFormat.GetWidth(), m_videoFormat.GetHeight());
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(size, kPixelRgb24);
    if (!frame) return false;
    const float rate = m_videoFormat.GetFrameRate();
    // After a seek, frames from the key frame on are decoded and dropped up to the one
    // that starts within half a frame before the target.
    const double earliest = m_seekTarget - (rate > 0.0f ? 0.5 / double(rate) : 0.0);
    double start = -1.0;
    int r;
    for (;;) {
        r = m_decoder.ReceiveVideo(frame->GetPlane(0), frame->GetPitch(0), size.x, size.y, start);
        if (r == 0) {
            if (!FeedNext()) break;
            continue;
        }
        if (r != 1 || m_seekTarget < 0.0 || start < 0.0 || start >= earliest) break;
    }
    m_seekTarget = -1.0;
    bool ok = r == 1;
    if (ok) {
        const double begin = start >= 0.0 ? start : m_position;
        frame->SetTopDown(true);
        frame->SetTimes(begin, begin + (rate > 0.0f ? 1.0 / double(rate) : 0.0));
        ok = DeliverVideoFrame(request, *frame, false) != 0;
        m_position = begin;
    }
    frame->Release();
    return ok;
}

}  // namespace velmor
