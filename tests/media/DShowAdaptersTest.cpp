// The reader of last resort hands the codings the program decodes itself to its own
// decoder adapters: the code tables, the form negotiation, and files written by ffmpeg
// during the test decoded through the adapters and compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AdpcmAdapter.h"
#include "media/AudioBuffer.h"
#include "media/DShowReader.h"
#include "media/DecoderFactory.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/PictureCodecAdapters.h"
#include "media/VideoBuffer.h"
#include "media/VideoCodecAdapters.h"

using namespace velmor;

namespace {

// The first character lands in the lowest byte, as the codes stand in a little-endian file: "cvid"
// gives 0x64697663. The casts through uint8_t keep a character above 127 from spreading its sign
// into the higher bytes. Exactly four bytes are read and no terminator is looked for, so the
// table's entry of four zero characters works too.
uint32_t FourCC(const char* text)
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// Neither source has an end of its own, so each command built from these must add a -t. The
// trailing space lets further options be appended directly.
const std::string kVideo = "-f lavfi -i testsrc=size=160x120:rate=25 ";
// ffmpeg applies an option to the next file named after it. The -ac 2 therefore belongs to the
// output only while no further -i follows, which is why kAudio is appended after kVideo and not
// before it.
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 ";

TEST(DShowAdapters, CodeTablesGiveTheProgramsDecoders)
{
    struct Video {
        const char* code;
        int32_t id;
    } videos[] = {
        {"avc1", kCodecIdH264},  {"H264", kCodecIdH264},  {"vssh", kCodecIdH264},     {"ILV4", kCodecIdH264},
        {"mp4v", kCodecIdMpeg4}, {"FMP4", kCodecIdMpeg4}, {"divx", kCodecIdMpeg4},    {"XVID", kCodecIdMpeg4},
        {"dx50", kCodecIdMpeg4}, {"DIV4", kCodecIdMpeg4}, {"mpg1", kCodecIdMpeg1},    {"MPG2", kCodecIdMpeg2},
        {"xdvb", kCodecIdMpeg2}, {"h263", kCodecIdH263},  {"I263", kCodecIdH263},     {"m263", kCodecIdH263},
        {"VIVO", kCodecIdH263},  {"h261", kCodecIdH261},  {"FLV1", kCodecIdSorenson}, {"mjpg", kCodecIdMjpeg},
        {"MJPA", kCodecIdMjpeg}, {"cvid", kCodecIdCinepak}, {"CVID", kCodecIdCinepak}, {"dvsd", kCodecIdDv},
        {"rpza", kCodecIdRpza},  {"AZPR", kCodecIdRpza},
        // Mixed case is another code; codings outside the table go to the general decoder.
        {"Cvid", 0}, {"DivX", 0}, {"HFYU", 0}, {"FFV1", 0}, {"mp42", 0}, {"\0\0\0\0", 0},
    };
    for (const Video& v : videos) EXPECT_EQ(CDShowReader::VideoCodecIdOf(FourCC(v.code)), v.id) << v.code;

    // An id of 0 says only that no adapter exists for the tag, not that such sound is refused:
    // 0x0020 gives 0 here, yet yamaha.wav below is still read, through the general decoder.
    struct Audio {
        uint16_t tag;
        int32_t id;
    } audios[] = {{0x0002, kCodecIdMsAdpcm}, {0x0011, kCodecIdImaAdpcm}, {0x00FF, kCodecIdAac}, {0x5473, kCodecIdAac},
                  {0x2000, kCodecIdAc3},     {0x0001, 0},                {0x0055, 0},           {0x0020, 0}};
    for (const Audio& a : audios) EXPECT_EQ(CDShowReader::AudioCodecIdOf(a.tag), a.id) << a.tag;
}

TEST(DShowAdapters, FormsTheReaderTakes)
{
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg(kVideo + kAudio + "-t 1 -c:v cinepak -c:a adpcm_ms " + dir.Quoted("c.avi")));
    bool ok = false;
    CDShowReader reader(PathOf(dir, "c.avi"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reader.GetVideoFormat().GetCodecName().ToUtf8(), "cvid");
    EXPECT_EQ(reader.GetAudioFormat().GetCodecTag(), 2);
    EXPECT_GT(reader.GetAudioFormat().GetBlockAlign(), 0);

    // One proposed output or coded form and the answer expected for this 160x120 cinepak file. A
    // rowOrder or stride of -1 skips that check. The RGB24 stride is 160 * 3 = 480 bytes, already
    // a multiple of four, so this width cannot show how a row would be padded.
    struct VideoCase {
        DShowVideoType type;
        int answer;
        int32_t rowOrder;
        int32_t stride;
    } videos[] = {
        {{0, 24, 160, 120}, 1, 0, 480},     // bottom-up RGB24
        {{0, 24, 160, -120}, 1, 1, 480},    // top-down RGB24
        {{0, 24, 162, -120}, 0, -1, -1},    // another width
        {{FourCC("cvid"), 24, 160, 120}, 1, 1, -1},
        {{FourCC("cvid"), 24, 176, 120}, 0, -1, -1},
        {{FourCC("HFYU"), 24, 160, 120}, 0, -1, -1},  // left to the general decoder
        {{0, 32, 160, 120}, 0, -1, -1},     // plain, but not RGB24
    };
    for (const VideoCase& c : videos) {
        SCOPED_TRACE(c.type.width);
        SCOPED_TRACE(c.type.compression);
        EXPECT_EQ(reader.CheckVideoType(c.type, false), c.answer);
        // Row order 1 means top-down. For RGB24 it follows the sign of the height: 120 gives 0 and
        // -120 gives 1.
        if (c.rowOrder >= 0) {
            EXPECT_EQ(reader.GetRowOrder(), c.rowOrder);
        }
        if (c.stride >= 0) {
            EXPECT_EQ(reader.GetRowStride(), c.stride);
        }
        // Without the create flag a check may settle row order and stride but must leave no
        // decoder behind, even for the "cvid" form it accepts.
        EXPECT_EQ(reader.GetDecoder(), nullptr);
    }
    // With the create flag the adapter is made and started on the stream's description.
    EXPECT_EQ(reader.CheckVideoType({FourCC("cvid"), 24, 160, 120}, true), 1);
    EXPECT_NE(dynamic_cast<const CCinepakAdapter*>(reader.GetDecoder()), nullptr);
    // Selecting a code without an adapter must also drop the cinepak adapter made just above. If
    // it stayed, later data would go to a decoder for the wrong coding.
    EXPECT_EQ(reader.SelectVideoDecoder(FourCC("HFYU"), true), 0);
    EXPECT_EQ(reader.GetDecoder(), nullptr);

    // The other formats are copies of this one with a field or two changed, so each answer can be
    // put down to that change. Tag 2 is accepted because it is the file's own coding, while 0x20
    // has no entry in the code table.
    WaveFormat plain;
    WaveFormat_InitCD(plain);
    WaveFormat mono8 = plain;
    mono8.channels = 1;
    mono8.bitsPerSample = 8;
    WaveFormat rate48 = plain;
    rate48.samplesPerSec = 48000;
    WaveFormat adpcm = plain;
    adpcm.formatTag = 2;
    WaveFormat yamaha = plain;
    yamaha.formatTag = 0x20;
    struct AudioCase {
        // Held by reference, so the formats named in the table must be variables that outlive it,
        // not temporaries.
        const WaveFormat& format;
        int answer;
    } audios[] = {{plain, 1}, {mono8, 0}, {rate48, 0}, {adpcm, 1}, {yamaha, 0}};
    for (const AudioCase& c : audios) {
        EXPECT_EQ(reader.CheckAudioType(c.format, false), c.answer) << c.format.formatTag << " " << c.format.channels;
        EXPECT_EQ(reader.GetDecoder(), nullptr);
    }
    // GetDecoder serves sound as well as video: the same call that gave the cinepak adapter above
    // must now give the ADPCM one.
    EXPECT_EQ(reader.CheckAudioType(adpcm, true), 1);
    EXPECT_NE(dynamic_cast<const CAdpcmAdapter*>(reader.GetDecoder()), nullptr);
}

// ffmpeg's decode of a file's video as top-down B, G, R rows.
std::vector<uint8_t> ReferenceRgb(const ToolDir& dir, const std::string& file)
{
    // This is EXPECT and not ASSERT because gtest's fatal checks can only stand in functions
    // returning void. With passthrough each decoded frame is written once, neither repeated nor
    // dropped to hold a rate, so frame n of the reference is frame n of the stream.
    EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                       dir.Quoted("ref.rgb")));
    // The file name is the same for each case, so the bytes are taken into memory before the next
    // case writes it again.
    return ReadBytes(dir / "ref.rgb");
}

