#include <gtest/gtest.h>

#include <vector>

#include "FrameHelpers.h"
#include "TestNode.h"
#include "effects/DXTransform.h"
#include "effects/VTransSplitScreen.h"
#include "effects/VideoEffMgr.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecTrackFx.h"
#include "effects/VTransFade.h"

using namespace velmor;

namespace {

const Guid kFade = VideoTrans_GetRow(kVideoTransRowFade)->clsid;
const Guid kSplit = VideoTrans_GetRow(kVideoTransRowSplitScreen)->clsid;

// A document with three items whose first slots hold Fade (overlap 1), Fade (overlap 0)
// and Split Screen, each transition over 0..2 s; a compositor's bindings to one manager.
struct Mix : ::testing::Test {
    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    std::vector<SpecRef<CSpecTrackFx>> items;
    std::vector<CSpecEffect*> effects;
    SpecRef<CVideoEffMgr> mgr{new CVideoEffMgr};
    std::vector<CVideoEffEntry*> bindings;

    void SetUp() override
    {
        DXTransform_RegisterBuiltIn();
        ASSERT_TRUE(ParseVideoTrans());
        Effects_InstallCatalogue();
        for (const Guid& id : {kFade, kFade, kSplit}) {
            items.emplace_back(SpecTrackFx_New(root.get(), nullptr));
            CSpecEffect* effect = items.back()->ApplyCatalogueEffect(1, id);
            ASSERT_NE(effect, nullptr);
            effect->SetTimeRange(2.0, 0.0);
            effects.push_back(effect);
        }
        FadeParams through{};
        std::memcpy(&through, effects[1]->GetParams(), sizeof through);
        through.overlap = 0.0;
        effects[1]->SetParams(&through, sizeof through);
        for (CSpecEffect* effect : effects) bindings.push_back(mgr->GetInstance(effect));
    }
    void TearDown() override
    {
        for (size_t i = 0; i < effects.size(); ++i) mgr->ReleaseInstance(effects[i], &bindings[i]);
        EffectCatalogue_Install(nullptr);
        VideoTrans_ClearAvailable();
    }
    // The item's frame at time 1 s over a solid picture beneath.
    uint32_t Draw(size_t item, uint32_t a = 0xC86440, uint32_t b = 0x2080E0, int32_t x = 16, int32_t y = 16)
    {
        FrameRef fa(SolidFrame(64, 48, a)), fb(SolidFrame(64, 48, b));
        FrameRef out(mgr->Transform(effects[item], fa.f, fb.f, &bindings[item], 1.0));
        return out.f ? PixelAt(*out, x, y) : 0xFFFFFFFFu;
    }
};

}  // namespace

TEST_F(Mix, CatalogueEffectMakesSlotOneWithTheFamilyDefaults)
{
    for (size_t i : {0u, 2u}) {
        CSpecEffect* effect = effects[i];
        EXPECT_EQ(items[i]->GetSlot(1), effect);
        EXPECT_EQ(effect->GetType(), kSpecEffectTransition);
        EXPECT_FALSE(effect->GetEnvelope() && effect->GetEnvelope()->IsEnabled());
    }
    ASSERT_EQ(effects[0]->GetParamsSize(), 16);
    FadeParams fade{};
    std::memcpy(&fade, effects[0]->GetParams(), 16);
    EXPECT_EQ(fade.overlap, 1.0);
    ASSERT_EQ(effects[2]->GetParamsSize(), 76);
    SplitScreenParams split{};
    std::memcpy(&split, effects[2]->GetParams(), 76);
    EXPECT_EQ(split.borderWidth, 3);
    EXPECT_EQ(split.preserveAspect, 1);
    EXPECT_EQ(std::u16string(effects[2]->GetName().GetString()), u"Split Screen");
    // The two Fade items share one instance.
    EXPECT_EQ(bindings[0], bindings[1]);
    EXPECT_EQ(bindings[0]->refs, 2);
}

TEST_F(Mix, SharedFadeReloadsOnEverySwitchAndSplitScreenComposes)
{
    // Half-way: overlap 1 is the average, overlap 0 is black.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Draw(0), 0x747290u) << round;
        EXPECT_EQ(Draw(1), 0u) << round;
    }
    // Split Screen: A in the top half, B in the bottom half.
    EXPECT_EQ(Draw(2, 0xC86440, 0x2080E0, 32, 12), 0xC86440u);
    EXPECT_EQ(Draw(2, 0xC86440, 0x2080E0, 32, 36), 0x2080E0u);
}

TEST_F(Mix, WithoutAFrameBeneathTheItemBlendsFromBlack)
{
    FrameRef a(SolidFrame(64, 48, 0xC86440));
    FrameRef out(mgr->Transform(effects[0], a.f, nullptr, &bindings[0], 1.0));
    ASSERT_EQ(out.f, a.f);
    EXPECT_EQ(PixelAt(*out, 5, 5), 0x643220u);
}

