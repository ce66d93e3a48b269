// The MP4 writer through the encoder manager: H.264, MPEG-4 visual and AAC files fed by
// producer threads, read by ffprobe and ffmpeg and again by our own MP4 reader; presets,
// upload targets, the device box, bottom-up frames and an output that cannot be made.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "EncodeHelpers.h"
#include "ExportTestKit.h"
#include "Mp4Layout.h"
#include "export/EncoderMgr.h"
#include "export/writers/Mp4Writer.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaTags.h"
#include "media/Mp4Reader.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

using namespace velmor;
using namespace velmor::mp4test;
namespace fs = std::filesystem;

namespace {

// The checks further down count on this PCM default being 44100 Hz with 2 channels, as do the
// block sizes in Render.
CAudioFormat Stereo()
{
    CAudioFormat format;
    format.SetDefaultPcm();
    return format;
}

CVideoFormat Video(int32_t w, int32_t h, float rate)
{
    CVideoFormat format;
    format.Set(CPointV(w, h), rate, 0, 24, kScanProgressive, 0.0);
    return format;
}

// Each value is looked up again in the finished file, by ffprobe or by CMp4Reader. The artist
// holds a letter outside ASCII, so the text conversion is covered too, and the description is
// expected back under ffprobe's "comment" key.
CMediaTags SomeTags()
{
    CMediaTags tags;
    tags.SetTitle(CStr(u"Night Drive"));
    tags.SetArtist(CStr(u"Ana Ström"));
    tags.SetAlbum(CStr(u"Roads"));
    tags.SetGenre(CStr(u"Synthwave"));
    tags.SetDescription(CStr(u"first cut"));
    tags.SetTempo(124.0f);
    return tags;
}

// What one call of Render produces. A preset index of -1 means SelectPreset is not called for that
// stream, so the writer's own default row applies. The default 2.0 seconds at 25 frames a second
// gives 50 video frames and 20 audio blocks.
struct Job {
    int32_t audioIndex = -1;  // preset rows; -1 the default
    int32_t videoIndex = -1;
    bool audio = true;
    bool video = true;
    int32_t width = 96, height = 64;
    float rate = 25.0f;
    int32_t deviceKind = 0;
    double seconds = 2.0;
};

// Renders the job's streams from two producer threads, as a render job does.
void Render(const fs::path& path, const Job& job, const CMediaTags& tags)
{
    CEncoderMgr mgr(job.audio, job.video, false);
    mgr.SetOutputPath(CStr(path.c_str()));
    mgr.SetTags(tags);
    // The writer has to exist before the presets are picked, and both come before Open. A failed
    // ASSERT here leaves only Render, so the calling test goes on and its own checks on the file
    // fail next.
    ASSERT_TRUE(mgr.CreateWriter(CStr(path.c_str())));
    if (job.audioIndex >= 0) mgr.SelectPreset(kPresetAudio, job.audioIndex);
    if (job.videoIndex >= 0) mgr.SelectPreset(kPresetVideo, job.videoIndex);
    CStr error;
    ASSERT_EQ(mgr.Open(error, job.audio ? Stereo() : CAudioFormat(),
                       job.video ? Video(job.width, job.height, job.rate) : CVideoFormat(), job.deviceKind, job.seconds),
              1);
    // 4410 sample frames are 0.1 s at 44100 Hz, which ties this constant to the "seconds * 10"
    // below and to the i * 0.1 time in the audio thread. For 2 s that makes 20 blocks and 88200
    // frames, the length AudioOnlyM4a expects.
    constexpr int32_t kBlock = 4410;
    const int32_t blocks = int32_t(job.seconds * 10);
    const int32_t frames = int32_t(job.seconds * job.rate);
    // Each producer hands the other's flag to its CanWrite call. A stream the job lacks starts out
    // as not live, and a running one is cleared only after its closing null sample has been
    // written.
    std::atomic<bool> audioLive{job.audio}, videoLive{job.video};
    // Both threads count refusals here, and the total is checked after the joins. A producer
    // therefore carries on after a refused write and still sends its closing null sample.
    std::atomic<int> failures{0};
    std::thread audio([&] {
        if (!job.audio) return;
        for (int32_t i = 0; i < blocks; ++i) {
            while (!mgr.CanWriteAudio(videoLive, i * 0.1)) std::this_thread::yield();
            // The tone starts at sample i * kBlock, so that the blocks join into one unbroken
            // signal that can be compared with a freshly made tone later.
            exporttest::BlockPtr block = exporttest::Block(exporttest::Tone(int64_t(i) * kBlock, kBlock, 2), 2);
            if (mgr.WriteSamples(block.get()) != 1) ++failures;
        }
        // The cast chooses between the audio and video overloads of WriteSamples, which a bare
        // nullptr would leave ambiguous.
        mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        audioLive = false;
    });
    std::thread video([&] {
        if (!job.video) return;
        for (int32_t i = 0; i < frames; ++i) {
            while (!mgr.CanWriteVideo(audioLive, i / job.rate)) std::this_thread::yield();
            CVideoBuffer* frame = testenc::MakeFrame(job.width, job.height, i, job.rate);
            if (mgr.WriteSamples(frame) != 1) ++failures;
            // The thread gives up its own reference whether or not the write succeeded.
            frame->Release();
        }
        mgr.WriteSamples(static_cast<CVideoBuffer*>(nullptr));
        videoLive = false;
    });
    // Both lambdas hold references to mgr and to locals of this function, so the threads must have
    // ended before Close and before the return.
    audio.join();
    video.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mgr.Close(), 1);
}

