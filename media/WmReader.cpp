/*
 * Reads ASF and MP3 input by joining a demuxer to a stream decoder. Opening runs Parse, which
 * picks the first usable audio and video streams and fills in the formats and tags. OpenStream
 * then ties the decoder to one of them, and m_openKind decides which read method answers. The read
 * methods hand FeedNext to shared helpers as their source of packets. Seek moves the demuxer,
 * clears the decoder and may leave one packet waiting, which FeedNext must deliver before it reads
 * on.
 */
#include "media/WmReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/AvAudioBlock.h"
#include "media/AvVideoFrame.h"
#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"

namespace velmor {

namespace {

// Seconds of audio decoded and dropped before a seek's target.
constexpr double kAudioLeadIn = 0.25;

// Built on the first call and kept, so both constructors can pass the same list by reference.
const std::vector<std::string>& WmFormats()
{
    static const std::vector<std::string> formats = {"asf", "mp3"};
    return formats;
}

// Looks up the display name by exact, case-sensitive comparison. Null means the codec is not
// listed; Parse then stores an empty name and still accepts the stream.
const char16_t* CodecName(const std::string& codec)
{
    struct Row {
        const char* codec;
        const char16_t* name;
    } static const kRows[] = {
        {"wmav2", u"Windows Media Audio codec version 2"},
        {"wmapro", u"Windows Media Audio 9/9.1 Professional codec"},
        {"wmalossless", u"Windows Media Audio 9/9.1 Lossless codec"},
        {"wmavoice", u"Windows Media Audio 9 Voice codec"},
        {"mp3", u"MP3"},
        {"wmv1", u"Windows Media Video codec version 7"},
        {"wmv2", u"Windows Media Video 8 codec"},
        {"wmv3", u"Windows Media Video 9 codec"},
        {"vc1", u"Windows Media Video 9 Advanced Profile (SMPTE VC-1 standard)"},
        {"msmpeg4v3", u"Microsoft MPEG 4 codec version 3"},
        {"mpeg2video", u"MPEG 2"},
        {"pcm_s16le", u"Uncompressed audio (PCM)"},
    };
    for (const Row& r : kRows)
        if (codec == r.codec) return r.name;
    return nullptr;
}

CStr Text(const std::string& utf8) { return CStr(utf8.c_str()); }

}  // namespace

// Reads the leading number and ignores what follows it: "128 BPM" gives 128. "fast" has no number,
// so end stays at the start of the text and the result is -1. Both limits are included, and a NaN
// fails the comparisons and also gives -1.
float CWmReader::ParseTempo(const std::string& text)
{
    if (text.empty()) return -1.0f;
    char* end = nullptr;
    const double bpm = std::strtod(text.c_str(), &end);
    return end != text.c_str() && bpm >= 30.0 && bpm <= 300.0 ? float(bpm) : -1.0f;
}

// There are 1e7 units of 100 ns in a second, so 400000 gives 25 frames per second. The test for a
// positive time also keeps zero out of the division.
float CWmReader::FrameRateOf(int64_t timePerFrame)
{
    return timePerFrame > 0 ? float(1e7 / double(timePerFrame)) : 0.0f;
}

// The constructor reports failure through ok, so callers must look at it before using the reader.
// Parse runs only once the demuxer has opened.
CWmReader::CWmReader(const CStr& path, bool& ok) : CMediaSource(path, 0)
{
    ok = m_demux.Open(path.ToUtf8(), WmFormats()) && Parse();
}

CWmReader::CWmReader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0)
{
    ok = m_demux.OpenBuffer(bytes, size, WmFormats()) && Parse();
}

CWmReader::~CWmReader() = default;

bool CWmReader::Parse()
{
    const auto& streams = m_demux.GetStreams();
    for (size_t i = 0; i < streams.size(); ++i) {
        const DemuxStream& s = streams[i];
        const CStr name = CodecName(s.codec) ? CStr(CodecName(s.codec)) : CStr();
        // The index test keeps the first good stream. The index is set only when the format proves
        // valid, so after a bad one the next audio stream gets its turn and overwrites the format.
        if (s.kind == kDemuxAudio && m_audioStream < 0 && s.channels > 0 && s.sampleRate > 0) {
            // The 64-bit bit rate is capped before the cast, because a larger value would not fit
            // the 32-bit field.
            m_audioFormat.Set(16, s.channels, s.sampleRate, int32_t(std::min<int64_t>(s.bitRate, INT32_MAX)), s.duration);
            m_audioFormat.SetCodecName(CStr(), name);
            if (m_audioFormat.IsValid()) m_audioStream = int32_t(i);
        } else if (s.kind == kDemuxVideo && m_videoStream < 0 && s.width > 0 && s.height > 0 && s.codec != "mjpeg" &&
                   s.codec != "png") {
            // The file's average time per frame, as whole 100-ns units; a guess of the
            // library's (its time base, for one frame) is no rate.
            const auto timePerFrame =
                s.averageFrameRate > 0.0 ? int64_t(std::llround(1e7 / s.averageFrameRate)) : int64_t(0);
            // The rate passes through whole 100-ns units: 30 frames per second becomes 333333
            // units and comes back as about 30.00003.
            m_videoFormat.Set(CPointV(s.width, s.height), FrameRateOf(timePerFrame),
                              int32_t(std::min<int64_t>(s.bitRate, INT32_MAX)), 24, kScanProgressive, s.duration);
            m_videoFormat.SetCodecName(CStr(), name);
            m_videoFormat.SetAspect(s.aspectX, s.aspectY);
            if (m_videoFormat.IsValid()) m_videoStream = int32_t(i);
        }
    }
    // The library names the tags its own way: "WM/AlbumArtist" and TPE2 are album_artist,
    // "Author" and TPE1 artist, "WM/EncodingSettings" and TSSE encoder.
    m_tags.SetAlbum(Text(m_demux.GetTag("album")));
    // The artist field takes the album artist. The track's own artist is stored as the
    // organization further down, so the two must not be swapped.
    m_tags.SetArtist(Text(m_demux.GetTag("album_artist")));
    m_tags.SetTitle(Text(m_demux.GetTag("title")));
    m_tags.SetGenre(Text(m_demux.GetTag("genre")));
    // The ASF name is tried first and the ID3 frame name only when that is empty. An absent tempo
    // ends up as -1.
    std::string tempo = m_demux.GetTag("WM/BeatsPerMinute");
    if (tempo.empty()) tempo = m_demux.GetTag("TBPM");
    m_tags.SetTempo(ParseTempo(tempo));
    m_tags.SetOrganization(Text(m_demux.GetTag("artist")));
    std::string comment = m_demux.GetTag("comment");
    if (comment.empty()) comment = m_demux.GetTag("WM/Comments");
    m_tags.SetDescription(Text(comment));
    m_tags.SetToolName(Text(m_demux.GetTag("WM/ToolName")));
    m_tags.SetToolVersion(Text(m_demux.GetTag("WM/ToolVersion")));
    const std::string analysis = m_demux.GetTag("encoder");
    if (!analysis.empty()) m_tags.ParseAnalysisTag(Text(analysis));
    // One usable stream is enough; a file with tags alone does not open.
    return m_audioStream >= 0 || m_videoStream >= 0;
}

