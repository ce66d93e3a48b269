/*
 * Scales the picture by a factor that runs linearly between two percentages as the level goes from
 * 0 to 100. Factor is shared by Transform and GetLevelText, so text and picture follow the same
 * formula. Transform then picks one of three paths: clear the frame, magnify about the record's
 * centre, or shrink about the middle of the frame.
 */
#include "effects/video/VFXZoom.h"

#include <algorithm>
#include <cmath>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {
namespace {

// Below this the picture is gone; the resize about the centre would divide by it.
constexpr float kNoPicture = 0.0001f;
// Far beyond what the settings offer (10); keeps the zoomed rectangle inside int range.
constexpr float kMostZoom = 100.0f;

}  // namespace

float CVFXZoom::Factor(const VFXZoomParams& params, float level)
{
    // The subtraction is done in 64 bits because the percentages are read from the blob unchecked
    // and could overflow 32. With 10 and 200, level 50 gives 0.1 + 1.9 * 0.5 = 1.05.
    return float(params.zoomOut) / 100.0f + (float(int64_t(params.zoomIn) - params.zoomOut) / 100.0f) * (level / 100.0f);
}

int CVFXZoom::SetDefaultEnvelope(CSpecEffect* effect)
{
    // (0, 50), (0.25, 0), (0.75, 100), (1, 50), all linear.
    VFX_SetEnvelopeShape(effect, kSpecPresetFlatS, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXZoom::GetLevelText(const CSpecEffect* effect, float level, int, CStr& text)
{
    CVFXZoom stored;
    stored.LoadParams(effect);
    const float f = Factor(stored.GetParamsRecord(), level);
    // The tolerance affects the text only; Transform still applies a factor such as 1.005.
    if (std::fabs(f - 1.0f) <= 0.01f) text = u"No Zoom";
    else if (f > 1.0f) text.Format(u"Zoom in by a factor of %0.02f", double(f));
    else text.Format(u"Zoom out to %0.02f of original", double(f));
    return 1;
}

int CVFXZoom::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXZoomParams p = GetParamsRecord();
    const float f = std::min(Factor(p, VFX_ClampLevel(level)), kMostZoom);
    // Catches negative factors as well as tiny ones, since unchecked percentages can produce both.
    if (f <= kNoPicture) return frame->Clear(0) ? 1 : 0;
    if (f > 1.0f) {
        // The centre is a fraction of the frame, so 0.5 of a 1920 width is pixel 960. It has no
        // effect when shrinking.
        const CPointV point(int32_t(float(frame->GetWidth()) * p.centreX), int32_t(float(frame->GetHeight()) * p.centreY));
        return frame->PanZoom(point, f) ? 1 : 0;
    }
    return frame->ZoomCenter(f, FillColour{0, true, 0}) ? 1 : 0;
}

void CVFXZoom::WriteRecord(CVFXBlob& blob, const VFXZoomParams& r) const
{
    blob.PutWord(r.version);
    blob.PutInt(r.zoomOut);
    blob.PutInt(r.zoomIn);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
}

void CVFXZoom::ReadRecord(CVFXBlob& blob, VFXZoomParams& r) const
{
    blob.GetWord(r.version);
    blob.GetInt(r.zoomOut);
    blob.GetInt(r.zoomIn);
    // The test is strict: a record of exactly this version still ends after zoomIn, so nothing
    // more is read and the middle is used.
    if (r.version > kCentreSince) {
        blob.GetFloat(r.centreX);
        blob.GetFloat(r.centreY);
    } else {
        r.centreX = r.centreY = 0.5f;
    }
    // They become pixel positions.
    r.centreX = std::clamp(r.centreX, 0.0f, 1.0f);
    r.centreY = std::clamp(r.centreY, 0.0f, 1.0f);
}

}  // namespace velmor
