// The simple player over media made by sox and ffmpeg, its sound taken from the null
// device's tap and its pictures from the view, against ffmpeg's own decode; the clock in
// test mode drives what plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "SimplePlayerHarness.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "analysis/MediaFile.h"
#include "engine/VideoView.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/VideoBuffer.h"
#include "platform/audio/AudioTap.h"
#include "platform/dialogs/ScriptedDialogHost.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

struct FrameRelease {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, FrameRelease>;

// PSNR in dB of our RGB32 frame against ffmpeg's BGRA bytes of the same size.
double Psnr(const CVideoBuffer& frame, const std::vector<uint8_t>& bgra)
{
    const int32_t w = frame.GetWidth(), h = frame.GetHeight();
    if (bgra.size() != size_t(w) * size_t(h) * 4) return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t row = frame.IsTopDown() ? y : h - 1 - y;
        const uint8_t* ours = frame.GetPlane(0) + size_t(row) * size_t(frame.GetPitch(0));
        const uint8_t* theirs = bgra.data() + size_t(y) * size_t(w) * 4;
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(ours[4 * x + c]) - double(theirs[4 * x + c]);
                sum += d * d;
            }
    }
    const double mse = sum / (double(w) * h * 3);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class SimplePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "splayer-", cache));
        ASSERT_TRUE(services.started);
        root.SetPlacement(CRectV(0, 0, 320, 240));
        view = std::make_unique<CVideoView>(&root);
        AudioOut_SetTap(&tap);
    }
    void TearDown() override
    {
        if (ctrl) {
            ctrl->player.Close();
            ctrl->Release();
        }
        view.reset();
        EngineTest_Stop();
    }

    CSimplePlayer& Open(const fs::path& file)
    {
        ctrl = new SimplePlayerCtrl(view.get());
        opened = ctrl->player.Open(CStr(file.c_str()));
        return ctrl->player;
    }

    // The clock moves in 10 ms steps, each after the audio thread has written ahead of
    // it (so the device never runs dry), or as the threads have had a moment.
    void Play(double seconds, bool keepAhead)
    {
        CSimplePlayer& player = ctrl->player;
        const double start = player.GetPosition();
        for (int i = 0; i < int(std::lround(seconds * 100)); ++i) {
            if (keepAhead) {
                const double due = std::min(start + i * 0.01 + 0.05, player.GetDuration());
                test::WaitFor([&] { return player.GetPosition() >= due - 1e-9 || !player.IsPlaying(); }, 300);
                // At the end the thread is given the moment a real clock would give it.
                if (due >= player.GetDuration()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            SysTimer_TestStep(10);
        }
    }
    void Idle(double seconds)
    {
        for (int i = 0; i < int(std::lround(seconds * 100)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            SysTimer_TestStep(10);
        }
    }

    FrameRef Front() { return FrameRef(view->GetFrontFrame()); }

    // A moving test picture of 160 x 120 at 25 frames a second, with a tone when asked.
    fs::path Clip(const std::string& name, double seconds, bool tone)
    {
        const fs::path path = dir / name;
        std::ostringstream args;
        args << "-f lavfi -i testsrc2=s=160x120:r=25:d=" << seconds;
        if (tone) args << " -f lavfi -i sine=f=440:d=" << seconds;
        args << " -c:v mjpeg -q:v 2 -pix_fmt yuvj420p";
        if (tone) args << " -c:a pcm_s16le -shortest";
        args << " '" << path.string() << "'";
        EXPECT_TRUE(Ffmpeg(args.str()));
        return path;
    }
    // ffmpeg's decode of picture n as BGRA bytes.
    std::vector<uint8_t> Picture(const fs::path& clip, int n)
    {
        const fs::path out = dir / "picture.raw";
        EXPECT_TRUE(Ffmpeg("-i '" + clip.string() + "' -vf \"select=eq(n\\," + std::to_string(n) +
                           ")\" -frames:v 1 -f rawvideo -pix_fmt bgra '" + out.string() + "'"));
        return ReadBytes(out);
    }

    ScriptedDialogHost dialogs;
    fs::path cache;
    ToolDir dir;
    ViewServices services;
    CGrob root{nullptr, false};
    std::unique_ptr<CVideoView> view;
    CMemoryAudioTap tap;
    SimplePlayerCtrl* ctrl = nullptr;
    int opened = 0;
};

int64_t FirstSound(const std::vector<int16_t>& samples, int64_t from = 0)
{
    for (int64_t i = from * 2; i < int64_t(samples.size()); ++i)
        if (samples[size_t(i)] != 0) return i / 2;
    return -1;
}

}  // namespace

// A WAV plays out of the device as ffmpeg's 16-bit decode of it, sample for sample, and
// the position follows the frames written.
TEST_F(SimplePlayerTest, ToneComesOutAsFfmpegDecodesItAndThePositionFollows)
{
    const fs::path wav = dir / "tone.wav";
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 1.0 sine 440 sine 660 vol 0.6"));
    const fs::path raw = dir / "tone.raw";
    ASSERT_TRUE(Ffmpeg("-i '" + wav.string() + "' -f s16le -acodec pcm_s16le '" + raw.string() + "'"));
    const std::vector<uint8_t> bytes = ReadBytes(raw);
    std::vector<int16_t> reference(bytes.size() / 2);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 2);

    CSimplePlayer& player = Open(wav);
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(player.HasAudio());
    EXPECT_FALSE(player.HasVideo());
    EXPECT_FALSE(Front()) << "sound only shows no picture";
    Play(0.5, true);
    const double position = player.GetPosition();
    EXPECT_GE(position, 0.5 - 0.02);
    EXPECT_LE(position, 0.5 + double(kAudioIOFrames) / 44100.0 + 0.1) << "the position is what was written";
    Play(0.8, true);
    Idle(0.3);
    EXPECT_FALSE(player.IsPlaying()) << "the end of the file";

    const auto& played = tap.GetSamples();
    const int64_t ours = FirstSound(played), theirs = FirstSound(reference);
    ASSERT_GE(ours, 0);
    ASSERT_GE(theirs, 0);
    const int64_t frames = int64_t(reference.size() / 2) - theirs;
    ASSERT_GE(int64_t(played.size() / 2) - ours, frames) << "the whole tone played";
    int64_t wrong = 0;
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            wrong += std::abs(int(played[size_t(2 * (ours + f) + c)]) - int(reference[size_t(2 * (theirs + f) + c)])) > 1;
    EXPECT_EQ(wrong, 0) << "of " << frames << " frames";
    // Nothing but silence after the end.
    EXPECT_EQ(FirstSound(played, ours + frames), -1);
}

