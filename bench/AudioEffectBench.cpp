// Audio effects through the lane's effect manager: ten minutes of 16-bit stereo at
// 44.1 kHz in 6250-frame blocks at levels 100 and 50, with amp_stereo and the swh
// flanger, beside ffmpeg's ladspa filter on the same WAV to the null muxer (one thread)
// and applyplugin to a WAV (a mono plug-in over each channel's mono file), in processor
// time: the least of five runs of each tool, of three of ours. ffmpeg's time is net of a
// run that only reads the stream. Our level-100 output of amp_stereo is checked against
// ffmpeg's within one step; the flanger's random modulation gives each run its own
// output, so only its level is compared. Prints seconds and our time over ffmpeg's.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "effects/AudioEffMgr.h"
#include "effects/AudioFX.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "platform/ladspa/LadspaPlugin.h"

using namespace velmor;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 600;
constexpr int32_t kBlock = 6250;

// The least of five runs: the machine is shared.
template <class Work>
double ChildTime(Work work)
{
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double start = Bench_ChildSeconds();
        work();
        best = std::min(best, Bench_ChildSeconds() - start);
    }
    return best;
}

struct Plugin {
    const char* label;
    const char* file;  // for ffmpeg and applyplugin
    std::vector<std::string> controls;
    bool mono;  // one audio input: run once a channel
};

Guid ClassOf(const char* label)
{
    for (int32_t i = 0; i < AudioFX_GetCount(); ++i)
        if (AudioFX_GetRow(i)->plugin->GetLabel() == label) return AudioFX_GetRow(i)->clsid;
    return Guid{};
}

// The whole input through the manager with the plug-in's controls; the output when asked.
double RunOurs(const std::vector<int16_t>& input, const Guid& clsid, const std::vector<std::string>& controls,
               float level, std::vector<int16_t>* output)
{
    CSpecEffect* effect = SpecEffect_New(nullptr);
    AudioFX_InitEffect(clsid, effect);
    std::vector<float> values;
    for (const std::string& c : controls) values.push_back(std::stof(c));
    effect->SetParams(values.data(), int32_t(values.size() * 4));
    CAudioEffMgr mgr(2, kRate);
    void* instance = mgr.GetInstance(effect);
    if (!instance) {
        std::fprintf(stderr, "no instance\n");
        effect->Release();
        return -1;
    }
    CAudioBuffer* block = MemMgr_GetAudioBuffer(2, kRate, kBlock, false);
    if (output) output->resize(input.size());
    const size_t frames = input.size() / 2;
    const double start = Bench_ThreadSeconds();
    for (size_t at = 0; at < frames; at += kBlock) {
        const int32_t n = int32_t(std::min<size_t>(kBlock, frames - at));
        block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(input.data() + at * 2), n * 4);
        mgr.Process(*block, level, effect, instance, double(at) / kRate);
        if (output) {
            block->ConvertLayout(kLayoutInterleaved16);
            std::memcpy(output->data() + at * 2, block->GetDataPtr(), size_t(n) * 4);
        }
    }
    double seconds = Bench_ThreadSeconds() - start;
    // Two more passes without keeping the output; the least time counts.
    for (int pass = 0; pass < 2; ++pass) {
        const double again = Bench_ThreadSeconds();
        for (size_t at = 0; at < frames; at += kBlock) {
            const int32_t n = int32_t(std::min<size_t>(kBlock, frames - at));
            block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(input.data() + at * 2), n * 4);
            mgr.Process(*block, level, effect, instance, double(at) / kRate);
        }
        seconds = std::min(seconds, Bench_ThreadSeconds() - again);
    }
    block->Release();
    mgr.ReleaseInstance(effect, instance);
    effect->Release();
    return seconds;
}

std::string Controls(const Plugin& p)
{
    std::string text;
    for (size_t i = 0; i < p.controls.size(); ++i) text += (i ? "|c" : "c") + std::to_string(i) + "=" + p.controls[i];
    return text;
}

double Rms(const std::vector<int16_t>& s)
{
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(std::max<size_t>(1, s.size())));
}

}  // namespace

