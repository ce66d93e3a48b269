/*
 * Reads one audio or video stream of a container through a demultiplexer, decoding it either with
 * an adapter of the program or with a general decoder. The constructor opens the file and
 * describes its streams and tags; OpenStream then picks the decoder, preferring an adapter that
 * proves itself on real packets, and leaves the stream at time 0. Seek repositions the
 * demultiplexer, clears decoder state and leaves two things for the reads: a packet already taken
 * from the demultiplexer, and a target time before which output is dropped. Reads pull packets on
 * demand, through FeedAdapter for an adapter and FeedNext for the general decoder. A null
 * m_adapter is what selects the general path.
 */
#include "media/DShowReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/AudioBuffer.h"
#include "media/AudioSampleClock.h"
#include "media/AvAudioBlock.h"
#include "media/AvVideoFrame.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/RiffInfoIds.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/WaveCodecName.h"
#include "media/XBuffer.h"

namespace velmor {

namespace {

constexpr double kAudioLeadIn = kAudioSeekPreroll;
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
    // Order matters: ProbeFile takes the first key that gives a non-empty text, so the identifier
    // itself comes last, as the fallback.
    if (id == "IPRD") return {"album", "product", "IPRD"};
    if (id == "IART") return {"artist", "IART"};
    if (id == "INAM") return {"title", "INAM"};
    if (id == "IGNR") return {"genre", "IGNR"};
    if (id == "ICMT") return {"comment", "ICMT"};
    if (id == "ISFT") return {"encoder", "software", "ISFT"};
    // Identifiers outside the list give a single null key, which ProbeFile skips, so their tag
    // stays unset.
    return {id == "IENG" ? "IENG" : nullptr};
}

// ADPCM forms whose decoder carries its predictor from one packet to the next: a packet
// taken mid-stream decodes from a state it never had, so these streams are decoded from
// their start after a seek. The block forms start each packet from its header.
bool CarriesStateAcrossPackets(const std::string& codec)
{
    static const char* const kBlockForms[] = {"adpcm_ima_wav", "adpcm_ms",      "adpcm_ima_qt", "adpcm_swf",
                                              "adpcm_ima_dk3", "adpcm_ima_dk4", "adpcm_4xm"};
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Codecs that are not ADPCM leave here with false and are sought normally.
    if (codec.rfind("adpcm_", 0) != 0) return false;
    for (const char* form : kBlockForms)
        if (codec == form) return false;
    return true;
}

// Negative values become 0 and values above INT32_MAX saturate, so a wild bit rate cannot wrap
// when narrowed.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); }

constexpr int32_t kAdapterAudioFrames = 80000;
// Longer configuration bytes are not kept by ProbeFile, and an audio adapter is then initialised
// without any.
constexpr int32_t kMaxCodecData = 2000;
// Packets the program's adapter may take to give its first unit before the stream goes
// to the general decoder instead.
constexpr int32_t kPrimePackets = 64;
// Bitmap compression codes that store plain RGB.
constexpr uint32_t kBitmapRgb = 0;
constexpr uint32_t kBitmapFields = 3;

struct FourCCRow {
    char code[5];
    int32_t codecId;
};

// Codes must be written in lower case: VideoCodecIdOf folds its input to lower case before
// comparing the four bytes, so a row with capitals would never match.
constexpr FourCCRow kVideoCodecIds[] = {
    {"avc1", kCodecIdH264},   {"h264", kCodecIdH264},   {"vssh", kCodecIdH264},     {"ilv4", kCodecIdH264},
    {"mp4v", kCodecIdMpeg4},  {"fmp4", kCodecIdMpeg4},  {"divx", kCodecIdMpeg4},    {"xvid", kCodecIdMpeg4},
    {"dx50", kCodecIdMpeg4},  {"div4", kCodecIdMpeg4},  {"mpg1", kCodecIdMpeg1},    {"mpg2", kCodecIdMpeg2},
    {"xdvb", kCodecIdMpeg2},  {"h263", kCodecIdH263},   {"i263", kCodecIdH263},     {"m263", kCodecIdH263},
    {"vivo", kCodecIdH263},   {"h261", kCodecIdH261},   {"flv1", kCodecIdSorenson}, {"mjpg", kCodecIdMjpeg},
    {"mjpa", kCodecIdMjpeg},  {"cvid", kCodecIdCinepak}, {"dvsd", kCodecIdDv},      {"rpza", kCodecIdRpza},
    {"azpr", kCodecIdRpza},
};

struct TagRow {
    uint16_t tag;
    int32_t codecId;
};

constexpr TagRow kAudioCodecIds[] = {
    {0x0002, kCodecIdMsAdpcm}, {0x0011, kCodecIdImaAdpcm}, {0x00FF, kCodecIdAac}, {0x5473, kCodecIdAac}, {0x2000, kCodecIdAc3},
};

// A packet as a pooled raw buffer with its times; null when it is empty or none can be had.
CXBuffer* PacketBuffer(const DemuxPacket& packet)
{
    // A non-null result carries one reference that the caller must release. FeedAdapter skips a
    // packet for which this returns null and goes on to the next.
    if (packet.data.empty() || packet.data.size() > size_t(INT32_MAX)) return nullptr;
    CXBuffer* input = MemMgr_GetXBuffer(int32_t(packet.data.size()), false);
    if (!input) return nullptr;
    input->SetData(packet.data.data(), int32_t(packet.data.size()));
    if (packet.presentTime < 0.0 && packet.decodeTime >= 0.0)
        input->SetTimes(-1.0, -1.0);  // a reordered picture: the decoder times it
    else
        input->SetTimes(packet.start, packet.end);
    // Kept even when the other times were set to -1, since it is then the only time the decoder
    // gets with the packet.
    input->SetDecodeTime(packet.decodeTime);
    return input;
}

}  // namespace

