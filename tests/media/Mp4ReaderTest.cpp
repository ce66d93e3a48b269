// The MP4 reader against movies ffmpeg writes: descriptions, decoded audio and frames
// compared with ffmpeg's own decoding, turned movies, seeks and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "Mp4Boxes.h"
#include "ToolRun.h"
#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/Mp4Parser.h"
#include "media/Mp4Reader.h"
#include "media/SampleRequest.h"
#include "media/VideoBuffer.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

using Bytes = Mp4Bytes8;

// As a pair, both sides go into one EXPECT_EQ and a mismatch prints the two of them.
std::pair<int32_t, int32_t> Sides(const CPointV& p) { return {p.x, p.y}; }
std::pair<int32_t, int32_t> Sides(int32_t x, int32_t y) { return {x, y}; }

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// A failed open is recorded without stopping the test and comes back as null, so the caller has to
// assert the pointer before using it. The constructor reports through its second argument; a
// reader that did not open is destroyed here.
std::unique_ptr<CMp4Reader> Open(const ToolDir& dir, const std::string& name)
{
    bool ok = false;
    auto reader = std::make_unique<CMp4Reader>(PathOf(dir, name), ok);
    EXPECT_TRUE(ok) << name;
    return ok ? std::move(reader) : nullptr;
}

// The bytes are copied as they lie, so the host must be little-endian to match ffmpeg's s16le
// output. An odd byte at the end is dropped by the division.
std::vector<int16_t> Pcm16(const std::vector<uint8_t>& raw)
{
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// Every block of the open reader as interleaved 16-bit samples.
std::vector<int16_t> ReadAllAudio(CMediaReader& reader)
{
    std::vector<int16_t> pcm;
    // Null ends the loop. Each block handed out is a reference that has to be released here, after
    // its samples are copied.
    while (CAudioBuffer* b = reader.ReadAudio()) {
        // The conversion comes before the data pointer is taken, since the samples are then read
        // as 16-bit values with the channels side by side.
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * size_t(b->GetChannels()));
        b->Release();
    }
    return pcm;
}

// Gives the largest absolute difference over the first n values, 0 when n is 0. Nothing checks n
// against the vectors, so the caller keeps it within both sizes. The subtraction is done in int,
// where 32767 against -32768 gives 65535 and does not overflow.
int MostApart(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n)
{
    int most = 0;
    for (size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a[i]) - b[i]));
    return most;
}

// Mean difference per colour byte between a frame and bgra bytes of the same picture.
double MeanApart(const CVideoBuffer& frame, const uint8_t* bgra)
{
    const int32_t w = frame.GetWidth(), h = frame.GetHeight();
    // Both layouts keep the three colours in the first bytes of a pixel, in the order of the bgra
    // reference, so only the step between pixels differs. The fourth byte is never compared.
    const int32_t bytes = frame.GetPixelFormat() == kPixelRgb24 ? 3 : 4;
    double total = 0;
    for (int32_t y = 0; y < h; ++y) {
        // The reference runs from the top row down. In a bottom-up frame of 240 rows, picture row
        // 0 is found at memory row 239.
        const int32_t row = frame.IsTopDown() ? y : h - 1 - y;
        const uint8_t* got = frame.GetPlane(0) + int64_t(row) * frame.GetPitch(0);
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) total += std::abs(int(got[x * bytes + c]) - bgra[(size_t(y) * w + x) * 4 + c]);
    }
    // The divisor is formed in double, so a large picture cannot overflow it. The result lies
    // between 0 and 255.
    return total / (double(w) * h * 3);
}