// Volume 50 and pan fully left, measured by sox on the device's WAV; a pause feeds
// silence and holds the position.
TEST_F(SimplePlayerTest, VolumeAndPanMeasuredBySoxAndPauseIsSilentAndStill)
{
    const fs::path wav = dir / "tone.wav";
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 3.0 sine 440 vol 0.5"));
    const fs::path out = dir / "played.wav";
    CWavAudioTap file;
    ASSERT_TRUE(file.Open(out.string()));
    AudioOut_SetTap(&file);

    CSimplePlayer& player = Open(wav);
    ASSERT_EQ(opened, 1);
    player.SetVolume(50.0f);
    player.SetPan(-100.0f);
    Play(0.8, true);
    player.Pause();
    // The moment a real clock would give the audio thread to see the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double held = player.GetPosition();
    Idle(0.2);  // what was written ahead drains
    const double drained = player.GetPosition();
    EXPECT_NEAR(drained, held, double(kAudioIOFrames) / 44100.0) << "at most the block in hand";
    Idle(0.8);
    EXPECT_EQ(player.GetPosition(), drained) << "paused, the position stands";
    EXPECT_TRUE(player.IsPaused());
    EXPECT_FALSE(player.IsPlaying());
    AudioOut_SetTap(&tap);
    ASSERT_TRUE(file.Close());

    auto stat = [&](const std::string& trim, int channel, const std::string& what) {
        const std::string text = ToolOutput("sox '" + out.string() + "' -n " + trim + " remix " +
                                            std::to_string(channel) + " stat 2>&1");
        const size_t at = text.find(what);
        return at == std::string::npos ? -1.0 : std::stod(text.substr(text.find(':', at) + 1));
    };
    // The tone's RMS is 0.5 / sqrt(2); half of it on the left, nothing on the right.
    EXPECT_NEAR(stat("trim 0.2 0.4", 1, "RMS     amplitude"), 0.25 / std::sqrt(2.0), 0.005);
    EXPECT_EQ(stat("trim 0.2 0.4", 2, "Maximum amplitude"), 0.0);
    EXPECT_EQ(stat("trim -0.6", 1, "Maximum amplitude"), 0.0) << "silence while paused";
}

