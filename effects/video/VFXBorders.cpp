#include "effects/video/VFXBorders.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "qirn/QirnImage.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

std::atomic<VFXShapeFrameSource> g_shapeSource{nullptr};

// Rounded to nearest, halves away from zero; for values well inside the int range.
int32_t RoundAway(float value) { return int32_t(value > 0.0f ? value + 0.5f : value - 0.5f); }

// Holds one reference of a working frame.
class CFrameHold {
public:
    explicit CFrameHold(CVideoBuffer* frame = nullptr) : m_frame(frame) {}
    CFrameHold(const CFrameHold&) = delete;
    CFrameHold& operator=(const CFrameHold&) = delete;
    ~CFrameHold() { Reset(); }
    void Reset(CVideoBuffer* frame = nullptr)
    {
        if (m_frame) m_frame->Release();
        m_frame = frame;
    }
    CVideoBuffer* Get() const { return m_frame; }
    CVideoBuffer* operator->() const { return m_frame; }

private:
    CVideoBuffer* m_frame;
};

// The mask widened by border / 2 replicated pixels on each side and box-filtered over its
// own area with a (border / 2)-square window, so that its outline becomes a ramp.
CVideoBuffer* Soften(const CVideoBuffer& mask, int32_t border)
{
    VFXPicture m, g;
    if (!VFX_GetPicture(mask, m)) return nullptr;
    CFrameHold soft(VFX_GetPooledFrame(m.width + border, m.height + border, mask.GetPixelFormat()));
    if (!soft.Get() || !VFX_GetPicture(*soft.Get(), g)) return nullptr;
    const int32_t half = border / 2, ch = m.channels;
    const QirnSize size{m.width, m.height};
    if (Qirn_ImageCopyReplicateBorder(m.top, m.step, size, g.top, g.step, QirnSize{g.width, g.height}, half, half,
                                      ch) != kQirnOk)
        return nullptr;
    uint8_t* region = g.top + int64_t(half) * g.step + int64_t(half) * ch;
    if (Qirn_ImageFilterBoxInPlace(region, g.step, size, QirnSize{half, half}, half / 2, half / 2, ch) != kQirnOk)
        return nullptr;
    CVideoBuffer* result = soft.Get();
    result->AddRef();
    return result;
}

}  // namespace

void VFX_SetShapeFrameSource(VFXShapeFrameSource source) { g_shapeSource.store(source); }

const VFXBordersShape CVFXBorders::kShapes[kShapeCount] = {
    {u"Circle", 81},  {u"Cloud Callout", 80}, {u"Diamond", 82},        {u"Heart", 83},    {u"Hexagon", 84},
    {u"Pentagon", 86}, {u"Right Arrow", 79},  {u"Six Point Star", 87}, {u"Triangle", 88},
};

const VFXBordersShape& CVFXBorders::ShapeOf(int32_t type)
{
    // Only a damaged blob holds another type: it draws the first shape.
    return kShapes[type >= 0 && type < kShapeCount ? type : 0];
}

int32_t CVFXBorders::SoftBorder(float softness)
{
    const int32_t a = RoundAway(VFX_Limit(softness, 0.0f, 1.0f, 0.0f) * 150.0f);
    return a + (a & 1);
}

