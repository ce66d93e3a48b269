// Audio effect instances over installed plug-ins: level 100 against ffmpeg's ladspa
// filter and applyplugin (stereo plug-ins and a mono one run twice), the dry/wet
// arithmetic, format checks, Reset and the parameter blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ToolRun.h"
#include "effects/AFXFilter.h"
#include "effects/AFXParamBlob.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "platform/ladspa/LadspaInstance.h"
#include "platform/ladspa/LadspaPlugin.h"

namespace velmor {
namespace {

// Blocks are given back with Release rather than delete. Holding them in a unique_ptr with this
// deleter returns the block on each way out of a helper.
struct BlockRelease {
    void operator()(CAudioBuffer* b) const { b->Release(); }
};
using BlockPtr = std::unique_ptr<CAudioBuffer, BlockRelease>;
// The same arrangement for effects. The pointer owns the one reference that SpecEffect_New hands
// out and gives it back at scope end.
struct EffectRelease {
    void operator()(CSpecEffect* e) const { e->Release(); }
};
using EffectPtr = std::unique_ptr<CSpecEffect, EffectRelease>;

// Loads the library afresh on each call and returns the plug-in whose label matches exactly, or
// null if there is none. The shared pointer keeps the chosen plug-in alive after the list from
// LoadLibrary is gone. Callers pass the result on unchecked, so a missing library shows up later,
// for example as a refused Attach.
std::shared_ptr<CLadspaPlugin> Plugin(const char* library, const char* label)
{
    for (auto& plugin : CLadspaPlugin::LoadLibrary(std::string("/usr/lib/ladspa/") + library))
        if (plugin->GetLabel() == label) return plugin;
    return nullptr;
}

// The format that Attach accepts. Tests that need a refused format change a copy of it.
WaveFormat Cd()
{
    WaveFormat format;
    WaveFormat_InitCD(format);
    return format;
}

// Builds an audio effect with one reference, owned by the caller. With no values SetParams is not
// called at all, so the effect carries no parameter record, which is a different case from a
// record of defaults. The size passed on is in bytes: two floats make 8.
EffectPtr Effect(const std::vector<float>& values = {})
{
    EffectPtr effect(SpecEffect_New(nullptr));
    effect->Init(Guid{}, CStr(u"fx"), kSpecEffectAudio);
    if (!values.empty()) {
        const auto blob = AudioFX_WriteParamBlob(values);
        effect->SetParams(blob.data(), int32_t(blob.size()));
    }
    return effect;
}

// Creates a filter over the named plug-in and attaches it with the given control values, or
// returns null if Attach refuses. The local effect reference ends with this function, so callers
// use the filter without it.
std::unique_ptr<CAFXFilter> Attached(const char* library, const char* label, const std::vector<float>& values)
{
    auto fx = std::make_unique<CAFXFilter>(u"fx", kAudioFxKindParams, Plugin(library, label));
    EffectPtr effect = Effect(values);
    if (!fx->Attach(Cd(), effect.get())) return nullptr;
    return fx;
}

// Interleaved stereo samples through Process; the block's samples come back.
std::vector<int16_t> ProcessBlock(CAFXFilter& fx, const std::vector<int16_t>& samples, float level, int* result = nullptr)
{
    // The block is sized in frames, half the sample count, and at least one frame is requested
    // even for empty input.
    BlockPtr block(MemMgr_GetAudioBuffer(2, 44100, std::max<int32_t>(1, int32_t(samples.size() / 2)), false));
    // The length here is in bytes: 8 samples are 4 stereo frames and 16 bytes.
    block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(samples.data()), int32_t(samples.size() * 2));
    const int r = fx.Process(*block, 0.0, level);
    if (result) *result = r;
    // The samples are read below as interleaved 16-bit integers, so the block is brought to that
    // layout first, whatever layout Process left it in.
    block->ConvertLayout(kLayoutInterleaved16);
    const auto* data = reinterpret_cast<const int16_t*>(block->GetDataPtr());
    return std::vector<int16_t>(data, data + samples.size());
}

// Turns raw tool output into samples. The copy goes through memcpy because a byte buffer may not
// be read as int16_t directly. An odd last byte is dropped, and the host must be little-endian for
// the s16le data to come out right.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// One plug-in with its control values in port order. The run length matters for plug-ins whose
// output depends on how the signal is cut up, so a case can replace the filter's own block length.
struct ToolCase {
    const char* library;
    const char* label;
    std::vector<float> controls;
    size_t frames = CAFXFilter::kBlockFrames;  // per run
    // Largest difference allowed per sample against ffmpeg, in 16-bit steps. The applyplugin
    // comparison uses a fixed 1 instead.
    int tolerance = 1;
};

// Runs the same two seconds of sound through the filter and through the two tools, and compares
// sample by sample. At level 100 the dry share is nil, so the output is the plug-in's alone and
// can be held against theirs.
TEST(AudioFxFilter, LevelHundredMatchesFfmpegsLadspaFilterAndApplyplugin)
{
    ToolDir dir;
    // Different signals left and right, so a mono plug-in's two instances are told apart.
    ASSERT_TRUE(RunTool("sox -q -r 44100 -n -b 16 -e signed-integer -c 2 " + dir.Quoted("in.wav") +
                        " synth 2 sine 300-3000 sine 500 gain -6"));
    ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("in.wav") + " -t raw " + dir.Quoted("in.raw")));
    const std::vector<int16_t> input = Samples(ReadBytes(dir / "in.raw"));
    // 2 seconds × 44100 frames × 2 channels = 176400 samples. A wrong count would mean sox wrote
    // another format, and the comparisons below would line up the wrong samples.
    ASSERT_EQ(input.size(), 176400u);
    for (const ToolCase& c : {ToolCase{"amp.so", "amp_stereo", {0.5f}},
                              ToolCase{"delay.so", "delay_5s", {0.01f, 0.5f}},
                              ToolCase{"delay.so", "delay_5s", {0.3f, 0.8f}},
                              // Its output depends on the length of each run, so it gets
                              // ffmpeg's 1024-frame runs; a few samples (about 0.1 %) then
                              // still land two steps apart.
                              ToolCase{"lcr_delay_1436.so", "lcrDelay",
                                       {10.0f, 25.0f, 20.0f, 25.0f, 30.0f, 25.0f, 0.0f, 50.0f, 50.0f, 25.0f, 0.5f},
                                       1024, 2}}) {
        SCOPED_TRACE(c.label);
        // Builds ffmpeg's control list, for example c0=0.010000|c1=0.500000. The index is the
        // position among the control values, not the port number.
        std::string controls;
        for (size_t i = 0; i < c.controls.size(); ++i)
            controls += (i ? "|c" : "c") + std::to_string(i) + "=" + std::to_string(c.controls[i]);
        ASSERT_TRUE(RunTool("ffmpeg -nostdin -v error -y -i " + dir.Quoted("in.wav") +
                            " -af \"ladspa=file=/usr/lib/ladspa/" + c.library + ":plugin=" + c.label +
                            ":controls=" + controls + "\" -f s16le -c:a pcm_s16le " + dir.Quoted("out.raw")));
        const std::vector<int16_t> expected = Samples(ReadBytes(dir / "out.raw"));
        ASSERT_EQ(expected.size(), input.size());

        // A new instance for the case, kept over the whole signal, so the delay lines carry from
        // one block to the next as they do in the tools.
        auto fx = Attached(c.library, c.label, c.controls);
        ASSERT_NE(fx, nullptr);
        int worst = 0;
        std::vector<int16_t> ours;
        // Positions count samples, not frames. With 1024-frame runs the step is 2048 samples, so
        // 176400 samples give 86 full blocks and a last one of 272 samples, which is 136 frames.
        for (size_t start = 0; start < input.size(); start += 2 * c.frames) {
            const size_t n = std::min<size_t>(2 * c.frames, input.size() - start);
            const std::vector<int16_t> part(input.begin() + long(start), input.begin() + long(start + n));
            int result = 0;
            const std::vector<int16_t> out = ProcessBlock(*fx, part, 100.0f, &result);
            ASSERT_EQ(result, 1);
            // The int16_t operands are promoted to int before the subtraction, so even opposite
            // extremes cannot overflow.
            for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(out[i] - expected[start + i]));
            ours.insert(ours.end(), out.begin(), out.end());
        }
        EXPECT_LE(worst, c.tolerance);
        // A case with a run length other than the filter's ends here, as applyplugin is not told
        // what run length to use.
        if (c.frames != CAFXFilter::kBlockFrames) continue;

        // applyplugin the same, a mono plug-in over each channel on its own.
        std::string values;
        for (float v : c.controls) values += " " + std::to_string(v);
        const std::string plugin = std::string(" /usr/lib/ladspa/") + c.library + " " + c.label + values + " >/dev/null";
        // Taking the control values from the port count leaves the audio ports. Two of them mean
        // one input and one output, a mono plug-in, which applyplugin has to run once per side.
        // This relies on the case listing a value for each control port.
        if (Plugin(c.library, c.label)->GetPortCount() - c.controls.size() == 2) {
            for (const char* side : {"1", "2"})
                ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("in.wav") + " " + dir.Quoted(std::string("in") + side + ".wav") +
                                    " remix " + side + " && applyplugin " + dir.Quoted(std::string("in") + side + ".wav") +
                                    " " + dir.Quoted(std::string("out") + side + ".wav") + plugin));
            // The sides are joined again with the left one first, which gives the interleaved
            // order of the filter's output.
            ASSERT_TRUE(RunTool("sox -q -M " + dir.Quoted("out1.wav") + " " + dir.Quoted("out2.wav") + " " +
                                dir.Quoted("applied.wav")));
        } else {
            ASSERT_TRUE(RunTool("applyplugin " + dir.Quoted("in.wav") + " " + dir.Quoted("applied.wav") + plugin));
        }
        ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("applied.wav") + " -t raw " + dir.Quoted("applied.raw")));
        const std::vector<int16_t> applied = Samples(ReadBytes(dir / "applied.raw"));
        ASSERT_EQ(applied.size(), ours.size());
        // Starts again from zero, since it still holds the worst difference against ffmpeg.
        worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - applied[i]));
        EXPECT_LE(worst, 1) << "applyplugin";
    }
}