// Codes 0 to 5 index the name table. Others are spelled from the lowest byte up, so 0x34363248
// gives "H264", with '?' for each byte outside printable ASCII.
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

int32_t CDShowReader::VideoCodecIdOf(uint32_t fourcc)
{
    char text[5] = {};
    bool lower = true;
    bool upper = true;
    // Digits and other characters leave both flags alone. "DX50" clears only lower and "dx50" only
    // upper, so both reach the table as "dx50"; "Dx50" clears both and gives 0.
    for (int i = 0; i < 4; ++i) {
        const auto c = char((fourcc >> (8 * i)) & 0xFF);
        text[i] = c;
        if (c >= 'A' && c <= 'Z') lower = false;
        if (c >= 'a' && c <= 'z') upper = false;
    }
    // Mixed case is another code.
    if (!lower && !upper) return 0;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const FourCCRow& row : kVideoCodecIds)
        if (std::memcmp(row.code, text, 4) == 0) return row.codecId;
    return 0;
}

int32_t CDShowReader::AudioCodecIdOf(uint16_t formatTag)
{
    for (const TagRow& row : kAudioCodecIds)
        if (row.tag == formatTag) return row.codecId;
    return 0;
}

CDShowReader::CDShowReader(const CStr& path, bool& ok) : CMediaSource(path, 1)
{
    // The probe runs only on a container that opened. A false ok means there is no stream to read,
    // so the caller has to check it before using the object.
    ok = m_demux.OpenAnyBut(path.ToUtf8(), RefusedFormats()) && ProbeFile();
}

CDShowReader::~CDShowReader()
{
    CloseStream();
}

bool CDShowReader::HasFrameDelay() const { return m_adapter && m_adapter->HasFrameDelay(); }

int CDShowReader::SelectVideoDecoder(uint32_t fourcc, bool create)
{
    // Even a mere query with create false drops the adapter held, so asking while a stream is
    // being read would switch that stream to the general path.
    m_adapter.reset();
    const int32_t codecId = VideoCodecIdOf(fourcc);
    if (codecId == 0) return 0;
    if (!create) return 1;
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter) return 0;
    StreamInfo info;
    info.video.Copy(m_videoFormat);
    info.multiThreaded = m_openValue;
    // Parameter sets the container keeps apart from the packets.
    if (m_videoStream >= 0) {
        // The pointer handed over below is borrowed from the demultiplexer's stream list, and info
        // lives only until this method returns, so an adapter must copy what it wants to keep.
        const std::vector<uint8_t>& config = m_demux.GetStreams()[size_t(m_videoStream)].config;
        if (!config.empty() && config.size() <= size_t(INT32_MAX)) {
            info.codecData = config.data();
            info.codecDataSize = int32_t(config.size());
        }
    }
    if (!adapter->Init(info)) return 0;
    // Stored only after Init succeeded, so m_adapter never holds an adapter that failed to start;
    // on failure the local pointer destroys it.
    m_adapter = std::move(adapter);
    return 1;
}