// Splits each "key=value" line at its first '=', so a value may itself contain one. File tags
// arrive with the prefix "TAG:". If ffprobe prints nothing the map is empty, and a lookup with []
// then yields an empty string, which fails the comparison instead of crashing.
std::map<std::string, std::string> ProbeStreams(const fs::path& path, const std::string& select)
{
    std::map<std::string, std::string> out;
    std::istringstream in(ToolOutput("ffprobe -v error -select_streams " + select +
                                     " -show_entries stream=codec_name,profile,level,width,height,nb_frames,duration,"
                                     "sample_rate,channels,start_time:format_tags -of default=nw=1 '" +
                                     path.string() + "'"));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The track number t counts from 0 in file order: with both streams audio is 0 and video is 1,
// while a lone stream is 0. The result points into f, so f must outlive it, and it is nullptr when
// a step of the path is absent.
const Box* Stbl(const Box& f, int t, const std::string& leaf)
{
    return f.Find({"moov", "trak[" + std::to_string(t) + "]", "mdia", "minf", "stbl", leaf});
}

// Counts by decoding to the end with our own reader. A file that cannot be opened gives -1, which
// keeps it apart from one that opens but has no frames.
int64_t CountFrames(const fs::path& path)
{
    bool ok = false;
    CMediaReader reader(CStr(path.c_str()), ok);
    if (!ok || reader.OpenVideo(CPointV(-1, 0), 0, kPixelRgb32) != 1) return -1;
    int64_t n = 0;
    while (CVideoBuffer* f = reader.ReadVideoFrame(100)) {
        f->Release();
        ++n;
    }
    return n;
}

// gtest builds a new fixture for each test, so m_dir is not shared between them. A failed ASSERT
// in SetUp keeps the test body from running.
class Mp4Writer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FileTypes_Init(), 1); }
    ToolDir m_dir;
};

}  // namespace

