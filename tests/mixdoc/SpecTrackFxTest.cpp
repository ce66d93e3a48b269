#include <gtest/gtest.h>

#include <vector>

#include "FixtureWriter.h"
#include "MediaFixture.h"
#include "TestNode.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

constexpr Guid kWipe{0x0A0B0C0D, 0x1111, 0x2222, {1, 1, 2, 3, 5, 8, 13, 21}};

// A lane of items without media: each spans [start, start + length].
struct Lane {
    MediaScope media;
    SpecRef<CTestRoot> root{new CTestRoot};
    CTestNode* lane = root->AddChild(kSpecKindLane);
    std::vector<SpecRef<CSpecTrack>> items;

    CSpecTrack* Add(double start, double length, int32_t mediaType = kSpecMediaAudio)
    {
        CSpecTrack* item = SpecTrack_New(lane, CStr(u"/missing/take.wav"), mediaType, 0.0, length, 0.0);
        EXPECT_NE(item, nullptr);
        item->SetStart(start);
        items.emplace_back(item);
        return item;
    }
};

CSpecTrackFx* Fx(CSpecTrack* item) { return item->GetFxPtr(); }

std::vector<int32_t> Codes(CRecorder& r)
{
    std::vector<int32_t> codes;
    for (auto& e : r.events) codes.push_back(e.first);
    r.events.clear();
    return codes;
}

}  // namespace

TEST(SpecTrackFx, FadeSettersKeepBothFadesInsideTheItem)
{
    Lane l;
    CSpecTrack* item = l.Add(10.0, 4.0);
    CSpecTrackFx* fx = Fx(item);
    CRecorder events;
    fx->Subscribe(kSpecEvtTrackFx, &events);

    struct Step {
        bool fadeIn;
        double value;
        double wantIn, wantOut;
        size_t events;
    };
    const Step steps[] = {
        {false, 1.0, 0.0, 1.0, 1},
        {true, 5.0, 4.0, 0.0, 1},      // clamped to the item; the fade-out gives way
        {true, 4.00005, 4.0, 0.0, 0},  // within 0.0001 s: nothing
        {true, 3.0, 3.0, 0.0, 1},
        {false, 3.0, 1.0, 3.0, 1},     // the fade-in gives way to the new fade-out
        {false, -2.0, 1.0, 0.0, 1},
    };
    for (const Step& s : steps) {
        const int32_t count = fx->GetChangeCount();
        if (s.fadeIn) fx->SetFadeIn(s.value);
        else fx->SetFadeOut(s.value);
        EXPECT_DOUBLE_EQ(fx->GetFadeIn(), s.wantIn) << s.value;
        EXPECT_DOUBLE_EQ(fx->GetFadeOut(), s.wantOut) << s.value;
        EXPECT_EQ(Codes(events).size(), s.events) << s.value;
        EXPECT_EQ(fx->GetChangeCount(), count + int32_t(s.events));
    }

}

