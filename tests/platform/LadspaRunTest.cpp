// Plug-ins of the installed set run through the layer against applyplugin on the same
// input, in the mixer's blocks: amp (no activate) and the flanger; activation clears state.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "ToolRun.h"
#include "platform/ladspa/LadspaInstance.h"

namespace velmor {
namespace {

// Copies the bytes as 16-bit values in the machine's own byte order. An odd byte at the end is
// dropped by the division.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Scales and clamps before the cast, because converting a float outside the range of int16_t is
// undefined. 1.0 becomes 32768 and is cut to 32767, while -1.0 fits exactly as -32768.
int16_t ToPcm(float v)
{
    const float scaled = std::round(v * 32768.0f);
    return int16_t(std::fmax(-32768.0f, std::fmin(32767.0f, scaled)));
}

// The controls stand in the order of the plug-in's control inputs. The same list feeds
// applyplugin's command line and SetControl, so both sides run with equal settings.
struct Case {
    const char* library;
    const char* label;
    std::vector<float> controls;
};

TEST(LadspaRun, BlocksThroughTheLayerMatchApplyplugin)
{
    ToolDir dir;
    ASSERT_TRUE(RunTool("sox -q -r 44100 -c 1 -n -b 16 -e signed-integer " + dir.Quoted("in.wav") +
                        " synth 2 sine 300-3000 gain -6"));
    // Raw output has no header, so the bytes read back are the samples alone: 2 seconds at 44100
    // Hz in one channel give 88200.
    ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("in.wav") + " -t raw " + dir.Quoted("in.raw")));
    const std::vector<int16_t> input = Samples(ReadBytes(dir / "in.raw"));
    ASSERT_EQ(input.size(), 88200u);
    for (const Case& c : {Case{"amp_1181.so", "amp", {3.0f}}, Case{"flanger_1191.so", "flanger", {6.325f, 2.5f, 0.33437f, 0.0f}}}) {
        SCOPED_TRACE(c.library);
        std::string command = "applyplugin " + dir.Quoted("in.wav") + " " + dir.Quoted("out.wav") + " /usr/lib/ladspa/" +
                              c.library + " " + c.label;
        for (float v : c.controls) command += " " + std::to_string(v);
        ASSERT_TRUE(RunTool(command + " >/dev/null 2>&1"));
        ASSERT_TRUE(RunTool("sox -q " + dir.Quoted("out.wav") + " -t raw " + dir.Quoted("out.raw")));
        const std::vector<int16_t> expected = Samples(ReadBytes(dir / "out.raw"));
        // The tool's output may be longer than its input; the comparison stops at the input's
        // length.
        ASSERT_GE(expected.size(), input.size());

        auto plugins = CLadspaPlugin::LoadLibrary(std::string("/usr/lib/ladspa/") + c.library);
        ASSERT_FALSE(plugins.empty());
        auto instance = CLadspaInstance::Create(plugins[0], 44100);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->AudioInputs().size(), 1u);
        ASSERT_EQ(instance->AudioOutputs().size(), 1u);
        size_t k = 0;
        // Audio ports and control outputs are skipped, so k counts control inputs while i stays
        // the real port index that SetControl takes. With too few values in the case, at() throws
        // instead of reading past the end.
        for (size_t i = 0; i < instance->GetPorts().size(); ++i)
            if (instance->GetPorts()[i].control && instance->GetPorts()[i].input) {
                ASSERT_TRUE(instance->SetControl(i, c.controls.at(k++)));
            }
        // Blocks of the mixer's size, the last one short.
        std::vector<float> in(6250), out(6250);
        // The ports are connected once and the same two buffers are refilled for each block, so
        // neither vector may be resized while the loop runs.
        ASSERT_TRUE(instance->ConnectAudio(instance->AudioInputs()[0], in.data()));
        ASSERT_TRUE(instance->ConnectAudio(instance->AudioOutputs()[0], out.data()));
        int worst = 0;
        for (size_t start = 0; start < input.size(); start += in.size()) {
            // 88200 samples make 14 blocks of 6250, which is 87500, and a last one of 700. The
            // flanger carries state from block to block, so the blocks must run in order on one
            // instance.
            const size_t n = std::min(in.size(), input.size() - start);
            for (size_t i = 0; i < n; ++i) in[i] = float(input[start + i]) / 32768.0f;
            instance->Run(uint32_t(n));
            for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ToPcm(out[i]) - expected[start + i]));
        }
        // One 16-bit step is allowed, since the tool and ToPcm may round the same float
        // differently.
        EXPECT_LE(worst, 1);
    }
}

