// Every reader's times against ffprobe and ffmpeg's own decode: where the first sample
// and the first frame come, and what a seek to 1.5 s delivers, over files ffmpeg writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor {
namespace {

constexpr int kRate = 44100;
constexpr int kWidth = 160, kHeight = 120;
constexpr double kFps = 25.0;
constexpr double kSeek = 1.5;

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// ffprobe's start time of the first stream of a kind ("a" or "v") from the file's own
// start, which ffmpeg's decode and our times count from (an MPEG stream's clock starts
// after its mux delay); 0 for a file without timestamps (WAV), where it says "N/A".
double StartTime(const ToolDir& dir, const std::string& file, const char* kind)
{
    const std::string probe = "ffprobe -v error -of default=nw=1:nk=1 ";
    const std::string stream = ToolOutput(probe + "-select_streams " + kind + ":0 -show_entries stream=start_time " +
                                          dir.Quoted(file));
    const std::string format = ToolOutput(probe + "-show_entries format=start_time " + dir.Quoted(file));
    return std::atof(stream.c_str()) - std::atof(format.c_str());
}

std::vector<int16_t> Pcm16(const std::vector<uint8_t>& raw)
{
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Luma PSNR of a top-down or bottom-up RGB32 frame against bgra bytes.
double Psnr(const CVideoBuffer& frame, const std::vector<uint8_t>& bgra)
{
    const int32_t w = frame.GetWidth(), h = frame.GetHeight();
    if (bgra.size() < size_t(w) * h * 4) return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t row = frame.IsTopDown() ? y : h - 1 - y;
        const uint8_t* got = frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0);
        const uint8_t* want = bgra.data() + size_t(y) * w * 4;
        for (int32_t x = 0; x < w; ++x) {
            auto luma = [](const uint8_t* p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
            const double d = luma(got + x * 4) - luma(want + x * 4);
            sum += d * d;
        }
    }
    const double mse = sum / (double(w) * h);
    return mse <= 1e-9 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct Case {
    const char* file;
    const char* args;    // ffmpeg's output options after the stream maps
    bool video;
    int audioTolerance;  // largest difference of a 16-bit sample: 0 for exact decoders
    double minPsnr;
};

std::vector<int16_t> ReadFrames(CMediaReader& reader, size_t frames, double& start)
{
    std::vector<int16_t> pcm;
    start = std::nan("");
    while (pcm.size() < frames * 2) {
        CAudioBuffer* b = reader.ReadAudio();
        if (!b) break;
        if (std::isnan(start)) start = b->GetStartTime();
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    return pcm;
}

// ffmpeg's decode of the whole stream from the seek target on: the samples from the
// stream's start time counted up to it. (Its output -ss trims by the packets' time
// stamps, which a container may round: FLV's to the millisecond.)
std::vector<int16_t> AudioFrom(const ToolDir& dir, const std::string& file, double at)
{
    const std::string out = file + ".pcm";
    EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -map 0:a:0 -ac 2 -f s16le " + dir.Quoted(out)));
    std::vector<int16_t> pcm = Pcm16(ReadBytes(dir / out));
    const size_t skip = size_t(std::llround((at - StartTime(dir, file, "a")) * kRate)) * 2;
    pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t(std::min(skip, pcm.size())));
    return pcm;
}

int MostApart(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n)
{
    int most = 0;
    for (size_t i = 0; i < n && i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - b[i]));
    return most;
}

// One file of the table: ffmpeg writes it from the sources, then our reader's times and
// samples are held against ffprobe's and ffmpeg's.
void CheckReader(const ToolDir& dir, const std::string& sources, const Case& c)
{
    const std::string maps = c.video ? "-map 0:v -map '[a]' " : "-map '[a]' ";
    ASSERT_TRUE(Ffmpeg(sources + maps + c.args + " " + dir.Quoted(c.file)));
    bool ok = false;
    CMediaReader reader(PathOf(dir, c.file), ok);
    ASSERT_TRUE(ok);

    // Audio: the first sample where ffprobe puts it, and after a seek ffmpeg's samples.
    ASSERT_EQ(reader.OpenAudio(), 1);
    double first = 0.0;
    ReadFrames(reader, 1, first);
    EXPECT_NEAR(first, StartTime(dir, c.file, "a"), 1.0 / kRate + 1e-9) << "first sample";
    reader.Seek(kSeek);
    double landed = 0.0;
    const std::vector<int16_t> ours = ReadFrames(reader, 8192, landed);
    EXPECT_NEAR(landed, kSeek, 1.0 / kRate + 1e-9) << "audio seek";
    const std::vector<int16_t> theirs = AudioFrom(dir, c.file, kSeek);
    ASSERT_GE(ours.size(), 8192u * 2);
    ASSERT_GE(theirs.size(), 8192u * 2);
    EXPECT_LE(MostApart(ours, theirs, 8192 * 2), c.audioTolerance) << "audio after the seek";
    if (!c.video) return;

    // Video: the first frame at ffprobe's time, and the frame ffmpeg's exact seek decodes.
    CMediaReader pictures(PathOf(dir, c.file), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(pictures.OpenVideo(CPointV(-1, 0), 0, 0), 1);
    CVideoBuffer* frame = pictures.ReadVideoFrame(100);
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(frame->GetStartTime(), StartTime(dir, c.file, "v"), 1.0 / kFps / 2) << "first frame";
    frame->Release();
    pictures.Seek(kSeek);
    frame = pictures.ReadVideoFrame(100);
    ASSERT_NE(frame, nullptr);
    // The frame shown at the target: it starts at or before it, and ends after it.
    EXPECT_LE(frame->GetStartTime(), kSeek + 1e-6) << "video seek";
    EXPECT_GT(frame->GetStartTime(), kSeek - 1.0 / kFps) << "video seek";
    const std::string still = std::string(c.file) + ".bgra";
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -ss " + std::to_string(kSeek) +
                       " -map 0:v:0 -frames:v 1 -f rawvideo -pix_fmt bgra " + dir.Quoted(still)));
    EXPECT_EQ(frame->GetWidth(), kWidth);
    EXPECT_EQ(frame->GetHeight(), kHeight);
    CVideoBuffer* planar = frame->GetPixelFormat() == kPixelNv12 ? frame->ConvertTo(kPixelYuv420) : nullptr;
    CVideoBuffer* rgb = (planar ? planar : frame)->ConvertTo(kPixelRgb32);
    const bool converted = rgb != nullptr;
    EXPECT_TRUE(converted) << frame->GetPixelFormat();
    if (converted) {
        EXPECT_GE(Psnr(*rgb, ReadBytes(dir / still)), c.minPsnr) << "frame after the seek";
    }
    for (CVideoBuffer* f : {rgb, planar, frame})
        if (f) f->Release();
}

