/*
 * Writes Windows Media files by feeding audio and video encoders into an ASF multiplexer. Open
 * merges profile documents into m_profile, opens an encoder for each valid stream, then writes
 * tags and header. WriteAudio collects samples in m_fifo until a codec frame is full, while
 * WriteVideo converts each picture straight into the encoder's planes; both drain finished packets
 * into the multiplexer at once. An encoding or packet failure in either sets m_failed, which
 * blocks further writes and makes Close report 0. Close flushes the encoders, writes the trailer
 * and releases everything.
 */
#include "export/writers/WmWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>

#include "export/Encoder.h"
#include "export/writers/MuxFile.h"
#include "foundation/Framework.h"
#include "foundation/Log.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "platform/codec/AudioEncoder.h"
#include "platform/codec/Muxer.h"
#include "platform/codec/VideoEncoder.h"
#include "platform/resources/ResModule.h"

namespace velmor {

namespace {

// Null means that LoadProfile uses the framework's own resource module. It is atomic so that it
// can be set while another thread loads a profile.
std::atomic<const ResModule*> g_profileModule{nullptr};

constexpr const char16_t* kVideoNames[CWmWriter::kPresetCount] = {
    u"WMV: Level 5 (High Quality)", u"WMV: Level 4               ", u"WMV: Level 3               ",
    u"WMV: Level 2               ", u"WMV: Level 1               "};

// The level of a video row: 5 down to 1.
int32_t LevelOf(int32_t row) { return 5 - row; }

// The Windows Media Audio 2 format tag; the only audio the encoder here produces, from 24
// kbit/s on.
constexpr int32_t kWmaV2Tag = 353;
constexpr int64_t kWmaV2MinBitRate = 24000;
constexpr int32_t kProfileVersion9 = 0x90000;

bool LoadProfile(int32_t resourceId, WmProfile& profile)
{
    const ResModule* module = g_profileModule.load();
    if (!module) module = Framework_GetResModule();
    const std::span<const uint8_t> bytes = Res_Find(module, kResProfiles, uint32_t(resourceId));
    return !bytes.empty() && WmProfile_Parse(bytes.data(), bytes.size(), profile);
}

std::string Utf8(const CStr& text) { return text.ToUtf8(); }

}  // namespace

void WmWriter_SetProfileModule(const ResModule* module) { g_profileModule.store(module); }

// resourceId selects the profile document, whose own bit rate is what the encoder gets. The
// bitRate column here serves only FindAudioPreset, where -1 matches the lossless row.
const CWmWriter::AudioPreset CWmWriter::kAudioPresets[kPresetCount] = {
    {440, 256000, u"WMA: 256 kbps Stereo  (High Quality)"},
    {202, 128000, u"WMA: 128 kbps Stereo"},
    {203, 64000, u"WMA:  64 kbps Stereo"},
    {205, 6000, u"WMA:   6 kbps Mono"},
    {15246, -1, u"WMA: Lossless (No quality loss - Large file)"},
};

CWmWriter::CWmWriter() = default;

CWmWriter::~CWmWriter()
{
    Release();
    RefPtr_Release(m_converted);
}

int32_t CWmWriter::GetPresetCount(int32_t kind)
{
    return kind == kPresetAudio || kind == kPresetVideo ? kPresetCount : 0;
}

CStr CWmWriter::GetPresetName(int32_t kind, int32_t index)
{
    if (index < 0 || index >= kPresetCount) return CStr();
    if (kind == kPresetAudio) return CStr(kAudioPresets[index].name);
    if (kind == kPresetVideo) return CStr(kVideoNames[index]);
    return CStr();
}

int CWmWriter::SelectPreset(int32_t kind, int32_t index)
{
    if (kind != kPresetAudio && kind != kPresetVideo) return 0;
    int32_t& selected = kind == kPresetAudio ? m_audioSelected : m_videoSelected;
    // Cleared before the range check, so a bad index leaves no selection and the next Open falls
    // back to the default.
    selected = -1;
    if (index < 0 || index >= kPresetCount) return 0;
    selected = index;
    return 1;
}

int32_t CWmWriter::GetSelectedPreset(int32_t kind)
{
    return kind == kPresetAudio ? m_audioSelected : kind == kPresetVideo ? m_videoSelected : -1;
}

int32_t CWmWriter::GetDefaultPreset(int32_t kind)
{
    return kind == kPresetAudio ? kDefaultAudio : kind == kPresetVideo ? kDefaultVideo : -1;
}

int32_t CWmWriter::FindAudioPreset(int32_t, int32_t bitRate)
{
    // Only an exact rate matches: 128000 gives row 1, 192000 gives -1.
    for (int32_t i = 0; i < kPresetCount; ++i)
        if (kAudioPresets[i].bitRate == bitRate) return i;
    return -1;
}

int32_t CWmWriter::FindVideoPreset(int32_t, const int32_t* level)
{
    if (!level) return -1;
    for (int32_t i = 0; i < kPresetCount; ++i)
        if (LevelOf(i) == *level) return i;
    return -1;
}

int32_t CWmWriter::VideoBitRate(int32_t level, const CVideoFormat& video)
{
    const int32_t size[2] = {video.GetWidth(), video.GetHeight()};
    return ComputeVideoBitRate(level, size, video.GetFrameRate());
}

// Drops everything without flushing or writing a trailer, so Close does that work first. The
// multiplexer writes into *m_file and therefore goes before it. The preset selections survive for
// the next Open.
void CWmWriter::Release()
{
    m_audio.reset();
    m_video.reset();
    m_muxer.reset();
    if (m_file) m_file->Close();
    m_file.reset();
    m_audioStream = m_videoStream = -1;
    m_fifo.clear();
    m_samplesSent = 0;
    m_nextFrame = 0;
    m_failed = false;
}

// Fills m_profile from the selected audio preset and the video template. It touches no file and
// relies on Open having replaced negative selections, since m_audioSelected indexes the table
// directly.
bool CWmWriter::BuildProfile(bool audio, const CVideoFormat& video)
{
    m_profile = WmProfile();
    WmProfile audioProfile, videoProfile;
    if (audio) {
        const AudioPreset& preset = kAudioPresets[m_audioSelected];
        if (!LoadProfile(preset.resourceId, audioProfile) || !audioProfile.FirstAudio()) {
            Log_Write(1, "CWmWriter::Open", __LINE__, u"Missing profile %d for %s\r\n", preset.resourceId, preset.name);
            return false;
        }
        const WmStreamConfig& s = *audioProfile.FirstAudio();
        // Judged by the loaded document, not by the preset table: another format tag or a rate
        // below 24000 is refused here, before an output file exists.
        if (s.formatTag != kWmaV2Tag || s.bitRate < kWmaV2MinBitRate) {
            Log_Write(1, "CWmWriter::Open", __LINE__, u"Preset %s cannot be produced here\r\n", preset.name);
            return false;
        }
    }
    if (video.IsValid()) {
        if (!LoadProfile(kVideoTemplate, videoProfile) || !videoProfile.FirstVideo()) {
            Log_Write(1, "CWmWriter::Open", __LINE__, u"Missing video profile %d\r\n", kVideoTemplate);
            return false;
        }
        // The template's stream at the render's size, rate and the level's bit rate; the
        // source and target rectangles keep the template's.
        WmStreamConfig& s = videoProfile.streams[size_t(videoProfile.FirstVideo() - videoProfile.streams.data())];
        s.bitRate = VideoBitRate(LevelOf(m_videoSelected), video);
        s.bufferWindow = -1;
        s.width = video.GetWidth();
        s.height = video.GetHeight();
        // Frame duration in 100-ns units: 25 frames per second give 400000, and 30 give 333333.
        s.timePerFrame = int64_t(std::llround(10000000.0 / double(video.GetFrameRate())));
    }
    if (audio && video.IsValid()) {
        m_profile.version = kProfileVersion9;
        // Copies, so that the streams can be renumbered 1 and 2 to agree with the priorities
        // below. With a single stream the loaded profile is taken whole, its own version and
        // stream number included.
        WmStreamConfig a = *audioProfile.FirstAudio();
        WmStreamConfig v = *videoProfile.FirstVideo();
        a.streamNumber = 1;
        v.streamNumber = 2;
        m_profile.streams = {a, v};
        m_profile.priorities = {{1, true}, {2, false}};
    } else {
        m_profile = audio ? audioProfile : videoProfile;
    }
    return true;
}

// Needs an open multiplexer and must finish before the header is written. Each encoder is opened
// before its stream is added; a false result leaves the cleanup to Open.
bool CWmWriter::OpenEncoders(const CAudioFormat& audio, const CVideoFormat& video)
{
    if (const WmStreamConfig* s = audio.IsValid() ? m_profile.FirstAudio() : nullptr) {
        AudioEncodeParams p;
        p.codec = kEncodeWmav2;
        p.channels = s->channels;
        // The render's own rate: there is no resampler between the mixer and the codec.
        p.sampleRate = audio.GetSampleRate();
        p.bitRate = int32_t(std::min<int64_t>(s->bitRate, INT32_MAX));
        m_audio = std::make_unique<AudioEncoder>();
        if (m_audio->Open(p) != kCodecOk) return false;
        // These two counts can differ: m_channels is the stride of the samples in m_fifo,
        // m_encoderChannels the number of planes the codec takes.
        m_channels = audio.GetChannels();
        m_encoderChannels = p.channels;
        m_audioStream = m_muxer->AddAudio(*m_audio);
        if (m_audioStream < 0) return false;
    }
    if (const WmStreamConfig* s = video.IsValid() ? m_profile.FirstVideo() : nullptr) {
        VideoEncodeParams p;
        // Windows Media Video 8 stands in for the profile's Windows Media Video 9.
        p.codec = kEncodeWmv2;
        p.width = s->width;
        p.height = s->height;
        p.frameRate = video.GetFrameRate();
        p.bitRate = int32_t(std::min<int64_t>(s->bitRate, INT32_MAX));
        // The spacing is in 100-ns units: 80000000 is 8 seconds, or 200 frames at 25 per second. A
        // missing value reads as 0 and is raised to 1.
        p.keySpacing = int32_t(std::max<double>(1.0, std::floor(double(s->maxKeyFrameSpacing) / 1e7 * p.frameRate)));
        m_video = std::make_unique<VideoEncoder>();
        // The picture is 4:2:0, with chroma planes half as wide and half as high, so odd sizes are
        // refused.
        if (p.width <= 0 || p.height <= 0 || p.width % 2 || p.height % 2 || m_video->Open(p) != kCodecOk) {
            Log_Write(1, "CWmWriter::Open", __LINE__, u"No video encoder for %d x %d\r\n", p.width, p.height);
            return false;
        }
        m_width = p.width;
        m_height = p.height;
        m_frameRate = p.frameRate;
        m_videoStream = m_muxer->AddVideo(*m_video, p.frameRate);
        if (m_videoStream < 0) return false;
    }
    return true;
}

void CWmWriter::WriteTags(const CMediaTags& tags)
{
    // The attributes in their order, empty ones too.
    m_muxer->SetTag("WM/AlbumTitle", Utf8(tags.GetAlbum()));
    m_muxer->SetTag("WM/AlbumArtist", Utf8(tags.GetArtist()));
    m_muxer->SetTag("Title", Utf8(tags.GetTitle()));
    m_muxer->SetTag("Author", Utf8(tags.GetOrganization()));
    m_muxer->SetTag("WM/Genre", Utf8(tags.GetGenre()));
    m_muxer->SetTag("WM/ToolName", Utf8(tags.GetToolName()));
    m_muxer->SetTag("WM/ToolVersion", Utf8(tags.GetToolVersion()));
    m_muxer->SetTag("WM/Comments", Utf8(tags.GetDescription()));
    m_muxer->SetTag("WM/BeatsPerMinute", Utf8(tags.FormatBpm()));
    m_muxer->SetTag("WM/EncodingSettings", Utf8(tags.FormatAnalysisTag()));
}

int CWmWriter::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags, int32_t)
{
    Release();
    if (!audio.IsValid() && !video.IsValid()) return 0;
    m_path = path;
    if (m_audioSelected < 0) m_audioSelected = kDefaultAudio;
    if (m_videoSelected < 0) m_videoSelected = kDefaultVideo;
    // Written as a negation so that NaN is refused too; BuildProfile divides by this rate.
    if (video.IsValid() && !(video.GetFrameRate() > 0.0f)) return 0;
    // Comes before the file is created, because Create replaces an existing file and a missing
    // preset should not cost the user the old one.
    if (!BuildProfile(audio.IsValid(), video)) return 0;

    m_file = std::make_unique<CMuxFile>();
    m_muxer = std::make_unique<CMuxer>();
    if (!m_file->Create(path) || !m_muxer->Open("asf", *m_file)) {
        Release();
        return 0;
    }
    m_muxer->SetBitExact(true);
    m_muxer->SetInterleaved(true);
    if (!OpenEncoders(audio, video)) {
        Release();
        return 0;
    }
    // The tags go in before the header that carries them, which is why Close ignores its own tags
    // argument.
    WriteTags(tags);
    if (!m_muxer->WriteHeader()) {
        Release();
        return 0;
    }
    return 1;
}

