// The audio effect manager over installed plug-ins: set-up with the plug-in's defaults,
// one shared instance reloading on every switch between settings, ResetAll, effects that
// get no instance, the parameter pages' outcomes through a scripted dialog, and our own
// plug-in without activate that cannot run in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "TestNode.h"
#include "ToolRun.h"
#include "effects/AFXFilter.h"
#include "effects/AFXParamBlob.h"
#include "effects/AudioEffMgr.h"
#include "effects/AudioFX.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecListener.h"
#include "platform/ladspa/LadspaInstance.h"
#include "platform/ladspa/LadspaPlugin.h"

namespace velmor {
namespace {

constexpr int32_t kFrames = 2048;

struct BlockRelease {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};
using BlockPtr = std::unique_ptr<CAudioBuffer, BlockRelease>;

Guid ClassOf(const char* label)
{
    for (int32_t i = 0; i < AudioFX_GetCount(); ++i)
        if (AudioFX_GetRow(i)->plugin->GetLabel() == label) return AudioFX_GetRow(i)->clsid;
    return Guid{};
}

// Interleaved stereo: a different tone on each side, from the frame offset on.
std::vector<int16_t> Tones(int32_t offset)
{
    std::vector<int16_t> samples(size_t(kFrames) * 2);
    for (int32_t i = 0; i < kFrames; ++i) {
        const double t = double(i + offset) / 44100.0;
        samples[size_t(i) * 2] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * t)));
        samples[size_t(i) * 2 + 1] = int16_t(std::lround(9000 * std::sin(2 * M_PI * 1250 * t)));
    }
    return samples;
}

BlockPtr Block(const std::vector<int16_t>& samples)
{
    BlockPtr block(MemMgr_GetAudioBuffer(2, 44100, kFrames, false));
    block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(samples.data()), int32_t(samples.size() * 2));
    return block;
}

std::vector<int16_t> Samples(CAudioBuffer& block)
{
    block.ConvertLayout(kLayoutInterleaved16);
    const auto* data = reinterpret_cast<const int16_t*>(block.GetDataPtr());
    return std::vector<int16_t>(data, data + size_t(block.GetValidFrames()) * 2);
}

std::vector<float> Values(const CSpecEffect& effect, size_t count)
{
    std::vector<float> values(count, -1.0f);
    for (size_t i = 0; i < count && (i + 1) * 4 <= size_t(effect.GetParamsSize()); ++i)
        std::memcpy(&values[i], effect.GetParams() + i * 4, 4);
    return values;
}

// The installed set and our own plug-ins, catalogued once for the suite; a document root
// whose effects tell their events.
class AudioEffMgrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        own = std::make_unique<ToolDir>();
        std::filesystem::copy_file(VELMOR_TEST_PLUGINS, *own / "own.so");
        AudioFX_Scan({"/usr/lib/ladspa", (*own / "").string()}, "");
    }
    static void TearDownTestSuite()
    {
        AudioFX_Term();
        own.reset();
    }
    static inline std::unique_ptr<ToolDir> own;

    CSpecEffect* NewEffect(const char* label, const std::vector<float>& values = {})
    {
        CSpecEffect* effect = SpecEffect_New(root.get());
        effects.emplace_back(effect);
        EXPECT_TRUE(AudioFX_InitEffect(ClassOf(label), effect)) << label;
        if (!values.empty()) {
            const auto blob = AudioFX_WriteParamBlob(values);
            effect->SetParams(blob.data(), int32_t(blob.size()));
        }
        return effect;
    }
    // What a fresh attached instance with the effect's parameters makes of the block.
    static std::vector<int16_t> Fresh(CSpecEffect* effect, const std::vector<int16_t>& in, float level = 100.0f)
    {
        auto fx = AudioFX_CreateForEffect(mgr_format(), effect);
        EXPECT_NE(fx, nullptr);
        BlockPtr block = Block(in);
        fx->Process(*block, 0.0, level);
        return Samples(*block);
    }
    static WaveFormat mgr_format()
    {
        WaveFormat format;
        WaveFormat_InitCD(format);
        return format;
    }
    std::vector<int16_t> Run(CSpecEffect* effect, void* instance, const std::vector<int16_t>& in, float level = 100.0f)
    {
        BlockPtr block = Block(in);
        EXPECT_TRUE(mgr.Process(*block, level, effect, instance, 0.0));
        return Samples(*block);
    }

    SpecRef<CTestNode> root{new CTestNode(nullptr, kSpecKindRoot)};
    struct EffectRelease {
        void operator()(CSpecEffect* e) const { e->Release(); }
    };
    std::vector<std::unique_ptr<CSpecEffect, EffectRelease>> effects;
    CAudioEffMgr mgr{2, 44100};
};