// Checks how level divides the output between the untouched signal and the plug-in's, with a gain
// of 0 and then a gain of 2, so the expected samples can be worked out by hand.
TEST(AudioFxFilter, DryAndWetShares)
{
    // amp_stereo at gain 0 gives silence, so the output is the dry share alone.
    auto silent = Attached("amp.so", "amp_stereo", {0.0f});
    ASSERT_NE(silent, nullptr);
    const std::vector<int16_t> x = {3, -3, 32767, -32768, 1, -1, 100, 0};
    struct Row {
        float level;
        std::vector<int16_t> expected;
    };
    // At level 50 the halves round away from zero: 3 gives 1.5 and then 2, -3 gives -2, 32767
    // gives 16383.5 and then 16384. Level 150 acts as 100, while zero, a negative level and NaN
    // return the input unchanged.
    for (const Row& row : {Row{100.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
                           Row{150.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
                           Row{50.0f, {2, -2, 16384, -16384, 1, -1, 50, 0}},
                           Row{0.0f, x},
                           Row{-5.0f, x},
                           Row{std::numeric_limits<float>::quiet_NaN(), x}}) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(ProcessBlock(*silent, x, row.level), row.expected);
    }
    // Gain 2 at level 50: the wet half doubled plus the dry half saturates.
    auto loud = Attached("amp.so", "amp_stereo", {2.0f});
    ASSERT_NE(loud, nullptr);
    // For 30000 the wet half is 0.5 × 60000 and the dry half 15000, together 45000, which is held
    // at 32767 instead of wrapping round to a negative sample.
    EXPECT_EQ(ProcessBlock(*loud, {32767, -32768, 30000, -30000}, 50.0f), (std::vector<int16_t>{32767, -32768, 32767, -32768}));
}

// Uses a delay, whose output depends on what it heard before, to see when the plug-in has run and
// when its memory has been cleared. The output of a fresh instance is the yardstick for the other
// two.
TEST(AudioFxFilter, NoLevelLeavesStateAndResetClearsIt)
{
    // 4000 frames last about 91 ms, longer than the 50 ms delay (2205 frames), so delayed sound
    // already appears within one block.
    std::vector<int16_t> signal(2 * 4000);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = int16_t(8000.0 * std::sin(double(i) * 0.01));
    // The delay line is the state (the swh flanger draws random numbers, so two runs differ).
    const std::vector<float> controls = {0.05f, 0.5f};
    auto fresh = Attached("delay.so", "delay_5s", controls);
    auto skipped = Attached("delay.so", "delay_5s", controls);
    auto reset = Attached("delay.so", "delay_5s", controls);
    ASSERT_TRUE(fresh && skipped && reset);
    const std::vector<int16_t> first = ProcessBlock(*fresh, signal, 100.0f);
    // A block at level 0 does not reach the plug-in: the next block is a fresh instance's.
    EXPECT_EQ(ProcessBlock(*skipped, signal, 0.0f), signal);
    EXPECT_EQ(ProcessBlock(*skipped, signal, 100.0f), first);
    // After a run, Reset makes the next block a fresh instance's again.
    ProcessBlock(*reset, signal, 100.0f);
    // The second block must differ, because the delay line still holds the end of the first.
    // Without this check the Reset comparison below would also pass for a plug-in with no state.
    EXPECT_NE(ProcessBlock(*reset, signal, 100.0f), first);
    EXPECT_EQ(reset->Reset(), 1);
    EXPECT_EQ(ProcessBlock(*reset, signal, 100.0f), first);
}

// Tries one accepted format and three that each depart from it in one respect. A refusal must
// leave a filter without an inner filter object, which passes sound through.
TEST(AudioFxFilter, AttachAcceptsOnlyStereoSixteenBitAt44100)
{
    EffectPtr effect = Effect();
    CAFXFilter fine(u"fx", kAudioFxKindParams, Plugin("amp.so", "amp_stereo"));
    EXPECT_EQ(fine.Attach(Cd(), effect.get()), 1);
    EXPECT_NE(fine.GetFilter(), nullptr);
    // The dependent fields are changed along with the main one, so the refusal is due to the rate
    // and not to a contradictory header: 48000 × 4 bytes = 192000, and for mono below 44100 × 2 =
    // 88200.
    WaveFormat rate = Cd();
    rate.samplesPerSec = 48000;
    rate.avgBytesPerSec = 192000;
    WaveFormat mono = Cd();
    mono.channels = 1;
    mono.blockAlign = 2;
    mono.avgBytesPerSec = 88200;
    WaveFormat floats = Cd();
    floats.bitsPerSample = 32;
    for (const WaveFormat& format : {rate, mono, floats}) {
        CAFXFilter fx(u"fx", kAudioFxKindParams, Plugin("amp.so", "amp_stereo"));
        EXPECT_EQ(fx.Attach(format, effect.get()), 0);
        EXPECT_EQ(fx.GetFilter(), nullptr);
        std::vector<int16_t> x = {5, 6};
        // Starts at 1, so the 0 expected below must have come from Process.
        int result = 1;
        EXPECT_EQ(ProcessBlock(fx, x, 100.0f, &result), x);
        EXPECT_EQ(result, 0);
    }
    // A generator is no effect.
    CAFXFilter generator(u"fx", kAudioFxKindParams, Plugin("sine.so", "sine_fcac"));
    EXPECT_EQ(generator.Attach(Cd(), effect.get()), 0);
}

// Follows control values from the stored blob into the filter and out again through SaveParams,
// for short, non-finite, out-of-range and empty blobs.
TEST(AudioFxFilter, ParameterBlob)
{
    // Defaults are analyseplugin's for the flanger.
    CAFXFilter unattached(u"fx", kAudioFxKindParams, Plugin("flanger_1191.so", "flanger"));
    EffectPtr saved = Effect();
    ASSERT_EQ(unattached.SaveParams(saved.get()), 1);
    // Filled with -1, which is not among the expected values, so an entry that the read leaves
    // untouched is noticed.
    std::vector<float> defaults(4, -1.0f);
    // Port ranges and defaults in LADSPA may scale with the sample rate, so the ports are taken at
    // the rate the filter runs at. They serve all the reads below.
    auto ports = Plugin("flanger_1191.so", "flanger")->GetPorts(44100);
    AudioFX_ReadParamBlob(ports, saved->GetParams(), size_t(saved->GetParamsSize()), defaults);
    ASSERT_EQ(saved->GetParamsSize(), 16);
    const std::vector<float> expectedDefaults = {6.325f, 2.5f, 0.33437f, 0.0f};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(defaults[i], expectedDefaults[i], 1e-4) << i;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::vector<float> blob;
        size_t bytes;  // of the blob kept
        std::vector<float> expected;
    };
    // Nine bytes hold two whole floats and one byte of a third, so the third and fourth fall back
    // to their defaults. In the clamped row 1000 becomes 25, -3 becomes 0, 0 rises to 0.05 and 7
    // drops to 1.
    for (const Row& row : {
             Row{{3.0f, 5.0f, 4.0f, 0.5f}, 9, {3.0f, 5.0f, 0.33437f, 0.0f}},  // whole values only
             Row{{nan, -inf, inf, nan}, 16, {6.325f, 2.5f, 0.33437f, 0.0f}},  // non-finite: defaults
             Row{{1000.0f, -3.0f, 0.0f, 7.0f}, 16, {25.0f, 0.0f, 0.05f, 1.0f}},  // clamped
             Row{{}, 0, {6.325f, 2.5f, 0.33437f, 0.0f}},
         }) {
        auto fx = Attached("flanger_1191.so", "flanger", {});
        ASSERT_NE(fx, nullptr);
        EffectPtr effect = Effect();
        const auto blob = AudioFX_WriteParamBlob(row.blob);
        effect->SetParams(blob.data(), int32_t(std::min(row.bytes, blob.size())));
        // LoadParams replaces the values an attached filter already has. The result is then read
        // through SaveParams, so the check sees the cleaned values and not the blob that was put
        // in.
        ASSERT_EQ(fx->LoadParams(effect.get()), 1);
        EXPECT_EQ(fx->GetParamCount(), 4);
        EffectPtr out = Effect();
        ASSERT_EQ(fx->SaveParams(out.get()), 1);
        std::vector<float> values(4, -1.0f);
        AudioFX_ReadParamBlob(ports, out->GetParams(), size_t(out->GetParamsSize()), values);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(values[i], row.expected[i], 1e-4) << i;
    }
}

