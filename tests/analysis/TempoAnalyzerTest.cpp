#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/TempoAnalyzer.h"
#include "foundation/BinArchive.h"
#include "media/MediaTags.h"
#include "TestAudio.h"

using namespace velmor;

namespace {

// The analysis of interleaved PCM, fed in blocks of 6250 frames as the parse job does.
void Analyse(CTempoAnalyzer& analyzer, const std::vector<int16_t>& pcm, float bpm = -1.0f, double first = -1.0)
{
    ASSERT_TRUE(analyzer.Init(44100));
    for (size_t at = 0; at < pcm.size(); at += 12500)
        ASSERT_TRUE(analyzer.AddPcm(pcm.data() + at, int64_t(std::min<size_t>(12500, pcm.size() - at)) * 2));
    ASSERT_TRUE(analyzer.Finish(int32_t(pcm.size() / 2), bpm, first));
}

// The largest distance from an on-grid beat to its nearest true beat, in samples.
int64_t GridError(CBeatGrid& grid, const std::vector<int64_t>& truth, int32_t* onGrid)
{
    int64_t worst = 0;
    *onGrid = 0;
    for (int32_t i = 0; i < grid.GetCount(); ++i) {
        const BeatEntry beat = grid.GetBeat(i);
        if (!beat.onGrid) continue;
        ++*onGrid;
        auto it = std::lower_bound(truth.begin(), truth.end(), int64_t(beat.position));
        int64_t d = INT64_MAX;
        if (it != truth.end()) d = *it - beat.position;
        if (it != truth.begin()) d = std::min(d, beat.position - *(it - 1));
        worst = std::max(worst, d);
    }
    return worst;
}

}  // namespace

TEST(TempoAnalyzer, SyntheticSignalsGetTheTempoOfTheirBeat)
{
    using test::Hit;
    // Kick and snare on the beats, hi-hats on every eighth: the beat, not the eighths.
    const std::vector<Hit> rock = {{0, 'k'}, {1, 's'}, {2, 'k'}, {3, 's'}, {0, 'h'}, {0.5, 'h'},
                                   {1, 'h'}, {1.5, 'h'}, {2, 'h'}, {2.5, 'h'}, {3, 'h'}, {3.5, 'h'}};
    // Kick on one, snare on two and three.
    const std::vector<Hit> waltz = {{0, 'k'}, {1, 's'}, {2, 's'}, {0, 'h'}, {1, 'h'}, {2, 'h'}};
    // Kick and snare together on one, hi-hats alone on two and three.
    const std::vector<Hit> accented = {{0, 'k'}, {0, 's'}, {1, 'h'}, {2, 'h'}};
    // Hi-hats on the beat and on the last third of it.
    const std::vector<Hit> swing = {{0, 'k'}, {1, 's'}, {2, 'k'}, {3, 's'}, {0, 'h'}, {2.0 / 3, 'h'}, {1, 'h'},
                                    {5.0 / 3, 'h'}, {2, 'h'}, {8.0 / 3, 'h'}, {3, 'h'}, {11.0 / 3, 'h'}};
    struct Case {
        const char* what;
        double bpm;
        int32_t meter;  // 0: clicks
        const std::vector<Hit>* bar;
    };
    const Case cases[] = {
        {"clicks", 60, 0, nullptr},   {"clicks", 90, 0, nullptr},  {"clicks", 120, 0, nullptr},
        {"clicks", 150, 0, nullptr},  {"clicks", 180, 0, nullptr}, {"4/4 with eighth hi-hats", 100, 4, &rock},
        {"waltz", 150, 3, &waltz},    {"swing", 120, 4, &swing},   {"4/4 with eighth hi-hats", 174, 4, &rock},
        // Fast and slow waltzes, whose bar or beat pairs lie nearer the prior's centre than
        // the beat does: the beat, not its bar or two thirds of it.
        {"waltz", 180, 3, &waltz},    {"waltz", 96, 3, &waltz},    {"accented waltz", 160, 3, &accented},
        {"accented waltz", 180, 3, &accented},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> truth;
        std::vector<int16_t> pcm;
        if (c.meter == 0) {
            const auto period = int32_t(std::lround(60.0 / c.bpm * 44100.0));
            const auto count = int32_t(30.0 * c.bpm / 60.0);
            pcm = test::ClickTrack(period, count);
            for (int32_t i = 0; i < count; ++i) truth.push_back(int64_t(i) * period);
        } else {
            pcm = test::DrumPattern(c.bpm, 30.0, c.meter, *c.bar, &truth);
        }
        ASSERT_FALSE(pcm.empty());
        CTempoAnalyzer analyzer;
        Analyse(analyzer, pcm);
        EXPECT_NEAR(analyzer.GetBpm(), c.bpm, c.bpm * 0.005) << c.what << " at " << c.bpm;
        // Every beat of the grid within 5 ms of a true beat, and hardly one missed.
        int32_t onGrid = 0;
        const int64_t error = GridError(analyzer.GetGrid(), truth, &onGrid);
        EXPECT_LE(error, 220) << c.what << " at " << c.bpm;
        EXPECT_GE(onGrid, int32_t(truth.size()) - 3) << c.what << " at " << c.bpm;
    }
}

