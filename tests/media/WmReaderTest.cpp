// Windows Media and MP3 files written by ffmpeg during the test, read through the media
// reader and compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/VideoBuffer.h"
#include "media/WmReader.h"

using namespace velmor;

namespace {

// The bare path, for the reader; the commands take dir.Quoted instead.
CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// The B, G, R rows of a frame, top row first, without padding.
std::string Rgb24(const CVideoBuffer& f)
{
    const int32_t w = f.GetWidth(), h = f.GetHeight();
    std::string out;
    for (int32_t y = 0; y < h; ++y) {
        // A bottom-up frame stores its last row first, so with 120 rows y = 0 reads row 119.
        // Stepping by the pitch and copying only w * 3 bytes leaves the padding out.
        const int32_t row = f.IsTopDown() ? y : h - 1 - y;
        out.append(reinterpret_cast<const char*>(f.GetPlane(0) + int64_t(row) * f.GetPitch(0)), size_t(w) * 3);
    }
    return out;
}

std::vector<std::string> Split(const std::vector<uint8_t>& raw, size_t size)
{
    std::vector<std::string> out;
    // A size of 0 gives no pieces instead of an endless loop, and an incomplete piece at the end
    // is dropped.
    for (size_t at = 0; size && at + size <= raw.size(); at += size)
        out.emplace_back(reinterpret_cast<const char*>(raw.data() + at), size);
    return out;
}

TEST(WmReader, TempoTexts)
{
    // Both limits, 30 and 300, still count as a tempo; -1 stands for none, be the text out of
    // range, empty or not a number.
    struct Case {
        const char* text;
        float bpm;
    } cases[] = {{"25", -1.0f}, {"128.5", 128.5f}, {"30", 30.0f}, {"300", 300.0f}, {"300.5", -1.0f}, {"", -1.0f}, {"fast", -1.0f}};
    for (const Case& c : cases) EXPECT_EQ(CWmReader::ParseTempo(c.text), c.bpm) << c.text;
}

TEST(WmReader, FrameRateOfTheTimePerFrame)
{
    // The time is in units of 100 ns, so the rate is 10000000 / time: 400000 gives 25. Zero and
    // negative times give 0 instead of a division that makes no sense.
    struct Case {
        int64_t timePerFrame;
        float rate;
    } cases[] = {{0, 0.0f}, {-5, 0.0f}, {400000, 25.0f}, {333667, 29.970003f}, {166833, 59.940178f}, {10000000, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CWmReader::FrameRateOf(c.timePerFrame), c.rate) << c.timePerFrame;

    // A single picture has no time per frame, whatever the library guesses from its time base.
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 1 -c:v wmv2 " + dir.Quoted("one.wmv")));
    bool ok = false;
    CMediaReader reader(PathOf(dir, "one.wmv"), ok);
    ASSERT_TRUE(ok);
    CVideoFormat format;
    reader.GetVideoFormat(format);
    EXPECT_EQ(format.GetFrameRate(), 0.0f);
    ASSERT_EQ(reader.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
    // The missing rate must not keep the one picture from being delivered.
    CVideoBuffer* f = reader.ReadVideoFrame(100);
    ASSERT_NE(f, nullptr);
    f->Release();
}

TEST(WmReader, FfmpegFilesReadLikeFfmpegDecodesThem)
{
    // Each test that opens files asks for this first. When the tests share a process, a repeated
    // call has to return 1 as well.
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string tags =
        "-metadata title=Song -metadata album=Record -metadata album_artist=Player -metadata artist=Label "
        "-metadata genre=Jazz ";
    // The -t 2 stands behind the input and so limits the output. In the video case that also ends
    // testsrc, which has no length of its own.
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 ";
    // An analysis tag as the writers store it: in TSSE of MP3 and "WM/EncodingSettings" of
    // Windows Media, both of which the library reports as "encoder" (ffmpeg puts its own
    // name there unless asked to be bit-exact). No lead-in or length, so nothing is cut.
    CMediaTags analysed;
    analysed.SetAnalysis(97.25f, 0.5);
    const std::string analysis = "'" + analysed.FormatAnalysisTag().ToUtf8() + "'";
    // The first quote after the opening one must be the last character. A quote inside the tag
    // would end the quoted text early and break the command.
    ASSERT_EQ(analysis.find('\'', 1), analysis.size() - 1);
    struct Case {
        const char* file;
        std::string make;
        bool video;
        // -1 means no tempo expected: the a.wma row writes 25, below the lowest tempo accepted,
        // and the a.asf row writes none.
        float tempo;
        bool analysed;
    } cases[] = {
        {"a.mp3",
         audio + tags + "-metadata TBPM=128.5 -fflags +bitexact -metadata TSSE=" + analysis +
             " -c:a libmp3lame -id3v2_version 3",
         false, 128.5f, true},
        {"a.wma",
         audio + tags + "-metadata WM/BeatsPerMinute=25 -fflags +bitexact -metadata WM/EncodingSettings=" + analysis +
             " -c:a wmav2",
         false, -1.0f, true},
        {"a.asf", audio + tags + "-c:a wmav2 -f asf", false, -1.0f, false},
        {"a.wmv",
         "-f lavfi -i testsrc=size=160x120:rate=25 " + audio + tags +
             "-metadata WM/BeatsPerMinute=128.5 -c:v wmv2 -c:a wmav2",
         true, 128.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        // The file type must have led to CWmReader, for the MP3 file too; otherwise the checks
        // below would test another source.
        ASSERT_NE(dynamic_cast<CWmReader*>(reader.GetSource()), nullptr);
        CMediaTags t;
        reader.GetTags(t);
        EXPECT_EQ(t.GetTitle().ToUtf8(), "Song");
        EXPECT_EQ(t.GetAlbum().ToUtf8(), "Record");
        // The artist comes from album_artist, while the plain artist tag ends up as the
        // organization, hence "Player" here and "Label" below.
        EXPECT_EQ(t.GetArtist().ToUtf8(), "Player");
        EXPECT_EQ(t.GetOrganization().ToUtf8(), "Label");
        EXPECT_EQ(t.GetGenre().ToUtf8(), "Jazz");
        EXPECT_EQ(t.GetTempo(), c.tempo);
        EXPECT_EQ(t.IsAnalysed(), c.analysed);
        if (c.analysed) {
            EXPECT_EQ(t.GetAnalysedTempo(), 97.25f);
        }
        // An audio-only file has no video stream.
        EXPECT_TRUE(reader.GetSource()->CanOpenStream(kStreamAudio));
        EXPECT_EQ(reader.GetSource()->CanOpenStream(kStreamVideo), c.video);
        EXPECT_EQ(reader.SelectStream(kStreamVideo), c.video ? 1 : 0);

        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:a -f s16le -ac 2 -ar 44100 " + dir.Quoted("ref.pcm")));
        const auto raw = ReadBytes(dir / "ref.pcm");
        std::vector<int16_t> reference(raw.size() / 2);
        std::memcpy(reference.data(), raw.data(), reference.size() * 2);
        ASSERT_EQ(reader.OpenAudio(), 1);
        std::vector<int16_t> pcm;
        while (CAudioBuffer* b = reader.ReadAudio()) {
            // Converted before the pointer is taken, because the cast below counts on interleaved
            // 16-bit samples. Each frame then holds two of them.
            b->ConvertLayout(kLayoutInterleaved16);
            const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
            pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
            b->Release();
        }
        // Stops the test on unequal lengths, as the loop below uses one index for both arrays.
        ASSERT_EQ(pcm.size(), reference.size());
        int most = 0;
        for (size_t i = 0; i < pcm.size(); ++i) most = std::max(most, std::abs(int(pcm[i]) - reference[i]));
        EXPECT_LE(most, 1);

        if (!c.video) continue;
        bool videoOk = false;
        // A second reader, since the first one has already been read to the end of its audio.
        CMediaReader video(PathOf(dir, c.file), videoOk);
        ASSERT_TRUE(videoOk);
        // With passthrough ffmpeg neither repeats nor drops pictures to keep a steady rate, so
        // picture n of the reader belongs at n * 57600 bytes in the reference.
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                           dir.Quoted("ref.rgb")));
        const auto rgb = ReadBytes(dir / "ref.rgb");
        const size_t frameBytes = 160 * 120 * 3;
        ASSERT_EQ(video.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
        size_t n = 0;
        while (CVideoBuffer* f = video.ReadVideoFrame(100)) {
            ASSERT_EQ(f->GetPixelFormat(), kPixelRgb24);
            // Keeps the reads below inside the reference: with 50 pictures, n = 49 gives 2880000,
            // which still passes, and a 51st picture stops here.
            ASSERT_LT((n + 1) * frameBytes, rgb.size() + 1);
            int worst = 0;
            for (int32_t y = 0; y < 120; ++y) {
                const int32_t row = f->IsTopDown() ? y : 119 - y;
                const uint8_t* got = f->GetPlane(0) + int64_t(row) * f->GetPitch(0);
                const uint8_t* want = rgb.data() + n * frameBytes + size_t(y) * 160 * 3;
                for (int32_t x = 0; x < 160 * 3; ++x) worst = std::max(worst, std::abs(int(got[x]) - want[x]));
            }
            EXPECT_EQ(worst, 0) << "frame " << n;
            f->Release();
            ++n;
        }
        // The loop would also end early on missing pictures; this shows that the reference was
        // used up.
        EXPECT_EQ(n * frameBytes, rgb.size());
    }
}

TEST(WmReader, SeeksToTheTarget)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -ac 2 ";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 6 " + audio + "-c:v wmv2 -g 25 -c:a wmav2 " +
                       dir.Quoted("s.wmv")));
    ASSERT_TRUE(Ffmpeg(audio + "-c:a wmav2 " + dir.Quoted("s.wma")));
    // The order jumps back and forth, so a seek cannot lean on the one before. With a key frame at
    // most 25 pictures apart, 3.3 and 4.48 can fall between key frames, where decoding has to
    // start earlier than the picture wanted.
    const double targets[] = {3.3, 0.5, 5.02, 1.0, 0.0, 4.48};