// Checks the envelope a new effect gets, rising from 0 to 100 and falling back to 0, and the text
// shown for a level.
TEST(AudioFxFilter, DefaultEnvelopeIsTheTriangleAndLevelText)
{
    EffectPtr effect = Effect();
    CAFXFilter fx(u"fx", kAudioFxKindParams, Plugin("amp.so", "amp_stereo"));
    EXPECT_EQ(fx.SetDefaultEnvelope(effect.get()), 1);
    const CSpecEnvelope* env = effect->GetEnvelope();
    ASSERT_EQ(env->GetPointCount(), 3);
    const float values[] = {0.0f, 100.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(env->GetPoint(i).value, values[i]) << i;
    EXPECT_EQ(env->GetValueSteps(), 1000);
    CStr text;
    EXPECT_EQ(fx.GetLevelText(effect.get(), 42.25f, 1, text), 1);
    // 42.25 lies exactly halfway between two one-decimal values, so either rounding is accepted.
    EXPECT_TRUE(text == CStr(u"Effect Level: 42.3%") || text == CStr(u"Effect Level: 42.2%"));
    // With 0 as the third argument the percentage is left out. The same string is used again, so
    // the call must replace its content rather than append to it.
    fx.GetLevelText(effect.get(), 42.25f, 0, text);
    EXPECT_TRUE(text == CStr(u"Effect Level"));
}

}  // namespace
}  // namespace velmor
