#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaFixture.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/Log.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeGrid.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

struct Doc {
    MediaScope media;
    SpecRef<CTestRoot> root{new CTestRoot};
    CTestNode* lane = root->AddChild(kSpecKindLane);

    // An item of a file that does not exist, in tempo-scaled mode.
    SpecRef<CSpecTrack> Plain(double in, double out, double start)
    {
        SpecRef<CSpecTrack> item(SpecTrack_New(lane, CStr(u"/missing/loop.wav"), kSpecMediaAudio, in, out, in));
        item->SetTimeMapMode(kSpecMapTempo);
        item->SetStart(start);
        return item;
    }

    // An audio item of a real file whose analysis found the tempo, beats from firstBeat.
    SpecRef<CSpecTrack> Beats(float bpm, double firstBeat, double in, double out, CSpecObject* parent = nullptr)
    {
        const CStr path = WriteMediaFile("wav");
        SpecRef<CMediaFile> record(MakeAudioMedia(path, 60.0));
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        PublishGrid(entry, bpm, firstBeat, int(60.0 * bpm / 60.0) + 2);
        SpecRef<CSpecTrack> item(SpecTrack_New(parent ? parent : lane, path, kSpecMediaAudio, in, out, in));
        entry->Release();
        return item;
    }
};

std::vector<CSpecSegment> Table(const CSpecTrack& item)
{
    return std::vector<CSpecSegment>(item.GetSegments(), item.GetSegments() + item.GetSegmentTableSize());
}

}  // namespace

TEST(SpecTrackTime, GridStepsAndMilliseconds)
{
    struct Step {
        double scale, step;
    };
    // Half a second over 100 pixels, 10 pixels, 35 pixels, 40, 41 and 29 pixels.
    for (Step s : {Step{0.005, 0.5 / 3}, Step{0.05, 2.0}, Step{0.5 / 35, 0.5}, Step{0.0125, 0.5}, Step{0.5 / 41, 0.25},
                   Step{0.5 / 29, 1.0}, Step{0.0, 0.5}, Step{-1.0, 0.5}})
        EXPECT_DOUBLE_EQ(GetGridStep(s.scale), s.step) << s.scale;
    for (auto [in, out] : {std::pair{1.2344, 1.234}, std::pair{1.2346, 1.235}, std::pair{0.0625, 0.063},
                           std::pair{-0.0625, -0.063}, std::pair{0.0, 0.0}})
        EXPECT_DOUBLE_EQ(RoundToMs(in), out) << in;
}

TEST(SpecTrackTime, BeatLockedPiecesPlayOneBeatInHalfASecond)
{
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Beats(100.0f, 0.0, 0.0, 3.0);
    item->SetTimeMapMode(kSpecMapTempo);
    item->SetStart(2.0);
    ASSERT_NEAR(item->GetLength(), 3.0, 1e-9);

    // Into beat-locked mode the length scales by 100 / 120.
    item->SetTimeMapMode(kSpecMapBeatLocked);
    EXPECT_NEAR(item->GetLength(), 2.5, 1e-6);
    const std::vector<CSpecSegment> table = Table(*item);
    ASSERT_EQ(table.size(), 5u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_NEAR(table[i].rate, 1.2f, 1e-6) << i;
        EXPECT_NEAR(table[i].length, 0.5, 1e-6) << i;
        EXPECT_NEAR(table[i].mediaIn, 0.6 * double(i), 1e-9) << i;
        EXPECT_NEAR(table[i].mediaOut, 0.6 * double(i + 1), 1e-9) << i;
    }
    EXPECT_NEAR(item->GetMediaTime(2.25), 0.3, 1e-6);
    EXPECT_NEAR(item->GetMediaTime(2.75), 0.9, 1e-6);
    EXPECT_NEAR(item->GetTimelineTime(0.9), 2.75, 1e-6);
    EXPECT_NEAR(item->GetEffectiveBpm(), 100.0, 1e-4);

    // And back: the length of the media at the item's rate.
    item->SetTimeMapMode(kSpecMapTempo);
    EXPECT_NEAR(item->GetLength(), 3.0, 1e-6);
    EXPECT_EQ(item->GetSegmentTableSize(), 1);
}