// Passes on every packet the encoder has ready. Any result other than failure ends the loop
// normally, meaning that it needs more input or has reached its end.
bool CWmWriter::DrainAudio()
{
    EncodedPacket packet;
    int32_t r;
    while ((r = m_audio->ReceivePacket(packet)) == kCodecOk)
        if (!m_muxer->WritePacket(m_audioStream, packet.data, packet.size, packet.stamp, packet.duration, true))
            return false;
    return r != kCodecFailed;
}

bool CWmWriter::DrainVideo()
{
    EncodedPacket packet;
    int32_t r;
    // The duration is 1 because video stamps count frames.
    while ((r = m_video->ReceivePacket(packet)) == kCodecOk)
        if (!m_muxer->WritePacket(m_videoStream, packet.data, packet.size, packet.stamp, 1, packet.key)) return false;
    return r != kCodecFailed;
}

// Sends whole codec frames from m_fifo and keeps the rest for the next block. With a frame size of
// 2048 and 5000 samples per channel waiting, two frames go out and 904 remain; flush sends those
// as a short last frame.
bool CWmWriter::EncodeAudio(bool flush)
{
    const int32_t frameSize = m_audio->GetFrameSize();
    const int32_t channels = m_encoderChannels;
    size_t used = 0;
    const size_t available = m_fifo.size() / size_t(m_channels);
    while (available - used >= size_t(frameSize) || (flush && available > used)) {
        const auto n = int32_t(std::min<size_t>(size_t(frameSize), available - used));
        // The planes are the encoder's own and are borrowed anew for each frame, so they must be
        // filled before SendPlanes.
        uint8_t* const* planes = m_audio->LendPlanes();
        if (!planes) return false;
        // 16-bit samples at full scale; a missing channel repeats the last one there is.
        for (int32_t c = 0; c < channels; ++c) {
            auto* out = reinterpret_cast<float*>(planes[c]);
            // For a mono encoder with stereo input only the first channel is read; for the
            // reverse, both planes read the same one.
            const int32_t from = std::min(c, m_channels - 1);
            const int16_t* in = m_fifo.data() + used * size_t(m_channels) + size_t(from);
            for (int32_t i = 0; i < n; ++i) out[i] = float(in[size_t(i) * size_t(m_channels)]) / 32768.0f;
        }
        // The stamp is the running count of samples per channel, so audio time follows from the
        // samples alone and not from the blocks' start times.
        if (m_audio->SendPlanes(n, m_samplesSent) != kCodecOk) return false;
        m_samplesSent += n;
        used += size_t(n);
        if (!DrainAudio()) return false;
    }
    // Removed in one go after the loop. An early return above skips this, but m_failed or Release
    // then keeps the leftover samples from being sent again.
    m_fifo.erase(m_fifo.begin(), m_fifo.begin() + std::ptrdiff_t(used * size_t(m_channels)));
    return true;
}