int CDShowReader::SelectAudioDecoder(uint16_t formatTag, bool create)
{
    m_adapter.reset();
    const int32_t codecId = AudioCodecIdOf(formatTag);
    if (codecId == 0) return 0;
    if (!create) return 1;
    std::unique_ptr<CDecoderAdapter> adapter(CreateDecoderAdapter(codecId));
    if (!adapter) return 0;
    StreamInfo info;
    info.audio.Copy(m_audioFormat);
    // Unlike the video case, the configuration bytes come from the copy made by ProbeFile, which
    // has already limited their size.
    if (!m_codecData.empty()) {
        info.codecData = m_codecData.data();
        info.codecDataSize = int32_t(m_codecData.size());
    }
    if (!adapter->Init(info)) return 0;
    m_adapter = std::move(adapter);
    return 1;
}

int CDShowReader::CheckVideoType(const DShowVideoType& type, bool create)
{
    if (type.width != m_videoFormat.GetWidth() || type.width <= 0) return 0;
    if (type.compression == kBitmapRgb && type.bitCount == 24) {
        m_adapter.reset();
        // Rows are padded to a multiple of four bytes. A width of 5 is 120 bits: (120 + 31) / 8 =
        // 18, rounded down to a multiple of 4 gives 16 for 15 bytes of pixels. The 64-bit product
        // cannot overflow for large widths.
        m_rowStride = int32_t(((int64_t(type.bitCount) * type.width + 31) / 8) & ~int64_t(3));
        m_rowOrder = type.height < 0 ? 1 : 0;
        return 1;
    }
    // Frames from an adapter are marked top-down, whatever the sign of the offered height.
    m_rowOrder = 1;
    return SelectVideoDecoder(type.compression, create);
}

int CDShowReader::CheckAudioType(const WaveFormat& format, bool create)
{
    if (format.formatTag == kWaveFormatPcm) {
        m_adapter.reset();
        // PCM is accepted in exactly one form. Anything else has to be converted by the general
        // decoder, which OpenStream asks for in this form.
        return format.bitsPerSample == 16 && format.channels == 2 && format.samplesPerSec == 44100 ? 1 : 0;
    }
    return SelectAudioDecoder(format.formatTag, create);
}

