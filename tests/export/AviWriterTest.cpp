/*
 * Writes patterned frames and a tone to AVI files, through the encoder manager or the writer
 * itself, and reads them back with ffprobe, ffmpeg and a small chunk parser. One pixel formula
 * fills the input frames and also builds the expected bytes, so decoded video can be compared
 * exactly; audio is compared with the tone it was cut from. Output is read back after Close, since
 * samples may still be on their way to the file when a write call returns. The last test covers
 * the preset answers of the AVI and BMP writers, and how these two and the FLAC writer report file
 * sizes.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "export/writers/AviWriter.h"
#include "export/writers/BmpWriter.h"
#include "export/writers/FlacWriter.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

// A row of 64 RGB24 pixels is 192 bytes, a multiple of 4, so it needs no padding in the AVI file.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// Position, frame and channel each shift the value, so mirrored rows, swapped channels or frames
// out of order change the bytes. The sum wraps at 256: frame 0, x 63, y 47, channel 0 gives 441 +
// 141 = 582, stored as 70.
uint8_t Pixel(int32_t frame, int32_t x, int32_t y, int32_t c) { return uint8_t(x * 7 + y * 3 + frame * 11 + c * 85); }

// A pooled top-down RGB24 frame with the frame's pattern; bottomUp stores the rows in the
// other order (the picture stays the same).
CVideoBuffer* Frame(int32_t index, bool bottomUp = false, int32_t format = kPixelRgb24)
{
    // The caller owns the returned frame and must Release() it.
    CVideoBuffer* f = MemMgr_GetVideoBuffer(CPointV(kW, kH), format);
    const int32_t bytes = format == kPixelRgb32 ? 4 : 3;
    for (int32_t y = 0; y < kH; ++y) {
        // Rows are found through the pitch, which may be larger than the pixel bytes. Stored
        // bottom-up, picture row 0 lands in memory row 47, and the flag set below tells the reader
        // about it.
        uint8_t* row = f->GetPlane(0) + (bottomUp ? kH - 1 - y : y) * f->GetPitch(0);
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t c = 0; c < bytes; ++c) row[x * bytes + c] = c == 3 ? 255 : Pixel(index, x, y, c);
    }
    f->SetTopDown(!bottomUp);
    return f;
}

// The frames as ffmpeg's raw bgr24 output has them: top row first, no padding, the channels in the
// order Frame stores them, 64 * 48 * 3 = 9216 bytes a frame.
std::vector<uint8_t> Expected(int32_t frames)
{
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                for (int32_t c = 0; c < 3; ++c) out.push_back(Pixel(i, x, y, c));
    return out;
}

std::string Probe(const fs::path& file, const std::string& entries)
{
    // nw=1 drops the section wrappers and leaves plain key=value lines. They come in ffprobe's own
    // order, not in that of the entries asked for. The path is put in single quotes, so it must
    // not contain one.
    return ToolOutput("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" + file.string() + "'");
}

// biHeight of the video stream's format chunk.
int32_t StoredHeight(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    const size_t vids = text.find("vids");
    // The search starts at the video stream's header, so the format chunk of an audio stream
    // before it is passed over. A missing tag gives 0, which no real picture height equals.
    const size_t strf = vids == std::string::npos ? vids : text.find("strf", vids);
    if (strf == std::string::npos) return 0;
    int32_t h = 0;
    // From the chunk's start, 4 bytes of id, 4 of size, 4 of biSize and 4 of biWidth come before
    // the height. It is read as signed because a negative height marks rows stored top-down.
    std::memcpy(&h, bytes.data() + strf + 16, 4);
    return h;
}

// Sizes of the stream's chunks in the movie list, in file order.
std::vector<uint32_t> ChunkSizes(const std::vector<uint8_t>& bytes, const char* id)
{
    std::vector<uint32_t> sizes;
    const std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("movi");
    if (at == std::string::npos) return sizes;
    // Starts right after the list's type and steps from header to header. The index or a nested
    // list ends the walk.
    for (at += 4; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (text.compare(at, 4, "idx1") == 0 || text.compare(at, 4, "LIST") == 0) break;
        if (text.compare(at, 4, id) == 0) sizes.push_back(size);
        // Chunks are padded to an even length, but the size field leaves the pad byte out: a size
        // of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return sizes;
}

CVideoFormat VideoFormat(int32_t bits = 24, float rate = 10.0f)
{
    CVideoFormat v;
    v.Set(CPointV(kW, kH), rate, 0, bits, kScanProgressive, 0.0);
    return v;
}

CAudioFormat StereoFormat()
{
    CAudioFormat a;
    a.Set(16, 2, 44100, 0, 0.0);
    return a;
}

}  // namespace

TEST(AviWriter, RendersThroughTheEncoderManagerWithTwoProducers)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const fs::path out = dir / "render.avi";
    CEncoderMgr mgr(true, true, false);
    mgr.SetOutputPath(CStr(out.c_str()));
    mgr.SetTags(FullTags());
    CStr error;
    ASSERT_EQ(mgr.Open(error, StereoFormat(), VideoFormat(), 0, -1.0), 1);
    // Taken after Open; the software tag in the finished file is compared with this copy.
    const CMediaTags written = mgr.GetTags();

    constexpr int32_t kFrames = 20;
    constexpr int32_t kBlock = 4410;
    // 20 blocks of 4410 frames last 2 s, as do 20 pictures at 10 per second, so both streams end
    // together.
    const std::vector<int16_t> tone = Tone(0, kBlock * 20, 2);
    // Each producer passes the other's flag to the manager, so that a stream that has ended need
    // not be waited for. A flag is cleared after that thread's last write.
    std::atomic<bool> audioLive{true}, videoLive{true};
    std::thread audio([&] {
        for (int32_t b = 0; b < 20; ++b) {
            while (!mgr.CanWriteAudio(videoLive, 0.0)) std::this_thread::yield();
            // Positions count single values, two per stereo frame: block 1 covers 8820 up to
            // 17640.
            std::vector<int16_t> part(tone.begin() + b * kBlock * 2, tone.begin() + (b + 1) * kBlock * 2);
            BlockPtr block = Block(part, 2);
            EXPECT_EQ(mgr.WriteSamples(block.get()), 1);
        }
        audioLive = false;
    });
    std::thread video([&] {
        for (int32_t i = 0; i < kFrames; ++i) {
            while (!mgr.CanWriteVideo(audioLive, 0.0)) std::this_thread::yield();
            CVideoBuffer* f = Frame(i);
            EXPECT_EQ(mgr.WriteSamples(f), 1);
            f->Release();
        }
        videoLive = false;
    });
    // Both producers must be done before Close, or a write could meet a file that is being
    // finished.
    audio.join();
    video.join();
    ASSERT_EQ(mgr.Close(), 1);

    // Audio is stream 0, the master stream.
    EXPECT_EQ(Probe(out, "stream=codec_name,pix_fmt,width,height,r_frame_rate,sample_rate,channels"),
              "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\nr_frame_rate=0/0\n"
              "codec_name=rawvideo\nwidth=64\nheight=48\npix_fmt=bgr24\nr_frame_rate=10/1\n");
    // Negative: the rows are stored top-down, as the frames were.
    EXPECT_EQ(StoredHeight(ReadBytes(out)), -kH);

    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -map 0:v -f rawvideo -pix_fmt bgr24 " + dir.Quoted("v.raw")));
    EXPECT_TRUE(ReadBytes(dir / "v.raw") == Expected(kFrames));
    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -map 0:a -f s16le " + dir.Quoted("a.raw")));
    const std::vector<uint8_t> pcm = ReadBytes(dir / "a.raw");
    // Fatal on purpose: with fewer decoded bytes, memcmp would read past the end.
    ASSERT_EQ(pcm.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), tone.data(), pcm.size()), 0);

    const std::string tags = Probe(out, "format_tags");
    EXPECT_NE(tags.find("TAG:artist=The Artist"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:title=Title \u266b"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:genre=Electronic"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:comment=A description"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:product=Album \u00e9t\u00e9"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:IENG=Org Ltd"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:software=" + written.FormatAnalysisTag().ToUtf8()), std::string::npos) << tags;
    // Lavf is the name libavformat leaves in files it writes; here the software tag has to be the
    // application's own.
    EXPECT_EQ(tags.find("Lavf"), std::string::npos) << tags;
}

TEST(AviWriter, FramesOfAnotherDepthOrRowOrderGiveTheRightPictures)
{
    ToolDir dir;
    const fs::path out = dir / "depth.avi";
    CAviWriter writer;
    CMediaTags tags;
    // The format says 32 bits; the frames come as RGB24 and RGB32, one stored bottom-up.
    ASSERT_EQ(writer.Open(CStr(out.c_str()), CAudioFormat(), VideoFormat(32), tags, 0), 1);
    CVideoBuffer* frames[3] = {Frame(0), Frame(1, false, kPixelRgb32), Frame(2, true)};
    for (int32_t i = 0; i < 3; ++i) {
        // At 10 frames per second, picture i lasts from i * 0.1 s to (i + 1) * 0.1 s. The repeated
        // write below takes the next free slot.
        frames[i]->SetTimes(i * 0.1, (i + 1) * 0.1);
        EXPECT_EQ(writer.WriteVideo(frames[i]), 1);
    }
    // The mirrored frame is now top-down: written again, it is not turned back.
    EXPECT_TRUE(frames[2]->IsTopDown());
    frames[2]->SetTimes(0.3, 0.4);
    EXPECT_EQ(writer.WriteVideo(frames[2]), 1);
    for (CVideoBuffer* f : frames) f->Release();
    ASSERT_EQ(writer.Close(tags), 1);

    EXPECT_EQ(Probe(out, "stream=codec_name,pix_fmt"), "codec_name=rawvideo\npix_fmt=bgr24\n");
    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -f rawvideo -pix_fmt bgr24 " + dir.Quoted("v.raw")));
    std::vector<uint8_t> expected = Expected(3);
    // A second copy is needed because a vector must not be given a range of itself to insert. The
    // last 9216 bytes are frame 2, expected twice.
    const std::vector<uint8_t> last = Expected(3);
    expected.insert(expected.end(), last.end() - kW * kH * 3, last.end());
    EXPECT_TRUE(ReadBytes(dir / "v.raw") == expected);
}

TEST(AviWriter, AudioOnlyLargeBlocksTravelInPiecesOverAReplacedFile)
{
    ToolDir dir;
    const fs::path out = dir / "audio.avi";
    // The old file is longer than the 264,600 bytes of audio written below, so the audio alone
    // would not cover its end.
    WriteBytes(out, std::vector<uint8_t>(300000, 0xAB));
    CAviWriter writer;
    CMediaTags tags;
    ASSERT_EQ(writer.Open(CStr(out.c_str()), StereoFormat(), CVideoFormat(), tags, 0), 1);
    EXPECT_EQ(writer.WriteVideo(nullptr), 0);
    // 22050 frames: 88,200 bytes, two of the pin's samples with the block's times.
    const std::vector<int16_t> tone = Tone(0, 22050 * 3, 2);
    int64_t lastSize = 0;
    int grew = 0;
    for (int32_t b = 0; b < 3; ++b) {
        // 44100 values are 22050 stereo frames, half a second, which matches the times set next.
        BlockPtr block = Block(std::vector<int16_t>(tone.begin() + b * 44100, tone.begin() + (b + 1) * 44100), 2);
        block->SetStartTime(b * 0.5);
        block->SetEndTime((b + 1) * 0.5);
        EXPECT_EQ(writer.WriteAudio(block.get()), 1);
        // The streaming thread writes after taking the block: wait for the file to grow.
        for (int spin = 0; spin < 200000 && writer.GetBytesWritten() <= lastSize; ++spin) std::this_thread::yield();
        // The wait gives up quietly after its last turn, so growth is counted here. Two of the
        // three blocks are enough, as one may still be buffered.
        grew += writer.GetBytesWritten() > lastSize;
        lastSize = writer.GetBytesWritten();
    }
    EXPECT_GE(grew, 2);
    ASSERT_EQ(writer.Close(tags), 1);

    EXPECT_EQ(Probe(out, "stream=codec_type"), "codec_type=audio\n");
    // Three blocks in two halves each: six chunks of 44100 bytes. 00wb marks audio data of stream
    // 0.
    EXPECT_EQ(ChunkSizes(ReadBytes(out), "00wb"), std::vector<uint32_t>(6, 44100));
    ASSERT_TRUE(Ffmpeg("-i '" + out.string() + "' -f s16le " + dir.Quoted("a.raw")));
    const std::vector<uint8_t> pcm = ReadBytes(dir / "a.raw");
    ASSERT_EQ(pcm.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), tone.data(), pcm.size()), 0);
    EXPECT_EQ(writer.GetBytesWritten(), int64_t(fs::file_size(out)));
}

TEST(AviWriter, OpenWithoutStreamsOrFileFailsCleanly)
{
    ToolDir dir;
    CAviWriter writer;
    CMediaTags tags;
    EXPECT_EQ(writer.Open(CStr((dir / "none.avi").c_str()), CAudioFormat(), CVideoFormat(), tags, 0), 0);
    EXPECT_EQ(writer.Open(CStr((dir / "missing" / "x.avi").c_str()), StereoFormat(), CVideoFormat(), tags, 0), 0);
    BlockPtr block = Block(Tone(0, 100, 2), 2);
    // Both opens failed, so the block is refused, while Close still answers 1. The same writer
    // then opens a proper file.
    EXPECT_EQ(writer.WriteAudio(block.get()), 0);
    EXPECT_EQ(writer.Close(tags), 1);

    // A disk that fills up (a file size limit here): the file is not reported as written.
    const fs::path full = dir / "full.avi";
    ASSERT_EQ(writer.Open(CStr(full.c_str()), StereoFormat(), CVideoFormat(), tags, 0), 1);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. One block is
    // 176,400 bytes, so the second passes the limit.
    small.rlim_cur = 200000;
    // Must come before the limit: SIGXFSZ ends the process by default, while with the signal
    // ignored the write fails with an error.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    for (int32_t i = 0; i < 3; ++i) {
        BlockPtr second = Block(Tone(0, 44100, 2), 2);
        // The write still answers 1, since it hands the block over and the file is written later.
        // The failure shows in the result of Close.
        EXPECT_EQ(writer.WriteAudio(second.get()), 1);
    }
    // Kept in a variable so that the limit and the handler are restored before the result is
    // checked.
    const int closed = writer.Close(tags);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(closed, 0);
}

// The fixed answers of the writers without presets of their own for a kind.
TEST(WriterAnswers, FixedAnswersOfTheFlacBmpAndAviWriters)
{
    ToolDir dir;
    CAviWriter avi;
    EXPECT_EQ(avi.GetPresetCount(0), 1);
    EXPECT_EQ(avi.GetPresetCount(1), 1);
    EXPECT_EQ(avi.GetPresetCount(2), 0);
    EXPECT_EQ(avi.GetPresetName(0, 0), CStr(u"Uncompressed Audio"));
    EXPECT_EQ(avi.GetPresetName(1, 0), CStr(u"Uncompressed Video"));
    EXPECT_TRUE(avi.GetPresetName(1, 1).IsEmpty());
    struct {
        // The index is not checked against the list: 7, -3 and 4 answer 1 and leave preset 0
        // selected. Kind 2 answers 1 as well, yet has no selection.
        int32_t kind, index, answer, audio, video;
    } const rows[] = {{0, 7, 1, 0, 0}, {0, -3, 1, 0, 0}, {2, 0, 1, 0, 0}, {1, 4, 1, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(avi.SelectPreset(r.kind, r.index), r.answer);
        EXPECT_EQ(avi.GetSelectedPreset(0), r.audio);
        EXPECT_EQ(avi.GetSelectedPreset(1), r.video);
        EXPECT_EQ(avi.GetSelectedPreset(2), -1);
    }
    // With the video list emptied, selecting still answers 1, but the selected and default presets
    // become -1. Audio keeps its 0.
    avi.VideoPresets().clear();
    EXPECT_EQ(avi.SelectPreset(1, 0), 1);
    EXPECT_EQ(avi.GetSelectedPreset(1), -1);
    EXPECT_EQ(avi.GetDefaultPreset(1), -1);
    EXPECT_EQ(avi.GetDefaultPreset(0), 0);
    EXPECT_EQ(avi.GetDefaultPreset(2), -1);

    // The BMP writer has no presets: only kind 2 keeps a selection, and it stays -1.
    CBmpWriter bmp;
    for (int32_t kind : {0, 1, 2}) {
        EXPECT_EQ(bmp.GetPresetCount(kind), 0);
        EXPECT_EQ(bmp.GetDefaultPreset(kind), -1);
        EXPECT_TRUE(bmp.GetPresetName(kind, 0).IsEmpty());
    }
    EXPECT_EQ(bmp.SelectPreset(2, 0), 0);
    EXPECT_EQ(bmp.GetSelectedPreset(2), -1);
    EXPECT_EQ(bmp.SelectPreset(0, 0), 0);
    EXPECT_EQ(bmp.GetSelectedPreset(0), -1);
    BlockPtr audio = Block(Tone(0, 441, 2), 2);
    EXPECT_EQ(bmp.WriteAudio(audio.get()), 0);

    CFlacWriter flac;
    const int32_t level = 4;
    // The casts give the list one element type, which differing writer pointers would not allow.
    for (CMediaWriter* w : {static_cast<CMediaWriter*>(&avi), static_cast<CMediaWriter*>(&flac),
                            static_cast<CMediaWriter*>(&bmp)}) {
        EXPECT_EQ(w->FindAudioPreset(2, 128000), -1);
        EXPECT_EQ(w->FindVideoPreset(7, &level), -1);
        EXPECT_EQ(w->GetLeadIn(), 0.0);
    }
    EXPECT_EQ(flac.GetBytesWritten(), 0);
    EXPECT_EQ(avi.GetBytesWritten(), 0);
    EXPECT_EQ(bmp.GetBytesWritten(), 0);

    // A FLAC file is left as it is by a frame.
    const fs::path flacOut = dir / "a.flac";
    CMediaTags tags;
    ASSERT_EQ(flac.Open(CStr(flacOut.c_str()), StereoFormat(), CVideoFormat(), tags, 0), 1);
    // The file may already hold header bytes, so the size is compared with this value and not with
    // 0.
    const int64_t before = flac.GetBytesWritten();
    CVideoBuffer* f = Frame(0);
    EXPECT_EQ(flac.WriteVideo(f), 0);
    f->Release();
    EXPECT_EQ(flac.GetBytesWritten(), before);
    flac.Close(tags);

    // The AVI writer reads the size of its output as the file system has it, past 4 GB.
    const fs::path aviOut = dir / "big.avi";
    ASSERT_EQ(avi.Open(CStr(aviOut.c_str()), StereoFormat(), CVideoFormat(), tags, 0), 1);
    ASSERT_EQ(avi.Close(tags), 1);
    // 5 << 30 is 5,368,709,120. Cut to 32 bits it would read as 1,073,741,824, so a narrow size
    // field would show. The writer is closed by now and still answers for its last output.
    fs::resize_file(aviOut, 5LL << 30);
    EXPECT_EQ(avi.GetBytesWritten(), 5LL << 30);

    // So does the BMP writer; its close does nothing more.
    const fs::path bmpOut = dir / "big.bmp";
    ASSERT_EQ(bmp.Open(CStr(bmpOut.c_str()), CAudioFormat(), VideoFormat(24), tags, 0), 1);
    // The file is stretched while the writer is still open; the size after Close shows that
    // closing neither cuts nor rewrites it.
    fs::resize_file(bmpOut, 5LL << 30);
    EXPECT_EQ(bmp.GetBytesWritten(), 5LL << 30);
    EXPECT_EQ(bmp.Close(tags), 1);
    EXPECT_EQ(fs::file_size(bmpOut), uint64_t(5LL << 30));
}