TEST(Mp4Reader, DescribesTheFirstTracks)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    // 720 x 480 at a pixel aspect of 10:11: shown 654 x 480.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=720x480:rate=25:duration=0.2 -vf setsar=10/11 -c:v libx264 -preset ultrafast " +
                       dir.Quoted("sar.mp4")));
    auto sar = Open(dir, "sar.mp4");
    ASSERT_TRUE(sar);
    // 720 * 10 / 11 is 654.54; the shown width drops the fraction and the height stays as coded.
    EXPECT_EQ(Sides(sar->GetVideoFormat().GetDisplaySize()), Sides(654, 480));
    EXPECT_EQ(sar->GetVideoFormat().GetCodecName().ToUtf8(), "H264 video  [AVC1]");
    EXPECT_NEAR(sar->GetVideoFormat().GetFrameRate(), 25.0f, 0.01f);
    EXPECT_FALSE(sar->HasAudio());
    EXPECT_TRUE(sar->CanOpenStream(kStreamVideo));
    // A stream the movie has no track for must be refused here, before anyone tries to open it.
    EXPECT_FALSE(sar->CanOpenStream(kStreamAudio));

    // Two audio tracks: the first is described and played.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -f lavfi -i "
                       "sine=frequency=1000:sample_rate=44100:duration=1 -map 0 -map 1 -c:a aac " +
                       dir.Quoted("two.m4a")));
    auto two = Open(dir, "two.m4a");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->GetAudioTrack(), 0);
    // The two tracks differ in sample rate, 22050 against 44100, so the rate alone tells which one
    // was taken.
    EXPECT_EQ(two->GetAudioFormat().GetSampleRate(), 22050);
    EXPECT_EQ(two->GetAudioFormat().GetCodecName().ToUtf8(), "AAC audio - MPEG4");
    ASSERT_TRUE(two->OpenStream(StreamRequest{kStreamAudio, 0}));
    CAudioBuffer* block = two->ReadAudio();
    ASSERT_NE(block, nullptr);
    // The rate is checked again on a decoded block, because the description could name one track
    // while the decoder was fed from the other.
    EXPECT_EQ(block->GetFrameRate(), 22050);
    block->Release();

    // AAC whose "esds" states no average bit rate: 8 x the sample bytes / the duration.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=2 -c:a aac -b:a 64k " + dir.Quoted("rate.m4a")));
    Bytes bytes = ReadBytes(dir / "rate.m4a");
    size_t at = 0;
    // The scan stops at the first match, since a non-zero position ends the loop. Zero can stand
    // for "not found" because a box type never sits at the very start of a file; its size comes
    // first.
    for (size_t i = 0; i + 8 < bytes.size() && at == 0; ++i)
        if (std::memcmp(&bytes[i], "esds", 4) == 0) at = i;
    ASSERT_GT(at, 0u);
    // The decoder configuration: tag 4, its length, type, stream type, buffer size, maximum, average.
    size_t config = at + 8;
    while (bytes[config] != 4) ++config;
    // Steps over the tag. The loop after it passes the length bytes that have their high bit set
    // and stops on the last length byte, so the fields start at config + 1 however many bytes the
    // length takes.
    config += 1;
    while (bytes[config] & 0x80) ++config;
    // From the last length byte the sum is 10: one to leave it, one for the type, one for the
    // stream type, three for the buffer size and four for the maximum. The average that follows is
    // overwritten in place, so no box changes size and the sample offsets stay valid.
    TestPutBe32(bytes, config + 1 + 1 + 1 + 3 + 4, 0);
    WriteBytes(dir / "norate.m4a", bytes);
    auto norate = Open(dir, "norate.m4a");
    ASSERT_TRUE(norate);
    TestPutBe32(bytes, config + 1 + 1 + 1 + 3 + 4, 12345);
    WriteBytes(dir / "stated.m4a", bytes);
    // A stated average is passed on unchanged, which also proves that the patch above hits the
    // right field.
    EXPECT_EQ(Open(dir, "stated.m4a")->GetAudioFormat().GetBitRate(), 12345);
    CFileStream stream;
    // The parser works on the copy patched with 12345, but its sample sizes are the same as in the
    // file without a rate, so the total holds for both.
    stream.InitOnBuffer(bytes.data(), bytes.size());
    CMp4Parser parser;
    ASSERT_EQ(parser.Open(&stream), kMp4Ok);
    int64_t total = 0;
    for (int64_t i = 0; i < parser.GetSampleCount(0); ++i) total += parser.GetSample(0, i)->size;
    const double seconds = parser.GetMovieInfo().tracks[0].audio.duration;
    // The cast cuts the fraction off, as the reader's value must too. With 16000 sample bytes over
    // 2 seconds the result would be 8 * 16000 / 2 = 64000.
    EXPECT_EQ(norate->GetAudioFormat().GetBitRate(), int32_t(8.0 * double(total) / seconds));

    // 8-bit raw QuickTime video with a colour table: the table is the codec data.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=0.4 -c:v rawvideo -pix_fmt pal8 " + dir.Quoted("pal.mov")));
    auto pal = Open(dir, "pal.mov");
    ASSERT_TRUE(pal);
    CXBuffer* table = pal->GetVideoFormat().GetCodecData();
    ASSERT_NE(table, nullptr);
    // 256 colours of four bytes each.
    EXPECT_EQ(table->GetLength(), 1024);
    EXPECT_EQ(pal->GetVideoFormat().GetBitsPerPixel(), 8);
    // GetCodecData hands out a reference, which the caller gives back.
    table->Release();

    // Not a movie: nothing opens, and the media reader goes on by content.
    bool ok = true;
    const std::vector<uint8_t> text(64, 'x');
    WriteBytes(dir / "text.mp4", text);
    // The flag starts out true, so the check below passes only if the constructor clears it. The
    // reader is built directly because Open would record the expected failure as an error.
    CMp4Reader none(PathOf(dir, "text.mp4"), ok);
    EXPECT_FALSE(ok);
    // A reader that failed to open still has to answer every call made here with a refusal or
    // null.
    EXPECT_FALSE(none.CanOpenStream(kStreamAudio));
    EXPECT_FALSE(none.OpenStream(StreamRequest{kStreamAudio, 0}));
    EXPECT_EQ(none.ReadAudio(), nullptr);
    EXPECT_FALSE(none.Seek(1.0));
}