TEST_F(Mp4Writer, PresetRowsSelectionAndUploadTargets)
{
    CMp4Writer w;
    EXPECT_EQ(w.GetPresetCount(kPresetAudio), 5);
    EXPECT_EQ(w.GetPresetCount(kPresetVideo), 10);
    EXPECT_EQ(w.GetPresetCount(kPresetStill), 0);
    EXPECT_EQ(w.GetPresetName(kPresetAudio, 2), CStr(u"AAC: 128 kbps (CD Quality)  "));
    EXPECT_EQ(w.GetPresetName(kPresetVideo, 7), CStr(u"H264: Level 3 "));
    // Index 10 is one past the last of the ten rows and gives an empty name.
    EXPECT_EQ(w.GetPresetName(kPresetVideo, 10), CStr());
    EXPECT_EQ(w.GetDefaultPreset(kPresetAudio), 2);
    EXPECT_EQ(w.GetDefaultPreset(kPresetVideo), 2);  // the MPEG-4 rows come first
    EXPECT_EQ(w.GetSelectedPreset(kPresetAudio), -1);
    struct Pick {
        int32_t kind, index, selected;
    };
    // Out-of-range picks are clamped and still return 1: audio 99 becomes row 4, the last of five,
    // audio -3 becomes row 0, and video 99 becomes row 9.
    for (Pick p : {Pick{kPresetAudio, 99, 4}, Pick{kPresetAudio, -3, 0}, Pick{kPresetVideo, 99, 9}, Pick{kPresetVideo, 6, 6}}) {
        EXPECT_EQ(w.SelectPreset(p.kind, p.index), 1);
        EXPECT_EQ(w.GetSelectedPreset(p.kind), p.selected) << p.kind << " " << p.index;
    }
    // Stills have no rows, so the call succeeds but there is nothing to select and the selection
    // stays at -1.
    EXPECT_EQ(w.SelectPreset(kPresetStill, 3), 1);
    EXPECT_EQ(w.GetSelectedPreset(kPresetStill), -1);
    EXPECT_EQ(w.FindAudioPreset(2, 64000), 3);
    // Both arguments have to match: 64000 is found with 2 but not with 7.
    EXPECT_EQ(w.FindAudioPreset(7, 64000), -1);
    // Levels run downwards within each block of five rows. Level 3 is row 10 - 3 = 7 for H.264 and
    // row 5 - 3 = 2 for MPEG-4, which is also the default video row.
    for (int32_t level = 1; level <= 5; ++level) {
        EXPECT_EQ(w.FindVideoPreset(7, &level), 10 - level);
        EXPECT_EQ(w.FindVideoPreset(6, &level), 5 - level);
    }

    CEncoderMgr mgr(true, true, false);
    // The target's presets and frame rate can be read back before any writer has been created.
    EXPECT_EQ(mgr.SetTarget(202), 1);
    EXPECT_EQ(mgr.GetSelectedPreset(kPresetAudio), 2);  // AAC 128000
    EXPECT_EQ(mgr.GetSelectedPreset(kPresetVideo), 7);  // H.264 level 3
    EXPECT_EQ(mgr.GetPresetName(kPresetVideo, 7), CStr(u"H264: Level 3 "));
    EXPECT_EQ(mgr.GetFrameRate(), 20.0f);
    EXPECT_EQ(mgr.SetTarget(200), 1);
    EXPECT_EQ(mgr.GetSelectedPreset(kPresetAudio), 1);  // AAC 256000
    EXPECT_EQ(mgr.GetSelectedPreset(kPresetVideo), 6);  // H.264 level 4
    EXPECT_EQ(mgr.GetFrameRate(), 30.0f);
    // A bare extension is enough here, where Render passes a whole path.
    EXPECT_TRUE(mgr.CreateWriter(CStr(u"m4a")));
}