TEST_F(AudioEffMgrTest, SetUpStoresThePlugInDefaultsAndTheTriangle)
{
    CSpecEffect* flanger = NewEffect("flanger");
    EXPECT_EQ(flanger->GetType(), kSpecEffectAudio);
    EXPECT_EQ(flanger->GetClassId(), ClassOf("flanger"));
    EXPECT_EQ(flanger->GetName(), AudioFX_FindByGuid(ClassOf("flanger"))->name);
    // analyseplugin: 6.325, 2.5, 0.33437, 0.
    ASSERT_EQ(flanger->GetParamsSize(), 16);
    const auto values = Values(*flanger, 4);
    const float expected[] = {6.325f, 2.5f, 0.33437f, 0.0f};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(values[i], expected[i], 1e-4) << i;

    EXPECT_TRUE(AudioFX_SetDefaultEnvelope(flanger));
    flanger->SetTimeRange(10.0, 0.0);
    CSpecEnvelope* envelope = flanger->GetEnvelope();
    EXPECT_NEAR(envelope->GetValueAt(5.0), 100.0f, 0.5f);
    EXPECT_NEAR(envelope->GetValueAt(0.0), 0.0f, 0.5f);
    EXPECT_NEAR(envelope->GetValueAt(10.0), 0.0f, 0.5f);

    // A class the catalogue lacks: an audio effect without a name or defaults.
    CSpecEffect* unknown = SpecEffect_New(root.get());
    effects.emplace_back(unknown);
    const Guid missing = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_FALSE(AudioFX_InitEffect(missing, unknown));
    EXPECT_EQ(unknown->GetClassId(), missing);
    EXPECT_TRUE(unknown->GetName().IsEmpty());
    EXPECT_FALSE(AudioFX_SetDefaultEnvelope(unknown));
    EXPECT_EQ(AudioFX_Create(3, ClassOf("flanger"), u"x"), nullptr);
}

TEST_F(AudioEffMgrTest, TheSharedInstanceReloadsOnEverySwitchAndResetAllClearsIt)
{
    // Two items with the delay line at different settings in one lane.
    CSpecEffect* a = NewEffect("delay_5s", {0.01f, 0.6f});
    CSpecEffect* b = NewEffect("delay_5s", {0.02f, 0.3f});
    void* ia = mgr.GetInstance(a);
    void* ib = mgr.GetInstance(b);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(a->GetRunningInstance(), ia);

    // Each switch reloads (a fresh instance's output); a repeat carries the delay line on.
    std::unique_ptr<CAFXBase> continued;
    CSpecEffect* previous = nullptr;
    int32_t offset = 0;
    for (CSpecEffect* effect : {a, b, a, a, b, b}) {
        const auto in = Tones(offset);
        std::vector<int16_t> expected;
        if (effect != previous) {
            continued = AudioFX_CreateForEffect(mgr_format(), effect);
            ASSERT_NE(continued, nullptr);
        }
        BlockPtr reference = Block(in);
        continued->Process(*reference, 0.0, 100.0f);
        expected = Samples(*reference);
        EXPECT_EQ(Run(effect, effect == a ? ia : ib, in), expected) << offset;
        previous = effect;
        offset += kFrames;
    }

    // After a seek the next block is a fresh instance's.
    EXPECT_EQ(mgr.ResetAll(), 1);
    EXPECT_EQ(Run(b, ib, Tones(0)), Fresh(b, Tones(0)));

    EXPECT_FALSE(mgr.ReleaseInstance(a, ia));
    EXPECT_TRUE(mgr.ReleaseInstance(b, ib));
}

