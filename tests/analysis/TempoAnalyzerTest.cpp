#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/TempoAnalyzer.h"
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

TEST(TempoAnalyzer, ClickTracksAndDrumPatternsGetTheirTempoAndBeats)
{
    struct Case {
        double bpm;
        bool clicks;
    };
    for (const Case& c : {Case{60, true}, Case{97, true}, Case{128, true}, Case{174, true}, Case{200, true},
                          Case{140, false}, Case{174, false}, Case{90, false}}) {
        std::vector<int64_t> truth;
        std::vector<int16_t> pcm;
        if (c.clicks) {
            const auto period = int32_t(std::lround(60.0 / c.bpm * 44100.0));
            const auto count = int32_t(30.0 * c.bpm / 60.0);
            pcm = test::ClickTrack(period, count);
            for (int32_t i = 0; i < count; ++i) truth.push_back(int64_t(i) * period);
        } else {
            pcm = test::KickAndHat(c.bpm, 30.0, &truth);
        }
        ASSERT_FALSE(pcm.empty());
        CTempoAnalyzer analyzer;
        Analyse(analyzer, pcm);
        EXPECT_NEAR(analyzer.GetBpm(), c.bpm, c.bpm * 0.005) << c.bpm << (c.clicks ? " clicks" : " drums");
        int32_t onGrid = 0;
        const int64_t error = GridError(analyzer.GetGrid(), truth, &onGrid);
        EXPECT_LE(error, 132) << c.bpm;  // 3 ms
        EXPECT_GE(onGrid, int32_t(truth.size()) - 3) << c.bpm;
    }
}