bool CWmReader::CanOpenStream(int32_t kind) const
{
    return kind == kStreamAudio ? m_audioStream >= 0 : kind == kStreamVideo ? m_videoStream >= 0 : false;
}

// Moves the demuxer, drops decoder state and, with a stream open, looks for a packet early enough
// to decode up to the target. A target of zero or less needs no skipping, so m_seekTarget becomes
// -1 and the search is left out.
bool CWmReader::Seek(double seconds)
{
    if (!m_demux.SeekTo(seconds)) return false;
    m_decoder.Flush();
    // Without this, a seek after the end of the file would leave FeedNext refusing to read.
    m_inputEnded = false;
    m_position = seconds;
    m_seekTarget = seconds > 0.0 ? seconds : -1.0;
    m_hasSeekPacket = false;
    const int32_t stream = m_openKind == kStreamAudio ? m_audioStream : m_openKind == kStreamVideo ? m_videoStream : -1;
    if (stream < 0 || m_seekTarget < 0.0) return true;
    // Without an index the library may land after the target: from further back each
    // time, until the first key frame found starts early enough. Audio decoders give
    // nothing for the first packet or two after a flush, so audio starts a little sooner.
    const double latest = m_openKind == kStreamAudio ? seconds - kAudioLeadIn : seconds;
    // For video at 10 s the starting points are 10, 9.5, 8, 2 and 0 s, the last one cut from a
    // negative time. Audio uses the same steps but wants a packet at 9.75 s or earlier.
    for (double back : {0.0, 2 * kAudioLeadIn, 2.0, 8.0, 32.0, 128.0}) {
        const double from = std::max(seconds - back, 0.0);
        // The first round reuses the seek made at the top of the method.
        if (back > 0.0 && !m_demux.SeekTo(from)) break;
        m_hasSeekPacket = m_demux.ReadPacket(stream, true, m_seekPacket) == 1;
        // Stops when no packet came, when the packet is early enough, or when the start of the
        // file was already tried and there is nothing further back.
        if (!m_hasSeekPacket || m_seekPacket.start <= latest || from <= 0.0) break;
    }
    return true;
}

bool CWmReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    const int32_t stream = request.kind == kStreamAudio ? m_audioStream : request.kind == kStreamVideo ? m_videoStream : -1;
    if (stream < 0 || !m_decoder.Open(m_demux, stream)) return false;
    m_demux.SelectStream(stream);
    m_inputEnded = false;
    m_position = 0.0;
    m_seekTarget = -1.0;
    m_hasSeekPacket = false;
    return true;
}

// True means the decoder was given something, a packet or the end mark; false means the end went
// in earlier. A stream of three packets therefore gives true four times, then false.
bool CWmReader::FeedNext()
{
    if (m_inputEnded) return false;
    const int32_t stream = m_openKind == kStreamAudio ? m_audioStream : m_videoStream;
    // The demuxer has already moved past this packet. Reading on without sending it would lose the
    // key frame that decoding has to start from.
    if (m_hasSeekPacket) {
        m_hasSeekPacket = false;
        m_decoder.Send(&m_seekPacket);
        return true;
    }
    DemuxPacket packet;
    // A result other than 1 counts as the end of the stream, a read error included.
    if (m_demux.ReadPacket(stream, false, packet) != 1) {
        m_inputEnded = true;
        // The null packet marks the end, so that the decoder can give out the frames it still
        // holds.
        m_decoder.Send(nullptr);
        return true;
    }
    m_decoder.Send(&packet);
    return true;
}

// Gives null unless audio is the open kind. The seek target and position passed here are the
// members that Seek and OpenStream set, so audio and video reading share one timeline.
CAudioBuffer* CWmReader::ReadAudio()
{
    if (m_openKind != kStreamAudio) return nullptr;
    return AvAudio_ReadBlock(m_decoder, m_pcm, m_seekTarget, m_position, AvBlockPosition::End, [this] { return FeedNext(); });
}

bool CWmReader::ReadVideo(CSampleRequest& request)
{
    if (m_openKind != kStreamVideo) return false;
    return AvVideo_ReadFrame(m_decoder, m_videoFormat, request, m_seekTarget, m_position, true, AvFramePosition::End,
                             [this] { return FeedNext(); });
}

}  // namespace velmor
