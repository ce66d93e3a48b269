// The MPEG reader through the media reader, on streams ffmpeg writes during the test,
// against ffmpeg's own decode of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "media/AudioBuffer.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MpegReader.h"
#include "media/VideoBuffer.h"

using namespace velmor;

namespace {

CStr PathOf(const ToolDir& dir, const std::string& name) { return CStr((dir / name).string().c_str()); }

// The visible bytes of a 4:2:0 frame, planes without padding as ffmpeg's raw output.
std::string Yuv420(const CVideoBuffer& f)
{
    // Chroma sizes round up, so an odd width of 5 gives chroma rows of 3 bytes. A 160x120 frame
    // yields 19200 + 4800 + 4800 = 28800 bytes, the piece size the tests pass to Split.
    const int32_t w = f.GetWidth(), h = f.GetHeight();
    std::string out;
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
        // Rows are copied one at a time because the pitch may be larger than the visible width;
        // the 64-bit product keeps the row offset from overflowing.
        for (int32_t y = 0; y < ph; ++y)
            out.append(reinterpret_cast<const char*>(f.GetPlane(p) + int64_t(y) * f.GetPitch(p)), size_t(pw));
    }
    return out;
}

// Drains the reader until it returns null. The bytes are copied out before Release, so the result
// does not depend on the buffers, and starts, when given, gains one time per frame at the same
// index.
std::vector<std::string> ReadFrames(CMediaReader& reader, std::vector<double>* starts = nullptr)
{
    std::vector<std::string> frames;
    while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
        EXPECT_EQ(f->GetPixelFormat(), kPixelYuv420);
        frames.push_back(Yuv420(*f));
        if (starts) starts->push_back(f->GetStartTime());
        f->Release();
    }
    return frames;
}

// Drains the audio into one interleaved vector. The factor 2 below is the channel count, so this
// serves stereo files only; the expectations report another format but do not stop the loop.
std::vector<int16_t> ReadSamples(CMediaReader& reader)
{
    std::vector<int16_t> pcm;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        EXPECT_EQ(b->GetChannels(), 2);
        EXPECT_EQ(b->GetFrameRate(), 44100);
        // The conversion has to come before GetDataPtr, since the data is then read as interleaved
        // 16-bit samples.
        b->ConvertLayout(kLayoutInterleaved16);
        const auto* s = reinterpret_cast<const int16_t*>(b->GetDataPtr());
        pcm.insert(pcm.end(), s, s + size_t(b->GetValidFrames()) * 2);
        b->Release();
    }
    return pcm;
}

// Cuts raw output into whole pieces of size bytes: 57600 bytes at 28800 give two. An incomplete
// tail is dropped, and a size of 0 gives an empty list instead of an endless loop.
std::vector<std::string> Split(const std::vector<uint8_t>& raw, size_t size)
{
    std::vector<std::string> out;
    for (size_t at = 0; size && at + size <= raw.size(); at += size)
        out.emplace_back(reinterpret_cast<const char*>(raw.data() + at), size);
    return out;
}

// The entries text follows -select_streams directly, so it must begin with the stream specifier,
// as in "v:0 -show_entries stream=width,height", which gives "160,120" for these files.
std::string Probe(const ToolDir& dir, const std::string& name, const std::string& entries)
{
    std::string out = ToolOutput("ffprobe -v error -select_streams " + entries + " -of csv=p=0 " + dir.Quoted(name));
    // Transport streams list the stream under its program too: the first line is enough.
    out = out.substr(0, out.find('\n'));
    while (!out.empty() && out.back() == ',') out.pop_back();
    return out;
}