TEST(Mp4Reader, AudioDecodesLikeFfmpegAndSeeks)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -f lavfi -i "
                       "sine=frequency=660:sample_rate=44100:duration=3 -filter_complex amerge -c:a aac -b:a 128k " +
                       dir.Quoted("aac.m4a")));
    // The edit list takes the encoder's priming off the front, as ffmpeg's decode does.
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("aac.m4a") + " -f s16le " + dir.Quoted("ref.pcm")));
    const std::vector<int16_t> reference = Pcm16(ReadBytes(dir / "ref.pcm"));
    for (const char* name : {"aac.m4a", "aac.mp4", "aac.mov"}) {
        // The three names carry identical bytes, so a difference in the result could only come
        // from how the extension is treated.
        if (std::string(name) != "aac.m4a") std::filesystem::copy_file(dir / "aac.m4a", dir / name);
        bool ok = false;
        CMediaReader reader(PathOf(dir, name), ok);
        ASSERT_TRUE(ok) << name;
        ASSERT_EQ(reader.OpenAudio(), 1);
        const std::vector<int16_t> pcm = ReadAllAudio(reader);
        // The reader may fall short by 2048 stereo frames, which is two AAC packets of 1024. The
        // reference holds about 3 * 44100 * 2 = 264600 values, so the unsigned subtraction does
        // not wrap.
        ASSERT_GE(pcm.size(), reference.size() - 2048 * 2) << name;
        // One step of 16-bit output is allowed for rounding. Any shift in time, such as priming
        // left in, would show as a far larger difference.
        EXPECT_LE(MostApart(pcm, reference, std::min(pcm.size(), reference.size())), 1) << name;
    }

    // A seek delivers from the sample asked for, decoded with the overlap before it.
    auto source = Open(dir, "aac.m4a");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamAudio, 0}));
    // 1.5 seconds is frame 66150, which is not a multiple of 1024, so the target lies inside an
    // AAC packet and the reader has to drop the frames before it.
    ASSERT_TRUE(source->Seek(1.5));
    std::vector<int16_t> got;
    double start = -1.0;
    for (int i = 0; i < 4; ++i) {
        CAudioBuffer* block = source->ReadAudio();
        ASSERT_NE(block, nullptr);
        if (start < 0) start = block->GetStartTime();
        // Blocks must join without gaps or overlap. The vector holds two values per frame, hence
        // the halving; for the first block it is empty and the check holds by itself.
        EXPECT_NEAR(block->GetStartTime(), start + double(got.size() / 2) / 44100, 1e-6);
        EXPECT_EQ(source->GetPosition(), block->GetStartTime());
        block->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(block->GetDataPtr());
        got.insert(got.end(), s, s + size_t(block->GetValidFrames()) * 2);
        block->Release();
    }
    // Half a sample either way, so the start must be the very frame asked for.
    EXPECT_NEAR(start, 1.5, 0.5 / 44100);
    // Frame 66150 starts at index 132300 of the interleaved reference.
    const size_t first = size_t(std::llround(start * 44100)) * 2;
    // More than 4096 values means more than 2048 stereo frames, so the comparison runs across
    // packet borders and not just within the first packet.
    ASSERT_GT(got.size(), 4096u);
    const std::vector<int16_t> want(reference.begin() + long(first), reference.begin() + long(first + got.size()));
    EXPECT_LE(MostApart(got, want, got.size()), 1);
}