int CWmWriter::WriteAudio(CAudioBuffer* block)
{
    if (!block || !m_audio || m_failed) return 0;
    if (!block->ConvertLayout(kLayoutInterleaved16) || block->GetChannels() != m_channels) return 0;
    const auto* samples = reinterpret_cast<const int16_t*>(block->GetDataPtr());
    // Valid frames are counted per channel, hence the multiplication.
    m_fifo.insert(m_fifo.end(), samples, samples + size_t(block->GetValidFrames()) * size_t(m_channels));
    if (!EncodeAudio(false)) m_failed = true;
    return m_failed ? 0 : 1;
}

int CWmWriter::WriteVideo(CVideoBuffer* frame)
{
    if (!frame || !m_video || m_failed) return 0;
    if (!frame->IsTopDown()) {
        // This changes the caller's frame, and the flag is set along with the rows so that a
        // second call does not flip them back.
        frame->Mirror(true);
        frame->SetTopDown(true);
    }
    CodecPicture* picture = m_video->LendPicture();
    if (!picture) return 0;
    const CPointV size(m_width, m_height);
    // A view over the encoder's planes: converting into it fills the picture to be encoded without
    // another copy.
    CVideoBuffer yuv(false, size, kPixelYuv420, std::span<uint8_t* const>(picture->planes, 3),
                     std::span<const int32_t>(picture->pitches, 3));
    bool ok;
    if (frame->GetWidth() == m_width && frame->GetHeight() == m_height) {
        ok = frame->ConvertInto(&yuv);
    } else {
        // Another size: stretched into an RGB24 frame of the stream's first.
        if (!m_converted) m_converted = MemMgr_GetVideoBuffer(size, kPixelRgb24);
        CVideoBuffer* rgb = frame->GetRGB24();
        ok = m_converted && rgb && m_converted->ResizeFromBuffer(*rgb);
        // Gives back the reference obtained from GetRGB24 whether or not the resize worked.
        if (rgb) rgb->Release();
        if (ok) {
            m_converted->SetTopDown(true);
            ok = m_converted->ConvertInto(&yuv);
        }
    }
    // A failed conversion loses only this frame. The encoder has not been given anything, so
    // m_failed stays clear and later frames can go on.
    if (!ok) return 0;
    const auto at = int64_t(std::llround(frame->GetStartTime() * double(m_frameRate)));
    // Stamps must keep rising. At 25 frames per second a start of 0.48 s is frame 12; if 12 is
    // already used, m_nextFrame is 13 and wins. A later start leaves a gap in the numbers instead.
    const int64_t stamp = std::max(m_nextFrame, at);
    if (m_video->SendPicture(stamp) != kCodecOk || !DrainVideo()) {
        m_failed = true;
        return 0;
    }
    m_nextFrame = stamp + 1;
    return 1;
}

int CWmWriter::Close(CMediaTags&)
{
    // Nothing open counts as success.
    if (!m_muxer) return 1;
    bool ok = !m_failed;
    // SendEnd makes the encoder release the packets it still holds, so it follows the last samples
    // and precedes the final drain.
    if (ok && m_audio) ok = EncodeAudio(true) && m_audio->SendEnd() == kCodecOk && DrainAudio();
    if (ok && m_video) ok = m_video->SendEnd() == kCodecOk && DrainVideo();
    // The call stands before "&& ok" so that the trailer is attempted even after an earlier
    // failure.
    ok = m_muxer->WriteTrailer() && ok;
    Release();
    return ok ? 1 : 0;
}

// Drops to 0 once Close has released the multiplexer, so the size has to be read before that.
int64_t CWmWriter::GetBytesWritten() { return m_muxer ? m_muxer->GetBytesWritten() : 0; }

}  // namespace velmor