// ffprobe's time of every picture of the first video stream, in display order, from the
// file's first time stamp; NaN for a picture it leaves untimed (the last one of a stream
// whose last reference picture had no time stamp).
std::vector<double> ProbeFrameTimes(const ToolDir& dir, const std::string& name)
{
    // An elementary stream has no start time: its times count from 0.
    const std::string start = ToolOutput("ffprobe -v error -show_entries format=start_time -of csv=p=0 " + dir.Quoted(name));
    // A start of "N/A" or an empty answer fails the digit test and counts as 0, which also keeps
    // std::stod from throwing. The cast is there because isdigit is undefined for negative char
    // values.
    const double first = !start.empty() && std::isdigit(static_cast<unsigned char>(start[0])) ? std::stod(start) : 0.0;
    const std::string out = ToolOutput("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                                       "-of csv=p=0 " + dir.Quoted(name));
    std::vector<double> times;
    size_t at = 0;
    while (at < out.size()) {
        // Without a final newline find returns npos; the clamp to the text's size makes this the
        // last line and lets the loop end.
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        // Pictures with side data add lines of their own.
        if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
            times.push_back(std::stod(line) - first);
        else if (line.rfind("N/A", 0) == 0)
            times.push_back(std::nan(""));
        at = end + 1;
    }
    return times;
}

// Each case is written by ffmpeg, opened through CMediaReader and compared with ffmpeg's decode of
// the same file: pictures byte for byte, samples to within 1.
TEST(MpegReader, FfmpegStreamsReadLikeFfmpegDecodesThem)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    const std::string video = "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 ";
    const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -ac 2 ";
    // The make text holds ffmpeg's arguments without the output name, which the loop appends. The
    // two flags say which streams must be selectable and which comparisons run.
    struct Case {
        const char* file;
        std::string make;
        int32_t system;
        bool hasVideo, hasAudio;
    } cases[] = {
        // ffmpeg writes MPEG-1 system headers around any video in "mpeg", MPEG-2 ones in "vob".
        {"ps.mpg", video + audio + "-c:v mpeg2video -c:a mp2 -f mpeg", kMpegSystemProgram1, true, true},
        // Reordered pictures, not every one with a presentation time of its own.
        {"bframes.mpg", video + audio + "-c:v mpeg2video -g 12 -bf 2 -c:a mp2 -f mpeg", kMpegSystemProgram1, true, true},
        {"mp1.mpg", video + "-c:v mpeg1video -f mpeg", kMpegSystemProgram1, true, false},
        {"h264.ts", video + audio + "-c:v libx264 -pix_fmt yuv420p -c:a mp2 -f mpegts", kMpegSystemTransport, true, true},
        {"h264.m2ts", video + audio + "-c:v libx264 -pix_fmt yuv420p -c:a mp2 -f mpegts -mpegts_m2ts_mode 1",
         kMpegSystemTransport192, true, true},
        {"dvd.vob", video + audio + "-c:v mpeg2video -c:a ac3 -f vob", kMpegSystemProgram2, true, true},
        {"video.m2v", video + "-c:v mpeg2video -f mpeg2video", kMpegSystemVideo2, true, false},
        {"audio.mpa", audio + "-c:a mp2 -f mp2", kMpegSystemAudio, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Ffmpeg(c.make + " " + dir.Quoted(c.file)));
        bool ok = false;
        CMediaReader reader(PathOf(dir, c.file), ok);
        ASSERT_TRUE(ok);
        // The media reader chooses its source itself, so the cast checks that it chose the MPEG
        // reader; the pointer is also needed for GetSystemStream.
        auto* source = dynamic_cast<CMpegReader*>(reader.GetSource());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->GetSystemStream(), c.system);
        EXPECT_EQ(reader.SelectStream(kStreamVideo), c.hasVideo ? 1 : 0);
        EXPECT_EQ(reader.SelectStream(kStreamAudio), c.hasAudio ? 1 : 0);

        if (c.hasVideo) {
            CVideoFormat format;
            reader.GetVideoFormat(format);
            EXPECT_EQ(std::to_string(format.GetWidth()) + "," + std::to_string(format.GetHeight()),
                      Probe(dir, c.file, "v:0 -show_entries stream=width,height"));
            EXPECT_FLOAT_EQ(format.GetFrameRate(), 25.0f);
            // Passthrough keeps ffmpeg from repeating or dropping pictures to hold a constant
            // rate, which would upset the frame count and the pairing by index.
            ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                               dir.Quoted("ref.yuv")));
            const auto reference = Split(ReadBytes(dir / "ref.yuv"), 160 * 120 * 3 / 2);
            ASSERT_EQ(reader.OpenVideo(CPointV(0, 0), 0, 0), 1);
            std::vector<double> starts;
            const auto frames = ReadFrames(reader, &starts);
            // The sizes must agree before the loop indexes both lists with the same k.
            ASSERT_EQ(frames.size(), reference.size());
            // Comparing inside ASSERT_TRUE keeps a mismatch from printing two 28800-byte binary
            // strings.
            for (size_t k = 0; k < frames.size(); ++k) ASSERT_TRUE(frames[k] == reference[k]) << "frame " << k;
            // Times from the file's first time stamp, in display order, as ffprobe gives them.
            const auto probed = ProbeFrameTimes(dir, c.file);
            ASSERT_EQ(probed.size(), starts.size());
            for (size_t k = 0; k < starts.size(); ++k) {
                // An untimed picture has no value to compare with, but its start still has to lie
                // after the one before it.
                if (!std::isnan(probed[k])) {
                    EXPECT_NEAR(starts[k], probed[k], 0.001) << k;
                }
                if (k) {
                    EXPECT_LT(starts[k - 1], starts[k]) << k;
                }
            }
            // Two seconds at 25 pictures per second make 50 pictures, so the last one starts at 49
            // / 25 = 1.96.
            EXPECT_LT(starts.front(), 0.1);
            EXPECT_NEAR(starts.back(), 1.96, 0.1);
        }
        if (c.hasAudio) {
            CAudioFormat format;
            bool audioOk = false;
            // The audio gets a reader of its own, so it starts at the beginning of the file even
            // after the video loop has run the first reader to its end.
            CMediaReader audioReader(PathOf(dir, c.file), audioOk);
            audioReader.GetAudioFormat(format);
            EXPECT_EQ(std::to_string(format.GetSampleRate()) + "," + std::to_string(format.GetChannels()),
                      Probe(dir, c.file, "a:0 -show_entries stream=sample_rate,channels"));
            ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted(c.file) + " -map 0:a -f s16le " + dir.Quoted("ref.pcm")));
            const auto raw = ReadBytes(dir / "ref.pcm");
            // Two raw bytes make one sample. The copy takes ffmpeg's little-endian output as it
            // stands, so it relies on a little-endian host.
            std::vector<int16_t> reference(raw.size() / 2);
            std::memcpy(reference.data(), raw.data(), reference.size() * 2);
            ASSERT_EQ(audioReader.OpenAudio(), 1);
            const auto pcm = ReadSamples(audioReader);
            ASSERT_EQ(pcm.size(), reference.size());
            int most = 0;
            // The difference is taken in int, where even 32767 - (-32768) = 65535 fits. One step
            // of 16 bits is allowed for rounding.
            for (size_t i = 0; i < pcm.size(); ++i) most = std::max(most, std::abs(int(pcm[i]) - reference[i]));
            EXPECT_LE(most, 1);
        }
    }
}

