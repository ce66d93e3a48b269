#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "StretchAudio.h"
#include "analysis/SoloMarks.h"
#include "analysis/SyntMgr.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"

using namespace velmor;

namespace {

// A generated signal with the segment marks our analyser finds in it.
struct Media {
    explicit Media(test::Stereo signal) : s(std::move(signal))
    {
        EXPECT_TRUE(CSoloMarks::Create(marks, 44100));
        const std::vector<int16_t> pcm = test::Pcm16(s);
        EXPECT_TRUE(marks->AddSamples(int64_t(pcm.size()) * 2, pcm.data()));
        EXPECT_TRUE(marks->Finish());
    }
    test::Stereo s;
    std::unique_ptr<CSoloMarks> marks;
};

// Plays the media through the manager as the mixer does, from start until inputFrames
// source frames were taken: take what is ready, else ask, read and feed.
test::Stereo Play(CSyntMgr& mgr, const Media& media, int32_t engine, float tempo, float percent, int32_t start,
                  int32_t inputFrames)
{
    SyntContext context{engine, 0, &media.marks, 0, int32_t(media.s.size()), start, start + 6250};
    mgr.UpdateContext(&context);
    test::Stereo out;
    test::Block dest(65536);
    for (int round = 0; round < 100000; ++round) {
        dest->SetRange(0, 0);
        const int32_t n = mgr.ReadOutput(dest.b, 6250);
        out.left.insert(out.left.end(), dest->GetPlaneFloat(0), dest->GetPlaneFloat(0) + n);
        out.right.insert(out.right.end(), dest->GetPlaneFloat(1), dest->GetPlaneFloat(1) + n);
        if (n > 0) continue;
        if (mgr.GetBufferedFrames() - start >= inputFrames) break;
        const int32_t want = mgr.SetPitch(percent, tempo);
        test::Block feed(std::max(want, 1));
        test::Append(*feed, media.s, mgr.GetBufferedFrames(), want);
        mgr.Process(*feed);
    }
    return out;
}

int ResetLines()
{
    CStr text;
    Log_ReadText(text, 2, Log_GetSize());
    const std::u16string lines(text.GetString(), size_t(text.GetLength()));
    int count = 0;
    for (size_t at = lines.find(u"ZPlane Reset"); at != std::u16string::npos; at = lines.find(u"ZPlane Reset", at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(SyntMgr, PitchPercent)
{
    const struct {
        float percent, pitch;
    } cases[] = {{-3, 0.5f}, {0, 0.5f}, {25, 0.75f}, {49, 0.99f}, {50, 1.0f}, {75, 1.5f}, {99, 1.98f}, {100, 2.0f}, {120, 2.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CSyntMgr::PitchFromPercent(c.percent), c.pitch) << c.percent;
}

TEST(SyntMgr, ResetsOnceForEachDiscontinuity)
{
    ASSERT_TRUE(SysInfo_Init());
    ASSERT_TRUE(Log_Init(true, 9, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    const Media media(test::Sine(440, 44100));
    CSyntMgr mgr;
    SyntContext item{2, 0, &media.marks, 0, 44100, 0, 6250};
    const struct {
        int32_t engine, reverse, start, end;
        bool reset;
    } steps[] = {
        {2, 0, 0, 6250, true},          // first context
        {2, 0, 6250, 12500, false},     // contiguous
        {2, 0, 12500, 18750, false},
        {2, 0, 30000, 36250, true},     // a jump
        {2, 0, 36250, 42500, false},
        {2, 1, 42500, 36250, true},     // turning round
        {2, 1, 36250, 30000, false},
        {3, 1, 30000, 23750, true},     // another engine
        {3, 1, 23750, 17500, false},
        {2, 1, 17500, 11250, true},
        {3, 1, 11250, 5000, true},
    };
    const CLibStretcher* library = nullptr;
    int resets = 0;
    for (const auto& s : steps) {
        item.engine = s.engine;
        item.reverse = s.reverse;
        item.blockStart = s.start;
        item.blockEnd = s.end;
        EXPECT_EQ(mgr.UpdateContext(&item), s.reset) << s.start;
        resets += s.reset;
        EXPECT_EQ(ResetLines(), resets) << s.start;
        // The library stretcher is made once and kept across engine changes.
        if (s.engine == 3 && !library) library = mgr.GetLibStretcher();
        EXPECT_EQ(mgr.GetLibStretcher(), library);
    }
    EXPECT_NE(library, nullptr);
    // Another record is another item: a reset even at the same position.
    SyntContext other = item;
    other.blockStart = item.blockEnd;
    EXPECT_TRUE(mgr.UpdateContext(&other));
    EXPECT_TRUE(mgr.UpdateContext(nullptr));
    Log_Kill();

    // Reversed soloist positions are mirrored over the media range.
    SyntContext back{2, 1, &media.marks, 1000, 44100, 44100, 40000};
    mgr.UpdateContext(&back);
    EXPECT_EQ(mgr.GetBufferedFrames(), 1000 + 44100 - mgr.GetSoloist()->GetConsumed());
    EXPECT_LE(mgr.GetSoloist()->GetConsumed(), 1000);
}

TEST(SyntMgr, ResamplerClampsTheTempoAndFeeds2048)
{
    const Media media(test::Sine(100, 44100));
    CSyntMgr mgr;
    SyntContext item{0, 0, &media.marks, 0, 44100, 0, 6250};
    mgr.UpdateContext(&item);
    EXPECT_EQ(mgr.SetPitch(50, 12.0f), 2048);
    test::Block feed(2048);
    test::Append(*feed, media.s, 0, 2048);
    mgr.Process(*feed);
    // Rate 10: one output frame per ten source frames.
    EXPECT_NEAR(mgr.ReadOutput(nullptr, 1 << 20), 205, 1);
    EXPECT_EQ(mgr.GetBufferedFrames(), 2048);
    EXPECT_EQ(mgr.ReadOutput(nullptr, 1 << 20), 0);
}

TEST(SyntMgr, OutputLengthFollowsTheTempo)
{
    const Media media(test::Sine(440, 10 * 44100));
    const int32_t input = 8 * 44100;
    const struct {
        int32_t engine;
        float tempo;
    } cases[] = {{0, 1.25f}, {2, 1.25f}, {3, 1.25f}, {2, 0.5f}, {3, 0.5f}, {2, 2.0f}, {3, 2.0f}};
    for (const auto& c : cases) {
        CSyntMgr mgr;
        const test::Stereo out = Play(mgr, media, c.engine, c.tempo, 50, 0, input);
        // What an engine still holds at the end is at most a few thousand frames.
        const double expected = input / c.tempo;
        EXPECT_NEAR(double(out.size()), expected, 0.025 * expected) << c.engine << " at " << c.tempo;
        EXPECT_GE(mgr.GetBufferedFrames(), input);
    }
}

TEST(SyntMgr, PitchOfAToneThroughEachEngine)
{
    const struct {
        int32_t engine;
        double hz;
        float tempo, percent;
        double expected;
    } cases[] = {
        {3, 440, 1.5f, 50, 440},   // the library keeps the pitch at another tempo
        {2, 440, 1.5f, 50, 440},   // so does the soloist
        {3, 440, 1.0f, 75, 660},   // pitch 75 % is a fifth up
        {2, 440, 1.0f, 75, 660},
        {2, 440, 0.8f, 25, 330},
        {0, 1000, 1.25f, 50, 1250},  // the resampler's pitch follows its rate
    };
    for (const auto& c : cases) {
        const Media media(test::Sine(c.hz, 4 * 44100));
        CSyntMgr mgr;
        const test::Stereo out = Play(mgr, media, c.engine, c.tempo, c.percent, 0, 3 * 44100);
        ASSERT_GT(out.size(), size_t(44100)) << c.engine;
        const size_t from = 8192, to = out.size() - 8192;
        EXPECT_NEAR(test::ZeroCrossingHz(out.left, from, to), c.expected, 0.01 * c.expected)
            << c.engine << " " << c.percent;
        const std::vector<float> middle(out.left.begin() + long(from), out.left.begin() + long(to));
        EXPECT_NEAR(test::SoxStat(middle, "Rough   frequency"), c.expected, 0.02 * c.expected)
            << c.engine << " " << c.percent;
    }
}

TEST(SyntMgr, LibraryOutputStartsAtTheBlockStart)
{
    // Silence, then a tone from frame 30000: after a reset at frame start the tone comes
    // out at (30000 - start) / tempo. The stretcher's own delay is about 1000 frames; at
    // another tempo its window smears the onset by a few hundred.
    test::Stereo signal = test::Sine(500, 80000);
    for (size_t i = 0; i < 30000; ++i) signal.left[i] = signal.right[i] = 0.0f;
    const Media media(signal);
    const struct {
        int32_t start;
        float tempo;
        double slack;
    } cases[] = {{0, 1.0f, 16}, {0, 2.0f, 400}, {0, 0.5f, 400}, {10000, 1.0f, 16}};
    for (const auto& c : cases) {
        CSyntMgr mgr;
        const test::Stereo out = Play(mgr, media, 3, c.tempo, 50, c.start, 60000);
        size_t onset = 0;
        while (onset < out.size() && std::fabs(out.left[onset]) < 0.25f) ++onset;
        EXPECT_NEAR(double(onset), (30000 - c.start) / c.tempo, c.slack) << c.start << " at " << c.tempo;
    }
}