TEST(SpecTrackTime, BeatLockedItemsLoopInWholeBeatSlots)
{
    // Two and a half beats of media at 100 BPM: the half beat takes a slot of its own.
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Beats(100.0f, 0.0, 0.0, 1.5);
    item->SetTimeMapMode(kSpecMapBeatLocked);
    item->SetStart(10.0);
    item->RebuildSegments(false, true, 0.0, 3.0);
    const std::vector<CSpecSegment> table = Table(*item);
    ASSERT_EQ(table.size(), 6u);
    const double spans[3][2] = {{0.0, 0.6}, {0.6, 1.2}, {1.2, 1.5}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(table[i].mediaIn, spans[i % 3][0], 1e-9) << i;
        EXPECT_NEAR(table[i].mediaOut, spans[i % 3][1], 1e-9) << i;
        EXPECT_NEAR(table[i].length, 0.5, 1e-6) << i;
    }
    EXPECT_NEAR(table[2].rate, 0.6f, 1e-6);
    EXPECT_NEAR(item->GetLength(), 3.0, 1e-6);
    EXPECT_EQ(item->NextLoopPoint(0), 3);
    EXPECT_NEAR(item->GetMediaTime(11.25), 1.2 + 0.3 * 0.5, 1e-6);

    // Grown at its start the media runs backwards through its end.
    item->RebuildSegments(false, false, 0.0, 3.5);
    EXPECT_NEAR(item->GetStart(), 9.5, 1e-6);
    EXPECT_NEAR(item->GetLength(), 3.5, 1e-6);
    EXPECT_NEAR(item->GetSegments()[0].mediaIn, 1.2, 1e-9);
    EXPECT_NEAR(item->GetMediaTime(9.5), 1.2, 1e-6);
}

TEST(SpecTrackTime, GrowingPastTheMediaLoopsIt)
{
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Plain(1.0, 4.0, 10.0);
    CRecorder events;
    item->Subscribe(kSpecEvtItemMoved, &events);
    item->RebuildSegments(false, true, 1.0, 10.0);
    EXPECT_FALSE(events.events.empty());
    std::vector<CSpecSegment> table = Table(*item);
    ASSERT_EQ(table.size(), 4u);
    const double want[4][3] = {{1.0, 4.0, 3.0}, {1.0, 4.0, 3.0}, {1.0, 4.0, 3.0}, {1.0, 2.0, 1.0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(table[i].mediaIn, want[i][0]);
        EXPECT_DOUBLE_EQ(table[i].mediaOut, want[i][1]);
        EXPECT_DOUBLE_EQ(table[i].length, want[i][2]);
        EXPECT_DOUBLE_EQ(table[i].localStart, 3.0 * double(i));
    }
    EXPECT_EQ(item->NextLoopPoint(0), 1);
    EXPECT_EQ(item->NextLoopPoint(1), 2);
    EXPECT_EQ(item->NextLoopPoint(3), 0);
    EXPECT_FALSE(item->IsLoopPoint(4));
    EXPECT_DOUBLE_EQ(item->GetMediaTime(13.5), 1.5);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(20.0), 2.0);  // the very end: the last piece's out
    EXPECT_EQ(item->FindSegmentAt(16.5), 3);
    EXPECT_EQ(item->FindSegmentAt(9.0), 0);
    EXPECT_DOUBLE_EQ(item->GetMediaTimeInSegment(2, 9.0), 1.0);
    double start = 0, length = 0;
    item->GetSegmentRange(4, start, length);
    EXPECT_DOUBLE_EQ(start, 19.0);
    EXPECT_DOUBLE_EQ(length, 1.0);
    EXPECT_DOUBLE_EQ(item->GetTimelineTime(3.0), 12.0);  // the first piece that holds it
    EXPECT_DOUBLE_EQ(item->GetTimelineTime(5.0), -1.0);

    // Shrinking the end drops pieces and cuts the last one.
    item->RebuildSegments(false, true, 1.0, 5.0);
    table = Table(*item);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_DOUBLE_EQ(table[1].mediaOut, 3.0);
    EXPECT_DOUBLE_EQ(item->GetLength(), 5.0);

    // Growing the start keeps the end where it is.
    item->RebuildSegments(false, false, 1.0, 6.5);
    EXPECT_DOUBLE_EQ(item->GetStart(), 8.5);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(8.5), 2.5);
    EXPECT_DOUBLE_EQ(item->GetLength(), 6.5);

    // A faster lane plays more media in the same length.
    item->SetTempoFactor(2.0f);
    EXPECT_DOUBLE_EQ(item->GetLength(), 6.5);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(8.5), 2.5);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(12.5), 1.5);

    // Backwards the media runs from the end of the table.
    item->SetReversed(true);
    EXPECT_EQ(item->GetSegmentCount(), 1);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(8.5), 2.75);
    EXPECT_DOUBLE_EQ(item->GetMediaTime(12.5), 3.75);
}

