/*
 * Checks a meter that takes the RMS of every 2000 samples per channel, scales it so that full
 * scale reads 240, and shows the oldest entry of a short history. Samples come in as float planes
 * or audio buffers, in pieces that need not line up with blocks, so a partial block waits inside
 * the meter for the next call. The tests cover the history length, the exact sample at which a
 * level appears, agreement with sox, and reading from one thread while another feeds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "StretchAudio.h"
#include "analysis/LevelMeter.h"

using namespace velmor;

namespace {

// Holds the reference that comes with new and releases it at the end of the scope. Don't copy one:
// both copies would release the same meter.
struct Meter {
    Meter(int32_t channels, int32_t delay) : m(new CLevelMeter(channels, 44100, delay)) {}
    ~Meter() { m->Release(); }
    CLevelMeter* operator->() const { return m; }
    CLevelMeter* m;
};

// All channels point at the same plane. A constant v has RMS |v|, so it should read 240 * |v|,
// such as 120 for 0.5.
void FeedConstant(CLevelMeter& meter, int32_t channels, float value, int32_t frames)
{
    std::vector<float> plane(size_t(frames), value);
    std::vector<const float*> planes(size_t(channels), plane.data());
    meter.AddPlanes(planes.data(), channels, frames);
}

}  // namespace

TEST(LevelMeter, HistoryLengthFollowsTheDelay)
{
    // The counts fit (delay + 1000) / 2000 in whole numbers, but at least 1: 4999 gives 2, 5000
    // gives 3, and 0 or -20 still gives 1.
    const struct {
        int32_t delay, entries;
    } cases[] = {{6250, 3}, {5000, 3}, {4999, 2}, {999, 1}, {1000, 1}, {0, 1}, {-20, 1}, {2999, 1}, {3000, 2}};
    for (const auto& c : cases) {
        Meter meter(2, c.delay);
        EXPECT_EQ(meter->GetHistoryLength(), c.entries) << c.delay;
    }
}

TEST(LevelMeter, BlocksOf2000AndTheDelayedOldestEntry)
{
    // Delay 0: one entry. 1999 samples complete nothing, the 2000th does.
    Meter now(2, 0);
    FeedConstant(*now.m, 2, -1.0f, 1999);
    EXPECT_EQ(now->GetLevel(0), 0.0f);
    FeedConstant(*now.m, 2, -1.0f, 1);
    EXPECT_EQ(now->GetLevel(0), 240.0f);
    EXPECT_EQ(now->GetLevel(1), 240.0f);
    // Channels outside the meter's two read as 0.
    EXPECT_EQ(now->GetLevel(2), 0.0f);
    EXPECT_EQ(now->GetLevel(-1), 0.0f);

    // Delay 6250: a full-scale square shows once three blocks are measured, from an
    // AudioBuffer whose window starts inside the storage.
    Meter late(2, 6250);
    test::Block block(8000);
    std::vector<float> square(8000);
    // Every sample is 1 or -1, so any block of this square has an RMS of exactly 1, wherever it
    // starts.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 ? 1.0f : -1.0f;
    const float* planes[2] = {square.data(), square.data()};
    block->AppendFloat(planes, 2, 8000);
    block->SetRange(100, 5999);
    late->AddBuffer(*block);  // two blocks and 1999 samples
    // Only two of the three history entries are filled, so the oldest is still 0.
    EXPECT_EQ(late->GetLevel(0), 0.0f);
    // 6099 is 100 + 5999, the sample just past the window; it completes the third block.
    late->AddSamples(*block, 6099, 1);
    EXPECT_EQ(late->GetLevel(0), 240.0f);
    EXPECT_EQ(late->GetLevel(1), 240.0f);

    // Clear shows 0 at once and drops the partial block.
    FeedConstant(*late.m, 2, 0.5f, 1500);
    late->Clear();
    EXPECT_EQ(late->GetLevel(0), 0.0f);
    // Had the 1500 samples survived Clear, 1500 + 5999 would complete three blocks and a level
    // would already show.
    FeedConstant(*late.m, 2, 0.5f, 3 * 2000 - 1);
    EXPECT_EQ(late->GetLevel(0), 0.0f);
    FeedConstant(*late.m, 2, 0.5f, 1);
    EXPECT_FLOAT_EQ(late->GetLevel(0), 120.0f);
}

TEST(LevelMeter, ChannelRmsMatchesSox)
{
    // A sine on the left, noise on the right, written by sox as float samples; each
    // block's level is the RMS sox's stat measures over the same 2000 samples.
    ToolDir dir;
    ASSERT_TRUE(RunTool("sox -r 44100 -c 2 -n -e floating-point -b 32 " + dir.Quoted("tone.wav") +
                        " synth 6000s sine 317 whitenoise vol 0.6 2>/dev/null"));
    const std::vector<uint8_t> raw = [&] {
        // EXPECT, because ASSERT returns without a value and can't be used in a lambda that
        // returns one.
        EXPECT_TRUE(RunTool("sox " + dir.Quoted("tone.wav") + " -t raw " + dir.Quoted("tone.f32")));
        return ReadBytes(dir / "tone.f32");
    }();
    ASSERT_EQ(raw.size(), size_t(6000 * 2 * 4));
    const auto* interleaved = reinterpret_cast<const float*>(raw.data());
    std::vector<float> left(6000), right(6000);
    for (size_t i = 0; i < 6000; ++i) {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
    Meter meter(2, 0);
    const float* planes[2] = {left.data(), right.data()};
    // Uneven pieces: partial blocks carry over.
    for (int32_t at = 0, piece = 7; at < 6000; at += piece, piece = piece * 3 % 1013 + 1) {
        const int32_t n = std::min(piece, 6000 - at);
        const float* from[2] = {planes[0] + at, planes[1] + at};
        meter->AddPlanes(from, 2, n);
        // A piece is at most 1013 samples, so it ends one block at most. The seventh runs from
        // 1714 to 2116: the quotient goes from 0 to 1, and block 0 is compared.
        if ((at + n) / 2000 != at / 2000) {
            const int32_t block = (at + n) / 2000 - 1;
            for (int channel = 1; channel <= 2; ++channel) {
                const std::string stat = ToolOutput("sox " + dir.Quoted("tone.wav") + " -n trim " +
                                                    std::to_string(block * 2000) + "s 2000s remix " +
                                                    std::to_string(channel) + " stat 2>&1");
                const size_t label = stat.find("RMS     amplitude:");
                ASSERT_NE(label, std::string::npos);
                // 18 is the length of the label; atof skips the blanks before the number.
                const double rms = std::atof(stat.c_str() + label + 18);
                EXPECT_NEAR(meter->GetLevel(channel - 1) / 240.0, rms, 2e-6) << block << " " << channel;
            }
        }
    }
}

TEST(LevelMeter, ReaderNeverSeesATornEntry)
{
    // Every block carries one value on all 32 channels; an entry mixing two blocks would
    // show different levels across its channels.
    Meter meter(32, 6250);
    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0}, torn{0};
    std::thread reader([&] {
        float levels[32];
        while (!done.load()) {
            // One call fetches all channels. Separate GetLevel calls could rightly straddle a new
            // block and differ.
            meter->ReadOldest(levels, 32);
            for (int c = 1; c < 32; ++c)
                if (levels[c] != levels[0]) {
                    ++torn;
                    break;
                }
            ++reads;
        }
    });
    std::mt19937 random(3);
    std::vector<float> plane(4000);
    std::vector<const float*> planes(32, plane.data());
    int32_t inBlock = 0, block = 0;
    for (int round = 0; round < 5000; ++round) {
        const int32_t n = int32_t(random() % 3000) + 1;
        for (int32_t i = 0; i < n; ++i) {
            // Neighbouring blocks always differ and none is 0: the values run from 1/128 to
            // 97/128, then start over.
            plane[size_t(i)] = float(block % 97 + 1) / 128.0f;
            if (++inBlock == 2000) {
                inBlock = 0;
                ++block;
            }
        }
        meter->AddPlanes(planes.data(), 32, n);
        if (round % 500 == 0) {
            meter->Clear();
            inBlock = 0;  // the partial block is dropped
        }
    }
    done = true;
    // The reader uses the meter and counters by reference, so it must end before they are checked
    // or destroyed.
    reader.join();
    // Without a single read, the torn count of 0 would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}
