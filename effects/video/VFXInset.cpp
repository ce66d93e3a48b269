/*
 * Grows a rectangle from a chosen centre point to the full frame as the level rises. Transform
 * either uncovers the picture in place inside it or resizes the whole picture into it, with
 * cleared pixels around. Centre and mode come from one copy of the record, so an edit during the
 * call does not reach the frame.
 */
#include "effects/video/VFXInset.h"

#include <algorithm>

#include "effects/video/VFXEnvelope.h"
#include "effects/video/VFXFrame.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEnvelope.h"

namespace velmor {

int CVFXInset::SetDefaultEnvelope(CSpecEffect* effect)
{
    VFX_SetEnvelopeShape(effect, kSpecPresetTriangleUp, kSpecCurveLinear, 1000);
    return 1;
}

int CVFXInset::GetLevelText(const CSpecEffect*, float level, int, CStr& text)
{
    text.Format(u"Inset Level: %0.1f%%", double(level));
    return 1;
}

int CVFXInset::Transform(CVideoBuffer* frame, float level, double)
{
    VFXPicture picture;
    if (!frame || !VFX_GetPicture(*frame, picture)) return 0;
    const VFXInsetParams p = GetParamsRecord();
    const float x = VFX_ClampLevel(level) / 100.0f;
    const int32_t w = frame->GetWidth(), h = frame->GetHeight();
    const int32_t e = VFX_Round(p.centreX * float(w)), l = VFX_Round(p.centreY * float(h));
    // Each edge moves from the centre to its frame side: with w = 640, centreX 0.25 and level 50,
    // e is 160, left 80 and right 160 + 480 × 0.5 = 400. Level 0 gives an empty target and so a
    // cleared frame.
    const CRectV target(VFX_Round(float(e) - float(e) * x), VFX_Round(float(l) - float(l) * x),
                        VFX_Round(float(e) + float(w - e) * x), VFX_Round(float(l) + float(h - l) * x));
    CVideoBuffer* work = VFX_GetWorkFrame(*frame);
    if (!work) return 0;
    if (!target.IsEmpty()) {
        if (p.reveal) work->CopyRect(target, CPointV(target.left, target.top), *frame);
        else work->ResizeRect(false, CRectV(0, 0, w, h), *frame, target);
    }
    VFX_TakeWorkFrame(*frame, work);
    return 1;
}

void CVFXInset::WriteRecord(CVFXBlob& blob, const VFXInsetParams& r) const
{
    blob.PutWord(r.version);
    blob.PutFloat(r.centreX);
    blob.PutFloat(r.centreY);
    blob.PutInt(r.reveal);
}

void CVFXInset::ReadRecord(CVFXBlob& blob, VFXInsetParams& r) const
{
    // The word must still be consumed, or centreX would be read from it; the record keeps the
    // version it had.
    VFX_SkipVersion(blob);
    blob.GetFloat(r.centreX);
    blob.GetFloat(r.centreY);
    blob.GetInt(r.reveal);
    // They become pixel positions.
    r.centreX = VFX_Limit(r.centreX, 0.0f, 1.0f, 0.5f);
    r.centreY = VFX_Limit(r.centreY, 0.0f, 1.0f, 0.5f);
}

}  // namespace velmor