TEST(SpecTrackFx, LinkingComputesTheCrossfadeOverTheOverlap)
{
    Lane l;
    CSpecTrack* a = l.Add(0.0, 10.0);
    CSpecTrack* b = l.Add(8.0, 10.0);
    Fx(a)->SetFadeIn(9.5);  // reaches past b's start
    Fx(b)->SetFadeShape(kSpecCurveFast);
    CRecorder events;
    Fx(b)->Subscribe(kSpecEvtTrackFx, &events);

    const int32_t count = Fx(b)->GetChangeCount();
    Fx(b)->LinkPrevious(a, 1);
    EXPECT_EQ(Fx(b)->GetPrevious(), a);
    EXPECT_EQ(Fx(a)->GetNext(), b);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 1);
    EXPECT_EQ(Fx(b)->GetSettled(), 1);
    EXPECT_TRUE(Fx(b)->IsCrossfadedWithPrevious());
    EXPECT_EQ(Fx(a)->GetNextFxFlag(), 1);
    EXPECT_DOUBLE_EQ(Fx(b)->GetFadeIn(), 2.0);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeOut(), 2.0);
    EXPECT_EQ(Fx(a)->GetFadeOutShape(), kSpecCurveFast);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeIn(), 8.0);  // cut to end where b starts
    EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtTrackFx});
    EXPECT_GT(Fx(b)->GetChangeCount(), count);

    // Settled: the default no longer decides; nothing moved, nothing is recomputed.
    Fx(b)->LinkPrevious(a, 0);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 1);
    EXPECT_TRUE(Codes(events).empty());

    // Moving either item recomputes the overlap at the next link.
    b->SetStart(7.0);
    Fx(b)->LinkPrevious(a, 0);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 1);
    EXPECT_DOUBLE_EQ(Fx(b)->GetFadeIn(), 3.0);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeOut(), 3.0);

    // Removing the crossfade leaves the previous item fading out over the overlap.
    Fx(b)->RemoveCrossfade(0);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 0);
    EXPECT_EQ(Fx(b)->GetSettled(), 1);
    EXPECT_DOUBLE_EQ(Fx(b)->GetFadeIn(), 0.0);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeOut(), 3.0);
    Fx(b)->RemoveCrossfade(1);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 1);

    // Unlinking a crossfade clears both sides and unsettles the flag.
    Fx(b)->LinkPrevious(nullptr, 1);
    EXPECT_EQ(Fx(b)->GetPrevious(), nullptr);
    EXPECT_EQ(Fx(a)->GetNext(), nullptr);
    EXPECT_EQ(Fx(b)->GetCrossfadeFlag(), 0);
    EXPECT_EQ(Fx(b)->GetSettled(), 0);
    EXPECT_DOUBLE_EQ(Fx(b)->GetFadeIn(), 0.0);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeOut(), 0.0);

    // A link to itself is no link.
    Fx(b)->LinkPrevious(b, 1);
    EXPECT_EQ(Fx(b)->GetPrevious(), nullptr);
}

TEST(SpecTrackFx, LosingThePreviousItemDropsTheLinkOnly)
{
    Lane l;
    CSpecTrack* a = l.Add(0.0, 10.0);
    CSpecTrack* b = l.Add(8.0, 10.0);
    CSpecTrack* c = l.Add(16.0, 10.0);
    Fx(b)->LinkPrevious(a, 1);
    Fx(c)->LinkPrevious(b, 1);

    a->Notify(kSpecEvtItemRemoved);  // as its lane removes it
    EXPECT_EQ(Fx(b)->GetPrevious(), nullptr);
    EXPECT_EQ(Fx(a)->GetNext(), nullptr);
    EXPECT_DOUBLE_EQ(Fx(b)->GetFadeIn(), 2.0);
    EXPECT_DOUBLE_EQ(Fx(a)->GetFadeOut(), 2.0);

    // An item released without its lane's notice takes both links with it.
    l.items[1].reset();
    EXPECT_EQ(Fx(c)->GetPrevious(), nullptr);
    Fx(c)->LinkPrevious(a, 0);
    EXPECT_EQ(Fx(a)->GetNext(), c);
}

TEST(SpecTrackFx, FadeLevelsFollowTheCurvesAndTheNextItem)
{
    Lane l;
    CSpecTrack* a = l.Add(0.0, 10.0);
    Fx(a)->SetFadeIn(2.0);
    Fx(a)->SetFadeOut(4.0);
    struct Case {
        int32_t mode;
        double time;
        float level;
    };
    // No next item: the fade-out runs its curve in both modes.
    for (Case c : {Case{0, 0.0, 0.0f}, Case{0, 1.0, 50.0f}, Case{0, 4.0, 100.0f}, Case{0, 8.0, 50.0f},
                   Case{1, 8.0, 50.0f}, Case{0, 10.0, 0.0f}})
        EXPECT_NEAR(Fx(a)->GetFadeLevelAt(c.mode, c.time), c.level, 0.2f) << c.mode << " " << c.time;

    // A next item that does not crossfade: silence in crossfade mode from the fade-out
    // on, and once it has started.
    CSpecTrack* b = l.Add(5.0, 10.0);
    Fx(b)->LinkPrevious(a, 0);
    Fx(a)->SetFadeOut(4.0);  // the link let it fade out over the whole overlap
    EXPECT_EQ(Fx(a)->GetNextFxFlag(), 0);
    EXPECT_FLOAT_EQ(Fx(a)->GetFadeLevelAt(1, 8.0), 0.0f);
    EXPECT_NEAR(Fx(a)->GetFadeLevelAt(0, 8.0), 50.0f, 0.2f);
    EXPECT_FLOAT_EQ(Fx(a)->GetFadeLevelAt(1, 5.5), 0.0f);
    EXPECT_FLOAT_EQ(Fx(a)->GetFadeLevelAt(0, 5.5), 100.0f);
    EXPECT_FLOAT_EQ(Fx(a)->GetFadeLevelAt(1, 4.5), 100.0f);
}

