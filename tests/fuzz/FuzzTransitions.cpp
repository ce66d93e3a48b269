// Target of the transition parameter records that mix documents carry: the first byte
// picks the catalogue row, the rest is the record the family loads and pushes into its
// transform, which then draws a few frames.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "effects/DXTransform.h"
#include "effects/VTransBase.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {
namespace {

void RegisterTransforms()
{
    static std::once_flag once;
    std::call_once(once, [] { DXTransform_RegisterBuiltIn(); });
}

// Releases a frame reference when it goes.
struct Frame {
    CVideoBuffer* f;
    explicit Frame(CVideoBuffer* frame) : f(frame) {}
    ~Frame()
    {
        if (f) f->Release();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

CVideoBuffer* NewFrame(int32_t w, int32_t h, uint8_t value)
{
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(CPointV(w, h), kPixelRgb32);
    if (!frame) return nullptr;
    frame->ResetForReuse();
    frame->Clear(value);
    return frame;
}

void RunTransition(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    RegisterTransforms();
    const VideoTransRow* row = VideoTrans_GetRow(data[0] % kVideoTransCount);
    std::unique_ptr<CVTransBase> family(VideoTrans_Create(row->clsid));
    if (!family) return;
    CSpecEffect* effect = SpecEffect_New(nullptr);
    try {
        if (size > 1) effect->SetParams(data + 1, int32_t(std::min<size_t>(size - 1, 4096)));
        family->Attach(effect);
        family->SaveParams(effect);
        for (double time : {-1.0, 0.37, 0.5, 2.0}) {
            Frame a(NewFrame(23, 9, 200)), b(NewFrame(8, 13, 20));
            if (!a.f || !b.f) break;
            Frame out(family->Transform(a.f, b.f, time, 0.0, 1.0));
        }
    } catch (const std::bad_alloc&) {
    }
    effect->Release();
}

// Each family's default record behind its row.
void TransitionSeeds(std::vector<std::string>& out)
{
    for (int32_t row = 0; row < kVideoTransCount; ++row) {
        std::unique_ptr<CVTransBase> family(VideoTrans_Create(VideoTrans_GetRow(row)->clsid));
        if (!family) continue;
        CSpecEffect* effect = SpecEffect_New(nullptr);
        family->SaveParams(effect);
        out.push_back(char(row) + std::string(reinterpret_cast<const char*>(effect->GetParams()),
                                              size_t(effect->GetParamsSize())));
        effect->Release();
    }
}

}  // namespace

const FuzzTarget kFuzzTransitionTarget{"transition", RunTransition, TransitionSeeds};

}  // namespace velmor