// Sound without a repeating pulse has no tempo: short steady tones (whose start and end
// are the only onsets) and noise get no beats, where a made-up grid would move items.
TEST(TempoAnalyzer, SteadyTonesAndNoiseHaveNoTempo)
{
    struct Case {
        double hz;  // 0: white noise
        double seconds;
    };
    const Case cases[] = {{300, 2}, {1000, 2}, {3000, 2}, {300, 4}, {1000, 4}, {3000, 4}, {440, 10}, {3000, 10}, {0, 10}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        std::vector<int16_t> pcm(size_t(c.seconds * 44100) * 2);
        for (size_t i = 0; i < pcm.size() / 2; ++i) {
            double v;
            if (c.hz > 0) {
                v = 0.3 * std::sin(2.0 * M_PI * c.hz * double(i) / 44100.0);
            } else {
                seed = seed * 1664525u + 1013904223u;
                v = 0.2 * (double(seed >> 8) / double(1u << 24) - 0.5);
            }
            pcm[2 * i] = pcm[2 * i + 1] = int16_t(std::lround(v * 32767.0));
        }
        CTempoAnalyzer analyzer;
        Analyse(analyzer, pcm);
        EXPECT_EQ(analyzer.GetGrid().GetCount(), 0) << c.hz << " Hz, " << c.seconds << " s";
    }
}

TEST(TempoAnalyzer, TrackerResultsAreClampedCutAndMarked)
{
    // No tracker for a rate it cannot take: nothing is fed or finished.
    CTempoAnalyzer none;
    const int16_t frame[2] = {1000, 1000};
    EXPECT_FALSE(none.Init(0));
    EXPECT_FALSE(none.AddPcm(frame, 4));
    EXPECT_FALSE(none.Finish(44100, -1.0f, -1.0));
    EXPECT_FLOAT_EQ(none.GetBpm(), 120.0f);

    struct Case {
        float tempo;
        std::vector<int64_t> beats;
        int32_t frames;
        float bpm;       // after clamping
        int32_t count;   // beats kept
    };
    const Case cases[] = {
        {25.0f, {0, 105840, 211680}, 300000, 30.0f, 3},
        {310.0f, {0, 8820, 17640}, 300000, 300.0f, 3},
        {120.0f, {0, 22050, 44100, 66150, 88200}, 50000, 120.0f, 3},  // cut at the length
        {120.0f, {}, 50000, 120.0f, 0},
    };
    for (const Case& c : cases) {
        CTempoAnalyzer analyzer;
        analyzer.TakeBeats(c.beats, 1, c.tempo, c.frames);
        EXPECT_FLOAT_EQ(analyzer.GetBpm(), c.bpm) << c.tempo;
        EXPECT_EQ(analyzer.GetGrid().GetCount(), c.count) << c.tempo;
        if (c.count > 0) {
            EXPECT_EQ(analyzer.GetReferenceBeat(), c.beats[1]);
            EXPECT_EQ(analyzer.GetGrid().GetBeatValue(c.count - 1), c.count);
            EXPECT_DOUBLE_EQ(analyzer.GetGrid().GetLength(), c.frames / 44100.0);
        }
    }
}