TEST_F(Mp4Writer, H264AndAacRenderReadsEverywhere)
{
    const fs::path path = m_dir / "render.mp4";
    Job job;
    job.videoIndex = 7;  // H.264 level 3
    Render(path, job, SomeTags());

    auto v = ProbeStreams(path, "v");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "Main");
    EXPECT_EQ(v["width"], "96");
    EXPECT_EQ(v["height"], "64");
    // Every frame drained out of the encoder; the last sample lasts 0.
    EXPECT_EQ(v["nb_frames"], "50");
    // Fifty samples have 49 steps of 0.04 s between them, which makes 1.96.
    EXPECT_EQ(v["duration"], "1.960000");
    EXPECT_EQ(v["TAG:title"], "Night Drive");
    EXPECT_EQ(v["TAG:artist"], "Ana Ström");
    EXPECT_EQ(v["TAG:album"], "Roads");
    EXPECT_EQ(v["TAG:genre"], "Synthwave");
    EXPECT_EQ(v["TAG:comment"], "first cut");
    // A search with rfind from position 0 can match only at the very start, so this is a prefix
    // test that leaves the rest of the tool name open.
    EXPECT_EQ(v["TAG:encoder"].rfind("VelmorPC ", 0), 0u) << v["TAG:encoder"];
    auto a = ProbeStreams(path, "a");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["profile"], "LC");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_EQ(a.count("TAG:iTunSMPB"), 0u) << "the audio files' item only in audio files";
    EXPECT_EQ(testenc::DecodeMessages(path.string()), "");

    // The key flags ffprobe reads agree with our sync table, and every sample is one
    // frame of our reader.
    const Box f = ParseFile(ReadBytes(path));
    const Box* stss = Stbl(f, 1, "stss");
    ASSERT_NE(stss, nullptr);
    std::string ours(50, '_');
    // The sync table numbers samples from 1, so sample 1 marks ours[0].
    for (uint64_t n : Entries(*stss)) ours[size_t(n - 1)] = 'K';
    std::string theirs;
    std::istringstream flags(ToolOutput("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" +
                                        path.string() + "'"));
    // The first flag letter of a packet is 'K' for a key frame and '_' otherwise. An empty line
    // turns into '?', which matches neither, and a differing packet count fails the comparison as
    // well.
    for (std::string line; std::getline(flags, line);) theirs += line.empty() ? '?' : line[0];
    EXPECT_EQ(theirs, ours);
    EXPECT_EQ(ours[0], 'K');
    EXPECT_EQ(Stbl(f, 1, "stsd")->Find({"avc1"})->Types(), "avcC");
    const Box& avcC = *Stbl(f, 1, "stsd")->Find({"avc1", "avcC"});
    // The low five bits of this byte hold the number of sequence parameter sets: 0xE1 & 0x1F is 1.
    // The upper three bits are reserved and set.
    EXPECT_EQ(avcC.body[5], 0xE1);  // one sequence set however often the encoder repeats it
    // 77 is the profile number of Main, agreeing with what ffprobe reported above.
    EXPECT_EQ(avcC.body[1], 77);
    EXPECT_EQ(CountFrames(path), 50);

    bool ok = false;
    CMp4Reader reader(CStr(path.c_str()), ok);
    ASSERT_TRUE(ok);
    const CMediaTags& tags = reader.GetTags();
    EXPECT_EQ(tags.GetTitle(), CStr(u"Night Drive"));
    EXPECT_EQ(tags.GetArtist(), CStr(u"Ana Ström"));
    EXPECT_EQ(tags.GetGenre(), CStr(u"Synthwave"));
    EXPECT_EQ(tags.GetTempo(), 124.0f);
    EXPECT_EQ(tags.GetToolName().ToUtf8().rfind("VelmorPC", 0), 0u);
    // The full 2 s are expected here, although the video track alone comes to 1.96 s.
    EXPECT_EQ(tags.GetLength(), 2.0);
    // The lead-in is the encoder's priming of one 1024-sample frame, about 0.0232 s.
    EXPECT_NEAR(tags.GetLeadIn(), 1024 / 44100.0, 1e-4);
}