TEST(ReaderTimes, FirstSamplesFramesAndSeeksMatchFfmpeg)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string sources = "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i "
                                "sine=frequency=440:sample_rate=44100:duration=3 -f lavfi -i "
                                "sine=frequency=660:sample_rate=44100:duration=3 -filter_complex '[1][2]amerge[a]' ";
    const Case cases[] = {
        {"bframes.mp4", "-c:v libx264 -preset fast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -b:a 160k", true, 200, 30},
        {"plain.mp4", "-c:v libx264 -preset ultrafast -bf 0 -g 12 -pix_fmt yuv420p -c:a aac -b:a 160k", true, 200, 30},
        {"aac.m4a", "-c:a aac -b:a 160k", false, 200, 0},
        {"movie.mov", "-c:v mpeg4 -q:v 2 -g 12 -c:a pcm_s16le", true, 0, 30},
        {"lossless.flac", "-c:a flac", false, 0, 0},
        {"fallback.avi", "-c:v mjpeg -q:v 2 -c:a pcm_s16le", true, 0, 30},
        {"flash.flv", "-c:v flv1 -q:v 2 -g 12 -c:a libmp3lame -b:a 192k", true, 200, 30},
        {"vorbis.ogg", "-c:a libvorbis -q:a 6", false, 200, 0},
        {"program.mpg", "-c:v mpeg2video -q:v 2 -g 12 -c:a mp2 -b:a 256k", true, 200, 30},
        {"ima.wav", "-c:a adpcm_ima_wav", false, 0, 0},
        // A decoder whose state runs through the whole stream: a seek decodes up to it.
        {"yamaha.wav", "-c:a adpcm_yamaha", false, 0, 0},
        {"fallback.mkv", "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a flac", true, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CheckReader(dir, sources, c);
    }
}

// ADPCM WAV files whose data ends inside a block: the samples the last bytes hold are
// decoded, as ffmpeg decodes them.
TEST(ReaderTimes, AdpcmBlockCutShortByTheEndIsDecoded)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"}) {
        SCOPED_TRACE(codec);
        const std::string whole = std::string(codec) + ".wav", cut = std::string(codec) + "-cut.wav";
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a " +
                           std::string(codec) + " " + dir.Quoted(whole)));
        std::vector<uint8_t> bytes = ReadBytes(dir / whole);
        size_t data = 12;
        while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0)
            data += 8 + (bytes[data + 4] | bytes[data + 5] << 8 | bytes[data + 6] << 16 | size_t(bytes[data + 7]) << 24);
        ASSERT_LT(data + 8, bytes.size());
        const size_t align = bytes[32] | bytes[33] << 8;  // the format's block alignment
        ASSERT_GT(align, 300u);
        const uint32_t kept = uint32_t(3 * align + 300);
        bytes.resize(data + 8 + kept);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        put32(data + 4, kept);
        put32(4, uint32_t(bytes.size() - 8));
        WriteBytes(dir / cut, bytes);
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(cut) + " -f s16le " + dir.Quoted(cut + ".pcm")));
        const std::vector<int16_t> theirs = Pcm16(ReadBytes(dir / (cut + ".pcm")));
        bool ok = false;
        CMediaReader reader(PathOf(dir, cut), ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(reader.OpenAudio(), 1);
        double start = 0.0;
        const std::vector<int16_t> ours = ReadFrames(reader, 1 << 20, start);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(MostApart(ours, theirs, theirs.size()), 0);
    }
}

}  // namespace
}  // namespace velmor
