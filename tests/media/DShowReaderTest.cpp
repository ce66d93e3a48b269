// Files no reader of our own takes (AVI, Matroska, unusual WAV), written by ffmpeg during
// the test and read through the media reader's source of last resort.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/DShowReader.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// The output options strip section names and keys, leaving the bare value. atof turns text such as
// "N/A", or no output at all, into 0, which the caller takes as "not known".
double Probe(const ToolDir& dir, const std::string& file, const std::string& entries)
{
    const std::string out = ToolOutput("ffprobe -v error -of default=nw=1:nk=1 -show_entries " + entries + " " +
                                       dir.Quoted(file));
    return std::atof(out.c_str());
}

std::vector<int16_t> ReadAll(CMediaReader& reader)
{
    // Reads until the reader returns null, so the reader stands at its end afterwards. The result
    // is interleaved, and the factor 2 holds for stereo only, which the test files are.
    std::vector<int16_t> pcm;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    return pcm;
}

std::vector<int16_t> Reference(const ToolDir& dir, const std::string& file)
{
    // A failed run is reported without stopping the function, since gtest's fatal checks cannot be
    // used where a value is returned. The comparison of sizes in the caller then ends the test.
    EXPECT_TRUE(Ffmpeg("-i " + dir.Quoted(file) + " -map 0:a -f s16le -ac 2 -ar 44100 " + dir.Quoted("ref.pcm")));
    const auto raw = ReadBytes(dir / "ref.pcm");
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

TEST(DShowReader, VideoCodecNames)
{
    // Small codes have fixed names, while the last one is spelled from its own bytes, lowest
    // first: 0x63, 0x76, 0x69, 0x64 are c, v, i, d.
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {{0, "Uncompressed"}, {1, "RLE8"}, {3, "Bit Fields"}, {5, "Png"}, {0x64697663, "cvid"}};
    for (const Case& c : cases) EXPECT_EQ(CDShowReader::VideoCodecName(c.code).ToUtf8(), c.name);
}

TEST(DShowReader, FilesOfOtherContainersReadLikeFfmpegDecodesThem)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string video = "-f lavfi -i testsrc=size=160x120:rate=25 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 ";
    CMediaTags analysed;
    // The tempo makes a round trip: it is formatted into a tag here, written by ffmpeg, and read
    // back from the file below. 97.25 has an exact binary form, which lets the test compare it
    // with plain equality.
    analysed.SetAnalysis(97.25f, 0.5);
    // The single quotes are for the shell, so that it passes the formatted text on as one
    // argument.
    const std::string analysis = "'" + analysed.FormatAnalysisTag().ToUtf8() + "'";
    // The bitexact flag keeps ffmpeg from writing its own name as the encoder, which in an AVI
    // file goes into ISFT, the very field that carries the analysis here.
    const std::string tags = "-fflags +bitexact -metadata title=Song -metadata artist=Player -metadata IPRD=Record "
                             "-metadata genre=Jazz -metadata IENG=Label -metadata comment=Note -metadata ISFT=" +
                             analysis + " ";
    struct Case {
        const char* file;
        std::string make;
        bool video;
        bool tags;
    } cases[] = {
        {"a.avi", video + audio + "-t 2 -c:v huffyuv -c:a libmp3lame " + tags, true, true},
        {"b.avi", video + audio + "-t 2 -c:v mjpeg -c:a pcm_s16le", true, false},
        // Matroska under an extension nobody knows.
        {"c.xyz", video + audio + "-t 2 -c:v libx264 -c:a aac -f matroska", true, false},
        // A format tag the WAV reader refuses.
        {"d.wav", audio + "-c:a adpcm_yamaha", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(dynamic_cast<CDShowReader*>(reader.GetSource()), nullptr);
        EXPECT_EQ(reader.GetSource()->IsFallback(), 1);
        // Selecting video must fail on d.wav, the one case with sound alone.
        EXPECT_EQ(reader.SelectStream(kStreamVideo), c.video ? 1 : 0);
        CAudioFormat af;
        reader.GetAudioFormat(af);
        EXPECT_EQ(af.GetSampleRate(), 44100);
        double duration = Probe(dir, c.file, "stream=duration -select_streams a");
        // Matroska usually gives no duration for a single stream, so Probe returns 0 and the
        // length of the whole file is used instead.
        if (duration <= 0.0) duration = Probe(dir, c.file, "format=duration");
        // The margin leaves room for sound padded to whole coded frames: an AAC frame lasts 1024 /
        // 44100, about 0.023 s.
        EXPECT_NEAR(af.GetDuration(), duration, 0.05);
        if (c.video) {
            CVideoFormat vf;
            reader.GetVideoFormat(vf);
            EXPECT_EQ(vf.GetWidth(), 160);
            EXPECT_EQ(vf.GetHeight(), 120);
            EXPECT_FLOAT_EQ(vf.GetFrameRate(), 25.0f);
        }
        if (c.tags) {
            CMediaTags t;
            reader.GetTags(t);
            EXPECT_EQ(t.GetTitle().ToUtf8(), "Song");
            EXPECT_EQ(t.GetArtist().ToUtf8(), "Player");
            EXPECT_EQ(t.GetAlbum().ToUtf8(), "Record");
            EXPECT_EQ(t.GetGenre().ToUtf8(), "Jazz");
            EXPECT_EQ(t.GetOrganization().ToUtf8(), "Label");
            EXPECT_EQ(t.GetDescription().ToUtf8(), "Note");
            EXPECT_TRUE(t.IsAnalysed());
            EXPECT_EQ(t.GetAnalysedTempo(), 97.25f);
        }

        const auto reference = Reference(dir, c.file);
        ASSERT_EQ(reader.OpenAudio(), 1);
        const auto pcm = ReadAll(reader);
        // Fatal, since the loop below indexes the reference by positions in pcm.
        ASSERT_EQ(pcm.size(), reference.size());
        int most = 0;
        for (size_t i = 0; i < pcm.size(); ++i) most = std::max(most, std::abs(int(pcm[i]) - reference[i]));
        EXPECT_LE(most, 1);
        // Reading after the end gives nothing at once.
        EXPECT_EQ(reader.ReadAudio(), nullptr);

        if (!c.video) continue;
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " +
                           dir.Quoted("ref.rgb")));
        const auto rgb = ReadBytes(dir / "ref.rgb");
        const size_t frameBytes = 160 * 120 * 3;
        bool videoOk = false;
        // The first reader has been read to its end for the sound, so the pictures come from a
        // second one opened on the same file.
        CMediaReader frames(PathOf(dir, c.file), videoOk);
        ASSERT_TRUE(videoOk);
        ASSERT_EQ(frames.OpenVideo(CPointV(0, 0), 0, kPixelRgb24), 1);
        size_t n = 0;
        int worst = 0;
        while (CVideoBuffer* f = frames.ReadVideoFrame(100)) {
            // Checked before the rows are touched: a surplus frame ends the test here instead of
            // reading beyond the reference.
            ASSERT_LE((n + 1) * frameBytes, rgb.size());
            for (int32_t y = 0; y < 120; ++y) {
                // Bottom-up frames are flipped to match ffmpeg's top-down rows: picture row 0 is
                // stored row 119.
                const int32_t row = f->IsTopDown() ? y : 119 - y;
                const uint8_t* got = f->GetPlane(0) + int64_t(row) * f->GetPitch(0);
                const uint8_t* want = rgb.data() + n * frameBytes + size_t(y) * 160 * 3;
                for (int32_t x = 0; x < 160 * 3; ++x) worst = std::max(worst, std::abs(int(got[x]) - want[x]));
            }
            f->Release();
            ++n;
        }
        // Pictures get no tolerance at all, while the sound above may differ by one step.
        EXPECT_EQ(worst, 0);
        EXPECT_EQ(n * frameBytes, rgb.size());

        // A seek lands within a frame of the target; one before the start goes to 0.
        for (double target : {1.22, 0.4, -1.0}) {
            SCOPED_TRACE(target);
            frames.Seek(target);
            CVideoBuffer* f = frames.ReadVideoFrame(100);
            ASSERT_NE(f, nullptr);
            // Looser than frame accuracy: 1.22 lies between the frames at 1.20 and 1.24, and
            // either one passes. The added 1e-6 absorbs rounding when the difference is a full
            // frame.
            EXPECT_NEAR(f->GetStartTime(), std::max(target, 0.0), 0.04 + 1e-6);
            f->Release();
        }
    }
}

TEST(DShowReader, WhatIsNotMediaIsRefused)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    WriteBytes(dir / "notes.txt", std::vector<uint8_t>(2000, 'a'));
    std::string text = "Dear reader,\nthis is plain text and no video at all.\n";
    WriteBytes(dir / "letter.xyz", std::vector<uint8_t>(text.begin(), text.end()));
    // Subtitles alone have no audio or video.
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    WriteBytes(dir / "s.srt", std::vector<uint8_t>(srt.begin(), srt.end()));
    for (const char* name : {"notes.txt", "letter.xyz", "s.srt"}) {
        // Starts as true, so the first check passes only if the CDShowReader constructor itself
        // writes the refusal.
        bool ok = true;
        CDShowReader source(PathOf(dir, name), ok);
        EXPECT_FALSE(ok) << name;
        CMediaReader reader(PathOf(dir, name), ok);
        EXPECT_FALSE(ok) << name;
    }
}

}  // namespace