bool CDShowReader::ProbeFile()
{
    const auto& streams = m_demux.GetStreams();
    for (size_t i = 0; i < streams.size(); ++i) {
        const DemuxStream& s = streams[i];
        // The index stays negative until a stream passes all checks, so an unusable first stream
        // does not hide a later usable one. Once set, further streams of that kind are ignored.
        if (s.kind == kDemuxAudio && m_audioStream < 0) {
            if (s.channels <= 0 || s.sampleRate <= 0 || s.channels > 0xFFFF) continue;
            WaveFormat wave;
            // A tag that does not fit 16 bits becomes 0, which matches no row of the adapter
            // table, rather than being cut to a number that might match the wrong one.
            wave.formatTag = uint16_t(s.codecTag <= 0xFFFF ? s.codecTag : 0);
            wave.channels = uint16_t(s.channels);
            wave.samplesPerSec = uint32_t(s.sampleRate);
            // The container gives bits per second, the wave header wants bytes per second.
            wave.avgBytesPerSec = uint32_t(Clamp32(s.bitRate) / 8);
            wave.blockAlign = uint16_t(std::clamp(s.blockAlign, 0, 0xFFFF));
            wave.bitsPerSample = uint16_t(std::clamp(s.codedBits > 0 ? s.codedBits : s.bitsPerSample, 0, 0xFFFF));
            m_audioFormat.SetFromWaveFormat(wave, s.duration);
            m_audioFormat.SetBitRate(Clamp32(s.bitRate));
            m_audioFormat.SetCodecName(CStr(), CStr(WaveCodecName(wave.formatTag)));
            if (!s.config.empty() && s.config.size() <= size_t(kMaxCodecData)) m_codecData = s.config;
            if (m_audioFormat.IsValid()) m_audioStream = int32_t(i);
        } else if (s.kind == kDemuxVideo && m_videoStream < 0) {
            if (s.width <= 0 || s.height <= 0 || s.width > kMaxSide || s.height > kMaxSide || IsTextCodec(s.codec))
                continue;
            const int32_t scan = s.interlaced == 0 ? kScanProgressive : s.interlaced;
            // A missing or implausible depth is described as 24 bits.
            const int32_t bits = s.codedBits > 0 && s.codedBits <= 64 ? s.codedBits : 24;
            m_videoFormat.Set(CPointV(s.width, s.height), float(s.frameRate), Clamp32(s.bitRate), bits, scan, s.duration);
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
        // The row names the setter as a pointer to member, so a new tag needs a table row and its
        // keys in LibraryKeys, not code here.
        if (!text.empty()) (m_tags.*row.set)(CStr(text.c_str()));
    }
    // Has to follow the loop, which is what fills the tags from the file.
    if (!m_tags.GetToolName().IsEmpty()) m_tags.ParseAnalysisTag(m_tags.GetToolName());
    return m_audioStream >= 0 || m_videoStream >= 0;
}

bool CDShowReader::CanOpenStream(int32_t kind) const
{
    if (kind == kStreamAudio) return m_audioStream >= 0;
    // A still picture is recorded by ProbeFile, so the file may open, but it is not offered as a
    // video stream.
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
    m_adapter.reset();
    const int32_t stream = OpenStreamIndex();
    if (stream < 0) return false;
    // The stream's own form when the program decodes it, else what the general decoder
    // makes of it: top-down RGB24 of the file's size, or 16-bit stereo 44100 Hz.
    const DemuxStream& s = m_demux.GetStreams()[size_t(stream)];
    const bool video = m_openKind == kStreamVideo;
    WaveFormat wave;
    wave.formatTag = uint16_t(m_audioFormat.GetCodecTag());
    wave.channels = uint16_t(m_audioFormat.GetChannels());
    wave.samplesPerSec = uint32_t(m_audioFormat.GetSampleRate());
    wave.blockAlign = uint16_t(m_audioFormat.GetBlockAlign());
    wave.bitsPerSample = uint16_t(m_audioFormat.GetBitsPerSample());
    const DShowVideoType own{s.codecTag, m_videoFormat.GetBitsPerPixel(), s.width, s.height};
    m_demux.SelectStream(stream);
    // Set before decoding is tried because Seek and the reads refuse to work on a stream that is
    // not open.
    m_opened = true;
    // Plain RGB, bit fields and PCM skip the adapter attempt and go straight to the general
    // decoder.
    if (video ? own.compression != kBitmapRgb && own.compression != kBitmapFields && CheckVideoType(own, true)
              : wave.formatTag != kWaveFormatPcm && CheckAudioType(wave, true)) {
        // One unit decoded and dropped settles the decoder on the stream; a stream it
        // cannot decode after all goes to the general decoder.
        bool primed = false;
        // Bounds the trial: when the budget reaches 0, FeedAdapter returns false, the read gives
        // up and the stream falls through to the general decoder instead of being read to its end.
        m_feedBudget = kPrimePackets;
        if (m_adapter && Seek(0.0)) {
            if (video) {
                CSampleRequest prime(1, 100);
                prime.pixelFormat = kPixelRgb24;
                primed = ReadAdapterVideo(prime);
            } else if (CAudioBuffer* block = ReadAdapterAudio()) {
                block->Release();
                primed = true;
            }
        }
        // The limit must be lifted before real reading starts, or the stream would stop after the
        // packets left over from the trial.
        m_feedBudget = -1;
        // Going back to the start resets the adapter and makes the unit dropped in the trial the
        // first one delivered.
        if (primed) return Seek(0.0);
        m_adapter.reset();
    }
    // From here wave describes the output wanted from the general decoder, no longer the stream's
    // own form.
    WaveFormat_InitCD(wave);
    if (!(video ? CheckVideoType({kBitmapRgb, 24, s.width, -s.height}, true) : CheckAudioType(wave, true)) ||
        !m_decoder.Open(m_demux, stream)) {
        m_opened = false;
        return false;
    }
    m_clock.reset();
    // The product is the length of one time stamp tick in output samples. A tick of 1/1000 s spans
    // 44.1 samples at 44100 Hz and needs the clock; a tick of 1/90000 s spans about 0.49 and does
    // not.
    if (!video && s.timeBase * wave.samplesPerSec > 1.0) m_clock = std::make_unique<CAudioSampleClock>(s.timeBase);
    return Seek(0.0);
}

// The demultiplexer and the stream descriptions stay, so another OpenStream can follow.
bool CDShowReader::CloseStream()
{
    m_opened = false;
    m_adapter.reset();
    m_hasSeekPacket = false;
    m_seekPacket = DemuxPacket();
    return true;
}

bool CDShowReader::Seek(double seconds)
{
    if (!m_opened) return false;
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // becomes 0.
    if (!(seconds > 0.0)) seconds = 0.0;
    const int32_t stream = OpenStreamIndex();
    const bool fromStart = m_openKind == kStreamAudio && stream >= 0 &&
                           CarriesStateAcrossPackets(m_demux.GetStreams()[size_t(stream)].codec);
    if (!m_demux.SeekToTime(fromStart ? 0.0 : seconds)) return false;
    // Output and state from the old position must go before new packets arrive. The end mark is
    // cleared too, so reading can resume after the stream had ended.
    m_decoder.Flush();
    if (m_adapter) m_adapter->Reset();
    if (m_clock) m_clock->Restart();
    m_inputEnded = false;
    m_position = seconds;
    // A target of -1 turns dropping off, so a seek to the start delivers everything.
    m_seekTarget = seconds > 0.0 ? seconds : -1.0;
    m_hasSeekPacket = false;
    // For a codec with carried state, decoding runs from the first packet and the reads drop
    // everything up to the target, so no nearby packet is looked for.
    if (stream < 0 || m_seekTarget < 0.0 || fromStart) return true;
    // Without an index the library may land after the target: from further back each
    // time until the first key frame found starts early enough. Audio decoders give
    // nothing for the first packet or two after a flush, so audio starts a little sooner.
    const double latest = m_openKind == kStreamAudio ? seconds - kAudioLeadIn : seconds;
    // The first round uses the position already sought. For audio at 10 s, latest is 9.75: a first
    // packet at 9.9 is too late, so the next try starts at 9.5, and a packet at 9.6 ends the
    // search. Reaching 0 ends it as well, since there is nothing earlier.
    for (double back : {0.0, 2 * kAudioLeadIn, 2.0, 8.0, 32.0, 128.0}) {
        const double from = std::max(seconds - back, 0.0);
        if (back > 0.0 && !m_demux.SeekToTime(from)) break;
        // The packet has now left the demultiplexer, so it is kept for FeedNext or NextPacket to
        // hand out first; losing it would lose the key frame that decoding starts from.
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
        // A read error counts as the end too. The null tells the decoder to give out what it still
        // holds, and true lets the caller ask it once more; the next call returns false.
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
    if (m_adapter) return ReadAdapterAudio();
    if (!m_clock) return AvAudio_ReadBlock(m_decoder, m_pcm, m_seekTarget, m_position, AvBlockPosition::Start,
                                           [this] { return FeedNext(); });
    // Time stamps coarser than a sample: blocks are timed by the samples before them, and
    // a seek's target is found among those.
    for (;;) {
        // Passing no target keeps the helper from dropping samples by the coarse stamps.
        double untargeted = -1.0;
        CAudioBuffer* block = AvAudio_ReadBlock(m_decoder, m_pcm, untargeted, m_position, AvBlockPosition::Start,
                                                [this] { return FeedNext(); });
        if (!block) return nullptr;
        // Placed before any dropping, so that blocks discarded on the way to the target still
        // count towards the time of later ones.
        m_clock->Place(*block, 0);
        if (m_seekTarget < 0.0 || block->DropBefore(m_seekTarget) > 0) {
            m_seekTarget = -1.0;
            m_position = block->GetStartTime();
            return block;
        }
        block->Release();
    }
}

bool CDShowReader::ReadVideo(CSampleRequest& request)
{
    if (!m_opened || m_openKind != kStreamVideo) return false;
    if (m_adapter) return ReadAdapterVideo(request);
    return AvVideo_ReadFrame(m_decoder, m_videoFormat, request, m_seekTarget, m_position, m_rowOrder != 0,
                             AvFramePosition::Start, [this] { return FeedNext(); });
}

bool CDShowReader::NextPacket(DemuxPacket& packet)
{
    if (m_hasSeekPacket) {
        m_hasSeekPacket = false;
        packet = std::move(m_seekPacket);
        // A moved-from packet has unspecified contents, so it is set back to an empty one.
        m_seekPacket = DemuxPacket();
        return true;
    }
    return m_demux.ReadPacket(OpenStreamIndex(), false, packet) == 1;
}

bool CDShowReader::FeedAdapter()
{
    if (m_inputEnded || m_feedBudget == 0) return false;
    // Counts calls, not packets read: empty packets skipped below cost nothing, and a budget of -1
    // is never reduced.
    if (m_feedBudget > 0) --m_feedBudget;
    DemuxPacket packet;
    while (NextPacket(packet)) {
        CXBuffer* input = PacketBuffer(packet);
        if (!input) continue;
        m_adapter->PutInput(input);
        // PutInput took its own reference, so the one from PacketBuffer is given back here.
        input->Release();
        return true;
    }
    // Decoders that hold pictures back give them out after the end is marked.
    m_inputEnded = true;
    // Returning true after the end mark gives the adapter another decoding call to release held
    // output. Later calls stop at m_inputEnded.
    m_adapter->PutInput(nullptr);
    return true;
}

CAudioBuffer* CDShowReader::ReadAdapterAudio()
{
    const int32_t channels = m_audioFormat.GetChannels();
    const int32_t rate = m_audioFormat.GetSampleRate();
    for (;;) {
        // The block belongs to this loop until it is returned, when its reference passes to the
        // caller; every other way out has to release it.
        CAudioBuffer* block = MemMgr_GetAudioBuffer(channels, rate, kAdapterAudioFrames, true);
        if (!block) return nullptr;
        int r = m_adapter->DecodeAudio(*block);
        // Feeds until the adapter delivers or fails. Once the end has been marked and the adapter
        // still asks for input, nothing more can come and the loop stops.
        while (r == kDecodeNeedInput && !(m_inputEnded && m_adapter->IsEndOfInput()) && FeedAdapter())
            r = m_adapter->DecodeAudio(*block);
        if (r != kDecodeDelivered || block->GetValidFrames() <= 0) {
            block->Release();
            return nullptr;
        }
        const double start = block->GetStartTime();
        if (m_seekTarget >= 0.0) {
            // After a seek the samples before the target go.
            const double before = std::round((m_seekTarget - start) * double(rate));
            // Compared as doubles first, so the cast to int32_t below only sees a count smaller
            // than the block.
            if (before >= double(block->GetValidFrames())) {
                block->Release();
                continue;
            }
            if (before > 0.0) {
                block->Consume(int32_t(before));
                block->SetStartTime(start + before / double(rate));
            }
            // Cleared at the first block delivered, so later blocks pass untouched.
            m_seekTarget = -1.0;
        }
        m_position = block->GetStartTime();
        return block;
    }
}

bool CDShowReader::ReadAdapterVideo(CSampleRequest& request)
{
    const float rate = m_videoFormat.GetFrameRate();
    // After a seek, pictures before the one that starts within half a frame of the
    // target are decoded and dropped.
    const double earliest = m_seekTarget - (rate > 0.0f ? 0.5 / double(rate) : 0.0);
    for (;;) {
        int r = m_adapter->DecodeVideo(request);
        while (r == kDecodeNeedInput && !(m_inputEnded && m_adapter->IsEndOfInput()) && FeedAdapter())
            r = m_adapter->DecodeVideo(request);
        // A picture the adapter cannot put in the asked form is no picture.
        if (r != kDecodeDelivered || (request.pictureWanted && !request.GetResult())) {
            // A failed read also gives up the pending target, so later reads no longer drop
            // pictures for that seek.
            m_seekTarget = -1.0;
            return false;
        }
        const double start = request.GetResultStartTime();
        // Only a delivered picture is measured against the target; a request that wanted none and
        // got none goes through.
        if (m_seekTarget >= 0.0 && request.GetResult() && start < earliest) continue;
        m_seekTarget = -1.0;
        m_position = start;
        request.SetResultTopDown(m_rowOrder != 0);
        return true;
    }
}

}  // namespace velmor
