/*
 * Tests CSoloist, which changes tempo and pitch with the help of segment marks, together with the
 * filter tables it resamples with. Rig joins a soloist to its two buffers, a mark list and the
 * parameters. Drive runs the cycle of SetParams, feeding the number of frames asked for, Process
 * and PopOutput, and collects what comes out. The tests compare that output with the source, check
 * how much the soloist holds back, and push odd marks and extreme rates through it. The tables are
 * checked against values a Python script computes independently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StretchAudio.h"
#include "analysis/SoloMarks.h"
#include "analysis/Soloist.h"
#include "analysis/SoloistTables.h"

using namespace velmor;

namespace {

// The order of the members matters: solo refers to both blocks, so they are built before it and
// released after it. params.marks holds the address of the marks member itself; Block cannot be
// copied, so neither can a Rig, and that address stays valid.
struct Rig {
    test::Block in{75000};
    test::Block out{65536};
    CSoloist solo{*in, *out};
    std::unique_ptr<CSoloMarks> marks = std::make_unique<CSoloMarks>();
    SoloParams params;
    Rig(std::vector<SegMark> list)
    {
        marks->SetMarks(std::move(list));
        params.marks = &marks;
    }
};

// Contiguous marks of lengths lo..hi from 0 up to end.
std::vector<SegMark> RandomMarks(int32_t lo, int32_t hi, int32_t end, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<SegMark> marks;
    for (int32_t at = 0; at < end;) {
        // Both ends are included: 200 and 1200 give a modulus of 1001, and equal ends give a
        // constant length. lo must be positive for the loop to end, and the last mark may reach
        // past end.
        const int32_t length = lo + int32_t(random() % unsigned(hi - lo + 1));
        marks.push_back(SegMark{at, length});
        at += length;
    }
    return marks;
}

test::Stereo Noise(int64_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-0.8f, 0.8f);
    test::Stereo s;
    for (int64_t i = 0; i < frames; ++i) {
        s.left.push_back(u(random));
        s.right.push_back(u(random));
    }
    return s;
}

// Drives the soloist as the manager does: ask, feed from the consumed position (mirrored
// when reversed), produce, take the output. Stops after rounds or with want frames out.
test::Stereo Drive(Rig& rig, const test::Stereo& source, size_t want, int rounds = 100000)
{
    test::Stereo output;
    test::Block dest(65536);
    const bool reverse = rig.params.reverse != 0;
    for (int round = 0; round < rounds && output.size() < want; ++round) {
        const int32_t need = rig.solo.SetParams(rig.params);
        EXPECT_GE(need, 3);
        EXPECT_LE(need, std::max(rig.solo.GetInputCapacity() - rig.solo.GetInputFill(), 3));
        test::Block feed(need);
        // Read before Process, which moves the position on; the frames fed must start exactly
        // here.
        const int32_t consumed = rig.solo.GetConsumed();
        feed->SetRange(0, need);
        // Reversed, the source is read backwards from the mirrored position.
        const int64_t from = reverse ? int64_t(rig.params.mediaStart) + rig.params.mediaEnd - consumed - 1 : consumed;
        for (int32_t c = 0; c < 2; ++c) {
            const std::vector<float>& plane = c ? source.right : source.left;
            float* to = feed->GetPlaneFloat(c);
            for (int32_t i = 0; i < need; ++i) {
                // The media end is exclusive, hence the - 1 in from: with a range of 0 to 3000000
                // and 100000 consumed, the first frame read is 2899999, then 2899998 and so on
                // down.
                const int64_t at = reverse ? from - i : from + i;
                // Frames outside the source are fed as silence, so a mark list may run far beyond
                // the signal.
                to[i] = at >= 0 && at < int64_t(plane.size()) ? plane[size_t(at)] : 0.0f;
            }
        }
        rig.solo.Process(rig.params, *feed);
        EXPECT_LE(rig.solo.GetInputFill(), rig.solo.GetInputCapacity());
        EXPECT_LE(rig.solo.GetOutputFill(), rig.solo.GetOutputCapacity());
        // Emptied each round, so that the valid frames afterwards are exactly those PopOutput
        // added.
        dest->SetRange(0, 0);
        const int32_t n = rig.solo.PopOutput(dest.b, 65536);
        EXPECT_EQ(n, dest->GetValidFrames());
        output.left.insert(output.left.end(), dest->GetPlaneFloat(0), dest->GetPlaneFloat(0) + n);
        output.right.insert(output.right.end(), dest->GetPlaneFloat(1), dest->GetPlaneFloat(1) + n);
    }
    return output;
}

}  // namespace

// The choice rounds down to the nearest table and clamps at both ends: 1.0833 lies just under
// 13/12 and stays at table 12, 0.3 falls to table 0 and 3.5 to table 24.
TEST(Soloist, TableChoice)
{
    const struct {
        float factor;
        int32_t table;
    } cases[] = {{1.0f, 12}, {1.04f, 12}, {1.0f + 1.0f / 12.0f, 13}, {1.0833f, 12}, {0.75f, 6}, {0.76f, 6},
                 {0.74f, 5},  {0.5f, 0},   {0.3f, 0},                 {2.0f, 24},    {3.5f, 24}, {1.99f, 23},
                 {0.99f, 11}, {1.5f, 18}};
    for (const auto& c : cases) EXPECT_EQ(SoloistTables_Index(c.factor), c.table) << c.factor;
    // Each table's own rate chooses it; a little less chooses the one below.
    for (int32_t k = 0; k < kSoloTableCount; ++k) {
        EXPECT_EQ(SoloistTables_Index(SoloistTables_Rate(k)), k);
        if (k > 0) {
            EXPECT_EQ(SoloistTables_Index(SoloistTables_Rate(k) - 1e-3f), k - 1);
        }
    }

    // Without marks there is nothing to feed.
    Rig rig({});
    EXPECT_EQ(rig.solo.SetParams(rig.params), 0);
    rig.params.marks = nullptr;
    EXPECT_EQ(rig.solo.SetParams(rig.params), 0);
    const struct {
        float factor, rate, readStep, span, gain;
    } rates[] = {{1.0f, 1.0f, 1.0f, 1.0f, 0.99f},
                 {0.76f, 0.75f, 4.0f / 3.0f, 4.0f / 3.0f, 0.99f},
                 {1.5f, 1.5f, 2.0f / 3.0f, 1.5f, 0.66f},
                 {2.0f, 2.0f, 0.5f, 2.0f, 0.495f}};
    for (const auto& r : rates) {
        // The requested factor is replaced by the rate of its table, and the rest follows from
        // that: 0.76 becomes 0.75, the read step is its inverse 4/3, and the span is the larger of
        // the two. The gain is 0.99 divided by the rate, but only for rates above 1, so 1.5 gives
        // 0.66.
        rig.solo.SetPitchRate(r.factor);
        EXPECT_FLOAT_EQ(rig.solo.GetPitchRate(), r.rate);
        EXPECT_FLOAT_EQ(rig.solo.GetReadStep(), r.readStep);
        EXPECT_FLOAT_EQ(rig.solo.GetSpan(), r.span);
        EXPECT_FLOAT_EQ(rig.solo.GetGain(), r.gain);
    }
}

// Row j of a table with rate x stands for the source position j * x, split into a whole offset and
// a fraction that sets the taps. Row 4299 at rate 0.75 is position 3224.25: offset 3224, fraction
// 0.25.
TEST(Soloist, FilterTablesMatchAWindowedSincComputedApart)
{
    // The window's Bessel function from its integral form, and every tap from the
    // continuous windowed sinc at the tap's distance: the table's 128 sub-steps of
    // linear interpolation stay within 1e-4 of it.
    const struct {
        int32_t table, row;
    } rows[] = {{6, 1}, {6, 4299}, {0, 3}, {11, 777}, {13, 100}, {18, 7}, {24, 1234}, {20, 4299}};
    std::ostringstream script;
    // The script's scale is the distance between taps in table points. Up to rate 1 it is 256, so
    // at most three taps a side fall inside the window of 768 points and the outer ones stay zero.
    // At rate 2 it is 128, and all six a side can be used.
    script << "import math\n"
              "def i0(x):\n"
              "    n = 400\n"
              "    return sum(math.exp(x * math.cos(math.pi * (k + 0.5) / n)) for k in range(n)) / n\n"
              "i0beta = i0(9)\n"
              "def win(p):\n"
              "    return i0(9 * math.sqrt(max(0.0, 1 - (p / 767) ** 2))) / i0beta if p <= 767 else 0.0\n"
              "def sinc(p):\n"
              "    c = math.pi * p / 256\n"
              "    return 0.90234375 if p == 0 else math.sin(0.90234375 * c) / c\n"
              "for i in (0, 1, 255, 256, 500, 766, 767):\n"
              "    print('p', i, repr(win(i)), repr(sinc(i)))\n"
              "def row(x, j):\n"
              "    c = int(j * x * 32768)\n"
              "    frac = (c & 32767) / 32768\n"
              "    scale = 256 * min(1.0, 1 / x)\n"
              "    taps = [0.0] * 12\n"
              "    for t in range(6):\n"
              "        p = (t + frac) * scale\n"
              "        if p < 768: taps[5 - t] = win(p) * sinc(p)\n"
              "        p = (t + 1 - frac) * scale\n"
              "        if p < 767: taps[6 + t] = win(p) * sinc(p)\n"
              "    print('r', c >> 15, ' '.join(repr(v) for v in taps))\n";
    // Nine significant digits identify a float uniquely, so the script works with the same rate as
    // the tables.
    for (const auto& r : rows)
        script << "row(" << std::setprecision(9) << SoloistTables_Rate(r.table) << ", " << r.row << ")\n";
    ToolDir dir;
    {
        // The temporary stream closes at the end of the statement, so the script is completely
        // written before Python starts.
        std::ofstream(dir / "taps.py") << script.str();
    }
    std::istringstream lines(ToolOutput("python3 " + dir.Quoted("taps.py")));
    const SoloistTables& t = SoloistTables_Get();
    std::string kind;
    size_t row = 0;
    int32_t points = 0;
    while (lines >> kind) {
        if (kind == "p") {
            int32_t i;
            double window, sinc;
            lines >> i >> window >> sinc;
            // These points lie on the table's own grid, where nothing is interpolated, so the
            // tolerance can be far tighter than for the taps.
            EXPECT_NEAR(t.window[i], window, 1e-12) << i;
            EXPECT_NEAR(t.sinc[i], sinc, 1e-12) << i;
            ++points;
            continue;
        }
        ASSERT_EQ(kind, "r");
        ASSERT_LT(row, std::size(rows));
        const SoloRow& built = t.tables[rows[row].table].rows[size_t(rows[row].row)];
        int32_t offset;
        lines >> offset;
        EXPECT_EQ(built.offset, offset) << row;
        float sum = 0.0f;
        for (int32_t k = 0; k < kSoloTaps; ++k) {
            double tap;
            lines >> tap;
            EXPECT_NEAR(built.taps[k], tap, 1e-4) << "table " << rows[row].table << " row " << rows[row].row << " tap " << k;
            sum += built.taps[k];
        }
        // Unity gain at rates up to 1; at higher rates the gain factor 0.99 / rate makes up
        // for the denser taps.
        const float rate = SoloistTables_Rate(rows[row].table);
        EXPECT_NEAR(sum / std::max(rate, 1.0f), 1.0f, 0.03f) << row;
        ++row;
    }
    // Without these two counts the test would pass if Python failed and printed nothing, since the
    // loop would not run at all.
    EXPECT_EQ(points, 7);
    EXPECT_EQ(row, std::size(rows));
    // The plain table, at rate 1, has no rows, so code that picks a table must not index into this
    // one.
    EXPECT_TRUE(t.tables[kSoloPlainTable].rows.empty());
    EXPECT_EQ(t.tables[kSoloPlainTable].rate, 1.0f);
}

TEST(Soloist, TempoOneAndPitchOneReproduceTheSource)
{
    const test::Stereo source = Noise(300000, 5);
    for (int32_t start : {0, 123457}) {
        Rig rig(RandomMarks(200, 1200, 300000, 9));
        rig.params.blockStart = start;
        rig.solo.Reset(rig.params);
        // Reset goes back to a position at or before the block start, by less than the longest
        // mark of 1200. Output frame i is therefore compared with source frame from + i, not start
        // + i.
        const int32_t from = rig.solo.GetConsumed();
        EXPECT_LE(from, start);
        EXPECT_GT(from, start - 1200);
        const test::Stereo out = Drive(rig, source, 120000);
        ASSERT_GE(out.size(), size_t(120000));
        int32_t wrong = 0;
        for (size_t i = 0; i < 120000; ++i)
            if (std::fabs(out.left[i] - source.left[size_t(from) + i]) > 1e-6f ||
                std::fabs(out.right[i] - source.right[size_t(from) + i]) > 1e-6f)
                ++wrong;
        EXPECT_EQ(wrong, 0) << start;
        // The read position moved by what was output.
        EXPECT_NEAR(rig.solo.GetReadPosition() - from, double(out.size() + size_t(rig.solo.GetOutputFill())),
                    1200.0 + 2048.0);
    }
}

TEST(Soloist, PopOutputKeepsTheLast2048Frames)
{
    const test::Stereo source = Noise(50000, 2);
    Rig rig(RandomMarks(400, 600, 50000, 1));
    rig.solo.Reset(rig.params);
    const int32_t need = rig.solo.SetParams(rig.params);
    test::Block feed(need);
    test::Append(*feed, source, 0, need);
    rig.solo.Process(rig.params, *feed);
    const int32_t fill = rig.solo.GetOutputFill();
    ASSERT_GT(fill, 2048);
    // A null destination discards the frames but still counts them. With a fill of 5000, the calls
    // would return 10, then 2942, then 0, leaving 2048.
    EXPECT_EQ(rig.solo.PopOutput(nullptr, 10), 10);
    EXPECT_EQ(rig.solo.PopOutput(nullptr, 1 << 20), fill - 10 - 2048);
    EXPECT_EQ(rig.solo.GetOutputFill(), 2048);
    EXPECT_EQ(rig.solo.PopOutput(nullptr, 1 << 20), 0);
    // A destination takes no more than its room.
    test::Block small(100);
    rig.solo.Process(rig.params, *feed);
    EXPECT_EQ(rig.solo.PopOutput(small.b, 1 << 20), 100);
    EXPECT_EQ(small->GetValidFrames(), 100);
}

TEST(Soloist, ExtremeSettingsStayInsideTheBuffers)
{
    // Long marks, and marks a damaged data file might hold: gaps, no or zero length,
    // lengths beyond what the engine writes. Every combination keeps producing.
    std::vector<SegMark> odd;
    for (int32_t at = 0, k = 0; at < 3000000; ++k) {
        // Lengths repeat every seven marks and the large jumps every five, so over 35 marks each
        // length also comes right before a jump. Advancing by at least 500 keeps the loop moving
        // past lengths of -1 and 0 and leaves holes behind the short ones.
        const int32_t lengths[] = {4300, -1, 0, 1, 10000, 700, 2};
        odd.push_back(SegMark{at, lengths[k % 7]});
        at += k % 5 == 4 ? 150000 : std::max(lengths[k % 7], 500);
    }
    const std::vector<std::vector<SegMark>> lists = {RandomMarks(4300, 4300, 3000000, 1), odd};
    const test::Stereo source = Noise(400000, 8);
    for (const auto& list : lists)
        for (float tempo : {0.1f, 10.0f})
            for (float pitch : {0.5f, 1.0f, 2.0f})
                for (int32_t reverse : {0, 1}) {
                    Rig rig(list);
                    rig.params.tempo = tempo;
                    rig.params.pitch = pitch;
                    rig.params.reverse = reverse;
                    rig.params.mediaEnd = 3000000;
                    // Both directions begin 100000 frames into their path: 2900000 is that far
                    // from the media end.
                    rig.params.blockStart = reverse ? 2900000 : 100000;
                    rig.solo.Reset(rig.params);
                    const int32_t first = rig.solo.GetConsumed();
                    // The limit of 400 rounds makes a soloist that stops producing fail on the
                    // size below instead of looping on.
                    const test::Stereo out = Drive(rig, source, 60000, 400);
                    EXPECT_GE(out.size(), size_t(60000)) << tempo << " " << pitch << " " << reverse;
                    // The consumed position grows in reverse too, because it counts along the
                    // mirrored path.
                    EXPECT_GT(rig.solo.GetConsumed(), first);
                    size_t wild = 0;
                    // Written as a negated comparison so that NaN, which compares false with
                    // everything, is counted as wild too.
                    for (size_t i = 0; i < out.size(); ++i)
                        if (!(std::fabs(out.left[i]) < 2.0f && std::fabs(out.right[i]) < 2.0f)) ++wild;
                    EXPECT_EQ(wild, size_t(0));
                }
}