TEST_F(AudioEffMgrTest, EffectsWithoutAnInstancePlayUnchanged)
{
    CSpecEffect* none = SpecEffect_New(root.get());
    effects.emplace_back(none);
    none->SetType(kSpecEffectAudio);
    EXPECT_EQ(mgr.GetInstance(none), nullptr);
    CSpecEffect* missing = SpecEffect_New(root.get());
    effects.emplace_back(missing);
    AudioFX_InitEffect(Guid{9, 9, 9, {9}}, missing);
    EXPECT_EQ(mgr.GetInstance(missing), nullptr);
    EXPECT_EQ(missing->GetRunningInstance(), nullptr);

    // A manager of another block format cannot attach anything.
    CSpecEffect* amp = NewEffect("amp_stereo");
    CAudioEffMgr mono(1, 44100);
    EXPECT_EQ(mono.GetInstance(amp), nullptr);

    BlockPtr block = Block(Tones(0));
    EXPECT_FALSE(mgr.Process(*block, 100.0f, missing, nullptr, 0.0));
    EXPECT_EQ(Samples(*block), Tones(0));
    EXPECT_EQ(mgr.ShowProperties(missing, 0, 0), 0);
}

// A scripted dialog: Show records the object and its listener; Close reports cancel as
// the dialog does.
struct Scripted {
    static inline std::shared_ptr<IPropPageProvider> object;
    static inline CAudioFxPropListener* listener = nullptr;
    static inline int shows = 0, closes = 0;
    static inline bool refuse = false;
    static void Connect()
    {
        object.reset();
        listener = nullptr;
        shows = closes = 0;
        refuse = false;
        AudioFxPropertyHooks hooks;
        hooks.show = [](std::shared_ptr<IPropPageProvider> o, const std::string&, WindowId, int,
                        CAudioFxPropListener* l) {
            ++shows;
            if (refuse) return false;
            object = std::move(o);
            listener = l;
            return true;
        };
        hooks.close = [](IPropPageProvider* o) {
            ++closes;
            if (object.get() == o && listener) std::exchange(listener, nullptr)->OnPropertiesCancel(o);
            return true;
        };
        AudioFX_SetPropertyHooks(hooks);
    }
    static void Disconnect()
    {
        object.reset();
        AudioFX_SetPropertyHooks({});
    }
};