TEST(SpecTrackTime, EdgesMeetTheMediaPoints)
{
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Plain(1.0, 4.0, 10.0);
    EXPECT_DOUBLE_EQ(item->GetMediaRange(0), 10.0);
    EXPECT_DOUBLE_EQ(item->GetMediaRange(1), 13.0);
    ASSERT_EQ(item->Trim(false, 1.0, 2.0), 1);
    EXPECT_DOUBLE_EQ(item->GetStart(), 11.0);
    EXPECT_DOUBLE_EQ(item->GetMediaRange(0), 10.0);
    EXPECT_DOUBLE_EQ(item->GetMediaRange(1), 13.0);
}

TEST(SpecTrackTime, TrimmingKeepsTheFadesThatRemain)
{
    struct Case {
        bool reversed;
        double from, to;
        double fadeIn, fadeOut, mediaIn, mediaOut, mediaAtStart;
    };
    const Case cases[] = {
        {false, 1.0, 8.0, 1.0, 1.0, 1.0, 8.0, 1.0},
        {false, 3.0, 5.0, 0.0, 0.0, 3.0, 5.0, 3.0},
        {true, 1.0, 8.0, 1.0, 1.0, 2.0, 9.0, 9.0},
    };
    for (const Case& c : cases) {
        Doc doc;
        SpecRef<CSpecTrack> item = doc.Plain(0.0, 10.0, 5.0);
        item->SetReversed(c.reversed);
        item->GetFxPtr()->SetFadeIn(2.0);
        item->GetFxPtr()->SetFadeOut(3.0);
        ASSERT_EQ(item->Trim(true, c.from, c.to), 1);
        EXPECT_DOUBLE_EQ(item->GetStart(), 5.0 + c.from);
        EXPECT_DOUBLE_EQ(item->GetLength(), c.to - c.from);
        EXPECT_DOUBLE_EQ(item->GetFxPtr()->GetFadeIn(), c.fadeIn) << c.from;
        EXPECT_DOUBLE_EQ(item->GetFxPtr()->GetFadeOut(), c.fadeOut) << c.from;
        EXPECT_DOUBLE_EQ(item->GetMediaIn(), c.mediaIn);
        EXPECT_DOUBLE_EQ(item->GetMediaOut(), c.mediaOut);
        EXPECT_DOUBLE_EQ(item->GetMediaTime(item->GetStart()), c.mediaAtStart);
        EXPECT_DOUBLE_EQ(item->GetPitchEnvelope()->GetStart(), 5.0 + c.from);
    }
}

TEST(SpecTrackTime, EndsCloseBeforeABeatMoveOntoIt)
{
    struct Case {
        double in, out;
        double wantIn;
        int32_t startsOnBeat, endsOnBeat, aligned;
    };
    // Beats every half second from 0; the out point lies a hair before a beat.
    const Case cases[] = {
        {0.96, 3.49995, 1.0, 1, 1, 0},
        {0.94, 3.49995, 0.94, 0, 1, 0},
        {0.96, 1.30, 0.96, 0, 0, 1},  // two partial beats within one and a half
        {1.0, 3.0, 1.0, 1, 1, 0},  // an out point on a beat is marked once the in point is
    };
    for (const Case& c : cases) {
        Doc doc;
        SpecRef<CSpecTrack> item = doc.Beats(120.0f, 0.0, c.in, c.out);
        EXPECT_NEAR(item->GetMediaIn(), c.wantIn, 1e-9) << c.in;
        EXPECT_EQ(item->StartsOnBeat(), c.startsOnBeat) << c.in;
        EXPECT_EQ(item->EndsOnBeat(), c.endsOnBeat) << c.in;
        EXPECT_EQ(item->IsBeatAligned(), c.aligned) << c.in;
    }
    // A span shorter than 0.05 s is widened and the item lets go of its grid.
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Beats(120.0f, 0.0, 1.2, 1.22);
    EXPECT_NEAR(item->GetMediaOut(), 1.25, 1e-9);
    EXPECT_EQ(item->GetBeatGrid(), nullptr);
    EXPECT_FLOAT_EQ(item->GetBpm(), 120.0f);
}

