/*
 * Checks that CSoloMarks cuts 16-bit stereo PCM into marks a whole number of pitch periods long,
 * and that its list can be mirrored, searched and stored. Analyse runs the sequence of Create,
 * AddSamples block by block and Finish, then hands the object to Marks, which copies the list out.
 * Marks set by hand bypass the analyser, so the lookup and archive checks work on known positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/SoloMarks.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "TestAudio.h"

using namespace velmor;

namespace {

// Goes through the accessors, so a mark stored with length -1 comes back with length 500.
std::vector<SegMark> Marks(const CSoloMarks& marks, bool reverse)
{
    std::vector<SegMark> out;
    for (int32_t i = 0; i < marks.GetCount(); ++i)
        out.push_back(SegMark{marks.GetSegStart(i, reverse), marks.GetSegLength(i, reverse)});
    return out;
}

std::vector<SegMark> Analyse(const std::vector<int16_t>& pcm, size_t blockFrames)
{
    std::unique_ptr<CSoloMarks> marks;
    EXPECT_TRUE(CSoloMarks::Create(marks, 44100));
    // The offset counts samples, two to a frame, while AddSamples takes bytes. With 6250 frames
    // cut by 100, at moves by 200 samples and each call passes 400 bytes, until the last passes
    // 200 bytes for 50 frames.
    for (size_t at = 0; at < pcm.size(); at += 2 * blockFrames)
        EXPECT_TRUE(marks->AddSamples(int64_t(std::min(2 * blockFrames, pcm.size() - at)) * 2, pcm.data() + at));
    EXPECT_TRUE(marks->Finish());
    return Marks(*marks, false);
}

}  // namespace

TEST(SoloMarks, ToneMarksLieWholePeriodsApart)
{
    struct Tone {
        int hz;
        double period;
    };
    for (const Tone& t : {Tone{441, 100.0}, Tone{300, 147.0}, Tone{90, 490.0}}) {
        const std::vector<int16_t> pcm =
            test::SoxPcm("-r 44100 -c 2 -n", "synth 1 sine " + std::to_string(t.hz) + " gain -6");
        const std::vector<SegMark> marks = Analyse(pcm, 6250);
        ASSERT_GT(marks.size(), size_t(50)) << t.hz;
        int32_t pitched = 0;
        for (size_t i = 0; i + 1 < marks.size(); ++i) {
            EXPECT_LE(marks[i].length, 4300);
            if (marks[i].length < 0) continue;
            ++pitched;
            EXPECT_EQ(marks[i + 1].start - marks[i].start, marks[i].length);
            const double periods = marks[i].length / t.period;
            EXPECT_NEAR(periods, std::round(periods), 0.05) << t.hz << " at " << marks[i].start;
            // Only the multiple of the period closest to 500 fits: for 147 that is 441, 59 off and
            // within the limit of 74.5, while 588 is 88 off and would fail.
            EXPECT_NEAR(marks[i].length, 500, t.period / 2 + 1) << t.hz;
        }
        EXPECT_GT(pitched, int32_t(marks.size()) * 8 / 10) << t.hz;
        EXPECT_GE(marks.back().start + std::max(marks.back().length, 500), 44100);
    }
    // Silence has no pitch: marks without a length, read as 500.
    const std::vector<SegMark> quiet = Analyse(std::vector<int16_t>(2 * 10000, 0), 10000);
    ASSERT_EQ(quiet.size(), size_t(20));
    EXPECT_EQ(quiet[3].start, 1500);
    EXPECT_EQ(quiet[3].length, 500);
}

TEST(SoloMarks, BlocksAreFedConsecutively)
{
    // 6250 frames go in as 2048 + 2048 + 2048 + 106: the marks are those of any other
    // cut of the same frames.
    const std::vector<int16_t> pcm = test::SoxPcm("-r 44100 -c 2 -n", "synth 6250s sine 300 gain -6");
    ASSERT_EQ(pcm.size(), size_t(2 * 6250));
    const std::vector<SegMark> once = Analyse(pcm, 6250);
    EXPECT_EQ(once, Analyse(pcm, 100));
    EXPECT_EQ(once, Analyse(pcm, 2048));
    ASSERT_FALSE(once.empty());
    EXPECT_LT(once.back().start, 6250);
}

TEST(SoloMarks, MirroredListsLookupsAndStorage)
{
    std::unique_ptr<CSoloMarks> failed;
    EXPECT_FALSE(CSoloMarks::Create(failed, 0));  // no analyser for that rate
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->AddSamples(8, std::vector<int16_t>(4).data()));

    CSoloMarks marks;
    EXPECT_EQ(marks.GetSegStart(3, false), 0);
    EXPECT_EQ(marks.GetSegLength(0, false), 500);
    EXPECT_EQ(marks.FindNearest(false, 10), -1);

    marks.SetMarks({{100, 450}, {600, -1}, {1100, 520}});
    // A mirrored start is the last start minus the mark's own: 1100 - 600 = 500, and 1100 - 100 =
    // 1000. Each length moves with its mark.
    const std::vector<SegMark> mirrored = {{0, 520}, {500, -1}, {1000, 450}};
    const std::vector<SegMark> read = {{0, 520}, {500, 500}, {1000, 450}};
    EXPECT_EQ(Marks(marks, true), read);
    EXPECT_EQ(marks.FindNearest(true, 500), 1);
    struct Near {
        bool reverse;
        int32_t position, index;
    };
    // A tie goes to the earlier mark: 350 is 250 from both 100 and 600 and gives index 0, 351
    // gives 1. A position before the first start or after the last gives -1, even 1200, which the
    // last mark's length of 520 would cover.
    for (const Near& n : {Near{false, 600, 1}, Near{false, 350, 0}, Near{false, 351, 1}, Near{false, 849, 1},
                          Near{false, 850, 1}, Near{false, 1200, -1}, Near{false, 99, -1}, Near{true, 0, 0},
                          Near{true, 760, 2}, Near{true, 1001, -1}})
        EXPECT_EQ(marks.FindNearest(n.reverse, n.position), n.index) << n.reverse << " " << n.position;
    // Unlike FindNearest, the accessors clamp an index out of range to the first or last mark.
    EXPECT_EQ(marks.GetSegStart(-4, false), 100);
    EXPECT_EQ(marks.GetSegStart(9, false), 1100);

    // Stored through the job's wrapper and loaded into an empty pointer.
    std::unique_ptr<CSoloMarks> owned = std::make_unique<CSoloMarks>();
    owned->SetMarks({{100, 450}, {600, -1}, {1100, 520}});
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // Load works in both directions: on a writing archive it stores the marks, on a reading one it
    // creates the object itself.
    CSoloMarks::Load(out, owned);
    std::unique_ptr<CSoloMarks> loaded;
    CBinArchive in;
    in.OpenMemoryRead(out.GetBuffer(), size_t(out.GetLength()));
    CSoloMarks::Load(in, loaded);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Marks(*loaded, false), Marks(*owned, false));
    EXPECT_EQ(loaded->GetSegLength(0, true), mirrored[0].length);
    EXPECT_FALSE(loaded->AddSamples(8, std::vector<int16_t>(4).data()));  // no analyser

    // A count beyond the bytes present.
    std::vector<uint8_t> bad(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    bad[32 + 3] = 0x40;
    CBinArchive badIn;
    badIn.OpenMemoryRead(bad.data(), bad.size());
    std::unique_ptr<CSoloMarks> refused;
    EXPECT_THROW(CSoloMarks::Load(badIn, refused), CExcptFile);
}