// ffmpeg's bgra frames of a movie, turned as its matrix says.
std::vector<uint8_t> FfmpegFrames(const ToolDir& dir, const std::string& name)
{
    // ffmpeg applies the track matrix by itself when it decodes, so the command needs no rotation
    // filter.
    EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(name) + " -f rawvideo -pix_fmt bgra " + dir.Quoted(name + ".bgra")));
    return ReadBytes(dir / (name + ".bgra"));
}

TEST(Mp4Reader, TurnedMoviesDeliverTurnedFrames)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=10:duration=0.5 -c:v libx264 -preset ultrafast "
                       "-pix_fmt yuv420p " + dir.Quoted("upright.mp4")));
    const Bytes upright = ReadBytes(dir / "upright.mp4");
    // Track matrices a, b, c, d, tx, ty that turn the picture, and the frames they give.
    const struct {
        int rotate;
        // A point moves to x' = a*x + c*y + tx and y' = b*x + d*y + ty. In the 90 degree row x' =
        // 240 - y and y' = x, so the top left corner goes to the top right; tx brings the turned
        // picture back to coordinates from 0 up.
        int32_t a, b, c, d, tx, ty;
        int width, height;
    } cases[] = {{90, 0, 1, -1, 0, 240, 0, 240, 320},
                 {180, -1, 0, 0, -1, 320, 240, 320, 240},
                 {270, 0, -1, 1, 0, 0, 320, 240, 320},
                 {0, 1, 0, 0, 1, 0, 0, 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        const std::string name = "turned" + std::to_string(c.rotate) + ".mp4";
        Bytes turned = upright;
        // The start of the box plus its header (8), version and flags (4), the times, track
        // number, reserved field and duration (20), and the reserved, layer, group and volume
        // fields (16). A version 1 box has wider times and would need another offset.
        const size_t matrix = TestBoxesOf(turned, "tkhd").at(0).start + 8 + 4 + 20 + 16;  // version 0
        // The matrix is stored as 16.16 fixed point, so 240 becomes 15728640, except for the last
        // column, which is 2.30 and has 1 << 30 for one. Negative values go through uint32_t with
        // their bits unchanged.
        const int32_t values[9] = {c.a * 65536, c.b * 65536, 0, c.c * 65536, c.d * 65536, 0, c.tx * 65536, c.ty * 65536, 1 << 30};
        for (int i = 0; i < 9; ++i) TestPutBe32(turned, matrix + 4 * size_t(i), uint32_t(values[i]));
        WriteBytes(dir / name, turned);
        const std::vector<uint8_t> reference = FfmpegFrames(dir, name);
        const size_t frameBytes = size_t(c.width) * c.height * 4;
        // Half a second at 10 frames a second gives five frames. The byte count is the same for
        // 320 x 240 and 240 x 320, so this proves the number of frames and not the turn.
        ASSERT_EQ(reference.size(), frameBytes * 5);

        bool ok = false;
        CMediaReader reader(PathOf(dir, name), ok);
        ASSERT_TRUE(ok);
        CVideoFormat format;
        reader.GetVideoFormat(format);
        EXPECT_EQ(Sides(format.GetDisplaySize()), Sides(c.width, c.height));
        ASSERT_EQ(reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb32), 1);
        size_t n = 0;
        while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
            EXPECT_EQ(f->GetPixelFormat(), kPixelRgb32);
            EXPECT_EQ(Sides(f->GetSize()), Sides(c.width, c.height));
            EXPECT_TRUE(f->IsTopDown());
            // MeanApart takes its size from the frame, so a surplus or wrongly sized frame would
            // read past the reference. Such a frame has already failed a check or fails the count
            // below.
            if (n < 5 && Sides(f->GetSize()) == Sides(c.width, c.height)) {
                EXPECT_LE(MeanApart(*f, reference.data() + n * frameBytes), 2.0) << "frame " << n;
            }
            f->Release();
            ++n;
        }
        EXPECT_EQ(n, 5u);
    }

    // The frame of any requested format comes out turned: RGB24 as it is, the decoder's
    // own planes and packed YUV by way of RGB32.
    const std::vector<uint8_t> reference = FfmpegFrames(dir, "turned90.mp4");
    const struct {
        int32_t requested, delivered;
    } formats[] = {{kPixelRgb24, kPixelRgb24}, {0, kPixelRgb32}, {kPixelYuy2, kPixelRgb32}, {kPixelRgb32, kPixelRgb32}};
    // A new reader for each format begins at the first frame, so the start of the reference is the
    // picture to compare with.
    for (const auto& f : formats) {
        SCOPED_TRACE(f.requested);
        auto source = Open(dir, "turned90.mp4");
        ASSERT_TRUE(source);
        EXPECT_TRUE(source->IsTransformed());
        EXPECT_EQ(source->GetRotation(), 90.0f);
        ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamVideo, 0}));
        CSampleRequest request(1, 100);
        request.pixelFormat = f.requested;
        ASSERT_TRUE(source->ReadVideo(request));
        // Unlike a frame from ReadVideoFrame this one is not released here, and it is used only
        // while the request is alive.
        const CVideoBuffer* frame = request.GetResult();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetPixelFormat(), f.delivered);
        // A wrong size has to stop the test here, since the comparison below would read the
        // reference by the frame's own size.
        ASSERT_EQ(Sides(frame->GetSize()), Sides(240, 320));
        EXPECT_LE(MeanApart(*frame, reference.data()), 2.0);
    }
}

