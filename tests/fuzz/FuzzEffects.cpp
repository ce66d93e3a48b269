// The video effect families' parameter loads: a family picked by the first byte loads the
// rest of the input as its effect's parameter blob, saves it, writes its level text and
// draws small frames of both depths and row orders at a level the input also picks; an
// audio effect's parameter blob read into port values and run through a plug-in.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "effects/AFXFilter.h"
#include "effects/AFXParamBlob.h"
#include "effects/VFXBase.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "foundation/Str.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "platform/ladspa/LadspaPlugin.h"

namespace velmor {
namespace {

// The 17 catalogue rows, then the one made by the factory only.
constexpr int kFamilies = kVideoFxCount + 1;

Guid FamilyId(int index)
{
    return index < kVideoFxCount ? VideoFX_GetRow(index)->clsid : kVideoFxBorders;
}

void Draw(CVFXBase& fx, int32_t format, bool topDown, float level)
{
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(9, 7), format);
    frame->ResetForReuse();
    std::memset(frame->GetPlane(0), 0x5A, size_t(frame->GetPlaneSize(0)));
    frame->SetTopDown(topDown);
    fx.Transform(frame, level, 0.0);
    frame->Release();
}

// Input: family (1 byte), level (a 4-byte float, any bits), then the blob.
void RunVideoFx(const uint8_t* data, size_t size)
{
    if (size < 5) return;
    const Guid id = FamilyId(data[0] % kFamilies);
    float level;
    std::memcpy(&level, data + 1, 4);
    CSpecEffect* effect = SpecEffect_New(nullptr);
    CSpecEffect* saved = SpecEffect_New(nullptr);
    if (!effect || !saved) throw std::bad_alloc();
    effect->Init(id, CStr(u"x"), kSpecEffectVideo);
    if (size > 5) effect->SetParams(data + 5, int32_t(std::min<size_t>(size - 5, 1 << 16)));
    std::unique_ptr<CVFXBase> fx(VideoFX_Create(id));
    fx->LoadParams(effect);
    fx->SaveParams(saved);
    CStr text;
    fx->GetLevelText(effect, level, 1, text);
    Draw(*fx, kPixelRgb32, true, level);
    Draw(*fx, kPixelRgb24, false, level);
    saved->Release();
    effect->Release();
}

void VideoFxSeeds(std::vector<std::string>& out)
{
    for (int i = 0; i < kFamilies; ++i) {
        std::unique_ptr<CVFXBase> fx(VideoFX_Create(FamilyId(i)));
        CSpecEffect* effect = SpecEffect_New(nullptr);
        fx->SaveParams(effect);
        const std::string blob(reinterpret_cast<const char*>(effect->GetParams()), size_t(effect->GetParamsSize()));
        effect->Release();
        for (float level : {0.0f, 37.5f, 100.0f}) {
            std::string input(1, char(i));
            input.append(reinterpret_cast<const char*>(&level), 4);
            out.push_back(input + blob);
        }
    }
}

// Ports of every hint form the blob reader meets: bounded, one bound, none, and audio
// ports between the controls.
std::vector<LadspaPort> BlobPorts()
{
    std::vector<LadspaPort> ports(6);
    ports[0] = {"a", true, true, true, true, 0.1f, 25.0f, false, false, false, true, 6.0f};
    ports[1] = {"in", true, false};
    ports[2] = {"b", true, true, true, false, -1.0f, 0.0f, false, false, false, false, 0.0f};
    ports[3] = {"c", true, true, false, true, 0.0f, 5.0f, false, false, false, false, 0.0f};
    ports[4] = {"d", true, true};
    ports[5] = {"out", false, false};
    return ports;
}

std::shared_ptr<CLadspaPlugin> Flanger()
{
    static const std::shared_ptr<CLadspaPlugin> plugin = [] {
        auto plugins = CLadspaPlugin::LoadLibrary("/usr/lib/ladspa/flanger_1191.so");
        return plugins.empty() ? nullptr : plugins[0];
    }();
    return plugin;
}

// Input: an audio effect's parameter blob. The values the reader gives must be finite
// and inside the ports' bounds, and the flanger (where installed) runs a block with them.
void RunAudioFx(const uint8_t* data, size_t size)
{
    const std::vector<LadspaPort> ports = BlobPorts();
    std::vector<float> values(4, 1.0f);
    AudioFX_ReadParamBlob(ports, data, size, values);
    size_t index = 0;
    for (const LadspaPort& port : ports) {
        if (!port.control) continue;
        const float v = values[index++];
        if (!std::isfinite(v) || (port.hasLower && v < port.lower) || (port.hasUpper && v > port.upper)) std::abort();
    }
    const auto plugin = Flanger();
    if (!plugin) return;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    if (!effect) throw std::bad_alloc();
    effect->Init(Guid{}, CStr(u"x"), kSpecEffectAudio);
    effect->SetParams(data, int32_t(std::min<size_t>(size, 1 << 16)));
    CAFXFilter fx(u"x", kAudioFxKindParams, plugin);
    WaveFormat format;
    WaveFormat_InitCD(format);
    if (fx.Attach(format, effect)) {
        std::vector<int16_t> samples(2 * 256);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 97);
        CAudioBuffer* block = MemMgr_GetAudioBuffer(2, 44100, 256, false);
        block->SetFromPcmBytes(16, 2, reinterpret_cast<const uint8_t*>(samples.data()), int32_t(samples.size() * 2));
        fx.Process(*block, 0.0, 100.0f);
        block->Release();
    }
    effect->Release();
}

void AudioFxSeeds(std::vector<std::string>& out)
{
    const std::vector<std::vector<float>> seeds = {{6.325f, 2.5f, 0.33437f, 0.0f},
                                                   {25.0f, 10.0f, 100.0f, 1.0f},
                                                   {0.1f, 0.0f, 0.05f, -1.0f},
                                                   {3.0f, 5.0f}};
    for (const auto& values : seeds) {
        const auto blob = AudioFX_WriteParamBlob(values);
        out.emplace_back(reinterpret_cast<const char*>(blob.data()), blob.size());
    }
    out.emplace_back("\x01\x02\x03\x04\x05", 5);
}

}  // namespace

const FuzzTarget kFuzzVideoFxTarget{"videofx", RunVideoFx, VideoFxSeeds};
const FuzzTarget kFuzzAudioFxTarget{"audiofx", RunAudioFx, AudioFxSeeds};

}  // namespace velmor