TEST_F(AudioEffMgrTest, ParameterPagesOutcomes)
{
    Scripted::Connect();
    CSpecEffect* delay = NewEffect("delay_5s", {0.01f, 0.6f});
    CRecorder heard;
    delay->Subscribe(kSpecEvtEffectParams, &heard);
    void* shared = mgr.GetInstance(delay);
    ASSERT_NE(shared, nullptr);
    const uint32_t stored = delay->GetCrc();
    auto edit = [&](float seconds) {
        EXPECT_EQ(mgr.ShowProperties(delay, 0, 0), 1);
        CAFXBase* fx = mgr.GetDialogInstance(delay);
        EXPECT_NE(fx, nullptr);
        EXPECT_NE(Scripted::object->CreateFirstPage(), nullptr);  // the plug-in's parameter page
        if (fx && seconds >= 0) fx->GetFilter()->SetControl(0, seconds);
    };

    // OK without a change: the document is not touched.
    edit(-1);
    Scripted::listener->OnPropertiesOk(Scripted::object.get());
    EXPECT_FALSE(mgr.HasPropertiesOpen(delay));
    EXPECT_EQ(delay->GetCrc(), stored);
    EXPECT_TRUE(heard.events.empty());

    // While open, the item runs the edited private instance; Cancel keeps the stored values.
    edit(0.03f);
    CSpecEffect* edited = NewEffect("delay_5s", {0.03f, 0.6f});
    EXPECT_EQ(Run(delay, shared, Tones(0)), Fresh(edited, Tones(0)));
    Scripted::listener->OnPropertiesCancel(Scripted::object.get());
    EXPECT_FALSE(mgr.HasPropertiesOpen(delay));
    EXPECT_EQ(delay->GetCrc(), stored);
    mgr.ResetAll();
    EXPECT_EQ(Run(delay, shared, Tones(0)), Fresh(delay, Tones(0)));

    // OK with a change stores the blob with one event 69; the shared instance reloads.
    edit(0.03f);
    Scripted::listener->OnPropertiesOk(Scripted::object.get());
    EXPECT_NE(delay->GetCrc(), stored);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].first, kSpecEvtEffectParams);
    EXPECT_NEAR(Values(*delay, 2)[0], 0.03f, 1e-6);
    EXPECT_EQ(Run(delay, shared, Tones(0)), Fresh(edited, Tones(0)));

    // Releasing the effect while its pages are open ends them as cancelled.
    edit(0.04f);
    EXPECT_TRUE(mgr.ReleaseInstance(delay, shared));
    EXPECT_EQ(Scripted::closes, 1);
    EXPECT_EQ(Scripted::listener, nullptr);
    EXPECT_FALSE(mgr.HasPropertiesOpen(delay));
    EXPECT_NEAR(Values(*delay, 2)[0], 0.03f, 1e-6);

    // Pages that cannot open leave no private instance.
    Scripted::refuse = true;
    EXPECT_EQ(mgr.ShowProperties(delay, 0, 0), 0);
    EXPECT_FALSE(mgr.HasPropertiesOpen(delay));
    delay->Unsubscribe(&heard);
    Scripted::Disconnect();
}

TEST_F(AudioEffMgrTest, PagesOpenWhenTheManagerGoesAreClosed)
{
    Scripted::Connect();
    CSpecEffect* amp = NewEffect("amp_stereo");
    {
        CAudioEffMgr lane(2, 44100);
        EXPECT_EQ(lane.ShowProperties(amp, 0, 0), 1);
        EXPECT_TRUE(lane.HasPropertiesOpen(amp));
    }
    EXPECT_EQ(Scripted::closes, 1);
    Scripted::Disconnect();
}

// Our one-sample delay: no activate, so Reset makes new instances; it must not run in
// place, so its output goes to planes of its own.
TEST_F(AudioEffMgrTest, APlugInWithoutActivateThatCannotRunInPlace)
{
    CSpecEffect* delay = NewEffect("one_sample_delay");
    auto fx = AudioFX_CreateForEffect(mgr_format(), delay);
    ASSERT_NE(fx, nullptr);
    auto run = [&](const std::vector<int16_t>& in) {
        BlockPtr block = Block(in);
        EXPECT_EQ(fx->Process(*block, 0.0, 100.0f), 1);
        return Samples(*block);
    };
    const auto first = Tones(0), second = Tones(kFrames);
    auto shifted = [](const std::vector<int16_t>& in, int16_t left, int16_t right) {
        std::vector<int16_t> out(in.size());
        out[0] = left, out[1] = right;
        for (size_t i = 2; i < in.size(); ++i) out[i] = in[i - 2];
        return out;
    };
    EXPECT_EQ(run(first), shifted(first, 0, 0));
    // The state carries the last frame into the next block ...
    EXPECT_EQ(run(second), shifted(second, first[first.size() - 2], first[first.size() - 1]));
    // ... until Reset, which has only new instances to clear it with.
    EXPECT_EQ(fx->Reset(), 1);
    EXPECT_EQ(run(second), shifted(second, 0, 0));
}

}  // namespace
}  // namespace velmor