TEST(TempoAnalyzer, HalvingAndDoublingStayInsideTheTempoRange)
{
    struct Case {
        float bpm;
        bool halves, doubles;
    };
    for (const Case& c : {Case{50.0f, false, true}, Case{160.0f, true, false}, Case{120.0f, true, true}}) {
        CTempoAnalyzer analyzer;
        const auto period = int64_t(std::lround(60.0 / c.bpm * 44100));
        analyzer.TakeBeats({period, 2 * period, 3 * period, 4 * period, 5 * period}, 0, c.bpm, 1 << 30);
        CBeatGrid half, twice;
        twice.AddBeat(7);
        EXPECT_EQ(analyzer.HalveInto(half), c.halves) << c.bpm;
        EXPECT_EQ(analyzer.DoubleInto(twice), c.doubles) << c.bpm;
        if (c.halves) {
            EXPECT_FLOAT_EQ(half.GetBpm(), c.bpm / 2);
            EXPECT_EQ(half.GetCount(), 3);
            EXPECT_EQ(half.GetBeat(1).position, 3 * period);
            EXPECT_EQ(half.GetBeatValue(2), 3);
        } else {
            EXPECT_TRUE(half.IsEmpty());
        }
        if (c.doubles) {
            EXPECT_FLOAT_EQ(twice.GetBpm(), c.bpm * 2);
            ASSERT_EQ(twice.GetCount(), 10);
            EXPECT_EQ(twice.GetBeat(0).position, period / 2);  // half-way from 0
            EXPECT_EQ(twice.GetBeat(3).position, 2 * period);
            EXPECT_EQ(twice.GetBeatValue(9), 10);
        } else {
            EXPECT_EQ(twice.GetCount(), 1);  // left as it was
        }
    }
}

