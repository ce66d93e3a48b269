/*
 * Drives a slide-show preset through its setters, its effect slots, saving, loading, hashing and
 * copying, and checks values, change counter and sent event codes after each step. Effects come
 * from a small table-driven catalogue that the fixture installs globally; the preset asks it to
 * resolve names and set effects up, so it has to be installed before a slot is filled or a saved
 * preset is loaded. A recorder subscribed to the preset collects the codes, and tests drain it
 * between steps so that each expectation covers just the latest action. Loading is fed either with
 * bytes saved by a filled preset or with hand-written chunks of older versions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "FixtureWriter.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "analysis/options/DefaultImageLength.h"
#include "foundation/Crc.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecSlideShowPreset.h"

using namespace velmor;

namespace {

constexpr Guid kBlur{0x0B1B0001, 1, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr Guid kSepia{0x0B1B0002, 1, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr Guid kFade{0x0F0F0001, 3, 4, {3, 3, 3, 3, 3, 3, 3, 3}};

// Two video effects and a transition; a row can be taken off to stand for an effect that
// is not installed on the loading computer.
class CTestCatalogue final : public CEffectCatalogue {
public:
    struct Row {
        const char16_t* name;
        Guid clsid;
        int32_t type;
        // Find and ByName skip a row whose flag is false. Withdraw clears it and nothing here sets
        // it again, so a test that withdraws an effect works on a catalogue of its own.
        bool offered;
    };
    std::vector<Row> rows{{u"Blur", kBlur, kSpecEffectVideo, true},
                          {u"Sepia", kSepia, kSpecEffectVideo, true},
                          {u"Fade", kFade, kSpecEffectTransition, true}};

    // The table has no audio rows, so setting up an audio effect always fails.
    bool InitAudioEffect(CSpecEffect*, const Guid&) override { return false; }
    bool InitVideoEffect(CSpecEffect* effect, const Guid& clsid) override { return Init(effect, clsid, kSpecEffectVideo); }
    bool InitTransition(CSpecEffect* effect, const Guid& clsid) override { return Init(effect, clsid, kSpecEffectTransition); }
    bool FindVideoFxByName(const char16_t* name, Guid& clsid) override { return ByName(name, kSpecEffectVideo, clsid); }
    bool FindVideoFxByGuid(const Guid& clsid) override { return Find(clsid, kSpecEffectVideo) != nullptr; }
    bool FindTransByName(const char16_t* name, Guid& clsid) override { return ByName(name, kSpecEffectTransition, clsid); }
    bool FindTransByGuid(const Guid& clsid) override { return Find(clsid, kSpecEffectTransition) != nullptr; }

    void Withdraw(const Guid& clsid)
    {
        for (Row& r : rows)
            if (r.clsid == clsid) r.offered = false;
    }

private:
    // The type is part of the match: kFade asked for as a video effect gives null although its row
    // exists. The result points into rows and holds only while that vector is not resized.
    const Row* Find(const Guid& clsid, int32_t type) const
    {
        for (const Row& r : rows)
            if (r.offered && r.type == type && r.clsid == clsid) return &r;
        return nullptr;
    }
    bool ByName(const char16_t* name, int32_t type, Guid& clsid) const
    {
        for (const Row& r : rows)
            if (r.offered && r.type == type && CStr(r.name).CompareNoCase(name) == 0) {
                // The caller's clsid is written on a match only; after a false return it still has
                // its old value.
                clsid = r.clsid;
                return true;
            }
        return false;
    }
    // Sets an effect up from its class id alone. A missing, withdrawn or wrongly typed row returns
    // false before the effect is touched.
    bool Init(CSpecEffect* effect, const Guid& clsid, int32_t type)
    {
        const Row* row = Find(clsid, type);
        if (!row) return false;
        // The name is the row's spelling and not the one the caller searched with, so an effect
        // found as "bLUR" would still be called "Blur".
        effect->Init(clsid, CStr(row->name), type);
        // The first byte is the low byte of data1, so the two video effects get different
        // parameters: 01 5A A5 for Blur and 02 5A A5 for Sepia.
        const uint8_t params[] = {uint8_t(clsid.data1), 0x5A, 0xA5};
        effect->SetParams(params, sizeof params);
        return true;
    }
};

// GoogleTest builds a new fixture for each test, so withdrawn rows, slots and recorded events do
// not carry over. The installed catalogue pointer is global and does need the cleanup in TearDown.
struct PresetTest : ::testing::Test {
    CTestCatalogue catalogue;
    SpecRef<CSpecSlideShowPreset> preset{SpecSlideShowPreset_New(nullptr)};
    CRecorder events;

    void SetUp() override
    {
        EffectCatalogue_Install(&catalogue);
        Listen(preset.get(), events);
    }
    // The installed pointer refers to a member of this fixture, so it has to be taken back before
    // the fixture is destroyed.
    void TearDown() override { EffectCatalogue_Install(nullptr); }

    // The preset's listeners also hear the events of the effects in its slots.
    static void Listen(CSpecObject* object, CRecorder& recorder)
    {
        // Subscribes to an unbroken run of codes, both ends included. The exact lists the tests
        // compare against hold for this range; a code outside it would go unnoticed.
        for (int32_t code = kSpecEvtEffectAssigned; code <= kSpecEvtPresetSlots; ++code) object->Subscribe(code, &recorder);
    }
    // Returns the codes in the order they were sent and empties the recorder, so a second call
    // without an action in between gives an empty list. Tests also call it just to discard set-up
    // events.
    std::vector<int32_t> Codes()
    {
        std::vector<int32_t> codes;
        for (auto& e : events.events) codes.push_back(e.first);
        events.events.clear();
        return codes;
    }
    // Every slot but 2 filled, with changed values.
    void Fill(CSpecSlideShowPreset& p)
    {
        p.SetDuration(3.25);
        p.SetCrossfade(0.4);
        p.SetMode(7);
        // Odd slots get Sepia and even ones Blur: 0 and 4 hold Blur, 1 and 3 hold Sepia. The names
        // are resolved by the installed catalogue. A failed ASSERT here leaves Fill but not the
        // calling test.
        for (int32_t slot : {0, 1, 3, 4}) ASSERT_EQ(p.SetEffect(slot, CStr(slot % 2 ? u"Sepia" : u"Blur")), 1);
        ASSERT_EQ(p.SetEffect(kPresetTransitionSlot, CStr(u"Fade")), 1);
        p.EnableEffect(3, false);
    }
};

// The preset chunk as a program of the version wrote it, slots empty.
Bytes PresetFixture(uint32_t version, double duration, float crossfade, int32_t mode)
{
    CFixtureWriter w;
    w.BaseChunk(version).BeginChunk(version).Double(duration).Float(crossfade);
    // One zero per slot marks it as empty, so no effect data follows.
    for (int i = 0; i < kPresetSlotCount; ++i) w.Int(0);
    // The mode argument is ignored up to and including 0x04000106; from 0x04000107 on it is the
    // last value in the chunk.
    if (version > 0x04000106) w.Int(mode);
    return w.EndChunk().Get();
}

}  // namespace

TEST_F(PresetTest, NewPresetTakesTheOptionAndSettersKeepTheirRanges)
{
    DefaultImageLength_Set(7);
    SpecRef<CSpecSlideShowPreset> fresh(SpecSlideShowPreset_New(nullptr));
    // The option is global, so it is put back for later tests. Doing it before the checks also
    // shows that the preset took the 7 when it was built and does not follow the option
    // afterwards.
    DefaultImageLength_Set(kDefaultImageLengthSeconds);
    EXPECT_EQ(fresh->GetKind(), kSpecKindPreset);
    EXPECT_DOUBLE_EQ(fresh->GetDuration(), 7.0);
    EXPECT_FLOAT_EQ(fresh->GetCrossfade(), 0.25f);
    EXPECT_EQ(fresh->GetMode(), 1);
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        EXPECT_EQ(fresh->GetEffect(slot), nullptr);
        EXPECT_EQ(fresh->GetEffectName(slot), u"");
    }

    // One setter call with the complete state expected after it, so a setter that disturbs a
    // neighbouring value is caught too.
    struct Case {
        const char* what;
        std::function<void(CSpecSlideShowPreset&)> set;
        double duration, crossfade;
        int32_t mode;
        // An empty list means that the call counts as no change: no event and an unmoved change
        // counter.
        std::vector<int32_t> codes;
    };
    // Durations are rounded to the millisecond, 2.34567 giving 2.346, and limited to 0.05..10. The
    // later 2.34605 is just 0.00005 away from the held value and so changes nothing.
    auto dur = [](double v) { return [v](CSpecSlideShowPreset& p) { p.SetDuration(v); }; };
    // Cross-fades are cut and not rounded: 0.1239 stays at 0.123 and sends nothing. The value
    // 0.129f widens to about 0.12899999, which a bare cut would turn into 0.128; the table expects
    // 0.129.
    auto xf = [](double v) { return [v](CSpecSlideShowPreset& p) { p.SetCrossfade(v); }; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case starts where the one before it ended.
    const Case cases[] = {
        {"duration below the range", dur(0.01), 0.05, 0.25, 1, {kSpecEvtPresetDuration}},
        {"duration above the range", dur(12), 10, 0.25, 1, {kSpecEvtPresetDuration}},
        {"duration to the millisecond", dur(2.34567), 2.346, 0.25, 1, {kSpecEvtPresetDuration}},
        {"duration within 0.0001", dur(2.34605), 2.346, 0.25, 1, {}},
        {"duration not a number", dur(nan), 2.346, 0.25, 1, {}},
        {"cross-fade above the range", xf(0.7), 2.346, 0.5, 1, {kSpecEvtPresetCrossfade}},
        {"cross-fade cut to the millisecond", xf(0.12345), 2.346, 0.123, 1, {kSpecEvtPresetCrossfade}},
        {"cross-fade within the millisecond", xf(0.1239), 2.346, 0.123, 1, {}},
        {"cross-fade one millisecond on", xf(0.124), 2.346, 0.124, 1, {kSpecEvtPresetCrossfade}},
        {"cross-fade held in a float", xf(double(0.129f)), 2.346, 0.129, 1, {kSpecEvtPresetCrossfade}},
        {"cross-fade below the range", xf(-1), 2.346, 0.0, 1, {kSpecEvtPresetCrossfade}},
        {"mode", [](CSpecSlideShowPreset& p) { p.SetMode(3); }, 2.346, 0.0, 3, {kSpecEvtPresetMode}},
        {"the same mode", [](CSpecSlideShowPreset& p) { p.SetMode(3); }, 2.346, 0.0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t count = preset->GetChangeCount();
        c.set(*preset);
        EXPECT_DOUBLE_EQ(preset->GetDuration(), c.duration);
        EXPECT_FLOAT_EQ(preset->GetCrossfade(), float(c.crossfade));
        EXPECT_EQ(preset->GetMode(), c.mode);
        EXPECT_EQ(Codes(), c.codes);
        // Compares two truth values: the counter has to move exactly when the case expects codes,
        // and has to stay when it expects none.
        EXPECT_EQ(preset->GetChangeCount() != count, !c.codes.empty());
    }
}

TEST_F(PresetTest, SetEffectPlacesEachSlotAndClearsTheSwitch)
{
    // The priority expected in each slot, by slot index. Slots 0 and 3 expect 5, for which no
    // priority event is sent.
    const int32_t placement[kPresetSlotCount] = {5, 3, 1, 5, 1, 3};
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const bool transition = slot == kPresetTransitionSlot;
        const int32_t count = preset->GetChangeCount();
        ASSERT_EQ(preset->SetEffect(slot, CStr(transition ? u"Fade" : u"Blur")), 1);
        CSpecEffect* effect = preset->GetEffect(slot);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetParent(), preset.get());
        EXPECT_EQ(effect->GetType(), transition ? kSpecEffectTransition : kSpecEffectVideo);
        EXPECT_EQ(effect->GetClassId(), transition ? kFade : kBlur);
        EXPECT_EQ(effect->GetParamsSize(), 3);  // the catalogue's defaults
        EXPECT_EQ(effect->GetPriority(), placement[slot]);
        EXPECT_FALSE(effect->GetSwitch());
        EXPECT_GT(preset->GetChangeCount(), count);
        // The set-up's own events, then 71 only where the placement differs from 5.
        std::vector<int32_t> codes = Codes();
        // For slot 1, with placement 3, the tail is priority, switch, slots; for slot 0, with
        // placement 5, it is switch, slots.
        std::vector<int32_t> tail;
        if (placement[slot] != 5) tail.push_back(kSpecEvtEffectPriority);
        tail.insert(tail.end(), {kSpecEvtEffectSwitch, kSpecEvtPresetSlots});
        ASSERT_GE(codes.size(), tail.size());
        // Compares just the last codes. Those in front come from the catalogue's set-up of the
        // effect, and their number is left open.
        EXPECT_EQ(std::vector<int32_t>(codes.end() - ptrdiff_t(tail.size()), codes.end()), tail);
        EXPECT_EQ(preset->GetEffectName(slot), transition ? u"Fade" : u"Blur");
    }

    // The same name in other letter case keeps the effect; unknown names, a video effect
    // for the transition slot and slots out of range change nothing.
    CSpecEffect* blur = preset->GetEffect(0);
    // Taken once all six slots are filled; the calls up to the comparison below must leave the
    // counter here, including the one that returns 1.
    const int32_t count = preset->GetChangeCount();
    EXPECT_EQ(preset->SetEffect(0, CStr(u"bLUR")), 1);
    EXPECT_TRUE(preset->HasEffectNamed(0, CStr(u"BLUR")));
    EXPECT_EQ(preset->SetEffect(0, CStr(u"Ripple")), 0);
    // Sepia is in the catalogue, but as a video effect, so the search for a transition of that
    // name fails and Fade stays.
    EXPECT_EQ(preset->SetEffect(kPresetTransitionSlot, CStr(u"Sepia")), 0);
    EXPECT_EQ(preset->SetEffect(6, CStr(u"Blur")), 0);
    EXPECT_EQ(preset->SetEffect(-1, CStr(u"Blur")), 0);
    EXPECT_EQ(preset->GetEffect(0), blur);
    EXPECT_EQ(preset->GetEffectName(kPresetTransitionSlot), u"Fade");
    EXPECT_EQ(preset->GetChangeCount(), count);
    EXPECT_TRUE(Codes().empty());

    // Without the effects installed no name is known.
    EffectCatalogue_Install(nullptr);
    EXPECT_EQ(preset->SetEffect(0, CStr(u"Sepia")), 0);
    EffectCatalogue_Install(&catalogue);

    // A replaced effect is cut loose from the preset before it goes.
    blur->AddRef();
    SpecRef<CSpecEffect> held(blur);
    ASSERT_EQ(preset->SetEffect(0, CStr(u"Sepia")), 1);
    EXPECT_EQ(held->GetParent(), nullptr);
    EXPECT_TRUE(preset->HasEffectNamed(0, CStr(u"sepia")));
    EXPECT_FALSE(preset->HasEffectNamed(0, CStr(u"Blur")));
    // Slot 2 still holds Blur from the loop above, so this checks that an empty name does not
    // match a filled slot.
    EXPECT_FALSE(preset->HasEffectNamed(2, CStr(u"")));
}

TEST_F(PresetTest, EnableAndClearSendTheirCodes)
{
    for (int32_t slot : {0, 2, 4}) ASSERT_EQ(preset->SetEffect(slot, CStr(u"Blur")), 1);
    Codes();

    preset->EnableEffect(2, false);
    EXPECT_TRUE(preset->GetEffect(2)->IsMuted());
    // The effect's own code arrives first, then the preset's code for its slots.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kSpecEvtEffectMuted, kSpecEvtPresetSlots}));
    preset->EnableEffect(2, false);  // already off
    preset->EnableEffect(1, false);  // empty
    EXPECT_TRUE(Codes().empty());

    // Slot 2 is already off and 1, 3 and 5 are empty, so two effects change with two codes each.
    preset->EnableAllEffects(false);  // slots 0 and 4 still on
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kSpecEvtEffectMuted, kSpecEvtPresetSlots, kSpecEvtEffectMuted,
                                             kSpecEvtPresetSlots}));
    preset->EnableAllEffects(true);
    // Now slots 0, 2 and 4 are all off, so switching them on gives three pairs of codes.
    EXPECT_EQ(Codes().size(), 6u);
    EXPECT_FALSE(preset->GetEffect(4)->IsMuted());

    EXPECT_EQ(preset->ClearEffect(1), 1);  // empty: nothing to release
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(preset->ClearEffect(2), 1);
    EXPECT_EQ(Codes(), std::vector<int32_t>{kSpecEvtPresetSlots});
    const int32_t count = preset->GetChangeCount();
    EXPECT_EQ(preset->ClearAllEffects(), 1);
    // Slot 2 was cleared just before, so slots 0 and 4 are left to release, with one code each;
    // the empty slots send nothing.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kSpecEvtPresetSlots, kSpecEvtPresetSlots}));
    EXPECT_GT(preset->GetChangeCount(), count);
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) EXPECT_EQ(preset->GetEffect(slot), nullptr);
}

TEST_F(PresetTest, SavedPresetLoadsBackToTheSameBytes)
{
    Fill(*preset);
    preset->SetLocked(true);
    const Bytes saved = SaveToBytes(*preset);

    SpecRef<CSpecSlideShowPreset> loaded(SpecSlideShowPreset_New(nullptr));
    CRecorder heard;
    Listen(loaded.get(), heard);
    const int32_t count = loaded->GetChangeCount();
    ASSERT_TRUE(LoadFromBytes(*loaded, saved));
    // The loaded code has to be the last one, after whatever the effects send while they are being
    // read, so that a listener reacting to it finds the preset complete.
    EXPECT_EQ(heard.events.back().first, kSpecEvtPresetLoaded);
    EXPECT_GT(loaded->GetChangeCount(), count);
    EXPECT_DOUBLE_EQ(loaded->GetDuration(), 3.25);
    EXPECT_FLOAT_EQ(loaded->GetCrossfade(), 0.4f);
    EXPECT_EQ(loaded->GetMode(), 7);
    EXPECT_TRUE(loaded->IsLocked());
    EXPECT_EQ(loaded->GetEffect(2), nullptr);
    EXPECT_TRUE(loaded->GetEffect(3)->IsMuted());
    EXPECT_EQ(loaded->GetEffect(1)->GetPriority(), 3);
    EXPECT_EQ(loaded->GetEffect(kPresetTransitionSlot)->GetParent(), loaded.get());
    // Comparing the bytes also covers stored fields that have no check of their own above.
    EXPECT_EQ(SaveToBytes(*loaded), saved);

    // Loading again replaces what was there rather than adding to it.
    ASSERT_TRUE(LoadFromBytes(*loaded, saved));
    EXPECT_EQ(SaveToBytes(*loaded), saved);
}

TEST_F(PresetTest, OlderAndDamagedChunksLoadWithinRange)
{
    struct Case {
        const char* what;
        Bytes bytes;
        double duration;
        float crossfade;
        int32_t mode;
    };
    // Infinity is not treated as a value above the range: the last row expects 5.0 and not the
    // upper limit 10.0, and a cross-fade that is no number becomes 0.25.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"4.00.262 stores no mode", PresetFixture(0x04000106, 2.5, 0.3f, 4), 2.5, 0.3f, 1},
        {"4.00.263 stores it", PresetFixture(0x04000107, 2.5, 0.3f, 4), 2.5, 0.3f, 4},
        {"values off the millisecond", PresetFixture(0x04020004, 1.23456, 0.12345f, 2), 1.235, 0.123f, 2},
        {"values out of range", PresetFixture(0x04020004, 99.0, 9.0f, 2), 10.0, 0.5f, 2},
        {"values that are no numbers", PresetFixture(0x04020004, inf, std::nanf(""), 2), 5.0, 0.25f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpecRef<CSpecSlideShowPreset> p(SpecSlideShowPreset_New(nullptr));
        ASSERT_TRUE(LoadFromBytes(*p, c.bytes));
        EXPECT_DOUBLE_EQ(p->GetDuration(), c.duration);
        EXPECT_FLOAT_EQ(p->GetCrossfade(), c.crossfade);
        EXPECT_EQ(p->GetMode(), c.mode);
    }

    // A file cut short fails with the short-read code and leaves a reset preset.
    Fill(*preset);
    Bytes cut = SaveToBytes(*preset);
    cut.resize(cut.size() - 30);
    SpecRef<CSpecSlideShowPreset> p(SpecSlideShowPreset_New(nullptr));
    // 9 differs both from the 7 in the saved bytes and from the 1 of a reset preset, so reading 1
    // afterwards shows that the failed load did reset the object.
    p->SetMode(9);
    EXPECT_EQ(LoadError(*p, cut), kFileShortRead);
    EXPECT_EQ(p->GetMode(), 1);
    // The saved preset had five filled slots; effects read before the data ran out must not stay
    // behind.
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) EXPECT_EQ(p->GetEffect(slot), nullptr);
}

TEST_F(PresetTest, LoadingKeepsOnlyEffectsTheCatalogueOffersInTheirSlot)
{
    struct Case {
        const char* what;
        // Runs after Fill and before saving. Changes to the preset end up in the bytes, while a
        // withdrawal alters what the catalogue offers when they are loaded.
        std::function<void(CSpecSlideShowPreset&, CTestCatalogue&)> damage;
        std::vector<int32_t> empty;  // slots that load empty
    };
    // Slot 2 is in every list because Fill leaves it empty. Withdrawing Blur adds 0 and 4, the two
    // slots Fill gives that effect.
    const Case cases[] = {
        {"everything installed", [](CSpecSlideShowPreset&, CTestCatalogue&) {}, {2}},
        {"transition not installed", [](CSpecSlideShowPreset&, CTestCatalogue& c) { c.Withdraw(kFade); }, {2, 5}},
        {"video effect not installed", [](CSpecSlideShowPreset&, CTestCatalogue& c) { c.Withdraw(kBlur); }, {0, 2, 4}},
        {"an audio effect", [](CSpecSlideShowPreset& p, CTestCatalogue&) { p.GetEffect(1)->SetType(kSpecEffectAudio); },
         {1, 2}},
        {"a transition in a video slot",
         [](CSpecSlideShowPreset& p, CTestCatalogue&) { p.GetEffect(3)->Init(kFade, CStr(u"Fade"), kSpecEffectTransition); },
         {2, 3}},
        {"a video effect in the transition slot",
         [](CSpecSlideShowPreset& p, CTestCatalogue&) { p.GetEffect(5)->Init(kBlur, CStr(u"Blur"), kSpecEffectVideo); },
         {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new catalogue for each case, since a withdrawn row stays withdrawn. It has to be
        // installed before Fill, which looks its effects up by name.
        CTestCatalogue fresh;
        EffectCatalogue_Install(&fresh);
        SpecRef<CSpecSlideShowPreset> p(SpecSlideShowPreset_New(nullptr));
        Fill(*p);
        c.damage(*p, fresh);
        SpecRef<CSpecSlideShowPreset> loaded(SpecSlideShowPreset_New(nullptr));
        ASSERT_TRUE(LoadFromBytes(*loaded, SaveToBytes(*p)));
        for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
            // Checked in both directions: listed slots have to be empty and all others filled, so
            // dropping too many effects fails as well.
            const bool empty = std::find(c.empty.begin(), c.empty.end(), slot) != c.empty.end();
            EXPECT_EQ(loaded->GetEffect(slot) == nullptr, empty) << "slot " << slot;
        }
        EXPECT_EQ(loaded->GetMode(), 7);  // the fields behind the slots are read on
    }
    // The last case's catalogue went out of scope with the loop, so the fixture's own is installed
    // again.
    EffectCatalogue_Install(&catalogue);
}

TEST_F(PresetTest, ContentHashFollowsTheSerialisedBytes)
{
    SpecRef<CSpecSlideShowPreset> other(SpecSlideShowPreset_New(nullptr));
    Fill(*preset);
    Fill(*other);
    const int64_t hash = preset->GetContentHash();
    EXPECT_EQ(hash, other->GetContentHash());
    const Bytes bytes = SaveToBytes(*preset);
    // The hash is the CRC-64 of exactly the bytes a save writes, started from all one bits. A
    // change to the stored form therefore changes the hash too.
    EXPECT_EQ(uint64_t(hash), Crc64_Update(bytes.data(), bytes.size(), ~uint64_t(0)));

    // A change inside a slot's effect reaches the preset's counter, so the hash follows.
    const uint8_t params[] = {9, 9};
    // The edit goes straight to the effect and not through a preset method, so a hash kept from
    // the earlier call would be out of date if the preset did not notice it.
    preset->GetEffect(0)->SetParams(params, sizeof params);
    const int64_t changed = preset->GetContentHash();
    EXPECT_NE(changed, hash);
    EXPECT_EQ(changed, preset->GetContentHash());
    // The same edit on the second preset leads to the same hash: it depends on the content and not
    // on which object holds it.
    other->GetEffect(0)->SetParams(params, sizeof params);
    EXPECT_EQ(other->GetContentHash(), changed);

    // The base fields count: a locked preset is another preset.
    other->SetLocked(true);
    EXPECT_NE(other->GetContentHash(), changed);

    // A copy has the source's content, locked state included.
    SpecRef<CSpecSlideShowPreset> copy(SpecSlideShowPreset_New(nullptr));
    CRecorder heard;
    Listen(copy.get(), heard);
    copy->CopyFrom(other.get());
    ASSERT_FALSE(heard.events.empty());
    EXPECT_EQ(heard.events.back().first, kSpecEvtPresetLoaded);
    EXPECT_EQ(copy->GetContentHash(), other->GetContentHash());
    EXPECT_EQ(SaveToBytes(*copy), SaveToBytes(*other));
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        // Fill leaves slot 2 empty, and there is no effect to compare there.
        if (!other->GetEffect(slot)) continue;
        // The copy needs effect objects of its own, because an effect has a single parent; a
        // shared one could not belong to both presets.
        EXPECT_NE(copy->GetEffect(slot), other->GetEffect(slot));
        EXPECT_EQ(copy->GetEffect(slot)->GetParent(), copy.get());
    }
    // The copied mode is 7, so setting 1 is a real change; the other preset keeps its 7 and the
    // hashes part.
    copy->SetMode(1);
    EXPECT_NE(copy->GetContentHash(), other->GetContentHash());
}