TEST(SpecTrackTime, BeatSyncedLanesPlaceItemsOnTheGrid)
{
    Doc doc;
    doc.root->m_scale = 0.5 / 35;  // a grid step of half a second
    SpecRef<CSpecLane> lane(SpecLane_New(doc.root.get(), kSpecLaneAudio, 1));
    ASSERT_NE(lane, nullptr);
    lane->SetStretchMode(1);
    // The media's first beat lies 0.1 s after its in point.
    SpecRef<CSpecTrack> item = doc.Beats(120.0f, 0.1, 0.0, 5.0, lane.get());
    struct Case {
        double proposed, start;
    };
    for (Case c : {Case{1.3, 1.4}, Case{1.1, 0.9}, Case{0.05, 0.4}, Case{1.15, 0.9}}) {
        item->SnapToLaneGrid(lane.get(), c.proposed);
        EXPECT_NEAR(item->GetStart(), c.start, 1e-9) << c.proposed;
    }
    EXPECT_EQ(lane->GetItemsChanged(), 1);

    // Without beat sync the start is taken as it is.
    lane->SetStretchMode(0);
    item->SnapToLaneGrid(lane.get(), 1.3);
    EXPECT_DOUBLE_EQ(item->GetStart(), 1.3);
    item.reset();
}

TEST(SpecTrackTime, RemappingKeepsTheTempoWithinReach)
{
    struct Case {
        float bpm, rate;
    };
    for (Case c : {Case{20.0f, 1.5f}, Case{400.0f, 0.75f}, Case{100.0f, 1.0f}}) {
        Doc doc;
        SpecRef<CSpecTrack> item = doc.Beats(c.bpm, 0.0, 0.0, 12.0);
        CRecorder events;
        item->Subscribe(kSpecEvtItemRate, &events);
        item->Subscribe(kSpecEvtItemAdded, &events);
        item->RemapToBpm();
        EXPECT_FLOAT_EQ(item->GetRate(), c.rate) << c.bpm;
        EXPECT_FLOAT_EQ(item->GetBpmSeen(), c.bpm);
        EXPECT_EQ(events.events.back().first, kSpecEvtItemAdded);
    }
    // Rates stay within 0.1..10; a rate within 1e-5 changes nothing unless forced.
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Plain(0.0, 10.0, 0.0);
    item->SetRate(50.0f, false);
    EXPECT_FLOAT_EQ(item->GetRate(), 10.0f);
    EXPECT_DOUBLE_EQ(item->GetLength(), 10.0);  // tempo-scaled: the same length of more media
    CRecorder events;
    item->Subscribe(kSpecEvtItemRate, &events);
    item->SetRate(10.000001f, false);
    EXPECT_TRUE(events.events.empty());
    item->SetRate(10.0f, true);
    EXPECT_EQ(events.events.size(), 1u);
}

TEST(SpecTrackTime, LookupsOutsideTheItemAreReportedOncePerVisit)
{
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    {
        Doc doc;
        SpecRef<CSpecTrack> item = doc.Plain(0.0, 4.0, 10.0);
        for (double t : {5.0, 6.0, 30.0, 11.0, 2.0, 3.0}) EXPECT_DOUBLE_EQ(item->GetMediaTime(t), t == 11.0 ? 1.0 : 0.0);
        item->SetStart(12.0);  // a new mapping: worth a report again
        item->GetMediaTime(1.0);
    }
    CStr text;
    Log_ReadText(text, 2, Log_GetSize());
    Log_Kill();
    const std::string log = text.ToUtf8();
    size_t count = 0;
    for (size_t at = log.find("Out of range"); at != std::string::npos; at = log.find("Out of range", at + 1)) ++count;
    EXPECT_EQ(count, 3u);
}
