/*
 * Tests the root of a mix document: its settings, time ranges, zoom, lanes, edits across lanes,
 * and copying or restoring the whole tree. Each test builds its own root, adds lanes to the root
 * and items to the lanes, and then compares what the root, lanes and items report. Events are
 * checked by subscribing a recorder to the root; the recorder is declared before the root so that
 * it is destroyed after it. Most items name media that does not exist, and only the last test
 * writes a real file, because it needs a beat grid. Expected values often build on earlier steps
 * of the same test, so the order of statements within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "MediaFixture.h"
#include "TestNode.h"
#include "foundation/StrArray.h"
#include "media/XBuffer.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

// The default gives a mix; the snapping and clip tests pass kSpecDocClip, for which the root snaps
// by the beats of the clip.
SpecRef<CSpecTimeline> NewMix(int32_t docType = kSpecDocMix) { return SpecRef<CSpecTimeline>(CSpecTimeline::New(docType)); }

// An item of a media file that does not exist: it stays unbound, which is all these
// tests need of its media.
CSpecTrack* AddItem(CSpecLane* lane, double start, double length, int32_t type = -2)
{
    // -2 means that the caller chose no type, so the lane decides: video on a picture lane, audio
    // on the others.
    if (type == -2) type = lane->IsPictureLane() ? kSpecMediaVideo : kSpecMediaAudio;
    // The third argument is the start and the fifth the length, both in seconds: an item added
    // with 40.0 and 5.0 ends at 45.0.
    return lane->AddItem(type, CStr(u"/nonexistent/media.wav"), start, 0.0, length, 0.0);
}

// Keeps the order and the repeats, so comparing the result with a list of one code also shows that
// nothing else was sent.
std::vector<int32_t> Codes(const CRecorder& r)
{
    std::vector<int32_t> codes;
    for (auto& e : r.events) codes.push_back(e.first);
    return codes;
}

// For edits that may send several kinds of event, where only the number of one kind matters.
int32_t CountCode(const CRecorder& r, int32_t code)
{
    return int32_t(std::count_if(r.events.begin(), r.events.end(), [code](auto& e) { return e.first == code; }));
}

// Reads the numbers in index order, so a result of 1, 2, 3 means that each lane's number is its
// index plus one.
std::vector<int32_t> LaneNumbers(const CSpecTimeline& root)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < root.GetLaneCount(); ++i) numbers.push_back(root.GetLaneAt(i)->GetLaneNumber());
    return numbers;
}

}  // namespace

TEST(SpecTimeline, NewRootHasTheDefaultSettingsAndAnswersForTheTree)
{
    auto root = NewMix();
    EXPECT_EQ(root->GetDocType(), kSpecDocMix);
    EXPECT_EQ(root->GetLaneCount(), 0);
    EXPECT_EQ(root->GetSnapToGrid(), 1);
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.032f);
    EXPECT_EQ(root->GetZoomLevel(), 16);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 0.0);
    EXPECT_DOUBLE_EQ(root->GetMixEnd(), 28800.0);
    // The mix range already spans 0 to 28800 s here, so HasValidRange does not speak of the mix
    // range.
    EXPECT_FALSE(root->HasValidRange());
    EXPECT_FLOAT_EQ(root->GetRateFactor(), 1.0f);
    EXPECT_FLOAT_EQ(root->GetOutputLevel(), 100.0f);
    EXPECT_FLOAT_EQ(root->GetOutputLevelBound(), 200.0f);
    EXPECT_FLOAT_EQ(root->GetSecondLevel(), 100.0f);
    EXPECT_FLOAT_EQ(root->GetSecondLevelBound(), 200.0f);
    EXPECT_FLOAT_EQ(root->GetMasterPan(), 0.0f);
    EXPECT_EQ(root->GetEnvelopesFollowItems(), 1);
    EXPECT_EQ(root->GetItemFadeDefault(), 1);
    EXPECT_EQ(root->GetSwitch22(), 1);
    EXPECT_EQ(root->GetTargetFrameSize(), 200);
    EXPECT_TRUE(root->IsEmpty());

    // Lanes and items ask the root for the zoom, the snap flag and the fade default.
    root->SetItemFadeDefault(0);
    CSpecLane* lane = root->AddLane(kSpecLaneVideo);
    CSpecTrack* item = AddItem(lane, 1.0, 2.0);
    // The scale is held as a float, so the expected value is the float 0.032 widened to double.
    // The double literal 0.032 differs by more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(item->GetTimeScale(), double(0.032f));
    EXPECT_EQ(item->GetSnapToGrid(), 1);
    // The item answers with the root's fade default, which was just changed from 1 to 0; an item
    // with a fixed default of 1 would fail here.
    EXPECT_EQ(item->GetDocOption2(), 0);
    EXPECT_EQ(item->GetFileStore(), root->GetFileStore());
    EXPECT_NE(root->GetFileStore(), nullptr);
}

TEST(SpecTimeline, RangesAreNormalisedIntoTheMixRange)
{
    auto root = NewMix();
    struct Case {
        double start, end;
        double wantStart, wantEnd;
        bool valid;
    };
    // Loop regions: a short one is widened, a hair of one stays and counts as empty,
    // ends outside the mix are pulled in.
    const Case loops[] = {
        {10.0, 10.03, 10.0, 10.05, true},
        {10.0, 10.00005, 10.0, 10.00005, false},
        {5.0, 30000.0, 5.0, 28800.0, true},
        {28799.99, 28800.0, 28799.95, 28800.0, true},
        {40.0, 20.0, 40.0, 40.0, false},
    };
    // Widening normally moves the end: 10.0..10.03 becomes 10.0..10.05. At 28799.99..28800.0 there
    // is no room after the end, so the start moves back to 28799.95. An end before the start, as
    // in 40.0..20.0, collapses onto the start and leaves an empty region.
    for (const Case& c : loops) {
        root->SetLoopRegion(c.start, c.end);
        EXPECT_NEAR(root->GetLoopStart(), c.wantStart, 1e-9) << c.start << ".." << c.end;
        EXPECT_NEAR(root->GetLoopEnd(), c.wantEnd, 1e-9) << c.start << ".." << c.end;
        EXPECT_EQ(root->HasValidLoop(), c.valid) << c.start << ".." << c.end;
    }

    // A mix range shorter than 0.05 s grows; the other ranges follow it in.
    root->SetSelectionRange(100.0, 200.0);
    // The selection of 100..200 encloses the new mix range, so both of its ends have to move: the
    // start up to 150.0 and the end down to 150.05.
    root->SetMixRangeRaw(150.0, 150.01);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 150.0);
    EXPECT_NEAR(root->GetMixEnd(), 150.05, 1e-9);
    EXPECT_DOUBLE_EQ(root->GetSelectionStart(), 150.0);
    EXPECT_NEAR(root->GetSelectionEnd(), 150.05, 1e-9);
    root->SetMixRangeRaw(-5.0, 99999.0);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 0.0);
    EXPECT_DOUBLE_EQ(root->GetMixEnd(), 28800.0);
}

TEST(SpecTimeline, PlayRangeTakesTheSelectionThenTheLoopThenTheMixOrContent)
{
    auto root = NewMix();
    CSpecLane* lane = root->AddLane(kSpecLaneVideo);
    AddItem(lane, 12.0, 3.0);
    AddItem(lane, 40.0, 5.0);
    // With neither a selection nor a loop the argument decides: false gives the mix range, true
    // the extent of the content. That runs from the first item's start at 12.0 to the last one's
    // end at 40.0 + 5.0 = 45.0.
    EXPECT_DOUBLE_EQ(root->GetPlayStart(false), 0.0);
    EXPECT_DOUBLE_EQ(root->GetPlayEnd(false), 28800.0);
    EXPECT_DOUBLE_EQ(root->GetPlayStart(true), 12.0);
    EXPECT_DOUBLE_EQ(root->GetPlayEnd(true), 45.0);

    root->SetLoopRegion(2.0, 4.0);
    // A valid loop overrides both forms, so one end is read with true and the other with false.
    EXPECT_DOUBLE_EQ(root->GetPlayStart(true), 2.0);
    EXPECT_DOUBLE_EQ(root->GetPlayEnd(false), 4.0);

    // An empty selection leaves the loop region in charge; a 0.04 s one is widened and
    // then takes priority.
    root->SetSelectionRange(3.0, 3.0);
    EXPECT_DOUBLE_EQ(root->GetPlayStart(false), 2.0);
    root->SetSelectionRange(3.0, 3.04);
    EXPECT_TRUE(root->HasValidSelection());
    EXPECT_DOUBLE_EQ(root->GetPlayStart(false), 3.0);
    EXPECT_NEAR(root->GetPlayEnd(false), 3.05, 1e-9);

    // The content extent follows edits through the root's own events.
    root->SetSelectionRange(0.0, 0.0);
    // Both ranges must be empty, or GetPlayEnd(true) would answer with one of them instead of the
    // content.
    root->SetLoopRegion(0.0, 0.0);
    AddItem(lane, 100.0, 1.0);
    // The extent was already read as 45.0 above, so a remembered value that missed this edit would
    // show up here.
    EXPECT_DOUBLE_EQ(root->GetPlayEnd(true), 101.0);
    CSpecEffect* effect = lane->AddEffect();
    // The later time comes first in this call: the effect runs from 5.0 to 150.0. It reaches
    // beyond the items on both sides, so lane effects count for the extent as well.
    effect->SetTimeRange(150.0, 5.0);
    EXPECT_DOUBLE_EQ(root->GetPlayStart(true), 5.0);
    EXPECT_DOUBLE_EQ(root->GetPlayEnd(true), 150.0);
}

TEST(SpecTimeline, SettersCountChangesAndSendTheirCodeOnce)
{
    CRecorder heard;  // outlives the roots it listens to
    auto root = NewMix();
    // Listening to every code from 2 up shows whether a setter sends anything besides its own
    // event.
    for (int32_t code = 2; code < kSpecEventCount; ++code) root->Subscribe(code, &heard);

    struct Case {
        int32_t code;
        std::function<void(CSpecTimeline&)> set;
    };
    // The cases run in order on one root and their values stay set. Each value must differ from
    // the one in force, or the first call would count as no change. Levels come before their
    // bounds, and each new bound stays above its level (150 over 80, 120 over 70), so no level is
    // pulled down here. The bounds 150 and 120 are used again further down.
    const Case cases[] = {
        {kSpecEvtClipLoad, [](CSpecTimeline& r) { r.SetClipLoadFlag(1); }},
        {kSpecEvtClipReversed, [](CSpecTimeline& r) { r.SetClipReversed(1); }},
        {kSpecEvtOutputLevel, [](CSpecTimeline& r) { r.SetOutputLevel(80.0f); }},
        {kSpecEvtOutputLevelBound, [](CSpecTimeline& r) { r.SetOutputLevelBound(150.0f); }},
        {kSpecEvtLevel2, [](CSpecTimeline& r) { r.SetSecondLevel(70.0f); }},
        {kSpecEvtLevel2Bound, [](CSpecTimeline& r) { r.SetSecondLevelBound(120.0f); }},
        {kSpecEvtAudioMuted, [](CSpecTimeline& r) { r.SetAudioMuted(1); }},
        {kSpecEvtPictureMuted, [](CSpecTimeline& r) { r.SetPictureMuted(1); }},
        {kSpecEvtMasterPan, [](CSpecTimeline& r) { r.SetMasterPan(-30.0f); }},
        {kSpecEvtSnapToGrid, [](CSpecTimeline& r) { r.SetSnapToGrid(0); }},
        {kSpecEvtEnvFollowItems, [](CSpecTimeline& r) { r.SetEnvelopesFollowItems(0); }},
        {kSpecEvtItemFadeDefault, [](CSpecTimeline& r) { r.SetItemFadeDefault(0); }},
        {kSpecEvtRootSwitch22, [](CSpecTimeline& r) { r.SetSwitch22(0); }},
        {kSpecEvtFrameSize, [](CSpecTimeline& r) { r.SetTargetFrameSize(3); }},
        {kSpecEvtRateFactor, [](CSpecTimeline& r) { r.SetTempoScale(1.5f); }},
        {kSpecEvtRanges, [](CSpecTimeline& r) { r.SetSelectionRange(10.0, 20.0); }},
        {kSpecEvtRanges, [](CSpecTimeline& r) { r.SetLoopRegion(10.0, 20.0); }},
    };
    for (const Case& c : cases) {
        heard.events.clear();
        // Taken anew for each case, since the count keeps growing on the shared root.
        const int32_t before = root->GetChangeCount();
        c.set(*root);
        EXPECT_EQ(Codes(heard), std::vector<int32_t>{c.code}) << c.code;
        EXPECT_EQ(root->GetChangeCount(), before + 1) << c.code;
        // The same value again is no change.
        heard.events.clear();
        c.set(*root);
        EXPECT_TRUE(heard.events.empty()) << c.code;
        EXPECT_EQ(root->GetChangeCount(), before + 1) << c.code;
    }

    // Floats within 0.01 and ranges within 0.0001 s are the same value.
    heard.events.clear();
    // The pan differs by 0.005 from the stored -30, and both ends of the selection by 0.00005 s
    // from 10 and 20, so neither call may send an event.
    root->SetMasterPan(-30.005f);
    root->SetSelectionRange(10.00005, 19.99995);
    EXPECT_TRUE(heard.events.empty());

    // Lowering a bound pulls its level down in the same step; levels stay under bounds.
    root->SetOutputLevel(140.0f);
    // The bound is still 150 from the cases above, so 140 is kept as given.
    EXPECT_FLOAT_EQ(root->GetOutputLevel(), 140.0f);
    heard.events.clear();
    root->SetOutputLevelBound(100.0f);
    EXPECT_FLOAT_EQ(root->GetOutputLevel(), 100.0f);
    // The level fell from 140 to 100, but only the bound's code is sent. A listener that shows the
    // level has to follow the bound event too.
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtOutputLevelBound});
    root->SetSecondLevel(500.0f);
    // 500 is held at 120, the second bound set by the cases above.
    EXPECT_FLOAT_EQ(root->GetSecondLevel(), 120.0f);
    root->SetMasterPan(-400.0f);
    EXPECT_FLOAT_EQ(root->GetMasterPan(), -100.0f);

    // The rate factor is kept in 0.1..10 and reaches every lane and item.
    CSpecLane* lane = root->AddLane(kSpecLaneVideo);
    CSpecTrack* item = AddItem(lane, 0.0, 4.0);
    // The lane and the item exist before the change, so the clamped rate has to be passed down to
    // them; reading it only when a lane is created would not be enough.
    root->SetTempoScale(20.0f);
    EXPECT_FLOAT_EQ(root->GetRateFactor(), 10.0f);
    EXPECT_FLOAT_EQ(lane->GetRate(), 10.0f);
    EXPECT_FLOAT_EQ(item->GetTempoFactor(), 10.0f);

    // Zoom is saved with the document but is no edit.
    const int32_t count = root->GetChangeCount();
    heard.events.clear();
    root->ZoomIn();
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtZoom});
    EXPECT_EQ(root->GetChangeCount(), count);
}

TEST(SpecTimeline, ZoomWalksTheTableAndStopsAtItsEnds)
{
    CRecorder heard;  // outlives the roots it listens to
    auto root = NewMix();
    root->Subscribe(kSpecEvtZoom, &heard);
    // The scale is in seconds per pixel, so zooming in makes it smaller while the level number
    // rises: from 0.032 at level 16 to 0.024 at level 17.
    root->ZoomIn();
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.024f);
    EXPECT_EQ(root->GetZoomLevel(), 17);
    root->ZoomOut();
    // Two steps out from 0.024 pass the default 0.032 and reach 0.048.
    root->ZoomOut();
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.048f);

    // A scale below the finest entry is held at that entry, 0.00025 at level 30.
    root->SetZoomScale(0.0001);
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.00025f);
    EXPECT_EQ(root->GetZoomLevel(), 30);
    heard.events.clear();
    root->ZoomIn();
    // At the end of the table a further step changes nothing and therefore sends no event.
    EXPECT_TRUE(heard.events.empty());
    root->ZoomOut();
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.000375f);

    root->SetZoomScale(1000.0);
    // The coarse end behaves alike: 1000 is held at 32, level 1, and zooming out from there is
    // silent.
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 32.0f);
    EXPECT_EQ(root->GetZoomLevel(), 1);
    heard.events.clear();
    root->ZoomOut();
    EXPECT_TRUE(heard.events.empty());

    // Pixels count from the mix start at the scale.
    root->SetZoomScale(0.5);
    // Moving the mix start away from 0 shows that pixels are counted from it and not from time 0.
    root->SetMixRangeRaw(10.0, 28800.0);
    // 11.2 lies 1.2 s after the mix start, which is 2.4 pixels at 0.5 s each: 2 without the flag,
    // 3 when rounding up.
    EXPECT_EQ(root->TimeToPixel(0, 11.2), 2);
    EXPECT_EQ(root->TimeToPixel(kSpecPixelRoundUp, 11.2), 3);
    // Pixels left of the origin are held at the mix start; four pixels to the right are 4 * 0.5 =
    // 2 s after it.
    EXPECT_DOUBLE_EQ(root->PixelToTime(-4), 10.0);
    EXPECT_DOUBLE_EQ(root->PixelToTime(4), 12.0);
}

TEST(SpecTimeline, GridStepAndSnappingFollowTheZoom)
{
    auto root = NewMix();
    struct Case {
        double scale, step;
    };
    // In these cases the step is a whole multiple or a whole fraction of half a second. At 0.1 s
    // per pixel half a second is only 5 pixels wide, and the step is seven of them, or 3.5 s. At
    // 0.001 it is 500 pixels wide and is cut into 13 parts of about 38 pixels.
    for (const Case& c : {Case{0.0125, 0.5}, Case{0.001, 0.5 / 13}, Case{0.1, 3.5}, Case{0.016, 0.5}}) {
        root->SetZoomScale(c.scale);
        EXPECT_NEAR(root->GetGridStep(), c.step, 1e-12) << c.scale;
    }
    root->SetZoomScale(0.0125);
    struct Snap {
        double time, want;
    };
    // The step is 0.5 s at this zoom, so 1.24 goes down to 1.0 and 1.26 up to 1.5. The exact
    // middle, 1.25, goes to the earlier line.
    for (const Snap& s : {Snap{1.24, 1.0}, Snap{1.26, 1.5}, Snap{1.25, 1.0}, Snap{0.1, 0.0}, Snap{7.0, 7.0}})
        EXPECT_DOUBLE_EQ(root->SnapTime(s.time), s.want) << s.time;

    // A single clip without beat grid leaves times where they are.
    auto clip = NewMix(kSpecDocClip);
    CSpecLane* lane = clip->AddLane(kSpecLaneAudio);
    AddItem(lane, 0.0, 10.0);
    // The item has no media behind it and so no beats; 1.26 comes back unchanged, while the mix
    // above moved it to 1.5.
    EXPECT_DOUBLE_EQ(clip->SnapTime(1.26), 1.26);
}

TEST(SpecTimeline, LanesAreNumberedInDisplayOrder)
{
    CRecorder heard;  // outlives the roots it listens to
    auto root = NewMix();
    CSpecLane* a = root->AddLane(kSpecLaneAudio);
    CSpecLane* b = root->AddLane(kSpecLaneVideo);
    CSpecLane* c = root->AddLane(kSpecLanePicture2);
    EXPECT_EQ(LaneNumbers(*root), (std::vector<int32_t>{1, 2, 3}));
    // The first argument selects the side, 0 for audio and 1 for picture.
    EXPECT_EQ(root->FindFirstLane(0), a);
    EXPECT_EQ(root->FindFirstLane(1), b);
    // The result is the index among all lanes: c is the second picture lane but has index 2. An
    // unknown id gives -1.
    EXPECT_EQ(root->FindLaneById(1, c->GetUniqueId()), 2);
    EXPECT_EQ(root->FindLaneById(0, 12345678), -1);

    // A new lane spans the mix range at the root's rate; a new audio lane of a mix gets
    // beat sync unless it is linked to a picture.
    EXPECT_DOUBLE_EQ(a->GetVolumeEnvelope()->GetLength(), 28800.0);
    EXPECT_EQ(a->GetStretchMode(), 1);
    EXPECT_EQ(root->AddLane(kSpecLaneAudio, nullptr, false, true, nullptr)->GetStretchMode(), 0);
    // The linked lane was added only to read its stretch mode. It goes again so that the moves
    // below start from a, b, c.
    root->RemoveLaneAt(3);

    root->Subscribe(kSpecEvtLaneNumber, &heard);
    root->Subscribe(kSpecEvtLaneRemoved, &heard);
    // The second argument is the lane's index after the move: a, b, c becomes b, c, a.
    root->MoveLane(0, 2);
    EXPECT_EQ(root->GetLaneAt(0), b);
    EXPECT_EQ(root->GetLaneAt(1), c);
    EXPECT_EQ(root->GetLaneAt(2), a);
    EXPECT_EQ(LaneNumbers(*root), (std::vector<int32_t>{1, 2, 3}));
    root->MoveLane(2, 0);
    EXPECT_EQ(root->GetLaneAt(0), a);
    EXPECT_EQ(root->GetLaneAt(2), c);
    // A target past the last lane leaves the order as it is.
    root->MoveLane(1, 5);
    EXPECT_EQ(root->GetLaneAt(1), b);

    // Removing one of three renumbers the other two.
    heard.events.clear();
    root->RemoveLane(b);
    EXPECT_EQ(root->GetLaneCount(), 2);
    EXPECT_EQ(LaneNumbers(*root), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(CountCode(heard, kSpecEvtLaneRemoved), 1);
    // Two lanes remain but one number event is expected: a keeps 1 and c goes from 3 to 2.
    EXPECT_EQ(CountCode(heard, kSpecEvtLaneNumber), 1);

    // A lane added while a selection range exists lies outside it.
    root->SetSelectionRange(1.0, 2.0);
    EXPECT_EQ(root->AddLane(kSpecLaneVideo)->GetOutsideSelection(), 1);
    root->ClearOutsideSelection();
    // Index 2 is the lane just added, behind a and c.
    EXPECT_EQ(root->GetLaneAt(2)->GetOutsideSelection(), 0);
}

TEST(SpecTimeline, SoloSilencesTheOtherLanes)
{
    CRecorder heard;  // outlives the roots it listens to
    auto root = NewMix();
    CSpecLane* lanes[] = {root->AddLane(kSpecLaneAudio), root->AddLane(kSpecLaneVideo), root->AddLane(kSpecLaneAudio)};
    // Subscribed after the lanes are added, so that only the effects of the solo change are
    // counted.
    root->Subscribe(kSpecEvtLaneOutsideSel, &heard);
    lanes[1]->SetSolo(1);
    EXPECT_EQ(lanes[0]->GetSoloSilenced(), 1);
    EXPECT_EQ(lanes[1]->GetSoloSilenced(), 0);
    EXPECT_EQ(lanes[2]->GetSoloSilenced(), 1);
    // Solo silencing is reported with this code too, once for each of the two silenced lanes; the
    // solo lane sends none.
    EXPECT_EQ(CountCode(heard, kSpecEvtLaneOutsideSel), 2);
    EXPECT_TRUE(root->HasSoloLane());

    // A lane added now is silenced too; removing the solo clears them all.
    CSpecLane* added = root->AddLane(kSpecLaneVideo);
    EXPECT_EQ(added->GetSoloSilenced(), 1);
    lanes[1]->SetSolo(0);
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) EXPECT_EQ(root->GetLaneAt(i)->GetSoloSilenced(), 0);
}

TEST(SpecTimeline, SelectionAndEditsReachEveryLane)
{
    auto root = NewMix();
    CSpecLane* audio = root->AddLane(kSpecLaneAudio);
    CSpecLane* video = root->AddLane(kSpecLaneVideo);
    CSpecTrack* a1 = AddItem(audio, 0.0, 4.0);
    CSpecTrack* a2 = AddItem(audio, 10.0, 4.0);
    CSpecTrack* v1 = AddItem(video, 2.0, 6.0);
    CSpecEffect* laneFx = video->AddEffect();
    laneFx->SetTimeRange(20.0, 15.0);
    // The slot belongs to the item's own effects, not to the lane, and is selected and counted
    // separately from the item.
    CSpecEffect* slot = v1->GetFxPtr()->CreateSlot(2);

    root->SelectItemsBeyond(nullptr, kSpecBeyondBefore | kSpecBeyondAfter, 0.0);
    EXPECT_TRUE(a1->IsSelected() && a2->IsSelected() && v1->IsSelected() && laneFx->IsSelected());
    // Three items, the lane effect and the effect slot inside v1 make five.
    EXPECT_EQ(root->CountSelected(), 5);
    root->DeselectAllExcept(v1);
    EXPECT_EQ(root->CountSelected(), 1);
    EXPECT_TRUE(v1->IsSelected());
    // Keeping v1 selected does not keep its slot selected.
    EXPECT_FALSE(slot->IsSelected());

    // Flag 2: the lane and those below it; after the time.
    root->DeselectAllExcept(nullptr);
    // a2 starts after 9.0 but sits on the lane above, and v1 ends at 8.0. Only the lane effect,
    // from 15.0 to 20.0, meets both conditions.
    root->SelectItemsBeyond(video, 2, 9.0);
    EXPECT_FALSE(a2->IsSelected());
    EXPECT_TRUE(laneFx->IsSelected());
    EXPECT_FALSE(v1->IsSelected());
    EXPECT_TRUE(root->CanSelectItemsBeyond(nullptr, 0, 11.0));
    EXPECT_FALSE(root->CanSelectItemsBeyond(video, 2, 25.0));

    root->DeselectAllExcept(nullptr);
    a2->SetSelected(true);
    // a2 covers 10.0 to 14.0, so 12.0 lies well inside it. 10.02 is also inside but too close to
    // the start to count. With -1.0 the answer is true although nothing lies there: a negative
    // time asks only whether something is selected.
    EXPECT_TRUE(root->HasSelectionAt(false, 12.0));
    EXPECT_FALSE(root->HasSelectionAt(false, 10.02));
    EXPECT_TRUE(root->HasSelectionAt(false, -1.0));
    root->GroupSelected(7);
    EXPECT_EQ(a2->GetGroup(), 7);
    EXPECT_EQ(a1->GetGroup(), kSpecNoGroup);

    // Splitting keeps both parts; deleting takes the selected and grouped ones.
    root->SplitSelectedAt(12.0);
    // a2 becomes 10..12 and 12..14; with a1 that makes three.
    EXPECT_EQ(audio->GetItemCount(), 3);
    root->DeselectAllExcept(nullptr);
    v1->SetGroup(7);
    // Nothing is selected at this point, so the group number alone picks the items: v1 and both
    // halves of a2, which shows that splitting keeps the group. The lane effect has neither mark
    // and stays.
    root->DeleteSelectedItems(7);
    EXPECT_EQ(audio->GetItemCount(), 1);
    EXPECT_EQ(video->GetItemCount(), 0);
    EXPECT_EQ(video->GetEffectCount(), 1);

    laneFx->SetSelected(true);
    // Locking also takes the effect out of the selection.
    root->SetSelectedLocked(true);
    EXPECT_TRUE(laneFx->IsLocked());
    EXPECT_FALSE(laneFx->IsSelected());
}

TEST(SpecTimeline, QueriesLookAtLanesAndItems)
{
    auto root = NewMix();
    EXPECT_FALSE(root->HasAudioLane());
    CSpecLane* video = root->AddLane(kSpecLaneVideo);
    EXPECT_TRUE(root->IsPictureOnly());
    EXPECT_FALSE(root->HasMediaItems());
    // Added directly because the helper has a fixed path, and the path queries below need a second
    // one.
    video->AddItem(kSpecMediaStill, CStr(u"/nonexistent/photo.jpg"), 0.0, 0.0, 5.0, 0.0);
    AddItem(video, 8.0, 2.0);
    EXPECT_TRUE(root->HasStillLeadItem());
    EXPECT_TRUE(root->HasPictureItems());
    EXPECT_FALSE(root->HasAudioItems());
    CSpecLane* audio = root->AddLane(kSpecLaneAudio);
    CSpecTrack* sound = AddItem(audio, 3.0, 4.0);
    EXPECT_TRUE(root->HasAudioAndPictureLanes());
    EXPECT_TRUE(root->UsesMediaFile(CStr(u"/nonexistent/photo.jpg")));
    // Paths are compared with regard to case.
    EXPECT_FALSE(root->UsesMediaFile(CStr(u"/nonexistent/PHOTO.jpg")));
    CStrArray paths;
    root->CollectMediaPaths(paths);
    // Three items but only two different paths: the list has one entry per item and keeps repeats.
    EXPECT_EQ(paths.GetCount(), 3);

    // Play-range queries skip muted items, lanes that do not play and muted sides.
    CGrowArray<CSpecTrack*> visible;
    root->SetLoopRegion(4.0, 9.0);
    // The loop 4..9 is the play range. The still at 0..5 and the video at 8..10 each overlap it
    // only in part, and both count.
    EXPECT_TRUE(root->GetPictureItemsInPlayRange(&visible));
    EXPECT_EQ(visible.GetCount(), 2);
    video->GetItemAt(0)->SetMuted(true);
    // The list is refilled, not extended; otherwise it would now hold three entries.
    root->GetPictureItemsInPlayRange(&visible);
    EXPECT_EQ(visible.GetCount(), 1);
    int32_t beatSync = 0;
    CSpecTrack* first = nullptr;
    EXPECT_TRUE(root->GetFirstAudioItemInPlayRange(&beatSync, &first));
    EXPECT_EQ(first, sound);
    // A new audio lane of a mix has beat sync on, and the query hands that back along with the
    // item.
    EXPECT_EQ(beatSync, 1);
    audio->SetMute(1);
    EXPECT_FALSE(root->GetFirstAudioItemInPlayRange(&beatSync, &first));
    root->SetPictureMuted(1);
    EXPECT_FALSE(root->GetPictureItemsInPlayRange(&visible));
    // The list is emptied even when the query returns false, so a caller does not see old entries.
    EXPECT_EQ(visible.GetCount(), 0);
}

TEST(SpecTimeline, CropShiftAndRemoveRangeWorkOnEveryLane)
{
    auto root = NewMix();
    CSpecLane* video = root->AddLane(kSpecLaneVideo);
    CSpecLane* other = root->AddLane(kSpecLaneVideo);
    AddItem(video, 10.0, 10.0);
    AddItem(other, 50.0, 5.0);

    root->ShiftMixRange(5.0);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 5.0);
    // Items travel with the mix start: 10.0 becomes 15.0.
    EXPECT_DOUBLE_EQ(video->GetItemAt(0)->GetStart(), 15.0);

    // The lane whose content lies outside the crop goes.
    root->CropToRange(12.0, 22.0, false);
    // The item on the other lane lies at 55..60 after the shift, wholly outside 12..22. Its lane
    // has left the root, so only the video lane is used from here on.
    EXPECT_EQ(root->GetLaneCount(), 1);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 12.0);
    EXPECT_DOUBLE_EQ(root->GetMixEnd(), 22.0);
    EXPECT_DOUBLE_EQ(video->GetItemAt(0)->GetStart(), 15.0);
    // The item covered 15..25 and is cut at 22, which leaves 7 s. Its start stays at 15, so
    // cropping does not move content to 0.
    EXPECT_NEAR(video->GetItemAt(0)->GetLength(), 7.0, 1e-6);

    // Removing a range leaves a gap and moves nothing.
    const int32_t id = video->GetItemAt(0)->GetUniqueId();
    root->RemoveRangeFromLanes(17.0, 19.0);
    // An assertion that stops the test, because the lines below read the item at index 1.
    ASSERT_EQ(video->GetItemCount(), 2);
    EXPECT_DOUBLE_EQ(video->GetItemAt(0)->GetStart(), 15.0);
    EXPECT_NEAR(video->GetItemAt(0)->GetEnd(), 17.0, 1e-6);
    EXPECT_NEAR(video->GetItemAt(1)->GetStart(), 19.0, 1e-6);
    EXPECT_NEAR(video->GetItemAt(1)->GetEnd(), 22.0, 1e-6);
    // One of the two parts must keep the old id; which one is left open.
    EXPECT_TRUE(video->GetItemAt(0)->GetUniqueId() == id || video->GetItemAt(1)->GetUniqueId() == id);
}

TEST(SpecTimeline, AssignKeepsUnchangedLanesAndFollowsAnImage)
{
    CRecorder heard;  // outlives the roots it listens to
    // The root is built in a pool the way a document window builds it.
    CSpecTimeline* root = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    ASSERT_NE(root, nullptr);
    SpecRef<CSpecTimeline> owner(root);
    CSpecPool* pool = root->GetPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(root->GetParent(), nullptr);

    CSpecLane* a = root->AddLane(kSpecLaneAudio);
    CSpecLane* b = root->AddLane(kSpecLaneVideo);
    AddItem(b, 4.0, 2.0);
    root->SetOutputLevel(60.0f);
    const int32_t idA = a->GetUniqueId(), idB = b->GetUniqueId();

    // The image holds level 60, the order a, b and one item on b. The edits that follow change the
    // level, the order, the number of lanes and the content of a, so that the restore has each of
    // them to undo.
    CXBuffer* image = pool->MakeImage();
    ASSERT_NE(image, nullptr);
    root->SetOutputLevel(90.0f);
    root->MoveLane(0, 1);
    root->AddLane(kSpecLaneVideo);
    AddItem(a, 1.0, 1.0);

    // Subscribed only after the edits, so that the counts below come from the restore alone.
    for (int32_t code : {kSpecEvtLaneAdded, kSpecEvtLaneRemoved, kSpecEvtLaneAssigned}) root->Subscribe(code, &heard);
    ASSERT_EQ(pool->RestoreImage(image, root), 1);
    EXPECT_FLOAT_EQ(root->GetOutputLevel(), 60.0f);
    ASSERT_EQ(root->GetLaneCount(), 2);
    // Compared by pointer: the restore reuses the existing lane objects instead of building new
    // ones, so pointers to these lanes stay valid.
    EXPECT_EQ(root->GetLaneAt(0), a);
    EXPECT_EQ(root->GetLaneAt(1), b);
    EXPECT_EQ(root->GetLaneAt(0)->GetUniqueId(), idA);
    EXPECT_EQ(a->GetItemCount(), 0);
    EXPECT_EQ(b->GetItemCount(), 1);
    EXPECT_EQ(LaneNumbers(*root), (std::vector<int32_t>{1, 2}));
    // Lane b was untouched: it is not assigned. Lane a changed and is.
    EXPECT_EQ(CountCode(heard, kSpecEvtLaneAssigned), 1);
    // The one lane removed is the third, which was added after the image was taken.
    EXPECT_EQ(CountCode(heard, kSpecEvtLaneRemoved), 1);

    // Restoring the same state again touches no lane.
    heard.events.clear();
    ASSERT_EQ(pool->RestoreImage(image, root), 1);
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(b->GetUniqueId(), idB);
    // The caller releases the image, and only after the second restore, which still reads it.
    image->Release();
}

TEST(SpecTimeline, CopyFromMakesAnEqualTreeWithNewIds)
{
    CRecorder heard;  // outlives the roots it listens to
    auto root = NewMix();
    root->SetMasterPan(25.0f);
    root->SetZoomScale(0.5);
    CSpecLane* lane = root->AddLane(kSpecLaneVideo);
    AddItem(lane, 3.0, 2.0);
    lane->GetVolumeEnvelope()->InsertPointAt(40.0f, 1, 4.0);

    auto copy = NewMix();
    // The target gets an audio lane of its own so that the checks can tell replacing from adding:
    // afterwards there must be one lane, and it must be video.
    copy->AddLane(kSpecLaneAudio);
    copy->Subscribe(kSpecEvtDocRebuilt, &heard);
    copy->CopyFrom(root.get());
    EXPECT_EQ(Codes(heard), std::vector<int32_t>{kSpecEvtDocRebuilt});
    EXPECT_FLOAT_EQ(copy->GetMasterPan(), 25.0f);
    EXPECT_FLOAT_EQ(copy->GetZoomScale(), 0.5f);
    ASSERT_EQ(copy->GetLaneCount(), 1);
    CSpecLane* copied = copy->GetLaneAt(0);
    // The copy gets ids of its own, so an id found in one tree does not also name a lane in the
    // other.
    EXPECT_NE(copied->GetUniqueId(), lane->GetUniqueId());
    EXPECT_EQ(copied->GetLaneType(), kSpecLaneVideo);
    ASSERT_EQ(copied->GetItemCount(), 1);
    EXPECT_DOUBLE_EQ(copied->GetItemAt(0)->GetStart(), 3.0);
    EXPECT_EQ(copied->GetVolumeEnvelope()->GetPointCount(), 1);

    root->Reset();
    EXPECT_EQ(root->GetLaneCount(), 0);
    EXPECT_FLOAT_EQ(root->GetMasterPan(), 0.0f);
}

TEST(SpecTimeline, ASingleClipSnapsToPartsOfItsBeats)
{
    // Declared first so that it is destroyed last, after the record and the clip.
    MediaScope media;
    const CStr path = WriteMediaFile("wav");
    // A parse entry is needed to publish a beat grid on, so this test uses a written file and a
    // media record.
    SpecRef<CMediaFile> record(MakeAudioMedia(path, 60.0));
    ASSERT_NE(record, nullptr);
    auto clip = NewMix(kSpecDocClip);
    CSpecLane* lane = clip->AddLane(kSpecLaneAudio);
    CSpecTrack* item = lane->AddItem(kSpecMediaAudio, path, 0.0, 0.0, 60.0, 0.0);
    ASSERT_NE(item, nullptr);
    // 120 BPM from 0.1 s: beats at 0.1, 0.6, 1.1 ...
    PublishGrid(item->GetParseEntry(), 120.0f, 0.1, 100);

    // Half a second is 130 pixels: a grid step of 0.125 s cuts each beat in four.
    clip->SetZoomScale(0.5 / 130.0);
    // Stops the test if the step is wrong, since the snap results below depend on it.
    ASSERT_DOUBLE_EQ(clip->GetGridStep(), 0.125);
    struct Snap {
        double time, want;
    };
    // The lines between the beats at 0.6 and 1.1 are 0.725, 0.85 and 0.975. They are counted from
    // the beat and not from time 0: multiples of 0.125 would send 0.72 to 0.75.
    for (const Snap& s : {Snap{0.72, 0.725}, Snap{0.64, 0.6}, Snap{1.08, 1.1}, Snap{0.9, 0.85}})
        EXPECT_NEAR(clip->SnapTime(s.time), s.want, 1e-9) << s.time;
    // Zoomed out so that the step is longer than a beat: the nearer beat.
    clip->SetZoomScale(0.1);
    // The step is 3.5 s at this zoom and a beat lasts 0.5 s. The middle between the beats is 0.85,
    // so 0.8 goes back to 0.6 and 0.9 on to 1.1.
    EXPECT_NEAR(clip->SnapTime(0.8), 0.6, 1e-9);
    EXPECT_NEAR(clip->SnapTime(0.9), 1.1, 1e-9);

    ClipParts parts;
    clip->GetClipParts(parts);
    EXPECT_EQ(parts.audioLane, lane);
    EXPECT_EQ(parts.audioItem, item);
    // The clip has no picture side, which is why the calls with kClipPicture below return false.
    EXPECT_EQ(parts.pictureItem, nullptr);
    EXPECT_FLOAT_EQ(ClipParts_GetBpm(parts), 120.0f);
    // Beats are counted from 1: 0.1 is beat 1, 0.6 is beat 2, and 0.85 lies halfway to beat 3.
    EXPECT_NEAR(ClipParts_GetBeatInfoAt(parts, 0.85), 2.5, 1e-6);
    {
        // Beats counted by the grid's numbers: 2.75 s lies off the grid between beats 2
        // and 3; before the first and after the last the tempo extends the count.
        CBeatGrid grid;
        // Beats are stored as whole sample positions, so the times are scaled and rounded first.
        for (double t : {2.1, 2.6, 2.75, 3.1}) grid.AddBeat(int32_t(std::lround(t * kBeatSampleRate)));
        grid.MarkGrid(0, 120.0f);
        CAudioParseJob* job = item->GetParseEntry()->GetAudioJob();
        job->GetBeatGrid()->CopyFrom(grid);
        // Taking the job adds a reference that has to be given back once the grid is copied.
        job->Release();
        // The numbered beats are 2.1, 2.6 and 3.1. 2.85 is halfway between the last two and gives
        // 2.5; counting 2.75 as a beat would change that. 1.85 lies half a beat before beat 1 and
        // gives 0.5, and 3.35 half a beat after beat 3 gives 3.5.
        for (auto [t, want] : {std::pair{2.85, 2.5}, {2.1, 1.0}, {2.7, 2.2}, {1.85, 0.5}, {3.35, 3.5}})
            EXPECT_NEAR(ClipParts_GetBeatInfoAt(parts, t), want, 1e-6) << t;
    }
    EXPECT_TRUE(ClipParts_GetPath(parts) == path);
    EXPECT_DOUBLE_EQ(ClipParts_GetMediaLength(parts), 60.0);
    // The call succeeds although 20 is out of range: the item's rate is held at 10, and 120 BPM at
    // that rate is 1200.
    EXPECT_TRUE(ClipParts_SetRate(parts, 20.0f));
    EXPECT_FLOAT_EQ(item->GetRate(), 10.0f);
    EXPECT_FLOAT_EQ(ClipParts_GetEffectiveBpm(parts), 1200.0f);
    EXPECT_FALSE(ClipParts_SetPan(parts, 10.0f, kClipPicture));
    // Read first so that the call below really flips the flag, whatever its default is.
    const int32_t pitch = item->GetAudioFlag();
    EXPECT_TRUE(ClipParts_SetItemFlag(parts, pitch ? 0 : 1));
    EXPECT_EQ(item->GetAudioFlag(), pitch ? 0 : 1);
    EXPECT_FALSE(ClipParts_SetItemFlag(parts, 1, kClipPicture));
    EXPECT_TRUE(ClipParts_SetMutedFirst(parts, true));
    EXPECT_TRUE(item->IsMuted());
    // A muted clip side plays nothing.
    int32_t beatSync = 0;
    CSpecTrack* first = nullptr;
    EXPECT_FALSE(clip->GetFirstAudioItemInPlayRange(&beatSync, &first));
}