TEST(LadspaRun, ActivationClearsTheRunningState)
{
    // The DC remover's filter state: a constant input fades, and fades the same way
    // again only after activation.
    auto plugins = CLadspaPlugin::LoadLibrary("/usr/lib/ladspa/dc_remove_1207.so");
    ASSERT_FALSE(plugins.empty());
    auto instance = CLadspaInstance::Create(plugins[0], 44100);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->HasActivate());
    std::vector<float> in(4096, 0.5f), first(4096), second(4096), third(4096);
    instance->ConnectAudio(instance->AudioInputs()[0], in.data());
    instance->ConnectAudio(instance->AudioOutputs()[0], first.data());
    instance->Run(4096);
    instance->ConnectAudio(instance->AudioOutputs()[0], second.data());
    instance->Run(4096);
    // This difference gives the last comparison its meaning: if the filter kept no state, first
    // and third would agree without activation too.
    EXPECT_NE(first, second);
    instance->Activate();
    // The input stays connected through the activation; only the output moves to a fresh buffer,
    // so that the first result is still there to compare.
    instance->ConnectAudio(instance->AudioOutputs()[0], third.data());
    instance->Run(4096);
    EXPECT_EQ(first, third);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// The scan against listplugins over the installed set; the effect layouts against the ports
// analyseplugin prints.
TEST(LadspaScan, TheScanListsWhatListpluginsListsAndTheEffectLayoutsAreKnown)
{
    // LADSPA_PATH holds the tool to the one folder that the scan is given.
    const std::string listed = ToolOutput("LADSPA_PATH=/usr/lib/ladspa listplugins 2>/dev/null");
    const auto plugins = CLadspaPlugin::Scan({"/usr/lib/ladspa"});
    ASSERT_GT(plugins.size(), 50u);
    size_t found = 0;
    for (const auto& p : plugins) {
        const std::string entry = p->GetName() + " (" + std::to_string(p->GetUniqueId()) + "/" + p->GetLabel() + ")";
        found += listed.find(entry) != std::string::npos;
    }
    // Both directions are needed. This shows that the tool lists what the scan found, and the
    // count of entries below shows that the scan missed none of them.
    EXPECT_EQ(found, plugins.size());
    size_t entries = 0;
    // A plug-in's line starts with a tab under the line of its library, so newline and tab mark
    // one entry. Stepping at by one keeps find from returning the same match again.
    for (size_t at = 0; (at = listed.find("\n\t", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, plugins.size());

    // -1 stands for a label that the scan did not find, so a missing plug-in cannot pass for one
    // whose layout is refused.
    auto layout = [&](const std::string& label) {
        for (const auto& p : plugins)
            if (p->GetLabel() == label) return int(p->IsEffectLayout());
        return -1;
    };
    EXPECT_EQ(layout("amp"), 1);         // one in, one out
    EXPECT_EQ(layout("amp_stereo"), 1);  // two of each
    EXPECT_EQ(layout("sine_fcac"), 0);   // a generator
    EXPECT_EQ(layout("split"), 0);       // one in, two out

    // A folder listed twice gives its plug-ins twice; relative folders are not scanned.
    EXPECT_EQ(CLadspaPlugin::Scan({"/usr/lib/ladspa", "/usr/lib/ladspa"}).size(), 2 * plugins.size());
    EXPECT_TRUE(CLadspaPlugin::Scan({"usr/lib/ladspa"}).empty());
}

}  // namespace
}  // namespace velmor