int CVFXBorders::Transform(CVideoBuffer* frame, float level, double)
{
    // The mask becomes the frame's alpha, which only RGB32 frames have.
    VFXPicture picture;
    if (!frame || frame->GetPixelFormat() != kPixelRgb32 || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXShapeFrameSource source = g_shapeSource.load();
    if (!source) return 0;
    const VFXBordersParams p = GetParamsRecord();
    CFrameHold mask(source(ShapeOf(p.shape).image));
    if (!mask.Get() || mask->GetPixelFormat() != kPixelRgb32 || mask->GetWidth() < 1 || mask->GetHeight() < 1)
        return 0;
    const int32_t w = picture.width, h = picture.height;

    // The shape's size; a factor of 0 leaves no shape.
    const float z = VFX_Limit(p.width, 0.0f, 2.0f, 1.0f) * VFX_ClampLevel(level) / 100.0f;
    if (std::fabs(z - 1.0f) >= 0.0001f) {
        if (z > 1.0f) mask->PanZoom(CPointV(mask->GetWidth() / 2, mask->GetHeight() / 2), z);
        else mask->ZoomCenter(z, FillColour{0, true, 0});
    }
    if (const int32_t a = SoftBorder(p.softness)) {
        mask.Reset(Soften(*mask.Get(), a));
        if (!mask.Get()) return 0;
    }

    // Fitted into the frame with the mask's aspect; the even sizes of a picture size may
    // round past an odd frame side, so they are kept within the frame.
    const float scale = std::min(float(w) / float(mask->GetWidth()), float(h) / float(mask->GetHeight()));
    PicSize size;
    size.floatWidth = float(mask->GetWidth()) * scale;
    size.floatHeight = float(mask->GetHeight()) * scale;
    PicSize_Normalise(size);
    CFrameHold fitted(VFX_GetPooledFrame(std::min(size.width, w), std::min(size.height, h), kPixelRgb32));
    if (!fitted.Get() || !fitted->ResizeFromBuffer(*mask.Get())) return 0;
    mask.Reset();

    // Centred in a frame of the picture's size, then moved so that its centre lies at the
    // chosen point.
    CFrameHold placed(VFX_GetPooledFrame(w, h, kPixelRgb32));
    if (!placed.Get() || !placed->CopyWithBorder(true, *fitted.Get())) return 0;
    fitted.Reset();
    const float cx = VFX_Limit(p.centreX, 0.0f, 1.0f, 0.5f), cy = VFX_Limit(p.centreY, 0.0f, 1.0f, 0.5f);
    if (!placed->Offset(RoundAway(cx * float(w)) - w / 2, RoundAway(cy * float(h)) - h / 2)) return 0;
    return frame->SetAlphaFromRGB(*placed.Get()) ? 1 : 0;
}

int CVFXBorders::SetDefaultEnvelope(CSpecEffect* effect)
{
    CSpecEnvelope* envelope = effect ? effect->GetEnvelope() : nullptr;
    if (!envelope) return 1;
    // 100, 0, 100: down on the fast curve, back up on the slow one.
    envelope->SetShape(kSpecPresetTriangleDown, kSpecCurveSlow);
    if (envelope->GetPointCount() > 1)
        envelope->SetPointShape(1, CSpecEnvelope::GetShapeCommand(CSpecEnvelope::FindShapeRow(kSpecCurveFast)));
    envelope->SetValueSteps(1000);
    return 1;
}

void CVFXBorders::WriteRecord(CVFXBlob& blob, const VFXBordersParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.colour);
    blob.PutInt(r.shape);
    blob.PutInt(r.fill);
    blob.PutFloat(r.width);
    blob.PutFloat(r.softness);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
}

void CVFXBorders::ReadRecord(CVFXBlob& blob, VFXBordersParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.colour);
    blob.GetInt(r.shape);
    blob.GetInt(r.fill);
    blob.GetFloat(r.width);
    blob.GetFloat(r.softness);
    blob.GetFloat(r.centreX);
    blob.GetFloat(r.centreY);
    // The width scales the shape and the softness sizes a filter; the centres become
    // pixel positions.
    const VFXBordersParams defaults;
    r.width = VFX_Limit(r.width, 0.0f, 2.0f, defaults.width);
    r.softness = VFX_Limit(r.softness, 0.0f, 1.0f, defaults.softness);
    r.centreX = VFX_Limit(r.centreX, 0.0f, 1.0f, defaults.centreX);
    r.centreY = VFX_Limit(r.centreY, 0.0f, 1.0f, defaults.centreY);
}

}  // namespace velmor