// Picture k of the full decode starts at k / 25 seconds, so the reference list can be indexed by
// time to check what a seek delivers.
TEST(MpegReader, SeeksToTheFrameAtTheTarget)
{
    ToolDir dir;
    // Key frames every 12 pictures, then the same with two reordered pictures between
    // references (an open group: its first pictures need the group before).
    for (const char* options : {"-g 12 -bf 0", "-g 12 -bf 2"}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 12 -c:v mpeg2video " + std::string(options) +
                           " -f mpeg " + dir.Quoted("gop.mpg")));
        ASSERT_TRUE(Ffmpeg("-i " + dir.Quoted("gop.mpg") + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                           dir.Quoted("ref.yuv")));
        const auto reference = Split(ReadBytes(dir / "ref.yuv"), 160 * 120 * 3 / 2);
        // 12 seconds at 25 pictures per second; the frame numbers in the cases below rest on this
        // count.
        ASSERT_EQ(reference.size(), 300u);
        bool ok = false;
        CMediaReader reader(PathOf(dir, "gop.mpg"), ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(reader.OpenVideo(CPointV(0, 0), 0, 0), 1);

        // The expected picture is the one showing at the target: 3.3 * 25 = 82.5 gives picture 82,
        // which starts at 3.28. The targets jump back and forth on one reader, and 2.0 comes right
        // after the seek past the end, so the reader must recover from having nothing left.
        struct Case {
            double target;
            int frame;  // -1: the end
        } cases[] = {{10.0, 250}, {3.3, 82}, {0.0, 0}, {5.0, 125}, {11.5, 287}, {100.0, -1}, {2.0, 50}, {0.5, 12}};
        for (const Case& c : cases) {
            reader.Seek(c.target);
            CVideoBuffer* f = reader.ReadVideoFrame(100);
            if (c.frame < 0) {
                EXPECT_EQ(f, nullptr);
                if (f) f->Release();
                continue;
            }
            ASSERT_NE(f, nullptr) << c.target;
            // One picture lasts 0.04 seconds, so a start may lie up to that far from the target;
            // for 3.3 the distance is 0.02.
            EXPECT_NEAR(f->GetStartTime(), c.target, 0.04) << c.target;
            EXPECT_TRUE(Yuv420(*f) == reference[size_t(c.frame)]) << c.target;
            f->Release();
            // The pictures after it follow in order.
            for (int k = 1; k <= 3 && c.frame + k < 300; ++k) {
                // After 3.3 these are pictures 83, 84 and 85 at 3.32, 3.36 and 3.40. With
                // reordered pictures this also shows that decoding goes on correctly past the seek
                // point.
                f = reader.ReadVideoFrame(100);
                ASSERT_NE(f, nullptr);
                EXPECT_NEAR(f->GetStartTime(), (c.frame + k) / 25.0, 0.001) << c.target << " +" << k;
                EXPECT_TRUE(Yuv420(*f) == reference[size_t(c.frame + k)]) << c.target << " +" << k;
                f->Release();
            }
        }
        // A seek to where the reader stands changes nothing: the next frame follows.
        reader.Seek(4.0);
        // 4.0 * 25 = 100, so this takes picture 100 and leaves the reader standing before 101, the
        // one compared below.
        CVideoBuffer* f = reader.ReadVideoFrame(100);
        ASSERT_NE(f, nullptr);
        f->Release();
        reader.Seek(reader.GetPosition());
        f = reader.ReadVideoFrame(100);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(Yuv420(*f) == reference[101]);
        f->Release();
    }
}