TEST(SpecTrackFx, SlotsHoldATransitionAndEffectsOfTheMedium)
{
    Lane l;
    CSpecTrack* audio = l.Add(3.0, 10.0);
    CSpecTrack* still = l.Add(3.0, 10.0, kSpecMediaStill);
    CSpecTrackFx* fx = Fx(audio);
    CRecorder events;
    fx->Subscribe(kSpecEvtEffectRemoved, &events);
    fx->Subscribe(kSpecEvtTrackFx, &events);

    CSpecEffect* transition = fx->CreateSlot(1);
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->GetType(), kSpecEffectTransition);
    EXPECT_FALSE(transition->GetEnvelope()->IsEnabled());
    CSpecEffect* effect = fx->CreateSlot(3);
    EXPECT_EQ(effect->GetType(), kSpecEffectAudio);
    EXPECT_TRUE(effect->GetEnvelope()->IsEnabled());
    EXPECT_EQ(Fx(still)->CreateSlot(2)->GetType(), kSpecEffectVideo);
    EXPECT_EQ(fx->CreateSlot(4), nullptr);
    EXPECT_EQ(fx->GetSlot(0), nullptr);
    EXPECT_EQ(fx->GetEffectSlot(effect), 3);
    EXPECT_TRUE(fx->HasTransition());

    // Every slot spans the fade-in.
    fx->SetFadeIn(2.0);
    EXPECT_DOUBLE_EQ(transition->GetStart(), 3.0);
    EXPECT_DOUBLE_EQ(transition->GetEnd(), 5.0);
    EXPECT_DOUBLE_EQ(effect->GetEnd(), 5.0);
    events.events.clear();

    // A template brings its class, parameters and level points; again, nothing changes.
    SpecRef<CSpecEffect> model(SpecEffect_New(nullptr));
    model->Init(kWipe, CStr(u"Wipe"), kSpecEffectTransition);
    const uint8_t params[] = {9, 8, 7};
    model->SetParams(params, sizeof params);
    model->GetEnvelope()->InsertPointAt(30.0f, 1, 1.0);
    CSpecEffect* made = fx->GetOrCreateSlot(1, model.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), kWipe);
    EXPECT_EQ(made->GetCrc(), model->GetCrc());
    EXPECT_EQ(made->GetEnvelope()->GetPointCount(), 1);
    EXPECT_DOUBLE_EQ(made->GetEnd(), 5.0);
    EXPECT_EQ(Codes(events), (std::vector<int32_t>{kSpecEvtEffectRemoved, kSpecEvtTrackFx}));
    EXPECT_EQ(fx->GetOrCreateSlot(1, model.get()), made);
    EXPECT_TRUE(Codes(events).empty());

    // Selection works on the slot effects; a locked one stays out of it.
    effect->SetLocked(true);
    fx->SelectUnlockedSlots();
    EXPECT_EQ(fx->CountSelectedSlots(), 1);
    fx->RemoveSelectedSlots(kSpecNoGroup);
    EXPECT_EQ(fx->GetSlot(1), nullptr);
    EXPECT_EQ(fx->GetSlot(3), effect);
    fx->RemoveEffect(effect);
    fx->ClearSlot(2);  // empty: nothing
    EXPECT_EQ(Codes(events), (std::vector<int32_t>{kSpecEvtEffectRemoved, kSpecEvtEffectRemoved}));
    EXPECT_FALSE(fx->HasTransition());
}