// A seek that reaches the audio thread after a resume, while the paused player's ring is
// full of silence (the device's clock stood still), plays on from its target.
TEST_F(SimplePlayerTest, ASeekRightAfterAResumePlaysOnFromItsTarget)
{
    const fs::path wav = dir / "tone.wav";
    ASSERT_TRUE(RunTool("sox -D -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 3.0 sine 440 vol 0.5"));
    CSimplePlayer& player = Open(wav);
    ASSERT_EQ(opened, 1);
    Play(0.3, true);
    player.Pause();
    // Paused ticks fill the ring with silence while the clock stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    player.Play();
    player.SetPosition(1.0);
    const bool moved = test::WaitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        SysTimer_TestStep(10);
        return player.GetPosition() > 1.2;
    }, 5000);
    EXPECT_TRUE(moved) << player.GetPosition();
}

// A seek while paused shows the picture at the target, as ffmpeg decodes it, and plays
// nothing; the position reads the target at once.
TEST_F(SimplePlayerTest, SeekWhilePausedShowsTheTargetPictureWithoutSound)
{
    const fs::path clip = Clip("clip.avi", 3.0, true);
    CSimplePlayer& player = Open(clip);
    ASSERT_EQ(opened, 1);
    ASSERT_TRUE(player.HasAudio() && player.HasVideo());
    player.Pause();
    Idle(0.7);
    tap.Clear();
    const double target = 1.5;
    player.SetPosition(target);
    EXPECT_DOUBLE_EQ(player.GetPosition(), target);
    ASSERT_TRUE(test::WaitFor([&] {
        FrameRef frame = Front();
        return frame && frame->GetStartTime() <= target + 1e-6 && frame->GetEndTime() > target;
    }, 20000));
    Idle(0.3);
    EXPECT_EQ(FirstSound(tap.GetSamples()), -1) << "no sound while paused";
    EXPECT_DOUBLE_EQ(player.GetPosition(), target);
    EXPECT_TRUE(player.IsPaused());

    FrameRef frame = Front();
    ASSERT_TRUE(frame);
    const int n = int(std::lround(frame->GetStartTime() * 25.0));
    EXPECT_EQ(n, 37);
    EXPECT_GT(Psnr(*frame, Picture(clip, n)), 35.0);
    EXPECT_LT(Psnr(*frame, Picture(clip, n + 5)), 35.0) << "the test picture moves";
}

// Without sound the picture follows the clock; a file of neither kind does not open.
TEST_F(SimplePlayerTest, VideoWithoutSoundFollowsTheClockAndJunkFailsToOpen)
{
    const fs::path clip = Clip("silent.avi", 2.0, false);
    CSimplePlayer& player = Open(clip);
    ASSERT_EQ(opened, 1);
    EXPECT_FALSE(player.HasAudio());
    ASSERT_TRUE(player.HasVideo());
    ASSERT_TRUE(test::WaitFor([&] { return Front() != nullptr; }, 20000));
    player.Play();
    Play(0.6, false);
    ASSERT_TRUE(test::WaitFor([&] {
        FrameRef frame = Front();
        return frame && frame->GetStartTime() >= 0.5;
    }, 20000));
    EXPECT_NEAR(player.GetPosition(), 0.6, 0.021);
    FrameRef frame = Front();
    EXPECT_LE(frame->GetStartTime(), player.GetPosition() + 1e-6) << "no picture before its time";
    EXPECT_GT(Psnr(*frame, Picture(clip, int(std::lround(frame->GetStartTime() * 25.0)))), 35.0);
    player.Close();

    const fs::path junk = dir / "junk.avi";
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919u >> 3);
    WriteBytes(junk, noise);
    EXPECT_EQ(player.Open(CStr(junk.c_str())), 0);
    EXPECT_EQ(player.Open(CStr((dir / "missing.avi").c_str())), 0);
    EXPECT_EQ(player.GetThreadCount(), 0);
    EXPECT_FALSE(Front());
}

