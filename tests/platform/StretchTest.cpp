// The real-time stretcher's pitch method: the cheaper one at the unchanged pitch, the
// consistent one from the first pitch change until a reset, and no step in the sound at
// the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/stretch/PlatStretch.h"

using namespace velmor;

namespace {

constexpr double kRate = 44100.0;

// Feeds a 0.5 sine of hz in blocks, the pitch of each block from pitchAt(frame fed), and
// collects the first channel of what comes out.
template <class PitchAt>
std::vector<float> Stretch(CPlatStretch& s, double hz, int32_t frames, PitchAt pitchAt)
{
    std::vector<float> out;
    std::vector<float> in(512), in2(512), got(4096), got2(4096);
    for (int32_t fed = 0; fed < frames; fed += 512) {
        for (int32_t i = 0; i < 512; ++i) in[size_t(i)] = in2[size_t(i)] = float(0.5 * std::sin(2 * M_PI * hz * (fed + i) / kRate));
        s.SetParams(1.0, pitchAt(fed));
        const float* planes[2] = {in.data(), in2.data()};
        EXPECT_EQ(s.PutInput(planes, 512), 0);
        float* dest[2] = {got.data(), got2.data()};
        while (const int32_t n = s.GetOutput(dest, 4096)) out.insert(out.end(), got.begin(), got.begin() + n);
    }
    return out;
}

double CrossingHz(const std::vector<float>& v, size_t from, size_t to)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / double(last - first) : 0.0;
}

}  // namespace

TEST(PlatStretch, ConsistentPitchMethodOnlyOnceThePitchMovesAndWithoutAStep)
{
    // One second at the unchanged pitch, then a glide up to 1.12 over half a second, as a
    // pitch envelope moves it block by block. The sine steps at most 0.031 a sample (0.035
    // at the top); a click at the change of method would step far more.
    CPlatStretch s;
    ASSERT_TRUE(s.Create(2, kRate));
    bool consistentBefore = false;
    const std::vector<float> out = Stretch(s, 440.0, 3 * 44100, [&](int32_t fed) {
        if (fed < 44100) consistentBefore = consistentBefore || s.IsPitchConsistent();
        return 1.0 + 0.12 * std::clamp((fed - 44100) / 22050.0, 0.0, 1.0);
    });
    EXPECT_FALSE(consistentBefore);
    EXPECT_TRUE(s.IsPitchConsistent());
    ASSERT_GT(out.size(), size_t(2 * 44100));
    float step = 0.0f;
    size_t where = 0;
    for (size_t i = 2048; i + 1 < out.size(); ++i)
        if (const float d = std::fabs(out[i + 1] - out[i]); d > step) step = d, where = i;
    EXPECT_LT(step, 0.045f) << "at frame " << where;
    EXPECT_NEAR(CrossingHz(out, out.size() - 22050, out.size()), 440.0 * 1.12, 440.0 * 0.01);
    EXPECT_NEAR(CrossingHz(out, 4096, 40000), 440.0, 440.0 * 0.01);

    // A reset at the unchanged pitch returns to the cheaper method; a pitch off 1 after it
    // takes the consistent one again.
    s.Reset();
    EXPECT_FALSE(s.IsPitchConsistent());
    s.SetParams(1.0, 1.0);
    EXPECT_FALSE(s.IsPitchConsistent());
    s.SetParams(1.0, 0.9);
    EXPECT_TRUE(s.IsPitchConsistent());
}
