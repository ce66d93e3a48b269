/*
 * Tests the encoder manager: how it picks a writer from an output path, retimes blocks, paces two
 * producers, looks up presets and reports a file it cannot open. Most checks swap the WAV writer
 * for one that only records the times and pixel format reaching it, by overriding the factory
 * method, so the manager's own work shows without a file format in the way. Two tests use the real
 * writer: one has a child process hold the output file, the other renders from two threads and
 * reads the result back with outside tools. The usual order is SetOutputPath, Open, WriteSamples
 * per stream, a null block to end a stream, then Close.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ExportTestKit.h"
#include "export/EncoderMgr.h"
#include "foundation/FileStream.h"
#include "media/AudioFormat.h"
#include "media/FileTypes.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

// POSIX leaves the declaration of this variable to the program; the hold test copies it to build
// the child's environment.
extern char** environ;

using namespace velmor;
using namespace velmor::exporttest;
namespace fs = std::filesystem;

namespace {

// One block as the writer received it: stream is 'v' or 'a', times are in seconds, and pixelFormat
// is 0 for audio.
struct Seen {
    char stream;
    double start, end;
    int32_t pixelFormat;
};

// A writer that notes the times of what reaches it, with a few presets.
class CNotingWriter : public CMediaWriter {
public:
    // Keeps a reference, so the vector must outlive every write made through this object.
    explicit CNotingWriter(std::vector<Seen>& seen) : m_seen(seen) {}
    // Reports no video presets although m_video has rows; FindVideoPreset still searches them.
    int32_t GetPresetCount(int32_t kind) override { return kind == kPresetAudio ? int32_t(m_audio.size()) : 0; }
    CStr GetPresetName(int32_t, int32_t) override { return CStr(u"noted"); }
    // Stores the index unchecked, so tests can read back exactly what was selected, with -1
    // meaning nothing selected yet.
    int SelectPreset(int32_t kind, int32_t index) override
    {
        (kind == kPresetAudio ? m_selectedAudio : m_selectedVideo) = index;
        return 1;
    }
    int32_t GetSelectedPreset(int32_t kind) override
    {
        return kind == kPresetAudio ? m_selectedAudio : m_selectedVideo;
    }
    int32_t GetDefaultPreset(int32_t) override { return 1; }
    int32_t FindAudioPreset(int32_t kind, int32_t bitRate) override { return Find(m_audio, kind, bitRate); }
    int32_t FindVideoPreset(int32_t kind, const int32_t* level) override { return Find(m_video, kind, *level); }
    int Open(const CStr&, const CAudioFormat&, const CVideoFormat&, CMediaTags&, int32_t) override { return 1; }
    int Close(CMediaTags&) override { return 1; }
    int WriteVideo(CVideoBuffer* frame) override
    {
        m_seen.push_back({'v', frame->GetStartTime(), frame->GetEndTime(), frame->GetPixelFormat()});
        return 1;
    }
    int WriteAudio(CAudioBuffer* block) override
    {
        m_seen.push_back({'a', block->GetStartTime(), block->GetEndTime(), 0});
        return 1;
    }
    int64_t GetBytesWritten() override { return 0; }
    double GetLeadIn() override { return 0.0; }

private:
    using Presets = std::vector<std::pair<int32_t, int32_t>>;
    // Returns the first row matching both values, or -1. Audio {2, 256000} stands at rows 1 and 2,
    // so a lookup gives 1.
    static int32_t Find(const Presets& presets, int32_t kind, int32_t value)
    {
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i] == std::make_pair(kind, value)) return int32_t(i);
        return -1;
    }
    std::vector<Seen>& m_seen;
    // The repeated last row is deliberate input for the first-match check; rows are {kind, bit
    // rate} here and {kind, level} below.
    Presets m_audio{{2, 128000}, {2, 256000}, {2, 256000}};
    Presets m_video{{6, 4}, {7, 3}, {7, 4}};
    int32_t m_selectedAudio = -1;
    int32_t m_selectedVideo = -1;
};

// A job whose WAV outputs go to the noting writer.
class CNotingMgr : public CEncoderMgr {
public:
    CNotingMgr(bool audio, bool video, bool still = false) : CEncoderMgr(audio, video, still) {}
    // Being a member of the derived class, this is destroyed before the base part, so the noting
    // writer must not touch it from Close or a destructor.
    std::vector<Seen> seen;

protected:
    std::unique_ptr<CMediaWriter> MakeWriter(int32_t code) override
    {
        return code == kFileTypeWav ? std::make_unique<CNotingWriter>(seen) : nullptr;
    }
};

// The frame counts in these tests assume 44100 Hz: 882 frames are 0.02 s and 88200 are 2 s.
CAudioFormat Stereo16()
{
    CAudioFormat format;
    format.SetDefaultPcm();
    return format;
}

// At 25 frames per second each video frame takes 0.04 s of the output timeline, and the 64 by 48
// size matches what Frame makes.
CVideoFormat Video25()
{
    CVideoFormat format;
    format.Set(CPointV(64, 48), 25.0f, 0, 24, kScanProgressive, 0.0);
    return format;
}

// Pooled buffers are given back with Release, not deleted, so unique_ptr needs its own deleter.
struct FrameRelease {
    void operator()(CVideoBuffer* f) const { f->Release(); }
};
using FramePtr = std::unique_ptr<CVideoBuffer, FrameRelease>;

// The frame's own times, 7.0 to 7.5, match neither the start of the output nor a 0.04 s frame, so
// a writer that sees 0.0 to 0.04 proves the manager retimed it.
FramePtr Frame(int32_t format = kPixelRgb32)
{
    FramePtr frame(MemMgr_GetVideoBuffer(CPointV(64, 48), format));
    frame->Fill(0x336699, 255);
    frame->SetTimes(7.0, 7.5);
    return frame;
}

// Returns void because ASSERT_EQ needs that; a failure ends this helper only, and the calling test
// goes on. The tone starts at position 0 each time, as callers here care about length and not
// content.
void WriteAudioFrames(CEncoderMgr& mgr, int32_t frames)
{
    BlockPtr block = Block(Tone(0, frames, 2), 2);
    ASSERT_EQ(mgr.WriteSamples(block.get()), 1);
}

void WriteVideoFrames(CEncoderMgr& mgr, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        FramePtr frame = Frame();
        ASSERT_EQ(mgr.WriteSamples(frame.get()), 1);
    }
}

class EncoderMgr : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with file types that
    // were not set up.
    void SetUp() override { ASSERT_EQ(FileTypes_Init(), 1); }
    ToolDir m_dir;
    CStr Path(const char* name) { return CStr((m_dir / name).c_str()); }
};

}  // namespace

// Accepts a bare extension, a name or a full path, in either letter case, and takes the part after
// the last dot: "take.2.wav" is a WAV.
TEST_F(EncoderMgr, CreatesTheWriterOfTheOutputType)
{
    struct Case {
        const char16_t* text;
        bool made;
    };
    CEncoderMgr mgr(true, false, false);
    // One manager runs through all cases, so a failed call must also drop the writer made before
    // it: after "xyz" CanWriteAudio is false again. The closing "wav" shows that a failure does
    // not stick.
    for (Case c : {Case{u"wav", true}, Case{u"clip.WAV", true}, Case{u"/music/take.2.wav", true}, Case{u"xyz", false},
                   Case{u"", false}, Case{u"gif", false}, Case{u"wav", true}}) {
        EXPECT_EQ(mgr.CreateWriter(CStr(c.text)), c.made) << CStr(c.text).ToUtf8();
        EXPECT_EQ(mgr.GetPresetName(kPresetAudio, 0), CStr());
        EXPECT_EQ(mgr.GetSelectedPreset(kPresetAudio), -1);
        // Pacing needs a writer.
        EXPECT_EQ(mgr.CanWriteAudio(false, 0.0), c.made);
    }
    // Uploads make the MP4 writer; other ids are no upload targets.
    EXPECT_EQ(mgr.SetTarget(200), 1);
    EXPECT_EQ(mgr.SetTarget(103), 0);
    // The refused id 103 left the earlier target in place.
    EXPECT_EQ(mgr.GetTargetId(), 200);

    struct Rate {
        float in, stored;
    };
    // The stored rate is clamped to 5 to 60: 3 becomes 5, 75 becomes 60, and both limits
    // themselves pass unchanged.
    for (Rate r : {Rate{3.0f, 5.0f}, Rate{75.0f, 60.0f}, Rate{29.97f, 29.97f}, Rate{5.0f, 5.0f}, Rate{60.0f, 60.0f}}) {
        mgr.SetFrameRate(r.in);
        EXPECT_EQ(mgr.GetFrameRate(), r.stored) << r.in;
    }
    EXPECT_EQ(CEncoderMgr(false, true, false).GetFrameRate(), 20.0f);
}

// Output times come from the amount written so far in each stream, not from the blocks' own times,
// and audio is cut at the length given to Open.
TEST_F(EncoderMgr, RetimesBlocksOntoTheOutputTimeline)
{
    CNotingMgr mgr(true, true);
    mgr.SetOutputPath(Path("timed.wav"));
    CStr error;
    ASSERT_EQ(mgr.Open(error, Stereo16(), Video25(), 0, 1.0), 1);
    EXPECT_TRUE(error.IsEmpty());

    std::vector<BlockPtr> blocks;
    // The own times jump backwards, from 5.0 to 0.0, and span 3 s where the samples last 0.14 s.
    // After each write the caller's block must carry its own times again.
    for (double own : {5.0, 0.0}) {
        blocks.push_back(Block(Tone(0, 6250, 2), 2));
        blocks.back()->SetStartTime(own);
        blocks.back()->SetEndTime(own + 3.0);
        ASSERT_EQ(mgr.WriteSamples(blocks.back().get()), 1);
        EXPECT_EQ(blocks.back()->GetStartTime(), own);
        EXPECT_EQ(blocks.back()->GetEndTime(), own + 3.0);
    }
    WriteAudioFrames(mgr, 43218 - 12500);  // to 0.98 s
    WriteAudioFrames(mgr, 1000);
    WriteAudioFrames(mgr, 1000);
    FramePtr frame = Frame();
    ASSERT_EQ(mgr.WriteSamples(frame.get()), 1);
    EXPECT_EQ(frame->GetStartTime(), 7.0);
    FramePtr rgb24 = Frame(kPixelRgb24);
    ASSERT_EQ(mgr.WriteSamples(rgb24.get()), 1);
    EXPECT_EQ(rgb24->GetEndTime(), 7.5);

    struct Want {
        char stream;
        double start, end;
    };
    // 6250 / 44100 = 0.141723 and 43218 / 44100 = 0.98. The next 1000 frames would end at 1.002676
    // but are cut at 1.0, and the last block has no room left and shrinks to zero length. Video
    // counts from 0.0 on its own clock, although it is written after the audio.
    const Want want[] = {{'a', 0.0, 0.141723}, {'a', 0.141723, 0.283447}, {'a', 0.283447, 0.98}, {'a', 0.98, 1.0},
                         {'a', 1.0, 1.0},      {'v', 0.0, 0.04},          {'v', 0.04, 0.08}};
    ASSERT_EQ(mgr.seen.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(mgr.seen[i].stream, want[i].stream) << i;
        EXPECT_NEAR(mgr.seen[i].start, want[i].start, 1e-6) << i;
        EXPECT_NEAR(mgr.seen[i].end, want[i].end, 1e-6) << i;
        if (want[i].stream == 'v') {
            // Both frames arrive as 24-bit, including the one handed over as kPixelRgb32, so the
            // manager converts before writing.
            EXPECT_EQ(mgr.seen[i].pixelFormat, kPixelRgb24) << i;
        }
    }
    EXPECT_DOUBLE_EQ(mgr.GetWrittenDuration(), 1.0);

    // After the end of a stream its blocks are dropped and not counted.
    EXPECT_EQ(mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr)), 1);
    WriteAudioFrames(mgr, 1000);
    EXPECT_EQ(mgr.seen.size(), std::size(want));
    EXPECT_EQ(mgr.Close(), 1);
    EXPECT_EQ(mgr.GetWrittenDuration(), 0.0);
    // Only the first Close succeeds, and writes after it return 0.
    EXPECT_EQ(mgr.Close(), 0);
    EXPECT_EQ(mgr.WriteSamples(frame.get()), 0);
}

// Checks how far one stream may run ahead of the other, by comparing the ends of what was written.
TEST_F(EncoderMgr, PacesAudioAndVideoAgainstEachOther)
{
    CNotingMgr mgr(true, true);
    mgr.SetOutputPath(Path("paced.wav"));
    CStr error;
    ASSERT_EQ(mgr.Open(error, Stereo16(), Video25(), 0, -1.0), 1);
    // The Live results pass true as the first argument, meaning the other stream still produces;
    // the Alone results pass false, and then nothing holds the stream back.
    struct Step {
        int32_t audioFrames, videoFrames;
        bool endAudio;
        bool videoLive, videoAlone, audioLive, audioAlone;
    };
    // Audio and video ends after each step: 0.94/1.00, 0.96/1.00, 0.99/1.00, 1.01/1.00,
    // 1.01/1.20, then audio ended.
    const Step steps[] = {
        {41454, 25, false, false, true, true, true}, {882, 0, false, true, true, true, true},
        {1323, 0, false, true, true, true, true},    {882, 0, false, true, true, false, true},
        {0, 5, false, false, true, true, true},      {0, 0, true, true, true, true, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (s.audioFrames) WriteAudioFrames(mgr, s.audioFrames);
        WriteVideoFrames(mgr, s.videoFrames);
        if (s.endAudio) {
            EXPECT_EQ(mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr)), 1);
        }
        EXPECT_EQ(mgr.CanWriteVideo(true, 0.0), s.videoLive) << i;
        EXPECT_EQ(mgr.CanWriteVideo(false, 0.0), s.videoAlone) << i;
        EXPECT_EQ(mgr.CanWriteAudio(true, 0.0), s.audioLive) << i;
        EXPECT_EQ(mgr.CanWriteAudio(false, 0.0), s.audioAlone) << i;
    }

    // A job without video paces its audio by nothing; a still-frame job writes its frame
    // through the video path.
    CNotingMgr still(true, false, true);
    still.SetOutputPath(Path("still.wav"));
    ASSERT_EQ(still.Open(error, Stereo16(), CVideoFormat(), 0, -1.0), 1);
    // Two seconds of audio with no video written would block a paced job; here it must not.
    WriteAudioFrames(still, 88200);
    EXPECT_TRUE(still.CanWriteAudio(true, 0.0));
    FramePtr frame = Frame();
    EXPECT_EQ(still.WriteSamples(frame.get()), 1);
    ASSERT_EQ(still.seen.size(), 2u);
    EXPECT_EQ(still.seen[1].stream, 'v');
    // A video-only job paces by the time the caller gives for its missing audio.
    CNotingMgr silent(false, true);
    silent.SetOutputPath(Path("silent.wav"));
    ASSERT_EQ(silent.Open(error, CAudioFormat(), Video25(), 0, -1.0), 1);
    BlockPtr block = Block(Tone(0, 10, 2), 2);
    // The job was made without audio, so an audio block is refused.
    EXPECT_EQ(silent.WriteSamples(block.get()), 0);
    // No audio was written, so the 3.0 s given by the caller stands in for the audio position and
    // lets video at 0.0 go on.
    EXPECT_TRUE(silent.CanWriteVideo(true, 3.0));
}

// The static preset calls work on whichever manager is current; with none they answer 0 or -1.
TEST_F(EncoderMgr, PresetsOfTheCurrentManagerAndUploadSelection)
{
    CNotingMgr mgr(true, true);
    ASSERT_TRUE(mgr.CreateWriter(CStr(u"wav")));
    EXPECT_EQ(CEncoderMgr::GetPresetCount(kPresetAudio), 0);
    EXPECT_EQ(CEncoderMgr::FindAudioPreset(2, 256000), -1);
    {
        // Makes mgr current until the end of this scope, after which the static calls give their
        // empty answers again.
        CCurrentEncoderMgr current(mgr);
        EXPECT_EQ(CEncoderMgr::GetPresetCount(kPresetAudio), 3);
        EXPECT_EQ(CEncoderMgr::GetDefaultPreset(kPresetVideo), 1);
        EXPECT_EQ(CEncoderMgr::FindAudioPreset(2, 256000), 1);
        const int32_t level = 3;
        EXPECT_EQ(CEncoderMgr::FindVideoPreset(7, &level), 1);
    }
    EXPECT_EQ(CEncoderMgr::GetPresetCount(kPresetAudio), 0);

    // The encoding of upload row 202, then of a row whose video level no preset has.
    CNotingWriter writer(mgr.seen);
    EXPECT_EQ(SelectTargetPresets(writer, 2, 128000, 7, 3), 1);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), 0);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetVideo), 1);
    // Audio moves on to row 1, while {7, 5} is in no row, so the lookup gives -1 and the selected
    // video row must still read 1 rather than -1.
    EXPECT_EQ(SelectTargetPresets(writer, 2, 256000, 7, 5), 1);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetAudio), 1);
    EXPECT_EQ(writer.GetSelectedPreset(kPresetVideo), 1);
}

// Descriptor numbers agreed between parent and child: the parent maps its pipe ends onto them
// while spawning, so the child needs no further message to find them.
constexpr int kReadyFd = 100;
constexpr int kReleaseFd = 101;

// The child half of the exclusive-hold check: holds the file until its parent lets go.
TEST(EncoderHoldChild, Hold)
{
    const char* path = std::getenv("VELMOR_HOLD_PATH");
    // In an ordinary run of the whole suite the variable is unset and this test skips itself; it
    // works only when spawned by the test below.
    if (!path) GTEST_SKIP();
    CFileStream held;
    const bool ok = held.Open(CStr(path), kOpenReadWrite | kOpenShareNone, false);
    const char mark = ok ? 'y' : 'n';
    if (write(kReadyFd, &mark, 1) != 1) std::_Exit(2);
    char ignored;
    // Blocks until end of file, which comes once every copy of the pipe's write end is closed.
    while (read(kReleaseFd, &ignored, 1) > 0) {
    }
    // Leaves at once without the test framework's shutdown; process exit closes the held file, and
    // the code tells the parent whether the open succeeded.
    std::_Exit(ok ? 0 : 1);
}

// A failed Open must leave the existing file as it was and give a message that depends on who
// holds the file.
TEST_F(EncoderMgr, OutputHeldElsewhereIsNotTouched)
{
    const CStr path = Path("held.wav");
    std::ofstream(m_dir / "held.wav") << "keep";

    // Another process holds the file without sharing.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child must not keep the parent's pipe ends. With its own copy of release[1] open, its
    // read would never reach end of file and waitpid would hang.
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addclose(&actions, release[1]);
    posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    posix_spawn_file_actions_adddup2(&actions, release[0], kReleaseFd);
    std::string exe = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=EncoderHoldChild.Hold";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VELMOR_HOLD_PATH=" + path.ToUtf8());
    std::vector<char*> envp;
    // These pointers go into the strings of env, so env must be complete first: adding a string
    // later could move them all.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, the read below returns 0 instead of blocking
    // if the child dies before it reports.
    close(ready[1]);
    close(release[0]);
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'y');

    CEncoderMgr mgr(true, false, false);
    mgr.SetOutputPath(path);
    // Starts with old text to show that Open replaces the message instead of adding to it.
    CStr error(u"old");
    EXPECT_EQ(mgr.Open(error, Stereo16(), CVideoFormat(), 0, -1.0), 0);
    EXPECT_EQ(error, CStr(u"Failed to open file: \r\n\r\n") + path +
                         u".  \r\n\r\nCheck that this file is not in use elsewhere on your computer.");
    // Four bytes are the length of "keep", so the failed Open did not truncate the file.
    EXPECT_EQ(fs::file_size(m_dir / "held.wav"), 4u);
    BlockPtr block = Block(Tone(0, 10, 2), 2);
    // After a failed Open a block is still accepted with 1, unlike a write after Close, which
    // gives 0.
    EXPECT_EQ(mgr.WriteSamples(block.get()), 1);

    // Lets the child go; waiting for its exit makes sure its hold has ended before this process
    // opens the same file.
    close(release[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The program's own use of the file is explained (held here by this process).
    CFileStream mine;
    ASSERT_TRUE(mine.Open(path, kOpenReadWrite | kOpenShareNone, false));
    // The hook fills in the reason and returns 1, and the message then ends with that reason in
    // place of the general advice.
    EncoderMgr_SetMediaInUseHook([](CStr& reason, const CStr&) {
        reason = u"in use in a mix";
        return 1;
    });
    EXPECT_EQ(mgr.Open(error, Stereo16(), CVideoFormat(), 0, -1.0), 0);
    // The hook is set through a free function and not on mgr, so it is cleared at once to keep it
    // from reaching later Open calls.
    EncoderMgr_SetMediaInUseHook(nullptr);
    EXPECT_EQ(error, CStr(u"Cannot render to file:   \r\n\r\n") + path +
                         u"                       \r\n\r\nas it is currently in use in a mix");

    // Without a path or a writer there is nothing to say.
    CEncoderMgr none(true, false, false);
    EXPECT_EQ(none.Open(error, Stereo16(), CVideoFormat(), 0, -1.0), 0);
    // The previous message was still in error, so Open clears it even when it has nothing to
    // report.
    EXPECT_TRUE(error.IsEmpty());
    none.SetOutputPath(Path("out.xyz"));
    EXPECT_EQ(none.Open(error, Stereo16(), CVideoFormat(), 0, -1.0), 0);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_FALSE(fs::exists(m_dir / "out.xyz"));
}

// Audio and video threads share one manager, each waiting for its turn, and the finished file is
// checked by tools, by chunk layout and sample by sample.
TEST_F(EncoderMgr, TwoProducersRenderAWav)
{
    const fs::path path = m_dir / "render.wav";
    CEncoderMgr mgr(true, true, false);
    mgr.SetOutputPath(CStr(path.c_str()));
    CMediaTags tags;
    tags.SetArtist(CStr(u"Band"));
    tags.SetTitle(CStr(u"Render"));
    mgr.SetTags(tags);
    CStr error;
    ASSERT_EQ(mgr.Open(error, Stereo16(), Video25(), 0, 2.0), 1);
    EXPECT_EQ(mgr.GetTags().GetToolName(), CStr(u"VelmorPC"));
    // The length tag comes from the 2.0 passed to Open; tags set by the caller did not include it.
    EXPECT_EQ(mgr.GetTags().GetLength(), 2.0);

    // 2205 frames are 0.05 s, so 40 blocks make 2.0 s, the same as the 50 video frames of 0.04 s.
    constexpr int32_t kBlock = 2205;
    constexpr int32_t kBlocks = 40;
    std::atomic<bool> audioLive{true}, videoLive{true};
    // The threads only count failures; the checks follow after both joins.
    std::atomic<int> audioFailures{0}, videoFailures{0};
    std::thread audio([&] {
        for (int32_t i = 0; i < kBlocks; ++i) {
            while (!mgr.CanWriteAudio(videoLive, i * 0.05)) std::this_thread::yield();
            BlockPtr block = Block(Tone(int64_t(i) * kBlock, kBlock, 2), 2);
            if (mgr.WriteSamples(block.get()) != 1) ++audioFailures;
        }
        // The null block ends audio inside the manager, then the flag tells the video loop; the
        // pacing test shows that either one is enough to let video through.
        mgr.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
        audioLive = false;
    });
    std::thread video([&] {
        for (int32_t i = 0; i < 50; ++i) {
            while (!mgr.CanWriteVideo(audioLive, i * 0.04)) std::this_thread::yield();
            FramePtr frame = Frame(i % 2 ? kPixelRgb32 : kPixelRgb24);
            // The WAV writer takes no pictures; only the timing sees them.
            if (mgr.WriteSamples(frame.get()) != 0) ++videoFailures;
        }
        mgr.WriteSamples(static_cast<CVideoBuffer*>(nullptr));
        videoLive = false;
    });
    audio.join();
    video.join();
    EXPECT_EQ(audioFailures, 0);
    EXPECT_EQ(videoFailures, 0);
    EXPECT_NEAR(mgr.GetWrittenDuration(), 2.0, 1e-9);
    EXPECT_EQ(mgr.Close(), 1);
    EXPECT_EQ(mgr.GetWrittenDuration(), 0.0);

    std::string out;
    for (const char* option : {"-c", "-r", "-b"})
        out += ToolOutput(std::string("soxi ") + option + " " + m_dir.Quoted("render.wav"));
    EXPECT_EQ(out, "2\n44100\n16\n");
    EXPECT_EQ(ToolOutput("soxi -D " + m_dir.Quoted("render.wav")), "2.000000\n");
    EXPECT_EQ(ToolOutput("ffprobe -v error -show_entries stream=channels,sample_rate,bits_per_sample:format=duration:"
                         "format_tags=artist,title -of default=nw=1 " +
                         m_dir.Quoted("render.wav")),
              "sample_rate=44100\nchannels=2\nbits_per_sample=16\nduration=2.000000\n"
              "TAG:artist=Band\nTAG:title=Render\n");
    const std::string layout = Layout(path);
    // The byte rate is 44100 * 4 = 176400. "Band" with its closing zero takes 5 bytes and "Render"
    // 7, both odd, so each gets one pad byte. Comparison stops before the ISFT chunk.
    EXPECT_EQ(layout.substr(0, layout.find("ISFT")),
              "RIFF fmt 1 2 44100 176400 4 16\nIART 5 pad=1 Band\nINAM 7 pad=1 Render\n");
    // 40 blocks * 2205 frames * 4 bytes = 352800.
    EXPECT_NE(layout.find("size 352800 first sample"), std::string::npos) << layout;

    CMediaTags read;
    // Each block's tone began at the position where the one before it ended, so the file must
    // equal one unbroken tone of 88200 frames.
    EXPECT_EQ(ReadBack(path, &read), Tone(0, kBlock * kBlocks, 2));
    EXPECT_EQ(read.GetArtist(), CStr(u"Band"));
    EXPECT_EQ(read.GetTitle(), CStr(u"Render"));
    EXPECT_EQ(read.GetLength(), 2.0);
    EXPECT_EQ(read.GetToolName(), CStr(u"VelmorPC"));
}