TEST(TempoAnalyzer, OverrideAndTagsGiveRegularGrids)
{
    // An override from 0.25 s at 120 BPM over 2 s: beats 0.25, 0.75, 1.25, 1.75.
    CTempoAnalyzer analyzer;
    Analyse(analyzer, test::ClickTrack(30000, 3), 120.0f, 0.25);
    CBeatGrid& grid = analyzer.GetGrid();
    ASSERT_EQ(grid.GetCount(), 4);
    EXPECT_EQ(grid.GetBeat(0).position, 11025);
    EXPECT_EQ(grid.GetBeat(3).position, 77175);
    EXPECT_EQ(analyzer.GetReferenceBeat(), 11025);
    EXPECT_FLOAT_EQ(analyzer.GetBpm(), 120.0f);
    // A first beat before the start begins at the series' first beat inside the media.
    Analyse(analyzer, test::ClickTrack(30000, 3), 120.0f, -1.0e9);
    EXPECT_EQ(grid.GetCount(), 5);
    EXPECT_EQ(grid.GetBeat(0).position, 0);
    EXPECT_FALSE(analyzer.Finish(1000, 120.0f, 0.0));  // the tracker is gone

    struct Tags {
        bool analysed;
        float bpm;
        int32_t count;
        bool usable;
    };
    const int32_t frames = 5 * 44100;
    for (const Tags& t : {Tags{true, 120.0f, 10, true}, Tags{true, 120.0f, 11, true}, Tags{true, 120.0f, 12, false},
                          Tags{true, 0.0f, 10, false}, Tags{true, -120.0f, 10, false}, Tags{true, 301.0f, 10, false},
                          Tags{true, 120.0f, 2000000000, false}, Tags{true, 120.0f, -1, false},
                          Tags{false, 120.0f, 10, false}}) {
        CMediaTags tags;
        if (t.analysed) tags.SetAnalysis(t.bpm, 0.0);
        tags.SetBeatCount(t.count, 5.0);
        CTempoAnalyzer tagged;
        tagged.TakeBeats({100}, 0, 90.0f, frames);
        EXPECT_EQ(CTempoAnalyzer::TagsCarryAnalysis(tags, frames), t.usable) << t.bpm << " " << t.count;
        EXPECT_EQ(tagged.SetFromTags(tags, frames), t.usable) << t.bpm << " " << t.count;
        if (!t.usable) {
            EXPECT_FLOAT_EQ(tagged.GetBpm(), 90.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(tagged.GetBpm(), t.bpm);
        EXPECT_EQ(tagged.GetGrid().GetCount(), t.count);
        EXPECT_EQ(tagged.GetGrid().GetBeat(4).position, 88200);
        EXPECT_EQ(tagged.GetGrid().GetBeatValue(t.count - 1), t.count);
    }
}

TEST(TempoAnalyzer, StoredAnalysisRoundTripsAndOldChunksLoad)
{
    CTempoAnalyzer analyzer;
    analyzer.TakeBeats({0, 22050, 30000, 44100}, 1, 120.0f, 88200);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    analyzer.Serialize(out);
    CTempoAnalyzer copy;
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    copy.Serialize(in);
    EXPECT_FLOAT_EQ(copy.GetBpm(), 120.0f);
    EXPECT_EQ(copy.GetReferenceBeat(), 22050);
    ASSERT_EQ(copy.GetGrid().GetCount(), 4);
    EXPECT_EQ(copy.GetGrid().GetBeat(2).onGrid, 0);
    EXPECT_EQ(copy.GetGrid().GetBeatValue(3), 3);

    // Written by 3.1.1: chunks without a length, the grid's spare word after its length.
    const uint8_t old[] = {
        0x31, 0x4A, 0x9D, 0x58, 0x01, 0x00, 0x01, 0x03,  // analysis chunk
        0x00, 0x00, 0x00, 0x43, 0xE8, 0x03, 0x00, 0x00,  // 128.0, reference 1000
        0x31, 0x4A, 0x9D, 0x58, 0x01, 0x00, 0x01, 0x03,  // grid chunk
        0x00, 0x00, 0x00, 0x43,                          // 128.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // length 2.0
        0x63, 0x00, 0x00, 0x00,                          // spare word
        0x02, 0x00, 0x00, 0x00,                          // two beats
        0xE8, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x4C, 0x54, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    };
    CBinArchive oldIn;
    oldIn.OpenMemoryRead(old, sizeof old);
    CTempoAnalyzer loaded;
    loaded.Serialize(oldIn);
    EXPECT_EQ(oldIn.GetStream()->GetPosition(), int64_t(sizeof old));
    EXPECT_FLOAT_EQ(loaded.GetBpm(), 128.0f);
    EXPECT_EQ(loaded.GetReferenceBeat(), 1000);
    EXPECT_DOUBLE_EQ(loaded.GetGrid().GetLength(), 2.0);
    EXPECT_EQ(loaded.GetGrid().GetBeat(1).position, 21580);
    EXPECT_EQ(loaded.GetGrid().GetBeatValue(1), 2);
}

TEST(TempoAnalyzer, VeryLongMaterialTakesTheCheaperPass)
{
    // 30 s of 120 BPM clicks standing for a length past three hours.
    CTempoAnalyzer analyzer;
    const std::vector<int16_t> pcm = test::ClickTrack(22050, 60);
    ASSERT_TRUE(analyzer.Init(44100));
    ASSERT_TRUE(analyzer.AddPcm(pcm.data(), int64_t(pcm.size()) * 2));
    const int32_t frames = 10801 * 44100;
    ASSERT_TRUE(analyzer.Finish(frames, -1.0f, -1.0));
    EXPECT_NEAR(analyzer.GetBpm(), 120.0f, 2.4f);
    EXPECT_DOUBLE_EQ(analyzer.GetGrid().GetLength(), 10801.0);
    EXPECT_GT(analyzer.GetGrid().GetCount(), 40);
    EXPECT_LE(analyzer.GetGrid().GetBeat(analyzer.GetGrid().GetCount() - 1).position, int32_t(pcm.size() / 2));

    // Silence gives no beats: 120 BPM and an empty grid.
    CTempoAnalyzer quiet;
    const std::vector<int16_t> silence(44100 * 2 * 5, 0);
    Analyse(quiet, silence);
    EXPECT_FLOAT_EQ(quiet.GetBpm(), 120.0f);
    EXPECT_TRUE(quiet.GetGrid().IsEmpty());
}