// A still of 2 s advances 0.05 s a tick to its end, and starts over with repeat.
TEST_F(SimplePlayerTest, StillPlaysInTwentiethsAndRepeats)
{
    const fs::path png = dir / "still.png";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc2=s=64x48 -frames:v 1 '" + png.string() + "'"));
    CMediaFile* media = CMediaFile::Lookup(CStr(png.c_str()));
    ASSERT_TRUE(media);
    media->SetStoredDuration(2.0);
    CSimplePlayer& player = Open(png);
    ASSERT_EQ(opened, 1);
    ASSERT_TRUE(player.HasStill());
    std::set<int64_t> steps;
    bool whole = true;
    ASSERT_TRUE(test::WaitFor([&] {
        const double p = player.GetPosition();
        const double twentieths = p / 0.05;
        whole = whole && std::fabs(twentieths - std::round(twentieths)) < 1e-6;
        steps.insert(std::llround(twentieths));
        return p >= 2.0;
    }, 20000));
    EXPECT_TRUE(whole) << "positions are whole steps";
    EXPECT_GT(steps.size(), 20u);
    ASSERT_TRUE(Front());
    EXPECT_EQ(Front()->GetWidth(), 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(player.GetPosition(), 2.0) << "held at the end";
    EXPECT_FALSE(player.IsPlaying());
    player.SetRepeat(true);
    EXPECT_TRUE(test::WaitFor([&] { return player.GetPosition() < 1.0; }, 5000)) << "starts over";
    media->Release();
}

// With repeat, a clip with sound starts over with picture and sound together.
TEST_F(SimplePlayerTest, RepeatRewindsPictureAndSoundTogether)
{
    const fs::path clip = Clip("short.avi", 1.0, true);
    CSimplePlayer& player = Open(clip);
    ASSERT_EQ(opened, 1);
    player.SetRepeat(true);
    Play(1.6, false);
    const double position = player.GetPosition();
    EXPECT_LT(position, 0.9) << "started over";
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(test::WaitFor([&] {
        FrameRef frame = Front();
        const double now = player.GetPosition();
        return frame && frame->GetStartTime() <= now + 1e-6 && now - frame->GetStartTime() < 0.25;
    }, 20000)) << "the picture follows the rewound sound";
}

// The stored record is loaded through the setters: a damaged one cannot set an unbounded
// gain.
TEST_F(SimplePlayerTest, SettingsRecordRoundTripsAndDamagedValuesStayBounded)
{
    struct Case {
        float volume, maximum, pan;
        float wantVolume, wantMaximum, wantPan;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {80.0f, 300.0f, -20.0f, 80.0f, 300.0f, -20.0f},
        {500.0f, 300.0f, 0.0f, 300.0f, 300.0f, 0.0f},
        {nan, nan, nan, 100.0f, 200.0f, 0.0f},
        {-5.0f, -10.0f, -300.0f, 0.0f, 0.0f, -100.0f},
        {1e30f, 1e30f, 1e30f, 2000.0f, 2000.0f, 100.0f},
        {inf, inf, -inf, 100.0f, 200.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CBinArchive out;
        out.OpenMemoryWrite(64);
        {
            // Written raw, as a damaged file would hold them.
            CArchiveChunk chunk(out);
            out.WriteFloat(c.volume);
            out.WriteFloat(c.maximum);
            out.WriteFloat(c.pan);
            chunk.End();
        }
        CBinArchive in;
        in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
        CSimplePlayer reader(nullptr, nullptr);
        EXPECT_EQ(reader.Serialize(in), 1);
        EXPECT_FLOAT_EQ(reader.GetVolume(), c.wantVolume) << c.volume;
        EXPECT_FLOAT_EQ(reader.GetMaxVolume(), c.wantMaximum) << c.maximum;
        EXPECT_FLOAT_EQ(reader.GetPan(), c.wantPan) << c.pan;
        // What it holds now writes and reads back the same.
        CBinArchive again;
        again.OpenMemoryWrite(64);
        reader.Serialize(again);
        CBinArchive back;
        back.OpenMemoryRead(again.GetBuffer(), size_t(again.GetLength()));
        CSimplePlayer copy(nullptr, nullptr);
        copy.Serialize(back);
        EXPECT_EQ(copy.GetVolume(), reader.GetVolume());
        EXPECT_EQ(copy.GetMaxVolume(), reader.GetMaxVolume());
        EXPECT_EQ(copy.GetPan(), reader.GetPan());
    }
    // A short record throws the archive's short read.
    CBinArchive out;
    out.OpenMemoryWrite(64);
    {
        CArchiveChunk chunk(out);
        out.WriteFloat(1.0f);
    }
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    CSimplePlayer reader(nullptr, nullptr);
    EXPECT_THROW(reader.Serialize(in), CExcptFile);
}

}  // namespace velmor