TEST(Mp4Reader, ReopensEitherStreamAndReadsVideoPastSlowStarts)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    // Every frame a key frame; the first 45 samples then made of filler units only, so the
    // decoder takes 46 packets before its first picture.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=2.4 -f lavfi -i sine=duration=2.4 "
                       "-c:v libx264 -preset ultrafast -g 1 -c:a aac " + dir.Quoted("intra.mp4")));
    Bytes bytes = ReadBytes(dir / "intra.mp4");
    {
        CFileStream stream;
        stream.InitOnBuffer(bytes.data(), bytes.size());
        CMp4Parser parser;
        ASSERT_EQ(parser.Open(&stream), kMp4Ok);
        // The loop below patches track 0, so that track has to be the video.
        ASSERT_TRUE(parser.GetMovieInfo().tracks[0].isVideo);
        for (int64_t i = 0; i < 45; ++i) {
            const Mp4SampleEntry* e = parser.GetSample(0, i);
            // Each H.264 unit is stored behind a four-byte length. The first byte after it is the
            // unit's header, and 0x0C there makes it type 12, filler data. Lengths and sample
            // sizes stay as they were: after a unit of 100 bytes the next one starts 104 further
            // on.
            for (int64_t at = e->offset; at + 4 < e->offset + e->size;) {
                const uint32_t length = TestBe32(bytes, size_t(at));
                bytes[size_t(at + 4)] = 0x0C;
                at += 4 + int64_t(length);
            }
        }
    }
    WriteBytes(dir / "slow.mp4", bytes);
    auto source = Open(dir, "slow.mp4");
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamVideo, 0}));
    CSampleRequest request(1, 100);
    EXPECT_FALSE(source->ReadVideo(request));  // 41 packets and no picture yet
    // The second call has to continue after the 41 packets already fed, so that five more reach
    // the 46th. Starting over would fail in the same way as before.
    EXPECT_TRUE(source->ReadVideo(request));  // and on at the next call

    // Audio after video after audio: each stream opens again.
    for (int32_t kind : {kStreamAudio, kStreamVideo, kStreamAudio}) {
        // The order covers both changes, from audio to video and back, on one reader without
        // closing anything in between.
        ASSERT_TRUE(source->OpenStream(StreamRequest{kind, 0})) << kind;
        if (kind == kStreamAudio) {
            CAudioBuffer* block = source->ReadAudio();
            ASSERT_NE(block, nullptr);
            // Opening a stream again starts it from the beginning, not from where the earlier
            // reading stopped.
            EXPECT_EQ(block->GetStartTime(), 0.0);
            block->Release();
        } else {
            CSampleRequest frame(1, 100);
            // The second read happens only if the first one gives up, which the slow start allows
            // for once.
            ASSERT_TRUE(source->ReadVideo(frame) || source->ReadVideo(frame));
        }
    }
    // A video seek lands on the key frame at or before the target.
    ASSERT_TRUE(source->OpenStream(StreamRequest{kStreamVideo, 0}));
    // At 25 frames a second this is frame 50, a key frame like all the others. It lies past the 45
    // filler samples, which end at 1.8 seconds, so a single read must be enough.
    ASSERT_TRUE(source->Seek(2.0));
    CSampleRequest after(1, 100);
    ASSERT_TRUE(source->ReadVideo(after));
    EXPECT_NEAR(after.GetResultStartTime(), 2.0, 0.001);
    // 2.0 of 2.4 seconds is 83.3 percent.
    EXPECT_NEAR(source->GetProgress(), 2.0 / 2.4 * 100, 3.0);
}

