/*
 * Checks lanes, which hold timed items, effects and envelopes, from their settings through edits
 * and archives to restoring a pool image. A small root object owns the lanes and sees their
 * changes, and the items point at media that does not exist, so their lengths follow from the
 * numbers given. Two orders matter: GetItemAt works by start time, while the list behind GetItems
 * keeps the order that files and images store. Recorders collect event codes, and a scripted
 * dialog sets where a long copy or save is cancelled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FixtureWriter.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/Exceptions.h"
#include "media/XBuffer.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

// A root that owns a few lanes and follows them when it is assigned from an image.
class CLaneRoot : public CSpecObject {
public:
    explicit CLaneRoot(CSpecObject* parent) : CSpecObject(parent, kSpecKindRoot) {}
    ~CLaneRoot() override
    {
        // The root holds one reference to each lane. The parent is cleared before the release, so
        // a lane that something else still holds does not point at a destroyed root. Cleared slots
        // are skipped.
        for (CSpecLane*& lane : m_lanes) {
            if (!lane) continue;
            lane->SetParent(nullptr);
            RefPtr_Release(lane);
        }
    }

    // Returns null once all kMax slots are taken. The root keeps the reference that SpecLane_New
    // hands out, so callers use the lane without releasing it.
    CSpecLane* Add(int32_t type, int32_t inMix = 1)
    {
        if (m_count == kMax) return nullptr;
        CSpecLane* lane = SpecLane_New(this, type, inMix);
        m_lanes[m_count++] = lane;
        return lane;
    }

    // If the base refuses the assignment, the lanes stay as they are.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override
    {
        if (!CSpecObject::Assign(other, map)) return 0;
        const auto* copy = static_cast<const CLaneRoot*>(other);
        // Lanes are paired by slot and none is added or removed, so the other root must hold the
        // same lanes in the same slots.
        for (int i = 0; i < m_count; ++i) {
            // With a map, the pointer stored in the other root is looked up and not followed
            // directly. A lane the map does not give is skipped.
            const CSpecLane* lane = map ? map->LookupAs(copy->m_lanes[i]) : copy->m_lanes[i];
            if (lane) m_lanes[i]->Assign(lane, map);
        }
        return 1;
    }

    static constexpr int kMax = 8;
    CSpecLane* m_lanes[kMax] = {};
    int m_count = 0;
};

// A document in its pool, built as the document window builds one.
struct PooledDoc {
    // Members are initialised in the order they are declared, and the next one reads root, so root
    // has to stay first.
    CLaneRoot* root = SpecPool_NewDocument<CLaneRoot>();
    CSpecPool* pool = root->GetPool();

    ~PooledDoc() { RefPtr_Release(root); }
};

const CStr kAudioPath(u"/nowhere/velmor-lane-test/tone.wav");
const CStr kVideoPath(u"/nowhere/velmor-lane-test/clip.mp4");

// An item of the lane's medium over [start, start + length]; its media does not exist,
// so it stays unbound and plays media seconds one to one.
CSpecTrack* Clip(CSpecLane* lane, double start, double length, double mediaIn = 0.0)
{
    // Every lane type but audio gets video media, so one helper serves both kinds of picture lane.
    // Clip(lane, 10, 6, 100) plays media seconds 100 to 106 at 10 to 16 on the lane.
    const bool audio = lane->GetLaneType() == kSpecLaneAudio;
    return lane->AddItem(audio ? kSpecMediaAudio : kSpecMediaVideo, audio ? kAudioPath : kVideoPath, start, mediaIn,
                         mediaIn + length, mediaIn);
}

// A lane of a mix with beat sync off: its items map tempo-scaled at rate 1.
struct LaneFx {
    // Declared before the lane pointer, which the constructor takes from it. The lane lives as
    // long as this root does.
    SpecRef<CLaneRoot> root{new CLaneRoot(nullptr)};
    CSpecLane* lane;

    explicit LaneFx(int32_t type = kSpecLaneAudio) : lane(root->Add(type)) { lane->SetStretchMode(0); }
};

// The items of a lane in start order as (start, end) pairs.
std::vector<std::pair<double, double>> Spans(CSpecLane* lane)
{
    // Goes by GetItemAt and so gives start order, whatever the order in which the items were
    // added.
    std::vector<std::pair<double, double>> out;
    for (int32_t i = 0; i < lane->GetItemCount(); ++i) out.emplace_back(lane->GetItemAt(i)->GetStart(), lane->GetItemAt(i)->GetEnd());
    return out;
}

// Keeps the order in which the events arrived and drops the value recorded beside each code.
std::vector<int32_t> Codes(const CRecorder& recorder)
{
    std::vector<int32_t> codes;
    for (const auto& e : recorder.events) codes.push_back(e.first);
    return codes;
}

// All effects made here share one id and name, so tests tell them apart by pointer, time or
// priority.
CSpecEffect* LaneEffect(CSpecLane* lane, double start, double end, int32_t priority = 5)
{
    CSpecEffect* effect = lane->AddEffect();
    effect->Init(Guid{0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, CStr(u"Echo"), kSpecEffectAudio);
    // The end comes before the start in this call. Swapping the two would give a reversed range.
    effect->SetTimeRange(end, start);
    effect->SetPriority(priority);
    return effect;
}

// The progress dialog of a test: cancelled after a number of steps.
class CScriptedProgress : public CMergeProgressDlg {
public:
    explicit CScriptedProgress(int32_t cancelAt) : m_cancelAt(cancelAt) {}
    void SetText(const CStr&) override {}
    bool IsClosing() override { return false; }
    // Depends on the code under test moving the bar. With a limit of 2 it answers no at positions
    // 0 and 1 and yes from 2 on.
    bool IsCancelled() override { return m_pos >= m_cancelAt; }
    void SetBarRange(int32_t, int32_t) override {}
    void SetBarPos(int32_t pos) override { m_pos = pos; }
    int32_t GetBarPos() override { return m_pos; }

private:
    int32_t m_cancelAt;
    int32_t m_pos = 0;
};

}  // namespace

// ---- the lane itself ------------------------------------------------------------------------

TEST(SpecLane, ANewLaneAndTheQueriesOfAnEmptyOne)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* audio = root->Add(kSpecLaneAudio);
    CSpecLane* video = root->Add(kSpecLaneVideo);

    // Only the audio lane starts out with beat sync. Tests that need plain tempo mapping on an
    // audio lane have to switch it off first.
    EXPECT_EQ(audio->GetStretchMode(), 1);
    EXPECT_EQ(video->GetStretchMode(), 0);
    EXPECT_FALSE(audio->IsPictureLane());
    EXPECT_TRUE(video->IsPictureLane());
    EXPECT_TRUE(root->Add(kSpecLanePicture2)->IsPictureLane());
    EXPECT_FLOAT_EQ(video->GetVolume(), 100.0f);
    EXPECT_FLOAT_EQ(video->GetVolumeBound(), 200.0f);
    EXPECT_FLOAT_EQ(video->GetRate(), 1.0f);
    EXPECT_EQ(video->GetCollage(), 1);
    EXPECT_EQ(video->GetHeight(), 65);
    EXPECT_EQ(video->GetLaneNumber(), -1);
    EXPECT_EQ(video->GetRememberedType(), kSpecMediaNone);
    EXPECT_FLOAT_EQ(video->GetPanEnvelope()->GetDefault(), 50.0f);
    EXPECT_EQ(video->GetPanEnvelope()->GetPanFlag(), 1);
    EXPECT_FLOAT_EQ(video->GetVolumeEnvelope()->GetDefault(), 100.0f);
    EXPECT_EQ(video->GetVideoEnvelope()->GetOwnerType(), kSpecLaneVideo);
    EXPECT_EQ(video->GetVolumeEnvelope()->GetParent(), video);

    video->SetRangeStart(12.0);
    EXPECT_DOUBLE_EQ(video->GetEndTime(), 12.0);
    EXPECT_DOUBLE_EQ(video->GetContentEnd(), 12.0);
    // With nothing in it, the lane reports 28800 as its start and the range start, here 12, as its
    // end. The start then lies behind the end, so their difference is no length.
    EXPECT_DOUBLE_EQ(video->GetStartTime(), 28800.0);
    EXPECT_DOUBLE_EQ(video->GetContentStart(), 28800.0);
    EXPECT_EQ(video->FindItemAt(1.0), nullptr);
    EXPECT_EQ(video->FindNearestItem(1.0), nullptr);
    EXPECT_EQ(video->FindItemFrom(1.0), nullptr);
    EXPECT_EQ(video->GetItemAt(0), nullptr);
    CGrowArray<CSpecTrack*> items;
    video->GetItemsInRange(items, 0.0, 100.0);
    EXPECT_EQ(items.GetCount(), 0);
}

TEST(SpecLane, HeaderSettersNotifyAndCountOnlyReadChanges)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* lane = root->Add(kSpecLaneAudio);
    CRecorder heard;
    // Subscribes to a whole run of codes, so the lane event constants must stay consecutive from
    // solo to number. A code moved outside that run would no longer be heard here.
    for (int32_t code = kSpecEvtLaneSolo; code <= kSpecEvtLaneNumber; ++code) lane->Subscribe(code, &heard);

    struct Case {
        const char* name;
        std::function<void()> set;
        int32_t code;  // 0: no event
        bool counts;
    };
    // The cases share one lane and run in order. Each sets a value the lane does not have yet,
    // such as collage from 1 to 0 or height from 65 to 22, as otherwise the first call would count
    // as no change.
    const Case cases[] = {
        {"solo", [&] { lane->SetSolo(1); }, kSpecEvtLaneSolo, true},
        {"outside", [&] { lane->SetOutsideSelection(1); }, kSpecEvtLaneOutsideSel, true},
        {"silenced", [&] { lane->SetSoloSilenced(1); }, kSpecEvtLaneOutsideSel, true},
        {"stretch", [&] { lane->SetStretchMode(0); }, kSpecEvtLaneBeatSync, true},
        {"collage", [&] { lane->SetCollage(0); }, kSpecEvtLaneCollage, true},
        {"on top", [&] { lane->SetAlwaysOnTop(1); }, kSpecEvtLaneOnTop, true},
        {"volume", [&] { lane->SetVolume(80.0f); }, kSpecEvtLaneVolume, true},
        {"mute", [&] { lane->SetMute(1); }, kSpecEvtLaneMute, true},
        {"pan", [&] { lane->SetPan(-30.0f); }, kSpecEvtLanePan, true},
        {"number", [&] { lane->SetLaneNumber(3); }, kSpecEvtLaneNumber, false},
        {"height", [&] { lane->SetHeight(22); }, 0, false},
        {"rate", [&] { lane->SetRate(2.0f); }, 0, true},
    };
    for (const Case& c : cases) {
        heard.events.clear();
        // The root is counted as well, because a change to a lane has to reach its parent exactly
        // once.
        const int32_t before = lane->GetChangeCount(), rootBefore = root->GetChangeCount();
        c.set();
        EXPECT_EQ(Codes(heard), c.code ? std::vector<int32_t>{c.code} : std::vector<int32_t>{}) << c.name;
        EXPECT_EQ(lane->GetChangeCount() - before, c.counts ? 1 : 0) << c.name;
        EXPECT_EQ(root->GetChangeCount() - rootBefore, c.counts ? 1 : 0) << c.name;
        // The same value again is no change.
        heard.events.clear();
        c.set();
        EXPECT_TRUE(heard.events.empty()) << c.name;
        EXPECT_EQ(lane->GetChangeCount() - before, c.counts ? 1 : 0) << c.name;
    }

    // Clamps and tolerances.
    lane->SetVolume(80.005f);
    lane->SetPan(500.0f);
    lane->SetRate(50.0f);
    lane->SetLaneNumber(-4);
    // 80.005 is so close to 80 that it counts as the same value and is not taken over. Pan and
    // rate stop at their upper limits, and a negative lane number becomes 1.
    EXPECT_FLOAT_EQ(lane->GetVolume(), 80.0f);
    EXPECT_FLOAT_EQ(lane->GetPan(), 100.0f);
    EXPECT_FLOAT_EQ(lane->GetRate(), 10.0f);
    EXPECT_EQ(lane->GetLaneNumber(), 1);
    lane->SetVolume(500.0f);
    // The volume is limited by the lane's own bound, which is still 200 here.
    EXPECT_FLOAT_EQ(lane->GetVolume(), 200.0f);

    // A bound below the volume lowers it in the same step.
    heard.events.clear();
    const int32_t before = lane->GetChangeCount();
    lane->SetVolumeBound(150.0f);
    EXPECT_FLOAT_EQ(lane->GetVolumeBound(), 150.0f);
    EXPECT_FLOAT_EQ(lane->GetVolume(), 150.0f);
    // The volume drops from 200 to 150 without a volume event of its own. A listener that shows
    // the volume has to read it again when the bound changes.
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtLaneVolumeBound});
    EXPECT_EQ(lane->GetChangeCount() - before, 1);
    // A negative bound is held at 0 and takes the volume down with it.
    lane->SetVolumeBound(-5.0f);
    EXPECT_FLOAT_EQ(lane->GetVolumeBound(), 0.0f);
    EXPECT_FLOAT_EQ(lane->GetVolume(), 0.0f);
}

TEST(SpecLane, ItemsTakeTheLanesRateStartAndTimeMapping)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* synced = root->Add(kSpecLaneAudio);
    CSpecLane* plain = root->Add(kSpecLaneVideo);
    CSpecLane* clip = root->Add(kSpecLaneVideo, 0);
    // Set before any item exists, so the factor checked below can only come from adding the item
    // to the lane.
    synced->SetRate(2.0f);

    CSpecTrack* a = Clip(synced, 4.0, 3.0);
    CSpecTrack* v = Clip(plain, 4.0, 3.0);
    CSpecTrack* c = Clip(clip, 4.0, 3.0);
    ASSERT_TRUE(a && v && c);
    EXPECT_EQ(a->GetParent(), synced);
    EXPECT_FLOAT_EQ(a->GetTempoFactor(), 2.0f);
    EXPECT_DOUBLE_EQ(a->GetStart(), 4.0);
    // Beat sync gives the beat-locked mode. Without it, a lane in the mix maps by tempo, and a
    // lane made with inMix 0 maps plainly.
    EXPECT_EQ(a->GetTimeMapMode(), kSpecMapBeatLocked);
    EXPECT_EQ(v->GetTimeMapMode(), kSpecMapTempo);
    EXPECT_EQ(c->GetTimeMapMode(), kSpecMapPlain);
    EXPECT_NEAR(v->GetLength(), 3.0, 1e-9);

    // The lane's rate reaches its items; its stretch mode re-maps them.
    plain->SetRate(0.5f);
    // The item was already there when the rate changed, so the setter has to go through the
    // existing items.
    EXPECT_FLOAT_EQ(v->GetTempoFactor(), 0.5f);
    synced->SetStretchMode(0);
    // Switching beat sync off takes an existing item to tempo mapping, and the other lane goes the
    // opposite way.
    EXPECT_EQ(a->GetTimeMapMode(), kSpecMapTempo);
    plain->SetStretchMode(1);
    EXPECT_EQ(v->GetTimeMapMode(), kSpecMapBeatLocked);

    // An empty item for a loader gets nothing from the lane.
    CSpecTrack* empty = plain->AddItem(kSpecMediaNone, CStr(), 9.0, 0.0, 0.0, 0.0);
    ASSERT_NE(empty, nullptr);
    // The start of 9 that was passed is ignored. The item still counts as one of the lane's two.
    EXPECT_DOUBLE_EQ(empty->GetStart(), 0.0);
    EXPECT_EQ(plain->GetItemCount(), 2);
}

TEST(SpecLane, RemembersTheMediaOfTheFirstAddedAndTheLastRemovedItem)
{
    LaneFx fx(kSpecLaneVideo);
    CSpecTrack* first = Clip(fx.lane, 0.0, 5.0, 2.0);
    EXPECT_EQ(fx.lane->GetRememberedPath(), kVideoPath);
    EXPECT_DOUBLE_EQ(fx.lane->GetRememberedIn(), 2.0);
    // The media starts at 2 and the item is 5 long, so the remembered end is 2 + 5 = 7.
    EXPECT_DOUBLE_EQ(fx.lane->GetRememberedOut(), 7.0);

    const CStr other(u"/nowhere/velmor-lane-test/other.mp4");
    CSpecTrack* second = fx.lane->AddItem(kSpecMediaVideo, other, 6.0, 1.0, 3.0, 1.0);
    // Adding fills the remembered media only while there is none, so the second path is not taken.
    EXPECT_EQ(fx.lane->GetRememberedPath(), kVideoPath);
    fx.lane->RemoveItem(first, false);
    // One item is still on the lane, so this removal leaves the memory alone.
    EXPECT_EQ(fx.lane->GetRememberedPath(), kVideoPath);

    // The last item's media is remembered when it goes; the next one added leaves it.
    fx.lane->RemoveItem(second, false);
    EXPECT_EQ(fx.lane->GetRememberedPath(), other);
    EXPECT_DOUBLE_EQ(fx.lane->GetRememberedIn(), 1.0);
    EXPECT_DOUBLE_EQ(fx.lane->GetRememberedOut(), 3.0);
    Clip(fx.lane, 0.0, 5.0);
    EXPECT_EQ(fx.lane->GetRememberedPath(), other);
    EXPECT_EQ(fx.lane->GetRememberedType(), kSpecMediaVideo);
}

// ---- order and lookups -------------------------------------------------------------------------

TEST(SpecLane, TimeIndexOfLanesOfHundredsOfItemsMatchesALinearScan)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    // The fixed seed makes every run build the same lanes, so a failure can be repeated.
    std::mt19937 random(7);
    for (int32_t type : {kSpecLaneAudio, kSpecLaneVideo, kSpecLanePicture2}) {
        CSpecLane* lane = root->Add(type);
        lane->SetStretchMode(0);
        const int count = 200 + 100 * type;
        // In hundredths of a second: starts from 0 to 400 s and lengths from 0.05 to 15 s. Lanes
        // this dense have many overlaps and covered items.
        std::uniform_int_distribution<int> at(0, 40000), length(5, 1500);
        for (int i = 0; i < count; ++i) ASSERT_NE(Clip(lane, at(random) / 100.0, length(random) / 100.0), nullptr);

        // The fatal assertions need a function without a result, and they leave only this lambda.
        // After a failure in the first stage the test still goes on to the edits.
        auto check = [&](const char* stage) {
            // Start order: by start, shorter first.
            for (int32_t i = 1; i < lane->GetItemCount(); ++i) {
                const CSpecTrack* a = lane->GetItemAt(i - 1);
                const CSpecTrack* b = lane->GetItemAt(i);
                ASSERT_TRUE(a->GetStart() < b->GetStart() ||
                            (a->GetStart() == b->GetStart() && a->GetLength() <= b->GetLength()))
                    << stage;
                // Position and index must be inverses, also for items with the same start and
                // length.
                ASSERT_EQ(lane->GetItemPosition(b), i) << stage;
            }
            // The lane's end is the largest end, not the end of the last item: with 0 to 10 and 2
            // to 5 it is 10.
            double end = 0.0;
            for (int32_t i = 0; i < lane->GetItemCount(); ++i) end = std::max(end, lane->GetItemAt(i)->GetEnd());
            ASSERT_DOUBLE_EQ(lane->GetEndTime(), end) << stage;
            ASSERT_DOUBLE_EQ(lane->GetStartTime(), lane->GetItemAt(0)->GetStart()) << stage;

            std::uniform_int_distribution<int> query(0, 42000);
            for (int q = 0; q < 1500; ++q) {
                // Starts and ends lie on a grid of 0.01 s, and the added 0.005 puts each query
                // halfway between two grid points. At a boundary the result could hang on rounding
                // or tolerance.
                const double t = query(random) / 100.0 + 0.005;
                CSpecTrack* scan = nullptr;
                for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
                    CSpecTrack* item = lane->GetItemAt(i);
                    // The last match wins, since a later item in start order lies on top of
                    // earlier ones. The end is not part of the item.
                    if (item->GetStart() <= t && t < item->GetEnd()) scan = item;
                }
                ASSERT_EQ(lane->FindItemAt(t), scan) << stage << " lane " << type << " t " << t;
            }
        };
        check("added");

        // Edits mark the order stale; the next query rebuilds it.
        for (int i = 0; i < 40; ++i) lane->RemoveItem(lane->GetItemAt(int32_t(random() % lane->GetItemCount())), false);
        for (int i = 0; i < 40; ++i) {
            // Picks by position in an order that each move can change, so one item may be moved
            // more than once and another not at all.
            CSpecTrack* item = lane->GetItemAt(int32_t(random() % lane->GetItemCount()));
            item->SetStart(at(random) / 100.0);
        }
        check("edited");
    }
}

TEST(SpecLane, NearestItemRangeQueriesAndTheFirstItemFromATime)
{
    LaneFx fx(kSpecLaneVideo);
    CSpecTrack* a = Clip(fx.lane, 1.0, 2.0);   // 1..3
    CSpecTrack* b = Clip(fx.lane, 10.0, 4.0);  // 10..14, under c
    CSpecTrack* c = Clip(fx.lane, 11.0, 1.0);  // 11..12

    // The distance counts from the nearer edge: 5 is 2 s after the end of a and 5 s before the
    // start of b.
    EXPECT_EQ(fx.lane->FindNearestItem(5.0), a);
    EXPECT_EQ(fx.lane->FindNearestItem(7.0), b);
    EXPECT_EQ(fx.lane->FindNearestItem(6.5), b);  // a tie goes to the next
    EXPECT_EQ(fx.lane->FindNearestItem(0.0), a);
    // b is nearest because it ends at 14. c starts later but is already over at 12.
    EXPECT_EQ(fx.lane->FindNearestItem(20.0), b);
    EXPECT_EQ(fx.lane->FindItemAt(3.0), nullptr);  // an end belongs to what follows

    CGrowArray<CSpecTrack*> out;
    fx.lane->GetItemsInRange(out, 2.0, 11.5);
    EXPECT_EQ(std::vector<CSpecTrack*>(out.begin(), out.end()), (std::vector<CSpecTrack*>{a, b, c}));
    // b runs through this range too but lies under c the whole time, so it is not reported. The
    // call also replaces what the array held before.
    fx.lane->GetItemsInRange(out, 11.2, 11.8);
    EXPECT_EQ(std::vector<CSpecTrack*>(out.begin(), out.end()), std::vector<CSpecTrack*>{c});
    fx.lane->GetItemsInRange(out, 3.5, 9.0);
    EXPECT_EQ(out.GetCount(), 0);

    // From a time: the item playing there, one starting there, else the next one.
    EXPECT_EQ(fx.lane->FindItemFrom(2.0), a);
    EXPECT_EQ(fx.lane->FindItemFrom(5.0), b);
    // c ended at 12, so b shows again, although it started before c did.
    EXPECT_EQ(fx.lane->FindItemFrom(13.0), b);
    CSpecTrack* d = Clip(fx.lane, 12.99995, 0.5);
    // The time is 0.00005 s before the start of d. A start that close counts as reached and wins
    // over b, which is still playing.
    EXPECT_EQ(fx.lane->FindItemFrom(12.99990), d);
    EXPECT_EQ(fx.lane->FindItemFrom(30.0), nullptr);
}

TEST(SpecLane, EffectsInRangeLookTenPlacesBackAndComeByPriority)
{
    LaneFx fx;
    // One long effect, then twelve short ones starting after it.
    CSpecEffect* longOne = LaneEffect(fx.lane, 0.0, 100.0);
    // The short effects run from 1 to 1.5, from 2 to 2.5 and so on up to 12 to 12.5. None of them
    // touches the ranges near 55 s.
    for (int i = 0; i < 12; ++i) LaneEffect(fx.lane, 1.0 + i, 1.5 + i);
    CSpecEffect* low = LaneEffect(fx.lane, 50.0, 60.0, 2);
    CSpecEffect* high = LaneEffect(fx.lane, 52.0, 58.0, 9);
    CSpecEffect* late = LaneEffect(fx.lane, 54.0, 56.0, 2);

    CGrowArray<CSpecEffect*> out;
    // Thirteen effects start before 55 s and the long one is the farthest back.
    fx.lane->GetEffectsInRange(out, 55.0, 55.5);
    // In start order late has index 15 and longOne index 0, so looking ten places back does not
    // reach longOne, although it runs until 100. Priority 9 comes first, and of the two with
    // priority 2 the later start leads.
    EXPECT_EQ(std::vector<CSpecEffect*>(out.begin(), out.end()), (std::vector<CSpecEffect*>{high, late, low}));
    fx.lane->GetEffectsInRange(out, 5.1, 5.2);
    // Index 5 is the effect from 5 to 5.5. longOne is only five places back here and is found, and
    // with equal priority the later start comes first again.
    EXPECT_EQ(std::vector<CSpecEffect*>(out.begin(), out.end()), (std::vector<CSpecEffect*>{fx.lane->GetEffectAt(5), longOne}));
    EXPECT_DOUBLE_EQ(fx.lane->GetEffectsStartTime(), 0.0);
    EXPECT_DOUBLE_EQ(fx.lane->GetEffectsEndTime(), 100.0);
    // The lane has no items, so the end of its content comes from the effects alone.
    EXPECT_DOUBLE_EQ(fx.lane->GetContentEnd(), 100.0);
}

// ---- edits ---------------------------------------------------------------------------------------------

TEST(SpecLane, SplittingKeepsBothPartsUnlessOneIsTooShort)
{
    LaneFx fx(kSpecLaneVideo);
    CSpecTrack* item = Clip(fx.lane, 10.0, 6.0, 100.0);
    // A time outside the item splits nothing, returns 0 and leaves the lane as it was.
    EXPECT_EQ(fx.lane->SplitItemAt(9.0, item), 0);
    EXPECT_EQ(fx.lane->SplitItemAt(16.5, item), 0);
    EXPECT_EQ(fx.lane->GetItemCount(), 1);

    ASSERT_EQ(fx.lane->SplitItemAt(12.0, item), 1);
    ASSERT_EQ(fx.lane->GetItemCount(), 2);
    CSpecTrack* second = fx.lane->GetItemAt(1);
    EXPECT_EQ(fx.lane->GetItemAt(0), item);
    EXPECT_NEAR(item->GetEnd(), 12.0, 1e-9);
    EXPECT_NEAR(second->GetStart(), 12.0, 1e-9);
    EXPECT_NEAR(second->GetEnd(), 16.0, 1e-9);
    // The cut is 2 s into the item and its media starts at 100, so the first part ends and the
    // second starts at media second 102.
    EXPECT_NEAR(second->GetMediaIn(), 102.0, 1e-9);
    EXPECT_NEAR(item->GetMediaOut(), 102.0, 1e-9);
    // The original object stays as the first part. The second part is a new item with an id of its
    // own.
    EXPECT_NE(second->GetUniqueId(), item->GetUniqueId());

    // At the boundaries, less than 0.05 s from an end: the short part goes.
    ASSERT_EQ(fx.lane->SplitItemAt(12.04, second), 1);
    EXPECT_EQ(fx.lane->GetItemCount(), 2);
    // The cut leaves only 12 to 12.04 in the original object, which is too short, so that object
    // leaves the lane. The rest is a new item, and callers must not go on using the old pointer.
    EXPECT_EQ(fx.lane->GetItemPosition(second), -1);
    EXPECT_NEAR(fx.lane->GetItemAt(1)->GetStart(), 12.04, 1e-9);
    CSpecTrack* last = fx.lane->GetItemAt(1);
    // Here only 0.03 s would remain behind the cut. The tail is dropped and the original object
    // stays with the earlier end.
    ASSERT_EQ(fx.lane->SplitItemAt(15.97, last), 1);
    EXPECT_EQ(fx.lane->GetItemCount(), 2);
    EXPECT_NEAR(last->GetEnd(), 15.97, 1e-9);
    EXPECT_EQ(fx.lane->GetItemAt(1), last);
}

TEST(SpecLane, CrossfadesLinkOverlapsAndFollowASplitInsideOne)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* lane = root->Add(kSpecLaneVideo);
    CSpecTrack* a = Clip(lane, 0.0, 10.0);
    CSpecTrack* b = Clip(lane, 8.0, 6.0);    // 8..14 over a's end
    CSpecTrack* c = Clip(lane, 20.0, 2.0);   // alone
    CSpecTrack* inner = Clip(lane, 9.0, 1.0);  // 9..10 inside b
    // The end times are brought up to date before the crossfades are linked, here and again after
    // the split.
    lane->UpdateEndTime();
    lane->LinkCrossfades(1);
    EXPECT_EQ(a->GetFxPtr()->GetPrevious(), nullptr);
    EXPECT_EQ(b->GetFxPtr()->GetPrevious(), a);
    EXPECT_EQ(c->GetFxPtr()->GetPrevious(), nullptr);
    // The latest running item that ends within it: b ends after it, a ends at its end.
    EXPECT_EQ(inner->GetFxPtr()->GetPrevious(), a);
    EXPECT_TRUE(b->GetFxPtr()->IsCrossfadedWithPrevious());
    // b starts at 8 and a ends at 10, so the fade lasts the 2 s in which both run.
    EXPECT_NEAR(b->GetFxPtr()->GetFadeIn(), 2.0, 1e-9);

    // What plays under b's fade-in comes with it.
    CGrowArray<CSpecTrack*> out;
    lane->GetItemsInRange(out, 8.2, 8.4);
    // b comes before a although a starts earlier: the item being faded out follows the one on top
    // of it.
    EXPECT_EQ(std::vector<CSpecTrack*>(out.begin(), out.end()), (std::vector<CSpecTrack*>{b, a}));

    // Split a inside the crossfade: b now fades over the first part.
    lane->RemoveItem(inner, false);
    ASSERT_EQ(lane->SplitItemAt(9.0, a), 1);
    // b runs from 8 to 14 and the new part from 9 to 10. The new part starts later, lies on top
    // and is the item found at 9.5.
    CSpecTrack* tail = lane->FindItemAt(9.5);
    ASSERT_NE(tail, nullptr);
    EXPECT_NE(tail, a);
    EXPECT_NEAR(a->GetEnd(), 9.0, 1e-9);
    lane->UpdateEndTime();
    lane->LinkCrossfades(1);
    EXPECT_EQ(b->GetFxPtr()->GetPrevious(), a);
    // a now ends at 9, which leaves 1 s of overlap with b.
    EXPECT_NEAR(b->GetFxPtr()->GetFadeIn(), 1.0, 1e-9);
    // a ends where the tail starts and b ends after the tail does, so the tail has nothing to fade
    // from.
    EXPECT_EQ(tail->GetFxPtr()->GetPrevious(), nullptr);
    lane->GetItemsInRange(out, 8.2, 8.4);
    EXPECT_EQ(std::vector<CSpecTrack*>(out.begin(), out.end()), (std::vector<CSpecTrack*>{b, a}));
}

TEST(SpecLane, RemovingAnItemClearsTheEnvelopesOverTheGapItLeaves)
{
    // Envelope points store their time as a fraction of the envelope's length. With a start of 10
    // and a length of 40, a point at 0.25 lies at 10 + 0.25 × 40 = 20 s.
    auto pointTimes = [](const CSpecEnvelope* e) {
        std::vector<double> times;
        for (int32_t i = 0; i < e->GetPointCount(); ++i) times.push_back(e->GetStart() + e->GetPoint(i).time * e->GetLength());
        return times;
    };
    auto near = [](std::vector<double> got, std::vector<double> want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::fabs(got[i] - want[i]) > 1e-6) return false;
        return true;
    };
    LaneFx fx(kSpecLaneVideo);
    CSpecEnvelope* video = fx.lane->GetVideoEnvelope();
    CSpecEnvelope* pan = fx.lane->GetPanEnvelope();
    // Only this envelope is enabled. The pan envelope gets the same points and serves as the
    // control that must keep them all.
    video->SetEnabled(true);
    for (double t : {1.0, 5.0, 12.0, 15.0, 18.0, 25.0}) {
        video->InsertPointAt(40.0f, 1, t);
        pan->InsertPointAt(40.0f, 1, t);
    }

    // Alone: every point over its span goes, from the enabled envelopes only.
    CSpecTrack* alone = Clip(fx.lane, 0.0, 8.0);
    fx.lane->RemoveItem(alone, true);
    // The item covered 0 to 8, so the points at 1 and 5 go and the four after it stay.
    EXPECT_TRUE(near(pointTimes(video), {12.0, 15.0, 18.0, 25.0}));
    EXPECT_EQ(pan->GetPointCount(), 6);

    // Overlapped by 14..16: points from its start up to 14 go, none after 16.
    CSpecTrack* wide = Clip(fx.lane, 10.0, 12.0);
    Clip(fx.lane, 14.0, 2.0);
    fx.lane->RemoveItem(wide, true);
    // The removed item ran from 10 to 22. Only the point at 12 goes: 15 lies under the other item
    // and 18 behind it, where clearing has already stopped.
    EXPECT_TRUE(near(pointTimes(video), {15.0, 18.0, 25.0}));

    // Without the flag nothing is cleared.
    CSpecTrack* plain = Clip(fx.lane, 17.0, 2.0);
    fx.lane->RemoveItem(plain, false);
    EXPECT_EQ(video->GetPointCount(), 3);
}

TEST(SpecLane, CopiesOfItemsKeepTheLanesMediumAndSettings)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* audio = root->Add(kSpecLaneAudio);
    CSpecLane* video = root->Add(kSpecLaneVideo);
    CSpecLane* other = root->Add(kSpecLaneVideo);
    audio->SetStretchMode(0);
    CSpecTrack* v = Clip(video, 3.0, 4.0);
    v->SetRangeHigh(150.0f);
    v->SetRangeLow(70.0f);
    v->SetPan(-20.0f);
    v->SetSelected(true);

    const int32_t audioCount = audio->GetChangeCount();
    // An audio lane refuses a video item with null and does not count a change.
    EXPECT_EQ(audio->CopyItem(v, false), nullptr);
    EXPECT_EQ(audio->GetItemCount(), 0);
    EXPECT_EQ(audio->GetChangeCount(), audioCount);

    other->SetRate(2.0f);
    CSpecTrack* copy = other->CopyItem(v, true);
    ASSERT_NE(copy, nullptr);
    // The flag true carries the unique id over, so the copy stands for the same item. With false,
    // as further down, it gets a new id.
    EXPECT_EQ(copy->GetUniqueId(), v->GetUniqueId());
    EXPECT_EQ(copy->GetPath(), kVideoPath);
    EXPECT_DOUBLE_EQ(copy->GetStart(), 3.0);
    EXPECT_FLOAT_EQ(copy->GetRangeLow(), 70.0f);
    // The tempo factor comes from the lane the copy lands on, not from the original.
    EXPECT_FLOAT_EQ(copy->GetTempoFactor(), 2.0f);
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_NE(other->CopyItem(v, false)->GetUniqueId(), v->GetUniqueId());

    // A copy at a time is a fresh 0.05 s piece of the same media with the same levels.
    CSpecTrack* at = video->CopyItemAt(v, 1.0, 20.0);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->GetPath(), kVideoPath);
    EXPECT_DOUBLE_EQ(at->GetStart(), 20.0);
    EXPECT_NEAR(at->GetLength(), 0.05, 1e-4);
    EXPECT_FLOAT_EQ(at->GetRangeHigh(), 150.0f);
    EXPECT_FLOAT_EQ(at->GetRangeLow(), 70.0f);
    EXPECT_FLOAT_EQ(at->GetPan(), -20.0f);
    // The original is selected, but a copy at a time takes only the media and the levels, not the
    // selection.
    EXPECT_FALSE(at->IsSelected());
    CSpecTrack* unnamed = video->AddItem(kSpecMediaVideo, CStr(), 0.0, 0.0, 1.0, 0.0);
    // With no path there is no media to take a piece of, so the result is null.
    EXPECT_EQ(video->CopyItemAt(unnamed, 0.0, 5.0), nullptr);
}

TEST(SpecLane, SelectBeyondATimeAndRemoveWhatIsNotSelected)
{
    CRecorder heard;  // outlives the lane, which reports its items' removal as it goes
    LaneFx fx;
    CSpecTrack* early = Clip(fx.lane, 0.0, 4.0);
    CSpecTrack* across = Clip(fx.lane, 8.0, 4.0);  // 8..12
    CSpecTrack* late = Clip(fx.lane, 20.0, 4.0);
    late->SetLocked(true);
    CSpecEffect* slot = late->GetFxPtr()->CreateSlot(2);
    CSpecEffect* effect = LaneEffect(fx.lane, 15.0, 16.0);

    EXPECT_TRUE(fx.lane->HasItemsBeyond(kSpecBeyondBefore, 1.0));
    // Flags of 0 look after the time. The last item ends at 24, so nothing lies beyond 25.
    EXPECT_FALSE(fx.lane->HasItemsBeyond(0, 25.0));
    fx.lane->SelectItemsBeyond(0, 10.0);  // after 10 s
    EXPECT_FALSE(early->IsSelected());
    // The item started before 10 but still runs there, and that is enough to be selected.
    EXPECT_TRUE(across->IsSelected());
    EXPECT_FALSE(late->IsSelected());  // locked
    // The lock keeps the item itself from being selected, but not the effect in its slot.
    EXPECT_TRUE(slot->IsSelected());
    EXPECT_TRUE(effect->IsSelected());
    fx.lane->SelectItemsBeyond(kSpecBeyondBefore | kSpecBeyondAfter, 0.0);
    EXPECT_TRUE(early->IsSelected());

    early->SetSelected(false);
    effect->SetSelected(false);
    fx.lane->Subscribe(kSpecEvtItemRemoved, &heard);
    fx.lane->Subscribe(kSpecEvtEffectRemoved, &heard);
    fx.lane->RemoveUnselected();
    // early and late go first, then the effect. The lock on late does not keep it, nor does its
    // selected slot: only the item's own selection counts.
    EXPECT_EQ(Codes(heard), (std::vector<int32_t>{kSpecEvtItemRemoved, kSpecEvtItemRemoved, kSpecEvtEffectRemoved}));
    EXPECT_EQ(Spans(fx.lane), (std::vector<std::pair<double, double>>{{8.0, 12.0}}));
    EXPECT_EQ(fx.lane->GetEffectCount(), 0);
}

TEST(SpecLane, ShiftAndCropMoveAndTrimEverything)
{
    LaneFx fx;
    CSpecTrack* a = Clip(fx.lane, 2.0, 6.0);       // 2..8
    CSpecTrack* b = Clip(fx.lane, 9.0, 6.0);       // 9..15
    Clip(fx.lane, 20.0, 2.0);                      // outside the crop
    Clip(fx.lane, 14.97, 3.0);                     // 0.03 s inside the crop
    CSpecEffect* keep = LaneEffect(fx.lane, 5.0, 12.0);
    LaneEffect(fx.lane, 14.995, 16.0);             // 0.005 s inside
    fx.lane->GetVolumeEnvelope()->InsertPointAt(30.0f, 1, 6.0);

    // One shift moves the items, effects, range start and envelopes together, so what belonged
    // together still lines up. The opposite shift afterwards restores the layout for the crop.
    fx.lane->ShiftBy(1.0);
    EXPECT_EQ(Spans(fx.lane).front(), std::make_pair(3.0, 9.0));
    EXPECT_DOUBLE_EQ(keep->GetStart(), 6.0);
    EXPECT_DOUBLE_EQ(fx.lane->GetRangeStart(), 1.0);
    EXPECT_NEAR(fx.lane->GetVolumeEnvelope()->GetStart(), 1.0, 1e-9);
    fx.lane->ShiftBy(-1.0);

    fx.lane->CropToRange(true, 4.0, 15.0);
    // Besides the item outside the range, the one starting at 14.97 goes as well: only 0.03 s of
    // it would be left.
    EXPECT_EQ(fx.lane->GetItemCount(), 2);
    EXPECT_NEAR(a->GetStart(), 4.0, 1e-9);
    EXPECT_NEAR(a->GetEnd(), 8.0, 1e-9);
    // Cutting 2 s off the front moves the media start by the same 2 s, so the picture at each
    // remaining time stays the same.
    EXPECT_NEAR(a->GetMediaIn(), 2.0, 1e-9);
    EXPECT_NEAR(b->GetEnd(), 15.0, 1e-9);
    ASSERT_EQ(fx.lane->GetEffectCount(), 1);
    // This effect lies wholly inside the range and keeps its times. The other one goes, with only
    // 0.005 s left.
    EXPECT_DOUBLE_EQ(keep->GetStart(), 5.0);
    EXPECT_DOUBLE_EQ(fx.lane->GetRangeStart(), 4.0);
    EXPECT_NEAR(fx.lane->GetVolumeEnvelope()->GetStart(), 4.0, 1e-9);
    // The envelope now covers just the range: 15 - 4 = 11 s.
    EXPECT_NEAR(fx.lane->GetVolumeEnvelope()->GetLength(), 11.0, 1e-9);
}

TEST(SpecLane, CopyingALaneTakesItsSettingsItemsAndEffects)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* source = root->Add(kSpecLaneVideo);
    CSpecLane* target = root->Add(kSpecLaneAudio);
    source->SetVolume(60.0f);
    source->SetMute(1);
    source->SetCollage(0);
    source->GetPanEnvelope()->InsertPointAt(10.0f, 1, 3.0);
    for (int i = 0; i < 4; ++i) Clip(source, i * 5.0, 3.0);
    LaneEffect(source, 1.0, 2.0);
    // Gives the target content and a type of its own, to show that the copy replaces both and does
    // not add to them.
    Clip(target, 0.0, 1.0);

    CRecorder heard;
    target->Subscribe(kSpecEvtLaneBodyLoaded, &heard);
    target->CopyFrom(source, nullptr, false);
    EXPECT_EQ(target->GetLaneType(), kSpecLaneVideo);
    EXPECT_FLOAT_EQ(target->GetVolume(), 60.0f);
    EXPECT_EQ(target->GetMute(), 1);
    EXPECT_EQ(target->GetCollage(), 0);
    EXPECT_EQ(target->GetPanEnvelope()->GetPointCount(), 1);
    EXPECT_EQ(Spans(target), Spans(source));
    // Without the keep flag the copied items get new ids. The cancelled copy below passes true and
    // keeps them.
    EXPECT_NE(target->GetItemAt(0)->GetUniqueId(), source->GetItemAt(0)->GetUniqueId());
    EXPECT_EQ(target->GetEffectCount(), 1);
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtLaneBodyLoaded});

    // A cancel in the progress dialog stops the copy where it is.
    MergeProgress progress;
    progress.items = 4;
    progress.effects = 1;
    progress.dialog = new CScriptedProgress(2);
    CSpecLane* partial = root->Add(kSpecLaneVideo);
    partial->CopyFrom(source, &progress, true);
    // The dialog reports a cancel once the bar stands at 2. Two of the four items are there by
    // then, and the effects, which come after the items, are never reached.
    EXPECT_EQ(partial->GetItemCount(), 2);
    EXPECT_EQ(partial->GetEffectCount(), 0);
    EXPECT_EQ(partial->GetItemAt(0)->GetUniqueId(), source->GetItemAt(0)->GetUniqueId());
    MergeProgress_Free(&progress);

    // Effects and items of another lane appended, nothing earlier than the range start.
    CSpecLane* merged = root->Add(kSpecLaneVideo);
    merged->SetRangeStart(1.5);
    // A lane without content gives 0, so the caller can tell that nothing was added.
    EXPECT_EQ(merged->CopyEffectsFrom(nullptr, root->Add(kSpecLaneAudio), false, true), 0);
    EXPECT_EQ(merged->CopyEffectsFrom(nullptr, target, false, true), 1);
    EXPECT_EQ(merged->GetEffectCount(), 1);
    // The items come along too and keep their own times, even the one starting at 0.
    EXPECT_EQ(Spans(merged), Spans(source));
    // The effect ran from 1 to 2. It is moved to the range start of 1.5 and keeps its length of 1
    // s, so it ends at 2.5.
    EXPECT_DOUBLE_EQ(merged->GetEffectAt(0)->GetStart(), 1.5);
    EXPECT_DOUBLE_EQ(merged->GetEffectAt(0)->GetEnd(), 2.5);
}

// ---- serialisation -------------------------------------------------------------------------------

namespace {

// A lane chunk as version v stored it: video lane, range start 3, solo, beat sync 0, rate
// 1.5, outside selection, volume 80 of 160, pan -10, muted, collage 0, on top, silenced,
// number 4, height 90; the envelope fixtures; the item and effect records given.
Bytes LaneFixture(uint32_t v, const std::vector<Bytes>& items, const std::vector<Bytes>& effects,
                  const Bytes* spareItem = nullptr, int32_t itemCount = INT32_MIN)
{
    CFixtureWriter w;
    // The -77 words fill places the loader has to skip. If it took one for a setting, that value
    // would turn up in the checks.
    const bool spare = v <= 0x040000F4;
    w.BaseChunk(v, 1, 5).BeginChunk(v);
    w.Int(kSpecLaneVideo).Double(3.0);
    if (spare) w.Int(-77);
    w.Int(1).Int(0).Int(-1).Float(1.5f).Int(1).Float(80.0f).Float(160.0f).Float(-10.0f).Int(1);
    // Versions up to this one stop after the mute word. The fields from here on do not exist in
    // their files, and the loader must not look for them.
    if (v > 0x0200006C) {
        if (spare) w.Int(-77);
        w.Int(0).Int(1).Int(1);
        if (spare) w.Int(-77);
        w.Int(4).Int(90);
    }
    for (int i = 0; i < 3; ++i) WriteEnvelopeFixture(w, v);
    // INT32_MIN stands for the true number of records. 0 or -1 would not do as the marker, since
    // tests pass false counts, negative ones included.
    w.Int(itemCount != INT32_MIN ? itemCount : int32_t(items.size()));
    for (const Bytes& b : items) w.Raw(b.data(), b.size());
    w.Int(int32_t(effects.size()));
    for (const Bytes& b : effects) w.Raw(b.data(), b.size());
    if (spareItem) w.Raw(spareItem->data(), spareItem->size());
    return w.EndChunk().Get();
}

// An item record as this version writes it, of a free-standing item at 5..8 s.
Bytes ItemRecord(double start = 5.0)
{
    // Made without a lane, so the record holds nothing taken from one. Media seconds 0 to 3 placed
    // at 5 give 5 to 8.
    CSpecTrack* item = SpecTrack_New(nullptr, kVideoPath, kSpecMediaVideo, 0.0, 3.0, 0.0);
    item->SetStart(start);
    Bytes bytes = SaveToBytes(*item);
    item->Release();
    return bytes;
}

Bytes EffectRecord()
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    effect->Init(Guid{7, 7, 7, {7}}, CStr(u"Blur"), kSpecEffectVideo);
    // The end comes first again: the effect runs from 4 to 9.
    effect->SetTimeRange(9.0, 4.0);
    Bytes bytes = SaveToBytes(*effect);
    effect->Release();
    return bytes;
}

}  // namespace

TEST(SpecLane, ALaneWithItemsRoundTripsThroughAnArchive)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    CSpecLane* lane = root->Add(kSpecLaneVideo);
    lane->SetRangeStart(2.0);
    lane->SetSolo(1);
    lane->SetRate(1.25f);
    lane->SetOutsideSelection(1);
    lane->SetVolumeBound(150.0f);
    lane->SetVolume(90.0f);
    lane->SetPan(33.0f);
    lane->SetMute(1);
    lane->SetCollage(0);
    lane->SetAlwaysOnTop(1);
    lane->SetSoloSilenced(1);
    lane->SetLaneNumber(7);
    lane->SetHeight(22);
    lane->SetLocked(true);
    lane->GetVideoEnvelope()->SetEnabled(true);
    lane->GetVideoEnvelope()->InsertPointAt(20.0f, kSpecCurveSmooth, 4.0);
    lane->GetPanEnvelope()->InsertPointAt(70.0f, kSpecCurveFast, 9.0);
    // Added first but starting last of the two clips, so list order and start order differ and the
    // checks below can tell them apart.
    CSpecTrack* a = Clip(lane, 12.0, 3.0, 1.0);
    a->SetRangeLow(40.0f);
    a->SetMuted(true);
    Clip(lane, 2.0, 5.0);
    lane->AddItem(kSpecMediaText, CStr(u"Text"), 20.0, 0.0, 0.0, 0.0);
    LaneEffect(lane, 1.0, 30.0, 7);
    LaneEffect(lane, 3.0, 4.0);
    const Bytes saved = SaveToBytes(*lane);

    // Made as an audio lane so that the type and the beat sync setting have to come from the file.
    CSpecLane* loaded = root->Add(kSpecLaneAudio);
    CRecorder heard;
    loaded->Subscribe(kSpecEvtLaneBodyLoaded, &heard);
    ASSERT_TRUE(LoadFromBytes(*loaded, saved));
    // A load through the archive reports the body twice, whereas a copy from another lane reports
    // it once.
    EXPECT_EQ(Codes(heard), (std::vector<int32_t>{kSpecEvtLaneBodyLoaded, kSpecEvtLaneBodyLoaded}));
    EXPECT_EQ(loaded->GetLaneType(), kSpecLaneVideo);
    EXPECT_DOUBLE_EQ(loaded->GetRangeStart(), 2.0);
    EXPECT_EQ(loaded->GetSolo(), 1);
    EXPECT_EQ(loaded->GetStretchMode(), 0);
    EXPECT_FLOAT_EQ(loaded->GetRate(), 1.25f);
    EXPECT_EQ(loaded->GetOutsideSelection(), 1);
    EXPECT_FLOAT_EQ(loaded->GetVolume(), 90.0f);
    EXPECT_FLOAT_EQ(loaded->GetVolumeBound(), 150.0f);
    EXPECT_FLOAT_EQ(loaded->GetPan(), 33.0f);
    EXPECT_EQ(loaded->GetMute(), 1);
    EXPECT_EQ(loaded->GetCollage(), 0);
    EXPECT_EQ(loaded->GetAlwaysOnTop(), 1);
    EXPECT_EQ(loaded->GetSoloSilenced(), 1);
    EXPECT_EQ(loaded->GetLaneNumber(), 7);
    EXPECT_EQ(loaded->GetHeight(), 22);
    EXPECT_TRUE(loaded->IsLocked());
    EXPECT_TRUE(loaded->GetVideoEnvelope()->IsEnabled());
    EXPECT_EQ(loaded->GetPanEnvelope()->GetPointCount(), 1);
    EXPECT_EQ(Spans(loaded), Spans(lane));
    ASSERT_EQ(loaded->GetItemCount(), 3);
    // List order is kept: the first stored item is the muted one.
    CSpecTrack* first = loaded->GetItems().GetList().GetHead()->Data()->value;
    EXPECT_EQ(first->GetPath(), kVideoPath);
    EXPECT_TRUE(first->IsMuted());
    EXPECT_FLOAT_EQ(first->GetRangeLow(), 40.0f);
    // This goes by start time, where the text item at 20 s is the last.
    EXPECT_EQ(loaded->GetItemAt(2)->GetMediaType(), kSpecMediaText);
    ASSERT_EQ(loaded->GetEffectCount(), 2);
    EXPECT_EQ(loaded->GetEffects().GetList().GetHead()->Data()->value->GetPriority(), 7);
    EXPECT_DOUBLE_EQ(loaded->GetEffectsEndTime(), 30.0);

    // Stored again, the loaded lane gives the same bytes.
    EXPECT_EQ(SaveToBytes(*loaded), saved);
}

TEST(SpecLane, LoadGatesOfOlderFiles)
{
    const Bytes item = ItemRecord();
    const Bytes effect = EffectRecord();
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));

    // 2.0.108: no collage to row height; silenced and the number keep their values; a
    // spare item record follows and is not added.
    CSpecLane* old = root->Add(kSpecLaneAudio);
    // These two values are set before the load and differ from those of a new lane. If they are
    // still there afterwards, the load did not reset them.
    old->SetSoloSilenced(1);
    old->SetLaneNumber(2);
    ASSERT_TRUE(LoadFromBytes(*old, LaneFixture(0x0200006C, {item}, {effect}, &item)));
    // A new lane starts with collage 1, so this 0 was set by loading the old version.
    EXPECT_EQ(old->GetCollage(), 0);
    EXPECT_EQ(old->GetAlwaysOnTop(), 0);
    EXPECT_EQ(old->GetSoloSilenced(), 1);
    EXPECT_EQ(old->GetLaneNumber(), 2);
    EXPECT_EQ(old->GetHeight(), 65);
    EXPECT_EQ(old->GetItemCount(), 1);
    EXPECT_EQ(old->GetEffectCount(), 1);
    EXPECT_FALSE(old->IsLocked());  // the base chunk of 2.0.108 holds no lock

    // Up to 4.0.244 spare words lie among the settings.
    for (uint32_t v : {0x040000CDu, 0x040000CEu, 0x040000F4u, 0x040000F5u}) {
        CSpecLane* lane = root->Add(kSpecLaneAudio);
        // The spare item record ends with 0x040000CD and the spare words end with 0x040000F4. The
        // four versions stand on both sides of these two limits.
        const bool spareItem = v <= 0x040000CD;
        ASSERT_TRUE(LoadFromBytes(*lane, LaneFixture(v, {item, item}, {}, spareItem ? &item : nullptr))) << std::hex << v;
        EXPECT_EQ(lane->GetLaneType(), kSpecLaneVideo);
        EXPECT_DOUBLE_EQ(lane->GetRangeStart(), 3.0);
        EXPECT_EQ(lane->GetSolo(), 1);
        EXPECT_FLOAT_EQ(lane->GetRate(), 1.5f);
        EXPECT_FLOAT_EQ(lane->GetVolume(), 80.0f);
        EXPECT_FLOAT_EQ(lane->GetVolumeBound(), 160.0f);
        EXPECT_FLOAT_EQ(lane->GetPan(), -10.0f);
        EXPECT_EQ(lane->GetAlwaysOnTop(), 1);
        EXPECT_EQ(lane->GetSoloSilenced(), 1);
        EXPECT_EQ(lane->GetLaneNumber(), 4);
        EXPECT_EQ(lane->GetHeight(), 90);
        EXPECT_EQ(lane->GetItemCount(), 2);
        EXPECT_TRUE(lane->IsLocked());
        EXPECT_EQ(lane->GetGroup(), 5);
        // The slot is emptied before the lane is released, because the root's destructor would
        // otherwise release it a second time.
        root->m_lanes[--root->m_count] = nullptr;
        lane->SetParent(nullptr);
        lane->Release();
    }

    // 4.0.317 wrote the envelopes of mix lanes with a range of their own: a mix lane of
    // that version gets 0..28800 with its points in place, nothing else does.
    struct Gate {
        uint32_t v;
        int32_t inMix;
        bool reset;
    };
    // The versions just before and just after must keep the stored range, and so must a lane
    // outside the mix in the version itself.
    for (const Gate g : {Gate{0x0400013C, 1, false}, Gate{0x0400013D, 1, true}, Gate{0x0400013E, 1, false},
                         Gate{0x0400013D, 0, false}}) {
        SpecRef<CLaneRoot> r(new CLaneRoot(nullptr));
        CSpecLane* lane = r->Add(kSpecLaneVideo, g.inMix);
        ASSERT_TRUE(LoadFromBytes(*lane, LaneFixture(g.v, {}, {})));
        for (const CSpecEnvelope* e : {lane->GetPanEnvelope(), lane->GetVolumeEnvelope(), lane->GetVideoEnvelope()}) {
            EXPECT_DOUBLE_EQ(e->GetStart(), g.reset ? 0.0 : 10.0) << std::hex << g.v;
            EXPECT_DOUBLE_EQ(e->GetLength(), g.reset ? 28800.0 : 40.0) << std::hex << g.v;
            ASSERT_EQ(e->GetPointCount(), 2);
            // The point stays at 20 s in both cases. Its fraction is 10 / 40 = 0.25 in the stored
            // range and has to become 20 / 28800 once the range is reset.
            EXPECT_NEAR(e->GetStart() + e->GetPoint(0).time * e->GetLength(), 20.0, 1e-6) << std::hex << g.v;
        }
    }
}

TEST(SpecLane, CountsBeyondTheBytesPresentAreRefused)
{
    SpecRef<CLaneRoot> root(new CLaneRoot(nullptr));
    const Bytes item = ItemRecord();
    // Counts that cannot fit are refused before anything is made; one more record than
    // there is fails on the bytes that follow.
    const struct {
        // With a count of 3 and two records, the third item is made before its record is read. The
        // read then meets bytes that start no record, and the item stays in the lane, so callers
        // must expect a partly filled lane after an error.
        int32_t count;
        int32_t error;
        int32_t made;
    } cases[] = {{0x7FFFFFFF, kFileShortRead, 0}, {-2, kFileShortRead, 0}, {3, kFileBadMagic, 3}};
    for (const auto& c : cases) {
        CSpecLane* lane = root->Add(kSpecLaneVideo);
        EXPECT_EQ(LoadError(*lane, LaneFixture(GetAppVersion(), {item, item}, {}, nullptr, c.count)), c.error) << c.count;
        EXPECT_EQ(lane->GetItemCount(), c.made) << c.count;
    }
    // The effect count, in a file whose chunk ends right behind it.
    Bytes body = LaneFixture(GetAppVersion(), {}, {});
    // The last four bytes are the effect count of 0. Setting the lowest and the highest byte makes
    // it 0x7F0000FF, far more than the bytes left could hold.
    body[body.size() - 4] = 0xFF;
    body[body.size() - 1] = 0x7F;
    CSpecLane* lane = root->Add(kSpecLaneVideo);
    EXPECT_EQ(LoadError(*lane, body), kFileShortRead);
    EXPECT_EQ(lane->GetEffectCount(), 0);
}

TEST(SpecLane, ACancelInTheProgressDialogEndsSaving)
{
    LaneFx fx(kSpecLaneVideo);
    for (int i = 0; i < 5; ++i) Clip(fx.lane, i * 2.0, 1.0);
    MergeProgress progress;
    progress.items = 5;
    progress.dialog = new CScriptedProgress(3);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // Starts at a value of its own, so a save that ends without an exception fails the check.
    int32_t code = -1;
    try {
        fx.lane->SerializeBody(out, nullptr, &progress);
    } catch (const CExcptFile& e) {
        code = e.GetCode();
    }
    EXPECT_EQ(code, kFileLoadCancelled);
    // The counter goes down by one for each item saved: 5 - 3 leaves 2 when the cancel takes
    // effect.
    EXPECT_EQ(progress.items, 2);
    MergeProgress_Free(&progress);
}

// ---- restoring from a document image ----------------------------------------------------------------

TEST(SpecLane, RestoringAnImageKeepsUnchangedItemsAndRebuildsTheRest)
{
    // Declared before the document so that it outlives the lane, which sends events while it is
    // taken down.
    CRecorder heard;
    PooledDoc doc;
    CSpecLane* lane = doc.root->Add(kSpecLaneVideo);
    lane->SetStretchMode(0);
    CSpecTrack* a = Clip(lane, 0.0, 2.0);
    CSpecTrack* b = Clip(lane, 3.0, 2.0);
    CSpecTrack* c = Clip(lane, 6.0, 2.0);
    CSpecEffect* e = LaneEffect(lane, 1.0, 5.0);
    // The objects of b and e will be gone by the time of the restore, so the ids are kept to
    // recognise their successors.
    const int32_t idB = b->GetUniqueId(), idE = e->GetUniqueId();
    lane->GetVolumeEnvelope()->InsertPointAt(25.0f, 1, 2.0);
    // Items have to live in the document's pool, tagged with their kind, since the image is made
    // from that pool. The remembered path has to use the same pool for its text.
    EXPECT_EQ(doc.pool->GetBlockFlags(a) & kSpecBlockKindMask, uint32_t(kSpecKindItem));
    EXPECT_EQ(lane->GetRememberedPath().GetMgr(), doc.pool);

    // Reads the list and not the start order, because a restored item has to return to its old
    // place between its neighbours.
    auto listOrder = [&] {
        std::vector<CSpecTrack*> items;
        for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next) items.push_back(node->Data()->value);
        return items;
    };
    lane->Subscribe(kSpecEvtItemAssigned, &heard);
    lane->Subscribe(kSpecEvtLaneAssigned, &heard);
    lane->Subscribe(kSpecEvtItemRemoved, &heard);
    lane->Subscribe(kSpecEvtEffectAssigned, &heard);

    // An image of the lane as it is, restored at once: nothing but the lane fields.
    CXBuffer* image = doc.pool->MakeImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(doc.pool->RestoreImage(image, doc.root), 1);
    // Nothing had changed, so no item or effect reports an assignment. The lane still reports
    // once.
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtLaneAssigned});
    EXPECT_EQ(listOrder(), (std::vector<CSpecTrack*>{a, b, c}));

    // Edits after the image: a moves, b goes, d comes, the effect goes, the lane changes.
    a->SetStart(10.0);
    lane->RemoveItem(b, false);
    Clip(lane, 20.0, 1.0);
    lane->RemoveEffect(e);
    lane->SetVolume(30.0f);
    lane->GetVolumeEnvelope()->Clear();
    // Drops the events of the edits, so the counts below belong to the restore alone.
    heard.events.clear();

    EXPECT_EQ(doc.pool->RestoreImage(image, doc.root), 1);
    // The same image has served two restores, so restoring does not use it up. It is released only
    // after the last one.
    image->Release();
    EXPECT_FLOAT_EQ(lane->GetVolume(), 100.0f);
    EXPECT_EQ(lane->GetVolumeEnvelope()->GetPointCount(), 1);
    const std::vector<CSpecTrack*> items = listOrder();
    ASSERT_EQ(items.size(), 3u);
    // An item that still exists keeps its object and is set back in place, so pointers to it
    // remain good. The removed b comes back as the item with the same id, which is why it is
    // compared by id.
    EXPECT_EQ(items[0], a);
    EXPECT_DOUBLE_EQ(a->GetStart(), 0.0);
    EXPECT_EQ(items[1]->GetUniqueId(), idB);
    EXPECT_DOUBLE_EQ(items[1]->GetStart(), 3.0);
    EXPECT_EQ(items[1]->GetPath(), kVideoPath);
    EXPECT_EQ(items[1]->GetParent(), lane);
    EXPECT_EQ(items[2], c);
    // The item added after the image is gone, and the lookup by time no longer finds it.
    EXPECT_EQ(lane->FindItemAt(20.5), nullptr);
    EXPECT_EQ(lane->FindItemAt(4.0), items[1]);
    ASSERT_EQ(lane->GetEffectCount(), 1);
    EXPECT_EQ(lane->GetEffectAt(0)->GetUniqueId(), idE);
    EXPECT_DOUBLE_EQ(lane->GetEffectAt(0)->GetEnd(), 5.0);
    // a and the remade b were assigned, c was left alone and d removed.
    std::vector<int32_t> codes = Codes(heard);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kSpecEvtItemAssigned), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kSpecEvtItemRemoved), 1);
    // The lane reports last, so a listener that waits for this event sees the items and effects
    // already restored.
    EXPECT_EQ(codes.back(), kSpecEvtLaneAssigned);
}