std::vector<int16_t> ReferencePcm(const ToolDir& dir, const std::string& file)
{
    // The output is forced to 16-bit stereo at 44100 Hz, so two values make one sample frame and a
    // time t begins at index t * 44100 * 2.
    EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -map 0:a -f s16le -ac 2 -ar 44100 " + dir.Quoted("ref.pcm")));
    const auto raw = ReadBytes(dir / "ref.pcm");
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

// The largest difference of one colour value between a frame and the reference's frame n.
int FrameDifference(const CVideoBuffer& f, const std::vector<uint8_t>& rgb, size_t n, int32_t w, int32_t h)
{
    int worst = 0;
    const size_t frameBytes = size_t(w) * size_t(h) * 3;
    for (int32_t y = 0; y < h; ++y) {
        // The reference is top-down. In a bottom-up frame of 120 rows, picture row 0 is stored as
        // row 119, and row 119 as row 0.
        const int32_t row = f.IsTopDown() ? y : h - 1 - y;
        const uint8_t* got = f.GetPlane(0) + int64_t(row) * f.GetPitch(0);
        // Reference rows are packed without padding, while the frame's rows are stepped by its
        // pitch. At 160x120 a frame is 57600 bytes, so row 1 of frame 2 starts at 2 * 57600 + 480
        // = 115680. Nothing here bounds n: it must name a frame that lies wholly inside rgb.
        const uint8_t* want = rgb.data() + n * frameBytes + size_t(y) * size_t(w) * 3;
        for (int32_t x = 0; x < w * 3; ++x) worst = std::max(worst, std::abs(int(got[x]) - want[x]));
    }
    return worst;
}

TEST(DShowAdapters, VideoOfTheTablesDecodesThroughTheProgramsAdapters)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    struct Case {
        const char* file;
        const char* codec;
        bool adapter;  // whether the program's adapter keeps the stream
        // Largest colour difference to ffmpeg's decode: the adapters convert from YUV
        // with their own rounding; the cinepak decoder and ffmpeg's are exact.
        int tolerance;
    } cases[] = {
        {"cvid.avi", "-c:v cinepak", true, 0},
        {"xvid.avi", "-c:v mpeg4 -vtag XVID", true, 4},
        {"mjpg.avi", "-c:v mjpeg -pix_fmt yuvj420p", true, 4},
        // 4:4:4 pictures the JPEG adapter refuses: the general decoder takes the stream.
        {"mjpg444.avi", "-c:v mjpeg -pix_fmt yuvj444p", false, 0},
        {"h263.avi", "-s 176x144 -c:v h263", true, 4},
        {"h264.avi", "-c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p", true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Two seconds at 25 frames a second give 50 frames to compare.
        ASSERT_TRUE(Ffmpeg(kVideo + "-t 2 " + c.codec + " " + dir.Quoted(c.file)));
        const auto rgb = ReferenceRgb(dir, c.file);
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        // The cast proves that no other reader claimed the file; otherwise the decoder checks
        // below would say nothing about this source.
        auto* source = dynamic_cast<CDShowReader*>(reader.GetSource());
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(reader.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
        // Checked only after OpenVideo, which is what settles whether the adapter or the general
        // decoder handles the stream.
        EXPECT_EQ(source->GetDecoder() != nullptr, c.adapter);
        // The size comes from the stream because the H.263 case is scaled to 176x144, unlike the
        // others.
        const int32_t w = source->GetVideoFormat().GetWidth();
        const int32_t h = source->GetVideoFormat().GetHeight();
        const size_t frameBytes = size_t(w) * size_t(h) * 3;
        size_t n = 0;
        int worst = 0;
        std::vector<double> starts;
        while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
            EXPECT_EQ(f->GetPixelFormat(), kPixelRgb24);
            EXPECT_TRUE(f->IsTopDown());
            // A surplus frame is counted but not compared, as that would read past the end of the
            // reference. The byte count after the loop then reports it, just as it reports missing
            // frames.
            if ((n + 1) * frameBytes <= rgb.size()) worst = std::max(worst, FrameDifference(*f, rgb, n, w, h));
            starts.push_back(f->GetStartTime());
            f->Release();
            ++n;
        }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_EQ(n * frameBytes, rgb.size());
        for (size_t k = 0; k < starts.size(); ++k) EXPECT_NEAR(starts[k], 0.04 * double(k), 1e-6) << k;

        // After a seek the first frame starts at the target; before the start is the start.
        for (double target : {1.23, 0.41, -1.0}) {
            SCOPED_TRACE(target);
            reader.Seek(target);
            CVideoBuffer* f = reader.ReadVideoFrame(100);
            ASSERT_NE(f, nullptr);
            // Frames start at multiples of 0.04 s, so the target is rounded to the nearest one:
            // 1.23 / 0.04 = 30.75 gives frame 31 at 1.24 s, 0.41 gives frame 10 at 0.40 s, and
            // -1.0 is raised to 0 first.
            const double want = std::round(std::max(target, 0.0) / 0.04) * 0.04;
            EXPECT_NEAR(f->GetStartTime(), want, 1e-6);
            const auto k = size_t(std::lround(want / 0.04));
            // The picture is compared as well as the time. In codings that predict from earlier
            // frames, a decoder restarted in the wrong place could give the right time with a
            // damaged picture.
            EXPECT_LE(FrameDifference(*f, rgb, k, w, h), c.tolerance);
            f->Release();
        }
    }
}

TEST(DShowAdapters, AudioOfTheTablesDecodesThroughTheProgramsAdapters)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    struct Case {
        const char* file;
        const char* codec;
        bool adapter;
    } cases[] = {
        {"ms.avi", "-c:a adpcm_ms", true},
        {"ima.avi", "-c:a adpcm_ima_wav", true},
        {"ac3.avi", "-c:a ac3", true},
        // The WAV reader refuses this tag; the general decoder converts it.
        {"yamaha.wav", "-c:a adpcm_yamaha", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(kAudio + "-t 3 " + c.codec + " " + dir.Quoted(c.file)));
        const auto reference = ReferencePcm(dir, c.file);
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        auto* source = dynamic_cast<CDShowReader*>(reader.GetSource());
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(reader.OpenAudio(), 1);
        EXPECT_EQ(source->GetDecoder() != nullptr, c.adapter);
        std::vector<int16_t> pcm;
        while (CAudioBuffer* b = reader.ReadAudio()) {
            // The layout a decoder delivers may differ from case to case, so the buffer is brought
            // to interleaved 16-bit before its bytes are read as such.
            b->ConvertLayout(kLayoutInterleaved16);
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
            b->Release();
        }
        EXPECT_EQ(reader.ReadAudio(), nullptr);
        // Fatal, because the loop below uses one index for both vectors.
        ASSERT_EQ(pcm.size(), reference.size());
        int most = 0;
        for (size_t i = 0; i < pcm.size(); ++i) most = std::max(most, std::abs(int(pcm[i]) - reference[i]));
        EXPECT_LE(most, 1);

        // A seek gives the samples from the target on. (The general decoder cannot
        // restart a stateful ADPCM stream in its middle.)
        if (!c.adapter) continue;
        for (double target : {1.5, -1.0}) {
            SCOPED_TRACE(target);
            reader.Seek(target);
            CAudioBuffer* b = reader.ReadAudio();
            ASSERT_NE(b, nullptr);
            const double at = std::max(target, 0.0);
            EXPECT_NEAR(b->GetStartTime(), at, 1.0 / 44100);
            b->ConvertLayout(kLayoutInterleaved16);
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            // Frames are counted first and doubled afterwards, so the index always falls on a left
            // sample: 1.5 s is frame 66150 and index 132300.
            const auto first = size_t(std::lround(at * 44100)) * 2;
            int off = 0;
            const size_t count = size_t(b->GetValidFrames()) * 2;
            // The second condition stops the comparison at the end of the reference, should the
            // block reach beyond it.
            for (size_t i = 0; i < count && first + i < reference.size(); ++i)
                off = std::max(off, std::abs(int(s[i]) - reference[first + i]));
            EXPECT_LE(off, 1);
            b->Release();
        }
    }
}

}  // namespace
