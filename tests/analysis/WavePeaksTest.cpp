/*
 * Checks the peak records that CWavePeaks makes from interleaved 16-bit stereo sound: one record
 * of four signed bytes, a maximum and a minimum per channel, for each 441 frames (10 ms at 44100
 * Hz). Samples go in through Feed as raw bytes, and the base records are compared with sox or with
 * values worked out by hand. BuildLevels runs once the sound is in and before levels are read,
 * chosen or stored. The drawing test needs the base records alone, so it never builds levels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/WavePeaks.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "TestAudio.h"

using namespace velmor;

namespace {

void Feed(CWavePeaks& peaks, const std::vector<int16_t>& pcm, size_t blockFrames)
{
    // Positions count samples, two to a frame, so a block never splits a left/right pair. The last
    // block may be shorter, and a block size beyond the data gives a single call.
    for (size_t at = 0; at < pcm.size(); at += 2 * blockFrames) {
        const size_t n = std::min(2 * blockFrames, pcm.size() - at);
        peaks.AddPcmBytes(reinterpret_cast<const uint8_t*>(pcm.data() + at), int64_t(n) * 2);
    }
}

bool Same(const std::vector<WavePeak>& a, const std::vector<WavePeak>& b)
{
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const WavePeak& x, const WavePeak& y) {
               return x.maxLeft == y.maxLeft && x.minLeft == y.minLeft && x.maxRight == y.maxRight &&
                      x.minRight == y.minRight;
           });
}

// "Maximum amplitude" and "Minimum amplitude" of sox's stat over one channel of a range.
std::pair<double, double> SoxExtremes(const std::string& synth, int64_t first, int64_t frames, int channel)
{
    // The "s" suffix makes trim count samples instead of seconds, remix numbers channels from 1,
    // and stat prints to stderr, hence the redirection.
    const std::string command = "sox -r 44100 -c 2 -n -n " + synth + " trim " + std::to_string(first) + "s " +
                                std::to_string(frames) + "s remix " + std::to_string(channel) + " stat 2>&1";
    // 2 lies outside sox's range of -1 to 1. If no maximum is read, the caller expects 65536 >> 8
    // = 256, which no signed byte comes near, so the test fails.
    double hi = 2, lo = 2;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {hi, lo};
    char line[256];
    while (fgets(line, sizeof line, pipe)) {
        sscanf(line, "Maximum amplitude: %lf", &hi);
        sscanf(line, "Minimum amplitude: %lf", &lo);
    }
    pclose(pipe);
    return {hi, lo};
}

}  // namespace

TEST(WavePeaks, RecordsDoNotDependOnTheBlocksAndMatchSox)
{
    const std::string synth = "synth 0.3 sine 300 square 70 gain -3";
    const std::vector<int16_t> pcm = test::SoxPcm("-r 44100 -c 2 -n", synth);
    ASSERT_EQ(pcm.size(), size_t(2 * 13230));
    CWavePeaks whole, blocks;
    Feed(whole, pcm, pcm.size());
    // 1000 is no multiple of 441, so records straddle calls and a partly filled one must carry
    // over to the next block.
    Feed(blocks, pcm, 1000);
    ASSERT_EQ(whole.GetBase().size(), size_t(30));
    EXPECT_TRUE(Same(whole.GetBase(), blocks.GetBase()));

    // A second computation of a few records, by sox.
    for (int32_t i : {0, 2, 17, 29}) {
        const WavePeak& r = whole.GetBase()[size_t(i)];
        for (int channel : {1, 2}) {
            const auto [hi, lo] = SoxExtremes(synth, int64_t(i) * 441, 441, channel);
            // The clamp at 0 reflects that a record's maximum never falls below silence, nor its
            // minimum above it. A peak of 0.5 gives 16384 >> 8 = 64; the tolerance of 1 covers
            // rounding next to a multiple of 256.
            const int32_t wantHi = int32_t(std::lround(std::max(hi, 0.0) * 32768)) >> 8;
            const int32_t wantLo = int32_t(std::lround(std::min(lo, 0.0) * 32768)) >> 8;
            EXPECT_NEAR(channel == 1 ? r.maxLeft : r.maxRight, wantHi, 1) << i << " " << channel;
            EXPECT_NEAR(channel == 1 ? r.minLeft : r.minRight, wantLo, 1) << i << " " << channel;
        }
    }

    // Silence gives 0; a full-scale square 127 and -128.
    CWavePeaks quiet, square;
    Feed(quiet, std::vector<int16_t>(2 * 2000, 0), 2000);
    std::vector<int16_t> full(2 * 2000);
    // i / 2 is the frame, so both channels get the same wave. Its period of 100 frames puts both
    // extremes in every 441-frame record.
    for (size_t i = 0; i < full.size(); ++i) full[i] = (i / 2) % 100 < 50 ? 32767 : -32768;
    Feed(square, full, 333);
    for (const WavePeak& r : quiet.GetBase()) EXPECT_TRUE(r.maxLeft == 0 && r.minLeft == 0 && r.maxRight == 0 && r.minRight == 0);
    for (const WavePeak& r : square.GetBase())
        EXPECT_TRUE(r.maxLeft == 127 && r.minLeft == -128 && r.maxRight == 127 && r.minRight == -128);
}

TEST(WavePeaks, LevelsSummariseTenRecordsEach)
{
    // 100 s: 10000 records.
    CWavePeaks peaks;
    peaks.Reset();
    std::vector<int16_t> second(2 * 44100, 0);
    for (int i = 0; i < 100; ++i) {
        // Only the first left sample of each second is set, rising to 9900, which still fits 16
        // bits. Second i therefore peaks in base record 100 * i.
        second[0] = int16_t(i * 100);
        Feed(peaks, second, 44100);
    }
    peaks.BuildLevels();
    ASSERT_EQ(peaks.GetBase().size(), size_t(10000));
    ASSERT_EQ(peaks.GetLevelCount(), 4);
    const size_t want[] = {1000, 100, 10, 1};
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(peaks.GetLevel(k).size(), want[k]) << k;
    // Level 1 has one record per second, so entry 99 holds the last second's 9900 >> 8 = 38; the
    // single record of level 3 keeps that same maximum.
    EXPECT_EQ(peaks.GetLevel(1)[99].maxLeft, (99 * 100) >> 8);
    EXPECT_EQ(peaks.GetLevel(3)[0].maxLeft, (99 * 100) >> 8);

    struct Zoom {
        float secondsPerPixel;
        int32_t level;
        double record;
    };
    // A level whose record only equals the pixel's time is not taken: 0.1 s per pixel stays on the
    // base, and 1.0 s uses the 0.1 s records. Beyond the coarsest level, the last one serves.
    for (const Zoom& z : {Zoom{0.005f, -1, 0.01}, Zoom{0.1f, -1, 0.01}, Zoom{1.0f, 0, 0.1}, Zoom{5.0f, 1, 1.0},
                          Zoom{1000.0f, 3, 100.0}}) {
        double record = 0;
        EXPECT_EQ(peaks.ChooseLevel(z.secondsPerPixel, &record), z.level) << z.secondsPerPixel;
        EXPECT_DOUBLE_EQ(record, z.record) << z.secondsPerPixel;
    }

    // Under 0.1 s there is no coarser level: the base level at every zoom.
    CWavePeaks brief;
    Feed(brief, std::vector<int16_t>(2 * 3000, 5), 3000);
    brief.BuildLevels();
    EXPECT_EQ(brief.GetLevelCount(), 0);
    // The record length is an optional result, so a null pointer is accepted here.
    EXPECT_EQ(brief.ChooseLevel(1.0f, nullptr), -1);

    // Stored and loaded; a count beyond the bytes present is refused.
    CBinArchive out;
    out.OpenMemoryWrite(0);
    peaks.Serialize(out);
    CWavePeaks copy;
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    copy.Serialize(in);
    EXPECT_TRUE(Same(copy.GetBase(), peaks.GetBase()));
    ASSERT_EQ(copy.GetLevelCount(), 4);
    EXPECT_TRUE(Same(copy.GetLevel(2), peaks.GetLevel(2)));
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    // Both offsets are those of 32-bit counts: the base's, and the one after its 4 bytes and 10000
    // records of 4 bytes. Setting the top byte to 0x7F turns 10000 into 0x7F002710, huge but still
    // positive, so a check for negative counts alone would not catch it.
    for (size_t at : {size_t(16), size_t(16 + 4 + 40000)}) {
        std::vector<uint8_t> bad = bytes;
        bad[at + 3] = 0x7F;
        CBinArchive badIn;
        badIn.OpenMemoryRead(bad.data(), bad.size());
        CWavePeaks loaded;
        EXPECT_THROW(loaded.Serialize(badIn), CExcptFile) << at;
    }
}

TEST(WavePeaks, ColumnsTakeOneRecordOrARunOfRecords)
{
    // Record i spans -i..i on the left channel.
    CWavePeaks peaks;
    std::vector<int16_t> pcm;
    for (int i = 0; i < 20; ++i)
        for (int f = 0; f < 441; ++f) {
            // Multiples of 256 survive the shift by 8 exactly, so the bytes are i and -i with no
            // rounding.
            pcm.push_back(int16_t(f == 0 ? i * 256 : f == 1 ? -i * 256 : 0));
            pcm.push_back(0);
        }
    Feed(peaks, pcm, 1000);
    struct Draw {
        float s;
        int32_t x0, x1;
        std::vector<WavePoint> points;
    };
    // A maximum m is drawn at -m and a minimum -m at m - 1 when columns do not merge records:
    // record 2 gives -2 and 1. In a merged run the top is one further out, -m - 1. In the last
    // case column 1 falls at record 2.5, still in the run 0 to 2, and repeats column 0; column 2
    // falls at record 5, in the run 3 to 5, and gives 4 and -6.
    const Draw draws[] = {
        // One column per record.
        {0.01f, 0, 3, {{0, -1}, {1, -1}, {1, 0}, {2, -2}, {2, 1}, {3, -3}}},
        // Two columns per record, aligned to the item's start.
        {0.005f, 3, 6, {{2, 0}, {4, -2}, {4, 1}, {6, -3}}},
        // Three records per column, the runs starting at multiples of three.
        {0.025f, 0, 3, {{0, 1}, {0, -3}, {1, 1}, {1, -3}, {2, 4}, {2, -6}}},
    };
    for (const Draw& d : draws) {
        WavePeaksView view;
        view.x0 = d.x0;
        view.x1 = d.x1;
        view.secondsPerPixel = d.s;
        view.t1 = 0.2;
        view.xmax = 1000;
        view.bottom = 510;  // bands of 255: one unit per byte
        view.alignToXt = 1;
        EXPECT_EQ(peaks.DrawChannel(1, view), int32_t(d.points.size())) << d.s;
        // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(view.points1.size(), d.points.size()) << d.s;
        for (size_t i = 0; i < d.points.size(); ++i) {
            EXPECT_EQ(view.points1[i].x, d.points[i].x) << d.s << " " << i;
            EXPECT_EQ(view.points1[i].y, d.points[i].y) << d.s << " " << i;
        }
        view.points1.clear();
        // The result is one channel's count, not the sum of both. The silent right channel yields
        // as many points, since their number follows the columns and not the loudness.
        EXPECT_EQ(peaks.DrawChannels(view), int32_t(d.points.size()));
        EXPECT_EQ(view.points2.size(), d.points.size());
    }
}