TEST_F(Mix, EffectsWithoutAFamilyGiveNoInstanceAndTheItemDrawsUnchanged)
{
    const struct { Guid id; int32_t type; } cases[] = {
        {Guid{}, kSpecEffectTransition},
        {kVideoFxBorders, kSpecEffectVideo},
        {{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, kSpecEffectTransition},
    };
    for (const auto& c : cases) {
        SpecRef<CSpecEffect> effect(SpecEffect_New(root.get()));
        effect->Init(c.id, CStr(u"x"), c.type);
        CVideoEffEntry* entry = mgr->GetInstance(effect.get());
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(effect->GetRunningInstance(), nullptr);
        FrameRef a(SolidFrame(8, 8, 0x112233)), b(SolidFrame(8, 8, 0x445566));
        EXPECT_EQ(mgr->Transform(effect.get(), a.f, b.f, &entry, 1.0), nullptr);
        EXPECT_EQ(mgr->ApplyEffect(a.f, 100, effect.get(), &entry, 1.0), 0);
        EXPECT_EQ(PixelAt(*a, 3, 3), 0x112233u);
    }
}

TEST_F(Mix, DialogOutcomes)
{
    CSpecEffect* split = effects[2];
    // Without the dialog layer nothing opens, and nothing would end a private instance:
    // the item keeps drawing with the shared one.
    mgr->ShowSettings(split, nullptr, nullptr, CPointV());
    EXPECT_FALSE(mgr->HasDialogInstance(split));
    // A layer whose dialogs open and report through the listener, called here directly.
    VideoFxDialogHooks hooks;
    hooks.showTransition = [](CVTransBase*, CWndCore*, CPointV, CEffectDlgListener*) { return true; };
    VideoFX_SetDialogHooks(&hooks);
    CRecorder heard;
    split->Subscribe(kSpecEvtEffectParams, &heard);
    split->Subscribe(74, &heard);
    const uint32_t stored = split->GetCrc();
    CEffectDlgListener* listener = mgr->GetTransitionListener();
    auto privateSplit = [&] {
        mgr->ShowSettings(split, nullptr, nullptr, CPointV());
        CVideoEffInstance* pair = mgr->GetDialogInstance(split);
        return pair ? static_cast<CVTransSplitScreen*>(pair->transition) : nullptr;
    };
    auto codes = [&] {
        std::vector<int32_t> c;
        for (auto& e : heard.events) c.push_back(e.first);
        heard.events.clear();
        return c;
    };

    // OK without a change: the document is not touched.
    CVTransSplitScreen* edit = privateSplit();
    ASSERT_NE(edit, nullptr);
    listener->OnDialogOk(edit);
    EXPECT_FALSE(mgr->HasDialogInstance(split));
    EXPECT_EQ(split->GetCrc(), stored);
    EXPECT_TRUE(codes().empty());

    // Cancel: the edit is dropped, and the item draws with its stored parameters again.
    edit = privateSplit();
    SplitScreenParams p = edit->GetParamsRecord();
    p.borderWidth = 20;
    edit->SetParamsRecord(p);
    listener->OnDialogChanged(edit);
    EXPECT_EQ(codes(), std::vector<int32_t>{74});
    EXPECT_EQ(Draw(2, 0xC86440, 0x2080E0, 10, 10), 0u);  // the private instance draws: inside the border
    listener->OnDialogCancel(edit);
    EXPECT_EQ(split->GetCrc(), stored);
    EXPECT_EQ(Draw(2, 0xC86440, 0x2080E0, 32, 10), 0xC86440u);

    // OK with a change stores the blob (one event 69).
    edit = privateSplit();
    edit->SetParamsRecord(p);
    listener->OnDialogOk(edit);
    EXPECT_NE(split->GetCrc(), stored);
    EXPECT_EQ(codes(), std::vector<int32_t>{kSpecEvtEffectParams});
    SplitScreenParams saved{};
    std::memcpy(&saved, split->GetParams(), sizeof saved);
    EXPECT_EQ(saved.borderWidth, 20);
    EXPECT_EQ(Draw(2, 0xC86440, 0x2080E0, 32, 10), 0u);  // the shared instance reloaded

    // Releasing the effect during a dialog ends it as cancelled.
    privateSplit();
    EXPECT_TRUE(mgr->HasDialogInstance(split));
    EXPECT_TRUE(mgr->ReleaseInstance(split, &bindings[2]));
    EXPECT_FALSE(mgr->HasDialogInstance(split));
    EXPECT_EQ(bindings[2], nullptr);
    split->Unsubscribe(&heard);
    VideoFX_SetDialogHooks(nullptr);
}