TEST(SpecTrackFx, SavedFadesSlotsAndCrossfadeComeBack)
{
    Lane l;
    CSpecTrack* a = l.Add(0.0, 10.0);
    CSpecTrack* b = l.Add(8.0, 10.0);
    Fx(b)->SetFadeShape(kSpecCurveSmooth);
    Fx(b)->LinkPrevious(a, 0);
    Fx(b)->RemoveCrossfade(1);
    Fx(b)->SetFadeOut(1.5);
    Fx(b)->SetFadeOutShape(kSpecCurveSharp);
    Fx(b)->CreateSlot(1)->Init(kWipe, CStr(u"Wipe"), kSpecEffectTransition);
    Fx(b)->CreateSlot(3);
    const Bytes saved = SaveToBytes(*Fx(b));

    CSpecTrack* c = l.Add(8.0, 10.0);
    ASSERT_TRUE(LoadFromBytes(*Fx(c), saved));
    EXPECT_DOUBLE_EQ(Fx(c)->GetFadeIn(), 2.0);
    EXPECT_EQ(Fx(c)->GetFadeInShape(), kSpecCurveSmooth);
    EXPECT_DOUBLE_EQ(Fx(c)->GetFadeOut(), 1.5);
    EXPECT_EQ(Fx(c)->GetFadeOutShape(), kSpecCurveSharp);
    EXPECT_EQ(Fx(c)->GetCrossfadeFlag(), 1);
    EXPECT_EQ(Fx(c)->GetSettled(), 1);
    ASSERT_NE(Fx(c)->GetSlot(1), nullptr);
    EXPECT_EQ(Fx(c)->GetSlot(1)->GetName(), u"Wipe");
    EXPECT_EQ(Fx(c)->GetSlot(2), nullptr);
    EXPECT_NE(Fx(c)->GetSlot(3), nullptr);
}

namespace {

// The per-item slots as version v stored them: fades 3 and 3 (each followed by
// repeats that a reader drops), slot 1 empty, and what else the version held.
Bytes SlotsFixture(uint32_t v)
{
    CFixtureWriter w;
    w.BaseChunk(v).BeginChunk(v);
    if (v <= 0x040000F4) w.Int(-7);
    w.Double(3.0).Double(9.9).Int(kSpecCurveFast).Double(9.9).Int(9);
    w.Double(3.0).Double(8.8).Int(kSpecCurveSlow).Double(8.8).Int(8);
    w.Int(0);
    if (v > 0x0332003D) w.Int(0).Int(0);
    if (v >= 0x04010004) w.Int(1).Int(1);
    w.EndChunk();
    return w.Get();
}

}  // namespace

TEST(SpecTrackFx, OldFilesLoadWithTheirGates)
{
    Lane l;
    l.root->m_fadeDefault = 0;
    CSpecTrack* item = l.Add(0.0, 4.0);
    struct Case {
        uint32_t version;
        int32_t crossfade, settled;
    };
    for (Case c : {Case{0x0332003D, 0, 0}, Case{0x0332003E, 0, 0}, Case{0x040000F4, 0, 0}, Case{0x04010003, 0, 0},
                   Case{0x04010004, 1, 1}}) {
        Fx(item)->CreateSlot(2);
        EXPECT_TRUE(LoadFromBytes(*Fx(item), SlotsFixture(c.version))) << std::hex << c.version;
        EXPECT_EQ(Fx(item)->GetSlot(2), nullptr);
        EXPECT_DOUBLE_EQ(Fx(item)->GetFadeIn(), 3.0);
        EXPECT_EQ(Fx(item)->GetFadeInShape(), kSpecCurveFast);
        EXPECT_EQ(Fx(item)->GetFadeOutShape(), kSpecCurveSlow);
        EXPECT_EQ(Fx(item)->GetCrossfadeFlag(), c.crossfade);
        EXPECT_EQ(Fx(item)->GetSettled(), c.settled);
    }
    // Older files take the document's default, unsettled, for the next link to decide.
    l.root->m_fadeDefault = 1;
    ASSERT_TRUE(LoadFromBytes(*Fx(item), SlotsFixture(0x04010003)));
    EXPECT_EQ(Fx(item)->GetCrossfadeFlag(), 1);
    EXPECT_EQ(Fx(item)->GetSettled(), 0);

    // Loaded fades that overlap are cut where they meet.
    Fx(item)->ClampFades();
    EXPECT_DOUBLE_EQ(Fx(item)->GetFadeIn(), 3.0);
    EXPECT_DOUBLE_EQ(Fx(item)->GetFadeOut(), 1.0);
}
