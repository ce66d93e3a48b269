// The video effect families' parameter loads: a family picked by the first byte loads the
// rest of the input as its effect's parameter blob, saves it, writes its level text and
// draws small frames of both depths and row orders at a level the input also picks.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "effects/VFXBase.h"
#include "effects/VideoFX.h"
#include "effects/VideoFxCatalogue.h"
#include "foundation/Str.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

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

}  // namespace

const FuzzTarget kFuzzVideoFxTarget{"videofx", RunVideoFx, VideoFxSeeds};

}  // namespace velmor