// No particular result is demanded of a cut file. The test passes when opening and reading come to
// an end without a crash, whatever they return.
TEST(Mp4Reader, DamagedMoviesFailOrEndCleanly)
{
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 "
                       "-preset ultrafast -c:a aac -movflags +faststart " + dir.Quoted("good.mp4")));
    const Bytes good = ReadBytes(dir / "good.mp4");
    // The first cut leaves hardly more than a box header. With faststart the index stands in
    // front, so the last cut keeps the descriptions and loses only sample data at the end.
    for (size_t cut : {size_t(16), good.size() / 2, good.size() - 200}) {
        const Bytes part(good.begin(), good.begin() + long(cut));
        bool ok = false;
        // The reader works on memory here. The bytes are declared before it and so are destroyed
        // after it.
        CMp4Reader reader(part.data(), part.size(), ok);
        for (int32_t kind : {kStreamAudio, kStreamVideo}) {
            if (!ok || !reader.OpenStream(StreamRequest{kind, 0})) continue;
            // The cap keeps the loop finite even if a damaged file never reports its end.
            for (int i = 0; i < 100; ++i) {
                if (kind == kStreamAudio) {
                    CAudioBuffer* b = reader.ReadAudio();
                    if (!b) break;
                    b->Release();
                } else {
                    CSampleRequest request(1, 100);
                    if (!reader.ReadVideo(request)) break;
                }
            }
        }
    }
}

// The pixel aspect box stretches the display size; an aspect beyond 1/16 .. 16 is damage
// and shows square, so that no frame is resized to millions of pixels across.
TEST(Mp4Reader, PixelAspectWithinSixteenToOne)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=32x32:rate=10:duration=0.2 -vf setsar=2/1 -c:v mpeg4 " +
                       dir.Quoted("sar.mp4")));
    const Bytes original = ReadBytes(dir / "sar.mp4");
    // The box sits inside the sample entry, after its fixed fields.
    const std::string text(original.begin(), original.end());
    // The position is that of the type, four bytes into the box, so the two aspect values follow
    // at + 4 and + 8.
    const size_t pasp = text.find("pasp");
    ASSERT_NE(pasp, std::string::npos);
    const struct {
        uint32_t h, v;
        // The width is 32 * h / v within the limits, so 16:1 gives 512 and 1:16 gives 2, and 32
        // again for 17:1 or 1:17. The last two rows have values above the signed 32-bit range:
        // 2147483649 would read as -2147483647 and 0xFFFFFFFF as -1, so a signed comparison with
        // the limit would let them through.
        int32_t shownWidth;
    } cases[] = {{2, 1, 64}, {16, 1, 512}, {1, 16, 2}, {17, 1, 32}, {1, 17, 32}, {2147483649u, 16385, 32},
                 {0xFFFFFFFFu, 1, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.v));
        Bytes b = original;
        TestPutBe32(b, pasp + 4, c.h);
        TestPutBe32(b, pasp + 8, c.v);
        WriteBytes(dir / "patched.mp4", b);
        bool ok = false;
        CMediaReader reader(PathOf(dir, "patched.mp4"), ok);
        ASSERT_TRUE(ok);
        CVideoFormat format;
        reader.GetVideoFormat(format);
        EXPECT_EQ(format.GetDisplaySize().x, c.shownWidth);
        // Only the width is stretched, also for aspects below one.
        EXPECT_EQ(format.GetDisplaySize().y, 32);
        ASSERT_EQ(reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb24), 1);
        CVideoBuffer* frame = reader.ReadVideoFrame(100);
        ASSERT_NE(frame, nullptr);
        // The delivered frame must have the shown width too, so the limit protects the actual
        // resize and not just the description.
        EXPECT_EQ(frame->GetWidth(), c.shownWidth);
        frame->Release();
    }
}

}  // namespace
}  // namespace velmor