TEST_F(Mp4Writer, AudioOnlyM4a)
{
    const fs::path path = m_dir / "song.m4a";
    Job job;
    job.video = false;
    job.audioIndex = 3;  // 64 kbps
    Render(path, job, CMediaTags());
    auto a = ProbeStreams(path, "a");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(ProbeStreams(path, "v").count("codec_name"), 0u);
    EXPECT_EQ(testenc::DecodeMessages(path.string()), "");
    const Box f = ParseFile(ReadBytes(path));
    EXPECT_EQ(f.Find({"moov"})->Types(), "mvhd skip trak udta");  // empty tags still write the item list
    // Offset 96 in the body of a version 0 mvhd is the next free track number, which is 2 after a
    // single track.
    EXPECT_EQ(f.Find({"moov", "mvhd"})->U32(96), 2u);
    EXPECT_NE(Stbl(f, 0, "stsd")->Find({"mp4a", "esds"}), nullptr);
    // 2 s of audio in 1024-sample frames, the encoder's delay and tail drained.
    const double seconds = std::stod(a["duration"]);
    EXPECT_NEAR(seconds, 2.0, 1e-3);

    bool ok = false;
    CMediaReader reader(CStr(path.c_str()), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(reader.OpenAudio(), 1);
    int64_t frames = 0;
    while (CAudioBuffer* b = reader.ReadAudio()) {
        frames += b->GetValidFrames();
        b->Release();
    }
    // Our reader may differ from the 88200 rendered frames by up to two AAC frames of 1024.
    EXPECT_NEAR(double(frames), 88200.0, 2048.0);

    // The edit list hides the encoder's priming from other players: ffprobe starts the
    // audio at 0 and ffmpeg's decode begins with the first sample rendered, not with
    // 1024 samples of start-up.
    EXPECT_EQ(std::stod(a["start_time"]), 0.0);
    const fs::path pcm = m_dir / "song.pcm";
    ASSERT_TRUE(Ffmpeg("-i '" + path.string() + "' -f s16le -ac 2 '" + pcm.string() + "'"));
    const std::vector<uint8_t> raw = ReadBytes(pcm);

    // The audio file also names its priming, padding and length in "iTunSMPB".
    const std::string smpb = ToolOutput("ffprobe -v error -show_entries format_tags=iTunSMPB -of "
                                        "default=nw=1:nk=1 '" + path.string() + "'");
    unsigned zero = 1, priming = 0, padding = 0;
    unsigned long long samples = 0;
    // The fields are hexadecimal, and only the first four are read. All four must convert, and
    // zero starts as 1 so that its check proves a value was read.
    ASSERT_EQ(std::sscanf(smpb.c_str(), " %X %X %X %llX", &zero, &priming, &padding, &samples), 4) << smpb;
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(priming, 1024u);
    EXPECT_EQ(samples, 88200u);
    // Here 1024 + 88200 = 89224 samples need 88 frames of 1024, or 90112, which makes the smallest
    // padding 888. The limit below leaves room for one more frame, a padding of 1912.
    EXPECT_EQ((priming + padding + samples) % 1024, 0u) << "whole frames";
    EXPECT_LT(padding, 2048u);
    // ffmpeg skips the priming once, whether by the edit list or the item (it keeps the
    // last frame's padding).
    EXPECT_EQ(raw.size() / 4, samples + padding);
    const std::vector<int16_t> rendered = exporttest::Tone(0, 4410, 2);
    // Each value in rendered takes two bytes in raw, so this keeps the loop below inside the
    // decoded data.
    ASSERT_GE(raw.size(), rendered.size() * 2);
    // Compared by correlation: the encoder's low-pass takes some level off the tone.
    double cross = 0.0, ours = 0.0, theirs = 0.0;
    for (size_t i = 0; i < rendered.size(); ++i) {
        // Joins the low and high byte and then narrows to 16 bits to bring back the sign: FF FF
        // becomes 65535 and then -1.
        const double got = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
        cross += got * rendered[i];
        ours += got * got;
        theirs += double(rendered[i]) * rendered[i];
    }
    // Dividing by both energies cancels the level, so a quieter copy of the tone still scores near
    // 1. The added 1.0 makes silence come out as 0 and fail, where it would otherwise divide by
    // zero.
    EXPECT_GT(cross / std::sqrt(ours * theirs + 1.0), 0.95) << "the first 100 ms against the rendered tone";

    CMp4Writer w;
    EXPECT_EQ(w.GetLeadIn(), 0.0);
    CMediaTags none;
    ASSERT_EQ(w.Open(CStr((m_dir / "lead.m4a").c_str()), Stereo(), CVideoFormat(), none, 0), 1);
    // The lead-in is known as soon as Open returns, before any audio is written. Opening the same
    // writer again for video alone has to bring it back to 0.
    EXPECT_NEAR(w.GetLeadIn(), 1024 / 44100.0, 1e-9);
    EXPECT_EQ(w.Close(none), 1);
    ASSERT_EQ(w.Open(CStr((m_dir / "lead.mp4").c_str()), CAudioFormat(), Video(64, 48, 25.0f), none, 0), 1);
    EXPECT_EQ(w.GetLeadIn(), 0.0);
    EXPECT_EQ(w.Close(none), 1);
}

TEST_F(Mp4Writer, DeviceBoxAndMpeg4Visual)
{
    struct Case {
        int32_t videoIndex, deviceKind;
        const char* entry;
        const char* children;
        const char* codec;
    };
    // Each case renders over the same dev.mp4, so its checks must finish before the next one
    // begins. The first two differ only in deviceKind, which shows that the uuid box comes from
    // that setting and not from the preset.
    for (Case c : {Case{7, 1, "avc1", "avcC uuid", "h264"}, Case{7, 0, "avc1", "avcC", "h264"},
                   Case{2, 0, "mp4v", "esds", "mpeg4"}}) {
        const fs::path path = m_dir / "dev.mp4";
        Job job;
        job.audio = false;
        job.videoIndex = c.videoIndex;
        job.deviceKind = c.deviceKind;
        job.width = 64;
        job.height = 48;
        job.seconds = 1.0;
        Render(path, job, CMediaTags());
        const Box f = ParseFile(ReadBytes(path));
        const Box* entry = Stbl(f, 0, "stsd")->Find({c.entry});
        ASSERT_NE(entry, nullptr) << c.entry;
        EXPECT_EQ(entry->Types(), c.children);
        auto v = ProbeStreams(path, "v");
        EXPECT_EQ(v["codec_name"], c.codec);
        EXPECT_EQ(v["nb_frames"], "25");
        EXPECT_EQ(testenc::DecodeMessages(path.string()), "") << c.entry;
        EXPECT_EQ(CountFrames(path), 25);
        if (c.deviceKind == 1) {
            // H.264 levels are stored times ten, so 30 is level 3.
            EXPECT_EQ(v["level"], "30");
        }
        if (std::string(c.entry) == "mp4v") {
            const Box& esds = *entry->Child("esds");
            // Version and flags take 4 bytes, the first descriptor header 5, the stream's id and
            // flags 3 and the next header 5, which puts the object type at 17. 0x20 is MPEG-4
            // visual, and 0x11 is stream type 4 shifted left by two with the reserved low bit set.
            EXPECT_EQ(esds.body[17], 0x20);
            EXPECT_EQ(esds.body[18], 0x11);
        }
    }
}

TEST_F(Mp4Writer, BottomUpFrameIsFlippedOnce)
{
    CMp4Writer w;
    CMediaTags none;
    w.SelectPreset(kPresetVideo, 7);
    ASSERT_EQ(w.Open(CStr((m_dir / "flip.mp4").c_str()), CAudioFormat(), Video(64, 48, 25.0f), none, 0), 1);
    CVideoBuffer* frame = testenc::MakeFrame(64, 48, 0, 25.0);
    frame->SetTopDown(false);
    // The writer turns the picture over inside the caller's buffer, so the first and last rows are
    // copied out before the write. Rows are reached through the pitch, which need not equal 64 *
    // 3.
    const std::vector<uint8_t> top(frame->GetPlane(0), frame->GetPlane(0) + 64 * 3);
    const uint8_t* last = frame->GetPlane(0) + int64_t(47) * frame->GetPitch(0);
    const std::vector<uint8_t> bottom(last, last + 64 * 3);
    EXPECT_EQ(w.WriteVideo(frame), 1);
    EXPECT_TRUE(frame->IsTopDown());
    EXPECT_EQ(std::vector<uint8_t>(frame->GetPlane(0), frame->GetPlane(0) + 64 * 3), bottom);
    // The same buffer goes in again as the next frame, now marked top-down. A second flip would
    // bring the old first row back to row 0.
    frame->SetTimes(0.04, 0.08);
    EXPECT_EQ(w.WriteVideo(frame), 1);
    EXPECT_EQ(std::vector<uint8_t>(frame->GetPlane(0), frame->GetPlane(0) + 64 * 3), bottom);
    // Were the two rows alike, the comparisons above would pass without any flip.
    EXPECT_NE(top, bottom);
    frame->Release();
    EXPECT_EQ(w.WriteAudio(nullptr), 0);  // no audio stream
    EXPECT_EQ(w.Close(none), 1);
    // After Close the writer refuses frames and its byte count reads 0.
    EXPECT_EQ(w.WriteVideo(nullptr), 0);
    EXPECT_EQ(w.GetBytesWritten(), 0);
    EXPECT_EQ(ProbeStreams(m_dir / "flip.mp4", "v")["nb_frames"], "2");
}

TEST_F(Mp4Writer, OpenFailures)
{
    CMp4Writer w;
    CMediaTags none;
    const CStr good((m_dir / "x.mp4").c_str());
    // With neither stream there is nothing to open, and no file may be left behind.
    EXPECT_EQ(w.Open(good, CAudioFormat(), CVideoFormat(), none, 0), 0);
    EXPECT_FALSE(fs::exists(m_dir / "x.mp4"));
    // A folder that does not exist, a frame size the H.264 encoder refuses.
    EXPECT_EQ(w.Open(CStr((m_dir / "none" / "x.mp4").c_str()), Stereo(), Video(64, 48, 25.0f), none, 0), 0);
    EXPECT_FALSE(w.IsOpen());
    w.SelectPreset(kPresetVideo, 7);
    // Row 7 takes 64 x 48 in the other tests, so it is the odd size that fails here. The file must
    // be absent afterwards even though its folder exists.
    EXPECT_EQ(w.Open(good, Stereo(), Video(63, 47, 25.0f), none, 0), 0);
    EXPECT_FALSE(fs::exists(m_dir / "x.mp4"));
    EXPECT_EQ(w.WriteAudio(nullptr), 0);

    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(CStr((m_dir / "none" / "y.m4a").c_str()));
    CStr error;
    // Failure through the manager must also fill in the error text.
    EXPECT_EQ(mgr.Open(error, Stereo(), CVideoFormat(), 0, 1.0), 0);
    EXPECT_FALSE(error.IsEmpty());
}
