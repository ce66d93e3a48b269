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

    // Fades that overlap (as another object holds them) are cut where they meet.
    CSpecTrack* other = l.Add(0.0, 4.0);
    Fx(other)->SetFadeIn(3.0);
    Fx(other)->Assign(fx, nullptr);
    CSpecTrackFx raw(nullptr, item);
    raw.SetFadeIn(3.0);
    fx->SetFadeOut(0.0);
    fx->SetFadeIn(3.0);
    fx->Assign(&raw, nullptr);
    EXPECT_DOUBLE_EQ(fx->GetFadeIn(), 3.0);
    raw.SetFadeOut(3.0);  // without crossfade the setter keeps them apart: 1 and 3
    EXPECT_DOUBLE_EQ(raw.GetFadeIn(), 1.0);
}