    // Video: the frame delivered starts within one frame of the target and is the
    // picture ffmpeg decodes at that time.
    ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("s.wmv") + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                       dir.Quoted("ref.rgb")));
    const auto reference = Split(ReadBytes(dir / "ref.rgb"), 160 * 120 * 3);
    // 6 seconds at 25 pictures a second.
    ASSERT_EQ(reference.size(), 150u);
    bool ok = false;
    CMediaReader video(PathOf(dir, "s.wmv"), ok);
    ASSERT_TRUE(ok);
    CVideoFormat format;
    video.GetVideoFormat(format);
    EXPECT_FLOAT_EQ(format.GetFrameRate(), 25.0f);
    ASSERT_EQ(video.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
    CVideoBuffer* first = video.ReadVideoFrame(100);
    ASSERT_NE(first, nullptr);
    // Times count from the first picture, which need not start at 0; a target ahead of it is
    // expected to give that picture.
    const double firstStart = first->GetStartTime();
    first->Release();
    for (double target : targets) {
        SCOPED_TRACE(target);
        video.Seek(target);
        CVideoBuffer* f = video.ReadVideoFrame(100);
        ASSERT_NE(f, nullptr);
        const double start = f->GetStartTime();
        EXPECT_LE(std::abs(start - std::max(target, firstStart)), 0.04 + 1e-6);
        // The start time picks the reference picture: 3.32 s after the first one is 3.32 * 25 =
        // 83.
        const auto index = size_t(std::lround((start - firstStart) * 25.0));
        ASSERT_LT(index, reference.size());
        EXPECT_TRUE(Rgb24(*f) == reference[index]) << "frame " << index;
        f->Release();
    }
    // Far beyond the 6 seconds there is nothing left to deliver, so the read gives null.
    video.Seek(100.0);
    EXPECT_EQ(video.ReadVideoFrame(100), nullptr);

    // Audio: the first block starts at the target (the file's audio begins after its
    // encoder delay) with what ffmpeg decodes there, and the rest of the file follows.
    // Packet times are whole milliseconds, so the samples may sit up to one off.
    for (const char* file : {"s.wmv", "s.wma"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -map 0:a -f s16le " + dir.Quoted("ref.pcm")));
        const auto raw = ReadBytes(dir / "ref.pcm");
        std::vector<int16_t> pcmRef(raw.size() / 2);
        std::memcpy(pcmRef.data(), raw.data(), pcmRef.size() * 2);
        CMediaReader reader(PathOf(dir, file), ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(reader.OpenAudio(), 1);
        // One full pass finds the length and the start time. It leaves the reader at its end, so
        // the first seek below must also revive a finished stream.
        int64_t total = 0;
        double audioStart = -1.0;
        while (CAudioBuffer* b = reader.ReadAudio()) {
            if (audioStart < 0.0) audioStart = b->GetStartTime();
            total += b->GetValidFrames();
            b->Release();
        }
        for (double target : targets) {
            SCOPED_TRACE(target);
            reader.Seek(target);
            CAudioBuffer* b = reader.ReadAudio();
            ASSERT_NE(b, nullptr);
            const double from = std::max(target, audioStart);
            // One sample of slack, much tighter than the video's one picture: audio is cut inside
            // a block to meet the target.
            EXPECT_NEAR(b->GetStartTime(), from, 1.0 / 44100);
            std::vector<int16_t> pcm;
            // Starts with the block already read above, so that one is converted, counted and
            // released like the others.
            for (CAudioBuffer* next = b; next; next = reader.ReadAudio()) {
                next->ConvertLayout(kLayoutInterleaved16);
                const auto* s = reinterpret_cast<const int16_t*>(next->GetDataPtr());
                pcm.insert(pcm.end(), s, s + size_t(next->GetValidFrames()) * 2);
                next->Release();
            }
            const auto rest = int64_t(pcm.size() / 2);
            // What is left should be the total less the part skipped: from 3.3 s after the start,
            // 145530 frames are gone. The 2048 frames of slack are about 46 ms.
            EXPECT_NEAR(double(rest), double(total) - (from - audioStart) * 44100.0, 2048.0);
            const auto at = int64_t(std::lround((from - audioStart) * 44100.0));
            // One more than the largest difference two 16-bit samples can have, 65535, so the
            // check fails if no shift could be tried.
            int closest = 1 << 16;
            // 44 frames are about 1 ms at 44100 a second, the rounding of the packet times.
            for (int64_t shift = -44; shift <= 44; ++shift) {
                const int64_t begin = at + shift;
                // Leaves out shifts whose window of 8192 frames would start before the reference
                // or run past its end, and stops short reads from being indexed too far.
                if (begin < 0 || (begin + 8192) * 2 > int64_t(pcmRef.size()) || rest < 8192) continue;
                int most = 0;
                for (size_t i = 0; i < 8192 * 2; ++i) most = std::max(most, std::abs(pcm[i] - pcmRef[size_t(begin) * 2 + i]));
                closest = std::min(closest, most);
            }
            EXPECT_LE(closest, 1);
        }
    }
}

}  // namespace

// Two MP3 files joined, stereo then mono: the decoder's frames change their channel
// layout mid-stream. The whole stream plays, as long as ffprobe says it is, with the
// stereo part's channels kept apart and the mono part on both.
TEST(WmReader, StereoThenMonoMp3PlaysToItsEnd)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    // No Xing frame and no ID3 tag, so the joined file is bare MP3 frames: nothing in its head
    // gives the length of the first part alone, and no tag sits at the join.
    const std::string mp3 = " -ar 44100 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3 ";
    // Left a tone, right silent; then a tone alone.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:duration=0.5 -af 'pan=stereo|c0=c0|c1=0*c0'" + mp3 +
                       dir.Quoted("stereo.mp3")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=660:duration=0.5 -ac 1" + mp3 + dir.Quoted("mono.mp3")));
    ASSERT_TRUE(RunTool("cat " + dir.Quoted("stereo.mp3") + " " + dir.Quoted("mono.mp3") + " > " + dir.Quoted("both.mp3")));
    const double probed = std::atof(
        ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + dir.Quoted("both.mp3")).c_str());
    // Two halves of 0.5 s should come to about 1. The check also catches a failed ffprobe, as atof
    // turns text without a number into 0.
    ASSERT_GT(probed, 0.9);

    bool ok = false;
    CMediaReader reader(PathOf(dir, "both.mp3"), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.OpenAudio(), 1);
    std::vector<int16_t> pcm;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        // Two channels are expected for the mono part as well; the frame count below divides by 2
        // throughout.
        ASSERT_EQ(b->GetChannels(), 2);
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    const size_t frames = pcm.size() / 2;
    // An MP3 frame at this rate holds 1152 samples, about 26 ms, and the length may be off by one
    // such frame.
    const double mp3Frame = 1152.0 / 44100.0;
    EXPECT_NEAR(double(frames) / 44100.0, probed, mp3Frame);

    // Loudest sample of each channel over a span of frames.
    auto peaks = [&pcm](size_t from, size_t to) {
        // The pair holds left first, then right, each as an absolute value. The caller must keep
        // the span within the frames read.
        std::pair<int, int> p{0, 0};
        for (size_t i = from; i < to; ++i) {
            p.first = std::max(p.first, std::abs(int(pcm[2 * i])));
            p.second = std::max(p.second, std::abs(int(pcm[2 * i + 1])));
        }
        return p;
    };
    // More than 39690 frames, so the spans cannot overlap: the first ends at 17640 and the second
    // starts 17640 before the end, beyond 22050. The subtraction below cannot wrap either.
    ASSERT_GT(frames, size_t(44100 * 0.9));
    // Well inside each half, clear of the encoders' delay and padding at the join.
    const auto stereo = peaks(size_t(44100 * 0.1), size_t(44100 * 0.4));
    // The tone is loud on the left, while the silent right channel may carry a little noise from
    // the lossy encoder.
    EXPECT_GT(stereo.first, 3000);
    EXPECT_LT(stereo.second, 300);
    // Measured back from the end, since the exact frame of the join is not known here.
    const size_t monoFrom = frames - size_t(44100 * 0.4), monoTo = frames - size_t(44100 * 0.1);
    const auto mono = peaks(monoFrom, monoTo);
    // The library spreads a mono channel 3 dB down on each side, as for a whole mono file.
    EXPECT_GT(mono.first, 2000);
    EXPECT_GT(mono.second, 2000);
    // Loud on both sides would also fit two different signals; the largest gap between left and
    // right shows they are the same one, give or take a rounding step.
    int apart = 0;
    for (size_t i = monoFrom; i < monoTo; ++i) apart = std::max(apart, std::abs(int(pcm[2 * i]) - pcm[2 * i + 1]));
    EXPECT_LE(apart, 1) << "the mono part on both channels alike";
}