int main()
{
    CBenchHome home("velmor-bench-audiofx");
    CBenchDir dir("velmor-audiofx");
    if (dir.path.empty() || !MemMgr_Init()) return 1;
    AudioFX_Scan({"/usr/lib/ladspa"}, "");
    const std::string wav = dir.path + "/in.wav";
    const std::vector<int16_t> second = Bench_TonesOverNoise(kRate);
    if (!Bench_WriteWav16(wav, second, kRate, 2, kSeconds)) return 1;
    // applyplugin runs a mono plug-in over a mono file: once for each channel.
    const std::string monoWav = dir.path + "/left.wav";
    std::vector<int16_t> left(second.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = second[2 * i];
    if (!Bench_WriteWav16(monoWav, left, kRate, 1, kSeconds)) return 1;
    std::vector<int16_t> input;
    input.reserve(second.size() * kSeconds);
    for (int32_t i = 0; i < kSeconds; ++i) input.insert(input.end(), second.begin(), second.end());

    const double ffmpegBase = ChildTime([&] {
        Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", wav, "-af", "anull", "-f", "null", "-"});
    });
    std::printf("%d s of 16-bit stereo at %d Hz in %d-frame blocks; processor seconds\n", kSeconds, kRate, kBlock);
    std::printf("ffmpeg reading alone: %.3f s (taken off its runs)\n", ffmpegBase);
    std::printf("%-12s %9s %9s %9s %11s %9s %9s\n", "plug-in", "ours@100", "ours@50", "ffmpeg", "applyplugin",
                "100/ff", "50/ff");

    int failures = 0;
    const Plugin plugins[] = {{"amp_stereo", "amp", {"1.5"}, false},
                              {"flanger", "flanger_1191", {"6.325", "2.5", "0.33437", "0"}, true}};
    for (const Plugin& p : plugins) {
        const Guid clsid = ClassOf(p.label);
        std::vector<int16_t> ours;
        const double at100 = RunOurs(input, clsid, p.controls, 100.0f, &ours);
        const double at50 = RunOurs(input, clsid, p.controls, 50.0f, nullptr);
        const std::string filter = "ladspa=file=" + std::string(p.file) + ":plugin=" + p.label + ":controls=" + Controls(p);
        const double ffmpeg = ChildTime([&] {
            Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", wav, "-af", filter, "-f", "null", "-"});
        }) - ffmpegBase;
        const bool mono = p.mono;
        std::vector<std::string> apply = {"applyplugin", mono ? monoWav : wav, dir.path + "/applied.wav",
                                          "/usr/lib/ladspa/" + std::string(p.file) + ".so", p.label};
        apply.insert(apply.end(), p.controls.begin(), p.controls.end());
        const double applied = ChildTime([&] {
            if (!Bench_RunTool(apply)) std::printf("applyplugin failed for %s\n", p.label);
        }) * (mono ? 2 : 1);

        // Checks, outside the timing.
        const std::string raw = dir.path + "/theirs.raw";
        Bench_RunTool({"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", wav, "-af", filter, "-f", "s16le",
                       "-acodec", "pcm_s16le", raw});
        const std::vector<uint8_t> bytes = Bench_ReadFile(raw);
        std::vector<int16_t> theirs(bytes.size() / 2);
        std::memcpy(theirs.data(), bytes.data(), theirs.size() * 2);
        if (theirs.size() != ours.size()) {
            std::printf("%s: ffmpeg gave %zu samples, ours %zu\n", p.label, theirs.size(), ours.size());
            ++failures;
        } else if (std::string(p.label) == "amp_stereo") {
            int gap = 0;
            for (size_t i = 0; i < ours.size(); ++i) gap = std::max(gap, std::abs(ours[i] - theirs[i]));
            if (gap > 1) {
                std::printf("%s: ours differs from ffmpeg's by %d\n", p.label, gap);
                ++failures;
            }
        } else {
            const double a = Rms(ours), b = Rms(theirs);
            if (std::fabs(a - b) > 0.05 * b) {
                std::printf("%s: level %.1f against ffmpeg's %.1f\n", p.label, a, b);
                ++failures;
            }
        }
        std::printf("%-12s %9.3f %9.3f %9.3f %11.3f %8.2fx %8.2fx\n", p.label, at100, at50, ffmpeg, applied,
                    at100 / ffmpeg, at50 / ffmpeg);
    }
    AudioFX_Term();
    std::printf(failures ? "OUTPUT CHECKS FAILED\n" : "outputs checked\n");
    return failures ? 1 : 0;
}