// Foreign and missing files must be refused by the constructor, while damaged MPEG data may be
// refused or read, as long as reading comes to an end. The bare H.264 stream is among the refused,
// although H.264 inside a transport stream is read above.
TEST(MpegReader, RefusesWhatIsNotMpeg)
{
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mpeg4 -f mp4 " + dir.Quoted("a.mp4")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine -t 1 -f wav " + dir.Quoted("a.wav")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 -f h264 " + dir.Quoted("a.h264")));
    for (const char* name : {"a.mp4", "a.wav", "a.h264"}) {
        // The flag starts as true, so the check passes only if the constructor clears it.
        bool ok = true;
        CMpegReader reader(PathOf(dir, name), ok);
        EXPECT_FALSE(ok) << name;
    }
    bool ok = true;
    CMpegReader missing(PathOf(dir, "none.mpg"), ok);
    EXPECT_FALSE(ok);

    // Damaged streams in memory: a result, never a fault.
    const std::vector<uint8_t> mpg = [&] {
        // This is EXPECT_TRUE because the ASSERT macros return without a value, which a lambda
        // returning a vector does not allow.
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg2video -f mpeg " + dir.Quoted("s.mpg")));
        return ReadBytes(dir / "s.mpg");
    }();
    ASSERT_FALSE(mpg.empty());
    // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
    uint32_t seed = 7;
    for (int round = 0; round < 20; ++round) {
        // Each round damages a fresh copy; otherwise the changes would pile up from round to
        // round.
        std::vector<uint8_t> bytes = mpg;
        for (int k = 0; k < 40; ++k) {
            // The unsigned product wraps by definition. One state gives both the position, by
            // remainder, and the new byte, from its top bits.
            seed = seed * 1664525u + 1013904223u;
            bytes[seed % bytes.size()] = uint8_t(seed >> 24);
        }
        // Round 0 keeps the full length and round 19 loses 1900 bytes. The subtraction is
        // unsigned, so the stream has to be longer than that.
        bytes.resize(bytes.size() - size_t(round) * 100);
        bool opened = false;
        // The reader works on memory here; bytes is declared before it and so outlives both the
        // source and the media reader that takes it over.
        auto source = std::make_unique<CMpegReader>(bytes.data(), bytes.size(), opened);
        if (!opened) continue;
        CMediaReader reader(std::move(source), opened);
        if (reader.OpenVideo(CPointV(0, 0), 0, 0) != 1) continue;
        int frames = 0;
        while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
            f->Release();
            // Only 25 pictures were written, so reaching 1000 means the reader does not end. The
            // frame is released first because a failing assertion leaves the test at once.
            ASSERT_LT(++frames, 1000);
        }
    }
}

}  // namespace
